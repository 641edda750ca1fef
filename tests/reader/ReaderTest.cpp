/*
 * Builds and tears down the reader test fixture. The constructor starts the in-memory store's
 * loopback server, points the view tunables at its port, writes the movie file and the reader
 * tunables, then creates the read view, the reader window and the opener on the UI thread, with
 * hooks that record the reader kind and the purchase results. Helpers make issue files with the
 * pack tool, fetch served files over loopback, start the store script or a one-reply peer as child
 * processes and repoint the API host at them, and poll conditions on the UI thread. The destructor
 * undoes this in reverse.
 */
#include "tests/reader/ReaderTest.h"

#include "net/MyHttp.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "tests/content/ContentTestUtil.h"

namespace readertest {

namespace ui = platform::ui;

namespace {

// The Python peer takes the port, the reply text and the delay in seconds as arguments. It answers
// each GET with 200 and the reply bytes after sleeping, and ignores write errors from clients that
// gave up. The threading server keeps one delayed request from holding up the next.
constexpr char kReplyPeer[] = R"PY(
import http.server, sys, time
port, reply, delay = int(sys.argv[1]), sys.argv[2].encode("utf-8"), float(sys.argv[3])
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        time.sleep(delay)
        try:
            self.send_response(200)
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)
        except OSError:
            pass  # the client stopped waiting
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
)PY";

}  // namespace

ReaderTest::ReaderTest() {
  ServerSettings settings;
  // Port 0 lets the server pick a port, which is then read back from it.
  settings.port = 0;
  settings.selfTest = SelfTest::Skip;
  CMyMemFile& store = CMyMemFile::Instance();
  EXPECT_TRUE(store.StartServer(settings));
  m_port = store.Server().Port();
  HtmlViewTunables tunables = GetHtmlViewTunables();
  // Makes the views build their loopback URLs with the port actually bound.
  tunables.loopbackPort = m_port;
  SetHtmlViewTunables(tunables);
  m_moviePath = m_work / "read.swf";
  testsupport::WriteFileOrDie(m_moviePath, m_movie);
  ReaderTunables readerTunables;
  readerTunables.moviePath = m_moviePath;
  readerTunables.purchaseHttp.connectTimeoutMs = 5000;
  readerTunables.purchaseHttp.receiveIdleTimeoutMs = 10000;
  SetReaderTunables(readerTunables);
  // The opener keeps references to the reader and the read view, so it is created after them here
  // and reset before them in the destructor.
  OnUi([this] {
    m_readView = std::make_unique<CReadHtmlView>();
    ASSERT_TRUE(m_readView->CreateInDialog({20, 20, 984, 686}, m_main.get(),
                                           CReadHtmlView::kViewId, ViewParent::MainWindow));
    m_reader = std::make_unique<CFlashPlayerWnd>();
    ASSERT_TRUE(m_reader->Create(*m_main, {20, 20, 984, 686}));
    IssueOpenerHooks hooks;
    hooks.setReaderKind = [this](int kind) { m_readerKind = kind; };
    hooks.purchaseEnded = [this](const std::string& type, const std::string& pid,
                                 const std::string& title, bool bought,
                                 const std::string& message) {
      m_purchases.push_back(type + "/" + pid + " " + title + " " + (bought ? "1" : "0") + " " +
                            platform::SystemToUtf8(message));
    };
    m_opener = std::make_unique<CIssueOpener>(*m_reader, *m_readView, hooks);
  });
  // The account's login dialog: an opening's asks for its issue, the others for a login.
  CAccount::Instance().SetLoginDialogRunner([this](const LoginRequest& request) {
    // Counts the dialogs by purpose. m_onLogin lets a test act as the user, for example by logging
    // in. The runner returns 0 whether or not m_onLogin is set.
    if (request.purpose == LoginRequest::Purpose::ReadIssue) {
      ++m_issueLogins;
      m_issueLoginOf = request.issueType + "/" + request.issuePid;
    } else {
      ++m_logins;
    }
    if (m_onLogin) m_onLogin();
    return 0;
  });
}

ReaderTest::~ReaderTest() {
  // Cleared first so the account no longer holds a lambda that captures this fixture.
  CAccount::Instance().SetLoginDialogRunner(nullptr);
  OnUi([this] {
    m_opener.reset();
    m_reader.reset();
    m_readView.reset();
  });
  OnUi([] {});  // controls dropped after their last request go now
  // The store's entries are cleared before its server stops.
  CMyMemFile::Instance().Clear();
  CMyMemFile::Instance().Server().Stop();
  SetReaderTunables({});
}

