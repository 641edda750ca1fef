// What the desktop backend's parts share about windows. Backend-private.
#pragma once

#include "platform/ui.h"
#include "platform/webview.h"

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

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
// Where a view's page lies in the client area of its top-level window (empty while not shown).
ui::Rect WindowRectOf(ui::WebView& view);
// Where the client area of the top-level `top` lies on the screen: the X server's word, or on
// Wayland (no global coordinates) the compositor's, asked of sway; empty when unknown.
ui::Rect ToplevelScreenRect(GtkWindow* top);
// The program's GtkApplication under its application id, registered with the session bus (made
// at the first call); null without an id or a session bus, or when another process holds the id.
GApplication* Application();
// Starts the automation socket when MURAVEL_AUTOMATION names one (once, on the UI thread).
void StartAutomation();

// A window's drawing area whose accessible object shows the window's own parts; what assistive
// technology asks of a part reaches `deliver` (kMsgAccessAction or kMsgAccessFocus, the part's
// index) later, on the loop, while the canvas lives.
GtkWidget* NewCanvas(std::function<void(unsigned message, std::uintptr_t index)> deliver);
// The role and name (system code page; empty keeps it) of a child window's canvas.
void SetCanvasAccessible(GtkWidget* canvas, ui::AccessRole role, std::string_view name);
// The role and name of a top-level window (empty keeps its title as its name).
void SetWindowAccessible(GtkWidget* toplevel, ui::AccessRole role, std::string_view name);
// The canvas's parts, with their states; assistive technology hears what changed.
void SetCanvasParts(GtkWidget* canvas, const std::vector<ui::AccessPart>& parts);

}  // namespace platform::gtk_ui
