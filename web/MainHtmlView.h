// The store page view: the store's own web pages (magazine store, e-book store) inside the main
// window. Through its native methods the page logs the user in and out, asks for downloads and
// online reading, jumps to the bookshelf and switches the client mode.
#pragma once

#include "web/KelvHtmlView.h"

#include <string>

class CMainHtmlView : public CKelvHtmlView {
 public:
  CMainHtmlView() = default;

  // Whether the page has called C_HtmlLoad.
  bool IsPageLoaded() const { return m_loaded != 0; }
  // The user id last given to C_UserLogin.
  const std::string& GetLoginUserId() const { return m_userId; }
  // The logoff update (event 6004): js_UserLogin with five empty texts when the page is loaded.
  void OnUserLogoff();
  // A download answer for this store (events 10003-10005): js_ReDownLoad(code, sort id, pid)
  // when the page is loaded.
  void ReDownLoad(const std::string& code, const std::string& sortId, const std::string& pid);

  // Native methods.
  // The page is loaded; js_UserLogin with empty texts when nobody is logged in. True when a
  // stored login with automatic login is there.
  bool C_HtmlLoad(const NativeArgs& args);
  // (user id, user name, password, vip, money, autologin): logs in; false when incomplete.
  bool C_UserLogin(const NativeArgs& args);
  // Logs off: the record is emptied and saved, LoggedOffEvent.
  bool C_UserLogoff(const NativeArgs& args);
  // (type, pid, -): DownloadFileEvent.
  bool C_DownLoadFile(const NativeArgs& args);
  // (type, pid, -): ReadOnlineEvent.
  bool C_ReadFile(const NativeArgs& args);
  // (type, category id): GoShelfEvent.
  bool C_GoShelf(const NativeArgs& args);
  // (mode): "enter" sets the client mode, anything else clears it; ClientModeEvent when it
  // changed.
  bool C_SetUserMode(const NativeArgs& args);

 protected:
  void BindNativeMethods(CNativeTable& table) override;

 private:
  int m_loaded = 0;
  std::string m_userId;
};
