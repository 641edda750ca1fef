// Notifications through GIO's GNotification: the program registers with the session bus as a
// GtkApplication under its application id, and GIO hands each notification to whatever service
// the session offers (the desktop's own, the portal, or org.freedesktop.Notifications). Only a
// title, a body, the default action and buttons with a text target are set: the portal of
// Debian 12 speaks the first version of its notification interface, which knows nothing more.
#include "platform/linux/GtkUi.h"
#include "platform/notify.h"
#include "platform/text.h"
#include "platform/ui.h"

#include <cstdlib>
#include <string>

namespace platform {
namespace {

// The detailed name of the one action every notification names, with its text as target.
constexpr char kActionName[] = "notification";
constexpr char kAppActionName[] = "app.notification";

notify::ActionHandler g_handler;
GApplication* g_application = nullptr;
bool g_tried = false;

// Whether the session has a bus to speak to. Without one GIO would start a bus of its own
// through the X server, which outlives the program.
bool HasSessionBus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime && *runtime && g_file_test((std::string(runtime) + "/bus").c_str(),
                                            G_FILE_TEST_EXISTS);
}

void OnAction(GSimpleAction*, GVariant* parameter, gpointer) {
  if (!g_handler || !parameter || !g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING))
    return;
  const notify::ActionHandler handler = g_handler;
  handler(g_variant_get_string(parameter, nullptr));
}

// Another start of the program by its id (a launcher asking the running program) shows it.
void OnActivate(GApplication*, gpointer) {
  if (g_handler) {
    const notify::ActionHandler handler = g_handler;
    handler(std::string());
  }
}

}  // namespace

namespace gtk_ui {

GApplication* Application() {
  if (g_tried) return g_application;
  g_tried = true;
  const std::string& id = ui::ApplicationId();
  if (id.empty() || !g_application_id_is_valid(id.c_str()) || !HasSessionBus()) return nullptr;
  GtkApplication* app = gtk_application_new(id.c_str(), static_cast<GApplicationFlags>(0));
  GApplication* application = G_APPLICATION(app);
  GSimpleAction* action = g_simple_action_new(kActionName, G_VARIANT_TYPE_STRING);
  g_signal_connect(action, "activate", G_CALLBACK(&OnAction), nullptr);
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
  g_object_unref(action);
  g_signal_connect(application, "activate", G_CALLBACK(&OnActivate), nullptr);
  GError* error = nullptr;
  // A process that finds the id held by another is only that one's remote: it cannot notify.
  if (!g_application_register(application, nullptr, &error) ||
      g_application_get_is_remote(application)) {
    if (error) g_error_free(error);
    g_object_unref(app);
    return nullptr;
  }
  g_application = application;
  return g_application;
}

}  // namespace gtk_ui

namespace notify {

bool Send(const Notification& notification) {
  if (!ui::IsUiThread()) return false;
  GApplication* app = gtk_ui::Application();
  if (!app || notification.id.empty()) return false;
  GNotification* n = g_notification_new(SystemToUtf8(notification.title).c_str());
  if (!notification.body.empty())
    g_notification_set_body(n, SystemToUtf8(notification.body).c_str());
  g_notification_set_default_action_and_target_value(
      n, kAppActionName, g_variant_new_string(notification.clickAction.c_str()));
  for (const Button& button : notification.buttons)
    g_notification_add_button_with_target_value(n, SystemToUtf8(button.label).c_str(),
                                                kAppActionName,
                                                g_variant_new_string(button.action.c_str()));
  g_application_send_notification(app, notification.id.c_str(), n);
  g_object_unref(n);
  return true;
}

void Withdraw(std::string_view id) {
  if (!ui::IsUiThread() || id.empty()) return;
  if (GApplication* app = gtk_ui::Application())
    g_application_withdraw_notification(app, std::string(id).c_str());
}

void SetActionHandler(ActionHandler handler) {
  g_handler = std::move(handler);
  // Registered now, so that a click on an earlier notification finds the program listening.
  if (g_handler && ui::IsUiThread()) gtk_ui::Application();
}

}  // namespace notify
}  // namespace platform
