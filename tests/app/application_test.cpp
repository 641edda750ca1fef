/*
 * Runs CHtmlNivoraApp::InitInstance on a headless UI loop against the recording fakes and a fake
 * startup, and checks each start's journal and outcome. The cases cover login first when there is
 * no account, the skin chosen by client mode, the single-instance lock (its hand-over, its wait
 * and its message), a newer copy taking over, and opening an issue from the program's own file or
 * from a forwarded command line. Start posts InitInstance to the loop. It can wait for the main
 * window and run a test's action, which must end the app (usually a tray exit), and then collects
 * the journal on the UI thread.
 */
#include "app/HtmlNivoraApp.h"
#include "base/AppPaths.h"
#include "platform/headless/headless.h"
#include "platform/instance.h"
#include "platform/text.h"
#include "store/UserInfo.h"
#include "tests/app/AppFakes.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <filesystem>
#include <future>
#include <thread>

namespace {

using namespace apptest;
using namespace platform;
using namespace std::chrono_literals;

class FakeStartup : public IAppStartup {
 public:
  explicit FakeStartup(Journal& journal) : m_journal(journal) {}
  bool CheckReaderVersion() override {
    m_journal.push_back("CheckReaderVersion");
    // Setting handOver makes this answer false; the start then ends with outcome HandedOver after
    // journalling only this entry.
    return handOver == false;
  }
  void ExtractSharedResources() override { m_journal.push_back("ExtractSharedResources"); }
  // A one-shot flag: it answers true at most once after a test sets it, then reads false.
  bool IsFirstOpenOfSelf() override {
    const bool first = ownIssueFirstOpen;
    ownIssueFirstOpen = false;
    return first;
  }
  // One of the paths that SetUp registers in services.files, so FileExists reports true for it.
  std::string OwnProgramPath() override { return "/own/issue.exe"; }
  bool handOver = false;
  bool ownIssueFirstOpen = false;

 private:
  Journal& m_journal;
};

// One start of the application object on the headless loop, in a fresh application folder and
// a fresh instance folder.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CMainEventSink::Instance().Reopen();
    // Points the roaming folder at the temporary home, so the user.xml that WriteUser puts there
    // is the one the start reads.
    CAppPaths::Instance().SetRoamingFolderForTest(home.path());
    CAppPaths::Instance().SetVolumeRootsForTest({{home.path() + "/", true, 1 << 30}});
    // The instance lock and its listener work in a fresh runtime folder, so tests do not share a
    // lock.
    tunables.instance.folder = runtime.path();
    // Registers the two issue paths the tests open, so FileExists answers true for them.
    services.files["/own/issue.exe"] = 1;
    services.files["/issue two.exe"] = 1;
  }
  void TearDown() override {
    // CUserInfo is a process-wide singleton: clearing the user and setting the client mode back
    // keeps one test's account from leaking into the next.
    CUserInfo::Instance().ClearUser();
    CUserInfo::SetClientMode(ClientMode::Enterprise);
    CMainEventSink::Instance().Reopen();
  }
  // Writes user.xml with a fixed id, name and password and the given client_mode value, which the
  // start reads as an existing account.
  void WriteUser(const std::string& clientMode) {
    const std::string folder = home.path() + "/quorvex.com/muravel3.0/Data";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/user.xml")
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<userInfo><userid>7</userid>"
           "<username>bmFtZQ--</username><password>pw</password><client_mode>"
        << clientMode << "</client_mode></userInfo>\r\n";
  }
  // Runs InitInstance on the loop; `whileRunning` runs on this thread once the main window is
  // up, and must end it. Answers the journal.
  Journal Start(const std::vector<std::string>& args,
                const std::function<void()>& whileRunning = {}) {
    // A new app on each Start shares the fixture's fakes and journal, so a test that starts twice
    // gets a separate journal from each call.
    app = std::make_unique<CHtmlNivoraApp>(parts, services, startup, tunables);
    std::promise<bool> done;
    std::future<bool> result = done.get_future();
    // The lambda captures by reference; the locals stay alive because the future is waited on
    // before Start returns.
    ui::PostToUiThread([&] { done.set_value(app->InitInstance(args)); });
    if (whileRunning) {
      bool up = false;
      // Polls up to 500 times at 10 ms, about five seconds, for the main window to exist before
      // running the test's action.
      for (int i = 0; i < 500 && !up; ++i) {
        ui::InvokeOnUiThread([&] { up = CHtmlNivoraDlg::MainWindow() != nullptr; });
        if (!up) std::this_thread::sleep_for(10ms);
      }
      EXPECT_TRUE(up);
      // The action runs on the test thread, not on the loop; if it never ends the app, the 20
      // second wait below fails.
      if (up) whileRunning();
    }
    EXPECT_EQ(result.wait_for(20s), std::future_status::ready);
    // InitInstance answers false in every case here, a normal end included; the Outcome() value
    // tells the cases apart.
    EXPECT_FALSE(result.get());
    Journal out;
    // Swapping on the UI thread avoids racing the loop's own journal writes, and it leaves the
    // fixture's journal empty for the next Start.
    ui::InvokeOnUiThread([&] { out.swap(journal); });
    return out;
  }
  static void ExitFromTray() { headless::ChooseTrayCommand(CMD_TRAY_EXIT); }
  static bool Has(const Journal& j, const std::string& entry) {
    return std::find(j.begin(), j.end(), entry) != j.end();
  }

  // Members are destroyed in reverse order: the app and the fakes go first, then the loop, and the
  // temporary folders outlast both.
  testsupport::TempDir home, runtime;
  headless::UiThread loop;
  Journal journal;
  FakeParts parts{journal};
  FakeServices services{journal};
  FakeStartup startup{journal};
  AppTunables tunables;
  std::unique_ptr<CHtmlNivoraApp> app;
};

