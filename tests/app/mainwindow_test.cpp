#include "app/HtmlNivoraDlg.h"
#include "app/PageParts.h"
#include "base/FileUtil.h"
#include "net/StoreApi.h"
#include "platform/headless/headless.h"
#include "platform/surface.h"
#include "platform/text.h"
#include "store/UserInfo.h"
#include "tests/app/AppFakes.h"
#include "web/Account.h"
#include "web/HtmlViewTunables.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

namespace {

using namespace apptest;
using namespace platform;
using namespace std::chrono_literals;

// The remembered account of a test; restored at the end.
class ScopedUser {
 public:
  ScopedUser(std::string name, std::string pass, std::string uid, int mode = 1) {
    CUserInfo& user = CUserInfo::Instance();
    user.ClearUser();
    user.username = std::move(name);
    user.password = std::move(pass);
    user.userid = std::move(uid);
    CUserInfo::SetClientMode(mode == 0 ? ClientMode::Personal : ClientMode::Enterprise);
  }
  ~ScopedUser() {
    CUserInfo::Instance().ClearUser();
    CUserInfo::SetClientMode(ClientMode::Enterprise);
  }
};

// A main window on fakes, run on the headless loop thread. Everything that touches the window
// goes through Ui().
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CMainEventSink::Instance().Reopen();
    services.files["/issue.exe"] = 1;
  }
  void TearDown() override {
    Ui([this] { dlg.reset(); });
    CMainEventSink::Instance().Reopen();
  }
  void Ui(const std::function<void()>& task) { ui::InvokeOnUiThread(task); }
  // Creates the window; `commandLine` "-p /issue.exe" keeps every page unloaded.
  void Make(const std::string& commandLine, MainWindowTunables tunables = {}) {
    tunables.commandLine = commandLine;
    Ui([&] {
      dlg = std::make_unique<CHtmlNivoraDlg>(parts, services, tunables);
      ASSERT_TRUE(dlg->Create());
    });
  }
  std::intptr_t Send(unsigned message, std::uintptr_t wParam, std::intptr_t lParam = 0) {
    std::intptr_t answer = 0;
    Ui([&] { answer = dlg->SendMsg(message, wParam, lParam); });
    return answer;
  }
  Journal Take() {
    Journal out;
    Ui([&] { out.swap(journal); });
    return out;
  }
  // A page view sends an event (on the window's thread, so it is handled at once).
  void Event(AppEvent event) { Ui([&] { SendAppEvent(std::move(event)); }); }
  // The shortcut offers made until the first one came, or until 10 s passed without one.
  int WaitForOffers() {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    int offers = 0;
    while (offers == 0 && std::chrono::steady_clock::now() < deadline) {
      const Journal j = Take();
      offers += static_cast<int>(std::count(j.begin(), j.end(), "OfferShortcuts"));
      std::this_thread::sleep_for(10ms);
    }
    return offers;
  }

  headless::UiThread loop;
  Journal journal;
  FakeParts parts{journal};
  FakeServices services{journal};
  std::unique_ptr<CHtmlNivoraDlg> dlg;
};

std::string MagUrl(const std::string& user, const std::string& pass, ClientMode mode) {
  return CStoreApi().MagazineStoreUrl(CFileUtil::UrlEncode(user), CFileUtil::UrlEncode(pass), mode);
}

TEST_F(MainWindowTest, TheInitialisationRunsItsStepsInOrderAndShowsTheShelfWithoutAnAccount) {
  ScopedUser user("", "", "");
  Make("");
  // The lists are in once the window is made: the shelf shown meanwhile says it is loading, then
  // shows them, and the waiting downloads start.
  const Journal want{"LoadShelfLists", "StartServer", "FetchCategories",
                     "create toolbar ToolBar.xml", "create mag", "create shelf", "create read",
                     "create book", "create reader", "shelf.Navigate(/data/ShelfLoading.html)",
                     "toolbar.SelectShelfTab()", "StartUpdateCheck", "StartQueuedDownloads(5)",
                     "shelf.Navigate(/data/Bookshelf.html)"};
  EXPECT_EQ(Take(), want);
  const headless::TrayState tray = headless::GetTrayState();
  EXPECT_TRUE(tray.present);
  EXPECT_EQ(tray.tip, "MuravelV3.0");
  ASSERT_EQ(tray.menu.size(), 2u);
  EXPECT_EQ(tray.menu[0].text, platform::Utf8ToSystem("打开主界面"));
  EXPECT_TRUE(tray.menu[0].isDefault);
  EXPECT_EQ(tray.menu[1].command, CMD_TRAY_EXIT);
  Ui([&] {
    EXPECT_EQ(dlg->SectionName(), "shelf");
    EXPECT_EQ(CHtmlNivoraDlg::MainWindow(), dlg.get());
    EXPECT_EQ(dlg->GetWnd()->GetRect().Width(), 1127);
    EXPECT_EQ(dlg->GetWnd()->GetRect().Height(), 735);
  });
}

TEST_F(MainWindowTest, AFullAccountStartsOnTheMagazineStoreWithPercentEncodedCredentials) {
  // A password holding "&", "#", "+", a blank and a Chinese character stays in its field.
  const std::string pass = "a&b#c+d e\xD6\xD0";  // "中" in the system code page
  ScopedUser user("bmFtZQ--", pass, "42", 0);
  services.holdShelfLists = true;
  Make("");
  const Journal journal = Take();
  const std::string url = MagUrl("bmFtZQ--", pass, ClientMode::Personal);
  EXPECT_NE(url.find("pass=a%26b%23c%2Bd%20e%D6%D0&"), std::string::npos) << url;
  EXPECT_NE(url.find("/ebooks/magazine/"), std::string::npos) << url;
  ASSERT_GE(journal.size(), 3u);
  EXPECT_EQ(journal[3], "create toolbar ToolBar2.xml");
  EXPECT_EQ(journal[journal.size() - 3], "mag.Navigate(" + url + ")");
  EXPECT_EQ(journal[journal.size() - 2], "toolbar.SelectStoreTab()");
}

// A big shelf loads while the window shows the store page: nothing waits for the lists, a
// shelf shown before they are in says "正在载入", and only the lists' arrival starts the waiting
// downloads (once) and shows the bookshelf page.
TEST_F(MainWindowTest, TheListsLoadWhileTheWindowShowsTheStoreAndTheShelfWaitsForThem) {
  ScopedUser user("u", "p", "1");
  services.holdShelfLists = true;
  Make("");
  Journal j = Take();
  EXPECT_EQ(std::count(j.begin(), j.end(), "mag.Navigate(" + MagUrl("u", "p", ClientMode::Enterprise) + ")"), 1);
  EXPECT_EQ(std::count(j.begin(), j.end(), "StartQueuedDownloads(5)"), 0);
  Ui([&] { EXPECT_FALSE(dlg->ShelfListsLoaded()); });
  Send(WM_APP_NAVIGATE, PAGE_SHELF);
  EXPECT_EQ(Take(), (Journal{"shelf.Navigate(/data/ShelfLoading.html)"}));
  Ui([&] { EXPECT_TRUE(parts.shelf->IsVisible()); });
  // The lists come in from the loading thread.
  ASSERT_TRUE(services.listsLoaded);
  std::thread loader(services.listsLoaded);
  loader.join();
  Ui([] {});
  EXPECT_EQ(Take(), (Journal{"StartQueuedDownloads(5)", "shelf.Navigate(/data/Bookshelf.html)"}));
  Ui([&] { EXPECT_TRUE(dlg->ShelfListsLoaded()); });
  // A second report changes nothing; the shelf is not navigated again when shown again.
  services.listsLoaded();
  Ui([] {});
  Send(WM_APP_NAVIGATE, PAGE_MAG_STORE);
  Send(WM_APP_NAVIGATE, PAGE_SHELF);
  EXPECT_EQ(Take(), Journal{});
}

