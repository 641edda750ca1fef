#include "app/HtmlNivoraDlg.h"

#include "base/FileUtil.h"
#include "net/StoreApi.h"
#include "platform/surface.h"
#include "platform/text.h"
#include "skin/SkinItems.h"
#include "store/MagInfo.h"
#include "store/UserInfo.h"
#include "store/XmlDoc.h"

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

CHtmlNivoraDlg* g_mainWindow = nullptr;

// The bookshelf page of the client mode.
const char* ShelfPageName() {
  return CUserInfo::GetClientMode() == ClientMode::Enterprise ? "Bookshelf.html" : "Bookshelf2.html";
}

// The path of a "-p" text: "-p <path>" as one text; empty when it is not one.
std::string PathOfCommand(const std::string& text) {
  if (text.rfind("-p ", 0) != 0) return {};
  return text.substr(3);
}

}  // namespace

// ---- The event sink ----------------------------------------------------------------------------

CMainEventSink& CMainEventSink::Instance() {
  static CMainEventSink* sink = new CMainEventSink;  // never destroyed: workers may outlive main
  return *sink;
}

void CMainEventSink::Attach(CHtmlNivoraDlg* window) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_window = window;
}

void CMainEventSink::Close() { m_closed = true; }

void CMainEventSink::SendEvent(int code, void* data) {
  if (m_closed) return;
  ++m_inFlight;
  platform::ui::Window* target = nullptr;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_window) target = m_window->GetWnd();
  }
  // The sender waits for the handler, so the data may live on its stack.
  if (target && !m_closed)
    platform::ui::SendMessage(target, WM_APP_EVENT, static_cast<std::uintptr_t>(code),
                              reinterpret_cast<std::intptr_t>(data));
  --m_inFlight;
}

void CMainEventSink::SetPendingShelfSelection(const std::string& type) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_window) m_window->SetPendingShelfSelection(type);
}

void CMainEventSink::DeliverPending() {
  if (!platform::ui::IsUiThread()) return;
  int turns = 0;
  platform::ui::PumpUntil([&turns] { return turns++ > 0; }, std::chrono::milliseconds(50));
}

// ---- The main window ---------------------------------------------------------------------------

CHtmlNivoraDlg* CHtmlNivoraDlg::MainWindow() { return g_mainWindow; }

CHtmlNivoraDlg::CHtmlNivoraDlg(IMainWindowParts& parts, IMainWindowServices& services,
                               MainWindowTunables tunables)
    : m_parts(parts), m_services(services), m_tunables(std::move(tunables)) {}

CHtmlNivoraDlg::~CHtmlNivoraDlg() {
  CMainEventSink::Instance().Attach(nullptr);
  if (m_wnd && GetAppMainWindow() == m_wnd.get()) SetAppMainWindow(nullptr);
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
  return OnInitDialog();
}

int CHtmlNivoraDlg::DoModal() {
  if (!Create()) return 0;
  m_modalRunning = true;
  const int code = m_wnd->RunModal();
  m_modalRunning = false;
  return m_endCode ? m_endCode : code;
}

