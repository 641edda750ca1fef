// The reader window, the opening of issues, the purchase and the read page view against the
// headless backend, the real loopback server and issue files made by muravel-pack.
#include "base/FileUtil.h"
#include "platform/ini.h"
#include "store/ReadProgress.h"
#include "tests/reader/ReaderTest.h"

namespace readertest {
namespace {

using webtest::Sys;

std::string Invoke(const std::string& name, const std::vector<std::string>& args) {
  return FormatInvoke(name, args);
}

TEST_F(ReaderTest, TheMovieIsLoadedAsHtmlAtTheBaseLocationAndAnswersItsRequests) {
  const std::string issue = MakeIssue({});
  OnUi([&] { m_opener->OpenIssue(issue, ""); });
  const std::string base = "http://127.0.0.1:" + std::to_string(m_port) + "/mag/55002/";
  ASSERT_TRUE(WaitUntil([&] { return MovieView() && MovieView()->HasDocument(); }));
  EXPECT_EQ(platform::headless::LoadedHtml(MovieView()), m_movie);
  EXPECT_EQ(MovieView()->GetUrl(), base);
  RecordMovie();

  EXPECT_EQ(Flash("C_ShiftPath", {"pages/12.swf"}), "<string>" + base + "12.swf</string>");
  EXPECT_EQ(Flash("C_ShiftPath", {"12.swf"}), "<string>" + base + "12.swf</string>");
  EXPECT_EQ(Flash("C_ShiftPath", {"pages/"}), "<string>" + base + "</string>");
  EXPECT_EQ(Flash("C_ShiftPath", {"null"}), "<string>" + base + "</string>");
  EXPECT_EQ(Flash("C_ShiftPath", {"a<&b.jpg"}), "<string>" + base + "a&lt;&amp;b.jpg</string>");
  // Only C_ShiftPath sets a return value; unknown names and broken texts are ignored.
  EXPECT_EQ(Flash("Unknown", {"x"}), "");
  EXPECT_EQ(platform::headless::FlashCall(MovieView(), "<invoke name=\"C_ShiftPath\"/>"), "");
  EXPECT_EQ(platform::headless::FlashCall(MovieView(), "garbage"), "");

  // Nobody logged in: the nobody id goes to the movie, the user record stays empty.
  EXPECT_EQ(Flash("C_GetOpenMag", {}), "");
  EXPECT_EQ(m_movieLog.Take(),
            (std::vector<std::string>{
                Invoke("F_SetFlashVars", {CFileUtil::EncodeBase64("55002"), "0", "1159", "", "",
                                          "", "mag", "0", "", "", "", "", "0"}),
                Invoke("F_OpenMag", {base + "stream"})}));
  EXPECT_EQ(user().userid, "");

  LogIn("42", "pw", "bmFtZQ--");
  CUserInfo::SetClientMode(ClientMode::Enterprise);
  Flash("C_GetOpenMag", {});
  std::vector<std::string> calls = m_movieLog.Take();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], Invoke("F_SetFlashVars", {CFileUtil::EncodeBase64("55002"), "0", "42", "",
                                                "", "", "mag", "0", "", "", "", "", "1"}));

  // Close and subscribe.
  TakeSent();
  Flash("JS_closeWin", {});
  std::vector<webtest::SentMessage> sent = TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].message, WM_APP_EVENT);
  EXPECT_EQ(sent[0].code, static_cast<std::uintptr_t>(EVENT_READER_CLOSE));
  Flash("JS_subscribe", {});
  EXPECT_EQ(platform::headless::TakeOpenedUrls(),
            (std::vector<std::string>{GetHtmlViewTunables().hosts.webServer +
                                      "/magazine/digi_subscription.php?oemname=quorvex&vs=5"}));
}