TEST_F(MainWindowTest, ACommandLineIssueOpensInsteadOfTheStartPageAndAMissingOneIsIgnored) {
  ScopedUser user("", "", "");
  Make("-p /issue.exe");
  Journal j = Take();
  EXPECT_EQ(std::count(j.begin(), j.end(), "reader.OpenIssue(/issue.exe,)"), 1);
  EXPECT_EQ(std::count(j.begin(), j.end(), "shelf.Navigate(/data/Bookshelf.html)"), 0);
  Ui([&] { dlg.reset(); });
  Make("-p /missing.exe");
  j = Take();
  EXPECT_EQ(std::count(j.begin(), j.end(), "shelf.Navigate(/data/Bookshelf.html)"), 1);
}

TEST_F(MainWindowTest, EachPageIsNavigatedOnceAndOnlyTheChosenOneIsShown) {
  ScopedUser user("u", "p", "1");
  Make("-p /issue.exe");
  Take();
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(Send(WM_APP_NAVIGATE, PAGE_MAG_STORE), 1);
    Ui([&] {
      EXPECT_TRUE(parts.mag->IsVisible());
      EXPECT_FALSE(parts.shelf->IsVisible() || parts.book->IsVisible() || parts.read->IsVisible() ||
                   parts.reader->IsVisible());
      EXPECT_EQ(dlg->SectionName(), "mag");
    });
    Send(WM_APP_NAVIGATE, PAGE_BOOK_STORE);
    Ui([&] {
      EXPECT_TRUE(parts.book->IsVisible());
      EXPECT_FALSE(parts.mag->IsVisible() || parts.shelf->IsVisible());
      EXPECT_EQ(dlg->SectionName(), "book");
    });
    Send(WM_APP_NAVIGATE, PAGE_SHELF);
    Ui([&] {
      EXPECT_TRUE(parts.shelf->IsVisible());
      EXPECT_FALSE(parts.mag->IsVisible() || parts.book->IsVisible());
      EXPECT_EQ(dlg->SectionName(), "shelf");
    });
    Send(WM_APP_NAVIGATE, PAGE_READER);
    Ui([&] {
      EXPECT_TRUE(parts.reader->IsVisible());
      EXPECT_FALSE(parts.read->IsVisible() || parts.shelf->IsVisible());
      EXPECT_EQ(dlg->SectionName(), "shelf");  // the reader keeps the section
      dlg->SetReaderKind(0);
    });
    Send(WM_APP_NAVIGATE, PAGE_READER);
    Ui([&] {
      EXPECT_TRUE(parts.read->IsVisible());
      EXPECT_FALSE(parts.reader->IsVisible());
      dlg->SetReaderKind(1);
    });
    Send(WM_APP_NAVIGATE, PAGE_MAXIMISE);  // the toolbar's other commands do nothing
    Send(WM_APP_NAVIGATE, PAGE_OTHER);
  }
  const Journal want{"mag.Navigate(" + MagUrl("u", "p", ClientMode::Enterprise) + ")",
                     "book.Navigate(" +
                         CStoreApi().BookStoreUrl("u", "p", ClientMode::Enterprise) + ")",
                     "shelf.Navigate(/data/Bookshelf.html)"};
  EXPECT_EQ(Take(), want);
  Send(WM_APP_NAVIGATE, PAGE_LOGIN);
  EXPECT_EQ(Take(), Journal{"login dialog"});
}

// The event table: every code in five situations.
//   A: bookshelf loaded but hidden, magazine store loaded and shown (section "mag")
//   B: magazine store loaded, bookshelf shown (section "shelf")
//   C: only the bookshelf loaded and shown
//   D: only the book store loaded and shown (section "book")
//   E: nothing loaded after "-p" (section empty)
struct EventRow {
  int code;
  std::string data;  // "args", "progress", "finished", "request", "mag", "book", "failed", "none"
  std::vector<Journal> want;  // A..E
};

// The typed event of a row: its code with the row's data (the page call (mag, 55, x), the
// progress 55/mag/42, the failed request 55/mag, the shelf records mag 55/7 and book 56/9).
// Nothing for a code no event has.
std::optional<AppEvent> EventOf(const EventRow& row) {
  const EventArgs args = EventArgs::FromCall({"mag", "55", "x"});
  const bool book = row.data == "book";
  const std::string type = book ? "book" : "mag", pid = book ? "56" : "55";
  const std::string sortId = book ? "9" : "7";
  auto record = std::make_shared<CMagInfo>();
  record->type = type, record->pid = pid, record->sort_id = sortId;
  switch (row.code) {
    case EVENT_DOWNLOAD_FILE: return DownloadFileEvent{args};
    case EVENT_READ_ONLINE: return ReadOnlineEvent{args};
    case EVENT_LOGGED_IN: return LoggedInEvent{};
    case EVENT_LOGGED_OFF: return LoggedOffEvent{};
    case EVENT_GO_SHELF: return GoShelfEvent{args};
    case EVENT_CLIENT_MODE: return ClientModeEvent{CAccount::Instance().Mode()};
    case EVENT_READ_LOCAL: return ReadLocalEvent{record};
    case EVENT_READ_PAGE_CLOSE: return ReadPageCloseEvent{};
    case EVENT_READER_CLOSE: return ReaderCloseEvent{};
    case EVENT_SEARCH_STORE: return SearchStoreEvent{args};
    case EVENT_DOWNLOAD_PROGRESS:
      if (row.data == "finished") return DownloadFinishedEvent{"55", "mag"};
      return DownloadProgressEvent{"55", "mag", "42"};
    case EVENT_DOWNLOAD_STARTED: return DownloadStartedEvent{type, pid};
    case EVENT_DOWNLOAD_STOPPED:
      if (row.data == "failed") {
        return DownloadStoppedEvent{
            type, pid,
            DownloadEnd{DownloadError::Network,
                        NetFailure{NetError::CertificateNotVerified, NetStage::Connect, "expired"}}};
      }
      return DownloadStoppedEvent{type, pid};
    case EVENT_REQUEST_FAILED: return RecordRequestFailedEvent{"mag", "55"};
    case EVENT_RECORD_ADDED: return RecordAddedEvent{type, pid, sortId};
    case EVENT_ALREADY_ON_SHELF:
      if (row.data == "none") return AlreadyOnShelfEvent{false, {}, {}, {}};
      return AlreadyOnShelfEvent{true, type, pid, sortId};
    default: return std::nullopt;
  }
}

