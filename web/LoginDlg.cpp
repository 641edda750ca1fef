/*
 * Backs the login page: the view binds five native methods that set the client mode, log in
 * through the account and close the dialog, while the dialog owns the view for one modal run. The
 * read mode is set on the view before the page is created, so the page's first C_GetLoginMode
 * already sees it. Each closing path posts a close message, OnClose ends the modal loop, and the
 * view is then dropped before the window.
 */
#include "web/LoginDlg.h"

#include "web/PageDialog.h"

// ---- The view --------------------------------------------------------------------------------

void CLoginHtmlView::BindNativeMethods(CNativeTable& table) {
  CKelvHtmlView::BindNativeMethods(table);
  static constexpr NativeEntry<CLoginHtmlView> kMethods[] = {
      {"C_GetLoginMode", &CLoginHtmlView::C_GetLoginMode},
      {"C_SetUserMode", &CLoginHtmlView::C_SetUserMode},
      {"C_LoginOK", &CLoginHtmlView::C_LoginOK},
      {"C_LoginClose", &CLoginHtmlView::C_LoginClose},
      {"C_ExperienceRead", &CLoginHtmlView::C_ExperienceRead},
  };
  table.Bind(this, kMethods);
}

// The close is queued rather than done here, so the dialog's message loop handles it after the
// page's call has returned; nothing is posted when the parent window is gone.
void CLoginHtmlView::PostClose() {
  if (platform::ui::IsWindow(GetParent()))
    platform::ui::PostMessage(GetParent(), platform::ui::kMsgClose, 0, 0);
}

bool CLoginHtmlView::C_GetLoginMode(const NativeArgs&) {
  CallScript("js_SetSource", std::string());
  if (CAccount::Instance().IsEnterprise()) CallScript("js_setEnter", std::string("1"));
  // The answer is true only when the dialog was opened with read mode 1.
  return m_readMode != 0;
}

bool CLoginHtmlView::C_SetUserMode(const NativeArgs& args) {
  CAccount& account = CAccount::Instance();
  // Any text other than "enter" picks the personal mode.
  account.SetMode(NativeArg(args, 0) == "enter" ? ClientMode::Enterprise : ClientMode::Personal);
  account.Save();
  return true;
}

bool CLoginHtmlView::C_LoginOK(const NativeArgs& args) {
  if (!CAccount::Instance().LogIn(args)) return false;
  PostClose();
  return true;
}

bool CLoginHtmlView::C_LoginClose(const NativeArgs&) {
  PostClose();
  return true;
}

bool CLoginHtmlView::C_ExperienceRead(const NativeArgs& args) { return C_LoginClose(args); }

// ---- The dialog ------------------------------------------------------------------------------

CLoginDlg::~CLoginDlg() {
  // The view goes before the window that holds it.
  m_view.reset();
  DestroyWnd();
}

int CLoginDlg::DoModal() {
  m_view = std::make_unique<CLoginHtmlView>();
  // Set before the page is created, so the page's first C_GetLoginMode reads it.
  m_view->SetReadMode(m_request.purpose == LoginRequest::Purpose::ReadIssue ? 1 : 0);
  if (!CreatePageDialog(*this, *m_view, kWidth, kHeight, kViewId, "login.html", "登录")) {
    m_view.reset();
    DestroyWnd();
    return kPageDialogClosed;
  }
  const int code = RunPageDialog(*this);
  m_view.reset();
  DestroyWnd();
  return code;
}

void CLoginDlg::OnClose() {
  if (m_wnd) m_wnd->EndModal(kPageDialogClosed);
}
