#include "web/MainHtmlView.h"

#include "base/FileUtil.h"
#include "store/UserInfo.h"
#include "web/AppEvents.h"

namespace {

const std::string& Arg(const NativeArgs& args, std::size_t i) {
  static const std::string kEmpty;
  return i < args.size() ? args[i] : kEmpty;
}

// The user id the reader sends when nobody is logged in.
constexpr const char* kNobodyUserId = "1159";

}  // namespace

bool StoreLogin(const NativeArgs& args) {
  const std::string& userId = Arg(args, 0);
  const std::string& name = Arg(args, 1);
  const std::string& password = Arg(args, 2);
  if (userId.empty() || name.empty() || password.empty() || userId == kNobodyUserId) return false;
  CUserInfo& user = CUserInfo::Instance();
  user.userid = userId;
  user.username = CFileUtil::EncodeNameBase64(name);
  user.password = password;
  user.vip = Arg(args, 3);
  user.money = Arg(args, 4);
  user.autologin = Arg(args, 5);
  SetLoginThisRun(true);
  if (user.autologin == "1") SaveUserRecord();
  SendAppEvent(EVENT_LOGGED_IN, nullptr);
  return true;
}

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
  CUserInfo& user = CUserInfo::Instance();
  if (user.userid.empty() || user.username.empty() || user.password.empty()) {
    CallScript("js_UserLogin", std::vector<std::string>(5));
    user.autologin = "0";
    return false;
  }
  return user.autologin != "0";
}

bool CMainHtmlView::C_UserLogin(const NativeArgs& args) {
  if (!StoreLogin(args)) return false;
  m_userId = Arg(args, 0);
  return true;
}

bool CMainHtmlView::C_UserLogoff(const NativeArgs&) {
  CUserInfo::Instance().ClearUser();
  SetLoginThisRun(true);
  SaveUserRecord();
  SendAppEvent(EVENT_LOGGED_OFF, nullptr);
  return true;
}

bool CMainHtmlView::C_DownLoadFile(const NativeArgs& args) {
  EventArgs e = EventArgs::FromCall(args);
  SendAppEvent(EVENT_DOWNLOAD_FILE, &e);
  return true;
}

bool CMainHtmlView::C_ReadFile(const NativeArgs& args) {
  EventArgs e = EventArgs::FromCall(args);
  SendAppEvent(EVENT_READ_ONLINE, &e);
  return true;
}

bool CMainHtmlView::C_GoShelf(const NativeArgs& args) {
  EventArgs e = EventArgs::FromCall(args);
  SendAppEvent(EVENT_GO_SHELF, &e);
  return true;
}

bool CMainHtmlView::C_SetUserMode(const NativeArgs& args) {
  const bool enter = Arg(args, 0) == "enter";
  const bool set = CUserInfo::GetClientMode() == ClientMode::Enterprise;
  if (enter != set) {
    CUserInfo::SetClientMode(enter ? ClientMode::Enterprise : ClientMode::Personal);
    // The main window reloads its skin and toolbar for the mode, then the bookshelf page.
    SendAppEvent(EVENT_CLIENT_MODE, reinterpret_cast<const void*>(std::intptr_t{1}));
  }
  SaveUserRecord();
  return true;
}

void CMainHtmlView::OnUserLogoff() {
  if (m_loaded) CallScript("js_UserLogin", std::vector<std::string>(5));
}

void CMainHtmlView::ReDownLoad(const std::string& code, const std::string& sortId,
                               const std::string& pid) {
  if (m_loaded) CallScript("js_ReDownLoad", code, sortId, pid);
}
