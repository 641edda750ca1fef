#include "platform/linux/TestInput.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <X11/extensions/XTest.h>

namespace platform::gtk_ui {
namespace {

Display* TestDisplay() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  Display* x = gdk_x11_display_get_xdisplay(display);
  int event = 0, error = 0, major = 0, minor = 0;
  return XTestQueryExtension(x, &event, &error, &major, &minor) ? x : nullptr;
}

}  // namespace

bool MovePointer(ui::Point screen) {
  Display* x = TestDisplay();
  if (!x) return false;
  XTestFakeMotionEvent(x, -1, screen.x, screen.y, CurrentTime);
  XFlush(x);
  return true;
}

bool MoveButton(ButtonMove move) {
  Display* x = TestDisplay();
  if (!x) return false;
  XTestFakeButtonEvent(x, 1, move == ButtonMove::Press ? True : False, CurrentTime);
  XFlush(x);
  return true;
}

}  // namespace platform::gtk_ui
