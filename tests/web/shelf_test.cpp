// The bookshelf view: every native method's effect and answer, the item text, the pending tab
// and category, and the download events it forwards.
#include "tests/web/WebTest.h"

#include "download/DownLoadManager.h"
#include "platform/fs.h"
#include "store/ShelfLists.h"
#include "web/MyBooksHtmlView.h"

#include <filesystem>
#include <thread>

namespace webtest {
namespace {

// Every page function the shelf view may call, recorded by RecordPage as text such as
// "InitUID(42)" for m_page.Take.
const std::vector<std::string> kShelfFunctions = {
    "InitUID",      "SelBook",         "SelMag",         "CategoryItemClick", "ClearCategoryItem",
    "AddCategoryItem", "ClearBookShelf", "InitBooksData", "ShowProgress",     "js_StartDownload",
    "js_StopDownload", "js_ReDownLoad",  "js_dgclose"};

// Gives each test a shelf backed by four XML files in the home folder, a download manager and a
// loaded Bookshelf2.html view whose page calls are recorded.
class ShelfTest : public WebTest {
 protected:
  ShelfTest() {
    // The shelf is built first because the manager and the view hold it. The members are declared
    // in the same order, so they are destroyed in reverse: view before manager before shelf.
    m_shelf = std::make_unique<CShelfLists>(
        ShelfFiles{m_home / "BookShelf.xml", m_home / "MagShelf.xml", m_home / "BookNewRead.xml",
                   m_home / "MagNewRead.xml"});
    // Port 1 on loopback: transfers to the API server are expected to fail instead of reaching a
    // real store.
    m_tunables.apiServer = "http://127.0.0.1:1";
    m_tunables.stopWaitTimeout = 10s;
    m_tunables.http.progressDelayMs = 0;
    m_manager = std::make_unique<CDownLoadManager>(*m_shelf, m_tunables);
    // The manager's events reach the recording main window with the views' own.
    m_manager->SetEventSink(&m_events);
    m_view = MakeView<CMyBooksHtmlView>(*m_shelf, *m_manager);
    Load(*m_view, "Bookshelf2.html");
    RecordPage(m_view->GetWebView(), kShelfFunctions, m_page);
  }
  // The view is reset first, then running transfers are stopped with Wait before the manager and
  // shelf members are destroyed.
  ~ShelfTest() override {
    m_view.reset();
    m_manager->StopAllTransfers(StopMode::Wait);
  }

  // Adds a record to the list named key at its end. The type is the part before the first "_":
  // "mag_read" gives "mag", and "mag", having no "_", gives all of "mag".
  MagInfoPtr Add(const std::string& key, const std::string& pid, const std::string& sortId,
                 int down = kDownComplete, const std::string& name = "Issue") {
    auto record = std::make_shared<CMagInfo>();
    record->pid = pid;
    record->sort_id = sortId;
    record->type = key.substr(0, key.find('_'));
    record->name = name;
    record->date = "2026-01";
    record->down = down;
    record->pic1 = "http://127.0.0.1:18180/c/" + pid + ".jpg";
    // The saved path is built the way the manager builds it, so the delete and open-folder tests
    // find files where the view expects them.
    record->savepath = CDownLoadManager::MakeSavePath(paths().DownloadFolder, name, "2026-01", pid);
    EXPECT_TRUE(m_shelf->AddRecord(record, key, InsertAt::Back));
    return record;
  }
  // Writes the category file for book or mag. Names are converted to UTF-8 to match the file's
  // declared encoding.
  void WriteCategories(const std::string& type, const std::vector<std::pair<std::string, std::string>>& cats) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><api>";
    for (const auto& [id, name] : cats)
      xml += "<sort id=\"" + id + "\" sort_name=\"" + platform::SystemToUtf8(name) + "\"/>";
    xml += "</api>";
    testsupport::WriteFileOrDie(type == "book" ? paths().BookClassFile : paths().MagClassFile, xml);
  }
  std::optional<bool> CallShelf(const std::string& method, const std::vector<std::string>& args) {
    return Call(*m_view, method, args);
  }
  // The page is ready: it asked for the category list of `type`.
  void Ready(const std::string& type = "mag") {
    CallShelf("C_InitClassList", {type});
    m_page.Take();
  }