TEST_F(ReaderTest, ASecondMovieReplacesTheFirstAndTheOldOneGetsNothing) {
  const std::string first = MakeIssue({"mag", "55001", "0", "0", ""});
  const std::string second = MakeIssue({"book", "56005", "0", "0", ""});
  OnUi([&] { m_opener->OpenIssue(first, ""); });
  ASSERT_TRUE(WaitUntil([&] { return MovieView() && MovieView()->HasDocument(); }));
  platform::ui::WebView* old = MovieView();
  PageLog oldLog;
  RecordPage(old, {"CallFunction"}, oldLog);
  OnUi([&] { m_opener->OpenIssue(second, ""); });
  ASSERT_TRUE(WaitUntil([&] { return MovieView() && MovieView()->HasDocument(); }));
  EXPECT_NE(MovieView(), old);
  EXPECT_EQ(MovieView()->GetUrl(),
            "http://127.0.0.1:" + std::to_string(m_port) + "/book/56005/");
  // The old movie is gone: its requests reach nobody and nothing is called in it.
  EXPECT_FALSE(platform::headless::FlashCall(old, Invoke("C_GetOpenMag", {})).value_or("") != "");
  RecordMovie();
  Flash("C_GetOpenMag", {});
  EXPECT_TRUE(oldLog.Take().empty());
  EXPECT_EQ(m_movieLog.Take().size(), 2u);
  OnUi([&] {
    EXPECT_EQ(m_reader->GetType(), "book");
    m_reader->CloseMovie();
    EXPECT_EQ(m_reader->GetControl(), nullptr);
    EXPECT_EQ(m_reader->GetPid(), "");
  });
}

TEST_F(ReaderTest, TheReportedPageIsKeptAndTheNextOpeningGoesOnThere) {
  const std::string issue = MakeIssue({"mag", "55001", "0", "0", ""});
  const std::string base = "http://127.0.0.1:" + std::to_string(m_port) + "/mag/55001/";
  const std::string vars = Invoke("F_SetFlashVars", {CFileUtil::EncodeBase64("55001"), "0", "1159",
                                                     "", "", "", "mag", "0", "", "", "", "", "0"});
  const std::string open = Invoke("F_OpenMag", {base + "stream"});
  const auto openIssue = [&] {
    OnUi([&] { m_opener->OpenIssue(issue, ""); });
    ASSERT_TRUE(WaitUntil([&] { return MovieView() && MovieView()->HasDocument(); }));
    RecordMovie();
  };
  openIssue();
  // Never read: the movie is told nothing new.
  Flash("C_GetOpenMag", {});
  EXPECT_EQ(m_movieLog.Take(), (std::vector<std::string>{vars, open}));
  // Reports: whole numbers only; the last good one counts.
  const struct {
    std::vector<std::string> args;
    ReadPosition kept;
  } reports[] = {
      {{"3", "24"}, {3, 24}}, {{"x", "24"}, {3, 24}}, {{"0", "24"}, {3, 24}},
      {{}, {3, 24}},          {{"5", "24"}, {5, 24}},
  };
  for (const auto& r : reports) {
    EXPECT_EQ(Flash("C_ReportPage", r.args), "");
    EXPECT_EQ(CReadProgress::Instance().Get("mag", "55001"), r.kept);
  }
  // Written to ReadLog.ini within the save interval, without closing the reader.
  const std::string log = paths().GetReadLogFile();
  EXPECT_TRUE(WaitUntil([&] { return platform::ini::GetString(log, "mag_55001", "page") == "5/24"; },
                        5s));
  Flash("C_GetOpenMag", {});
  EXPECT_EQ(m_movieLog.Take(),
            (std::vector<std::string>{vars, Invoke("F_OpenAtPage", {"5"}), open}));
  // Read to the end: the next opening starts again at the first page.
  Flash("C_ReportPage", {"24", "24"});
  OnUi([&] { m_reader->CloseMovie(); });  // closing writes what waits at once
  EXPECT_EQ(platform::ini::GetString(log, "mag_55001", "page"), "24/24");
  openIssue();
  Flash("C_GetOpenMag", {});
  EXPECT_EQ(m_movieLog.Take(),
            (std::vector<std::string>{vars, Invoke("F_OpenAtPage", {"1"}), open}));
}

TEST_F(ReaderTest, AMissingMovieIsReportedInTheWindow) {
  SetReaderTunables({m_work / "no-such-read.swf"});
  OnUi([&] {
    m_reader = std::make_unique<CFlashPlayerWnd>();
    ASSERT_TRUE(m_reader->Create(*m_main, {20, 20, 984, 686}));
    m_reader->OpenMovie("mag", "1", ServerLocation::Loopback);
  });
  ASSERT_TRUE(WaitUntil([&] { return MovieView() && MovieView()->HasDocument(); }));
  const std::string page = platform::headless::LoadedHtml(MovieView());
  EXPECT_NE(page.find("阅读器未能打开"), std::string::npos);
  EXPECT_NE(page.find("no-such-read.swf"), std::string::npos);
}