TEST(AppCommandLine, DashPAndItsPathAsOneArgumentOrAsTwo) {
  // "-p" is joined to the next argument by one space, or is kept when it already arrives with its
  // path as one argument.
  EXPECT_EQ(CHtmlNivoraApp::CommandLineOf({"-p", "/a b.exe"}), "-p /a b.exe");
  EXPECT_EQ(CHtmlNivoraApp::CommandLineOf({"-p /a b.exe"}), "-p /a b.exe");
  // A lone "-p", no arguments, or any other argument gives an empty command line.
  EXPECT_EQ(CHtmlNivoraApp::CommandLineOf({"-p"}), "");
  EXPECT_EQ(CHtmlNivoraApp::CommandLineOf({}), "");
  EXPECT_EQ(CHtmlNivoraApp::CommandLineOf({"hide"}), "");
}

TEST_F(AppTest, WithoutAnAccountTheLoginComesFirstAndCancellingItEndsWithoutAWindowOrTray) {
  const Journal j = Start({});
  // With no user file, the login dialog follows the version check and resource extraction; its
  // default answer of 2 cancels it, and nothing further is journalled.
  EXPECT_EQ(j, (Journal{"CheckReaderVersion", "ExtractSharedResources", "login dialog"}));
  EXPECT_EQ(app->Outcome(), StartOutcome::LoginCancelled);
  EXPECT_FALSE(headless::GetTrayState().present);
  ui::InvokeOnUiThread([] { EXPECT_EQ(CHtmlNivoraDlg::MainWindow(), nullptr); });
}

TEST_F(AppTest, ALoginThatLeavesAnAccountRunsTheMainWindowUntilTheTrayExit) {
  // Filling the user singleton before answering 1 is what lets the start go on past the login to
  // the main window.
  parts.loginAnswer = [] {
    CUserInfo::Instance().username = "bmFtZQ--";
    CUserInfo::Instance().password = "pw";
    CUserInfo::Instance().userid = "7";
    return 1;
  };
  const Journal j = Start({}, [] {
    EXPECT_TRUE(headless::GetTrayState().present);
    ExitFromTray();
  });
  EXPECT_EQ(app->Outcome(), StartOutcome::Ended);
  ASSERT_GE(j.size(), 4u);
  // The login is followed directly by LoadShelfLists, the first step of the main window.
  EXPECT_EQ(j[2], "login dialog");
  EXPECT_EQ(j[3], "LoadShelfLists");
  EXPECT_TRUE(Has(j, "StopAllTransfersAndWait"));
  EXPECT_FALSE(headless::GetTrayState().present);
}