bool CHtmlNivoraDlg::OnInitDialog() {
  // 1-2. The base dialog's part; there is no system menu to extend here.
  // 3. The single-instance mark: the program's listener answers for this window from now on.
  g_mainWindow = this;
  CMainEventSink::Instance().Attach(this);
  // The page views send their page switches and events here.
  SetAppMainWindow(m_wnd.get());
  // 4-6. Shelf lists, the embedded server, up to five waiting downloads.
  m_services.LoadShelfLists();
  m_services.StartServer();
  m_services.StartQueuedDownloads(5);
  // 7. The tray icon.
  m_iconPath = m_services.IconPath();
  m_trayIcon.Create(m_wnd.get(), WM_APP_TRAY, kTitle, m_iconPath, kTrayIconId,
                    CTrayIcon::kMenuId);
  m_trayIcon.SetTooltipText(kTitle);
  // 8. The category lists.
  m_services.FetchCategories();
  // 9. Layout margins.
  LoadLayoutMargins();
  // 10. The window's icons.
  platform::ui::SetWindowIcon(*m_wnd, m_services.IconPaths());
  // 11. The toolbar.
  const Rect client = m_wnd->GetClientRect();
  const bool enterprise = CUserInfo::GetClientMode() == ClientMode::Enterprise;
  m_toolbar = m_parts.CreateToolbar(
      *m_wnd, AnchorRect(m_toolBarRect, kToolBarWidth, kToolBarHeight, client),
      enterprise ? "ToolBar.xml" : "ToolBar2.xml");
  m_enterpriseShown = enterprise;
  // 12. The four page views, then the reader window.
  m_magStore = m_parts.CreateStoreView(*m_wnd, kInitialViewRect, IMainWindowParts::Store::Magazine);
  m_shelf = m_parts.CreateShelfView(*m_wnd, kInitialViewRect);
  m_readView = m_parts.CreateReadView(*m_wnd, kInitialViewRect);
  m_bookStore = m_parts.CreateStoreView(*m_wnd, kInitialViewRect, IMainWindowParts::Store::Book);
  if (m_readView) m_reader = m_parts.CreateReader(*m_wnd, kInitialViewRect, *m_readView);
  // 13. The folder of the program's own pages.
  m_dataFolder = m_services.DataFolder();
  // 14. Title and size, position unchanged.
  m_wnd->SetTitle(kTitle);
  const Rect r = m_wnd->GetRect();
  m_wnd->SetRect({r.left, r.top, r.left + kWindowWidth, r.top + kWindowHeight});
  Layout();
  m_initialised = true;
  // 15. An issue named on the command line; 16. otherwise the start page.
  bool opened = false;
  OpenCommandLine(m_tunables.commandLine, &opened);
  if (!opened) {
    const CUserInfo& user = CUserInfo::Instance();
    if (user.username.empty() || user.password.empty() || user.userid.empty()) {
      SendMsg(WM_APP_NAVIGATE, PAGE_SHELF);
      if (m_toolbar) m_toolbar->SelectShelfTab();
    } else {
      SendMsg(WM_APP_NAVIGATE, PAGE_MAG_STORE);
      if (m_toolbar) m_toolbar->SelectStoreTab();
    }
  }
  // 17. The update check.
  m_services.StartUpdateCheck();
  // Texts forwarded while the program was starting are opened now, posted.
  if (!m_forwarded.empty()) platform::ui::PostMessage(m_wnd.get(), kMsgOpenForwarded, 0, 0);
  // 18. Done.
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
  if (!m_wnd) return;
  const Rect client = m_wnd->GetClientRect();
  const Rect views = AnchorRect(m_htmlViewRect, 0, 0, client);
  for (IPageView* view : {static_cast<IPageView*>(m_magStore.get()),
                          static_cast<IPageView*>(m_bookStore.get()),
                          static_cast<IPageView*>(m_shelf.get()), m_readView.get()})
    if (view) view->SetRect(views);
  if (m_reader) m_reader->SetRect(views);
  if (m_toolbar)
    m_toolbar->SetRect(AnchorRect(m_toolBarRect, kToolBarWidth, kToolBarHeight, client));
}

void CHtmlNivoraDlg::OnSize(int width, int height) {
  CSkinDlg::OnSize(width, height);
  Layout();
}

void CHtmlNivoraDlg::OnPaint(platform::Surface& surface) { CSkinDlg::OnPaint(surface); }

// ---- Page switch ------------------------------------------------------------------------------

std::string CHtmlNivoraDlg::StoreUrl(IMainWindowParts::Store which) const {
  const CUserInfo& user = CUserInfo::Instance();
  const CStoreApi api;
  const ClientMode mode = CUserInfo::GetClientMode();
  // Percent-encoded, so that "&", "#", "+", blanks and two-byte characters stay in their field.
  const std::string name = CFileUtil::UrlEncode(user.username);
  const std::string pass = CFileUtil::UrlEncode(user.password);
  return which == IMainWindowParts::Store::Magazine ? api.MagazineStoreUrl(name, pass, mode)
                                                    : api.BookStoreUrl(name, pass, mode);
}

