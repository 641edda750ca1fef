// Real pointer input for the desktop tests and the automation socket: the X server's test
// extension moves the pointer and presses its buttons as a user would, so grabs, button states
// and double clicks come as they do from a mouse. On Wayland, where no client may do that, the
// toolkit's own events stand in (screen points as the compositor places the windows).
// Backend-private (no toolkit header here).
#pragma once

#include "platform/ui.h"

#include <string_view>

namespace platform::gtk_ui {

// Which way a button goes.
enum class ButtonMove { Press, Release };

// Moves the pointer to a screen point; false without the test extension (on X).
bool MovePointer(ui::Point screen);
// Presses or releases the left button where the pointer is; false without the extension.
bool MoveButton(ButtonMove move);
// Presses and releases a key chord such as "Right", "space" or "Control_L+equal" (X key names
// joined by "+", pressed in order, released in reverse); false without the extension or for an
// unknown name.
bool PressKeys(std::string_view chord);

}  // namespace platform::gtk_ui