// Opening in both reader kinds: what is shown, and the page index the server hands out.
TEST_F(ReaderTest, OpeningFreeOwnedAndNotOwnedIssuesInBothReaderKinds) {
  ASSERT_TRUE(StartStore());
  LogIn("1", "demo123", "ZGVtbw--");  // the stand-in store's demo account owns mag 55003
  user().money = "100.00";
  struct Case {
    std::string pid, priceFlag, readerKind;
    bool preview;
    const char* viewPage;
  } cases[] = {
      {"55001", "0", "0", false, nullptr},
      {"55003", "1", "0", false, nullptr},
      {"55002", "1", "0", true, nullptr},
      {"55001", "0", "1", false, "view2.html"},
      {"55003", "1", "1", false, "view2.html"},
      {"55002", "1", "1", true, "view1.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pid + " paid " + c.priceFlag + " kind " + c.readerKind);
    const std::string issue = MakeIssue({"mag", c.pid, c.priceFlag, c.readerKind, "6.00"});
    TakeSent();
    OnUi([&] { m_opener->OpenIssue(issue, ""); });
    EXPECT_EQ(m_issueLogins, 0);  // logged in: no login is asked for
    const std::vector<std::intptr_t> switches = ReaderSwitches(TakeSent());
    const int kind = c.readerKind == "1" ? 0 : 1;
    EXPECT_EQ(switches, (std::vector<std::intptr_t>{kind}));
    EXPECT_EQ(m_readerKind, kind);
    const std::string stream = Served("mag/" + c.pid + "/stream");
    if (c.preview)
      EXPECT_EQ(stream, RewritePageIndexRights(FixtureStream(), "6.00", "100.00"));
    else
      EXPECT_EQ(stream, FixtureStream());
    if (c.preview) EXPECT_NE(stream.find("AllowSeeNumbers=\"16\""), std::string::npos);
    const std::string base = "http://127.0.0.1:" + std::to_string(m_port) + "/mag/" + c.pid + "/";
    if (c.viewPage) {
      ASSERT_TRUE(WaitUntil([&] { return m_readView->GetWebView()->GetUrl() == base + c.viewPage; }));
      OnUi([&] {
        EXPECT_EQ(m_reader->GetControl(), nullptr);
        EXPECT_EQ(m_opener->ReadViewShows(), ReadViewContent::IssuePage);
      });
    } else {
      ASSERT_TRUE(WaitUntil([&] { return MovieView() && MovieView()->GetUrl() == base; }));
    }
  }
}

TEST_F(ReaderTest, NobodyLoggedInIsAskedOnceAndAFailedStoreMeansThePreview) {
  const std::string issue = MakeIssue({"mag", "55003", "1", "0", "6.00"});
  // The store cannot be reached: the issue is not owned and opens as the preview.
  HtmlViewTunables tunables = GetHtmlViewTunables();
  tunables.hosts.apiServer = "http://127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort());
  SetHtmlViewTunables(tunables);
  OnUi([&] { m_opener->OpenIssue(issue, "3.00"); });
  EXPECT_EQ(m_issueLogins, 1);
  EXPECT_EQ(m_issueLoginOf, "mag/55003");  // the login is told which issue waits
  EXPECT_EQ(Served("mag/55003/stream"), RewritePageIndexRights(FixtureStream(), "3.00", ""));

  // The login dialog logs the owner in: the whole issue opens.
  ASSERT_TRUE(StartStore());
  user().ClearUser();
  m_onLogin = [this] { LogIn("1", "demo123", "ZGVtbw--"); };
  OnUi([&] { m_opener->OpenIssue(issue, ""); });
  EXPECT_EQ(m_issueLogins, 2);
  EXPECT_EQ(Served("mag/55003/stream"), FixtureStream());

  // The reader's own login button, cancelled: the issue opens again without a second question.
  user().ClearUser();
  m_onLogin = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return MovieView() && MovieView()->HasDocument(); }));
  platform::ui::WebView* before = MovieView();
  Flash("ShowLoginDlg", {});
  EXPECT_EQ(m_logins, 1);
  EXPECT_EQ(m_issueLogins, 2);
  EXPECT_NE(MovieView(), before);
  EXPECT_EQ(Served("mag/55003/stream"), RewritePageIndexRights(FixtureStream(), "6.00", ""));
  OnUi([&] { EXPECT_EQ(m_opener->OpeningPath(), issue); });
}

