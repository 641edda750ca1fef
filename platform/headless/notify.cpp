// Notifications without a desktop: every notification sent is kept for the tests, which also
// press its buttons.
#include "platform/headless/headless.h"
#include "platform/notify.h"
#include "platform/ui.h"

#include <mutex>

namespace platform {
namespace {

// One lock guards every piece of state below, since the program sends and withdraws on its own
// threads while the tests read and script from theirs.
std::mutex g_lock;
std::vector<notify::Notification> g_sent;
std::vector<std::string> g_withdrawn;
notify::ActionHandler g_handler;
bool g_serviceAvailable = true;

}  // namespace

namespace notify {

// Refused, with false and nothing recorded, when the tests marked the service unavailable or the
// application has no id. Otherwise a copy is kept until TakeNotifications swaps the list out.
bool Send(const Notification& notification) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_serviceAvailable || ui::ApplicationId().empty()) return false;
  g_sent.push_back(notification);
  return true;
}

void Withdraw(std::string_view id) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_withdrawn.emplace_back(id);
}

void SetActionHandler(ActionHandler handler) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_handler = std::move(handler);
}

}  // namespace notify

namespace headless {

std::vector<notify::Notification> TakeNotifications() {
  std::lock_guard<std::mutex> hold(g_lock);
  std::vector<notify::Notification> taken;
  taken.swap(g_sent);
  return taken;
}

std::vector<std::string> TakeWithdrawnNotifications() {
  std::lock_guard<std::mutex> hold(g_lock);
  std::vector<std::string> taken;
  taken.swap(g_withdrawn);
  return taken;
}

void SetNotificationServiceAvailable(bool available) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_serviceAvailable = available;
}

// The handler is copied under the lock and called after it is released, on the user-interface
// thread, so a handler that sends or withdraws can take the lock again. Nothing happens when no
// handler was set.
void PressNotificationAction(const std::string& action) {
  notify::ActionHandler handler;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    handler = g_handler;
  }
  if (handler) ui::InvokeOnUiThread([&] { handler(action); });
}

}  // namespace headless
}  // namespace platform
