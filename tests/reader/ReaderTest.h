// The ground of the reader host tests: the page view ground (a recording main window on the
// headless loop), the loopback server on a free port, the reader window and the read page view
// in the main window, issue files made by muravel-pack from a small fixture, the stand-in store
// and a one-reply peer for the purchase.
#pragma once

#include "content/MyMemFile.h"
#include "reader/FlashPlayerWnd.h"
#include "reader/IssueOpener.h"
#include "reader/ReadHtmlView.h"
#include "reader/ReaderTunables.h"
#include "tests/web/WebTest.h"

#include <memory>
#include <string>
#include <vector>

namespace readertest {

using namespace std::chrono_literals;
using webtest::PageLog;

// How an issue file is made.
struct IssueRecipe {
  std::string type = "mag";
  std::string pid = "55002";
  std::string priceFlag = "1";
  std::string readerKind = "0";
  std::string price = "6.00";
};

class ReaderTest : public webtest::WebTest {
 protected:
  ReaderTest();
  ~ReaderTest() override;

  // Makes an issue file from the fixture folder; its path.
  std::string MakeIssue(const IssueRecipe& recipe);
  // The fixture's page index, as the file holds it.
  std::string FixtureStream() const;
  // GET of a loopback server path ("mag/55002/stream"); the body, or "<failed>".
  std::string Served(const std::string& path) const;
  // Starts the stand-in store on a free port and points the views' hosts at it.
  bool StartStore();
  // Starts a peer answering every request with `replyUtf8` after `delaySeconds`.
  bool StartReplyPeer(const std::string& replyUtf8, double delaySeconds = 0);
  // Logs the user record in as the stand-in store's account (id, password, name).
  void LogIn(const std::string& id, const std::string& password, const std::string& name);
  // The movie view of the reader window now (null without a movie).
  platform::ui::WebView* MovieView();
  // Records every CallFunction the movie gets into m_movieLog.
  void RecordMovie();
  // The movie asks the host; its return value.
  std::optional<std::string> Flash(const std::string& name, const std::vector<std::string>& args);
  // Waits (bounded) until `done` holds, checking on the loop thread.
  bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 15s);
  // The 11000 messages sent since the last TakeSent, as their lParam values.
  std::vector<std::intptr_t> ReaderSwitches(const std::vector<webtest::SentMessage>& sent) const;

  testsupport::TempDir m_work;
  int m_port = 0;
  std::string m_moviePath;
  const std::string m_movie = "<!DOCTYPE html><html><body>reader movie</body></html>";
  std::unique_ptr<CFlashPlayerWnd> m_reader;
  std::unique_ptr<CReadHtmlView> m_readView;
  std::unique_ptr<CIssueOpener> m_opener;
  int m_issueLogins = 0, m_logins = 0;
  // The purchases the opener reported as ended: "type/pid title bought message" (UTF-8).
  std::vector<std::string> m_purchases;
  std::string m_issueLoginOf;       // "type/pid" of the last opening's login
  std::function<void()> m_onLogin;  // what a login dialog does (default: cancelled)
  int m_readerKind = -1;
  PageLog m_movieLog;
  testsupport::ChildProcess m_store, m_peer;
  int m_storePort = 0, m_peerPort = 0;
};

}  // namespace readertest
