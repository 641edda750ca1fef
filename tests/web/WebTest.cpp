/*
 * Sets up and tears down the shared ground of the page view tests. The constructor points the
 * application paths at a temporary home and writes an error page into the data folder. It also
 * points the view hosts at local ports, resets the user and drains the headless queues, and
 * creates a recording main window on the loop thread. The destructor undoes these steps. Page
 * switches reaching the window and events reaching the sink both end up in one lock-guarded list
 * through Record, which TakeSent empties.
 */
#include "tests/web/WebTest.h"

#include "download/DownLoadManager.h"
#include "platform/fs.h"
#include "store/MagInfo.h"

#include <fstream>
#include <sstream>

namespace webtest {

// HOME becomes the temporary home, and XDG_DATA_HOME and XDG_CONFIG_HOME are cleared to null for
// the test's lifetime.
WebTest::WebTest()
    : m_envHome("HOME", m_home.path().c_str()),
      m_envData("XDG_DATA_HOME", nullptr),
      m_envConfig("XDG_CONFIG_HOME", nullptr) {
  platform::fs::CreateFolder(m_home.path() + "/roaming");
  paths().SetRoamingFolderForTest(m_home.path() + "/roaming");
  paths().SetVolumeRootsForTest({{m_home.path() + "/", true, 1ull << 40}});
  paths().SetConfigStore(&m_config);
  // The roaming folder, the volume roots and the config store are all set before InitPaths, so the
  // paths it derives come from these overrides.
  paths().InitPaths();
  platform::fs::CreateFolder(DataFolder());
  // DataFolder ends in a slash, so a file name can simply be appended to it.
  testsupport::WriteFileOrDie(DataFolder() + "Error.html", "<html>error</html>");
  HtmlViewTunables tunables;
  tunables.dataFolder = DataFolder();
  tunables.hosts.apiServer = "http://127.0.0.1:18180";
  tunables.hosts.webServer = "http://127.0.0.1:18181";
  tunables.hosts.accountSite = "http://127.0.0.1:18182";
  SetHtmlViewTunables(tunables);
  // Every test starts with no user, no login in this run and Personal mode. The three Take calls
  // discard whatever message boxes, URLs and files earlier tests left queued.
  user().ClearUser();
  CAccount::Instance().SetLoginThisRun(false);
  CUserInfo::SetClientMode(ClientMode::Personal);
  platform::headless::TakeShownMessageBoxes();
  platform::headless::TakeOpenedUrls();
  platform::headless::TakeShownFiles();
  // The window is created on the loop thread, where it lives and where its messages are handled.
  OnUi([this] {
    platform::ui::WindowOptions options;
    options.rect = {0, 0, 1127, 735};
    options.title = "MuravelV3.0";
    options.visible = true;
    m_main = platform::ui::CreateWindow(
        options, [this](unsigned message, std::uintptr_t code, std::intptr_t lParam) {
          // Only page switches are recorded; any other message returns 0 and leaves no record.
          if (message != WM_APP_NAVIGATE) return std::intptr_t{0};
          SentMessage sent;
          sent.message = message;
          sent.code = code;
          sent.lParam = lParam;
          Record(sent);
          return std::intptr_t{0};
        });
    SetAppMainWindow(m_main.get());
  });
  // From here on, the views' events go to m_events, which converts each event and records it
  // alongside the page switches.
  SetAppEventSink(&m_events);
}

void WebTest::RecordingSink::Send(AppEvent event) {
  SentMessage sent;
  sent.message = WM_APP_EVENT;
  sent.code = static_cast<std::uintptr_t>(EventCode(event));
  std::visit(
      [&sent](const auto& e) {
        using Event = std::decay_t<decltype(e)>;
        // Event types built on EventArgs copy their three strings. A ReadLocalEvent gives a pid
        // only when it carries a record, and a ClientModeEvent gives its mode. Any other type with
        // a pid member gives that pid, and a type matching none of these carries only its code.
        if constexpr (std::is_base_of_v<EventArgs, Event>) {
          sent.first = e.first;
          sent.second = e.second;
          sent.third = e.third;
        } else if constexpr (std::is_same_v<Event, ReadLocalEvent>) {
          if (e.record) sent.pid = e.record->pid;
        } else if constexpr (std::is_same_v<Event, ClientModeEvent>) {
          sent.mode = e.mode;
        } else if constexpr (requires { e.pid; }) {
          sent.pid = e.pid;
        }
      },
      event);
  // Record takes m_sentLock because events may be sent from any thread.
  m_test.Record(sent);
}

void WebTest::Record(const SentMessage& sent) {
  std::lock_guard<std::mutex> hold(m_sentLock);
  m_sent.push_back(sent);
}

WebTest::~WebTest() {
  // The sink is cleared only if it is still this fixture's, so a sink installed by someone else is
  // left in place.
  if (GetAppEventSink() == &m_events) SetAppEventSink(nullptr);
  // The window is released on the loop thread, after the application has stopped pointing at it.
  OnUi([this] {
    SetAppMainWindow(nullptr);
    m_main.reset();
  });
  SetHtmlViewTunables({});
  paths().SetConfigStore(nullptr);
  paths().SetVolumeRootsForTest({});
  paths().SetRoamingFolderForTest("");
  user().ClearUser();
  // The client mode is set back to Enterprise, while the constructor set Personal for the tests.
  CUserInfo::SetClientMode(ClientMode::Enterprise);
  platform::headless::TakeShownMessageBoxes();
}

void WebTest::RecordPage(platform::ui::WebView* view, const std::vector<std::string>& names,
                         PageLog& log) {
  for (const std::string& name : names) {
    platform::headless::SetPageFunction(
        view, name, [&log, name](const std::vector<std::string>& args) {
          std::string call = name + "(";
          for (std::size_t i = 0; i < args.size(); ++i) call += (i ? "|" : "") + args[i];
          log.Add(call + ")");
          return std::optional<std::string>("");
        });
  }
}

void WebTest::Load(CKelvHtmlView& view, const std::string& page, ViewParent parent) {
  OnUi([&] {
    ASSERT_TRUE(view.CreateInDialog({20, 20, 984, 686}, m_main.get(), 13824, parent));
    view.Navigate2(DataFolder() + page);
  });
  OnUi([] {});  // the completion was queued behind the navigation
  // This third round runs only after the queued completion, so the document is there to check.
  OnUi([&] { ASSERT_TRUE(view.HasDocument()); });
}

std::optional<bool> WebTest::Call(CKelvHtmlView& view, const std::string& method,
                                  const std::vector<std::string>& args) {
  return platform::headless::CallNative(view.GetWebView(), method, args);
}

std::vector<SentMessage> WebTest::TakeSent() {
  std::lock_guard<std::mutex> hold(m_sentLock);
  std::vector<SentMessage> out;
  // Swapping hands over everything recorded so far and leaves the list empty for the next call.
  out.swap(m_sent);
  return out;
}

std::string WebTest::FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  // A missing file leaves the stream unopened, so nothing is copied and the result is an empty
  // string.
  text << in.rdbuf();
  return text.str();
}

}  // namespace webtest
