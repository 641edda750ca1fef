#include "app/HtmlNivoraDlg.h"

#include "app/MainEventSink.h"
#include "base/FileUtil.h"
#include "net/StoreApi.h"
#include "platform/notify.h"
#include "platform/surface.h"
#include "platform/text.h"
#include "skin/SkinItems.h"
#include "store/MagInfo.h"
#include "store/XmlDoc.h"
#include "web/Account.h"
#include "web/MyBooksHtmlView.h"
#include "web/SetDlg.h"

#include <algorithm>

namespace {

using platform::ui::Rect;

// The single-instance mark and the window's title and tip.
constexpr char kTitle[] = "MuravelV3.0";
// Timer 2: the desktop shortcut offer after the first visit of the bookshelf.
constexpr std::uintptr_t kShelfTimer = 2;
// Icon resource of the tray.
constexpr int kTrayIconId = 168;
// The window's size after the initialisation.
constexpr int kWindowWidth = 1127, kWindowHeight = 735;
// The toolbar's size, anchored by the skin's ToolBar item.
constexpr int kToolBarWidth = 390, kToolBarHeight = 50;
// Where the views are made before the first layout.
constexpr Rect kInitialViewRect{20, 20, 984, 686};
// A private message: open the next forwarded "-p" text.
constexpr unsigned kMsgOpenForwarded = platform::ui::kMsgUser + 77;
// A private message: make the toolbar of the client mode again (posted by a mode switch).
constexpr unsigned kMsgRebuildToolbar = platform::ui::kMsgUser + 78;
// A private message: the shelf lists are in.
constexpr unsigned kMsgShelfListsLoaded = platform::ui::kMsgUser + 79;
// What a shelf shown before its lists are in shows: "正在载入".
constexpr char kShelfLoadingPage[] = "ShelfLoading.html";

CHtmlNivoraDlg* g_mainWindow = nullptr;

// The bookshelf page of the client mode.
const char* ShelfPageName() {
  return CAccount::Instance().IsEnterprise() ? "Bookshelf.html" : "Bookshelf2.html";
}

// The path of a "-p" text: "-p <path>" as one text; empty when it is not one.
std::string PathOfCommand(const std::string& text) {
  if (text.rfind("-p ", 0) != 0) return {};
  return text.substr(3);
}

}  // namespace

// ---- The main window ---------------------------------------------------------------------------

CHtmlNivoraDlg* CHtmlNivoraDlg::MainWindow() { return g_mainWindow; }

CHtmlNivoraDlg::CHtmlNivoraDlg(IMainWindowParts& parts, IMainWindowServices& services,
                               MainWindowTunables tunables)
    : m_parts(parts), m_services(services), m_tunables(std::move(tunables)) {}

CHtmlNivoraDlg::~CHtmlNivoraDlg() {
  CMainEventSink::Instance().Detach(this);
  if (m_notices) platform::notify::SetActionHandler(nullptr);
  if (m_wnd && GetAppMainWindow() == m_wnd.get()) SetAppMainWindow(nullptr);
  if (GetAppEventSink() == &CMainEventSink::Instance()) SetAppEventSink(nullptr);
  m_trayIcon.Remove();
  m_reader.reset();
  m_magStore.reset();
  m_bookStore.reset();
  m_shelf.reset();
  m_readView.reset();
  m_toolbar.reset();
  DestroyWnd();
  if (g_mainWindow == this) g_mainWindow = nullptr;
}

bool CHtmlNivoraDlg::Create() {
  platform::ui::WindowOptions options;
  options.title = kTitle;
  LoadSkin(m_tunables.skinFile);
  const Rect work = platform::ui::GetWorkArea();
  const int left = work.left + std::max(0, (work.Width() - kWindowWidth) / 2);
  const int top = work.top + std::max(0, (work.Height() - kWindowHeight) / 2);
  options.rect = {left, top, left + kWindowWidth, top + kWindowHeight};
  options.visible = false;
  if (!CreateFrame(options)) return false;
  m_ownModalDepth = platform::ui::ModalDepth();
  return OnInitDialog();
}

int CHtmlNivoraDlg::DoModal() {
  if (!Create()) return 0;
  m_modalRunning = true;
  // The window's own modal loop counts as one; any further one is a dialog over it.
  m_ownModalDepth = platform::ui::ModalDepth() + 1;
  const int code = m_wnd->RunModal();
  m_modalRunning = false;
  return m_endCode ? m_endCode : code;
}

