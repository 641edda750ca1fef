/*
 * Connects the store page to the account and to the main window. Its native methods log in and out
 * through the account and turn download, reading and shelf requests into application events. The
 * main window calls back in with logoff and download-answer updates. Those calls are gated by
 * m_loaded, which the page's C_HtmlLoad sets, so a page that never announced itself gets no script
 * calls from them.
 */
#include "web/MainHtmlView.h"

#include "web/Account.h"
#include "web/AppEvents.h"

void CMainHtmlView::BindNativeMethods(CNativeTable& table) {
  CKelvHtmlView::BindNativeMethods(table);
  static constexpr NativeEntry<CMainHtmlView> kMethods[] = {
      {"C_HtmlLoad", &CMainHtmlView::C_HtmlLoad},
      {"C_UserLogin", &CMainHtmlView::C_UserLogin},
      {"C_UserLogoff", &CMainHtmlView::C_UserLogoff},
      {"C_DownLoadFile", &CMainHtmlView::C_DownLoadFile},
      {"C_ReadFile", &CMainHtmlView::C_ReadFile},
      {"C_GoShelf", &CMainHtmlView::C_GoShelf},
      {"C_SetUserMode", &CMainHtmlView::C_SetUserMode},
  };
  table.Bind(this, kMethods);
}

bool CMainHtmlView::C_HtmlLoad(const NativeArgs&) {
  m_loaded = 1;
  CAccount& account = CAccount::Instance();
  if (!account.IsLoggedIn()) {
    // Five empty texts show the page its logged-out state, and automatic login is turned off in
    // the in-memory user record.
    CallScript("js_UserLogin", std::vector<std::string>(5));
    account.User().autologin = "0";
    return false;
  }
  // Logged in: the answer is true unless the record's autologin is exactly "0"; any other value
  // counts as on.
  return account.User().autologin != "0";
}

bool CMainHtmlView::C_UserLogin(const NativeArgs& args) {
  if (!CAccount::Instance().LogIn(args)) return false;
  // The id is kept only after the account accepted the login.
  m_userId = NativeArg(args, 0);
  return true;
}

bool CMainHtmlView::C_UserLogoff(const NativeArgs&) {
  CAccount::Instance().LogOff();
  return true;
}

bool CMainHtmlView::C_DownLoadFile(const NativeArgs& args) {
  SendAppEvent(DownloadFileEvent{EventArgs::FromCall(args)});
  return true;
}

bool CMainHtmlView::C_ReadFile(const NativeArgs& args) {
  SendAppEvent(ReadOnlineEvent{EventArgs::FromCall(args)});
  return true;
}

bool CMainHtmlView::C_GoShelf(const NativeArgs& args) {
  SendAppEvent(GoShelfEvent{EventArgs::FromCall(args)});
  return true;
}

bool CMainHtmlView::C_SetUserMode(const NativeArgs& args) {
  CAccount& account = CAccount::Instance();
  const ClientMode mode =
      NativeArg(args, 0) == "enter" ? ClientMode::Enterprise : ClientMode::Personal;
  // The event goes out only on a real change, so choosing the current mode again does not reload
  // the main window.
  if (mode != account.Mode()) {
    account.SetMode(mode);
    // The main window reloads its skin and toolbar for the mode, then the bookshelf page.
    SendAppEvent(ClientModeEvent{mode});
  }
  // Saved even when the mode did not change.
  account.Save();
  return true;
}

void CMainHtmlView::OnUserLogoff() {
  if (m_loaded) CallScript("js_UserLogin", std::vector<std::string>(5));
}

void CMainHtmlView::ReDownLoad(const std::string& code, const std::string& sortId,
                               const std::string& pid) {
  if (m_loaded) CallScript("js_ReDownLoad", code, sortId, pid);
}
