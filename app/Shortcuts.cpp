#include "app/Shortcuts.h"

#include "base/AppPaths.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "platform/ui.h"

namespace {

constexpr char kMessageCaption[] = "Nivora";
// The desktop-shortcut question, in UTF-8 here and in the system code page when shown.
constexpr char kShortcutQuestion[] =
    "Muravel检查到你的桌面还没建立Muravel的快捷方式,\r\n\r\n"
    "为了方便以后打开Muravel,是否为您创建Muravel的桌面快捷方式.";

}  // namespace

void OfferShortcuts(CAppPaths& paths, std::string_view workingFolder) {
  // A desktop entry an earlier version made under the old name counts as there.
  paths.AdoptEarlierEntries();
  const std::string desktopLink = paths.GetDesktopShortcutPath();
  if (desktopLink.empty()) return;
  if (!platform::fs::Exists(desktopLink)) {
    const auto answer = platform::ui::ShowMessageBox(
        platform::Utf8ToSystem(kShortcutQuestion), platform::Utf8ToSystem(kMessageCaption),
        platform::ui::MessageBoxKind::YesNo);
    if (answer == platform::ui::MessageBoxAnswer::Yes) {
      paths.SetConfigValue("shortcut", "1");
      paths.CreateDesktopShortcut(workingFolder);
    }
  }
  paths.CreateMenuShortcut(workingFolder);
}