  std::unique_ptr<CShelfLists> m_shelf;
  DownloadTunables m_tunables;
  std::unique_ptr<CDownLoadManager> m_manager;
  UiPtr<CMyBooksHtmlView> m_view;
  PageLog m_page;
};

// The user id is sent only when not empty and only in client mode 0. Mode 1 and the ids 5547546
// and 1159 give InitUID(-1).
TEST_F(ShelfTest, LoadGivesTheUserIdByTheClientModeAndTheNobodyRules) {
  const struct {
    const char* userId;
    int clientMode;
    std::vector<std::string> calls;
  } cases[] = {
      {"", 0, {}},
      {"42", 0, {"InitUID(42)"}},
      {"42", 1, {"InitUID(-1)"}},
      {"5547546", 0, {"InitUID(-1)"}},
      {"1159", 0, {"InitUID(-1)"}},
  };
  for (const auto& c : cases) {
    user().userid = c.userId;
    CUserInfo::SetClientMode(static_cast<ClientMode>(c.clientMode));
    EXPECT_EQ(CallShelf("C_Load", {""}), std::optional<bool>(true)) << c.userId;
    EXPECT_EQ(m_page.Take(), c.calls) << c.userId << " mode " << c.clientMode;
  }
  // After login and logoff the main window hands the id over, with the same rules, once the
  // page is loaded.
  CUserInfo::SetClientMode(ClientMode::Personal);
  // The page has not asked for categories yet, so InitUID here sends nothing.
  OnUi([&] { m_view->InitUID("42"); });
  EXPECT_EQ(m_page.Take(), std::vector<std::string>{});
  Ready();
  // Once ready, the same rules apply: 42 passes, and -1, 5547546 and 1159 all reach the page as
  // -1.
  OnUi([&] {
    m_view->InitUID("42");
    m_view->InitUID("-1");
    m_view->InitUID("5547546");
    m_view->InitUID("1159");
  });
  EXPECT_EQ(m_page.Take(),
            (std::vector<std::string>{"InitUID(42)", "InitUID(-1)", "InitUID(-1)", "InitUID(-1)"}));
}

// A selection made before loading is stored. C_Load then answers false, and C_Go_Shelf switches to
// the book tab and clicks category id_7, after which the pending item is empty.
TEST_F(ShelfTest, APendingSelectionWaitsForThePageAndGoShelfAppliesIt) {
  OnUi([&] { m_view->SelectShelfItem("book", "7"); });
  EXPECT_EQ(m_page.Take(), std::vector<std::string>{});  // not loaded: only stored
  EXPECT_EQ(CallShelf("C_Load", {""}), std::optional<bool>(false));  // a tab is pending
  EXPECT_EQ(CallShelf("C_Go_Shelf", {""}), std::optional<bool>(true));
  EXPECT_EQ(m_page.Take(), (std::vector<std::string>{"SelBook()", "CategoryItemClick(id_7)"}));
  OnUi([&] { EXPECT_EQ(m_view->GetPendingItem(), ""); });
}

// The page is showing mag, so a mag item only clicks its category, while a book item first
// switches tabs with SelBook. Neither leaves anything pending.
TEST_F(ShelfTest, SelectShelfItemOnALoadedPageSwitchesTabsOnlyWhenNeeded) {
  Ready("mag");
  const struct {
    const char* type;
    const char* id;
    std::vector<std::string> calls;
  } cases[] = {
      {"mag", "5", {"CategoryItemClick(id_5)"}},
      {"book", "9", {"SelBook()", "CategoryItemClick(id_9)"}},
  };
  for (const auto& c : cases) {
    OnUi([&] { m_view->SelectShelfItem(c.type, c.id); });
    EXPECT_EQ(m_page.Take(), c.calls) << c.type;
  }
  OnUi([&] {
    EXPECT_EQ(m_view->GetPendingType(), "");
    EXPECT_EQ(m_view->GetPendingItem(), "");
  });
}

// Only categories with records on the shelf appear (12 and 3, not 1 and 2). They follow the file's
// order after the recently-read entry, written as id_ plus the category id.
TEST_F(ShelfTest, TheCategoryListStartsWithRecentlyReadAndHoldsOnlyCategoriesOnTheShelf) {
  Add("mag", "100", "12");
  Add("mag", "101", "3");
  WriteCategories("mag", {{"1", "News"}, {"2", "Two"}, {"12", Sys("时尚")}, {"3", "Three"}});
  EXPECT_EQ(CallShelf("C_InitClassList", {"mag"}), std::optional<bool>(true));
  EXPECT_EQ(m_page.Take(),
            (std::vector<std::string>{"AddCategoryItem(new_read|" + Sys("最近阅读") + ")",
                                      "AddCategoryItem(id_12|" + Sys("时尚") + ")",
                                      "AddCategoryItem(id_3|Three)"}));
  OnUi([&] {
    EXPECT_TRUE(m_view->IsPageLoaded());
    EXPECT_EQ(m_view->GetCurrentType(), "mag");
  });
  // No categories at all: "new_read" still comes first, the answer is false.
  std::filesystem::remove(paths().BookClassFile);
  // With the category file gone, only new_read is sent and the answer is false.
  EXPECT_EQ(CallShelf("C_InitClassList", {"book"}), std::optional<bool>(false));
  EXPECT_EQ(m_page.Take(),
            (std::vector<std::string>{"AddCategoryItem(new_read|" + Sys("最近阅读") + ")"}));
  // A new download of the shown type builds the list again.
  Add("book", "200", "1");
  WriteCategories("book", {{"1", "One"}});
  // RefreshCategories rebuilds the list only for the type currently shown: clear, new_read, then
  // the categories.
  OnUi([&] {
    m_view->RefreshCategories("mag");  // not the tab shown: nothing
    m_view->RefreshCategories("book");
  });
  EXPECT_EQ(m_page.Take(), (std::vector<std::string>{
                               "ClearCategoryItem()",
                               "AddCategoryItem(new_read|" + Sys("最近阅读") + ")",
                               "AddCategoryItem(id_1|One)"}));
}

// The second argument is empty, new_read or "id_" plus a category id. Any other form answers false
// and sends nothing.
TEST_F(ShelfTest, LoadBookShelfListsTheAskedListAndCategory) {
  MagInfoPtr a = Add("mag", "100", "7");
  Add("mag", "101", "8");
  Add("mag_read", "300", "7");
  const std::string itemA = CMyBooksHtmlView::FormatItem(*a);
  const struct {
    std::vector<std::string> args;
    std::optional<bool> answer;
    std::vector<std::string> calls;
  } cases[] = {
      {{"mag", "id_7"}, true, {"ClearBookShelf()", "InitBooksData(" + itemA + ")"}},
      {{"mag", "id_9"}, true, {"ClearBookShelf()"}},
      {{"mag", "new_read"}, true, {"ClearBookShelf()", "InitBooksData(" +
           CMyBooksHtmlView::FormatItem(*m_shelf->FindRecord("mag_read", "300")) + ")"}},
      {{"book", "new_read"}, false, {"ClearBookShelf()"}},  // an empty list
      {{"book", ""}, false, {"ClearBookShelf()"}},
      {{"mag", "id"}, false, {}},         // no "_"
      {{"mag", "id_7_1"}, false, {}},     // two "_"
      {{"mag", "_7"}, false, {}},         // a leading "_"
      {{"other", ""}, false, {}},         // no such list
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CallShelf("C_LoadBookShelf", c.args), c.answer) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(m_page.Take(), c.calls) << c.args[0] << " " << c.args[1];
  }
  // All records of the list when no category is given, in list order.
  EXPECT_EQ(CallShelf("C_LoadBookShelf", {"mag", ""}), std::optional<bool>(true));
  const auto calls = m_page.Take();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_NE(calls[1].find(";"), std::string::npos);
}

