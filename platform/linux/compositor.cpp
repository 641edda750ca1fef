// Where the program's top-level windows lie on the screen, for the automation socket: the X
// server knows it; Wayland gives a client no global coordinates, so there the compositor is
// asked (sway's IPC, through swaymsg).
#include "platform/common/Json.h"
#include "platform/linux/GtkUi.h"

#include <gdk/gdkwayland.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace platform::gtk_ui {
namespace {

using Clock = std::chrono::steady_clock;

// A window of this process as sway places it.
struct Placed {
  std::string title;
  ui::Rect rect;  // the window's content on the output
};

// sway's tree is asked at most this often (the automation's polls come in bursts).
constexpr auto kTreeMaxAge = std::chrono::milliseconds(100);

void Collect(const json::Value& node, std::vector<Placed>& out) {
  if (node["pid"].kind == json::Value::Kind::Number &&
      static_cast<pid_t>(node["pid"].number) == ::getpid()) {
    const json::Value& r = node["rect"];
    const json::Value& w = node["window_rect"];
    const bool inner = w.kind == json::Value::Kind::Object;
    const int x = static_cast<int>(r["x"].number + (inner ? w["x"].number : 0));
    const int y = static_cast<int>(r["y"].number + (inner ? w["y"].number : 0));
    const int width = static_cast<int>(inner ? w["width"].number : r["width"].number);
    const int height = static_cast<int>(inner ? w["height"].number : r["height"].number);
    out.push_back({node["name"].text, {x, y, x + width, y + height}});
  }
  for (const char* list : {"nodes", "floating_nodes"})
    for (const json::Value& child : node[list].items) Collect(child, out);
}

std::vector<Placed> SwayWindows() {
  static std::vector<Placed> cached;
  static Clock::time_point asked;
  if (Clock::now() - asked < kTreeMaxAge) return cached;
  asked = Clock::now();
  cached.clear();
  gchar* out = nullptr;
  gint status = 0;
  const gchar* argv[] = {"swaymsg", "-r", "-t", "get_tree", nullptr};
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                    nullptr, &out, nullptr, &status, nullptr))
    return cached;
  json::Value tree;
  if (out && json::Parse(out, tree).ok) Collect(tree, cached);
  g_free(out);
  return cached;
}

bool OnWayland() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_WAYLAND_DISPLAY(display);
}

}  // namespace

ui::Rect ToplevelScreenRect(GtkWindow* top) {
  if (!top || !gtk_widget_get_realized(GTK_WIDGET(top))) return {};
  const int width = gtk_widget_get_allocated_width(GTK_WIDGET(top));
  const int height = gtk_widget_get_allocated_height(GTK_WIDGET(top));
  if (!OnWayland()) {
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(top)), &x, &y);
    return {x, y, x + width, y + height};
  }
  const char* title = gtk_window_get_title(top);
  const std::vector<Placed> placed = SwayWindows();
  const Placed* best = nullptr;
  for (const Placed& p : placed) {
    if (p.title != (title ? title : "")) continue;
    // Of two windows with one title, the one of this size.
    if (!best || (p.rect.Width() == width && p.rect.Height() == height)) best = &p;
  }
  return best ? best->rect : ui::Rect{};
}

}  // namespace platform::gtk_ui
