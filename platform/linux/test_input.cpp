// Real pointer and key input for the desktop tests and the automation socket. On an X server the
// test extension moves the pointer and presses its buttons and keys as a user would. Wayland lets
// no client do that, and a headless compositor's seat may have no pointer or keyboard at all:
// there the toolkit's own events are made (motion, crossing, button and key events delivered to
// the window under the point as the compositor would deliver them), which is what the toolkit
// and the pages see of a user either way.
#include "platform/linux/TestInput.h"

#include "platform/linux/GtkUi.h"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <X11/extensions/XTest.h>

#include <functional>
#include <string>
#include <vector>

namespace platform::gtk_ui {
namespace {

Display* TestDisplay() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  Display* x = gdk_x11_display_get_xdisplay(display);
  int event = 0, error = 0, major = 0, minor = 0;
  return XTestQueryExtension(x, &event, &error, &major, &minor) ? x : nullptr;
}

bool OnWayland() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_WAYLAND_DISPLAY(display);
}

// The made-up pointer of a Wayland session: where it is and what it holds.
struct Pointer {
  ui::Point screen;
  GtkWidget* over = nullptr;     // the widget under it (a weak pointer)
  GtkWidget* grabbed = nullptr;  // the widget a press went to, until the release
  bool pressed = false;
} g_pointer;

void Track(GtkWidget** slot, GtkWidget* widget) {
  if (*slot == widget) return;
  if (*slot) g_object_remove_weak_pointer(G_OBJECT(*slot), reinterpret_cast<gpointer*>(slot));
  *slot = widget;
  if (widget) g_object_add_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer*>(slot));
}

// The program's shown top-level window at a screen point (a dialog over the main window wins:
// the smaller one), and the point in its client area.
GtkWindow* ToplevelAt(ui::Point screen, ui::Point* local) {
  GtkWindow* found = nullptr;
  long foundArea = 0;
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next) {
    GtkWindow* top = GTK_WINDOW(l->data);
    if (!gtk_widget_get_mapped(GTK_WIDGET(top))) continue;
    const ui::Rect r = ToplevelScreenRect(top);
    if (r.IsEmpty() || !r.Contains(screen.x, screen.y)) continue;
    const long area = static_cast<long>(r.Width()) * r.Height();
    if (!found || area < foundArea) {
      found = top;
      foundArea = area;
      *local = {screen.x - r.left, screen.y - r.top};
    }
  }
  g_list_free(tops);
  return found;
}

// The deepest shown widget with a window of its own under a point of `widget` (children later
// in a container lie above earlier ones, as a layout stacks them).
GtkWidget* WidgetAt(GtkWidget* widget, int x, int y) {
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* hit = nullptr;
    for (GList* l = g_list_last(children); l && !hit; l = l->prev) {
      GtkWidget* child = GTK_WIDGET(l->data);
      if (!gtk_widget_is_visible(child) || !gtk_widget_get_realized(child)) continue;
      int cx = 0, cy = 0;
      if (!gtk_widget_translate_coordinates(widget, child, x, y, &cx, &cy)) continue;
      if (cx < 0 || cy < 0 || cx >= gtk_widget_get_allocated_width(child) ||
          cy >= gtk_widget_get_allocated_height(child))
        continue;
      hit = WidgetAt(child, cx, cy);
    }
    g_list_free(children);
    if (hit) return hit;
  }
  return gtk_widget_get_has_window(widget) ? widget : nullptr;
}

// An event of `type` for `widget`'s own window at the pointer's place.
GdkEvent* EventFor(GdkEventType type, GtkWidget* widget) {
  GdkEvent* event = gdk_event_new(type);
  GdkWindow* window = gtk_widget_get_window(widget);
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  const ui::Rect at = ToplevelScreenRect(GTK_WINDOW(top));
  int x = 0, y = 0;
  gtk_widget_translate_coordinates(top, widget, g_pointer.screen.x - at.left,
                                   g_pointer.screen.y - at.top, &x, &y);
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  GdkDevice* device = seat ? gdk_seat_get_pointer(seat) : nullptr;
  const guint32 time = static_cast<guint32>(g_get_monotonic_time() / 1000);
  const GdkModifierType state = g_pointer.pressed ? GDK_BUTTON1_MASK : GdkModifierType(0);
  // The fields motion, button and crossing events share.
  auto place = [&](auto& e) {
    e.window = GDK_WINDOW(g_object_ref(window));
    e.x = x;
    e.y = y;
    e.x_root = g_pointer.screen.x;
    e.y_root = g_pointer.screen.y;
    e.time = time;
  };
  switch (type) {
    case GDK_MOTION_NOTIFY:
      place(event->motion);
      event->motion.state = state;
      break;
    case GDK_BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
      place(event->button);
      event->button.button = 1;
      event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : GdkModifierType(0);
      break;
    default:  // crossing
      place(event->crossing);
      event->crossing.mode = GDK_CROSSING_NORMAL;
      event->crossing.detail = GDK_NOTIFY_NONLINEAR;
      event->crossing.state = state;
      break;
  }
  if (device) {
    gdk_event_set_device(event, device);
    gdk_event_set_source_device(event, device);
  }
  return event;
}

void Deliver(GdkEventType type, GtkWidget* widget) {
  if (!widget || !gtk_widget_get_window(widget)) return;
  GdkEvent* event = EventFor(type, widget);
  gtk_main_do_event(event);
  gdk_event_free(event);
}

