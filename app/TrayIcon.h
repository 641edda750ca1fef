// The program's icon in the notification area: a tip text, a double click that brings the main
// window back, and a right-click menu whose commands ("打开主界面" 32771, "退出" 32772) go to the
// main window. Where the desktop shows no tray at all, IsShown answers false and the main window
// minimises instead of hiding, so that it is never lost.
#pragma once

#include "platform/ui.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CTrayIcon {
 public:
  // The tip field's capacity in bytes, terminator not counted.
  static constexpr std::size_t kTipCapacity = 127;
  // The tray menu's resource id.
  static constexpr int kMenuId = 168;
  // The tray menu (menu resource 168): the main window's two commands, the first the default.
  static std::vector<platform::ui::MenuItem> MenuOf(int menuId);

  CTrayIcon() = default;
  ~CTrayIcon();
  CTrayIcon(const CTrayIcon&) = delete;
  CTrayIcon& operator=(const CTrayIcon&) = delete;

  // Adds the icon for `owner`; false (and disabled) when the owner is no window or the platform
  // has no notification area.
  bool Create(platform::ui::Window* owner, unsigned callbackMessage, std::string_view tip,
              std::string_view iconPath, int iconId, int menuId);
  // Replaces the tip text (cut to the field); false when disabled.
  bool SetTooltipText(std::string_view tip);
  // Deletes the icon; nothing when disabled.
  void Remove();
  // The owner's callback message (2025): lParam is the mouse message; answers 1, 0 when the
  // menu could not be made.
  std::intptr_t OnTrayNotification(std::uintptr_t wParam, std::intptr_t lParam);

  // Whether the icon is in the notification area.
  bool IsEnabled() const { return m_enabled; }
  // Whether a desktop really shows it (false where there is no tray host at all).
  bool IsShown() const;
  // The tip text as the record holds it.
  const std::string& Tip() const { return m_tip; }
  int IconId() const { return m_iconId; }

  // The tip cut to the field without splitting a two-byte character.
  static std::string CutTip(std::string_view tip);

 private:
  bool m_enabled = false;
  platform::ui::Window* m_owner = nullptr;
  unsigned m_callbackMessage = 0;
  int m_iconId = 0;
  std::string m_tip;
  std::string m_iconPath;
  int m_menuId = 0;
  std::unique_ptr<platform::ui::TrayIcon> m_icon;
};