TEST_F(MainWindowTest, TheEventTableRoutesEveryCodeByWhatIsLoadedAndShown) {
  ScopedUser user("u", "p", "u1");
  const std::string magUrl = "mag.Navigate(" + MagUrl("u", "p", ClientMode::Enterprise) + ")";
  const std::string bookUrl =
      "book.Navigate(" + CStoreApi().BookStoreUrl("u", "p", ClientMode::Enterprise) + ")";
  const Journal none;
  const std::string shelfNav = "shelf.Navigate(/data/Bookshelf.html)";
  const std::vector<EventRow> rows = {
      {6001, "args", std::vector<Journal>(5, {"RequestDownload(mag,55,x)"})},
      {6002, "args", std::vector<Journal>(5, {"reader.OpenOnline(mag,55)"})},
      {6003, "none",
       {{magUrl, "shelf.InitUID(u1)"}, {magUrl, "shelf.InitUID(u1)"}, {"shelf.InitUID(u1)"},
        {bookUrl}, none}},
      {6004, "none",
       {{"mag.LogoffUpdate()", "shelf.InitUID(-1)"}, {"mag.LogoffUpdate()", "shelf.InitUID(-1)"},
        {"shelf.InitUID(-1)"}, {"book.LogoffUpdate()"}, none}},
      {6005, "args",
       {{"toolbar.SelectShelfTab()", "shelf.SelectShelfItem(mag,55)"},
        {"toolbar.SelectShelfTab()", "shelf.SelectShelfItem(mag,55)"},
        {"toolbar.SelectShelfTab()", "shelf.SelectShelfItem(mag,55)"},
        {shelfNav, "toolbar.SelectShelfTab()", "shelf.SelectShelfItem(mag,55)"},
        {shelfNav, "toolbar.SelectShelfTab()", "shelf.SelectShelfItem(mag,55)"}}},
      // The toolbar of the new mode is made after the handler (posted).
      {6007, "none",
       {{shelfNav, "create toolbar ToolBar.xml", "toolbar.SelectStoreTab()"},
        {shelfNav, magUrl, "create toolbar ToolBar.xml", "toolbar.SelectShelfTab()"},
        {shelfNav, "create toolbar ToolBar.xml", "toolbar.SelectShelfTab()"},
        {"create toolbar ToolBar.xml", "toolbar.SelectBookStoreTab()"},
        {"create toolbar ToolBar.xml", "toolbar.ShowReaderTab()"}}},
      {7001, "mag", std::vector<Journal>(5, {"LockShelf", "reader.OpenOnline(mag,55)"})},
      {8500, "none",
       {{"toolbar.SelectStoreTab()", "toolbar.HideReaderTab()"},
        {"toolbar.SelectShelfTab()", "toolbar.HideReaderTab()"},
        {"toolbar.SelectShelfTab()", "toolbar.HideReaderTab()"},
        {"toolbar.SelectBookStoreTab()", "toolbar.HideReaderTab()"},
        {shelfNav, "toolbar.SelectShelfTab()", "toolbar.HideReaderTab()"}}},
      {8501, "none",
       {{"toolbar.SelectStoreTab()", "toolbar.HideReaderTab()"},
        {"toolbar.SelectShelfTab()", "toolbar.HideReaderTab()"},
        {"toolbar.SelectShelfTab()", "toolbar.HideReaderTab()"},
        {"toolbar.SelectBookStoreTab()", "toolbar.HideReaderTab()"},
        {shelfNav, "toolbar.SelectShelfTab()", "toolbar.HideReaderTab()"}}},
      {9001, "progress",
       {none, {"shelf.ShowProgress(55,mag,42)"}, {"shelf.ShowProgress(55,mag,42)"}, none, none}},
      // A finished download: the page sees its progress of 100.
      {9001, "finished",
       {none, {"shelf.ShowProgress(55,mag,100)"}, {"shelf.ShowProgress(55,mag,100)"}, none,
        none}},
      {10001, "mag",
       {none, {"shelf.js_StartDownload(mag,55)"}, {"shelf.js_StartDownload(mag,55)"}, none, none}},
      {10002, "mag",
       {none, {"shelf.js_StopDownload(mag,55)"}, {"shelf.js_StopDownload(mag,55)"}, none, none}},
      // A failure reaches the shelf wherever the user is: it keeps it for when it is shown.
      {10002, "failed", std::vector<Journal>(5, {"shelf.js_StopDownload(mag,55," +
                                                 platform::Utf8ToSystem("服务器证书未通过验证") +
                                                 ")"})},
      {10003, "request",
       {{"mag.js_ReDownLoad(0,,55)"}, {"shelf.js_ReDownLoad(0,,55)"},
        {"shelf.js_ReDownLoad(0,,55)"}, none, none}},
      {10004, "mag",
       {{"mag.js_ReDownLoad(2,7,55)"}, {"shelf.js_ReDownLoad(2,7,55)"},
        {"shelf.js_ReDownLoad(2,7,55)"}, none, none}},
      {10004, "book",
       {none, {"shelf.js_ReDownLoad(2,9,56)"}, {"shelf.js_ReDownLoad(2,9,56)"},
        {"book.js_ReDownLoad(2,9,56)"}, none}},
      {10005, "mag",
       {{"mag.js_ReDownLoad(1,7,55)"}, {"shelf.js_ReDownLoad(1,7,55)"},
        {"shelf.js_ReDownLoad(1,7,55)"}, none, none}},
      {10005, "none", std::vector<Journal>(5, none)},  // the reply held no record
      // The shelf found nothing: the magazine store shows its search for the text (55 here).
      {6010, "args",
       std::vector<Journal>(5, {"mag.Navigate(" + MagUrl("u", "p", ClientMode::Enterprise) + "&q=55)",
                                "toolbar.SelectStoreTab()"})},
      {4242, "mag", std::vector<Journal>(5, none)},  // no event has it
  };
  const std::vector<std::vector<int>> situations = {
      {PAGE_SHELF, PAGE_MAG_STORE}, {PAGE_MAG_STORE, PAGE_SHELF}, {PAGE_SHELF},
      {PAGE_BOOK_STORE}, {}};
  for (const EventRow& row : rows) {
    for (std::size_t s = 0; s < situations.size(); ++s) {
      Make("-p /issue.exe");
      for (int page : situations[s]) Send(WM_APP_NAVIGATE, page);
      Take();
      // The page call (mag, 55, x) arrives reversed in the record.
      EventArgs args = EventArgs::FromCall({"mag", "55", "x"});
      EXPECT_EQ(args.third, "x");
      EXPECT_EQ(args.first, "mag");
      if (const std::optional<AppEvent> event = EventOf(row)) {
        EXPECT_EQ(EventCode(*event), row.code);  // the code is the event's identity
        Event(*event);
      } else {
        // A bare message 20000 with a code no event has is ignored.
        EXPECT_EQ(Send(WM_APP_EVENT, static_cast<std::uintptr_t>(row.code), 0), 0);
      }
      EXPECT_EQ(Take(), row.want[s]) << "event " << row.code << " (" << row.data
                                     << ") in situation " << "ABCDE"[s];
      Ui([&] { dlg.reset(); });
    }
  }
}

