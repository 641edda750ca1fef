// The ground of the page view tests: a fresh home with the application folders, config.xml and
// user.xml; a data folder; the headless user-interface loop; a main window and an event sink
// that record what the views send them; and pages whose functions record their calls.
#pragma once

#include "base/AppPaths.h"
#include "platform/headless/headless.h"
#include "platform/text.h"
#include "store/ConfigFile.h"
#include "store/UserInfo.h"
#include "tests/support/TestSupport.h"
#include "web/Account.h"
#include "web/AppEvents.h"
#include "web/KelvHtmlView.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace webtest {

using namespace std::chrono_literals;

// Texts in the system code page from UTF-8 literals.
inline std::string Sys(const char* utf8) { return platform::Utf8ToSystem(utf8); }

// One page switch the main window got (WM_APP_NAVIGATE), or one event (WM_APP_EVENT).
struct SentMessage {
  unsigned message = 0;
  std::uintptr_t code = 0;           // the page command, or the event's code
  std::string first, second, third;  // EventArgs
  std::string pid;                   // the pid of a shelf record or a download event
  ClientMode mode = ClientMode::Enterprise;  // ClientModeEvent
  std::intptr_t lParam = 0;
};

// What a page's functions were called with: "Name(a|b|c)".
class PageLog {
 public:
  void Add(const std::string& call) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_calls.push_back(call);
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<std::string> out;
    out.swap(m_calls);
    return out;
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_calls;
};

// Deletes a view or dialog on the loop thread, where it lives.
struct UiDeleter {
  template <class T>
  void operator()(T* object) const {
    platform::ui::InvokeOnUiThread([object] { delete object; });
  }
};
template <class T>
using UiPtr = std::unique_ptr<T, UiDeleter>;
template <class T, class... A>
UiPtr<T> MakeView(A&&... args) {
  return UiPtr<T>(new T(std::forward<A>(args)...));
}

class WebTest : public ::testing::Test {
 protected:
  WebTest();
  ~WebTest() override;

  CAppPaths& paths() { return CAppPaths::Instance(); }
  CUserInfo& user() { return CUserInfo::Instance(); }
  std::string DataFolder() const { return m_home.path() + "/data/"; }
  // The page functions `names` of `view` record their calls into `log`.
  void RecordPage(platform::ui::WebView* view, const std::vector<std::string>& names,
                  PageLog& log);
  // Creates `view` in the recording main window on the loop and loads `page` of the data folder.
  void Load(CKelvHtmlView& view, const std::string& page,
            ViewParent parent = ViewParent::MainWindow);
  // The page calls a native method; the native answer (nothing without a bridge).
  std::optional<bool> Call(CKelvHtmlView& view, const std::string& method,
                           const std::vector<std::string>& args);
  // The page switches and events the main window got since the last call.
  std::vector<SentMessage> TakeSent();
  // Where the views' events (and a test's download manager's) go: recorded with the page
  // switches, on whatever thread sent them.
  class RecordingSink : public IAppEventSink {
   public:
    explicit RecordingSink(WebTest& test) : m_test(test) {}
    void Send(AppEvent event) override;

   private:
    WebTest& m_test;
  };
  void Record(const SentMessage& sent);
  // Runs `task` on the loop thread.
  void OnUi(const std::function<void()>& task) { platform::ui::InvokeOnUiThread(task); }
  // The text of a file, empty when it is missing.
  static std::string FileText(const std::string& path);

  testsupport::TempDir m_home;
  testsupport::ScopedEnv m_envHome, m_envData, m_envConfig;
  CConfigFile m_config;
  platform::headless::UiThread m_loop;
  std::unique_ptr<platform::ui::Window> m_main;
  std::mutex m_sentLock;
  std::vector<SentMessage> m_sent;
  RecordingSink m_events{*this};
};

}  // namespace webtest