// Item fields: cover, pid, a running flag, percent, the title with its date, and pid again. Here
// 1500 of 6000 gives 25, and the flag is 1 for running.
TEST_F(ShelfTest, TheItemTextSurvivesAnyTitleAndEscapesALocalCover) {
  CMagInfo r;
  r.pid = "55";
  r.down = kDownRunning;
  r.downlen = 1500;
  r.filelen = 6000;
  r.pic1 = "http://s/c,1;2.jpg";
  r.name = Sys("读者, 文摘; 精选");
  r.date = "2026";
  const std::string wide = Sys("；");
  // The cover's "," and ";" become %2C and %3B. In the title, ";" becomes the full-width "；" while
  // its commas stay, because the title is read between four fields from the left and the pid from
  // the right.
  EXPECT_EQ(CMyBooksHtmlView::FormatItem(r),
            "http://s/c%2C1%3B2.jpg,55,1,25," + Sys("读者, 文摘") + wide + Sys(" 精选") + " 2026,55");
  // Read four fields from the left and the id from the right: the title comes out whole.
  const std::string item = CMyBooksHtmlView::FormatItem(r);
  EXPECT_EQ(item.find(';'), std::string::npos);
  // A local cover becomes a file URL with its path percent-escaped, including the blank and the
  // comma.
  r.pic1 = Sys("/home/u/封面 a,b.jpg");
  r.down = kDownWaiting;  // shown as stopped
  r.filelen = 0;          // no percentage from nothing
  // A waiting record shows flag 0, and a length of 0 gives 0 percent instead of a division.
  EXPECT_EQ(CMyBooksHtmlView::FormatItem(r).rfind(
                "file:///home/u/%E5%B0%81%E9%9D%A2%20a%2Cb.jpg,55,0,0,", 0),
            0u);
  r.downlen = 9000;
  r.filelen = 6000;  // more on disk than announced: never above 100
  // 9000 of 6000 would be 150 percent, but the value is capped at 100.
  EXPECT_NE(CMyBooksHtmlView::FormatItem(r).find(",0,100,"), std::string::npos);
}

