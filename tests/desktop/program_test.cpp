// The real program under Xvfb against the stand-in store, driven through its automation socket:
// each page is shown and photographed, a second start with an issue file raises the running
// window and the issue opens there, an issue file started directly opens its own issue, and the
// tray's exit ends the program.
#include "platform/instance.h"
#include "tests/desktop/DesktopTest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

using namespace desktoptest;

std::string ProgramPath() { return std::string(MURAVEL_BINARY_DIR) + "/app/main/muravel"; }
std::string Pack() { return std::string(MURAVEL_BINARY_DIR) + "/tools/muravel-pack/muravel-pack"; }

// Polls `done` (not the GTK loop: the program runs in processes of its own).
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 40s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return done();
}

// A fresh home, runtime folder and store for one program run.
class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(ProgramPath())) GTEST_SKIP() << "muravel is not built";
    m_port = testsupport::FreeLoopbackPort();
    const std::string base = "http://127.0.0.1:" + std::to_string(m_port);
    m_env.emplace_back(std::make_unique<testsupport::ScopedEnv>("HOME", m_home.path().c_str()));
    m_env.emplace_back(std::make_unique<testsupport::ScopedEnv>("XDG_RUNTIME_DIR", m_runtime.path().c_str()));
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "DBUS_SESSION_BUS_ADDRESS"})
      m_env.emplace_back(std::make_unique<testsupport::ScopedEnv>(name, nullptr));
    for (const char* name : {"MURAVEL_API_SERVER", "MURAVEL_WEB_SERVER", "MURAVEL_ACCOUNT_SITE"})
      m_env.emplace_back(std::make_unique<testsupport::ScopedEnv>(name, base.c_str()));
    m_env.emplace_back(std::make_unique<testsupport::ScopedEnv>("MURAVEL_LOOPBACK_PORT", "0"));
    m_socket = m_runtime / "automation.sock";
    m_env.emplace_back(std::make_unique<testsupport::ScopedEnv>("MURAVEL_AUTOMATION", m_socket.c_str()));
    ASSERT_TRUE(m_store.Start({"python3", testsupport::SourceDir() + "/tools/demo-store/store.py",
                               "--port", std::to_string(m_port), "--data", m_runtime / "store",
                               "--program", ProgramPath(), "--pack", Pack(), "--no-prebuild",
                               "--quiet"}));
    ASSERT_TRUE(testsupport::WaitForPort(m_port, 20s));
  }
  // The remembered account of the stand-in store's demo user.
  void RememberAccount() {
    const std::string folder = m_home / ".local/share/quorvex.com/muravel3.0/Data";
    std::filesystem::create_directories(folder);
    testsupport::WriteFileOrDie(
        folder + "/user.xml",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<userInfo><userid>1</userid>"
        "<username>ZGVtbw--</username><password>demo123</password><money>100.00</money>"
        "<client_mode>0</client_mode></userInfo>\r\n");
  }
  // An issue file: a copy of the program carrying a small HTML issue.
  std::string MakeIssue(const std::string& pid, const std::string& title, bool openAtFirstStart) {
    const std::string content = m_runtime / ("content" + pid);
    std::filesystem::create_directories(content);
    const std::string page =
        "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><style>"
        "body{margin:0;font:16px/1.6 sans-serif;background:#faf7f2;color:#2a2a2a}"
        "article{max-width:680px;margin:48px auto;padding:40px 48px;background:#fff;"
        "border-radius:12px;box-shadow:0 2px 10px rgba(0,0,0,.08)}h1{margin:0 0 8px}"
        "</style></head><body><article><h1>" + title + "</h1><p>第 1 页 · 本期导读</p>"
        "<p>这是测试期刊的正文。每一页都由程序内置的服务器从期刊文件中提供。</p>"
        "</article></body></html>";
    testsupport::WriteFileOrDie(content + "/view2.html", page);
    testsupport::WriteFileOrDie(content + "/view1.html", page);
    const std::string out = m_runtime / ("issue" + pid + ".exe");
    testsupport::ChildProcess pack;
    EXPECT_TRUE(pack.Start({Pack(), "issue", "--program", ProgramPath(), "--folder", content, "--out",
                            out, "--pid", pid, "--name", title, "--date", "2026-01", "--type",
                            "book", "--price-flag", "0", "--reader-kind", "1",
                            "--open-at-first-start", openAtFirstStart ? "1" : "0"}));
    EXPECT_EQ(pack.Wait(60s), 0);
    std::filesystem::permissions(out, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    return out;
  }
  std::string Ask(const std::string& request) {
    AutomationClient client(m_socket);
    return client.ok() ? client.Ask(request) : std::string();
  }
  // The answer of the views request.
  std::string Views() { return Ask(R"({"cmd":"views"})"); }
  // The part of the views answer about view `index`.
  std::string View(int index) {
    const std::string all = Views();
    const std::size_t at = all.find("{\"index\":" + std::to_string(index) + ",");
    if (at == std::string::npos) return {};
    return all.substr(at, all.find('}', at) - at + 1);
  }
  // The index of the view whose address holds `part` (-1 when none): the reader's views are
  // made when the reader is, so their place in the list is not fixed.
  int ViewAt(const std::string& part) {
    const std::string all = Views();
    const std::size_t url = all.find(part);
    if (url == std::string::npos) return -1;
    const std::size_t at = all.rfind("{\"index\":", url);
    return at == std::string::npos ? -1 : std::atoi(all.c_str() + at + 9);
  }
  bool Loaded(int index) {
    return Ask(R"({"cmd":"eval","view":)" + std::to_string(index) +
               R"(,"script":"document.readyState"})")
               .find("\"complete\"") != std::string::npos;
  }
  void Shoot(const std::string& name) {
    std::this_thread::sleep_for(500ms);  // the last paint of the page reaches the screen
    const std::string path = OutputPath(name);
    EXPECT_NE(Ask(R"({"cmd":"screenshot","path":")" + path + "\"}").find("\"ok\":true"),
              std::string::npos)
        << path;
  }

  testsupport::TempDir m_home, m_runtime;
  std::vector<std::unique_ptr<testsupport::ScopedEnv>> m_env;
  std::string m_socket;
  int m_port = 0;
  testsupport::ChildProcess m_store;
};