bool SynthesisedMove(ui::Point screen) {
  g_pointer.screen = screen;
  GtkWidget* under = nullptr;
  ui::Point local;
  if (GtkWindow* top = ToplevelAt(screen, &local))
    under = WidgetAt(GTK_WIDGET(top), local.x, local.y);
  if (under != g_pointer.over) {
    Deliver(GDK_LEAVE_NOTIFY, g_pointer.over);
    Track(&g_pointer.over, under);
    Deliver(GDK_ENTER_NOTIFY, under);
  }
  // A held button keeps sending to the widget it was pressed on, as the pointer's grab does.
  Deliver(GDK_MOTION_NOTIFY, g_pointer.grabbed ? g_pointer.grabbed : under);
  return true;
}

bool SynthesisedButton(ButtonMove move) {
  if (move == ButtonMove::Press) {
    Track(&g_pointer.grabbed, g_pointer.over);
    Deliver(GDK_BUTTON_PRESS, g_pointer.grabbed);
    g_pointer.pressed = true;
  } else {
    Deliver(GDK_BUTTON_RELEASE, g_pointer.grabbed);
    g_pointer.pressed = false;
    Track(&g_pointer.grabbed, nullptr);
  }
  return true;
}

// The modifier a key name holds down while the keys after it are pressed.
GdkModifierType ModifierOf(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R: return GDK_CONTROL_MASK;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R: return GDK_SHIFT_MASK;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R: return GDK_MOD1_MASK;
    default: return GdkModifierType(0);
  }
}

bool SynthesisedKeys(const std::vector<std::string>& names) {
  // Keys go to the window the compositor made active (else the first shown one).
  GtkWindow* target = nullptr;
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next) {
    GtkWindow* top = GTK_WINDOW(l->data);
    if (!gtk_widget_get_mapped(GTK_WIDGET(top))) continue;
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(top));
    const bool active = gtk_window_is_active(top) ||
                        (gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_FOCUSED));
    if (!target || active) target = top;
    if (active) break;
  }
  g_list_free(tops);
  if (!target) return false;
  std::vector<guint> keyvals;
  for (const std::string& name : names) {
    const guint keyval = gdk_keyval_from_name(name == "+" ? "plus" : name.c_str());
    if (keyval == GDK_KEY_VoidSymbol || keyval == 0) return false;
    keyvals.push_back(keyval);
  }
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr;
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(target));
  auto send = [&](GdkEventType type, guint keyval, GdkModifierType state) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(window));
    event->key.keyval = keyval;
    event->key.state = state;
    event->key.time = static_cast<guint32>(g_get_monotonic_time() / 1000);
    event->key.is_modifier = ModifierOf(keyval) != 0;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(keymap, keyval, &keys, &count) && count > 0)
      event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
    if (keyboard) gdk_event_set_device(event, keyboard);
    gtk_main_do_event(event);
    gdk_event_free(event);
  };
  GdkModifierType held = GdkModifierType(0);
  for (guint keyval : keyvals) {
    send(GDK_KEY_PRESS, keyval, held);
    held = GdkModifierType(held | ModifierOf(keyval));
  }
  for (auto it = keyvals.rbegin(); it != keyvals.rend(); ++it) {
    held = GdkModifierType(held & ~ModifierOf(*it));
    send(GDK_KEY_RELEASE, *it, GdkModifierType(held | ModifierOf(*it)));
  }
  return true;
}

// "Control_L+equal" as its key names; a "+" right at the start or after another "+" is the
// plus key itself.
std::vector<std::string> KeyNames(std::string_view chord) {
  std::vector<std::string> names;
  std::size_t from = 0;
  while (from <= chord.size() && !chord.empty()) {
    std::size_t plus = chord.find('+', from);
    if (plus == from) plus = chord.find('+', from + 1);
    if (plus == std::string_view::npos) plus = chord.size();
    names.emplace_back(chord.substr(from, plus - from));
    from = plus + 1;
  }
  return names;
}

// Made-up input is delivered from the loop, as real input would be: a click that opens a modal
// dialog must not hold its sender until the dialog ends.
bool Later(std::function<void()> deliver) {
  ui::PostToUiThread(std::move(deliver));
  return true;
}

}  // namespace

bool MovePointer(ui::Point screen) {
  if (OnWayland()) return Later([screen] { SynthesisedMove(screen); });
  Display* x = TestDisplay();
  if (!x) return false;
  XTestFakeMotionEvent(x, -1, screen.x, screen.y, CurrentTime);
  XFlush(x);
  return true;
}

bool MoveButton(ButtonMove move) {
  if (OnWayland()) return Later([move] { SynthesisedButton(move); });
  Display* x = TestDisplay();
  if (!x) return false;
  XTestFakeButtonEvent(x, 1, move == ButtonMove::Press ? True : False, CurrentTime);
  XFlush(x);
  return true;
}

bool PressKeys(std::string_view chord) {
  const std::vector<std::string> names = KeyNames(chord);
  if (names.empty()) return false;
  if (OnWayland()) {
    // An unknown key name is refused at once.
    for (const std::string& name : names)
      if (gdk_keyval_from_name(name == "+" ? "plus" : name.c_str()) == GDK_KEY_VoidSymbol)
        return false;
    return Later([names] { SynthesisedKeys(names); });
  }
  Display* x = TestDisplay();
  if (!x) return false;
  std::vector<KeyCode> codes;
  for (const std::string& name : names) {
    const KeySym sym = XStringToKeysym(name == "+" ? "plus" : name.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(x, sym);
    if (!code) return false;
    codes.push_back(code);
  }
  for (KeyCode code : codes) XTestFakeKeyEvent(x, code, True, CurrentTime);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(x, *it, False, CurrentTime);
  XFlush(x);
  return true;
}

}  // namespace platform::gtk_ui