// Listing a waiting record sets it to kDownNone, so the list shows ",100,0,0," and the manager
// finds nothing queued to start.
TEST_F(ShelfTest, AWaitingRecordIsListedAsStoppedAndNoLongerStartsByItself) {
  MagInfoPtr waiting = Add("mag", "100", "7", kDownWaiting);
  EXPECT_EQ(CallShelf("C_LoadBookShelf", {"mag", "id_7"}), std::optional<bool>(true));
  const auto calls = m_page.Take();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_NE(calls[1].find(",100,0,0,"), std::string::npos) << calls[1];
  {
    // The lists lock is held while reading down, which the view changes while listing.
    auto hold = m_shelf->LockLists();
    EXPECT_EQ(waiting->down, kDownNone);
  }
  EXPECT_FALSE(m_manager->StartNextQueued());
}

// Download events are forwarded only after the page asked for categories, and only for the type
// shown (book here). The mag events after Ready are dropped.
TEST_F(ShelfTest, DownloadEventsReachOnlyALoadedPageAndTheTabShown) {
  // Before the page asked for its categories: nothing.
  OnUi([&] {
    m_view->ShowProgress("1", "mag", "50");
    m_view->StartDownload("mag", "1");
    m_view->ReDownLoad("2", "7", "1");
  });
  EXPECT_EQ(m_page.Take(), std::vector<std::string>{});
  Ready("book");
  OnUi([&] {
    m_view->ShowProgress("1", "mag", "50");  // the other tab
    m_view->StartDownload("mag", "1");
    m_view->StopDownload("mag", "1");
    m_view->ShowProgress("2", "book", "60");
    m_view->StartDownload("book", "2");
    m_view->StopDownload("book", "2");
    // Empty fields pass through as empty, so the forwarded call is "js_ReDownLoad(0||3)".
    m_view->ReDownLoad("0", "", "3");
    m_view->ReDownLoad("2", "7", "4");
  });
  EXPECT_EQ(m_page.Take(),
            (std::vector<std::string>{"ShowProgress(2|book|60)", "js_StartDownload(book|2)",
                                      "js_StopDownload(book|2)", "js_ReDownLoad(0||3)",
                                      "js_ReDownLoad(2|7|4)"}));
}