TEST_F(Program, EachPageShowsASecondStartOpensItsIssueHereAndTheTrayExitEnds) {
  RememberAccount();
  const std::string issue = MakeIssue("90001", "测试期刊 一月号", false);
  const std::string ownIssue = MakeIssue("90002", "自带期刊", true);
  testsupport::ChildProcess first;
  ASSERT_TRUE(first.Start({ProgramPath()}));
  // Views in their order of creation: magazine store, bookshelf, read page, book store (the
  // reader window makes its own view only when an issue opens there).
  ASSERT_TRUE(Eventually([&] { return View(0).find("/ebooks/magazine/") != std::string::npos; }))
      << Views();
  ASSERT_TRUE(Eventually([&] { return Loaded(0); }));
  Shoot("program-magazine-store.png");

  // The toolbar's tabs (ToolBar2.xml: the toolbar at x 180, its buttons 85 apart from 0).
  Ask(R"({"cmd":"click","x":305,"y":26})");
  ASSERT_TRUE(Eventually([&] { return View(3).find("\"visible\":true") != std::string::npos; }))
      << Views();
  EXPECT_NE(View(3).find("/ebooks/nivora/"), std::string::npos) << View(3);
  ASSERT_TRUE(Eventually([&] { return Loaded(3); }));
  Shoot("program-book-store.png");
  Ask(R"({"cmd":"click","x":390,"y":26})");
  ASSERT_TRUE(Eventually([&] { return View(1).find("\"visible\":true") != std::string::npos; }))
      << Views();
  ASSERT_TRUE(Eventually([&] { return Loaded(1); }));
  // The data folder's own shelf page, told who is logged in.
  EXPECT_NE(View(1).find("/Bookshelf2.html"), std::string::npos) << View(1);
  EXPECT_TRUE(Eventually([&] {
    return Ask(R"js({"cmd":"eval","view":1,"script":"g_userId + '|' + $('#panel_net').hasClass('logged-out')"})js")
               .find("1|false") != std::string::npos;
  })) << Ask(R"({"cmd":"eval","view":1,"script":"g_userId"})");
  Shoot("program-bookshelf.png");

  // A second start with "-p" and the path as two arguments: it ends, and the issue opens here.
  // (Later starts get no automation socket: theirs would replace the running program's.)
  testsupport::ChildProcess second;
  {
    testsupport::ScopedEnv quiet("MURAVEL_AUTOMATION", nullptr);
    ASSERT_TRUE(second.Start({ProgramPath(), "-p", issue}));
  }
  EXPECT_EQ(second.Wait(30s), 0);
  int reader = -1;
  ASSERT_TRUE(Eventually([&] {
    reader = ViewAt("/book/90001/view2.html");
    return reader >= 0 && View(reader).find("\"visible\":true") != std::string::npos;
  })) << Views();
  ASSERT_TRUE(Eventually([&] { return Loaded(reader); }));
  Shoot("program-reader.png");

  // An issue file started directly hands its own issue over on its first start.
  testsupport::ChildProcess third;
  {
    testsupport::ScopedEnv quiet("MURAVEL_AUTOMATION", nullptr);
    ASSERT_TRUE(third.Start({ownIssue}));
  }
  EXPECT_EQ(third.Wait(30s), 0);
  ASSERT_TRUE(Eventually([&] { return ViewAt("/book/90002/view2.html") >= 0; }))
      << Views();

  // The store switches to the enterprise mode: the frame, the toolbar and the shelf of that
  // mode come in place.
  Ask(R"js({"cmd":"eval","view":0,"script":"window.external.C_SetUserMode('enter'); 1"})js");
  ASSERT_TRUE(Eventually([&] { return View(1).find("/Bookshelf.html") != std::string::npos; }))
      << Views();
  Ask(R"({"cmd":"send","message":11000,"wparam":11003,"lparam":0})");
  ASSERT_TRUE(Eventually([&] {
    return View(1).find("\"visible\":true") != std::string::npos && Loaded(1);
  })) << Views();
  Shoot("program-bookshelf-enterprise.png");

  // The tray's exit ends the program.
  Ask(R"({"cmd":"send","message":273,"wparam":32772,"lparam":0})");
  EXPECT_EQ(first.Wait(20s), 0);
}

