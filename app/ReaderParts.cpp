/*
 * Puts the read page view and the reader window behind the main window's interfaces. CReadViewPart
 * forwards to a CReadHtmlView it holds by value. CReaderPart creates the reader window, then a
 * CIssueOpener that works on that window and the read view's CReadHtmlView. The opener's hooks
 * reach the main window only through CHtmlNivoraDlg::MainWindow() at the moment they fire.
 */
#include "app/ReaderParts.h"

#include "app/HtmlNivoraDlg.h"

namespace ui = platform::ui;

CReadViewPart::CReadViewPart(ui::Window& parent, const ui::Rect& rect) {
  m_view.CreateInDialog(rect, &parent, CReadHtmlView::kViewId, ViewParent::MainWindow);
}
void CReadViewPart::Navigate(const std::string& url) { m_view.Navigate2(url); }
void CReadViewPart::Show(bool visible) { m_view.Show(visible); }
bool CReadViewPart::IsVisible() const { return m_view.IsVisible(); }
void CReadViewPart::SetRect(const ui::Rect& rect) { m_view.SetRect(rect); }
void CReadViewPart::SendKey(std::uintptr_t key) {
  if (ui::WebView* view = m_view.GetWebView()) view->SendKey(key);
}
void CReadViewPart::Focus() {
  if (ui::WebView* view = m_view.GetWebView()) view->Focus();
}
void CReadViewPart::ReDownLoad(const std::string& code, const std::string& sortId,
                               const std::string& pid) {
  // A re-download notice reaches the read page as a call to its js_ReDownLoad script.
  m_view.CallScript("js_ReDownLoad", code, sortId, pid);
}

CReaderPart::CReaderPart(ui::Window& parent, const ui::Rect& rect, CReadViewPart& readView) {
  // The reader and the read page send their events (8500, 8501, 6005) to the main window.
  SetReaderMainWindow(&parent);
  m_window.Create(parent, rect);
  IssueOpenerHooks hooks;
  // Each hook looks up the main window each time it fires and does nothing when there is none.
  hooks.setReaderKind = [](int kind) {
    if (CHtmlNivoraDlg* main = CHtmlNivoraDlg::MainWindow()) main->SetReaderKind(kind);
  };
  hooks.markReaderTab = [] {
    if (CHtmlNivoraDlg* main = CHtmlNivoraDlg::MainWindow()) main->MarkReaderTab();
  };
  hooks.setModalFlag = [](int flag) {
    if (CHtmlNivoraDlg* main = CHtmlNivoraDlg::MainWindow()) main->SetModalFlag(flag);
  };
  hooks.purchaseEnded = [](const std::string& type, const std::string& pid,
                           const std::string& title, bool bought, const std::string& message) {
    if (CHtmlNivoraDlg* main = CHtmlNivoraDlg::MainWindow())
      main->NoticePurchase(type, pid, title, bought, message);
  };
  m_opener = std::make_unique<CIssueOpener>(m_window, readView.View(), std::move(hooks));
}

CReaderPart::~CReaderPart() {
  // The opener goes first, and only then is the reader's main window cleared.
  m_opener.reset();
  SetReaderMainWindow(nullptr);
}

void CReaderPart::Show(bool visible) { m_window.Show(visible); }
bool CReaderPart::IsVisible() const { return m_window.IsVisible(); }
void CReaderPart::SetRect(const ui::Rect& rect) { m_window.SetRect(rect); }
void CReaderPart::SendKey(std::uintptr_t key) {
  // Only Return is passed on; every other key is dropped.
  if (key == ui::kKeyReturn) m_window.ForwardEnter();
}
void CReaderPart::Focus() {
  // Focus goes to the embedded control only when the window has one.
  if (CShockwaveflash1* control = m_window.GetControl()) control->Focus();
}
void CReaderPart::OpenIssue(const std::string& path, const std::string& price) {
  m_opener->OpenIssue(path, price);
}
void CReaderPart::OpenOnline(const std::string& type, const std::string& pid) {
  m_opener->OpenOnline(type, pid);
}
void CReaderPart::CloseIssue() { m_opener->CloseIssue(); }