void CHtmlNivoraDlg::SearchStore(const std::string& type, const std::string& text) {
  const bool book = type == "book";
  IStoreView* store = book ? m_bookStore.get() : m_magStore.get();
  if (!store) return;
  // Formed before the switch, which may run the sending page's code.
  const std::string url = CStoreApi::StoreSearchUrl(
      StoreUrl(book ? IMainWindowParts::Store::Book : IMainWindowParts::Store::Magazine),
      CFileUtil::UrlEncode(platform::SystemToUtf8(text)));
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
        m_shelf->Navigate(m_dataFolder + ShelfPageName());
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
      RunDialog(&IMainWindowParts::RunLoginDialog);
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

void CHtmlNivoraDlg::OnAppEvent(int code, std::intptr_t data) {
  // Once the program closes, events of workers still waiting are answered and dropped.
  if (m_endCode != 0 || CMainEventSink::Instance().IsClosed()) return;
  switch (code) {
    case EVENT_DOWNLOAD_FILE: {
      const auto* args = reinterpret_cast<const EventArgs*>(data);
      if (args) m_services.RequestDownload(args->first, args->second, args->third);
      break;
    }
    case EVENT_READ_ONLINE: {
      const auto* args = reinterpret_cast<const EventArgs*>(data);
      if (args && m_reader) m_reader->OpenOnline(args->first, args->second);
      break;
    }
    case EVENT_LOGGED_IN:
      // A login in the other mode (the login dialog only sets the flag) brings that mode's
      // frame, toolbar and shelf, with the stores of that mode below.
      if ((CUserInfo::GetClientMode() == ClientMode::Enterprise) != m_enterpriseShown)
        ShowClientMode();
      if (m_magLoaded && m_magStore) m_magStore->Navigate(StoreUrl(IMainWindowParts::Store::Magazine));
      if (m_bookLoaded && m_bookStore) m_bookStore->Navigate(StoreUrl(IMainWindowParts::Store::Book));
      if (m_shelfLoaded && m_shelf) m_shelf->InitUID(CUserInfo::Instance().userid);
      break;
    case EVENT_LOGGED_OFF:
      if (m_bookLoaded && m_bookStore) m_bookStore->LogoffUpdate();
      if (m_magLoaded && m_magStore) m_magStore->LogoffUpdate();
      if (m_shelfLoaded && m_shelf) m_shelf->InitUID("-1");
      break;
    case EVENT_GO_SHELF: {
      const auto* args = reinterpret_cast<const EventArgs*>(data);
      // Copies: the switch below may run page code that the sender's record belongs to.
      const std::string first = args ? args->first : std::string();
      const std::string second = args ? args->second : std::string();
      SendMsg(WM_APP_NAVIGATE, PAGE_SHELF);
      if (m_toolbar) m_toolbar->SelectShelfTab();
      if (!first.empty() && !second.empty() && m_shelf) m_shelf->SelectShelfItem(first, second);
      break;
    }
    case EVENT_SEARCH_STORE: {
      const auto* args = reinterpret_cast<const EventArgs*>(data);
      if (args) SearchStore(args->first, args->second);
      break;
    }
    case EVENT_CLIENT_MODE:
      ApplyClientMode();
      break;
    case EVENT_READ_LOCAL: {
      const auto* record = reinterpret_cast<const CMagInfo*>(data);
      if (!record || !m_reader) break;
      int down;
      std::string savepath, price, type, pid;
      {
        // Workers change the state and the path of shelf records under this lock.
        auto hold = m_services.LockShelf();
        down = record->down;
        savepath = record->savepath;
        price = record->price;
        type = record->type;
        pid = record->pid;
      }
      if (down == kDownComplete && m_services.FileExists(savepath)) {
        m_reader->OpenIssue(savepath, price);
        m_services.AddRecentRead(*record);
      } else {
        m_reader->OpenOnline(type, pid);
      }
      break;
    }
    case EVENT_READ_PAGE_CLOSE:
    case EVENT_READER_CLOSE:
      ReturnToSection();
      break;
    case EVENT_DOWNLOAD_PROGRESS: {
      const auto* progress = reinterpret_cast<const DownloadProgress*>(data);
      if (progress && ShelfVisible())
        m_shelf->ShowProgress(progress->pid, progress->type, progress->percent);
      break;
    }
    case EVENT_DOWNLOAD_STARTED:
    case EVENT_DOWNLOAD_STOPPED: {
      const auto* record = reinterpret_cast<const CMagInfo*>(data);
      if (!record || !ShelfVisible()) break;
      if (code == EVENT_DOWNLOAD_STARTED)
        m_shelf->StartDownload(record->type, record->pid);
      else
        m_shelf->StopDownload(record->type, record->pid);
      break;
    }
    case EVENT_REQUEST_FAILED: {
      const auto* request = reinterpret_cast<const DownloadRequest*>(data);
      if (request) RouteReDownLoad(request->type, "0", "", request->pid);
      break;
    }
    case EVENT_RECORD_ADDED:
    case EVENT_ALREADY_ON_SHELF: {
      // 10005 without a record (the reply held none) does nothing.
      const auto* record = reinterpret_cast<const CMagInfo*>(data);
      if (record)
        RouteReDownLoad(record->type, code == EVENT_RECORD_ADDED ? "2" : "1", record->sort_id,
                        record->pid);
      break;
    }
    default:
      break;
  }
}

void CHtmlNivoraDlg::ApplyClientMode() {
  ShowClientMode();
  // A store page left in the other mode would go on selling that mode's store when its tab is
  // chosen: the loaded store pages not shown follow to their start address of the new mode (the
  // shown one asked for the change and moves to its new address itself).
  if (m_magLoaded && m_magStore && !m_magStore->IsVisible())
    m_magStore->Navigate(StoreUrl(IMainWindowParts::Store::Magazine));
  if (m_bookLoaded && m_bookStore && !m_bookStore->IsVisible())
    m_bookStore->Navigate(StoreUrl(IMainWindowParts::Store::Book));
}

void CHtmlNivoraDlg::ShowClientMode() {
  const bool enterprise = CUserInfo::GetClientMode() == ClientMode::Enterprise;
  m_enterpriseShown = enterprise;
  m_tunables.skinFile = enterprise ? "WinSkin.xml" : "WinSkin2.xml";
  if (m_wnd && LoadSkin(m_tunables.skinFile)) ReloadSkin();
  // The toolbar of the other mode has other buttons: it is made again, on the section shown.
  if (m_toolbar && m_wnd) {
    m_toolbar.reset();
    m_toolbar = m_parts.CreateToolbar(
        *m_wnd,
        AnchorRect(m_toolBarRect, kToolBarWidth, kToolBarHeight, m_wnd->GetClientRect()),
        enterprise ? "ToolBar.xml" : "ToolBar2.xml");
    if (m_toolbar) {
      if (m_reader && m_reader->IsVisible()) m_toolbar->ShowReaderTab();
      else if (m_sectionName == "mag") m_toolbar->SelectStoreTab();
      else if (m_sectionName == "book") m_toolbar->SelectBookStoreTab();
      else if (m_sectionName == "shelf") m_toolbar->SelectShelfTab();
    }
  }
  Layout();
  if (m_shelfLoaded && m_shelf) m_shelf->Navigate(m_dataFolder + ShelfPageName());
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
    case WM_APP_EVENT:
      OnAppEvent(static_cast<int>(wParam), lParam);
      return 0;
    case WM_APP_TRAY:
      return m_trayIcon.OnTrayNotification(wParam, lParam);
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
      RunDialog(&IMainWindowParts::RunSettingsDialog);
      return true;
    default:
      return CSkinDlg::OnCommand(id);
  }
}