bool CHtmlNivoraDlg::OnInitDialog() {
  // The frame is the skinned dialog's; there is no system menu to extend here. The
  // single-instance mark: the program's listener answers for this window from now on.
  g_mainWindow = this;
  // The page views, the reader and the download workers send their events here, the page views
  // their page switches too.
  CMainEventSink::Instance().Attach(this);
  SetAppEventSink(&CMainEventSink::Instance());
  SetAppMainWindow(m_wnd.get());
  // A data folder that cannot be written is told first. The shelf lists load meanwhile (a big
  // shelf takes a while): the window and the store page come first, then up to five waiting
  // downloads when the lists are in. The embedded server.
  m_services.CheckDataFolder();
  platform::ui::Window* window = m_wnd.get();
  m_services.LoadShelfLists(
      [window] { platform::ui::PostMessage(window, kMsgShelfListsLoaded, 0, 0); });
  m_services.StartServer();
  // The tray icon, its tip set twice as the program always did.
  m_iconPath = m_services.IconPath();
  m_trayIcon.Create(m_wnd.get(), WM_APP_TRAY, kTitle, m_iconPath, kTrayIconId,
                    CTrayIcon::kMenuId);
  m_trayIcon.SetTooltipText(kTitle);
  // Desktop notifications of what ends while the window is not in front; their buttons come
  // back here.
  m_notices = std::make_unique<CDesktopNotices>(
      [this] { return IsInFront(); },
      [this] { return m_services.GetConfigValue(CSetHtmlView::kNotifyKey) != "0"; });
  platform::notify::SetActionHandler(
      [this](const std::string& action) { OnNotificationAction(action); });
  // The two category lists, fetched in the background.
  m_services.FetchCategories();
  // Where the views and the toolbar sit, from the skin.
  LoadLayoutMargins();
  platform::ui::SetWindowIcon(*m_wnd, m_services.IconPaths());
  // The toolbar of the client mode, in its place.
  const Rect client = m_wnd->GetClientRect();
  const bool enterprise = CAccount::Instance().IsEnterprise();
  m_toolbar = m_parts.CreateToolbar(
      *m_wnd, AnchorRect(m_toolBarRect, kToolBarWidth, kToolBarHeight, client),
      enterprise ? "ToolBar.xml" : "ToolBar2.xml");
  m_enterpriseShown = enterprise;
  // The four page views, then the reader window.
  m_magStore = m_parts.CreateStoreView(*m_wnd, kInitialViewRect, IMainWindowParts::Store::Magazine);
  m_shelf = m_parts.CreateShelfView(*m_wnd, kInitialViewRect);
  m_readView = m_parts.CreateReadView(*m_wnd, kInitialViewRect);
  m_bookStore = m_parts.CreateStoreView(*m_wnd, kInitialViewRect, IMainWindowParts::Store::Book);
  if (m_readView) m_reader = m_parts.CreateReader(*m_wnd, kInitialViewRect, *m_readView);
  // The folder of the program's own pages.
  m_dataFolder = m_services.DataFolder();
  // Title and size, position unchanged.
  m_wnd->SetTitle(kTitle);
  const Rect r = m_wnd->GetRect();
  m_wnd->SetRect({r.left, r.top, r.left + kWindowWidth, r.top + kWindowHeight});
  Layout();
  m_initialised = true;
  // An issue named on the command line opens; otherwise the start page: the magazine store
  // for an account, the bookshelf for nobody.
  bool opened = false;
  OpenCommandLine(m_tunables.commandLine, &opened);
  if (!opened) {
    if (!CAccount::Instance().IsLoggedIn()) {
      SendMsg(WM_APP_NAVIGATE, PAGE_SHELF);
      if (m_toolbar) m_toolbar->SelectShelfTab();
    } else {
      SendMsg(WM_APP_NAVIGATE, PAGE_MAG_STORE);
      if (m_toolbar) m_toolbar->SelectStoreTab();
    }
  }
  m_services.StartUpdateCheck();
  // Texts forwarded while the program was starting are opened now, posted.
  if (!m_forwarded.empty()) platform::ui::PostMessage(m_wnd.get(), kMsgOpenForwarded, 0, 0);
  // The focus is left to the window system.
  return true;
}

void CHtmlNivoraDlg::OpenCommandLine(const std::string& commandText, bool* opened) {
  const std::string path = PathOfCommand(commandText);
  if (path.empty() || !m_services.FileExists(path) || !m_reader) return;
  m_reader->OpenIssue(path, "");
  if (opened) *opened = true;
}