// A download that failed: the page hears why at once when its list is shown, and again each
// time the list is laid out while the record stays stopped; a start, or a record that was
// started again elsewhere, leaves the failure behind.
TEST_F(ShelfTest, AFailedDownloadIsToldWithItsReasonUntilItStartsAgain) {
  MagInfoPtr first = Add("mag", "100", "7", kDownNone);
  MagInfoPtr second = Add("mag", "101", "7", kDownNone);
  Add("book", "200", "7", kDownNone);
  const std::string certificate = Sys("服务器证书未通过验证");
  const std::string network = Sys("网络连接出错");
  // Lays out the mag list for id_7 and keeps only the stop calls, which carry the remembered
  // failure reasons.
  const auto told = [&] {
    EXPECT_EQ(CallShelf("C_LoadBookShelf", {"mag", "id_7"}), std::optional<bool>(true));
    std::vector<std::string> calls = m_page.Take();
    std::vector<std::string> stops;
    for (const std::string& call : calls) {
      if (call.rfind("js_StopDownload(", 0) == 0) stops.push_back(call);
    }
    return stops;
  };
  // Heard before the page was ready (the shelf not shown): nothing yet, but kept. A stop by
  // the user has no reason and is not kept.
  OnUi([&] {
    // A reason arriving before the page is ready is kept. A stop without a reason (101) is not
    // kept.
    m_view->StopDownload("mag", "100", certificate);
    m_view->StopDownload("mag", "101");
    m_view->StopDownload("book", "200", network);
  });
  EXPECT_EQ(m_page.Take(), std::vector<std::string>{});
  Ready("mag");
  // Only the mag failure shows on the mag list; the book's waits for its own list.
  EXPECT_EQ(told(), std::vector<std::string>{"js_StopDownload(mag|100|" + certificate + ")"});
  // Heard while shown: at once, with its reason; and again when laid out.
  OnUi([&] { m_view->StopDownload("mag", "101", network); });
  EXPECT_EQ(m_page.Take(), std::vector<std::string>{"js_StopDownload(mag|101|" + network + ")"});
  EXPECT_EQ(told(), (std::vector<std::string>{"js_StopDownload(mag|100|" + certificate + ")",
                                              "js_StopDownload(mag|101|" + network + ")"}));
  // 100 started again while the shelf heard nothing of it (from the store page): its failure
  // is past, even once it stops again without one.
  {
    // Setting the record running behind the view's back drops its kept failure. It is not told
    // again even after the record stops again with no reason.
    auto hold = m_shelf->LockLists();
    first->down = kDownRunning;
  }
  EXPECT_EQ(told(), std::vector<std::string>{"js_StopDownload(mag|101|" + network + ")"});
  {
    auto hold = m_shelf->LockLists();
    first->down = kDownNone;
  }
  EXPECT_EQ(told(), std::vector<std::string>{"js_StopDownload(mag|101|" + network + ")"});
  // 101 started by the event of its start.
  OnUi([&] { m_view->StartDownload("mag", "101"); });
  m_page.Take();
  EXPECT_EQ(told(), std::vector<std::string>{});
  // The book's failure waits for its own list.
  CallShelf("C_InitClassList", {"book"});
  m_page.Take();
  EXPECT_EQ(CallShelf("C_LoadBookShelf", {"book", "id_7"}), std::optional<bool>(true));
  const std::vector<std::string> calls = m_page.Take();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "js_StopDownload(book|200|" + network + ")");
}

// What the shelf says of each way a download ends without its file.
TEST_F(ShelfTest, EachFailureHasItsFewWords) {
  // Every network failure here uses the Connect stage and the same detail text, so only the error
  // kind selects the words.
  const auto net = [](NetError error) {
    return DownloadEnd{DownloadError::Network, NetFailure{error, NetStage::Connect, "why"}};
  };
  const struct {
    DownloadEnd end;
    const char* words;  // empty: no failure to tell
  } cases[] = {
      {DownloadEnd{DownloadError::None, {}}, ""},
      {DownloadEnd{DownloadError::Stopped, {}}, ""},
      {net(NetError::CertificateNotVerified), "服务器证书未通过验证"},
      {net(NetError::TlsHandshakeFailed), "无法建立安全连接"},
      {net(NetError::InsecureRedirect), "服务器转向了不安全的地址"},
      {net(NetError::FileError), "文件无法保存"},
      {net(NetError::ConnectionRefused), "网络连接出错"},
      {net(NetError::ReceiveTimeout), "网络连接出错"},
      {DownloadEnd{DownloadError::NotAnIssueFile, {}}, "下载的文件不完整"},
      {DownloadEnd{DownloadError::RenameFailed, {}}, "文件无法保存"},
      {DownloadEnd{DownloadError::NoWorker, {}}, "下载未能完成"},
  };
  for (const auto& c : cases) {
    // An empty words entry becomes an empty string, meaning no failure to tell for a normal end or
    // a user stop.
    EXPECT_EQ(CMyBooksHtmlView::FailureText(c.end), Sys(c.words)) << to_string(c.end);
  }
}

