// What the desktop backend's parts share about windows. Backend-private.
#pragma once

#include "platform/ui.h"
#include "platform/webview.h"

#include <gtk/gtk.h>

namespace platform::gtk_ui {

// The container that holds a window's children (views, child windows), placed by position.
GtkWidget* ContainerOf(ui::Window& window);
// The GtkWindow of the top-level that holds `window`.
GtkWindow* ToplevelOf(ui::Window& window);
// The top-level window that is shown and first made (automation's "main window").
ui::Window* MainWindow();
// Delivers a mouse press and release at a client point as the user's click would.
void ClickAt(ui::Window& window, int x, int y);
// Where a view's page lies on the screen (empty while the view is not shown): automation
// clicks at points of a page, whichever window holds it.
ui::Rect ScreenRectOf(ui::WebView& view);
// The program's GtkApplication under its application id, registered with the session bus (made
// at the first call); null without an id or a session bus, or when another process holds the id.
GApplication* Application();
// Starts the automation socket when MURAVEL_AUTOMATION names one (once, on the UI thread).
void StartAutomation();

}  // namespace platform::gtk_ui