void CHtmlNivoraDlg::LoadLayoutMargins() {
  // The skin package carries these two items; without its file the same values apply, so
  // that the views never cover the caption band. The file is read like every other skin file,
  // with the same clamps.
  m_htmlViewRect = {2, 54, 2, 2};
  m_toolBarRect = {180, 0, -1, -1};
  CSkinItems items(m_services.SkinFolder());
  if (!items.LoadItems("MainSkin.xml")) return;
  m_htmlViewRect = items.GetItemRect("HtmlView");
  m_toolBarRect = items.GetItemRect("ToolBar");
}

void CHtmlNivoraDlg::Layout() {
  if (m_wnd) Layout(m_wnd->GetClientRect());
}

Rect CHtmlNivoraDlg::ToolbarRect(const Rect& client) const {
  Rect bar = AnchorRect(m_toolBarRect, kToolBarWidth, kToolBarHeight, client);
  // The toolbar gives way to the caption buttons: in a narrow window it ends where they begin,
  // so that close, maximise, minimise and settings stay visible and clickable (the tabs it
  // cannot show are reached by the keyboard, OnKeyDown).
  bar.right = std::max(bar.left, std::min(bar.right, GetCaptionButtonsLeft()));
  return bar;
}

void CHtmlNivoraDlg::Layout(const Rect& client) {
  if (!m_wnd) return;
  const Rect views = AnchorRect(m_htmlViewRect, 0, 0, client);
  for (IPageView* view : {static_cast<IPageView*>(m_magStore.get()),
                          static_cast<IPageView*>(m_bookStore.get()),
                          static_cast<IPageView*>(m_shelf.get()), m_readView.get()})
    if (view) view->SetRect(views);
  if (m_reader) m_reader->SetRect(views);
  if (m_toolbar) m_toolbar->SetRect(ToolbarRect(client));
}

void CHtmlNivoraDlg::OnSize(int width, int height) {
  CSkinDlg::OnSize(width, height);
  // The size the window has now, not one read back from the window system, which may still
  // hold the one before.
  Layout({0, 0, width, height});
}

void CHtmlNivoraDlg::OnPaint(platform::Surface& surface) { CSkinDlg::OnPaint(surface); }

// ---- Page switch ------------------------------------------------------------------------------

std::string CHtmlNivoraDlg::StoreUrl(IMainWindowParts::Store which) const {
  const CAccount& account = CAccount::Instance();
  const CStoreApi api;
  const std::string name = account.StoreUserName();
  const std::string pass = account.StorePassword();
  return which == IMainWindowParts::Store::Magazine
             ? api.MagazineStoreUrl(name, pass, account.Mode())
             : api.BookStoreUrl(name, pass, account.Mode());
}

void CHtmlNivoraDlg::OnSearchStore(const SearchStoreEvent& event) {
  const bool book = event.first == "book";
  IStoreView* store = book ? m_bookStore.get() : m_magStore.get();
  if (!store) return;
  // Formed before the switch, which may run the sending page's code.
  const std::string url = CStoreApi::StoreSearchUrl(
      StoreUrl(book ? IMainWindowParts::Store::Book : IMainWindowParts::Store::Magazine),
      CFileUtil::UrlEncode(platform::SystemToUtf8(event.second)));
  store->Navigate(url);
  (book ? m_bookLoaded : m_magLoaded) = true;
  SendMsg(WM_APP_NAVIGATE, book ? PAGE_BOOK_STORE : PAGE_MAG_STORE);
  if (!m_toolbar) return;
  if (book) m_toolbar->SelectBookStoreTab();
  else m_toolbar->SelectStoreTab();
}

void CHtmlNivoraDlg::ShowOnly(IPageView* view, bool reader) {
  for (IPageView* each : {static_cast<IPageView*>(m_magStore.get()),
                          static_cast<IPageView*>(m_shelf.get()), m_readView.get(),
                          static_cast<IPageView*>(m_bookStore.get())})
    if (each) each->Show(each == view);
  if (m_reader) m_reader->Show(reader);
}