// A record on the shelf with an empty third argument is read locally by pid. An unknown pid, or a
// non-empty third argument, is sent as an online read with type, id and third argument.
TEST_F(ShelfTest, ReadDownloadAndGoShelfReachTheMainWindow) {
  Add("mag", "100", "7");
  TakeSent();
  const struct {
    std::string method;
    std::vector<std::string> args;
    unsigned code;
    std::string first, second, third, pid;
  } cases[] = {
      {"C_ReadFile", {"mag", "100", ""}, EVENT_READ_LOCAL, "", "", "", "100"},
      {"C_ReadFile", {"mag", "999", "x"}, EVENT_READ_ONLINE, "mag", "999", "x", ""},
      {"C_LocalRead", {"mag", "100"}, EVENT_READ_LOCAL, "", "", "", "100"},
      {"C_DownLoadFile", {"book", "5", "z"}, EVENT_DOWNLOAD_FILE, "book", "5", "z", ""},
      {"C_GoShelf", {"book", "9"}, EVENT_GO_SHELF, "book", "9", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CallShelf(c.method, c.args), std::optional<bool>(true)) << c.method;
    const auto sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u) << c.method;
    EXPECT_EQ(sent[0].message, WM_APP_EVENT);
    EXPECT_EQ(sent[0].code, c.code) << c.method;
    EXPECT_EQ(sent[0].first, c.first);
    EXPECT_EQ(sent[0].second, c.second);
    EXPECT_EQ(sent[0].third, c.third);
    EXPECT_EQ(sent[0].pid, c.pid);
  }
  // Not on the shelf: C_LocalRead sends nothing.
  EXPECT_EQ(CallShelf("C_LocalRead", {"mag", "999"}), std::optional<bool>(true));
  EXPECT_TRUE(TakeSent().empty());
  EXPECT_EQ(m_page.Take(), std::vector<std::string>{"js_dgclose()"});
}

// A complete record shows its issue file, an incomplete one its ".temp" file, and an unknown pid
// shows nothing, though every call answers true.
TEST_F(ShelfTest, OpenFolderShowsTheIssueFileOrItsTempFile) {
  MagInfoPtr done = Add("mag", "100", "7", kDownComplete);
  MagInfoPtr running = Add("mag", "101", "7", kDownNone);
  EXPECT_EQ(CallShelf("C_OpenFolder", {"mag", "100"}), std::optional<bool>(true));
  EXPECT_EQ(CallShelf("C_OpenFolder", {"mag", "101"}), std::optional<bool>(true));
  EXPECT_EQ(CallShelf("C_OpenFolder", {"mag", "999"}), std::optional<bool>(true));
  EXPECT_EQ(platform::headless::TakeShownFiles(),
            (std::vector<std::string>{done->savepath, running->savepath + ".temp"}));
}

// Deleting from new_read removes the record only from "mag_read" and keeps the file and the shelf
// record.
TEST_F(ShelfTest, DeletingFromRecentlyReadKeepsTheFileAndOtherwiseRemovesOnlyItsOwnFiles) {
  MagInfoPtr kept = Add("mag", "100", "7");
  m_shelf->AddRecentRead(kept);
  testsupport::WriteFileOrDie(kept->savepath, "issue");
  EXPECT_EQ(CallShelf("C_DeleteFile", {"mag", "new_read", "100"}), std::optional<bool>(true));
  EXPECT_TRUE(std::filesystem::exists(kept->savepath));
  EXPECT_TRUE(m_shelf->HasRecord("mag", "100"));
  EXPECT_FALSE(m_shelf->HasRecord("mag_read", "100"));

  // A record whose saved path lies outside the download folder: the record goes, the file stays.
  testsupport::TempDir outside;
  // The record's path is moved outside the download folder, so its file is left alone. A
  // neighbouring issue in the download folder must also survive the later deletes.
  MagInfoPtr stray = Add("mag", "102", "7");
  stray->savepath = outside / "Issue2026-01[102].exe";
  testsupport::WriteFileOrDie(stray->savepath, "not ours");
  const std::string neighbour = paths().DownloadFolder + "Other[77].exe";
  testsupport::WriteFileOrDie(neighbour, "another issue");
  EXPECT_EQ(CallShelf("C_DeleteFile", {"mag", "id_7", "102"}), std::optional<bool>(true));
  EXPECT_TRUE(std::filesystem::exists(stray->savepath));
  EXPECT_FALSE(m_shelf->HasRecord("mag", "102"));

  // Deleting the shelf record removes the issue file and its cover.
  const std::string cover = CAppPaths::MakeCoverPath(paths().ImagesFolder, "mag", "100");
  testsupport::WriteFileOrDie(cover, "jpg");
  // A normal delete removes the record, its issue file and its cover in the images folder.
  EXPECT_EQ(CallShelf("C_DeleteFile", {"mag", "id_7", "100"}), std::optional<bool>(true));
  EXPECT_FALSE(std::filesystem::exists(kept->savepath));
  EXPECT_FALSE(std::filesystem::exists(cover));
  EXPECT_FALSE(m_shelf->HasRecord("mag", "100"));
  EXPECT_TRUE(std::filesystem::exists(neighbour));
  // Unknown pid: nothing happens.
  EXPECT_EQ(CallShelf("C_DeleteFile", {"mag", "id_7", "999"}), std::optional<bool>(true));
}

