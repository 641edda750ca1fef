// Desktop notifications: short messages the desktop shows outside the program's windows, with
// buttons that come back to the program as actions. The desktop backend hands them to the
// desktop under the program's application id (ui::SetApplicationId); the headless backend keeps
// them for tests. Only what every notification service understands is sent: a title, a body,
// the click on the notification and its buttons, each with the program's own action text.
// User-interface thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::notify {

// A button of a notification: its label, and the action that comes back when it is pressed.
struct Button {
  std::string label;   // system code page
  std::string action;  // the program's own text
};

// One notification.
struct Notification {
  std::string id;           // a later notification with the same id replaces this one
  std::string title;        // system code page
  std::string body;         // system code page, may be empty
  std::string clickAction;  // what a click on the notification itself asks for
  std::vector<Button> buttons;
};

// Where the actions of the program's notifications arrive (on the user-interface thread): the
// action text of the pressed button or of the clicked notification.
using ActionHandler = std::function<void(const std::string& action)>;

// Hands `notification` to the desktop; false when no notification service can take it (no
// application id, no session bus, another process holds the id): nothing is shown then.
bool Send(const Notification& notification);
// Takes a shown notification back; nothing when there is none with that id.
void Withdraw(std::string_view id);
// Sets where actions arrive (an empty handler drops them).
void SetActionHandler(ActionHandler handler);

}  // namespace platform::notify