std::intptr_t CHtmlNivoraDlg::OnNavigate(std::uintptr_t command) {
  switch (command) {
    case PAGE_MAG_STORE:
      if (!m_magStore) break;
      if (!m_magLoaded) {
        m_magStore->Navigate(StoreUrl(IMainWindowParts::Store::Magazine));
        m_magLoaded = true;
      }
      ShowOnly(m_magStore.get(), false);
      m_sectionName = "mag";
      break;
    case PAGE_BOOK_STORE:
      if (!m_bookStore) break;
      if (!m_bookLoaded) {
        m_bookStore->Navigate(StoreUrl(IMainWindowParts::Store::Book));
        m_bookLoaded = true;
      }
      ShowOnly(m_bookStore.get(), false);
      m_sectionName = "book";
      break;
    case PAGE_SHELF: {
      if (!m_shelf) break;
      if (!m_shelfLoaded) {
        m_shelf->Navigate(ShelfPageUrl());
        m_shelfLoaded = true;
      }
      ShowOnly(m_shelf.get(), false);
      std::string pending;
      {
        std::lock_guard<std::mutex> hold(m_pendingLock);
        pending.swap(m_pendingShelfSelection);
      }
      if (!pending.empty()) m_shelf->SetPendingSelection(pending);
      m_sectionName = "shelf";
      if (!m_shelfTimerStarted) {
        m_shelfTimerStarted = true;
        m_wnd->SetTimer(kShelfTimer, m_tunables.shelfTimerPeriod);
      }
      break;
    }
    case PAGE_READER:
      if (m_readerKind == 1) {
        ShowOnly(nullptr, true);
      } else {
        m_readShown = true;
        ShowOnly(m_readView.get(), false);
      }
      break;
    case PAGE_LOGIN:
      m_parts.RunLoginDialog(m_wnd.get());
      break;
    default:
      break;
  }
  return 1;
}

// ---- Events -----------------------------------------------------------------------------------

bool CHtmlNivoraDlg::ShelfVisible() const { return m_shelfLoaded && m_shelf && m_shelf->IsVisible(); }

void CHtmlNivoraDlg::RouteReDownLoad(const std::string& type, const std::string& code,
                                     const std::string& sortId, const std::string& pid) {
  if (ShelfVisible()) {
    m_shelf->ReDownLoad(code, sortId, pid);
  } else if (type == "mag" && m_magLoaded && m_magStore) {
    m_magStore->ReDownLoad(code, sortId, pid);
  } else if (type == "book" && m_bookLoaded && m_bookStore) {
    m_bookStore->ReDownLoad(code, sortId, pid);
  }
}

void CHtmlNivoraDlg::ReturnToSection() {
  if (m_sectionName == "mag") {
    SendMsg(WM_APP_NAVIGATE, PAGE_MAG_STORE);
    if (m_toolbar) m_toolbar->SelectStoreTab();
  } else if (m_sectionName == "book") {
    SendMsg(WM_APP_NAVIGATE, PAGE_BOOK_STORE);
    if (m_toolbar) m_toolbar->SelectBookStoreTab();
  } else {
    SendMsg(WM_APP_NAVIGATE, PAGE_SHELF);
    if (m_toolbar) m_toolbar->SelectShelfTab();
  }
  if (m_toolbar) m_toolbar->HideReaderTab();
}

void CHtmlNivoraDlg::OnAppEvent(const AppEvent& event) {
  // Once the program ends, events still on their way are dropped.
  if (m_endCode != 0 || CMainEventSink::Instance().IsClosed()) return;
  DeliverAppEvent(*this, event);
}

void CHtmlNivoraDlg::OnDownloadFile(const DownloadFileEvent& event) {
  m_services.RequestDownload(event.first, event.second, event.third);
}

void CHtmlNivoraDlg::OnReadOnline(const ReadOnlineEvent& event) {
  if (m_reader) m_reader->OpenOnline(event.first, event.second);
}

void CHtmlNivoraDlg::OnLoggedIn(const LoggedInEvent&) {
  const CAccount& account = CAccount::Instance();
  // A login in the other mode (the login dialog only sets the flag) brings that mode's frame,
  // toolbar and shelf, with the stores of that mode below.
  if (account.IsEnterprise() != m_enterpriseShown) ShowClientMode();
  if (m_magLoaded && m_magStore) m_magStore->Navigate(StoreUrl(IMainWindowParts::Store::Magazine));
  if (m_bookLoaded && m_bookStore) m_bookStore->Navigate(StoreUrl(IMainWindowParts::Store::Book));
  if (m_shelfLoaded && m_shelf) m_shelf->InitUID(account.UserId());
}

void CHtmlNivoraDlg::OnLoggedOff(const LoggedOffEvent&) {
  if (m_bookLoaded && m_bookStore) m_bookStore->LogoffUpdate();
  if (m_magLoaded && m_magStore) m_magStore->LogoffUpdate();
  if (m_shelfLoaded && m_shelf) m_shelf->InitUID("-1");
}

void CHtmlNivoraDlg::OnGoShelf(const GoShelfEvent& event) {
  SendMsg(WM_APP_NAVIGATE, PAGE_SHELF);
  if (m_toolbar) m_toolbar->SelectShelfTab();
  if (!event.first.empty() && !event.second.empty() && m_shelf)
    m_shelf->SelectShelfItem(event.first, event.second);
}

