/*
 * Builds the main window's parts from the page views of web/, the skinned toolbar, the reader host
 * and the account and settings dialogs. CPagePart holds one view by value, creates it inside the
 * given parent in its constructor, and forwards navigation, showing, placement, keys and
 * re-download notices to it. CStorePart and CShelfPart add only the members their own interfaces
 * need. Each Create function returns a new part that the caller owns.
 */
#include "app/PageParts.h"

#include "app/ReaderParts.h"
#include "platform/webview.h"
#include "skin/MyToolBar.h"
#include "web/Account.h"
#include "web/MainHtmlView.h"
#include "web/MyBooksHtmlView.h"
#include "web/SetDlg.h"

namespace ui = platform::ui;

namespace {

// What every page part of the main window does the same way: a view made in the main window,
// navigated, shown, placed, given keys and told of download feedback. `View` is the page view,
// `Interface` the seam the main window holds.
template <typename View, typename Interface>
class CPagePart : public Interface {
 public:
  CPagePart(ui::Window& parent, const ui::Rect& rect) {
    // Every page part creates its view under the same kPageViewId, whichever page it is.
    m_view.CreateInDialog(rect, &parent, kPageViewId, ViewParent::MainWindow);
  }
  void Navigate(const std::string& url) override { m_view.Navigate2(url); }
  void Show(bool visible) override { m_view.Show(visible); }
  bool IsVisible() const override { return m_view.IsVisible(); }
  void SetRect(const ui::Rect& rect) override { m_view.SetRect(rect); }
  void SendKey(std::uintptr_t key) override {
    // A key that arrives before the browser view exists is dropped.
    if (ui::WebView* web = m_view.GetWebView()) web->SendKey(key);
  }
  void ReDownLoad(const std::string& code, const std::string& sortId,
                  const std::string& pid) override {
    m_view.ReDownLoad(code, sortId, pid);
  }

 protected:
  View m_view;
};

// A store page (magazine store or e-book store).
class CStorePart : public CPagePart<CMainHtmlView, IStoreView> {
 public:
  using CPagePart::CPagePart;
  // For a store, a log-off reaches the view as OnUserLogoff.
  void LogoffUpdate() override { m_view.OnUserLogoff(); }
};

// The bookshelf page on the program's shelf lists and download manager.
class CShelfPart : public CPagePart<CMyBooksHtmlView, IShelfView> {
 public:
  using CPagePart::CPagePart;
  void ShowProgress(const std::string& pid, const std::string& type,
                    const std::string& percent) override {
    m_view.ShowProgress(pid, type, percent);
  }
  void StartDownload(const std::string& type, const std::string& pid) override {
    m_view.StartDownload(type, pid);
  }
  void StopDownload(const std::string& type, const std::string& pid,
                    const std::string& reason) override {
    m_view.StopDownload(type, pid, reason);
  }
  void InitUID(const std::string& uid) override { m_view.InitUID(uid); }
  void SelectShelfItem(const std::string& type, const std::string& category) override {
    m_view.SelectShelfItem(type, category);
  }
  // A pending selection becomes a refresh of the categories for that type; nothing is selected
  // here.
  void SetPendingSelection(const std::string& type) override { m_view.RefreshCategories(type); }
};

// The skinned toolbar.
class CToolbarPart : public IToolbar {
 public:
  CToolbarPart(ui::Window& parent, const ui::Rect& rect, const std::string& skinFile) {
    // The toolbar has its own window id, and its skin is loaded only after the window is created.
    m_bar.Create(&parent, rect, CMyToolBar::kWindowId);
    m_bar.LoadSkin(skinFile);
  }
  void SetRect(const ui::Rect& rect) override {
    // A resize is ignored until the toolbar's window exists.
    if (m_bar.GetWnd()) m_bar.GetWnd()->SetRect(rect);
  }
  void SelectStoreTab() override { m_bar.SelectStoreTab(); }
  void SelectBookStoreTab() override { m_bar.SelectBookStoreTab(); }
  void SelectShelfTab() override { m_bar.SelectShelfTab(); }
  void HideReaderTab() override { m_bar.HideReaderTab(); }
  void ShowReaderTab() override { m_bar.ShowReaderTab(); }

 private:
  CMyToolBar m_bar;
};

}  // namespace

CPageParts::CPageParts() = default;
CPageParts::~CPageParts() = default;

std::unique_ptr<IStoreView> CPageParts::CreateStoreView(ui::Window& parent, const ui::Rect& rect,
                                                        Store) {
  // The Store argument is not read, so both stores get the same kind of part.
  return std::make_unique<CStorePart>(parent, rect);
}

std::unique_ptr<IShelfView> CPageParts::CreateShelfView(ui::Window& parent, const ui::Rect& rect) {
  return std::make_unique<CShelfPart>(parent, rect);
}

std::unique_ptr<IPageView> CPageParts::CreateReadView(ui::Window& parent, const ui::Rect& rect) {
  return std::make_unique<CReadViewPart>(parent, rect);
}

std::unique_ptr<IReader> CPageParts::CreateReader(ui::Window& parent, const ui::Rect& rect,
                                                  IPageView& readView) {
  // The read view is always the one CreateReadView made.
  return std::make_unique<CReaderPart>(parent, rect, static_cast<CReadViewPart&>(readView));
}

std::unique_ptr<IToolbar> CPageParts::CreateToolbar(ui::Window& parent, const ui::Rect& rect,
                                                    const std::string& skinFile) {
  return std::make_unique<CToolbarPart>(parent, rect, skinFile);
}

// The account's login dialog result is passed through unchanged; the owner argument is not used.
int CPageParts::RunLoginDialog(ui::Window*) { return CAccount::Instance().ShowLoginDialog(); }

int CPageParts::RunSettingsDialog(ui::Window*) {
  CSetDlg dialog;
  // The settings dialog runs modally, and its result is the return value; the owner is not used.
  return dialog.DoModal();
}

// Only the login dialog is brought forward.
void CPageParts::RaiseDialogs() { CAccount::Instance().RaiseLoginDialog(); }