std::string ReaderTest::MakeIssue(const IssueRecipe& recipe) {
  const std::string program = m_work / "program";
  // Written only if it is not already there, so several MakeIssue calls in one test share the same
  // 68-byte program file.
  if (platform::fs::GetKind(program) != platform::fs::Kind::File)
    testsupport::WriteFileOrDie(program, std::string("\x7F" "ELF", 4) + std::string(64, '\1'));
  // For the default recipe the name is "mag" + "55002" + "_" + "1" + "0" + ".exe" =
  // "mag55002_10.exe". Issues that differ in type, pid or flags get separate files.
  const std::string out = m_work / (recipe.type + recipe.pid + "_" + recipe.priceFlag +
                                    recipe.readerKind + ".exe");
  std::vector<std::string> args{"issue", "--program", program, "--folder",
                                contenttest::FixtureIssueFolder(), "--out", out, "--pid",
                                recipe.pid, "--name", "n", "--date", "d", "--type", recipe.type,
                                "--price-flag", recipe.priceFlag, "--reader-kind",
                                recipe.readerKind};
  // Recipes with an empty price leave out --price completely.
  if (!recipe.price.empty()) {
    args.push_back("--price");
    args.push_back(recipe.price);
  }
  // EXPECT rather than ASSERT, so the path is returned even when packing fails.
  EXPECT_EQ(contenttest::RunPack(args), 0);
  return out;
}

std::string ReaderTest::FixtureStream() const {
  return contenttest::ReadAll(contenttest::FixtureIssueFolder() + "/stream");
}

std::string ReaderTest::Served(const std::string& path) const {
  CMyHttp http;
  std::string body;
  // Any status other than HTTP_OK becomes "<failed>", so tests can check a missing file with the
  // same string comparison.
  if (http.Request(CStoreApi::LoopbackFileUrl(path, m_port), "", 0, "", body) != HTTP_OK)
    return "<failed>";
  return body;
}

bool ReaderTest::StartStore() {
  m_storePort = testsupport::FreeLoopbackPort();
  // The store script gets a fresh free port and its data under the work folder, and then has up to
  // 30 s to start listening.
  if (!m_store.Start({"python3", testsupport::SourceDir() + "/tools/demo-store/store.py",
                      "--port", std::to_string(m_storePort), "--data", m_work / "store",
                      "--no-prebuild", "--quiet"}))
    return false;
  if (!testsupport::WaitForPort(m_storePort, 30s)) return false;
  HtmlViewTunables tunables = GetHtmlViewTunables();
  tunables.hosts.apiServer = tunables.hosts.webServer =
      "http://127.0.0.1:" + std::to_string(m_storePort);
  SetHtmlViewTunables(tunables);
  return true;
}

bool ReaderTest::StartReplyPeer(const std::string& replyUtf8, double delaySeconds) {
  // Any earlier peer is stopped first, so a loop over reply cases replaces the peer each time, on
  // a new port.
  m_peer.Stop();
  m_peerPort = testsupport::FreeLoopbackPort();
  if (!m_peer.Start({"python3", "-c", kReplyPeer, std::to_string(m_peerPort), replyUtf8,
                     std::to_string(delaySeconds)}))
    return false;
  if (!testsupport::WaitForPort(m_peerPort, 20s)) return false;
  HtmlViewTunables tunables = GetHtmlViewTunables();
  // Only the API host moves to the peer; the web host keeps its current value.
  tunables.hosts.apiServer = "http://127.0.0.1:" + std::to_string(m_peerPort);
  SetHtmlViewTunables(tunables);
  return true;
}

void ReaderTest::LogIn(const std::string& id, const std::string& password,
                       const std::string& name) {
  user().userid = id;
  user().password = password;
  user().username = name;
  // Every login gets the same balance, "100.00".
  user().money = "100.00";
}

ui::WebView* ReaderTest::MovieView() {
  ui::WebView* view = nullptr;
  OnUi([&] {
    // Read on the UI thread. The result stays null when the reader has no control.
    if (m_reader->GetControl()) view = m_reader->GetControl()->GetView();
  });
  return view;
}

void ReaderTest::RecordMovie() {
  ui::WebView* view = MovieView();
  ASSERT_NE(view, nullptr);
  platform::headless::SetPageFunction(view, "CallFunction",
                                      [this](const std::vector<std::string>& args) {
                                        // Logs only the first argument, or "" when there is none,
                                        // and answers every call with "<true/>".
                                        m_movieLog.Add(args.empty() ? "" : args[0]);
                                        return std::optional<std::string>("<true/>");
                                      });
}

std::optional<std::string> ReaderTest::Flash(const std::string& name,
                                             const std::vector<std::string>& args) {
  return platform::headless::FlashCall(MovieView(), FormatInvoke(name, args));
}

bool ReaderTest::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    bool ok = false;
    // done is evaluated on the UI thread, and always at least once, even after the deadline has
    // passed. It is retried every 20 ms.
    OnUi([&] { ok = done(); });
    if (ok) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
}

std::vector<std::intptr_t> ReaderTest::ReaderSwitches(
    const std::vector<webtest::SentMessage>& sent) const {
  std::vector<std::intptr_t> out;
  for (const webtest::SentMessage& m : sent)
    if (m.message == WM_APP_NAVIGATE && m.code == PAGE_READER) out.push_back(m.lParam);
  return out;
}

}  // namespace readertest