void CHtmlNivoraDlg::OnClientMode(const ClientModeEvent&) {
  ShowClientMode();
  // A store page left in the other mode would go on selling that mode's store when its tab is
  // chosen: the loaded store pages not shown follow to their start address of the new mode (the
  // shown one asked for the change and moves to its new address itself).
  if (m_magLoaded && m_magStore && !m_magStore->IsVisible())
    m_magStore->Navigate(StoreUrl(IMainWindowParts::Store::Magazine));
  if (m_bookLoaded && m_bookStore && !m_bookStore->IsVisible())
    m_bookStore->Navigate(StoreUrl(IMainWindowParts::Store::Book));
}

void CHtmlNivoraDlg::OnReadLocal(const ReadLocalEvent& event) {
  if (!event.record || !m_reader) return;
  int down;
  std::string savepath, price, type, pid;
  {
    // Workers change the state and the path of shelf records under this lock.
    auto hold = m_services.LockShelf();
    down = event.record->down;
    savepath = event.record->savepath;
    price = event.record->price;
    type = event.record->type;
    pid = event.record->pid;
  }
  if (down == kDownComplete && m_services.FileExists(savepath)) {
    m_reader->OpenIssue(savepath, price);
    m_services.AddRecentRead(event.record);
  } else {
    m_reader->OpenOnline(type, pid);
  }
}

// The section comes back before the issue closes: showing it may wait for a page's script in a
// nested loop, and the reader's control, released by the close, must not go inside that loop
// while the reader's own request (this close) is still on the stack.
void CHtmlNivoraDlg::OnReadPageClose(const ReadPageCloseEvent&) {
  // The reader's tab goes with it, so nothing shows the issue any more.
  ReturnToSection();
  if (m_reader) m_reader->CloseIssue();
}

void CHtmlNivoraDlg::OnReaderClose(const ReaderCloseEvent&) {
  ReturnToSection();
  if (m_reader) m_reader->CloseIssue();
}

void CHtmlNivoraDlg::OnDownloadProgress(const DownloadProgressEvent& event) {
  if (ShelfVisible()) m_shelf->ShowProgress(event.pid, event.type, event.percent);
}

void CHtmlNivoraDlg::OnDownloadFinished(const DownloadFinishedEvent& event) {
  // The page knows a finished download as its progress of 100.
  if (ShelfVisible()) m_shelf->ShowProgress(event.pid, event.type, "100");
  NoticeDownloadComplete(event.type, event.pid);
}

void CHtmlNivoraDlg::OnDownloadStarted(const DownloadStartedEvent& event) {
  if (ShelfVisible()) m_shelf->StartDownload(event.type, event.pid);
}

void CHtmlNivoraDlg::OnDownloadStopped(const DownloadStoppedEvent& event) {
  // A failed download is told with its cause even while the shelf is not shown, and the shelf
  // keeps it to show later.
  NoticeDownloadFailed(event.type, event.pid, event.end);
  const std::string reason = CMyBooksHtmlView::FailureText(event.end);
  if (m_shelf && (ShelfVisible() || !reason.empty())) {
    m_shelf->StopDownload(event.type, event.pid, reason);
  }
}

void CHtmlNivoraDlg::OnRecordRequestFailed(const RecordRequestFailedEvent& event) {
  RouteReDownLoad(event.type, "0", "", event.pid);
}

void CHtmlNivoraDlg::OnRecordAdded(const RecordAddedEvent& event) {
  RouteReDownLoad(event.type, "2", event.sortId, event.pid);
}

void CHtmlNivoraDlg::OnAlreadyOnShelf(const AlreadyOnShelfEvent& event) {
  // The store's reply held no record: nothing to tell.
  if (event.hasRecord) RouteReDownLoad(event.type, "1", event.sortId, event.pid);
}

void CHtmlNivoraDlg::OnDownloadHeld(const DownloadHeldEvent& event) {
  if (ShelfVisible()) m_shelf->ShowDownloadNote(event.type, event.pid, event.note);
}

void CHtmlNivoraDlg::OnShelfNotSaved(const ShelfNotSavedEvent& event) {
  if (m_endCode != 0) return;
  platform::ui::ShowMessageBox(CMyBooksHtmlView::ShelfNotSavedText(event.folder, event.cause),
                               kTitle, platform::ui::MessageBoxKind::Ok);
}