// Closing the reader lets the issue go: the store is empty and the server no longer has its
// files, so the memory of a big issue does not stay until the next one opens.
TEST_F(ReaderTest, ClosingTheIssueEmptiesTheStore) {
  const std::string issue = MakeIssue({"mag", "55001", "0", "0", ""});
  OnUi([&] { m_opener->OpenIssue(issue, ""); });
  EXPECT_EQ(Served("mag/55001/stream"), FixtureStream());
  EXPECT_GT(CMyMemFile::Instance().EntryCount(), 0u);
  OnUi([&] { m_opener->CloseIssue(); });
  EXPECT_EQ(CMyMemFile::Instance().EntryCount(), 0u);
  EXPECT_EQ(CMyMemFile::Instance().ContainerBlock(), nullptr);
  EXPECT_EQ(Served("mag/55001/stream"), "<failed>");
  // The issue opens again as before.
  OnUi([&] { m_opener->OpenIssue(issue, ""); });
  EXPECT_EQ(Served("mag/55001/stream"), FixtureStream());
}

TEST_F(ReaderTest, OnlineAddressesForABookAndAMagazine) {
  const std::string web = GetHtmlViewTunables().hosts.webServer;
  // A password holding "&" stays in its field: the name and password are percent-encoded.
  LogIn("9", "p&w", "dXNlcg--");
  CUserInfo::SetClientMode(ClientMode::Personal);
  const std::string issue = MakeIssue({"mag", "55001", "0", "0", ""});
  OnUi([&] { m_opener->OpenIssue(issue, ""); });
  ASSERT_TRUE(WaitUntil([&] { return MovieView() != nullptr; }));
  TakeSent();
  OnUi([&] { m_opener->OpenOnline("book", "56001"); });
  EXPECT_EQ(ReaderSwitches(TakeSent()), (std::vector<std::intptr_t>{0}));
  ASSERT_TRUE(WaitUntil([&] {
    return m_readView->GetWebView()->GetUrl() ==
           web + "/book/online_client.php?vs=1&method=clientread&user=dXNlcg--&pass=p%26w"
                 "&enpid=56001&pid=NTYwMDE=&enter=0&source=";
  }));
  OnUi([&] { EXPECT_EQ(m_reader->GetControl(), nullptr); });
  EXPECT_EQ(CMyMemFile::Instance().EntryCount(), 0u);
  CUserInfo::SetClientMode(ClientMode::Enterprise);
  for (const char* type : {"mag", "other"}) {
    OnUi([&] { m_opener->OpenOnline(type, "55001"); });
    ASSERT_TRUE(WaitUntil([&] {
      return m_readView->GetWebView()->GetUrl() ==
             web + "/magazine/online_client.php?vs=1&method=clientread&user=dXNlcg--&pass=p%26w"
                   "&enpid=55001&pid=NTUwMDE=&enter=1&source=";
    })) << type;
  }
  OnUi([&] {
    EXPECT_EQ(m_opener->LastOnlineType(), "other");
    EXPECT_EQ(m_opener->LastOnlinePid(), "55001");
  });
}

// ---- Purchase ----------------------------------------------------------------------------------

class PurchaseTest : public ReaderTest {
 protected:
  // Opens the paid issue mag 55002 in the reader as the preview, recording the movie.
  void OpenPreview() {
    const std::string issue = MakeIssue({"mag", "55002", "1", "0", "6.00"});
    OnUi([&] { m_opener->OpenIssue(issue, ""); });
    ASSERT_TRUE(WaitUntil([&] { return MovieView() && MovieView()->HasDocument(); }));
    RecordMovie();
  }
  // Buys and waits for the movie's answer (and the reload that may follow).
  std::vector<std::string> Buy(std::size_t calls) {
    EXPECT_EQ(Flash("C_UserPriceBuy", {}), "");
    std::vector<std::string> got;
    WaitUntil([&] {
      for (std::string& c : m_movieLog.Take()) got.push_back(std::move(c));
      return got.size() >= calls;
    });
    return got;
  }
  std::string Base() const {
    return "http://127.0.0.1:" + std::to_string(m_port) + "/mag/55002/";
  }
};

