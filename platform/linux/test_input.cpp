#include "platform/linux/TestInput.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <X11/extensions/XTest.h>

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

bool PressKeys(std::string_view chord) {
  Display* x = TestDisplay();
  if (!x || chord.empty()) return false;
  std::vector<KeyCode> codes;
  std::size_t from = 0;
  while (from <= chord.size()) {
    std::size_t plus = chord.find('+', from);
    // A "+" right at the start or after another "+" is the plus key itself.
    if (plus == from) plus = chord.find('+', from + 1);
    if (plus == std::string_view::npos) plus = chord.size();
    const std::string name(chord.substr(from, plus - from));
    const KeySym sym = XStringToKeysym(name == "+" ? "plus" : name.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(x, sym);
    if (!code) return false;
    codes.push_back(code);
    from = plus + 1;
  }
  for (KeyCode code : codes) XTestFakeKeyEvent(x, code, True, CurrentTime);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(x, *it, False, CurrentTime);
  XFlush(x);
  return true;
}

}  // namespace platform::gtk_ui
