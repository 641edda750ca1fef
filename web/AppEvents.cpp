#include "web/AppEvents.h"

namespace {

platform::ui::Window* g_mainWindow = nullptr;

}  // namespace

EventArgs EventArgs::FromCall(const std::vector<std::string>& args) {
  EventArgs e;
  if (args.size() > 0) e.first = args[0];
  if (args.size() > 1) e.second = args[1];
  if (args.size() > 2) e.third = args[2];
  return e;
}

void SetAppMainWindow(platform::ui::Window* window) { g_mainWindow = window; }
platform::ui::Window* GetAppMainWindow() { return g_mainWindow; }

std::intptr_t SendAppEvent(int code, const void* data) {
  platform::ui::Window* window = g_mainWindow;
  if (!platform::ui::IsWindow(window)) return 0;
  return platform::ui::SendMessage(window, WM_APP_EVENT, static_cast<std::uintptr_t>(code),
                                   reinterpret_cast<std::intptr_t>(data));
}

std::intptr_t SendAppNavigate(int command) {
  platform::ui::Window* window = g_mainWindow;
  if (!platform::ui::IsWindow(window)) return 0;
  return platform::ui::SendMessage(window, WM_APP_NAVIGATE, static_cast<std::uintptr_t>(command),
                                   0);
}