TEST_F(PurchaseTest, BoughtAtTheStoreTheReaderContinuesWithTheWholeIssue) {
  ASSERT_TRUE(StartStore());
  LogIn("1", "demo123", "ZGVtbw--");
  OpenPreview();
  EXPECT_EQ(Served("mag/55002/stream"), RewritePageIndexRights(FixtureStream(), "6.00", "100.00"));
  EXPECT_EQ(Buy(2), (std::vector<std::string>{
                        Invoke("F_ReUserBuyInfo", {"1", Sys("购买成功")}),
                        Invoke("F_ReloadOwned", {Base() + "stream"})}));
  EXPECT_EQ(Served("mag/55002/stream"), FixtureStream());
  // The main window hears each answer too (it tells the user when the reader is not in front).
  OnUi([&] { EXPECT_EQ(m_purchases, (std::vector<std::string>{"mag/55002 n 1 购买成功"})); });
  // Bought before: "exist" is a success too.
  EXPECT_EQ(Buy(2), (std::vector<std::string>{
                        Invoke("F_ReUserBuyInfo", {"1", Sys("证明已经购买过")}),
                        Invoke("F_ReloadOwned", {Base() + "stream"})}));
  // The next opening learns the ownership from the store.
  OnUi([&] { m_opener->ReopenIssue(); });
  EXPECT_EQ(Served("mag/55002/stream"), FixtureStream());
}

TEST_F(PurchaseTest, RefusalsOfTheStoreKeepThePreview) {
  ASSERT_TRUE(StartStore());
  LogIn("2", "reader123", "cmVhZGVy");  // 3.00 on the account
  OpenPreview();
  EXPECT_EQ(Buy(1), (std::vector<std::string>{Invoke("F_ReUserBuyInfo", {"0", Sys("余额不足")})}));
  OnUi([&] { EXPECT_EQ(m_purchases, (std::vector<std::string>{"mag/55002 n 0 余额不足"})); });
  LogIn("2", "wrong", "cmVhZGVy");
  EXPECT_EQ(Buy(1), (std::vector<std::string>{Invoke("F_ReUserBuyInfo", {"0", Sys("购买失败")})}));
  user().ClearUser();  // nobody: empty uid and pwd, the store says "error"
  EXPECT_EQ(Buy(1), (std::vector<std::string>{Invoke("F_ReUserBuyInfo", {"0", Sys("购买失败")})}));
  EXPECT_EQ(Served("mag/55002/stream"), RewritePageIndexRights(FixtureStream(), "6.00", "100.00"));
}

