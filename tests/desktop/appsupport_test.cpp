// What the main window needs of the desktop backend: window icons, Enter reaching the focused
// page before the window, and whether the tray icon is really shown.
#include "platform/linux/GtkUi.h"
#include "platform/surface.h"
#include "platform/webview.h"
#include "tests/desktop/DesktopTest.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;
using namespace desktoptest;

// A key press delivered to the top-level window, as the window system delivers one.
void PressAtToplevel(ui::Window& window, guint keyval) {
  GtkWindow* top = gtk_ui::ToplevelOf(window);
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(top));
  ASSERT_TRUE(gdk);
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(gdk));
  event->key.keyval = keyval;
  event->key.time = GDK_CURRENT_TIME;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                        keyval, &keys, &count) &&
      count > 0)
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  g_free(keys);
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_widget_event(GTK_WIDGET(top), event);
  gdk_event_free(event);
}

TEST(Windows, AWindowTakesItsIconSizesFromPngFiles) {
  testsupport::TempDir dir;
  auto picture = Surface::Create(32, 32, 0xFF2F6FD6u);
  ASSERT_TRUE(picture->SavePng(dir / "icon-32.png"));
  ui::WindowOptions options;
  options.rect = {10, 10, 210, 110};
  auto window = ui::CreateWindow(options, [](unsigned, std::uintptr_t, std::intptr_t) {
    return std::intptr_t{0};
  });
  EXPECT_TRUE(ui::SetWindowIcon(*window, {dir / "icon-32.png", dir / "missing.png"}));
  GList* icons = gtk_window_get_icon_list(gtk_ui::ToplevelOf(*window));
  EXPECT_EQ(g_list_length(icons), 1u);
  g_list_free(icons);
  EXPECT_FALSE(ui::SetWindowIcon(*window, {dir / "missing.png"}));
}

TEST(Windows, EnterReachesTheFocusedPageFirstAndTheWindowOnlyWhenNoPageTakesIt) {
  testsupport::TempDir dir;
  std::vector<std::uintptr_t> windowKeys;
  ui::WindowOptions options;
  options.rect = {20, 20, 620, 420};
  options.visible = true;
  auto window = ui::CreateWindow(options, [&](unsigned msg, std::uintptr_t w, std::intptr_t) {
    if (msg == ui::kMsgKeyDown) windowKeys.push_back(w);
    return std::intptr_t{msg == ui::kMsgKeyDown ? 1 : 0};
  });
  ui::WebViewOptions vo;
  vo.rect = {0, 0, 600, 400};
  vo.trustedOrigins = {FolderPrefix(dir)};
  auto view = ui::CreateWebView(*window, vo);
  ASSERT_TRUE(view);
  view->Navigate(WritePage(dir, "keys.html",
                           "<html><body><script>var keys=[];document.addEventListener('keydown',"
                           "e=>{keys.push(e.key);e.preventDefault();});</script></body></html>"));
  ASSERT_TRUE(WaitFor([&] { return view->HasDocument(); }));
  // No page has the focus: the window hears Enter.
  gtk_window_set_focus(gtk_ui::ToplevelOf(*window), nullptr);
  PressAtToplevel(*window, GDK_KEY_Return);
  EXPECT_EQ(windowKeys, std::vector<std::uintptr_t>{ui::kKeyReturn});
  // The page has the focus (Escape gives it) and takes Enter: the window does not hear it.
  view->SendKey(ui::kKeyEscape);
  windowKeys.clear();
  PressAtToplevel(*window, GDK_KEY_Return);
  std::string keys;
  ASSERT_TRUE(WaitFor([&] {
    return view->EvaluateScript("keys.join(',')", &keys) && keys.find("Enter") != std::string::npos;
  })) << keys;
  EXPECT_TRUE(windowKeys.empty());
}

TEST(Windows, ATrayIconWithoutAnyTrayHostIsNotShown) {
  // Xvfb runs no panel: neither a StatusNotifier host nor a legacy tray takes the icon.
  auto owner = ui::CreateWindow({}, [](unsigned, std::uintptr_t, std::intptr_t) {
    return std::intptr_t{0};
  });
  auto tray = ui::CreateTrayIcon(*owner, 2025, "MuravelV3.0", "", {{"open", 32771, true}});
  ASSERT_TRUE(tray);
  WaitFor([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_FALSE(tray->IsShown());
}

TEST(Windows, AMessageBoxIsCentredOverTheModalWindowItSpeaksFor) {
  // A dialog away from the screen's corner; without a window manager nothing else places the box.
  ui::WindowOptions options;
  options.rect = {340, 260, 840, 620};
  options.frame = ui::Frame::None;
  auto dialog = ui::CreateWindow(options, [](unsigned, std::uintptr_t, std::intptr_t) {
    return std::intptr_t{0};
  });
  struct State {
    ui::Window* dialog = nullptr;
    bool asked = false;
    GtkWindow* owner = nullptr;
    int x = 0, y = 0, width = 0, height = 0;
  } state;
  state.dialog = dialog.get();
  // One timer shows the box from inside the dialog's run (as a page call does), another reads
  // where the box stands once it is shown and answers it.
  guint ask = g_timeout_add(100, [](gpointer data) -> gboolean {
    auto* s = static_cast<State*>(data);
    s->asked = true;
    ui::ShowMessageBox("message", "caption", ui::MessageBoxKind::Ok);
    s->dialog->EndModal(0);
    return G_SOURCE_REMOVE;
  }, &state);
  guint answer = g_timeout_add(100, [](gpointer data) -> gboolean {
    auto* s = static_cast<State*>(data);
    GList* tops = gtk_window_list_toplevels();
    for (GList* t = tops; t; t = t->next) {
      if (!GTK_IS_MESSAGE_DIALOG(t->data) || !gtk_widget_get_mapped(GTK_WIDGET(t->data))) continue;
      GtkWindow* box = GTK_WINDOW(t->data);
      s->owner = gtk_window_get_transient_for(box);
      gtk_window_get_position(box, &s->x, &s->y);
      gtk_window_get_size(box, &s->width, &s->height);
      gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
      break;
    }
    g_list_free(tops);
    return s->owner ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
  }, &state);
  dialog->RunModal();
  if (!state.owner) g_source_remove(answer);
  if (!state.asked) g_source_remove(ask);
  ASSERT_EQ(state.owner, gtk_ui::ToplevelOf(*dialog));
  int left = 0, top = 0, width = 0, height = 0;
  gtk_window_get_position(state.owner, &left, &top);
  gtk_window_get_size(state.owner, &width, &height);
  EXPECT_NEAR(state.x + state.width / 2, left + width / 2, 2);
  EXPECT_NEAR(state.y + state.height / 2, top + height / 2, 2);
}

}  // namespace