// Twenty starts at the same moment make exactly one instance, with nothing running before and
// with one running: every later start waits its turn for the running one and ends.
TEST_F(Program, TwentyStartsAtOnceMakeExactlyOneInstance) {
  RememberAccount();
  constexpr int kStarts = 20;
  using Starts = std::vector<std::unique_ptr<testsupport::ChildProcess>>;
  // Each start waits for the same file, then runs the program with an automation socket of
  // its own (only a start that becomes the instance shows a main window there).
  auto startAtOnce = [&](const std::string& tag) {
    const std::string go = m_runtime / ("go-" + tag);
    Starts starts;
    for (int i = 0; i < kStarts; ++i) {
      starts.push_back(std::make_unique<testsupport::ChildProcess>());
      const std::string socket = m_runtime / (tag + std::to_string(i) + ".sock");
      EXPECT_TRUE(starts.back()->Start(
          {"sh", "-c",
           "while [ ! -e \"$0\" ]; do sleep 0.01; done; MURAVEL_AUTOMATION=\"$1\" exec \"$2\"",
           go, socket, ProgramPath()}));
    }
    std::this_thread::sleep_for(300ms);  // every shell is waiting
    testsupport::WriteFileOrDie(go, "");
    return starts;
  };
  // How many of `starts` still run once the others ended (or the time is up).
  auto settle = [&](Starts& starts, int running) {
    std::vector<bool> ended(starts.size(), false);
    int left = static_cast<int>(starts.size());
    const auto deadline = std::chrono::steady_clock::now() + 150s;
    while (left > running && std::chrono::steady_clock::now() < deadline) {
      for (std::size_t i = 0; i < starts.size(); ++i) {
        if (ended[i]) continue;
        const int code = starts[i]->Wait(50ms);
        if (code != -1) {
          EXPECT_EQ(code, 0) << "start " << i;
          ended[i] = true;
          --left;
        }
      }
    }
    // Nobody else comes up late.
    std::this_thread::sleep_for(2s);
    for (std::size_t i = 0; i < starts.size(); ++i)
      if (!ended[i] && starts[i]->Wait(0ms) != -1) ended[i] = true, --left;
    std::vector<std::size_t> alive;
    for (std::size_t i = 0; i < starts.size(); ++i)
      if (!ended[i]) alive.push_back(i);
    return alive;
  };
  auto answers = [&](const std::string& socket) {
    AutomationClient client(socket);
    return client.ok() &&
           client.Ask(R"({"cmd":"views"})").find("/ebooks/magazine/") != std::string::npos;
  };

  // Nothing runs: one of the twenty becomes the instance, the others hand over to it.
  Starts first = startAtOnce("a");
  const std::vector<std::size_t> alive = settle(first, 1);
  ASSERT_EQ(alive.size(), 1u) << "instances running";
  const std::string socket = m_runtime / ("a" + std::to_string(alive[0]) + ".sock");
  ASSERT_TRUE(Eventually([&] { return answers(socket); }, 60s));
  int windows = 0;
  for (int i = 0; i < kStarts; ++i) windows += answers(m_runtime / ("a" + std::to_string(i) + ".sock"));
  EXPECT_EQ(windows, 1) << "starts that show a main window";

  // One runs: twenty more at once all hand over and end; it still runs, alone.
  Starts more = startAtOnce("b");
  EXPECT_TRUE(settle(more, 0).empty()) << "later starts still running";
  EXPECT_EQ(first[alive[0]]->Wait(0ms), -1);
  EXPECT_TRUE(answers(socket));
  for (int i = 0; i < kStarts; ++i)
    EXPECT_FALSE(answers(m_runtime / ("b" + std::to_string(i) + ".sock"))) << i;

  AutomationClient client(socket);
  client.Ask(R"({"cmd":"send","message":273,"wparam":32772,"lparam":0})");
  EXPECT_EQ(first[alive[0]]->Wait(20s), 0);
}