TEST_F(MainWindowTest, AModeChangeMakesTheToolbarOfTheNewModeAndReloadsTheShelfAndHiddenStore) {
  ScopedUser user("u", "p", "u1", 0);
  Make("");
  EXPECT_EQ(parts.toolbar->Skin(), "ToolBar2.xml");
  const platform::ui::Rect laidOut = parts.toolbar->Rect();
  Send(WM_APP_NAVIGATE, PAGE_SHELF);
  Take();
  struct Step {
    ClientMode mode;
    Journal want;
  };
  // The toolbar is made again last: after the event's handler (posted), so that a switch from
  // inside a toolbar click never takes the toolbar away under its own handler.
  const Step steps[] = {
      {ClientMode::Enterprise,
       {"shelf.Navigate(/data/Bookshelf.html)",
        "mag.Navigate(" + MagUrl("u", "p", ClientMode::Enterprise) + ")",
        "create toolbar ToolBar.xml", "toolbar.SelectShelfTab()"}},
      {ClientMode::Personal,
       {"shelf.Navigate(/data/Bookshelf2.html)",
        "mag.Navigate(" + MagUrl("u", "p", ClientMode::Personal) + ")",
        "create toolbar ToolBar2.xml", "toolbar.SelectShelfTab()"}},
  };
  for (const Step& step : steps) {
    CUserInfo::SetClientMode(step.mode);
    // The store page's C_SetUserMode sends the event through the views' sink.
    Event(ClientModeEvent{step.mode});
    EXPECT_EQ(Take(), step.want);
    // The new toolbar takes the old one's place.
    EXPECT_EQ(parts.toolbar->Rect(), laidOut);
  }
}

TEST_F(MainWindowTest, AModeChangeMovesTheHiddenStorePageToTheNewModesStore) {
  ScopedUser user("u", "p", "u1", 0);
  Make("");
  Send(WM_APP_NAVIGATE, PAGE_BOOK_STORE);
  Send(WM_APP_NAVIGATE, PAGE_MAG_STORE);
  Take();
  const std::string enterBooks =
      "book.Navigate(" + CStoreApi().BookStoreUrl("u", "p", ClientMode::Enterprise) + ")";
  const std::string personalMags = "mag.Navigate(" + MagUrl("u", "p", ClientMode::Personal) + ")";
  // The magazine store asks for the enterprise mode: it moves itself, the book store follows.
  CUserInfo::SetClientMode(ClientMode::Enterprise);
  Event(ClientModeEvent{ClientMode::Enterprise});
  EXPECT_EQ(Take(), (Journal{enterBooks, "create toolbar ToolBar.xml", "toolbar.SelectStoreTab()"}));
  // Back to the personal mode from the book store: the magazine store follows.
  Send(WM_APP_NAVIGATE, PAGE_BOOK_STORE);
  Take();
  CUserInfo::SetClientMode(ClientMode::Personal);
  Event(ClientModeEvent{ClientMode::Personal});
  EXPECT_EQ(Take(),
            (Journal{personalMags, "create toolbar ToolBar2.xml", "toolbar.SelectBookStoreTab()"}));
}

TEST_F(MainWindowTest, ALoginInTheOtherModeBringsThatModesFrameToolbarAndShelf) {
  ScopedUser user("u", "p", "u1", 0);
  Make("");
  Send(WM_APP_NAVIGATE, PAGE_SHELF);
  Take();
  // The login dialog chose the enterprise mode (it only sets the flag), then logged in.
  CUserInfo::SetClientMode(ClientMode::Enterprise);
  Event(LoggedInEvent{});
  EXPECT_EQ(Take(), (Journal{"shelf.Navigate(/data/Bookshelf.html)",
                             "mag.Navigate(" + MagUrl("u", "p", ClientMode::Enterprise) + ")",
                             "shelf.InitUID(u1)", "create toolbar ToolBar.xml",
                             "toolbar.SelectShelfTab()"}));
  // A login in the mode shown changes nothing of the frame.
  Event(LoggedInEvent{});
  EXPECT_EQ(Take(), (Journal{"mag.Navigate(" + MagUrl("u", "p", ClientMode::Enterprise) + ")",
                             "shelf.InitUID(u1)"}));
}

// The real reader and read page (on the headless views), fakes for the rest: what the reader
// opens reaches the main window's toolbar.
class RealReaderParts : public FakeParts {
 public:
  using FakeParts::FakeParts;
  std::unique_ptr<IPageView> CreateReadView(platform::ui::Window& parent,
                                            const platform::ui::Rect& r) override {
    return m_real.CreateReadView(parent, r);
  }
  std::unique_ptr<IReader> CreateReader(platform::ui::Window& parent, const platform::ui::Rect& r,
                                        IPageView& readView) override {
    return m_real.CreateReader(parent, r, readView);
  }

 private:
  CPageParts m_real;
};

TEST_F(MainWindowTest, ReadingOnlineShowsTheToolbarsReaderTabAndClosingHidesIt) {
  ScopedUser user("u", "p", "u1", 0);
  RealReaderParts real(journal);
  Ui([&] {
    dlg = std::make_unique<CHtmlNivoraDlg>(real, services, MainWindowTunables{});
    ASSERT_TRUE(dlg->Create());
  });
  Take();
  Event(ReadOnlineEvent{EventArgs::FromCall({"mag", "55001", ""})});
  EXPECT_EQ(Take(), (Journal{"toolbar.ShowReaderTab()"}));
  Event(ReadPageCloseEvent{});
  EXPECT_EQ(Take(), (Journal{"toolbar.SelectStoreTab()", "toolbar.HideReaderTab()"}));
  Ui([this] { dlg.reset(); });
}

// Each close of the reader or of the read page closes the open issue, whose files then leave
// the memory.
TEST_F(MainWindowTest, ClosingTheReaderOrTheReadPageClosesTheIssue) {
  ScopedUser user("u", "p", "u1");
  Make("-p /issue.exe");
  ASSERT_NE(parts.reader, nullptr);
  EXPECT_EQ(parts.reader->closes, 0);
  Event(ReaderCloseEvent{});
  EXPECT_EQ(parts.reader->closes, 1);
  Event(ReadPageCloseEvent{});
  EXPECT_EQ(parts.reader->closes, 2);
  Ui([this] { dlg.reset(); });
}

TEST_F(MainWindowTest, ThePageViewsSendToTheWindowWhileItLives) {
  ScopedUser user("u", "p", "u1");
  Make("-p /issue.exe");
  Take();
  Ui([this] { EXPECT_EQ(GetAppMainWindow(), dlg->GetWnd()); });
  Ui([] { EXPECT_EQ(SendAppNavigate(PAGE_SHELF), 1); });
  EXPECT_EQ(Take(), (Journal{"shelf.Navigate(/data/Bookshelf.html)"}));
  Ui([this] { dlg.reset(); });
  Ui([] {
    EXPECT_EQ(GetAppMainWindow(), nullptr);
    EXPECT_EQ(SendAppNavigate(PAGE_SHELF), 0);
  });
}