void CHtmlNivoraDlg::ShowClientMode() {
  const bool enterprise = CAccount::Instance().IsEnterprise();
  m_enterpriseShown = enterprise;
  m_tunables.skinFile = enterprise ? "WinSkin.xml" : "WinSkin2.xml";
  if (m_wnd && LoadSkin(m_tunables.skinFile)) ReloadSkin();
  // The toolbar of the other mode has other buttons: it is made again, later. The switch may
  // come from inside a click on the toolbar itself (its login button's dialog), and the toolbar
  // must outlive its own click handler.
  if (m_toolbar && m_wnd && !m_toolbarRebuildPosted) {
    m_toolbarRebuildPosted = true;
    platform::ui::PostMessage(m_wnd.get(), kMsgRebuildToolbar, 0, 0);
  }
  Layout();
  if (m_shelfLoaded && m_shelf) m_shelf->Navigate(ShelfPageUrl());
}

void CHtmlNivoraDlg::RebuildToolbar() {
  m_toolbarRebuildPosted = false;
  if (!m_toolbar || !m_wnd || m_endCode != 0) return;
  const bool enterprise = CAccount::Instance().IsEnterprise();
  m_toolbar.reset();
  m_toolbar = m_parts.CreateToolbar(*m_wnd, ToolbarRect(m_wnd->GetClientRect()),
                                    enterprise ? "ToolBar.xml" : "ToolBar2.xml");
  if (!m_toolbar) return;
  // On the section shown.
  if (m_reader && m_reader->IsVisible()) m_toolbar->ShowReaderTab();
  else if (m_sectionName == "mag") m_toolbar->SelectStoreTab();
  else if (m_sectionName == "book") m_toolbar->SelectBookStoreTab();
  else if (m_sectionName == "shelf") m_toolbar->SelectShelfTab();
}

bool CHtmlNivoraDlg::IsInFront() const {
  return m_wnd && m_wnd->IsVisible() && !m_wnd->IsMinimised() && m_wnd->IsActive();
}

bool CHtmlNivoraDlg::ShelfTitle(const std::string& type, const std::string& pid,
                                std::string* title) {
  const MagInfoPtr record = m_services.FindShelfRecord(type, pid);
  if (!record) return false;
  // Workers change shelf records under this lock.
  auto hold = m_services.LockShelf();
  *title = record->name;
  return true;
}

void CHtmlNivoraDlg::NoticeDownloadComplete(const std::string& type, const std::string& pid) {
  std::string title;
  if (m_notices && m_notices->Wanted() && ShelfTitle(type, pid, &title))
    m_notices->DownloadComplete(type, pid, title);
}

void CHtmlNivoraDlg::NoticeDownloadFailed(const std::string& type, const std::string& pid,
                                         const DownloadEnd& end) {
  if (!m_notices || !m_notices->Wanted()) return;
  const std::string cause = CDesktopNotices::CauseText(end);
  std::string title;
  if (!cause.empty() && ShelfTitle(type, pid, &title))
    m_notices->DownloadFailed(type, pid, title, cause);
}

void CHtmlNivoraDlg::NoticePurchase(const std::string& type, const std::string& pid,
                                    const std::string& title, bool bought,
                                    const std::string& message) {
  if (m_notices && m_endCode == 0) m_notices->PurchaseEnded(type, pid, title, bought, message);
}

void CHtmlNivoraDlg::OnNotificationAction(const std::string& action) {
  if (m_endCode != 0) return;
  Raise();
  std::string type, pid;
  if (!CDesktopNotices::ParseReadAction(action, &type, &pid)) return;
  // Opened as the shelf opens it: the file when complete, else online.
  if (MagInfoPtr record = m_services.FindShelfRecord(type, pid))
    OnReadLocal(ReadLocalEvent{std::move(record)});
}

void CHtmlNivoraDlg::MarkReaderTab() {
  if (m_toolbar) m_toolbar->ShowReaderTab();
}

void CHtmlNivoraDlg::SetPendingShelfSelection(const std::string& type) {
  std::lock_guard<std::mutex> hold(m_pendingLock);
  m_pendingShelfSelection = type;
}

// ---- Messages ---------------------------------------------------------------------------------

std::intptr_t CHtmlNivoraDlg::OnMessage(unsigned message, std::uintptr_t wParam,
                                        std::intptr_t lParam) {
  switch (message) {
    case WM_APP_NAVIGATE:
      return OnNavigate(wParam);
    case WM_APP_TRAY:
      return m_trayIcon.OnTrayNotification(wParam, lParam);
    case kMsgRebuildToolbar:
      RebuildToolbar();
      return 0;
    case kMsgShelfListsLoaded:
      OnShelfListsLoaded();
      return 0;
    case kMsgOpenForwarded: {
      while (!m_forwarded.empty() && m_endCode == 0) {
        const std::string text = m_forwarded.front();
        m_forwarded.pop_front();
        const std::string path = PathOfCommand(text);
        if (path.empty() || !m_services.FileExists(path) || !m_reader) continue;
        Raise();
        m_reader->OpenIssue(path, "");
      }
      return 0;
    }
    default:
      return 0;
  }
}