int CHtmlNivoraDlg::RunDialog(int (IMainWindowParts::*run)(platform::ui::Window*)) {
  ++m_dialogDepth;
  const int code = (m_parts.*run)(m_wnd.get());
  --m_dialogDepth;
  return code;
}

void CHtmlNivoraDlg::OnCancel() {
  if (!m_wnd) return;
  if (m_exitFlag) {
    EndProgram(1);
    return;
  }
  // Where no desktop shows the tray icon, a hidden window could not be brought back.
  if (m_trayIcon.IsShown())
    m_wnd->Show(platform::ui::ShowMode::Hide);
  else
    m_wnd->Show(platform::ui::ShowMode::Minimise);
}

void CHtmlNivoraDlg::EndProgram(int code) {
  if (m_endCode != 0) return;
  m_endCode = code;
  CMainEventSink& sink = CMainEventSink::Instance();
  sink.Close();
  if (code == 1) {
    // Every worker ends (bounded); the ones blocked sending an event are answered meanwhile.
    m_services.StopAllTransfersAndWait();
  }
  platform::ui::PumpUntil([&sink] { return sink.InFlight() == 0; }, m_tunables.exitWaitTimeout);
  m_wnd->KillTimer(kShelfTimer);
  m_trayIcon.Remove();
  if (m_modalRunning)
    m_wnd->EndModal(code);
  else
    m_wnd->Show(platform::ui::ShowMode::Hide);
}

void CHtmlNivoraDlg::OnClose() {
  // With the system's frame standing in, its close button is the frame's close button.
  OnCancel();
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
  // Enter reaches the window only when no page has the focus: the default button then.
  if (key == platform::ui::kKeyReturn) {
    OnOK();
    return true;
  }
  return false;
}

void CHtmlNivoraDlg::OnTimer(std::uintptr_t id) {
  // Not while a dialog is up or nobody sees the window: the offer waits another period.
  const bool waits =
      m_modalFlag || m_dialogDepth > 0 || !m_wnd->IsVisible() || m_wnd->IsMinimised();
  if (id == kShelfTimer && !waits) {
    m_wnd->KillTimer(kShelfTimer);
    if (m_services.GetConfigValue("shortcut") != "1") {
      ++m_dialogDepth;
      m_services.OfferShortcuts();
      --m_dialogDepth;
    }
  }
  CSkinDlg::OnTimer(id);
}