// A page's deletion waits on the window's thread for a worker's stop: the worker's event never
// makes it wait for that thread, and reaches the window there once the thread is free.
TEST_F(MainWindowTest, AWorkersEventNeverWaitsForTheWindowsThreadAndArrivesThereLater) {
  ScopedUser nobody("", "", "");
  Make("");  // no account: the bookshelf is shown
  Take();
  Ui([this] {
    std::thread worker([] {
      CMainEventSink::Instance().SendEvent(DownloadProgressEvent{"55", "mag", "42"});
    });
    worker.join();  // this thread is busy here: the send returned all the same
    EXPECT_TRUE(journal.empty());
  });
  EXPECT_EQ(Take(), (Journal{"shelf.ShowProgress(55,mag,42)"}));
  // Handed over on the window's thread: at once, before the send returns.
  Ui([this] {
    CMainEventSink::Instance().SendEvent(DownloadStartedEvent{"mag", "55"});
    EXPECT_EQ(journal, (Journal{"shelf.js_StartDownload(mag,55)"}));
  });
  Take();
  // An event on its way while the window goes is never delivered to it.
  Ui([this] {
    std::thread worker([] {
      CMainEventSink::Instance().SendEvent(DownloadProgressEvent{"55", "mag", "43"});
    });
    worker.join();
    dlg.reset();
  });
  Ui([] {});  // the posted event's turn
  EXPECT_EQ(Take(), Journal{});
}

TEST_F(MainWindowTest, ReadingALocalIssueOpensTheFileOnlyWhenItIsCompleteAndPresent) {
  ScopedUser user("u", "p", "u1");
  Make("-p /issue.exe");
  services.files["/down/a[55].exe"] = 1;
  struct Case {
    int down;
    std::string path;
    Journal want;
  };
  const std::vector<Case> cases = {
      {kDownComplete, "/down/a[55].exe",
       {"LockShelf", "reader.OpenIssue(/down/a[55].exe,3.50)", "AddRecentRead(mag,55)"}},
      {kDownComplete, "/down/gone[55].exe", {"LockShelf", "reader.OpenOnline(mag,55)"}},
      {kDownRunning, "/down/a[55].exe", {"LockShelf", "reader.OpenOnline(mag,55)"}},
  };
  for (const Case& c : cases) {
    Take();
    auto record = std::make_shared<CMagInfo>();
    record->type = "mag", record->pid = "55", record->price = "3.50";
    record->down = c.down, record->savepath = c.path;
    Event(ReadLocalEvent{record});
    EXPECT_EQ(Take(), c.want) << c.path << " state " << c.down;
  }
}

TEST_F(MainWindowTest, APendingShelfSelectionReachesTheBookshelfOnItsNextSwitch) {
  ScopedUser user("u", "p", "u1");
  Make("-p /issue.exe");
  Take();
  // The download manager's worker sets it through the sink.
  std::thread worker([] { CMainEventSink::Instance().SetPendingShelfSelection("book"); });
  worker.join();
  Send(WM_APP_NAVIGATE, PAGE_SHELF);
  Send(WM_APP_NAVIGATE, PAGE_SHELF);
  EXPECT_EQ(Take(), (Journal{"shelf.Navigate(/data/Bookshelf.html)",
                             "shelf.SetPendingSelection(book)"}));
}

TEST_F(MainWindowTest, TimerTwoOffersTheShortcutOnceAndWaitsWhileADialogIsUpOrTheWindowIsHidden) {
  ScopedUser user("u", "p", "u1");
  MainWindowTunables tunables;
  tunables.shelfTimerPeriod = 30ms;
  Make("-p /issue.exe", tunables);
  Ui([&] { dlg->GetWnd()->Show(ui::ShowMode::Normal); });
  Take();
  Ui([&] { dlg->SetModalFlag(1); });
  Send(WM_APP_NAVIGATE, PAGE_SHELF);
  Send(WM_APP_NAVIGATE, PAGE_SHELF);
  // Several periods pass while the flag is set: nothing is offered.
  std::this_thread::sleep_for(200ms);
  Journal j = Take();
  EXPECT_EQ(std::count(j.begin(), j.end(), "OfferShortcuts"), 0);
  // Hidden: still nothing.
  Ui([&] {
    dlg->SetModalFlag(0);
    dlg->GetWnd()->Show(ui::ShowMode::Hide);
  });
  std::this_thread::sleep_for(200ms);
  j = Take();
  EXPECT_EQ(std::count(j.begin(), j.end(), "OfferShortcuts"), 0);
  Ui([&] { dlg->GetWnd()->Show(ui::ShowMode::Normal); });
  EXPECT_EQ(WaitForOffers(), 1);
  std::this_thread::sleep_for(200ms);  // the timer was stopped: no second offer
  j = Take();
  EXPECT_EQ(std::count(j.begin(), j.end(), "OfferShortcuts"), 0);
  Ui([&] { EXPECT_TRUE(dlg->ShelfTimerStarted()); });
}

// The real bookshelf page (on the headless views), fakes for the rest.
class RealShelfParts : public FakeParts {
 public:
  using FakeParts::FakeParts;
  std::unique_ptr<IShelfView> CreateShelfView(platform::ui::Window& parent,
                                              const platform::ui::Rect& r) override {
    return m_real.CreateShelfView(parent, r);
  }

 private:
  CPageParts m_real;
};

// The view showing `url` now (null when none does), looked for a bounded while.
ui::WebView* WaitForView(const std::string& url) {
  for (int i = 0; i < 500; ++i) {
    ui::WebView* found = nullptr;
    ui::InvokeOnUiThread([&] {
      for (ui::WebView* view : ui::AllWebViews())
        if (view->GetUrl() == url) found = view;
    });
    if (found) return found;
    std::this_thread::sleep_for(10ms);
  }
  return nullptr;
}

TEST_F(MainWindowTest, ALoginOpenedFromTheShelfOutlastsTimerTwoWithoutTheShortcutQuestion) {
  ScopedUser nobody("", "", "");  // nobody logged in: the window starts on the bookshelf
  testsupport::TempDir data;
  const std::string folder = data.path() + "/";
  services.dataFolder = folder;
  HtmlViewTunables views;
  views.dataFolder = folder;
  SetHtmlViewTunables(views);
  RealShelfParts real(journal);
  MainWindowTunables tunables;
  tunables.shelfTimerPeriod = 30ms;
  // Hidden, the window holds the question back until the dialog is up.
  Ui([&] {
    dlg = std::make_unique<CHtmlNivoraDlg>(real, services, tunables);
    ASSERT_TRUE(dlg->Create());
    EXPECT_FALSE(dlg->GetWnd()->IsVisible());
    EXPECT_TRUE(dlg->ShelfTimerStarted());
  });
  ui::WebView* shelf = WaitForView("file://" + folder + "Bookshelf.html");
  ASSERT_NE(shelf, nullptr);
  Take();
  // The page's login button: the dialog is up, modal, inside the page's call.
  std::optional<bool> answer;
  std::atomic<bool> returned{false};
  std::thread page([&] {
    answer = headless::CallNative(shelf, "C_ShowLogin", {""});
    returned = true;
  });
  ui::WebView* login = WaitForView("file://" + folder + "login.html");
  ASSERT_NE(login, nullptr);
  Ui([this] {
    EXPECT_GE(ui::ModalDepth(), 1);
    dlg->GetWnd()->Show(ui::ShowMode::Normal);
  });
  // Ten periods of timer 2 pass under the dialog: no shortcut question over it.
  std::this_thread::sleep_for(300ms);
  Journal j = Take();
  EXPECT_EQ(std::count(j.begin(), j.end(), "OfferShortcuts"), 0);
  EXPECT_FALSE(returned);  // the dialog is still up
  // The dialog closes: the question comes once, after it.
  EXPECT_EQ(headless::CallNative(login, "C_LoginClose", {""}), std::optional<bool>(true));
  page.join();
  EXPECT_EQ(answer, std::optional<bool>(true));
  EXPECT_EQ(WaitForOffers(), 1);
  Ui([this] { dlg.reset(); });
  SetHtmlViewTunables({});
}

