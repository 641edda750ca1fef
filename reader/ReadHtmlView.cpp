/*
 * Adds the read page's four native methods to the base table and carries out the page's calls.
 * Closing and going to the shelf become application events; the login button reruns the hook set
 * by the opener.
 */
#include "reader/ReadHtmlView.h"

#include "web/Account.h"
#include "web/AppEvents.h"

void CReadHtmlView::SetAfterLogin(std::function<void()> afterLogin) {
  m_afterLogin = std::move(afterLogin);
}

void CReadHtmlView::BindNativeMethods(CNativeTable& table) {
  // The base entries are bound first, and these four are added beside them.
  CKelvHtmlView::BindNativeMethods(table);
  static constexpr NativeEntry<CReadHtmlView> kMethods[] = {
      {"C_UserBuy", &CReadHtmlView::C_UserBuy},
      {"C_Close", &CReadHtmlView::C_Close},
      {"ShowLoginDlg", &CReadHtmlView::ShowLoginDlg},
      {"C_GoShelf", &CReadHtmlView::C_GoShelf},
  };
  table.Bind(this, kMethods);
}

bool CReadHtmlView::C_UserBuy(const NativeArgs&) { return true; }

bool CReadHtmlView::C_Close(const NativeArgs&) {
  SendAppEvent(ReadPageCloseEvent{});
  // The page is inside this call: the view replaces it once the call has returned.
  if (HasDocument() && GetWebView()) GetWebView()->LoadHtml(kClosedPage, "");
  return true;
}

bool CReadHtmlView::ShowLoginDlg(const NativeArgs&) {
  CAccount::Instance().ShowLoginDialog();
  if (m_afterLogin) m_afterLogin();
  return true;
}

bool CReadHtmlView::C_GoShelf(const NativeArgs& args) {
  // Only the first two arguments, (type, category), are passed to the event.
  SendAppEvent(GoShelfEvent{EventArgs::FromCall({NativeArg(args, 0), NativeArg(args, 1)})});
  return true;
}
