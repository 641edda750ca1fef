// Windows and the message loop on GTK 3: the GTK main context is the loop, a window is a
// GtkLayout (its children placed by position) over a drawing area that turns draw and input
// signals into messages.
#include "platform/cairo/SurfaceCairo.h"
#include "platform/common/UiCommon.h"
#include "platform/linux/GtkUi.h"
#include "platform/text.h"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

std::mutex g_threadLock;
bool g_initialised = false;
std::thread::id g_uiThread;
std::vector<GMainLoop*> g_loops;  // user-interface thread only
int g_quitCode = 0;
std::vector<ui::Window*> g_toplevels;
std::vector<ui::Window*> g_children;

bool OnX11() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display);
}
bool OnWayland() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_WAYLAND_DISPLAY(display);
}
// Whether this top-level is minimised by unmapping it: a bare X server has no window manager
// that would iconify it.
bool UnmapsToMinimise() { return OnX11() && !ui::HasWindowManager(); }

class GtkWin;

// Whether the keyboard focus of `toplevel` lies in a web view (looked up by type name, so that
// the windows need not know the browser).
bool FocusIsInWebView(GtkWidget* toplevel) {
  if (!GTK_IS_WINDOW(toplevel)) return false;
  const GType viewType = g_type_from_name("WebKitWebView");
  if (!viewType) return false;
  for (GtkWidget* w = gtk_window_get_focus(GTK_WINDOW(toplevel)); w; w = gtk_widget_get_parent(w))
    if (g_type_is_a(G_OBJECT_TYPE(w), viewType)) return true;
  return false;
}

struct TimerData {
  GtkWin* window;
  std::uintptr_t id;
};