// A start while another process holds the instance lock but never answers (hung): it says so
// and ends, never starting beside it.
TEST_F(Program, AStartBesideAHolderThatNeverAnswersSaysSoAndEnds) {
  RememberAccount();
  platform::instance::LockResult held = platform::instance::AcquireInstanceLock("muravel3.0");
  ASSERT_TRUE(held.lock);
  testsupport::ChildProcess program;
  ASSERT_TRUE(program.Start({ProgramPath()}));
  std::string tops;
  ASSERT_TRUE(Eventually([&] {
    tops = Ask(R"({"cmd":"toplevels"})");
    return tops.find("没有响应") != std::string::npos;
  }, 60s)) << tops;
  EXPECT_NE(tops.find("Muravel 已在运行，但没有响应。请稍后再试。"), std::string::npos) << tops;
  EXPECT_EQ(tops.find("/ebooks/"), std::string::npos);
  EXPECT_EQ(Views().find("\"index\":0"), std::string::npos) << "no page view was made";
  std::this_thread::sleep_for(500ms);
  const std::string shot = OutputPath("program-instance-no-answer.png");
  EXPECT_NE(Ask(R"({"cmd":"screenshot","screen":true,"path":")" + shot + "\"}").find("\"ok\":true"),
            std::string::npos);
  // The user reads it and presses Enter: the start ends.
  Ask(R"({"cmd":"key","keys":"Return"})");
  EXPECT_EQ(program.Wait(20s), 0);
}

// The automation socket runs script in pages with native rights: it is the user's alone, made
// 0600 under any umask, and another user that reaches it anyway gets no answer.
TEST_F(Program, TheAutomationSocketIsTheUsersAloneWhateverTheUmask) {
  RememberAccount();
  testsupport::ChildProcess program;
  ASSERT_TRUE(program.Start({"sh", "-c", "umask 000; exec \"$0\"", ProgramPath()}));
  ASSERT_TRUE(Eventually([&] { return View(0).find("/ebooks/magazine/") != std::string::npos; }))
      << Views();
  struct stat info{};
  ASSERT_EQ(::stat(m_socket.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  if (::getuid() == 0) {
    // Another user (nobody) that could connect (the mode opened up by hand) is closed
    // unanswered; this user is still served.
    ASSERT_EQ(::chmod(m_socket.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(m_runtime.path().c_str(), 0711), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
      AutomationClient other(m_socket);
      if (!other.ok()) ::_exit(4);
      ::_exit(other.Ask(R"({"cmd":"views"})").empty() ? 0 : 5);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: no other user, 4: no connect, 5: answered";
  }
  EXPECT_NE(Views().find("/ebooks/magazine/"), std::string::npos);
  Ask(R"({"cmd":"send","message":273,"wparam":32772,"lparam":0})");
  EXPECT_EQ(program.Wait(20s), 0);
}

TEST_F(Program, WithoutAnAccountTheLoginComesFirstAndCancellingItEndsTheProgram) {
  testsupport::ChildProcess program;
  ASSERT_TRUE(program.Start({ProgramPath()}));
  ASSERT_TRUE(Eventually([&] { return View(0).find("login.html") != std::string::npos; }))
      << Views();
  ASSERT_TRUE(Eventually([&] { return Loaded(0); }));
  Shoot("program-login.png");
  Ask(R"({"cmd":"eval","view":0,"script":"document.getElementById('close_button').click(); 1"})");
  EXPECT_EQ(program.Wait(20s), 0);
}

}  // namespace
