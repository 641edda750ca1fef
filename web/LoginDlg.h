// The login dialog: a borderless modal window whose whole client area is the data folder's
// "login.html". The page checks the account with the store and hands the result over with
// C_LoginOK, which stores the login and tells the main window. Only the account
// (web/Account.h) shows it.
#pragma once

#include "platform/wnd.h"
#include "web/Account.h"
#include "web/KelvHtmlView.h"
#include "web/PageDialog.h"

#include <memory>
#include <string>

// The login page's view.
class CLoginHtmlView : public CKelvHtmlView {
 public:
  // 1 when the dialog was opened in order to read an issue, else 0.
  void SetReadMode(int readMode) { m_readMode = readMode; }
  int GetReadMode() const { return m_readMode; }

  // Native methods.
  // js_SetSource(""), and js_setEnter("1") in the enterprise mode; answers the read mode.
  bool C_GetLoginMode(const NativeArgs& args);
  // (mode): client mode = (mode is "enter"); saves the user record.
  bool C_SetUserMode(const NativeArgs& args);
  // (user id, user name, password, vip, money, autologin): logs in and closes the dialog;
  // false, leaving the dialog open, when incomplete.
  bool C_LoginOK(const NativeArgs& args);
  // Closes the dialog.
  bool C_LoginClose(const NativeArgs& args);
  // The user goes on without logging in: closes the dialog.
  bool C_ExperienceRead(const NativeArgs& args);

 protected:
  void BindNativeMethods(CNativeTable& table) override;

 private:
  void PostClose();
  int m_readMode = 0;
};

class CLoginDlg : public CPageDialog {
 public:
  // The dialog's size and its view's control id.
  static constexpr int kWidth = 492, kHeight = 433, kViewId = 0x3600;

  // A dialog for `request`: its view's read mode is 1 when an issue waits to be read.
  explicit CLoginDlg(LoginRequest request = {}) : m_request(std::move(request)) {}
  ~CLoginDlg() override;

  // Shows the dialog modally, centred on the screen's work area; answers once it is closed.
  int DoModal();
  // The view while the dialog is up (null otherwise).
  CLoginHtmlView* GetView() { return m_view.get(); }
  // Why it is shown.
  const LoginRequest& Request() const { return m_request; }

 protected:
  void OnClose() override;

 private:
  LoginRequest m_request;
  std::unique_ptr<CLoginHtmlView> m_view;
};