TEST_F(MainWindowTest, TimerTwoOffersNothingWhenTheShortcutWasOfferedBefore) {
  ScopedUser user("u", "p", "u1");
  services.config["shortcut"] = "1";
  MainWindowTunables tunables;
  tunables.shelfTimerPeriod = 20ms;
  Make("-p /issue.exe", tunables);
  Ui([&] { dlg->GetWnd()->Show(ui::ShowMode::Normal); });
  Send(WM_APP_NAVIGATE, PAGE_SHELF);
  std::this_thread::sleep_for(150ms);
  const Journal j = Take();
  EXPECT_EQ(std::count(j.begin(), j.end(), "OfferShortcuts"), 0);
}

TEST_F(MainWindowTest, TheLayoutAnchorsViewsAndToolbarByTheSkinItems) {
  testsupport::TempDir skin;
  struct Case {
    std::string file;  // MainSkin.xml text; empty: no file
    ui::Rect views, toolbar;
  };
  // The client area is 1127 x 735 in the headless backend (no frame).
  const std::vector<Case> cases = {
      {"", {2, 54, 1125, 733}, {180, 0, 570, 50}},
      {"\xEF\xBB\xBF<?xml version=\"1.0\"encoding=\"UTF-8\"?><items>"
       "<item name=\"HtmlView\" rect=\"2,54,2,2\" max_rect=\"2,54,2,2\"/>"
       "<item name=\"ToolBar\" rect=\"180,0,-1,-1\" max_rect=\"180,0,-1,-1\"/></items>",
       {2, 54, 1125, 733}, {180, 0, 570, 50}},
      {"<items><item name=\"HtmlView\" rect=\"10,60,-1,-1\"/>"
       "<item name=\"ToolBar\" rect=\"-1,-1,4,6\"/></items>",
       {10, 60, 10, 60}, {733, 679, 1123, 729}},
      {"<items><item name=\"HtmlView\" rect=\"1,2,3\"/></items>", {0, 0, 1127, 735},
       {0, 0, 1127, 735}},
      // Margins are clamped as in every skin file: 99999 counts as 4096.
      {"<items><item name=\"HtmlView\" rect=\"2,54,2,99999\"/>"
       "<item name=\"ToolBar\" rect=\"180,0,-1,-1\"/></items>",
       {2, 54, 1125, 735 - 4096}, {180, 0, 570, 50}},
  };
  for (const Case& c : cases) {
    std::remove((skin / "MainSkin.xml").c_str());
    if (!c.file.empty()) std::ofstream((skin / "MainSkin.xml"), std::ios::binary) << c.file;
    services.skinFolder = skin.path() + "/";
    Make("-p /issue.exe");
    Ui([&] {
      EXPECT_EQ(dlg->GetWnd()->GetClientRect(), (ui::Rect{0, 0, 1127, 735}));
      for (const ui::Rect& r : {parts.mag->Rect(), parts.book->Rect(), parts.shelf->Rect(),
                                parts.read->Rect(), parts.reader->Rect()})
        EXPECT_EQ(r, c.views) << c.file;
      EXPECT_EQ(parts.toolbar->Rect(), c.toolbar) << c.file;
      // A new size moves them again.
      const ui::Rect w = dlg->GetWnd()->GetRect();
      dlg->GetWnd()->SetRect({w.left, w.top, w.left + 900, w.top + 600});
    });
    Ui([&] {
      if (c.views.right > 100)
        EXPECT_EQ(parts.mag->Rect().right, 900 - (1127 - c.views.right)) << c.file;
      dlg.reset();
    });
  }
}

TEST_F(MainWindowTest, TheTrayOpensAndExitsAndTheCloseButtonHides) {
  ScopedUser user("u", "p", "u1");
  Make("-p /issue.exe");
  Ui([&] { dlg->GetWnd()->Show(ui::ShowMode::Normal); });
  // The close button hides; a double click on the icon brings it back.
  Ui([&] { dlg->OnCancel(); });
  Ui([&] { EXPECT_FALSE(dlg->GetWnd()->IsVisible()); });
  EXPECT_EQ(headless::ActivateTray(), 1);
  Ui([&] { EXPECT_TRUE(dlg->GetWnd()->IsVisible()); });
  // "打开主界面" restores a minimised window.
  Ui([&] { dlg->GetWnd()->Show(ui::ShowMode::Minimise); });
  headless::ChooseTrayCommand(CMD_TRAY_OPEN);
  Ui([&] {
    EXPECT_FALSE(dlg->GetWnd()->IsMinimised());
    EXPECT_TRUE(dlg->GetWnd()->IsVisible());
  });
  // Without any tray host the close button minimises, so that the window is never lost.
  headless::SetTrayHostAvailable(false);
  Ui([&] { dlg->OnCancel(); });
  Ui([&] {
    EXPECT_TRUE(dlg->GetWnd()->IsMinimised());
    EXPECT_TRUE(dlg->GetWnd()->IsVisible());
  });
  headless::SetTrayHostAvailable(true);
  // The tray goes away while the window is hidden in it: the window comes back minimised, and
  // the close button minimises from then on.
  Ui([&] {
    dlg->GetWnd()->Show(ui::ShowMode::Normal);
    dlg->OnCancel();
    EXPECT_FALSE(dlg->GetWnd()->IsVisible());
  });
  EXPECT_EQ(headless::LoseTrayHost(), 1);
  Ui([&] {
    EXPECT_TRUE(dlg->GetWnd()->IsVisible());
    EXPECT_TRUE(dlg->GetWnd()->IsMinimised());
    dlg->GetWnd()->Show(ui::ShowMode::Normal);
    dlg->OnCancel();
    EXPECT_TRUE(dlg->GetWnd()->IsVisible());
    EXPECT_TRUE(dlg->GetWnd()->IsMinimised());
  });
  headless::SetTrayHostAvailable(true);
  Take();
  headless::ChooseTrayCommand(CMD_TRAY_EXIT);
  Ui([&] {
    EXPECT_TRUE(dlg->ExitFlag());
    EXPECT_EQ(dlg->EndCode(), 1);
  });
  EXPECT_EQ(Take(), Journal{"StopAllTransfersAndWait"});
  EXPECT_FALSE(headless::GetTrayState().present);
}

TEST_F(MainWindowTest, TheSystemCloseEndsWithoutStoppingTransfers) {
  ScopedUser user("u", "p", "u1");
  Make("-p /issue.exe");
  Take();
  Send(ui::kMsgSysCommand, ui::kScClose);
  Ui([&] { EXPECT_EQ(dlg->EndCode(), 2); });
  EXPECT_EQ(Take(), Journal{});
  EXPECT_FALSE(headless::GetTrayState().present);
}