TEST_F(AppTest, TheClientModeChoosesTheSkinAndToolbarFiles) {
  struct Case {
    std::string clientMode;  // empty: no user file
    std::string skin, toolbar;
  };
  // client_mode "1" and no user file both give the first skin and toolbar files, and "0" gives the
  // second pair; only the case with no user file shows the login.
  for (const Case& c : std::vector<Case>{{"1", "WinSkin.xml", "ToolBar.xml"},
                                         {"0", "WinSkin2.xml", "ToolBar2.xml"},
                                         {"", "WinSkin.xml", "ToolBar.xml"}}) {
    // Removes the user folder and clears the singleton, so an earlier case's account does not
    // carry into this one.
    std::filesystem::remove_all(home.path() + "/quorvex.com");
    CUserInfo::Instance().ClearUser();
    if (!c.clientMode.empty()) WriteUser(c.clientMode);
    parts.loginAnswer = [] {
      CUserInfo::Instance().username = "n";
      CUserInfo::Instance().password = "p";
      CUserInfo::Instance().userid = "1";
      return 1;
    };
    const Journal j = Start({}, ExitFromTray);
    EXPECT_EQ(app->SkinFile(), c.skin) << "client_mode " << c.clientMode;
    EXPECT_TRUE(Has(j, "create toolbar " + c.toolbar)) << "client_mode " << c.clientMode;
    EXPECT_EQ(Has(j, "login dialog"), c.clientMode.empty());
  }
}

TEST_F(AppTest, AHeldLockWhoseHolderNeverAnswersEndsTheStartWithAMessage) {
  WriteUser("1");
  // Another holder of the lock that never answers: a second instance beside it would overwrite
  // its shelf lists, so this start says so and ends.
  instance::LockResult held = instance::AcquireInstanceLock("muravel3.0", tunables.instance);
  ASSERT_TRUE(held.lock);
  // The start keeps asking the holder for at least this long before giving up, which the
  // elapsed-time check below confirms.
  tunables.instance.handOverTimeout = 600ms;
  headless::TakeShownMessageBoxes();
  const auto start = std::chrono::steady_clock::now();
  // The journal is empty because the start ends before any fake is called.
  EXPECT_EQ(Start({}), Journal{});
  EXPECT_GE(std::chrono::steady_clock::now() - start, 600ms);  // it kept asking for a while
  EXPECT_EQ(app->Outcome(), StartOutcome::NoAnswer);
  const auto boxes = headless::TakeShownMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, Utf8ToSystem("Muravel 已在运行，但没有响应。请稍后再试。"));
  EXPECT_FALSE(headless::GetTrayState().present);
}

TEST_F(AppTest, WhereTheRuntimeFolderCannotHoldTheLockTheApplicationFolderHoldsIt) {
  WriteUser("1");
  // This folder does not exist, so the lock falls back to the application folder under the
  // temporary home.
  tunables.instance.folder = runtime / "missing/folder";
  tunables.instance.handOverTimeout = 300ms;
  // Another start holds the lock in the application folder (the same fallback): this one
  // never runs beside it.
  const std::string appFolder = home / "quorvex.com/muravel3.0";
  std::filesystem::create_directories(appFolder);
  instance::InstanceTunables there = tunables.instance;
  there.folder = appFolder;
  instance::LockResult held = instance::AcquireInstanceLock("muravel3.0", there);
  ASSERT_TRUE(held.lock);
  headless::TakeShownMessageBoxes();
  EXPECT_EQ(Start({}), Journal{});
  EXPECT_EQ(app->Outcome(), StartOutcome::NoAnswer);
  EXPECT_EQ(headless::TakeShownMessageBoxes().size(), 1u);
  // Free: this start takes it there and runs.
  held.lock.reset();
  Start({}, ExitFromTray);
  EXPECT_EQ(app->Outcome(), StartOutcome::Ended);
  EXPECT_TRUE(std::filesystem::exists(appFolder + "/muravel3.0.lock"));
}

