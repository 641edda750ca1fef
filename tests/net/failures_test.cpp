// Why a request failed: a table of failures against loopback peers (a closed port, a full listen
// queue, a silent peer, bodies over the limit, a stop, a redirect loop, a refusing proxy...), each
// with its own cause and step, and the same result code Request and Download always gave for it.
#include "net/MyHttp.h"

#include "platform/socket.h"
#include "tests/net/Peers.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A proxy on a loopback thread that reads each client's CONNECT, answers `answer` and hangs up.
class RefusingProxy {
 public:
  // Binds a loopback port with number 0 so the system picks a free one. The thread accepts clients
  // one at a time, reads each request up to its blank line, answers with `m_answer` and closes. An
  // empty answer makes the client see a hang-up with no reply, which is the "proxy hangs up" case.
  explicit RefusingProxy(std::string answer) : m_answer(std::move(answer)) {
    m_listener = platform::ListenLoopback(0);
    m_port = platform::LocalPort(m_listener);
    m_thread = std::thread([this] {
      // Accept gets a short wait and the stop flag on each try, so the loop sees `m_stop` soon
      // after the destructor raises it. A timed-out Accept just loops again.
      while (!m_stop) {
        const platform::Socket s = platform::Accept(m_listener, 200, &m_stop);
        if (s == platform::kInvalidSocket) continue;
        std::string request;
        char c;
        // Reads one byte at a time so that nothing past the CONNECT header's blank line is taken.
        // The read also ends when Recv fails, times out or sees the stop flag, and the answer is
        // sent anyway.
        while (request.find("\r\n\r\n") == std::string::npos &&
               platform::Recv(s, &c, 1, 5000, &m_stop) == 1) {
          request.push_back(c);
        }
        platform::SendAll(s, m_answer, 5000);
        platform::CloseSocket(s);
      }
    });
  }
  // The stop is raised before the join so the thread can leave its loop. The listener is closed
  // only after the join, so the thread never waits on a closed socket.
  ~RefusingProxy() {
    m_stop = 1;
    if (m_thread.joinable()) m_thread.join();
    platform::CloseSocket(m_listener);
  }
  int port() const { return m_port; }

 private:
  std::string m_answer;
  platform::Socket m_listener = platform::kInvalidSocket;
  int m_port = 0;
  std::atomic<int> m_stop{0};
  std::thread m_thread;
};

// A listener that never accepts, its queue filled: a further connect gets no answer.
class FullListener {
 public:
  // The listener never accepts, so connects pile up in its queue until one fails within its 200
  // wait. That takes at most 16 tries. `m_full` becomes true only on such a failure, so if all 16
  // connect, `full()` stays false and the test stops at its assertion.
  FullListener() {
    m_listener = platform::ListenLoopback(0, 0);
    m_port = platform::LocalPort(m_listener);
    std::uint32_t loopback = 0;
    platform::ResolveIPv4("127.0.0.1", loopback);
    for (int i = 0; i < 16; ++i) {
      const platform::Socket s = platform::TcpConnect(loopback, m_port, 200);
      if (s == platform::kInvalidSocket) {
        m_full = true;
        break;
      }
      m_fillers.push_back(s);
    }
  }
  // The filler connections are closed first, then the listener they queued on.
  ~FullListener() {
    for (platform::Socket s : m_fillers) platform::CloseSocket(s);
    platform::CloseSocket(m_listener);
  }
  bool full() const { return m_full; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/x"; }

 private:
  platform::Socket m_listener = platform::kInvalidSocket;
  int m_port = 0;
  bool m_full = false;
  std::vector<platform::Socket> m_fillers;
};

// One Python peer is shared by every test of the suite: it is made in SetUpTestSuite and deleted
// in TearDownTestSuite. SetUp stops each test early when the peer did not start. `m_dir` is a
// fresh folder per test.
class FailureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_peer = new nettest::PythonPeer(); }
  static void TearDownTestSuite() {
    delete s_peer;
    s_peer = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(s_peer->ok()) << "the Python peer did not start"; }

  static nettest::PythonPeer* s_peer;
  testsupport::TempDir m_dir;
};