TEST_F(MainWindowTest, SettingsCommandAndEnterRule) {
  ScopedUser user("u", "p", "u1");
  Make("-p /issue.exe");
  Send(WM_APP_NAVIGATE, PAGE_SHELF);
  Take();
  Send(ui::kMsgCommand, CMD_SETTINGS);
  EXPECT_EQ(Take(), Journal{"settings dialog"});
  // Enter with the bookshelf shown: nothing is forwarded.
  Ui([&] { headless::PressKey(dlg->GetWnd(), ui::kKeyReturn); });
  EXPECT_EQ(Take(), Journal{});
  Send(WM_APP_NAVIGATE, PAGE_BOOK_STORE);
  Take();
  Ui([&] { headless::PressKey(dlg->GetWnd(), ui::kKeyReturn); });
  EXPECT_EQ(Take(), Journal{"book.SendKey(13)"});
  Send(WM_APP_NAVIGATE, PAGE_READER);
  Ui([&] { headless::PressKey(dlg->GetWnd(), ui::kKeyReturn); });
  EXPECT_EQ(Take(), Journal{"reader.SendKey(13)"});
}

TEST_F(MainWindowTest, F6GoesRoundTheToolbarTheCaptionButtonsAndThePageShown) {
  ScopedUser user("u", "p", "u1");
  // A frame skin with the four caption buttons, so that they can take the focus.
  testsupport::TempDir skin;
  for (const char* name : {"set.png", "min.png", "max.png", "close.png"})
    platform::Surface::Create(4 * 30, 2 * 30, 0xFF406080u)->SavePng(skin / name);
  platform::Surface::Create(20, 120, 0xFF203040u)->SavePng(skin / "edge.png");
  testsupport::WriteFileOrDie(skin / "WinSkin.xml",
                              "<items><item name=\"edge\" rect=\"2,54,2,2\" image=\"edge.png\"/>"
                              "<item name=\"close\" rect=\"-1,0,8,-1\" image=\"close.png\"/>"
                              "<item name=\"max\" rect=\"-1,0,38,-1\" image=\"max.png\"/>"
                              "<item name=\"min\" rect=\"-1,0,68,-1\" image=\"min.png\"/>"
                              "<item name=\"set\" rect=\"-1,0,98,-1\" image=\"set.png\"/></items>");
  MainWindowTunables tunables;
  tunables.commandLine = "-p /issue.exe";
  Ui([&] {
    dlg = std::make_unique<CHtmlNivoraDlg>(parts, services, tunables);
    dlg->SetSkinFolder(skin.path());
    ASSERT_TRUE(dlg->Create());
    headless::Activate(dlg->GetWnd());
  });
  Send(WM_APP_NAVIGATE, PAGE_SHELF);
  Ui([&] { GiveFakeFocus("shelf"); });
  Take();
  auto press = [&](std::uintptr_t key) {
    Ui([&] { headless::PressKey(dlg->GetWnd(), key); });
  };
  auto where = [&] {
    std::string at;
    Ui([&] { at = dlg->CaptionHasFocus() ? "caption" : FakeFocus(); });
    return at;
  };
  struct Step {
    std::uintptr_t key;
    const char* at;
    Journal calls;
  };
  const Step steps[] = {
      {ui::kKeyF6, "toolbar", {"toolbar.TakeFocus()"}},
      {ui::kKeyF6, "caption", {}},
      {ui::kKeyF6, "shelf", {"shelf.Focus()"}},
      {ui::kKeyF6 | ui::kKeyShift, "caption", {}},
      {ui::kKeyF6 | ui::kKeyShift, "toolbar", {"toolbar.TakeFocus()"}},
      {ui::kKeyEscape, "shelf", {"shelf.Focus()"}},  // back to the page
      {ui::kKeyF6 | ui::kKeyShift, "caption", {}},
      {ui::kKeyTab, "shelf", {"shelf.Focus()"}},     // Tab leaves the caption buttons too
  };
  for (const Step& s : steps) {
    press(s.key);
    EXPECT_EQ(where(), s.at) << s.key;
    EXPECT_EQ(Take(), s.calls) << s.key;
  }
  // Arrows and Enter on the caption buttons stay theirs: Enter presses settings, never the
  // page's default button.
  press(ui::kKeyF6 | ui::kKeyShift);
  press(ui::kKeyReturn);
  EXPECT_EQ(Take(), Journal{"settings dialog"});
  // With the reader shown, the page place is the reader.
  Send(WM_APP_NAVIGATE, PAGE_READER);
  Take();
  press(ui::kKeyF6);
  EXPECT_EQ(where(), "reader");
  EXPECT_EQ(Take(), Journal{"reader.Focus()"});
}

TEST_F(MainWindowTest, AForwardedIssueOpensPostedAndRaisesTheWindow) {
  ScopedUser user("u", "p", "u1");
  services.files["/other.exe"] = 1;
  Make("-p /issue.exe");
  Ui([&] { dlg->GetWnd()->Show(ui::ShowMode::Hide); });
  Take();
  Ui([&] {
    ui::CopyData data;
    data.bytes = "-p /other.exe";
    dlg->SendMsg(ui::kMsgCopyData, 0, reinterpret_cast<std::intptr_t>(&data));
    // Not inside the hand-over: it is posted.
    EXPECT_TRUE(journal.empty());
  });
  Ui([] {});  // the posted open runs
  Ui([&] { EXPECT_TRUE(dlg->GetWnd()->IsVisible()); });
  EXPECT_EQ(Take(), Journal{"reader.OpenIssue(/other.exe,)"});
}

TEST(TrayIcon, TipsAreCutToTheFieldWithoutSplittingACharacter) {
  EXPECT_EQ(CTrayIcon::CutTip("MuravelV3.0"), "MuravelV3.0");
  EXPECT_EQ(CTrayIcon::CutTip(std::string(200, 'a')).size(), 127u);
  std::string chinese;
  for (int i = 0; i < 100; ++i) chinese += "\xD6\xD0";
  EXPECT_EQ(CTrayIcon::CutTip(chinese).size(), 126u);
  EXPECT_EQ(CTrayIcon::CutTip("a" + chinese).size(), 127u);
  CTrayIcon disabled;
  EXPECT_FALSE(disabled.SetTooltipText("x"));
  EXPECT_FALSE(disabled.Create(nullptr, WM_APP_TRAY, "t", "", 168, 168));
  EXPECT_FALSE(disabled.IsEnabled());
}

}  // namespace

// The font library keeps its configuration for the whole process (drawn caption text).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace {

// The main window's desktop notifications, on the recording backend.
class NotificationsTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    ui::SetApplicationId("com.quorvex.muravel");
    headless::TakeNotifications();
    auto record = std::make_shared<CMagInfo>();
    record->type = "mag", record->pid = "55", record->name = Utf8ToSystem("星海观测");
    record->down = kDownComplete, record->savepath = "/issue.exe", record->price = "0";
    services.records = {record};
  }
  void Progress(const std::string& percent) { Event(DownloadProgressEvent{"55", "mag", percent}); }
  void Finished() { Event(DownloadFinishedEvent{"55", "mag"}); }
  // The window in front (shown and active) or away (hidden, minimised, another window active).
  enum class Where { Front, Hidden, Minimised, Behind };
  void Put(Where where) {
    Ui([&] {
      ui::Window* w = dlg->GetWnd();
      w->Show(ui::ShowMode::Normal);
      headless::Activate(where == Where::Behind ? nullptr : w);
      if (where == Where::Hidden) w->Show(ui::ShowMode::Hide);
      if (where == Where::Minimised) w->Show(ui::ShowMode::Minimise);
    });
  }
};

