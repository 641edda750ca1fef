/*
 * Keeps a notification-area icon tied to an owner window. Create cuts the tip to the field, builds
 * the platform icon with the menu for the given id, and counts the record as enabled only when the
 * platform returned an icon. The other calls check that flag first, so they do nothing on a
 * disabled record. The owner's tray callback goes to OnTrayNotification, which acts on the low 16
 * bits of lParam. The destructor removes the icon.
 */
#include "app/TrayIcon.h"

#include "app/MainWindowParts.h"
#include "platform/text.h"

namespace {

// Mouse messages of the callback's lParam.
constexpr std::intptr_t kRightButtonUp = 0x205;
constexpr std::intptr_t kLeftDoubleClick = 0x203;

}  // namespace

std::vector<platform::ui::MenuItem> CTrayIcon::MenuOf(int menuId) {
  // Any id other than kMenuId gives an empty menu, so a right click then answers 0 and shows
  // nothing.
  if (menuId != kMenuId) return {};
  return {{platform::Utf8ToSystem("打开主界面"), CMD_TRAY_OPEN, true},
          {platform::Utf8ToSystem("退出"), CMD_TRAY_EXIT, false}};
}

CTrayIcon::~CTrayIcon() { Remove(); }

std::string CTrayIcon::CutTip(std::string_view tip) {
  return platform::CutWholeCharacters(tip, kTipCapacity);
}

bool CTrayIcon::Create(platform::ui::Window* owner, unsigned callbackMessage,
                       std::string_view tip, std::string_view iconPath, int iconId,
                       int menuId) {
  // Stored before the owner check, so a failed Create still keeps the menu id.
  m_menuId = menuId;
  if (!owner || !platform::ui::IsWindow(owner)) return false;
  m_owner = owner;
  m_callbackMessage = callbackMessage;
  m_iconId = iconId;
  m_tip = CutTip(tip);
  m_iconPath = std::string(iconPath);
  m_icon = platform::ui::CreateTrayIcon(*owner, callbackMessage, m_tip, m_iconPath,
                                        MenuOf(menuId));
  m_enabled = m_icon != nullptr;
  return m_enabled;
}

bool CTrayIcon::SetTooltipText(std::string_view tip) {
  if (!m_enabled) return false;
  m_tip = CutTip(tip);
  return m_icon->SetTooltip(m_tip);
}

void CTrayIcon::Remove() {
  if (!m_enabled) return;
  m_icon.reset();
  m_enabled = false;
}

bool CTrayIcon::IsShown() const { return m_enabled && m_icon->IsShown(); }

std::intptr_t CTrayIcon::OnTrayNotification(std::uintptr_t, std::intptr_t lParam) {
  // With no live owner there is nothing to show or raise; the notification is still answered 1.
  if (!m_owner || !platform::ui::IsWindow(m_owner)) return 1;
  switch (lParam & 0xFFFF) {
    case kRightButtonUp: {
      const std::vector<platform::ui::MenuItem> menu = MenuOf(m_menuId);
      if (menu.empty()) return 0;
      // In front first, so that the menu closes when the user clicks elsewhere.
      m_owner->SetForeground();
      platform::ui::ShowPopupMenu(*m_owner, menu);
      break;
    }
    case platform::ui::kTrayHostLost:
      // The icon is gone with the desktop's tray: a hidden window comes back minimised, so that
      // the user still finds it.
      if (!m_owner->IsVisible()) {
        m_owner->Show(platform::ui::ShowMode::Normal);
        m_owner->Show(platform::ui::ShowMode::Minimise);
      }
      break;
    case kLeftDoubleClick:
      // A minimised window is restored before it is shown normally; a hidden, unminimised one is
      // only shown; a visible one is just brought to the front.
      if (m_owner->IsMinimised() || !m_owner->IsVisible()) {
        if (m_owner->IsMinimised()) m_owner->Show(platform::ui::ShowMode::Restore);
        m_owner->Show(platform::ui::ShowMode::Normal);
      } else {
        m_owner->SetForeground();
      }
      break;
    default:
      break;
  }
  return 1;
}