void CHtmlNivoraDlg::OnShelfListsLoaded() {
  if (m_listsLoaded) return;
  m_listsLoaded = true;
  m_services.StartQueuedDownloads(5);
  if (m_shelfLoaded && m_shelf) m_shelf->Navigate(ShelfPageUrl());
}

std::string CHtmlNivoraDlg::ShelfPageUrl() const {
  return m_dataFolder + (m_listsLoaded ? ShelfPageName() : kShelfLoadingPage);
}

void CHtmlNivoraDlg::PostOpenForwarded(const std::string& commandText) {
  m_forwarded.push_back(commandText);
  if (m_initialised && m_wnd)
    platform::ui::PostMessage(m_wnd.get(), kMsgOpenForwarded, 0, 0);
}

void CHtmlNivoraDlg::OnCopyData(const platform::ui::CopyData& data) {
  PostOpenForwarded(data.bytes);
}

void CHtmlNivoraDlg::Raise() {
  if (!m_wnd || m_endCode != 0) return;  // an ending program is not shown again
  if (m_wnd->IsMinimised()) m_wnd->Show(platform::ui::ShowMode::Restore);
  if (!m_wnd->IsVisible()) m_wnd->Show(platform::ui::ShowMode::Normal);
  m_wnd->SetForeground();
}

bool CHtmlNivoraDlg::OnCommand(int id) {
  switch (id) {
    case CMD_TRAY_OPEN:
      Raise();
      return true;
    case CMD_TRAY_EXIT:
      m_exitFlag = 1;
      OnCancel();
      return true;
    case CMD_SETTINGS:
      m_parts.RunSettingsDialog(m_wnd.get());
      return true;
    default:
      return CSkinDlg::OnCommand(id);
  }
}

bool CHtmlNivoraDlg::DialogIsUp() const {
  return platform::ui::ModalDepth() > m_ownModalDepth;
}

void CHtmlNivoraDlg::OnCancel() {
  if (!m_wnd) return;
  if (m_exitFlag) {
    EndProgram(1);
    return;
  }
  // The program lives on in the tray.
  if (m_trayIcon.IsShown()) {
    m_wnd->Show(platform::ui::ShowMode::Hide);
    return;
  }
  // Where no desktop shows the tray icon, a hidden window could not be brought back: it is
  // minimised (the taskbar, or a second start, brings it back).
  if (platform::ui::CanMinimise()) {
    m_wnd->Show(platform::ui::ShowMode::Minimise);
    return;
  }
  // Neither a tray nor a minimised state (sway ignores the request): a minimise would leave the
  // click without any effect, and a hidden window a program nobody sees or can end. The close
  // button ends the program as the tray's exit does: transfers stop, their ".temp" files resume
  // at the next start.
  m_exitFlag = 1;
  EndProgram(1);
}

void CHtmlNivoraDlg::EndProgram(int code) {
  if (m_endCode != 0) return;
  m_endCode = code;
  // Events still on their way are dropped from now on; no worker waits for this thread.
  CMainEventSink::Instance().Close();
  // Every worker ends (bounded).
  if (code == 1) m_services.StopAllTransfersAndWait();
  m_wnd->KillTimer(kShelfTimer);
  m_trayIcon.Remove();
  if (m_modalRunning)
    m_wnd->EndModal(code);
  else
    m_wnd->Show(platform::ui::ShowMode::Hide);
}

void CHtmlNivoraDlg::OnClose() {
  // The system close (Alt+F4, the window manager's or the compositor's close, WM_DELETE_WINDOW)
  // ends the program at once, as the system close command does: transfers are not stopped and
  // their ".temp" files resume at the next start.
  EndProgram(2);
}

bool CHtmlNivoraDlg::OnSysCommand(std::uintptr_t command) {
  if (command != platform::ui::kScClose) return CSkinDlg::OnSysCommand(command);
  // The system close ends the program at once; transfers are not stopped (their ".temp" files
  // resume at the next start), and nothing waits for them.
  EndProgram(2);
  return true;
}