class GtkWin final : public ui::Window {
 public:
  GtkWin(const ui::WindowOptions& options, ui::MessageHandler handler)
      : m_id(options.id),
        m_parent(options.parent),
        m_rect(options.rect),
        m_handler(std::make_shared<ui::MessageHandler>(std::move(handler))) {
    ui_common::RegisterWindow(this);
    m_layout = gtk_layout_new(nullptr, nullptr);
    m_canvas = gtk_ui::NewCanvas(
        [this](unsigned message, std::uintptr_t index) { Deliver(message, index, 0); });
    g_object_set_data(G_OBJECT(m_canvas), "muravel-window", this);
    gtk_widget_add_events(m_canvas, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                        GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK |
                                        GDK_ENTER_NOTIFY_MASK | GDK_FOCUS_CHANGE_MASK);
    gtk_layout_put(GTK_LAYOUT(m_layout), m_canvas, 0, 0);
    gtk_widget_set_size_request(m_canvas, m_rect.Width(), m_rect.Height());
    g_signal_connect(m_canvas, "draw", G_CALLBACK(&GtkWin::OnDraw), this);
    g_signal_connect(m_canvas, "button-press-event", G_CALLBACK(&GtkWin::OnPress), this);
    g_signal_connect(m_canvas, "button-release-event", G_CALLBACK(&GtkWin::OnRelease), this);
    g_signal_connect(m_canvas, "motion-notify-event", G_CALLBACK(&GtkWin::OnMotion), this);
    g_signal_connect(m_canvas, "leave-notify-event", G_CALLBACK(&GtkWin::OnLeave), this);
    g_signal_connect(m_canvas, "focus-in-event", G_CALLBACK(&GtkWin::OnFocusIn), this);
    g_signal_connect(m_canvas, "focus-out-event", G_CALLBACK(&GtkWin::OnFocusOut), this);
    g_signal_connect(m_layout, "size-allocate", G_CALLBACK(&GtkWin::OnAllocate), this);
    if (m_parent) {
      m_outer = m_layout;
      gtk_widget_set_size_request(m_layout, m_rect.Width(), m_rect.Height());
      gtk_layout_put(GTK_LAYOUT(gtk_ui::ContainerOf(*m_parent)), m_layout, m_rect.left,
                     m_rect.top);
      gtk_widget_show(m_canvas);
      if (options.visible) gtk_widget_show(m_layout);
      g_children.push_back(this);
    } else {
      m_outer = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      GtkWindow* w = GTK_WINDOW(m_outer);
      gtk_window_set_title(w, SystemToUtf8(options.title).c_str());
      gtk_window_set_decorated(w, options.frame == ui::Frame::System);
      if (options.sizing == ui::Sizing::Fixed) {
        GdkGeometry fixed{};
        fixed.min_width = fixed.max_width = std::max(m_rect.Width(), 1);
        fixed.min_height = fixed.max_height = std::max(m_rect.Height(), 1);
        gtk_window_set_geometry_hints(w, nullptr, &fixed,
                                      GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
      }
      gtk_window_set_default_size(w, std::max(m_rect.Width(), 1), std::max(m_rect.Height(), 1));
      gtk_window_move(w, m_rect.left, m_rect.top);
      gtk_container_add(GTK_CONTAINER(m_outer), m_layout);
      gtk_widget_add_events(m_outer, GDK_KEY_PRESS_MASK);
      g_signal_connect(m_outer, "delete-event", G_CALLBACK(&GtkWin::OnDelete), this);
      g_signal_connect(m_outer, "key-press-event", G_CALLBACK(&GtkWin::OnKey), this);
      g_signal_connect(m_outer, "notify::is-active", G_CALLBACK(&GtkWin::OnActive), this);
      g_signal_connect(m_outer, "window-state-event", G_CALLBACK(&GtkWin::OnState), this);
      g_signal_connect(m_outer, "configure-event", G_CALLBACK(&GtkWin::OnConfigure), this);
      gtk_widget_show(m_canvas);
      gtk_widget_show(m_layout);
      g_toplevels.push_back(this);
      if (options.visible) gtk_widget_show(m_outer);
    }
    g_object_ref(m_outer);
  }

  ~GtkWin() override {
    Deliver(ui::kMsgDestroy, 0, 0);
    MarkGone();
    for (auto& [id, source] : m_timers) g_source_remove(source);
    m_timers.clear();
    if (m_modalLoop && g_main_loop_is_running(m_modalLoop)) g_main_loop_quit(m_modalLoop);
    ReleaseCapture();
    std::erase(g_toplevels, this);
    std::erase(g_children, this);
    ui_common::UnregisterWindow(this);
    g_signal_handlers_disconnect_by_data(m_canvas, this);
    g_signal_handlers_disconnect_by_data(m_layout, this);
    if (m_outer != m_layout) g_signal_handlers_disconnect_by_data(m_outer, this);
    gtk_widget_destroy(m_outer);
    g_object_unref(m_outer);
  }

  std::intptr_t Deliver(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    std::shared_ptr<ui::MessageHandler> handler = m_handler;
    return (handler && *handler) ? (*handler)(message, wParam, lParam) : 0;
  }

  int Id() const override { return m_id; }
  ui::Window* Parent() const override { return m_parent; }

  void Show(ui::ShowMode mode) override {
    GtkWindow* top = m_parent ? nullptr : GTK_WINDOW(m_outer);
    switch (mode) {
      case ui::ShowMode::Hide: gtk_widget_hide(m_outer); break;
      case ui::ShowMode::Normal:
        gtk_widget_show(m_outer);
        if (top) gtk_window_deiconify(top);
        if (m_unmappedMinimised || OnWayland()) m_minimised = false;
        m_unmappedMinimised = false;
        break;
      case ui::ShowMode::Minimise:
        if (!top) break;
        if (UnmapsToMinimise()) {
          // Nothing would iconify it: unmapped is its minimised state, until it is shown again.
          gtk_widget_hide(m_outer);
          m_unmappedMinimised = true;
          m_minimised = true;
        } else {
          gtk_window_iconify(top);
          // The window manager reports the state on X11 (OnState); Wayland reports none, so the
          // request stands until the window is shown or activated again.
          if (OnWayland() && ui::CanMinimise()) m_minimised = true;
        }
        break;
      case ui::ShowMode::Maximise:
        // The window manager maximises it and reports the state (OnState).
        gtk_widget_show(m_outer);
        if (top) gtk_window_maximize(top);
        break;
      case ui::ShowMode::Restore:
        gtk_widget_show(m_outer);
        if (top && m_minimised) {
          if (!m_unmappedMinimised) gtk_window_deiconify(top);
          if (m_unmappedMinimised || OnWayland()) m_minimised = false;
          m_unmappedMinimised = false;
        } else if (top) {
          gtk_window_unmaximize(top);
        }
        break;
    }
  }
  bool IsVisible() const override { return gtk_widget_get_visible(m_outer); }
  bool IsMinimised() const override { return m_minimised; }
  bool IsMaximised() const override { return m_maximised; }
  bool IsActive() const override {
    GtkWidget* top = gtk_widget_get_toplevel(m_outer);
    if (!GTK_IS_WINDOW(top)) return false;
    if (gtk_window_is_active(GTK_WINDOW(top))) return true;
    // On Wayland the compositor says which window is active; the keyboard's focus (what
    // is-active follows) is only there when the seat has a keyboard.
    GdkWindow* gw = gtk_widget_get_window(top);
    return OnWayland() && gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_FOCUSED) != 0;
  }
  void SetForeground() override {
    GtkWidget* top = gtk_widget_get_toplevel(m_outer);
    if (!GTK_IS_WINDOW(top)) return;
    gtk_window_deiconify(GTK_WINDOW(top));
    gtk_window_present_with_time(GTK_WINDOW(top), GDK_CURRENT_TIME);
  }
  void SetTitle(std::string_view title) override {
    if (!m_parent) gtk_window_set_title(GTK_WINDOW(m_outer), SystemToUtf8(title).c_str());
  }
  ui::Rect GetRect() const override {
    if (m_parent) return m_rect;
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(m_outer), &x, &y);
    const ui::Rect client = GetClientRect();
    return {x, y, x + client.Width(), y + client.Height()};
  }
  void SetRect(const ui::Rect& rect) override {
    const bool resized = rect.Width() != m_rect.Width() || rect.Height() != m_rect.Height();
    m_rect = rect;
    if (m_parent) {
      gtk_layout_move(GTK_LAYOUT(gtk_ui::ContainerOf(*m_parent)), m_layout, rect.left, rect.top);
      gtk_widget_set_size_request(m_layout, std::max(rect.Width(), 0),
                                  std::max(rect.Height(), 0));
      gtk_widget_set_size_request(m_canvas, std::max(rect.Width(), 0),
                                  std::max(rect.Height(), 0));
      // Placed at once too: a resize queued while the parent is being laid out (its size
      // change) would otherwise wait for the parent's next layout.
      if (gtk_widget_get_visible(m_layout) && gtk_widget_get_realized(m_layout)) {
        gtk_widget_get_preferred_size(m_layout, nullptr, nullptr);
        GtkAllocation outer{rect.left, rect.top, std::max(rect.Width(), 1),
                            std::max(rect.Height(), 1)};
        gtk_widget_size_allocate(m_layout, &outer);
        gtk_widget_get_preferred_size(m_canvas, nullptr, nullptr);
        GtkAllocation inner{0, 0, outer.width, outer.height};
        gtk_widget_size_allocate(m_canvas, &inner);
      }
      // A child hears of its new size at once, as a moved window does.
      if (resized) Deliver(ui::kMsgSize, 0, ui::MakePointParam(rect.Width(), rect.Height()));
      return;
    }
    gtk_window_move(GTK_WINDOW(m_outer), rect.left, rect.top);
    gtk_window_resize(GTK_WINDOW(m_outer), std::max(rect.Width(), 1), std::max(rect.Height(), 1));
  }
  ui::Rect GetClientRect() const override {
    if (m_parent) return {0, 0, m_rect.Width(), m_rect.Height()};
    // The size the window really has, as its last size message gave it: the toolkit's own
    // record of the window's size still holds the old one while a change is being reported.
    if (m_lastWidth >= 0) return {0, 0, m_lastWidth, m_lastHeight};
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(m_outer), &w, &h);
    return {0, 0, w, h};
  }
  ui::Point ClientToScreen(ui::Point p) const override {
    GdkWindow* gw = gtk_widget_get_window(m_canvas);
    if (gw && gtk_widget_get_realized(m_canvas)) {
      int x = 0, y = 0;
      gdk_window_get_origin(gw, &x, &y);
      return {x + p.x, y + p.y};
    }
    if (m_parent) return m_parent->ClientToScreen({m_rect.left + p.x, m_rect.top + p.y});
    const ui::Rect r = GetRect();
    return {r.left + p.x, r.top + p.y};
  }
  void Invalidate(const ui::Rect* area) override {
    if (area)
      gtk_widget_queue_draw_area(m_canvas, area->left, area->top, area->Width(), area->Height());
    else
      gtk_widget_queue_draw(m_canvas);
  }
  void Update() override {
    GdkWindow* gw = gtk_widget_get_window(m_canvas);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (gw) gdk_window_process_updates(gw, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  void SetTimer(std::uintptr_t id, std::chrono::milliseconds period) override {
    KillTimer(id);
    auto* data = new TimerData{this, id};
    const guint source = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(std::max<long long>(period.count(), 1)),
        &GtkWin::OnTimer, data, [](gpointer p) { delete static_cast<TimerData*>(p); });
    m_timers[id] = source;
  }
  void KillTimer(std::uintptr_t id) override {
    auto it = m_timers.find(id);
    if (it == m_timers.end()) return;
    g_source_remove(it->second);
    m_timers.erase(it);
  }
  void SetCapture() override {
    if (s_capture == this) return;
    if (s_capture) s_capture->ReleaseCapture();
    s_capture = this;
    GdkWindow* gw = gtk_widget_get_window(m_canvas);
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    if (gw && seat)
      m_grabbed = gdk_seat_grab(seat, gw, GDK_SEAT_CAPABILITY_POINTER, FALSE, nullptr, nullptr,
                                nullptr, nullptr) == GDK_GRAB_SUCCESS;
  }
  void ReleaseCapture() override {
    if (s_capture != this) return;
    s_capture = nullptr;
    if (m_grabbed) gdk_seat_ungrab(gdk_display_get_default_seat(gdk_display_get_default()));
    m_grabbed = false;
  }
  bool HasCapture() const override { return s_capture == this; }
  int RunModal() override {
    if (m_parent) return 0;
    const ui_common::ModalScope modal;
    GtkWindow* w = GTK_WINDOW(m_outer);
    for (ui::Window* other : g_toplevels)
      if (other != this && other->IsVisible()) {
        gtk_window_set_transient_for(w, gtk_ui::ToplevelOf(*other));
        break;
      }
    gtk_window_set_modal(w, TRUE);
    gtk_widget_show(m_outer);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    m_modalLoop = loop;
    m_modalCode = 0;
    bool* alive = new bool(true);
    m_alive = alive;
    g_loops.push_back(loop);
    g_main_loop_run(loop);
    std::erase(g_loops, loop);
    g_main_loop_unref(loop);
    const bool stillThere = *alive;
    delete alive;
    if (!stillThere) return 0;
    m_alive = nullptr;
    m_modalLoop = nullptr;
    gtk_window_set_modal(w, FALSE);
    return m_modalCode;
  }
  void EndModal(int code) override {
    m_modalCode = code;
    if (m_modalLoop) g_main_loop_quit(m_modalLoop);
    gtk_widget_hide(m_outer);
  }
  void SetHandler(ui::MessageHandler handler) override {
    m_handler = std::make_shared<ui::MessageHandler>(std::move(handler));
  }
  void SetMinSize(int width, int height) override {
    if (m_parent) return;
    GdkGeometry geometry{};
    geometry.min_width = std::max(width, 1);
    geometry.min_height = std::max(height, 1);
    gtk_window_set_geometry_hints(GTK_WINDOW(m_outer), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  bool BeginResizeDrag(int hit) override {
    GtkWidget* top = gtk_widget_get_toplevel(m_outer);
    if (!GTK_IS_WINDOW(top) || !ui::HasWindowManager()) return false;
    GdkWindowEdge edge;
    switch (hit) {
      case ui::kHitLeft: edge = GDK_WINDOW_EDGE_WEST; break;
      case ui::kHitRight: edge = GDK_WINDOW_EDGE_EAST; break;
      case ui::kHitTop: edge = GDK_WINDOW_EDGE_NORTH; break;
      case ui::kHitBottom: edge = GDK_WINDOW_EDGE_SOUTH; break;
      case ui::kHitTopLeft: edge = GDK_WINDOW_EDGE_NORTH_WEST; break;
      case ui::kHitTopRight: edge = GDK_WINDOW_EDGE_NORTH_EAST; break;
      case ui::kHitBottomLeft: edge = GDK_WINDOW_EDGE_SOUTH_WEST; break;
      case ui::kHitBottomRight: edge = GDK_WINDOW_EDGE_SOUTH_EAST; break;
      default: return false;
    }
    // The press being delivered: the window manager takes the drag over from it.
    gtk_window_begin_resize_drag(GTK_WINDOW(top), edge, 1, m_pressRootX, m_pressRootY,
                                 m_pressTime);
    return true;
  }
  void SetCursor(ui::Cursor cursor) override {
    if (cursor == m_cursor) return;
    GdkWindow* gw = gtk_widget_get_window(m_canvas);
    if (!gw) return;
    m_cursor = cursor;
    const char* name = "default";
    switch (cursor) {
      case ui::Cursor::Arrow: break;
      case ui::Cursor::ResizeLeftRight: name = "ew-resize"; break;
      case ui::Cursor::ResizeUpDown: name = "ns-resize"; break;
      case ui::Cursor::ResizeTopLeft: name = "nwse-resize"; break;
      case ui::Cursor::ResizeTopRight: name = "nesw-resize"; break;
    }
    GdkCursor* shape = gdk_cursor_new_from_name(gdk_window_get_display(gw), name);
    gdk_window_set_cursor(gw, shape);
    if (shape) g_object_unref(shape);
  }

  void SetFocusable(bool focusable) override { gtk_widget_set_can_focus(m_canvas, focusable); }
  void TakeFocus() override {
    if (gtk_widget_get_can_focus(m_canvas)) gtk_widget_grab_focus(m_canvas);
  }
  bool HasFocus() const override { return gtk_widget_is_focus(m_canvas); }
  void SetAccessible(ui::AccessRole role, std::string_view name) override {
    if (m_parent)
      gtk_ui::SetCanvasAccessible(m_canvas, role, name);
    else
      gtk_ui::SetWindowAccessible(m_outer, role, name);
  }
  void SetAccessParts(const std::vector<ui::AccessPart>& parts) override {
    gtk_ui::SetCanvasParts(m_canvas, parts);
  }

  GtkWidget* layout() const { return m_layout; }
  GtkWidget* outer() const { return m_outer; }
  GtkWidget* canvas() const { return m_canvas; }

  void Click(int x, int y) {
    // The click goes to the deepest shown child window under the point, as the pointer's would.
    for (ui::Window* w : g_children) {
      auto* child = static_cast<GtkWin*>(w);
      if (child->m_parent == this && child->IsVisible() && child->m_rect.Contains(x, y)) {
        child->Click(x - child->m_rect.left, y - child->m_rect.top);
        return;
      }
    }
    const std::intptr_t point = ui::MakePointParam(x, y);
    Deliver(ui::kMsgMouseMove, 0, point);
    Press(x, y, 1, false, GDK_CURRENT_TIME, x, y);
    Deliver(ui::kMsgLButtonUp, 0, point);
  }

  static inline GtkWin* s_capture = nullptr;

 private:
  static gboolean OnDraw(GtkWidget* widget, cairo_t* cr, GtkWin* self) {
    auto surface = cairo_surface::FromContext(cr, gtk_widget_get_allocated_width(widget),
                                              gtk_widget_get_allocated_height(widget));
    self->Deliver(ui::kMsgPaint, 0, reinterpret_cast<std::intptr_t>(surface.get()));
    return FALSE;
  }

  void Press(int x, int y, guint button, bool doubled, guint32 time, int rootX, int rootY) {
    const std::intptr_t point = ui::MakePointParam(x, y);
    if (button == 3) {
      Deliver(ui::kMsgRButtonDown, 0, point);
      return;
    }
    if (button != 1) return;
    // Kept for a move or resize that the window manager takes over from this press.
    m_pressX = x;
    m_pressY = y;
    m_pressRootX = rootX;
    m_pressRootY = rootY;
    m_pressTime = time;
    const std::intptr_t hit = Deliver(ui::kMsgNcHitTest, 0, point);
    if (hit == ui::kHitCaption) {
      if (doubled) {
        m_movePending = false;
        Deliver(ui::kMsgNcLButtonDblClk, static_cast<std::uintptr_t>(hit), point);
      } else {
        // The window system moves the top-level once the caption is dragged a little
        // (OnMotion), so that a double click still reaches the window. A child may answer
        // caption too (a toolbar's empty stretch), which moves its top-level.
        m_movePending = true;
      }
      return;
    }
    if (hit >= ui::kHitLeft && hit <= ui::kHitBottomRight) {
      Deliver(doubled ? ui::kMsgNcLButtonDblClk : ui::kMsgNcLButtonDown,
              static_cast<std::uintptr_t>(hit), point);
      return;
    }
    Deliver(doubled ? ui::kMsgLButtonDblClk : ui::kMsgLButtonDown, 0, point);
  }

  static gboolean OnPress(GtkWidget*, GdkEventButton* e, GtkWin* self) {
    if (e->type == GDK_3BUTTON_PRESS) return TRUE;
    self->Press(static_cast<int>(e->x), static_cast<int>(e->y), e->button,
                e->type == GDK_2BUTTON_PRESS, e->time, static_cast<int>(e->x_root),
                static_cast<int>(e->y_root));
    return TRUE;
  }
  static gboolean OnRelease(GtkWidget*, GdkEventButton* e, GtkWin* self) {
    const std::intptr_t point =
        ui::MakePointParam(static_cast<int>(e->x), static_cast<int>(e->y));
    if (e->button == 1) {
      self->m_movePending = false;
      self->Deliver(ui::kMsgLButtonUp, 0, point);
    }
    if (e->button == 3) self->Deliver(ui::kMsgRButtonUp, 0, point);
    return TRUE;
  }
  static gboolean OnMotion(GtkWidget* widget, GdkEventMotion* e, GtkWin* self) {
    const int x = static_cast<int>(e->x), y = static_cast<int>(e->y);
    if ((e->state & GDK_BUTTON1_MASK) == 0) {
      // The hit test is asked on motion too, so that resize zones show resize cursors; not while
      // a button is held, so that a running resize keeps its zone and shape.
      self->m_movePending = false;
      const std::intptr_t hit =
          self->Deliver(ui::kMsgNcHitTest, 0, ui::MakePointParam(x, y));
      self->SetCursor(ui::CursorOfHit(static_cast<int>(hit)));
    } else if (self->m_movePending &&
               gtk_drag_check_threshold(widget, self->m_pressX, self->m_pressY, x, y)) {
      self->m_movePending = false;
      GtkWidget* top = gtk_widget_get_toplevel(self->m_outer);
      if (GTK_IS_WINDOW(top))
        gtk_window_begin_move_drag(GTK_WINDOW(top), 1, self->m_pressRootX, self->m_pressRootY,
                                   self->m_pressTime);
      return TRUE;
    }
    self->Deliver(ui::kMsgMouseMove, 0,
                  ui::MakePointParam(static_cast<int>(e->x), static_cast<int>(e->y)));
    return TRUE;
  }
  static gboolean OnLeave(GtkWidget*, GdkEventCrossing* e, GtkWin* self) {
    // Leaving into a grab of our own is no leaving.
    if (e->mode == GDK_CROSSING_NORMAL || e->mode == GDK_CROSSING_UNGRAB)
      self->Deliver(ui::kMsgMouseLeave, 0, 0);
    return FALSE;
  }
  static void OnAllocate(GtkWidget*, GdkRectangle* a, GtkWin* self) {
    if (self->m_parent) return;
    gtk_widget_set_size_request(self->m_canvas, a->width, a->height);
    // The layout has already placed its children for this allocation; a resize queued from
    // here would wait for another one, so the canvas gets its new size at once.
    gtk_widget_get_preferred_size(self->m_canvas, nullptr, nullptr);
    GtkAllocation canvas{0, 0, a->width, a->height};
    gtk_widget_size_allocate(self->m_canvas, &canvas);
    if (a->width == self->m_lastWidth && a->height == self->m_lastHeight) return;
    self->m_lastWidth = a->width;
    self->m_lastHeight = a->height;
    self->Deliver(ui::kMsgSize, 0, ui::MakePointParam(a->width, a->height));
    self->PlaceChildrenNow();
  }
  // Children placed or sized by the size handler get their place in this same pass: the layout
  // placed them before the handler ran, and a resize queued now would wait for the next change.
  void PlaceChildrenNow() {
    GList* children = gtk_container_get_children(GTK_CONTAINER(m_layout));
    for (GList* l = children; l; l = l->next) {
      GtkWidget* child = GTK_WIDGET(l->data);
      if (child == m_canvas || !gtk_widget_get_visible(child)) continue;
      int x = 0, y = 0;
      gtk_container_child_get(GTK_CONTAINER(m_layout), child, "x", &x, "y", &y, nullptr);
      GtkRequisition wanted;
      gtk_widget_get_preferred_size(child, &wanted, nullptr);
      GtkAllocation place{x, y, std::max(wanted.width, 1), std::max(wanted.height, 1)};
      gtk_widget_size_allocate(child, &place);
    }
    g_list_free(children);
  }
  static gboolean OnConfigure(GtkWidget*, GdkEventConfigure*, GtkWin*) { return FALSE; }
  static gboolean OnDelete(GtkWidget*, GdkEvent*, GtkWin* self) {
    self->Deliver(ui::kMsgClose, 0, 0);
    return TRUE;  // the handler decides what closing means
  }
  static gboolean OnFocusIn(GtkWidget*, GdkEventFocus*, GtkWin* self) {
    self->Deliver(ui::kMsgSetFocus, 0, 0);
    return FALSE;
  }
  static gboolean OnFocusOut(GtkWidget*, GdkEventFocus*, GtkWin* self) {
    self->Deliver(ui::kMsgKillFocus, 0, 0);
    return FALSE;
  }
  // The virtual key of a key event (0 for keys the windows do not hear).
  static std::uintptr_t KeyOf(const GdkEventKey* e) {
    const std::uintptr_t shift = (e->state & GDK_SHIFT_MASK) ? ui::kKeyShift : 0;
    const bool plain = (e->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) == 0;
    // Ctrl chords (without Alt) choose the toolbar's tabs.
    const bool ctrl = (e->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) == GDK_CONTROL_MASK;
    switch (e->keyval) {
      case GDK_KEY_Return:
      case GDK_KEY_KP_Enter: return ui::kKeyReturn;
      case GDK_KEY_Escape: return ui::kKeyEscape;
      case GDK_KEY_F6: return plain ? ui::kKeyF6 | shift : 0;
      case GDK_KEY_ISO_Left_Tab:
        if (ctrl) return ui::kKeyTab | ui::kKeyCtrl | ui::kKeyShift;
        return plain ? ui::kKeyTab | ui::kKeyShift : 0;
      case GDK_KEY_Tab:
      case GDK_KEY_KP_Tab:
        if (ctrl) return ui::kKeyTab | ui::kKeyCtrl | shift;
        return plain ? ui::kKeyTab | shift : 0;
      case GDK_KEY_Page_Up:
      case GDK_KEY_KP_Page_Up: return ctrl ? ui::kKeyPageUp | ui::kKeyCtrl | shift : 0;
      case GDK_KEY_Page_Down:
      case GDK_KEY_KP_Page_Down: return ctrl ? ui::kKeyPageDown | ui::kKeyCtrl | shift : 0;
    }
    if (!plain || shift) return 0;
    switch (e->keyval) {
      case GDK_KEY_space:
      case GDK_KEY_KP_Space: return ui::kKeySpace;
      case GDK_KEY_Left:
      case GDK_KEY_KP_Left: return ui::kKeyLeft;
      case GDK_KEY_Right:
      case GDK_KEY_KP_Right: return ui::kKeyRight;
      case GDK_KEY_Up:
      case GDK_KEY_KP_Up: return ui::kKeyUp;
      case GDK_KEY_Down:
      case GDK_KEY_KP_Down: return ui::kKeyDown;
      case GDK_KEY_Home:
      case GDK_KEY_KP_Home: return ui::kKeyHome;
      case GDK_KEY_End:
      case GDK_KEY_KP_End: return ui::kKeyEnd;
      default: return 0;
    }
  }
  static gboolean OnKey(GtkWidget*, GdkEventKey* e, GtkWin* self) {
    const std::uintptr_t key = KeyOf(e);
    if (!key) return FALSE;
    // A window drawing its own controls that has the focus hears every key first; its
    // top-level then hears the keys a window may take (Tab leaves such a window).
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(self->m_outer));
    auto* focused =
        focus ? static_cast<GtkWin*>(g_object_get_data(G_OBJECT(focus), "muravel-window")) : nullptr;
    if (focused && gtk_widget_is_visible(focus)) {
      if (focused->Deliver(ui::kMsgKeyDown, key, 0) != 0) return TRUE;
      if (focused == self) return FALSE;
    }
    const std::uintptr_t plain = key & ~ui::kKeyShift;
    // Ctrl chords reach the window before the focused page, which may take them otherwise.
    const bool windowKey = key == ui::kKeyReturn || key == ui::kKeyEscape ||
                           plain == ui::kKeyF6 || (focused && plain == ui::kKeyTab) ||
                           (key & ui::kKeyCtrl) != 0;
    if (!windowKey) return FALSE;
    // Enter goes to the focused page first; the window hears it when no page has the focus or
    // the page left it unhandled (the browser hands such keys back).
    if (key == ui::kKeyReturn && FocusIsInWebView(self->m_outer)) return FALSE;
    return self->Deliver(ui::kMsgKeyDown, key, 0) != 0;
  }
  static void OnActive(GObject*, GParamSpec*, GtkWin* self) {
    const bool active = self->IsActive();
    self->Deliver(ui::kMsgActivate, active ? 1 : 0, 0);
    gtk_widget_queue_draw(self->m_outer);
  }
  static gboolean OnState(GtkWidget*, GdkEventWindowState* e, GtkWin* self) {
    const bool wasMaximised = self->m_maximised;
    // The window manager's word on X11; Wayland reports no minimised state, and a window the
    // compositor activates again is back.
    if (OnX11() && !self->m_unmappedMinimised)
      self->m_minimised = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    if (OnWayland() && (e->changed_mask & GDK_WINDOW_STATE_FOCUSED) &&
        (e->new_window_state & GDK_WINDOW_STATE_FOCUSED))
      self->m_minimised = false;
    self->m_maximised = (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    if (OnWayland() && (e->changed_mask & GDK_WINDOW_STATE_FOCUSED)) {
      self->Deliver(ui::kMsgActivate, self->IsActive() ? 1 : 0, 0);
      gtk_widget_queue_draw(self->m_outer);
    }
    // Maximised or restored: the window hears it at once, whether its size changes later or not.
    if (wasMaximised != self->m_maximised && self->m_lastWidth >= 0)
      self->Deliver(ui::kMsgSize, 0, ui::MakePointParam(self->m_lastWidth, self->m_lastHeight));
    return FALSE;
  }
  static gboolean OnTimer(gpointer p) {
    auto* data = static_cast<TimerData*>(p);
    data->window->Deliver(ui::kMsgTimer, data->id, 0);
    return G_SOURCE_CONTINUE;  // until KillTimer removes the source
  }

  int m_id;
  ui::Window* m_parent;
  ui::Rect m_rect;
  std::shared_ptr<ui::MessageHandler> m_handler;
  GtkWidget* m_outer = nullptr;
  GtkWidget* m_layout = nullptr;
  GtkWidget* m_canvas = nullptr;
  std::map<std::uintptr_t, guint> m_timers;
  bool m_minimised = false;
  bool m_maximised = false;
  bool m_unmappedMinimised = false;  // minimised by unmapping (no window manager)
  bool m_grabbed = false;
  ui::Cursor m_cursor = ui::Cursor::Arrow;
  bool m_movePending = false;  // a caption press that becomes a move once dragged
  int m_pressX = 0, m_pressY = 0, m_pressRootX = 0, m_pressRootY = 0;
  guint32 m_pressTime = 0;
  int m_lastWidth = -1, m_lastHeight = -1;
  GMainLoop* m_modalLoop = nullptr;
  int m_modalCode = 0;
  bool* m_alive = nullptr;

 public:
  void MarkGone() {
    if (m_alive) *m_alive = false;
  }
};

struct InvokeState {
  const std::function<void()>* task;
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
};

gboolean RunInvoke(gpointer p) {
  auto* state = static_cast<InvokeState*>(p);
  (*state->task)();
  std::lock_guard<std::mutex> hold(state->lock);
  state->finished = true;
  state->done.notify_all();
  return G_SOURCE_REMOVE;
}

}  // namespace

namespace ui_common {

void DeliverOnUiThread(ui::Window* window, unsigned message, std::uintptr_t wParam,
                       std::intptr_t lParam, std::intptr_t* result) {
  *result = static_cast<GtkWin*>(window)->Deliver(message, wParam, lParam);
}

}  // namespace ui_common

namespace gtk_ui {

GtkWidget* ContainerOf(ui::Window& window) { return static_cast<GtkWin&>(window).layout(); }

GtkWindow* ToplevelOf(ui::Window& window) {
  GtkWidget* top = gtk_widget_get_toplevel(static_cast<GtkWin&>(window).outer());
  return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

ui::Window* MainWindow() {
  for (ui::Window* w : g_toplevels)
    if (w->IsVisible()) return w;
  return g_toplevels.empty() ? nullptr : g_toplevels.front();
}

void ClickAt(ui::Window& window, int x, int y) { static_cast<GtkWin&>(window).Click(x, y); }

}  // namespace gtk_ui

namespace ui {


bool Initialise() {
  {
    std::lock_guard<std::mutex> hold(g_threadLock);
    if (g_initialised) return g_uiThread == std::this_thread::get_id();
  }
  // The window system's class of the windows and the Wayland id of the program (the compositor
  // and the window manager know the windows by it): the launcher entry of the same name is the
  // program's.
  if (!ApplicationId().empty() && !g_get_prgname()) g_set_prgname(ApplicationId().c_str());
  if (!gtk_init_check(nullptr, nullptr)) return false;
  if (!ApplicationId().empty()) gdk_set_program_class(ApplicationId().c_str());
  // Memory surfaces and skin pictures at the screen's scale (GDK_SCALE=2 on a HiDPI screen), so
  // that the windows' pictures reach the screen pixel for pixel.
  if (GdkDisplay* display = gdk_display_get_default()) {
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (monitor) SetSurfaceScale(gdk_monitor_get_scale_factor(monitor));
  }
  {
    std::lock_guard<std::mutex> hold(g_threadLock);
    g_initialised = true;
    g_uiThread = std::this_thread::get_id();
  }
  gtk_ui::StartAutomation();
  return true;
}

bool IsUiThread() {
  std::lock_guard<std::mutex> hold(g_threadLock);
  return g_initialised && g_uiThread == std::this_thread::get_id();
}

int RunMessageLoop() {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_loops.push_back(loop);
  g_main_loop_run(loop);
  std::erase(g_loops, loop);
  g_main_loop_unref(loop);
  return g_quitCode;
}

void QuitMessageLoop(int code) {
  PostToUiThread([code] {
    g_quitCode = code;
    if (!g_loops.empty()) g_main_loop_quit(g_loops.back());
  });
}

void InvokeOnUiThread(const std::function<void()>& task) {
  if (IsUiThread()) {
    task();
    return;
  }
  {
    std::lock_guard<std::mutex> hold(g_threadLock);
    if (!g_initialised) return;
  }
  InvokeState state;
  state.task = &task;
  // Not g_main_context_invoke: while the user-interface thread is between iterations, that
  // acquires the default context and runs the task on the calling worker.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, &RunInvoke, &state, nullptr);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
  std::unique_lock<std::mutex> hold(state.lock);
  state.done.wait(hold, [&] { return state.finished; });
}

void PostToUiThread(std::function<void()> task) {
  auto* owned = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      owned, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  // A ticking source keeps the blocking iteration from sleeping past the deadline.
  const guint tick = g_timeout_add(1, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; },
                                   nullptr);
  bool ok = true;
  while (!done()) {
    if (Clock::now() >= deadline) {
      ok = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return ok;
}

std::unique_ptr<Window> CreateWindow(const WindowOptions& options, MessageHandler handler) {
  auto window = std::make_unique<GtkWin>(options, std::move(handler));
  if (options.parent)
    window->Deliver(kMsgSize, 0, MakePointParam(options.rect.Width(), options.rect.Height()));
  return window;
}

bool HasWindowManager() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return false;
  if (!GDK_IS_X11_DISPLAY(display)) return true;  // a compositor runs every window
  // An EWMH window manager names itself on the root window.
  const char* name =
      gdk_x11_screen_get_window_manager_name(gdk_display_get_default_screen(display));
  return name && std::strcmp(name, "unknown") != 0;
}

bool CanMinimise() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return false;
  if (GDK_IS_X11_DISPLAY(display)) {
    if (!HasWindowManager()) return true;  // the window is unmapped instead
    return gdk_x11_screen_supports_net_wm_hint(gdk_display_get_default_screen(display),
                                               gdk_atom_intern_static_string(
                                                   "_NET_WM_STATE_HIDDEN"));
  }
  // Wayland has no word for it: sway (a tiling compositor) ignores the request; the others the
  // program meets (GNOME, KDE) minimise.
  const char* sway = std::getenv("SWAYSOCK");
  if (sway && *sway) return false;
  std::string desktop = std::getenv("XDG_CURRENT_DESKTOP") ? std::getenv("XDG_CURRENT_DESKTOP") : "";
  for (char& c : desktop) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return desktop.find("sway") == std::string::npos;
}

Point GetCursorPos() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {};
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  int x = 0, y = 0;
  if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
  return {x, y};
}

Rect GetScreenRect() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return {0, 0, 1024, 768};
  GdkRectangle g;
  gdk_monitor_get_geometry(monitor, &g);
  return {0, 0, g.width, g.height};
}