TEST_F(ShelfTest, StartAndStopReachTheDownloadManager) {
  MagInfoPtr r = Add("mag", "100", "7", kDownNone);
  // Loopback port 1 has no listener, so the started transfer ends quickly, and WaitForIdle can
  // then return.
  r->load_url = "http://127.0.0.1:1/files/x";  // nothing listens: the transfer fails at once
  EXPECT_EQ(CallShelf("C_StartDownLoad", {"mag", "100"}), std::optional<bool>(true));
  EXPECT_TRUE(m_manager->WaitForIdle(20s));
  EXPECT_EQ(CallShelf("C_StopDownLoad", {"mag", "100"}), std::optional<bool>(true));
  EXPECT_EQ(CallShelf("C_StopDownLoad", {"mag", "999"}), std::optional<bool>(true));
  auto hold = m_shelf->LockLists();
  // After the failed start and the stop, the record is back at kDownNone. An unknown pid for
  // C_StopDownLoad still answers true.
  EXPECT_EQ(r->down, kDownNone);  // started, failed, stopped
}

TEST_F(ShelfTest, DeletingADownloadingRecordStopsItFirstAndLeavesNoTempFileOrCover) {
  // A local peer serves a 4 MiB file at 65536 bytes per second, so the transfer is still running
  // when the delete comes.
  const std::string root = m_home / "peer";
  std::filesystem::create_directories(root + "/files");
  testsupport::WriteFileOrDie(root + "/files/big.bin", std::string(4 << 20, 'x'));
  const int port = testsupport::FreeLoopbackPort();
  testsupport::ChildProcess peer;
  ASSERT_TRUE(peer.Start({"python3", testsupport::SourceDir() + "/tests/peers/download_peer.py",
                          "--port", std::to_string(port), "--root", root}));
  ASSERT_TRUE(testsupport::WaitForPort(port, 15s));
  MagInfoPtr r = Add("mag", "100", "7", kDownNone);
  r->load_url = "http://127.0.0.1:" + std::to_string(port) + "/files/big.bin?rate=65536";
  const std::string cover = CAppPaths::MakeCoverPath(paths().ImagesFolder, "mag", "100");
  testsupport::WriteFileOrDie(cover, "jpg");
  const std::string temp = r->savepath + ".temp";
  EXPECT_EQ(CallShelf("C_StartDownLoad", {"mag", "100"}), std::optional<bool>(true));
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // Waits up to 20 s until the temp file has data, proving the transfer really started.
  while (!(std::filesystem::exists(temp) && std::filesystem::file_size(temp) > 0) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(std::filesystem::exists(temp));
  EXPECT_TRUE(m_manager->IsTransferRunning(r));
  // C_DeleteFile stops the running transfer before it returns. Only after the manager is idle are
  // the temp file, issue file and cover all gone, while the served file stays.
  EXPECT_EQ(CallShelf("C_DeleteFile", {"mag", "id_7", "100"}), std::optional<bool>(true));
  EXPECT_FALSE(m_manager->IsTransferRunning(r));
  EXPECT_TRUE(m_manager->WaitForIdle(20s));
  EXPECT_FALSE(std::filesystem::exists(temp));
  EXPECT_FALSE(std::filesystem::exists(r->savepath));
  EXPECT_FALSE(std::filesystem::exists(cover));
  EXPECT_FALSE(m_shelf->HasRecord("mag", "100"));
  EXPECT_TRUE(std::filesystem::exists(root + "/files/big.bin"));
  // The stop reached the main window like any other (progress, then the stop event).
  bool stopped = false;
  // Several messages may arrive, such as progress before the stop, so the check is that the
  // stopped event is among them.
  for (const SentMessage& m : TakeSent()) stopped |= m.code == EVENT_DOWNLOAD_STOPPED;
  EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace webtest