nettest::PythonPeer* FailureTest::s_peer = nullptr;

// One row of the failure table. `error` and `stage` are what LastError must hold afterwards, and
// `code` is what the operation must return.
struct Case {
  std::string what;
  std::function<std::string()> url;       // made when the case runs (its peer may be fresh)
  HttpOperation operation;
  NetError error;
  NetStage stage;
  int code;                               // what the operation returned before causes existed
  std::function<void(CMyHttp&)> prepare = nullptr;  // proxy settings, a stop; may be empty
  std::string detail = {};  // the expected detail, when the case names one
};

// Short limits keep every failing case well under the 5 seconds each one is allowed. With
// `maxRequestBody` at 1000, a body of 1001 bytes is one over. The chunk sizes 1f4, 1f4 and 1 are
// 500 + 500 + 1 = 1001, also one over.
HttpTunables Quick() {
  HttpTunables t;
  t.connectTimeoutMs = 300;
  t.receiveIdleTimeoutMs = 500;
  t.maxRequestBody = 1000;
  return t;
}

// Raises the client's stop after 300 ms, from another thread.
struct Stopper {
  std::thread thread;
  // Joins a stop thread still running when the test ends. The loop also joins after every case, so
  // this join only matters if the test leaves early.
  ~Stopper() {
    if (thread.joinable()) thread.join();
  }
};