TEST_F(AppTest, AHolderThatListensLateIsWaitedForAndOneThatEndsLeavesTheLockToThisStart) {
  WriteUser("1");
  // The holder starts listening a moment after a later start first asked: the later start
  // waits for it and is forwarded.
  {
    instance::LockResult held = instance::AcquireInstanceLock("muravel3.0", tunables.instance);
    ASSERT_TRUE(held.lock);
    std::unique_ptr<instance::InstanceListener> listener;
    std::atomic<int> raises{0};
    std::thread late([&] {
      std::this_thread::sleep_for(400ms);
      instance::InstanceHandlers handlers;
      handlers.raise = [&] { ++raises; return true; };
      // The listener appears 400 ms after the later start first asks, inside its hand-over
      // timeout, so the start waits and forwards instead of failing.
      listener = instance::ListenAsInstance("muravel3.0", handlers, tunables.instance);
    });
    EXPECT_EQ(Start({"-p", "/issue two.exe"}), Journal{});
    late.join();
    EXPECT_EQ(app->Outcome(), StartOutcome::Forwarded);
    // An empty call on the loop lets work already queued there run before raises is read.
    ui::InvokeOnUiThread([] {});
    EXPECT_EQ(raises, 1);
    // The listener is destroyed on the UI thread.
    ui::InvokeOnUiThread([&] { listener.reset(); });
  }
  // The holder ends without ever answering: its lock is free, and this start runs.
  {
    instance::LockResult held = instance::AcquireInstanceLock("muravel3.0", tunables.instance);
    ASSERT_TRUE(held.lock);
    // The holder releases its lock after 400 ms without ever listening, and the start that was
    // waiting then takes the lock and runs.
    std::thread ends([&] {
      std::this_thread::sleep_for(400ms);
      held.lock.reset();
    });
    Start({}, ExitFromTray);
    ends.join();
    EXPECT_EQ(app->Outcome(), StartOutcome::Ended);
  }
}

TEST_F(AppTest, ANewerInstalledCopyTakesOver) {
  WriteUser("1");
  startup.handOver = true;
  // The hand-over ends the start right after the version check, before resources are extracted.
  EXPECT_EQ(Start({}), (Journal{"CheckReaderVersion"}));
  EXPECT_EQ(app->Outcome(), StartOutcome::HandedOver);
}

TEST_F(AppTest, AProgramFileWithItsOwnIssueOpensItOnItsFirstStart) {
  WriteUser("1");
  startup.ownIssueFirstOpen = true;
  const Journal j = Start({}, [] {
    ui::InvokeOnUiThread([] {});  // the posted open runs
    ExitFromTray();
  });
  EXPECT_TRUE(Has(j, "reader.OpenIssue(/own/issue.exe,)"));
}

TEST_F(AppTest, TheRunningInstanceAnswersDuringItsLoginAndOpensTheForwardedIssueAfterIt) {
  bool raised = false, forwarded = false;
  parts.loginAnswer = [&] {
    // While the login is up (its loop runs), a later start raises and hands over.
    std::thread later([&] {
      raised = instance::RaiseRunningInstance("muravel3.0", tunables.instance);
      forwarded = instance::SendCopyDataToRunningInstance("muravel3.0", 0, "-p /issue two.exe",
                                                          tunables.instance);
    });
    // Pumping the loop inside the login lets the running instance answer the raise and receive the
    // forwarded command line while the dialog is still up.
    ui::PumpUntil([&] { return forwarded; }, 10s);
    later.join();
    CUserInfo::Instance().username = "n";
    CUserInfo::Instance().password = "p";
    CUserInfo::Instance().userid = "1";
    return 1;
  };
  const Journal j = Start({}, [] {
    ui::InvokeOnUiThread([] {});
    ExitFromTray();
  });
  EXPECT_TRUE(raised);
  EXPECT_TRUE(forwarded);
  // The forwarded path opens only after the login has ended and the main window is up, with an
  // empty price.
  EXPECT_TRUE(Has(j, "reader.OpenIssue(/issue two.exe,)"));
}

}  // namespace
