/*
 * DoModal creates the view, opens "Setting.html" in a page dialog and runs it, while the page
 * drives the native methods. C_SetConfig fills the page from CAppPaths, C_browseFile only shows a
 * chosen folder, and C_Settings stores the changed values, then the folder, and posts a close to
 * the parent; C_Close posts that close without storing anything.
 */
#include "web/SetDlg.h"

#include "base/AppPaths.h"
#include "base/FileUtil.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "web/PageDialog.h"

namespace {

void ShowSettingsMessage(const std::string& text) {
  platform::ui::ShowMessageBox(text, SettingsCaption(), platform::ui::MessageBoxKind::Ok);
}

}  // namespace

std::string SettingsCaption() { return platform::Utf8ToSystem("提示"); }
std::string ChosenFolderNotWritableText() {
  return platform::Utf8ToSystem(
      "亲爱的用户，你所选择的文件夹因为权限的原因不可写，不能用来存放杂志文件");
}
std::string TypedFolderNotWritableText() {
  return platform::Utf8ToSystem(
      "亲爱的用户，你所选择的文件夹不可写或者文件不存在，不能用来存放杂志文件");
}

// ---- The view --------------------------------------------------------------------------------

void CSetHtmlView::BindNativeMethods(CNativeTable& table) {
  // The base methods are bound first, so that these entries, added later, replace any of the same
  // name.
  CKelvHtmlView::BindNativeMethods(table);
  static constexpr NativeEntry<CSetHtmlView> kMethods[] = {
      {"C_SetConfig", &CSetHtmlView::C_SetConfig},
      {"C_browseFile", &CSetHtmlView::C_browseFile},
      {"C_Settings", &CSetHtmlView::C_Settings},
      {"C_Close", &CSetHtmlView::C_Close},
  };
  table.Bind(this, kMethods);
}

// Anything but exactly "1" (empty, "true", " 1") reads as "0".
std::string CSetHtmlView::NormaliseFlag(const std::string& value) { return value == "1" ? "1" : "0"; }

std::string CSetHtmlView::NormaliseFolder(const std::string& folder) {
  // With "/" as separator, "/data/mags" becomes "/data/mags/" and "mags" becomes empty, which
  // C_Settings rejects.
  if (folder.empty() || folder[0] != platform::fs::kSeparator) return {};
  if (folder.back() != platform::fs::kSeparator) return folder + platform::fs::kSeparator;
  return folder;
}

bool CSetHtmlView::C_SetConfig(const NativeArgs&) {
  CAppPaths& paths = CAppPaths::Instance();
  CallScript("js_setFileVal", paths.DownloadFolder);
  CallScript("SetCheck", NormaliseFlag(paths.GetConfigValue("auto_start")),
             NormaliseFlag(paths.GetConfigValue("taskbar")),
             NotificationsOn(paths) ? "1" : "0");
  return true;
}

bool CSetHtmlView::NotificationsOn(CAppPaths& paths) {
  // An unset value differs from "0", so notifications are on by default.
  return paths.GetConfigValue(kNotifyKey) != "0";
}

bool CSetHtmlView::C_browseFile(const NativeArgs&) {
  CAppPaths& paths = CAppPaths::Instance();
  std::string folder = platform::ui::ChooseFolder(
      nullptr, platform::Utf8ToSystem("修改接收路径"), paths.DownloadFolder);
  if (folder.empty()) return true;
  if (folder.size() > 1 && folder.back() != platform::fs::kSeparator)
    folder += platform::fs::kSeparator;
  CallScript("js_setFileVal", folder);
  // The folder is only shown here; C_Settings stores it once the user confirms, after its own
  // writability check.
  if (!paths.IsFolderWritable(folder)) ShowSettingsMessage(ChosenFolderNotWritableText());
  return true;
}

bool CSetHtmlView::C_Settings(const NativeArgs& args) {
  CAppPaths& paths = CAppPaths::Instance();
  // Values compare as the page shows them, so that an unset value and "0" are the same and a
  // first OK on a fresh configuration changes nothing the user did not change.
  const std::string autoStart = NormaliseFlag(NativeArg(args, 0));
  const std::string taskbar = NormaliseFlag(NativeArg(args, 1));
  if (autoStart != NormaliseFlag(paths.GetConfigValue("auto_start"))) {
    paths.SetConfigValue("auto_start", autoStart);
    paths.SetAutoStart(autoStart == "1", true);
  }
  if (taskbar != NormaliseFlag(paths.GetConfigValue("taskbar"))) {
    // Pinning has no counterpart on this desktop: the shortcut is made, the choice stored.
    paths.CreateDesktopShortcut(CFileUtil::GetModuleFolder());
    paths.SetConfigValue("taskbar", taskbar);
  }
  // A page without the notification box sends three values: the setting stays as it is.
  if (args.size() > 3) {
    // Any fourth value but "0" turns notifications on; the key is written only on a change.
    const bool on = NativeArg(args, 3) != "0";
    if (on != NotificationsOn(paths)) paths.SetConfigValue(kNotifyKey, on ? "1" : "0");
  }
  const std::string folder = NormaliseFolder(NativeArg(args, 2));
  // Creating the folder first lets a typed path that does not exist yet pass the writability
  // check.
  if (!folder.empty()) platform::fs::CreateFolder(folder);
  if (folder.empty() || !paths.IsFolderWritable(folder)) {
    // On failure the dialog stays open and the old folder is kept, though the flags above are
    // already stored.
    ShowSettingsMessage(TypedFolderNotWritableText());
    return true;
  }
  paths.DownloadFolder = folder;
  paths.SetConfigValue("down_save", folder);
  // The close is posted, so it reaches the parent only after this native call returns.
  if (platform::ui::IsWindow(GetParent()))
    platform::ui::PostMessage(GetParent(), platform::ui::kMsgClose, 0, 0);
  return true;
}

bool CSetHtmlView::C_Close(const NativeArgs&) {
  if (platform::ui::IsWindow(GetParent()))
    platform::ui::PostMessage(GetParent(), platform::ui::kMsgClose, 0, 0);
  return true;
}

// ---- The dialog ------------------------------------------------------------------------------

CSetDlg::~CSetDlg() {
  // The view is released before the window that hosts it, in the order DoModal uses.
  m_view.reset();
  DestroyWnd();
}

int CSetDlg::DoModal() {
  m_view = std::make_unique<CSetHtmlView>();
  int code = kPageDialogClosed;
  if (CreatePageDialog(*this, *m_view, kWidth, kHeight, kViewId, "Setting.html", "设置"))
    code = RunPageDialog(*this);
  m_view.reset();
  DestroyWnd();
  return code;
}

void CSetDlg::OnClose() {
  // Escape ends the modal loop with the closed code.
  if (m_wnd) m_wnd->EndModal(kPageDialogClosed);
}