TEST_F(FailureTest, EachFailureHasItsOwnCauseAndTheDescribedCode) {
  const auto peer = [](std::string path) {
    return [path] { return s_peer->Url(path); };
  };
  // Nothing in this test listens on this port, so connecting to it is expected to be refused.
  const int closedPort = testsupport::FreeLoopbackPort();
  const auto closed = [closedPort] {
    return "http://127.0.0.1:" + std::to_string(closedPort) + "/x";
  };
  FullListener fullListener;
  ASSERT_TRUE(fullListener.full()) << "the listen queue never filled";
  const auto full = [&] { return fullListener.Url(); };
  // A proxy that answers 403: the case expects ProxyRefused, with the status line as its detail.
  RefusingProxy refusing("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
  const auto throughRefusingProxy = [&](CMyHttp& http) {
    http.SetProxyType(1);
    http.SetProxyHost("127.0.0.1");
    http.SetProxyPort(refusing.port());
  };
  RefusingProxy silent("");  // closes without a word
  const auto throughSilentProxy = [&](CMyHttp& http) {
    http.SetProxyType(1);
    http.SetProxyHost("127.0.0.1");
    http.SetProxyPort(silent.port());
  };
  Stopper stopper;
  // The thread holds `http` by reference. The loop must join it before that case's client goes out
  // of scope at the end of the iteration.
  const auto stopSoon = [&](CMyHttp& http) {
    stopper.thread = std::thread([&http] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      http.Stop();
    });
  };
  // Proxy type 7 is expected to fail with ProxyUnsupported and the detail "7".
  const auto unknownProxy = [](CMyHttp& http) { http.SetProxyType(7); };
  // A chain of 20 redirects that the client is expected to give up on with TooManyRedirects.
  const std::string loop = "/redirect?n=20&to=%2Ffixed%3Flen%3D3";
  const auto R = HttpOperation::Request;
  const auto D = HttpOperation::Download;
  using E = NetError;
  using S = NetStage;

  // The same cause can map to different codes for Request and Download. For example,
  // ReceiveTimeout at Reply gives HTTP_ERR_STATUS for a request but HTTP_ERR_CONNECT for a
  // download, matching the stage table in NetFailureText.
  const std::vector<Case> cases = {
      {"refused port", closed, R, E::ConnectionRefused, S::Connect, HTTP_ERR_CONNECT},
      {"refused port", closed, D, E::ConnectionRefused, S::Connect, HTTP_ERR_CONNECT},
      {"no host", [] { return std::string("http://127.0.0.1"); }, R, E::NoHost, S::Connect,
       HTTP_ERR_CONNECT},
      {"full listen queue", full, R, E::ConnectTimeout, S::Connect, HTTP_ERR_CONNECT},
      {"full listen queue", full, D, E::ConnectTimeout, S::Connect, HTTP_ERR_CONNECT},
      {"unknown proxy type", peer("/fixed?len=3"), R, E::ProxyUnsupported, S::Connect,
       HTTP_ERR_CONNECT, unknownProxy, "7"},
      {"proxy refuses", peer("/fixed?len=3"), R, E::ProxyRefused, S::Connect, HTTP_ERR_CONNECT,
       throughRefusingProxy, "HTTP/1.1 403 Forbidden"},
      {"proxy refuses", peer("/fixed?len=3"), D, E::ProxyRefused, S::Connect, HTTP_ERR_CONNECT,
       throughRefusingProxy, "HTTP/1.1 403 Forbidden"},
      {"proxy hangs up", peer("/fixed?len=3"), R, E::ProxyRefused, S::Connect, HTTP_ERR_CONNECT,
       throughSilentProxy},
      {"peer never answers", peer("/stall"), R, E::ReceiveTimeout, S::Reply, HTTP_ERR_STATUS},
      {"peer never answers", peer("/stall"), D, E::ReceiveTimeout, S::Reply, HTTP_ERR_CONNECT},
      {"body stalls", peer("/stallbody?len=100&send=10"), R, E::ReceiveTimeout, S::Body,
       HTTP_ERR_CONNECT},
      {"announced body over the limit", peer("/fixed?len=1001"), R, E::BodyTooLarge, S::Body,
       HTTP_ERR_CONNECT},
      {"body over the limit", peer("/nolength?len=1001"), R, E::BodyTooLarge, S::Body,
       HTTP_ERR_CONNECT},
      {"chunked body over the limit", peer("/chunked?sizes=1f4,1f4,1"), R, E::BodyTooLarge,
       S::Body, HTTP_ERR_CONNECT},
      {"stop while the peer is silent", peer("/stall"), R, E::Stopped, S::Reply, HTTP_ERR_STATUS,
       stopSoon},
      {"stop during the body", peer("/stallbody?len=100000&send=3000"), D, E::Stopped, S::Body,
       HTTP_ERR_CONNECT, stopSoon},
      {"redirect loop", peer(loop), R, E::TooManyRedirects, S::Reply, HTTP_ERR_STATUS},
      {"redirect loop", peer(loop), D, E::TooManyRedirects, S::Reply, HTTP_ERR_CONNECT},
      {"status 404", peer("/status?code=404"), R, E::BadStatus, S::Reply, HTTP_ERR_STATUS, {},
       "404"},
      {"status 404", peer("/status?code=404"), D, E::BadStatus, S::Reply, HTTP_ERR_CONNECT, {},
       "404"},
      {"header without its blank line", peer("/raw?hex=485454502f312e3120323030204f4b0d0a"), R,
       E::ConnectionClosed, S::Reply, HTTP_ERR_STATUS},
      {"header too long", peer("/bigheader?size=3000"), R, E::HeaderTooLong, S::Reply,
       HTTP_ERR_STATUS},
      {"short body", peer("/short?cl=100&send=60"), D, E::BodyIncomplete, S::Body,
       HTTP_ERR_CONNECT, {}, "60 of 100"},
  };
  // Each case gets a fresh client, so proxy settings or a stop from one case never reach the next.
  // SCOPED_TRACE tags every failed expectation with the case's name.
  for (const Case& c : cases) {
    const std::string name =
        c.what + (c.operation == HttpOperation::Request ? " (request)" : " (download)");
    SCOPED_TRACE(name);
    CMyHttp http(Quick());
    if (c.prepare) c.prepare(http);
    const auto start = Clock::now();
    // Preset so the check below can prove that a failed request leaves the caller's body
    // untouched.
    std::string body = "unchanged";
    const int code = c.operation == HttpOperation::Request
                         ? http.Request(c.url(), "", 0, "", body)
                         : http.Download(c.url(), "", 0, "", m_dir / "file.bin");
    // Joins before LastError is read, so a stop raised late cannot change the failure being
    // checked.
    if (stopper.thread.joinable()) stopper.thread.join();
    const NetFailure& failure = http.LastError();
    EXPECT_EQ(code, c.code) << to_string(failure);
    EXPECT_EQ(failure.error, c.error) << to_string(failure);
    EXPECT_EQ(failure.stage, c.stage) << to_string(failure);
    if (!c.detail.empty()) EXPECT_EQ(failure.detail, c.detail);
    // HttpResultCode must rebuild from the failure alone the code the operation actually returned.
    EXPECT_EQ(HttpResultCode(failure, c.operation), code);
    EXPECT_EQ(body, "unchanged");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  }
}

