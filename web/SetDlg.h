// The settings dialog: a borderless modal window showing the data folder's "Setting.html". It
// edits starting with the session, pinning to the taskbar (stored only: there is nothing to pin
// to here) and the download folder.
#pragma once

#include "platform/wnd.h"
#include "web/KelvHtmlView.h"
#include "web/PageDialog.h"

#include <memory>
#include <string>

class CAppPaths;

// The settings page's view.
class CSetHtmlView : public CKelvHtmlView {
 public:
  // Native methods.
  // Fills the page: js_setFileVal(download folder), SetCheck(auto start, taskbar, desktop
  // notifications) as "1"/"0".
  bool C_SetConfig(const NativeArgs& args);
  // Lets the user choose a folder; shows it on the page and warns when it is not writable.
  bool C_browseFile(const NativeArgs& args);
  // (auto start, taskbar, folder[, notifications]): applies the settings; the dialog closes
  // when the folder is writable, else a message says so and the old folder stays.
  bool C_Settings(const NativeArgs& args);
  // Closes the dialog.
  bool C_Close(const NativeArgs& args);

  // The configuration key of desktop notifications: "0" turns them off, anything else (also no
  // value at all) leaves them on.
  static constexpr char kNotifyKey[] = "notify";
  // Whether desktop notifications are on in the configuration.
  static bool NotificationsOn(CAppPaths& paths);
  // A setting value as the page sees it: "1" or "0".
  static std::string NormaliseFlag(const std::string& value);
  // A folder typed or chosen by the user, made absolute-with-"/" (empty when it is not absolute).
  static std::string NormaliseFolder(const std::string& folder);

 protected:
  void BindNativeMethods(CNativeTable& table) override;
};

class CSetDlg : public CPageDialog {
 public:
  // The dialog's size and its view's control id.
  static constexpr int kWidth = 492, kHeight = 348, kViewId = 0x3600;

  CSetDlg() = default;
  ~CSetDlg() override;

  // Shows the dialog modally, centred on the screen's work area; answers once it is closed.
  int DoModal();
  // The view while the dialog is up (null otherwise).
  CSetHtmlView* GetView() { return m_view.get(); }

 protected:
  void OnClose() override;

 private:
  std::unique_ptr<CSetHtmlView> m_view;
};

// The message texts of the settings dialog (system code page) and their caption.
std::string SettingsCaption();
std::string ChosenFolderNotWritableText();
std::string TypedFolderNotWritableText();