void CHtmlNivoraDlg::OnDestroy() {
  if (g_mainWindow == this) g_mainWindow = nullptr;
  CMainEventSink::Instance().Detach(this);
  if (m_wnd && GetAppMainWindow() == m_wnd.get()) SetAppMainWindow(nullptr);
}

void CHtmlNivoraDlg::OnOK() {
  if (m_reader && m_reader->IsVisible()) {
    m_reader->SendKey(platform::ui::kKeyReturn);
    return;
  }
  for (IPageView* view : {m_readView.get(), static_cast<IPageView*>(m_magStore.get()),
                          static_cast<IPageView*>(m_bookStore.get())}) {
    if (view && view->IsVisible()) {
      view->SendKey(platform::ui::kKeyReturn);
      return;
    }
  }
}

bool CHtmlNivoraDlg::OnKeyDown(std::uintptr_t key) {
  namespace ui = platform::ui;
  // The caption buttons use their keys while they have the focus.
  if (CSkinDlg::OnKeyDown(key)) return true;
  const std::uintptr_t plain = key & ~(ui::kKeyShift | ui::kKeyCtrl);
  const bool back = (key & ui::kKeyShift) != 0;
  const bool skinFocused = CaptionHasFocus() || (m_toolbar && m_toolbar->HasFocus());
  // F6 goes round the window's three places; Tab leaves the toolbar and the caption buttons the
  // same way (within a page it stays the page's own), Escape goes back to the page.
  if (plain == ui::kKeyF6 && (key & ui::kKeyCtrl) == 0) {
    MoveFocusRound(back ? -1 : 1);
    return true;
  }
  if (skinFocused && plain == ui::kKeyTab && (key & ui::kKeyCtrl) == 0) {
    MoveFocusRound(back ? -1 : 1);
    return true;
  }
  if (skinFocused && key == ui::kKeyEscape) {
    FocusPage();
    return true;
  }
  // Enter reaches the window only when no page has the focus: the default button then.
  if (key == ui::kKeyReturn) {
    OnOK();
    return true;
  }
  // Ctrl+Tab and Ctrl+PageDown choose the next tab of the toolbar, with Shift or PageUp the one
  // before: every section stays reachable when a narrow window's toolbar cannot show its tabs.
  if (key == (ui::kKeyTab | ui::kKeyCtrl) || key == (ui::kKeyPageDown | ui::kKeyCtrl)) {
    if (m_toolbar) m_toolbar->ChooseNextTab(1);
    return true;
  }
  if (key == (ui::kKeyTab | ui::kKeyCtrl | ui::kKeyShift) ||
      key == (ui::kKeyPageUp | ui::kKeyCtrl)) {
    if (m_toolbar) m_toolbar->ChooseNextTab(-1);
    return true;
  }
  return false;
}

void CHtmlNivoraDlg::FocusPage() {
  if (m_reader && m_reader->IsVisible()) {
    m_reader->Focus();
    return;
  }
  for (IPageView* view : {m_readView.get(), static_cast<IPageView*>(m_magStore.get()),
                          static_cast<IPageView*>(m_bookStore.get()),
                          static_cast<IPageView*>(m_shelf.get())}) {
    if (view && view->IsVisible()) {
      view->Focus();
      return;
    }
  }
}

void CHtmlNivoraDlg::MoveFocusRound(int step) {
  // The places in the order F6 visits them: the toolbar, the caption buttons, the page.
  enum Place { Toolbar = 0, Caption = 1, Page = 2 };
  const Place here = m_toolbar && m_toolbar->HasFocus() ? Toolbar
                     : CaptionHasFocus()                ? Caption
                                                        : Page;
  int next = here;
  // A place that cannot take the focus (a toolbar without a skin) is passed over.
  for (int tries = 0; tries < 3; ++tries) {
    next = (next + step + 3) % 3;
    if (next == Toolbar && m_toolbar && m_toolbar->TakeFocus()) return;
    if (next == Caption && TakeCaptionFocus()) return;
    if (next == Page) {
      FocusPage();
      return;
    }
  }
}

void CHtmlNivoraDlg::OnTimer(std::uintptr_t id) {
  // Not while a dialog is up (a login opened from anywhere, the settings, a message box) or
  // nobody sees the window: the offer waits another period.
  const bool waits = m_modalFlag || DialogIsUp() || !m_wnd->IsVisible() || m_wnd->IsMinimised();
  if (id == kShelfTimer && !waits) {
    m_wnd->KillTimer(kShelfTimer);
    if (m_services.GetConfigValue("shortcut") != "1") m_services.OfferShortcuts();
  }
  CSkinDlg::OnTimer(id);
}