TEST_F(NotificationsTest, AFinishedDownloadIsNotifiedOnlyWhileTheWindowIsNotInFront) {
  ScopedUser user("u", "p", "u1");
  Make("-p /issue.exe");
  const struct {
    Where where;
    bool notified;
  } cases[] = {{Where::Front, false}, {Where::Hidden, true}, {Where::Minimised, true},
               {Where::Behind, true}};
  for (const auto& c : cases) {
    Put(c.where);
    Ui([&] { EXPECT_EQ(dlg->IsInFront(), !c.notified); });
    Finished();
    const auto sent = headless::TakeNotifications();
    ASSERT_EQ(sent.size(), c.notified ? 1u : 0u) << static_cast<int>(c.where);
    if (!c.notified) continue;
    EXPECT_EQ(sent[0].id, "download-mag-55");
    EXPECT_EQ(SystemToUtf8(sent[0].title), "《星海观测》下载完成");
    EXPECT_EQ(sent[0].clickAction, "show");
    ASSERT_EQ(sent[0].buttons.size(), 1u);
    EXPECT_EQ(SystemToUtf8(sent[0].buttons[0].label), "阅读");
    EXPECT_EQ(sent[0].buttons[0].action, "read:mag:55");
  }
  // Progress, even a transfer's last piece before the record is complete, is no news; nor an
  // issue the shelf does not have.
  Put(Where::Hidden);
  Progress("99");
  Progress("100");
  services.records.clear();
  Finished();
  EXPECT_TRUE(headless::TakeNotifications().empty());
}

TEST_F(NotificationsTest, AFailedDownloadSaysWhyAndAStoppedOneIsNoNews) {
  ScopedUser user("u", "p", "u1");
  Make("-p /issue.exe");
  DownloadEnd end;
  end.error = DownloadError::Stopped;
  auto stopped = [&] {
    Event(DownloadStoppedEvent{"mag", "55", end});
    return headless::TakeNotifications();
  };
  Put(Where::Hidden);
  EXPECT_TRUE(stopped().empty());  // stopped by the user: no cause
  end.error = DownloadError::Network;
  end.net.error = NetError::ConnectionRefused;
  const auto sent = stopped();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(SystemToUtf8(sent[0].title), "《星海观测》下载失败");
  EXPECT_EQ(SystemToUtf8(sent[0].body), "连不上书店的服务器，请检查网络后在书架上继续下载");
  EXPECT_TRUE(sent[0].buttons.empty());
  Put(Where::Front);
  EXPECT_TRUE(stopped().empty());  // the shelf shows it
}

TEST_F(NotificationsTest, TheSettingTurnsThemOffAndAbsentMeansOn) {
  ScopedUser user("u", "p", "u1");
  Make("-p /issue.exe");
  Put(Where::Hidden);
  for (const auto& [value, notified] : std::vector<std::pair<std::string, bool>>{
           {"", true}, {"1", true}, {"0", false}, {"yes", true}}) {
    services.config["notify"] = value;
    Finished();
    EXPECT_EQ(headless::TakeNotifications().size(), notified ? 1u : 0u) << value;
  }
}

TEST_F(NotificationsTest, ReadingFromTheNotificationBringsTheWindowBackWithTheIssue) {
  ScopedUser user("u", "p", "u1");
  Make("-p /issue.exe");
  Put(Where::Hidden);
  Take();
  headless::PressNotificationAction("read:mag:55");
  Ui([&] { EXPECT_TRUE(dlg->GetWnd()->IsVisible()); });
  const Journal journal = Take();
  EXPECT_NE(std::find(journal.begin(), journal.end(), "reader.OpenIssue(/issue.exe,0)"),
            journal.end());
  // A click on the notification itself only brings the window back; an issue that left the
  // shelf meanwhile opens nothing.
  for (const char* action : {"show", "", "read:mag:77", "read:", "other"}) {
    Put(Where::Minimised);
    headless::PressNotificationAction(action);
    Ui([&] { EXPECT_FALSE(dlg->GetWnd()->IsMinimised()) << action; });
    for (const std::string& entry : Take())
      EXPECT_EQ(entry.find("reader."), std::string::npos) << action << ": " << entry;
  }
}

TEST_F(NotificationsTest, APurchaseAnswerIsNotifiedWhileTheReaderIsNotInFront) {
  ScopedUser user("u", "p", "u1");
  Make("-p /issue.exe");
  Put(Where::Front);
  Ui([&] { dlg->NoticePurchase("mag", "55", Utf8ToSystem("星海观测"), true, "ok"); });
  EXPECT_TRUE(headless::TakeNotifications().empty());
  Put(Where::Behind);
  Ui([&] {
    dlg->NoticePurchase("mag", "55", Utf8ToSystem("星海观测"), true, Utf8ToSystem("购买成功"));
    dlg->NoticePurchase("mag", "55", Utf8ToSystem("星海观测"), false, Utf8ToSystem("余额不足"));
  });
  const auto sent = headless::TakeNotifications();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(SystemToUtf8(sent[0].title), "《星海观测》购买成功");
  EXPECT_EQ(SystemToUtf8(sent[0].body), "购买成功");
  EXPECT_EQ(SystemToUtf8(sent[1].title), "《星海观测》没有买成");
  EXPECT_EQ(SystemToUtf8(sent[1].body), "余额不足");
  EXPECT_EQ(sent[1].id, "purchase-mag-55");
  // Without a notification service nothing is shown and nothing breaks.
  headless::SetNotificationServiceAvailable(false);
  Ui([&] { dlg->NoticePurchase("mag", "55", "t", true, "m"); });
  EXPECT_TRUE(headless::TakeNotifications().empty());
  headless::SetNotificationServiceAvailable(true);
}

}  // namespace

namespace {

TEST(DesktopNoticesTest, EveryFailureHasWordsAndCompletedOrStoppedOnesNone) {
  const struct {
    DownloadEnd end;
    const char* words;  // a part of the text; empty: no text at all
  } cases[] = {
      {{DownloadError::None, {}}, ""},
      {{DownloadError::Stopped, {}}, ""},
      {{DownloadError::Network, {NetError::ConnectionRefused, NetStage::Connect, "h"}}, "连不上"},
      {{DownloadError::Network, {NetError::NameNotResolved, NetStage::Connect, "h"}}, "连不上"},
      {{DownloadError::Network, {NetError::CertificateNotVerified, NetStage::Connect, ""}},
       "安全连接"},
      {{DownloadError::Network, {NetError::BadStatus, NetStage::Reply, "404"}}, "没有给出"},
      {{DownloadError::Network, {NetError::ConnectionReset, NetStage::Body, ""}}, "连接中断"},
      {{DownloadError::Network, {NetError::FileError, NetStage::Body, "/x"}}, "无法写入"},
      {{DownloadError::NotAnIssueFile, {}}, "不是完整的书刊文件"},
      {{DownloadError::RenameFailed, {}}, "无法存入"},
      {{DownloadError::NoWorker, {}}, "没能进行"},
  };
  for (const auto& c : cases) {
    const std::string text = SystemToUtf8(CDesktopNotices::CauseText(c.end));
    if (*c.words == 0)
      EXPECT_EQ(text, "") << to_string(c.end);
    else
      EXPECT_NE(text.find(c.words), std::string::npos) << to_string(c.end) << ": " << text;
  }
}

}  // namespace