// A 500 sets a failure whose text reads "stage: cause (detail)". The following success must reset
// LastError to ok, whose text is "ok".
TEST_F(FailureTest, ASuccessClearsTheLastFailureAndFailuresReadAsText) {
  CMyHttp http(Quick());
  std::string body;
  ASSERT_EQ(http.Request(s_peer->Url("/status?code=500"), "", 0, "", body), HTTP_ERR_STATUS);
  EXPECT_EQ(to_string(http.LastError()), "reply: unexpected status (500)");
  ASSERT_EQ(http.Request(s_peer->Url("/fixed?len=3"), "", 0, "", body), HTTP_OK);
  EXPECT_TRUE(http.LastError().ok());
  EXPECT_EQ(to_string(http.LastError()), "ok");

  // A download into a folder that does not exist fails with FileError, and the detail is the path
  // itself. The returned code is still HTTP_ERR_CONNECT.
  CMyHttp noFolder(Quick());
  const std::string path = m_dir / "missing/x.bin";
  EXPECT_EQ(noFolder.Download(s_peer->Url("/fixed?len=10"), "", 0, "", path), HTTP_ERR_CONNECT);
  EXPECT_EQ(noFolder.LastError().error, NetError::FileError);
  EXPECT_EQ(noFolder.LastError().detail, path);
}

TEST(NetFailureText, EveryCauseHasItsOwnName) {
  // A certificate refusal carries the reason the secure stream gave.
  const NetFailure certificate{NetError::CertificateNotVerified, NetStage::Connect,
                               "the certificate has expired"};
  EXPECT_EQ(to_string(certificate),
            "connect: certificate not verified (the certificate has expired)");
  std::vector<std::string> names;
  // Walks the integer values from None to FileError. Each name must differ from "unknown" and from
  // every name seen before, so a cause numbered outside that range is not checked.
  for (int e = static_cast<int>(NetError::None); e <= static_cast<int>(NetError::FileError); ++e) {
    const std::string name(to_string(static_cast<NetError>(e)));
    EXPECT_NE(name, "unknown") << e;
    for (const std::string& other : names) EXPECT_NE(name, other) << e;
    names.push_back(name);
  }
  // Where a failure reads as which described code.
  const struct {
    NetStage stage;
    int request;
  } stages[] = {{NetStage::Connect, HTTP_ERR_CONNECT},
                {NetStage::Send, HTTP_ERR_SEND},
                {NetStage::Reply, HTTP_ERR_STATUS},
                {NetStage::Body, HTTP_ERR_CONNECT}};
  for (const auto& s : stages) {
    // Uses Stopped at every stage: a Request's code follows the stage, while a Download always
    // gets HTTP_ERR_CONNECT.
    const NetFailure f{NetError::Stopped, s.stage, {}};
    EXPECT_EQ(HttpResultCode(f, HttpOperation::Request), s.request);
    EXPECT_EQ(HttpResultCode(f, HttpOperation::Download), HTTP_ERR_CONNECT);
  }
  // A default NetFailure reads as no failure and maps to HTTP_OK.
  EXPECT_EQ(HttpResultCode(NetFailure{}, HttpOperation::Download), HTTP_OK);
}

}  // namespace