Rect GetWorkArea() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return {0, 0, 1024, 768};
  GdkRectangle g;
  gdk_monitor_get_workarea(monitor, &g);
  return {g.x, g.y, g.x + g.width, g.y + g.height};
}

bool SetWindowIcon(Window& window, const std::vector<std::string>& pngPaths) {
  GtkWindow* top = gtk_ui::ToplevelOf(window);
  if (!top) return false;
  GList* icons = nullptr;
  for (const std::string& path : pngPaths)
    if (GdkPixbuf* icon = gdk_pixbuf_new_from_file(SystemToUtf8(path).c_str(), nullptr))
      icons = g_list_append(icons, icon);
  if (!icons) return false;
  gtk_window_set_icon_list(top, icons);
  g_list_free_full(icons, g_object_unref);
  return true;
}

bool SaveScreenshot(Window& window, std::string_view path) {
  // The screen's own pixels: what the window system shows, web views included.
  const Rect r = window.GetClientRect();
  if (r.IsEmpty()) return false;
  const Point origin = window.ClientToScreen({0, 0});
  // Only the part on the screen can be read (a maximised frame lies partly outside it).
  GdkWindow* root = gdk_get_default_root_window();
  const int left = std::max(origin.x, 0), top = std::max(origin.y, 0);
  const int right = std::min(origin.x + r.Width(), gdk_window_get_width(root));
  const int bottom = std::min(origin.y + r.Height(), gdk_window_get_height(root));
  if (right <= left || bottom <= top) return false;
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, left, top, right - left, bottom - top);
  if (!shot) return false;
  const bool ok = gdk_pixbuf_save(shot, SystemToUtf8(path).c_str(), "png", nullptr, nullptr);
  g_object_unref(shot);
  return ok;
}

bool SaveScreenScreenshot(std::string_view path) {
  GdkWindow* root = gdk_get_default_root_window();
  if (!root) return false;
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                               gdk_window_get_height(root));
  if (!shot) return false;
  const bool ok = gdk_pixbuf_save(shot, SystemToUtf8(path).c_str(), "png", nullptr, nullptr);
  g_object_unref(shot);
  return ok;
}

}  // namespace ui
}  // namespace platform
