#include "reader/ReadHtmlView.h"

#include "web/AppEvents.h"
#include "web/LoginDlg.h"

void CReadHtmlView::SetLoginHooks(std::function<int()> runLogin,
                                  std::function<void()> afterLogin) {
  m_runLogin = std::move(runLogin);
  m_afterLogin = std::move(afterLogin);
}

void CReadHtmlView::BindNativeMethods(CNativeTable& table) {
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
  SendAppEvent(EVENT_READ_PAGE_CLOSE, nullptr);
  // The page is inside this call: the view replaces it once the call has returned.
  if (HasDocument() && GetWebView()) GetWebView()->LoadHtml(kClosedPage, "");
  return true;
}

bool CReadHtmlView::ShowLoginDlg(const NativeArgs&) {
  if (m_runLogin) {
    m_runLogin();
  } else {
    CLoginDlg dialog;
    dialog.DoModal();
  }
  if (m_afterLogin) m_afterLogin();
  return true;
}

bool CReadHtmlView::C_GoShelf(const NativeArgs& args) {
  const EventArgs e = EventArgs::FromCall({args.size() > 0 ? args[0] : std::string(),
                                           args.size() > 1 ? args[1] : std::string()});
  SendAppEvent(EVENT_GO_SHELF, &e);
  return true;
}