TEST_F(PurchaseTest, OtherRepliesAreShownAsTheyCameAndAClosedPortIsANetworkError) {
  LogIn("1", "demo123", "ZGVtbw--");
  OpenPreview();
  struct Case {
    const char* reply;
    const char* status;
    std::string message;
  } cases[] = {
      {"1 ", "0", "1 "},
      {"余额<b>&amp;", "0", Sys("余额<b>&amp;")},
      {"EXIST", "0", "EXIST"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(StartReplyPeer(c.reply));
    EXPECT_EQ(Buy(1), (std::vector<std::string>{Invoke("F_ReUserBuyInfo", {c.status, c.message})}))
        << c.reply;
  }
  m_peer.Stop();
  EXPECT_EQ(Buy(1),
            (std::vector<std::string>{Invoke("F_ReUserBuyInfo", {"0", Sys("网络连接出错")})}));
}

TEST_F(PurchaseTest, TheWindowAnswersWhileThePurchaseRuns) {
  LogIn("1", "demo123", "ZGVtbw--");
  OpenPreview();
  // The store takes five seconds; the window goes on answering meanwhile.
  ASSERT_TRUE(StartReplyPeer("1", 5.0));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Flash("C_UserPriceBuy", {}), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  // The loop serves other work at once; a second press while it runs starts nothing.
  bool buying = false;
  OnUi([&] { buying = m_reader->IsBuying(); });
  EXPECT_TRUE(buying);
  EXPECT_EQ(Flash("C_ShiftPath", {"1.jpg"}), "<string>" + Base() + "1.jpg</string>");
  Flash("C_UserPriceBuy", {});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  std::vector<std::string> got;
  ASSERT_TRUE(WaitUntil([&] {
    for (std::string& c : m_movieLog.Take()) got.push_back(std::move(c));
    return got.size() >= 2;
  }));
  EXPECT_EQ(got[0], Invoke("F_ReUserBuyInfo", {"1", Sys("购买成功")}));
  OnUi([] {});
  EXPECT_TRUE(m_movieLog.Take().empty());  // one purchase, one answer
}

TEST_F(PurchaseTest, AnAnswerForAReplacedMovieIsDropped) {
  LogIn("1", "demo123", "ZGVtbw--");
  OpenPreview();
  platform::ui::WebView* old = MovieView();
  const std::string other = MakeIssue({"mag", "55001", "0", "0", ""});
  ASSERT_TRUE(StartReplyPeer("1", 1.0));
  Flash("C_UserPriceBuy", {});
  OnUi([&] { m_opener->OpenIssue(other, ""); });
  ASSERT_TRUE(WaitUntil([&] { return MovieView() && MovieView() != old; }));
  PageLog newLog;
  RecordPage(MovieView(), {"CallFunction"}, newLog);
  std::this_thread::sleep_for(2500ms);  // past the peer's delay: nothing may arrive anywhere
  OnUi([] {});
  EXPECT_TRUE(m_movieLog.Take().empty());
  EXPECT_TRUE(newLog.Take().empty());
}

// ---- The read page view -------------------------------------------------------------------------

TEST_F(ReaderTest, ReadPageMethods) {
  OnUi([&] {
    EXPECT_EQ(m_readView->GetNativeMethodNames(),
              (std::vector<std::string>{"ReErrorHtml", "MyClose", "C_UserBuy", "C_Close",
                                        "ShowLoginDlg", "C_GoShelf"}));
  });
  const std::string issue = MakeIssue({"mag", "55005", "1", "1", "4.50"});
  OnUi([&] { m_opener->OpenIssue(issue, ""); });
  platform::ui::WebView* view = m_readView->GetWebView();
  ASSERT_TRUE(WaitUntil([&] { return view->HasDocument(); }));
  TakeSent();
  // Buying is not offered here.
  EXPECT_EQ(Call(*m_readView, "C_UserBuy", {}), std::optional<bool>(true));
  EXPECT_TRUE(TakeSent().empty());
  // The shelf, with and without a selection.
  EXPECT_EQ(Call(*m_readView, "C_GoShelf", {"", ""}), std::optional<bool>(true));
  EXPECT_EQ(Call(*m_readView, "C_GoShelf", {"mag", "5"}), std::optional<bool>(true));
  std::vector<webtest::SentMessage> sent = TakeSent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].code, static_cast<std::uintptr_t>(EVENT_GO_SHELF));
  EXPECT_EQ(sent[0].first + sent[0].second + sent[0].third, "");
  EXPECT_EQ(sent[1].first, "mag");
  EXPECT_EQ(sent[1].second, "5");
  // The login reopens the issue page (without asking again); then closing leaves a grey page.
  m_onLogin = [this] { LogIn("1", "demo123", "ZGVtbw--"); };
  EXPECT_EQ(Call(*m_readView, "ShowLoginDlg", {}), std::optional<bool>(true));
  EXPECT_EQ(m_logins, 1);
  EXPECT_EQ(ReaderSwitches(TakeSent()), (std::vector<std::intptr_t>{0}));
  ASSERT_TRUE(WaitUntil([&] { return view->HasDocument(); }));
  EXPECT_EQ(Call(*m_readView, "C_Close", {}), std::optional<bool>(true));
  sent = TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].code, static_cast<std::uintptr_t>(EVENT_READ_PAGE_CLOSE));
  ASSERT_TRUE(WaitUntil([&] {
    return platform::headless::LoadedHtml(view) == CReadHtmlView::kClosedPage;
  }));
}

TEST_F(ReaderTest, ReadPageLoginReopensTheOnlinePageWithTheNewLogin) {
  const std::string web = GetHtmlViewTunables().hosts.webServer;
  platform::ui::WebView* view = m_readView->GetWebView();
  // Nothing read yet: the login reopens nothing.
  OnUi([&] { m_readView->Navigate2(DataFolder() + "Error.html"); });
  ASSERT_TRUE(WaitUntil([&] { return view->HasDocument(); }));
  TakeSent();
  EXPECT_EQ(Call(*m_readView, "ShowLoginDlg", {}), std::optional<bool>(true));
  EXPECT_TRUE(TakeSent().empty());
  CUserInfo::SetClientMode(ClientMode::Personal);
  OnUi([&] { m_opener->OpenOnline("mag", "55002"); });
  ASSERT_TRUE(WaitUntil([&] { return view->GetUrl().find("online_client.php") != std::string::npos; }));
  m_onLogin = [this] { LogIn("1", "tok", "ZGVtbw--"); };
  EXPECT_EQ(Call(*m_readView, "ShowLoginDlg", {}), std::optional<bool>(true));
  ASSERT_TRUE(WaitUntil([&] {
    return view->GetUrl() == web + "/magazine/online_client.php?vs=1&method=clientread"
                                   "&user=ZGVtbw--&pass=tok&enpid=55002&pid=NTUwMDI=&enter=0"
                                   "&source=";
  }));
}

}  // namespace
}  // namespace readertest
