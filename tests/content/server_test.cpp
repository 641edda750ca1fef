/*
 * Drives the store's built-in HTTP server over loopback sockets, and for refusals through a
 * request socket fed by hand. RunningServer starts a server on a free port with the self-test
 * skipped and stops it on scope exit. Get and Exchange send a request and collect the reply, which
 * StatusLine, Header and Body split apart. The tests cover memory files under the issue prefix,
 * disk roots with listings, redirects and conditional requests, and limits on headers, bodies,
 * idle time and held connections. They also cover host checks, races between Clear and sends, and
 * the URL, date and path helpers.
 */
#include "content/HttpServer.h"
#include "content/MyMemFile.h"
#include "content/FolderPackage.h"

#include "platform/fs.h"
#include "platform/socket.h"
#include "platform/shell.h"
#include "platform/text.h"
#include "tests/content/ContentTestUtil.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <atomic>
#include <filesystem>
#include <cstdio>
#include <regex>
#include <thread>

using contenttest::Body;
using contenttest::Exchange;
using contenttest::Get;
using contenttest::Header;
using contenttest::StatusLine;
using testsupport::TempDir;

namespace {

// A server of a fresh store on a free port, stopped at the end of the scope.
class RunningServer {
 public:
  // Port 0 makes the system pick a free port, read back through Port(). The self-test is skipped
  // so the server comes up without requesting itself. All other settings come from the caller.
  explicit RunningServer(ServerSettings settings = ServerSettings()) {
    settings.port = 0;
    settings.selfTest = SelfTest::Skip;
    m_ok = store.StartServer(settings);
    port = store.Server().Port();
  }
  // Stopping in the destructor body ends the server before the store member is destroyed, since
  // members are destroyed after the body runs.
  ~RunningServer() { store.Server().Stop(); }
  bool ok() const { return m_ok; }
  CMyMemFile store;
  int port = 0;

 private:
  bool m_ok = false;
};

// Serves files from the given disk folder instead of memory. The port is left for RunningServer to
// set.
ServerSettings DiskRoot(const std::string& root) {
  ServerSettings s;
  s.documentRoot = root;
  s.rootKind = RootKind::Disk;
  return s;
}

// Matches the fixed-width GMT date form: weekday name, two-digit day, month name, four-digit year
// and a two-digit time.
const std::regex kDate(R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d GMT)");

TEST(ServerTest, SelfTestReplyByteForByte) {
  RunningServer server;
  ASSERT_TRUE(server.ok());
  EXPECT_TRUE(server.store.IsServerRunning());
  // The self-test path is matched regardless of case. The reply must be exactly the status line,
  // Server and Date headers, an empty line and the body, with no length or type header.
  for (const char* url : {"/test_http/", "/TEST_HTTP/"}) {
    const std::string reply = Get(server.port, std::string("GET ") + url + " HTTP/1.0\r\n\r\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        reply, m,
        std::regex("HTTP/1\\.0 200 OK\r\nServer: DOVOvuvErezid/1\\.0\r\nDate: ([^\r]*)\r\n\r\n"
                   "<HTTP_OK>")))
        << reply;
    EXPECT_TRUE(std::regex_match(m[1].str(), kDate)) << m[1];
  }
}

TEST(ServerTest, MemoryFilesWithTheHtmTypeQueryCaseAndPercentDecoding) {
  RunningServer server;
  ASSERT_TRUE(server.ok());
  // The body holds a NUL byte, so its length must come from the entry size and not from a C
  // string.
  const std::string bytes("stream\0bytes", 12);
  server.store.AddOwnedFile(IssueFolder("mag", "55435") + u"stream", bytes);
  server.store.AddOwnedFile(IssueFolder("mag", "55435") + u"A.html", "letter A");
  server.store.AddOwnedFile(IssueFolder("mag", "55435") + u"%41", "percent");
  // Every memory file is served with the content type the platform gives for .htm, whatever the
  // file's own extension.
  const std::string htm = platform::shell::GetContentType(".htm");
  ASSERT_FALSE(htm.empty());
  struct Case {
    const char* url;
    std::string body;
  } cases[] = {
      {"/mag/55435/stream", bytes},
      {"/mag/55435/STREAM?x=1", bytes},
      {"/mag/55435/%41.html", "letter A"},
      {"/mag%2f55435%2fstream", bytes},
      {"/mag/55435/%%41", "percent"},
      {"/mag/./55435//stream", bytes},
      {"/mag/x/../55435/stream", bytes},
  };
  // The cases trace the URL rules. The query is dropped, and the path is matched with case folded.
  // It is percent-decoded once, so %2f becomes a separator and %%41 gives the literal name %41.
  // Dot segments and doubled slashes collapse before the lookup, so x/.. vanishes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const std::string reply = Get(server.port, std::string("GET ") + c.url + " HTTP/1.0\r\n\r\n");
    EXPECT_EQ(StatusLine(reply), "HTTP/1.0 200 OK");
    EXPECT_EQ(Header(reply, "Content-type"), htm);
    EXPECT_EQ(Header(reply, "Content-length"), std::to_string(c.body.size()));
    EXPECT_EQ(Body(reply), c.body);
  }
  EXPECT_EQ(StatusLine(Get(server.port, "GET /mag/55435/missing HTTP/1.0\r\n\r\n")),
            "HTTP/1.0 404 Not Found");
  // After Clear the same URL misses, which shows each request looks the file up again.
  server.store.Clear();
  EXPECT_EQ(StatusLine(Get(server.port, "GET /mag/55435/stream HTTP/1.0\r\n\r\n")),
            "HTTP/1.0 404 Not Found");
}

TEST(ServerTest, LargeMemoryFileArrivesWhole) {
  RunningServer server;
  ASSERT_TRUE(server.ok());
  // Three MiB plus seven bytes is not a multiple of any power-of-two chunk size. The i*131 pattern
  // makes any shifted or repeated range show.
  std::string big(3 * 1024 * 1024 + 7, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131);
  server.store.AddOwnedFile(IssueFolder("book", "9") + u"big.eswf", big);
  const std::string reply = Get(server.port, "GET /book/9/big.eswf HTTP/1.0\r\n\r\n");
  EXPECT_EQ(Header(reply, "Content-length"), std::to_string(big.size()));
  EXPECT_TRUE(Body(reply) == big);
}

TEST(ServerTest, RequestSplitOverManyPacketsAndADeclaredBody) {
  RunningServer server;
  ASSERT_TRUE(server.ok());
  // Split inside the request line and inside a header line, one byte at a time at the end.
  std::vector<std::string> pieces{"GE", "T /test", "_http/ HT", "TP/1.0\r", "\nUser-Ag",
                                  "ent: x\r\n", "\r"};
  pieces.push_back("\n");
  // The pieces arrive as separate reads, split inside the request line, inside a header and at the
  // final CR LF. The parser must join partial lines across reads.
  const std::string reply = Exchange(server.port, pieces, std::chrono::milliseconds(20));
  EXPECT_EQ(Body(reply), "<HTTP_OK>");
  // A declared 5-byte body: no reply before the fifth byte; then the body is taken (and a GET
  // with a body is not served).
  const std::string head = "GET /test_http/ HTTP/1.0\r\nContent-Length: 5\r\n\r\n";
  const std::string early =
      Exchange(server.port, {head, "1234"}, std::chrono::milliseconds(10),
               std::chrono::milliseconds(300));
  // With only four of the five declared body bytes sent, the request is incomplete, so no reply
  // may come.
  EXPECT_EQ(early, "");
  const std::string full = Exchange(server.port, {head, "1234", "5"}, std::chrono::milliseconds(50));
  EXPECT_EQ(Body(full), "<HTTP_OK>");
  // POST with a body to a memory file: the own handler answers it too.
  server.store.AddOwnedFile(IssueFolder("mag", "1") + u"a", "file a");
  // The three declared body bytes are read, and the reply is the memory file itself.
  EXPECT_EQ(Body(Get(server.port, "POST /mag/1/a HTTP/1.0\r\nContent-length: 3\r\n\r\nabc")),
            "file a");
}

TEST(ServerTest, OnlyTheFirstRequestOfAConnectionIsRead) {
  RunningServer server;
  ASSERT_TRUE(server.ok());
  server.store.AddOwnedFile(IssueFolder("mag", "1") + u"a", "AAAA");
  server.store.AddOwnedFile(IssueFolder("mag", "1") + u"b", "BBBB");
  const std::string reply = Get(server.port,
                                "GET /mag/1/a HTTP/1.0\r\n\r\nGET /mag/1/b HTTP/1.0\r\n\r\n");
  // Both requests arrive in one send. Only the first is answered, and the second is dropped with
  // the rest of the buffer.
  EXPECT_EQ(Body(reply), "AAAA");
  EXPECT_EQ(reply.find("BBBB"), std::string::npos);
  // The connection was ended by the server: Exchange saw the end well before its time-out.
  const auto start = std::chrono::steady_clock::now();
  // Sent as two pieces this time. If the server kept reading, Exchange would run to its time-out
  // instead of seeing the close.
  Exchange(server.port, {"GET /mag/1/a HTTP/1.0\r\n\r\n", "GET /mag/1/b HTTP/1.0\r\n\r\n"},
           std::chrono::milliseconds(50));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(ServerTest, StartServerRunsTheSelfTestThroughTheHttpClient) {
  CMyMemFile store;
  ServerSettings s;
  s.port = 0;
  // Without SelfTest::Skip, StartServer requests its own server through the HTTP client before
  // reporting success.
  ASSERT_TRUE(store.StartServer(s));
  EXPECT_TRUE(store.Server().SelfTestPassed());
  EXPECT_TRUE(store.StartServer(s));  // once: a second call only answers the state
  store.Server().Stop();
  // Stop makes IsServerRunning false again.
  EXPECT_FALSE(store.IsServerRunning());
}

TEST(ServerTest, PortAlreadyInUse) {
  platform::ListenError error = platform::ListenError::Failed;
  // Holds a loopback port open, so a StartServer on the same port must fail to listen.
  const auto holder = platform::ListenLoopback(0, 5, platform::ListenMode::Readiness, &error);
  ASSERT_NE(holder, platform::kInvalidSocket);
  EXPECT_EQ(error, platform::ListenError::None);
  ServerSettings s;
  s.port = platform::LocalPort(holder);
  CMyMemFile store;
  EXPECT_FALSE(store.StartServer(s));
  EXPECT_FALSE(store.IsServerRunning());
  // The failure is kept both as a state and as a cause, not only as the false return.
  EXPECT_EQ(store.Server().State(), ServerState::ListenFailed);
  EXPECT_EQ(store.Server().LastError(), ServerError::AddressInUse)
      << to_string(store.Server().LastError());
  // The user-facing message embeds the port number it is given, here 8024. It is converted from
  // UTF-8 to the system encoding.
  EXPECT_EQ(ListenFailureText(ServerError::AddressInUse, 8024),
            platform::Utf8ToSystem("端口8024已经被占用！\n请确认是否运行着其它绑定此端口的应用程序。"));
  store.Server().Stop();
  platform::CloseSocket(holder);
}

// Each refusal says why, and is answered with the status line the server always sent for it.
TEST(ServerTest, RefusalsCarryTheirCauseAndStatusLine) {
  testsupport::TempDir root;
  testsupport::WriteFileOrDie(root / "page.html", "<p>page</p>");
  testsupport::WriteFileOrDie(root / ".hidden", "secret");
  testsupport::WriteFileOrDie(root / "plain.txt", "text");
  std::filesystem::create_directories(root.path() + "/empty");
  ServerSettings s;
  s.documentRoot = root.path();
  s.rootKind = RootKind::Disk;
  s.listingAllowed = false;
  s.maxHeaderBytes = 256;
  s.maxBodyBytes = 16;
  CMyMemFile store;
  // Make builds a context without starting a server. Requests are then fed straight to a
  // CMyRequestSocket with no real socket behind it.
  CServerContext context = CServerContext::Make(s, &store);
  const struct {
    std::string request;
    ServerError cause;
    std::string status;  // the reply's first line; empty: closed without a reply
  } cases[] = {
      {"GET /page.html HTTP/1.0\r\n\r\n", ServerError::None, "HTTP/1.0 200 OK"},
      {"GET /page.html HTTP/1.0\r\nHost: evil.test\r\n\r\n", ServerError::ForeignHost,
       "HTTP/1.0 400 Bad Request"},
      {"GET /../outside HTTP/1.0\r\n\r\n", ServerError::OutsideRoot, "HTTP/1.0 400 Bad Request"},
      {"GET /plain.txt?x=1 HTTP/1.0\r\n\r\n", ServerError::NotAnApplication,
       "HTTP/1.0 400 Bad Request"},
      {"GET /none.html HTTP/1.0\r\n\r\n", ServerError::NotFound, "HTTP/1.0 404 Not Found"},
      {"GET /.hidden HTTP/1.0\r\n\r\n", ServerError::HiddenFile, "HTTP/1.0 403 Forbidden"},
      {"GET /empty HTTP/1.0\r\n\r\n", ServerError::ListingForbidden, "HTTP/1.0 403 Forbidden"},
      {"PUT /page.html HTTP/1.0\r\n\r\n", ServerError::NotImplemented,
       "HTTP/1.0 501 Not Implemented"},
      {"GET /" + std::string(300, 'a') + " HTTP/1.0\r\n\r\n", ServerError::HeaderTooLarge, ""},
      {"POST /page.html HTTP/1.0\r\nContent-Length: 17\r\n\r\n", ServerError::BodyTooLarge,
       ""},
  };
  // The limits decide the last two cases: maxHeaderBytes of 256 is passed by the 300-character
  // URL, and maxBodyBytes of 16 by a declared 17-byte body. Both close with no reply. Setting
  // listingAllowed false refuses the empty folder, and a query on a file that is not an
  // application is refused.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 40));
    CMyRequestSocket socket(context, platform::kInvalidSocket);
    // ProcessReceived returns true once the request is complete and a reply is due. A refusal that
    // just closes the connection returns false.
    const bool taken = socket.ProcessReceived(c.request.data(), c.request.size());
    EXPECT_EQ(taken, !c.status.empty());
    if (taken) {
      ASSERT_EQ(socket.state(), RequestState::Done);
      socket.BuildResponse();
      const std::string reply = socket.PendingOutput();
      EXPECT_EQ(reply.substr(0, reply.find("\r\n")), c.status);
      if (c.cause != ServerError::None) {
        // Each cause maps to one fixed status line through StatusLineOf, the same line the built
        // reply carries.
        EXPECT_EQ("HTTP/1.0 " + std::string(StatusLineOf(c.cause)), c.status);
      }
    }
    // The request record and its refusal cause are kept even when no reply is built.
    ASSERT_NE(socket.request(), nullptr);
    EXPECT_EQ(socket.request()->refusal, c.cause) << to_string(socket.request()->refusal);
  }
}

TEST(ServerTest, RequestsWithoutAnEndAreClosed) {
  ServerSettings s;
  // A 300 ms idle time lets the stalled requests below close well inside the eight-second bound
  // checked later.
  s.idleTimeout = std::chrono::milliseconds(300);
  s.maxHeaderBytes = 4096;
  RunningServer server(s);
  ASSERT_TRUE(server.ok());
  const auto start = std::chrono::steady_clock::now();
  // Headers forever: closed once they pass the limit, with no reply.
  std::vector<std::string> endless{"GET / HTTP/1.0\r\n"};
  // Each filler line is 112 bytes. After the 16-byte request line, the 37th filler pushes the
  // total to 4160 bytes, past 4096, so the server closes before the client has sent them all.
  for (int i = 0; i < 100; ++i) endless.push_back("X-Filler: " + std::string(100, 'f') + "\r\n");
  EXPECT_EQ(Exchange(server.port, endless), "");
  // A body shorter than declared, and a request that stops mid-line: closed when idle.
  EXPECT_EQ(Exchange(server.port, {"POST / HTTP/1.0\r\nContent-Length: 10\r\n\r\nabc"}), "");
  EXPECT_EQ(Exchange(server.port, {"GET /test_ht"}), "");
  // A body above the limit is refused at once.
  EXPECT_EQ(Exchange(server.port, {"POST / HTTP/1.0\r\nContent-Length: 99999999\r\n\r\n"}), "");
  // Two idle closes of about 300 ms each, plus the immediate refusals, stay far below eight
  // seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  // The server still answers.
  EXPECT_EQ(Body(Get(server.port, "GET /test_http/ HTTP/1.0\r\n\r\n")), "<HTTP_OK>");
}

TEST(ServerTest, AClientThatStopsReadingIsClosedWhenIdle) {
  ServerSettings s;
  s.idleTimeout = std::chrono::milliseconds(300);
  RunningServer server(s);
  ASSERT_TRUE(server.ok());
  // A 32 MiB file against a 4 KiB receive buffer means the server's sends fill the socket and
  // stall while the client sleeps.
  server.store.AddOwnedFile(IssueFolder("mag", "1") + u"big", std::string(32 << 20, 'b'));
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  const int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(server.port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string request = "GET /mag/1/big HTTP/1.0\r\n\r\n";
  ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // not reading meanwhile
  // Now the end (or a reset) comes long before 32 MiB have been read.
  std::size_t got = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  char buf[65536];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // Ten seconds bounds the read in case the server never closes.
    if (n <= 0 || std::chrono::steady_clock::now() > end) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Getting less than the whole file shows the server dropped the stalled connection after its
  // idle time. The next line shows it still serves others.
  EXPECT_LT(got, std::size_t(32) << 20);
  EXPECT_EQ(Body(Get(server.port, "GET /test_http/ HTTP/1.0\r\n\r\n")), "<HTTP_OK>");
}

// A page elsewhere that points its own name at 127.0.0.1 must not read the open issue: only the
// loopback names, with or without our port, are answered; a request without Host still is.
TEST(ServerTest, OnlyLoopbackHostsAreAnswered) {
  RunningServer server;
  ASSERT_TRUE(server.ok());
  server.store.AddOwnedFile(IssueFolder("mag", "1") + u"stream", "issue");
  const std::string port = std::to_string(server.port);
  const struct {
    std::string hostLine;
    const char* status;
  } cases[] = {
      {"", "HTTP/1.0 200 OK"},
      {"Host: 127.0.0.1\r\n", "HTTP/1.0 200 OK"},
      {"Host: 127.0.0.1:" + port + "\r\n", "HTTP/1.0 200 OK"},
      {"Host: localhost\r\n", "HTTP/1.0 200 OK"},
      {"host: LocalHost:" + port + "\r\n", "HTTP/1.0 200 OK"},
      {"Host: evil.example\r\n", "HTTP/1.0 400 Bad Request"},
      {"Host: evil.example:" + port + "\r\n", "HTTP/1.0 400 Bad Request"},
      {"Host: 127.0.0.1.evil.example\r\n", "HTTP/1.0 400 Bad Request"},
      {"Host: localhost.\r\n", "HTTP/1.0 400 Bad Request"},
      {"Host: 127.0.0.1:1" + port + "\r\n", "HTTP/1.0 400 Bad Request"},
      {"Host: 127.0.0.2\r\n", "HTTP/1.0 400 Bad Request"},
      {"Host: \r\n", "HTTP/1.0 400 Bad Request"},
  };
  for (const auto& c : cases) {
    for (const char* url : {"/mag/1/stream", "/test_http/"}) {
      const std::string reply =
          Get(server.port, std::string("GET ") + url + " HTTP/1.1\r\n" + c.hostLine + "\r\n");
      EXPECT_EQ(StatusLine(reply), c.status) << c.hostLine << url;
      if (std::string(c.status).find("400") != std::string::npos) {
        // Refusals carry no body.
        EXPECT_EQ(Body(reply), "") << c.hostLine << url;
      }
    }
  }
}

namespace {

// A client connection held open by the test; closed at the end.
struct HeldClient {
  // -1 marks no socket, so the destructor closes only what was opened.
  int fd = -1;
  ~HeldClient() {
    if (fd >= 0) ::close(fd);
  }
};

bool ConnectAndSend(HeldClient& client, int port, const std::string& bytes) {
  client.fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (client.fd < 0) return false;
  // Five-second send and receive limits keep a stalled server from hanging the test.
  timeval limit{5, 0};
  ::setsockopt(client.fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  ::setsockopt(client.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(client.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL makes a send on a connection the server has closed return an error instead of
    // raising SIGPIPE.
    const ssize_t n = ::send(client.fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

template <class Pred>
bool WaitUntil(Pred done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // Polls every 10 ms. Returns false once the timeout passes with the predicate still false, and
  // true as soon as it holds.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

// 300 local connections that send half a request (some with a large part of a declared body)
// and wait: the server holds at most its cap of them, answers the rest "503" at once, keeps
// little memory per held connection and none of the bodies, and gives it all back afterwards.
TEST(ServerTest, HeldConnectionsAreCappedAndTheirMemoryReturns) {
  ServerSettings s;
  s.idleTimeout = std::chrono::seconds(60);  // held for the whole test
  s.backlog = 128;  // the burst of connects is not slowed by the kernel's retries of a full queue
  RunningServer server(s);
  ASSERT_TRUE(server.ok());
  ASSERT_EQ(ServerSettings().maxConnections, 64u);  // the program's cap
  server.store.AddOwnedFile(IssueFolder("mag", "1") + u"page.jpg", std::string(300 << 10, 'p'));
  // One whole request first, so that what a first request allocates once is in the baseline.
  ASSERT_EQ(Body(Get(server.port, "GET /mag/1/page.jpg HTTP/1.0\r\n\r\n")).size(), 300u << 10);
  constexpr int kClients = 300;
  // The header line is left unfinished, so the server must hold the connection while waiting for
  // more.
  const std::string half = "GET /mag/1/page.jpg HTTP/1.0\r\nHost: 127.0.0.1\r\nX-Wait: ";
  // Every third client, 100 of the 300, declares a 1 MiB body and sends 256 KiB of it. If the
  // bodies were kept, they would show in the heap.
  const std::string post = "POST /x HTTP/1.0\r\nContent-Length: 1048576\r\n\r\n" +
                           std::string(256 << 10, 'b');
  std::vector<HeldClient> clients(kClients);
  const std::size_t heapBefore = testsupport::HeapBytesInUse();
  const std::size_t rssBefore = testsupport::ResidentBytes();
  for (int i = 0; i < kClients; ++i) {
    ASSERT_TRUE(ConnectAndSend(clients[static_cast<std::size_t>(i)], server.port,
                               i % 3 == 0 ? post : half))
        << i;
  }
  // With 300 clients and a cap of 64, 64 are held and the other 236 are refused.
  ASSERT_TRUE(WaitUntil(
      [&] {
        return server.store.Server().Connections() == s.maxConnections &&
               server.store.Server().Refusals() == kClients - s.maxConnections;
      },
      std::chrono::seconds(30)))
      << server.store.Server().Connections() << " held, " << server.store.Server().Refusals()
      << " refused";
  // The held bodies have been read (and dropped) by now.
  ASSERT_TRUE(WaitUntil(
      [&] {
        // A client with a byte waiting has been sent a reply. Held connections are never answered,
        // so exactly the 236 refused ones should have one.
        int readable = 0;
        for (const HeldClient& c : clients) {
          char b;
          readable += ::recv(c.fd, &b, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
        }
        return readable == kClients - static_cast<int>(s.maxConnections);
      },
      std::chrono::seconds(30)));
  const std::size_t heapHeld = testsupport::HeapBytesInUse();
  const std::size_t rssHeld = testsupport::ResidentBytes();
  int refused = 0;
  for (HeldClient& c : clients) {
    char buf[256];
    const ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      // Each reply that arrived must begin with the 503 status line.
      EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)).rfind("HTTP/1.0 503 Service Unavailable\r\n", 0), 0u);
      ++refused;
    }
  }
  EXPECT_EQ(refused, kClients - static_cast<int>(s.maxConnections));

  for (HeldClient& c : clients) {
    ::close(c.fd);  // every client closes
    c.fd = -1;
  }
  // The server sees each close and releases its connection until the count is back to zero.
  ASSERT_TRUE(WaitUntil([&] { return server.store.Server().Connections() == 0; },
                        std::chrono::seconds(30)));
  // The server answers as before.
  EXPECT_EQ(Body(Get(server.port, "GET /mag/1/page.jpg HTTP/1.0\r\n\r\n")).size(), 300u << 10);
  const std::size_t heapAfter = testsupport::HeapBytesInUse();
  const std::size_t rssAfter = testsupport::ResidentBytes();
  const auto mib = [](std::size_t bytes) { return static_cast<double>(bytes) / (1 << 20); };
  std::printf("server memory: heap %.2f MiB before, %.2f MiB with %d connections held, %.2f MiB "
              "after; resident %.1f / %.1f / %.1f MiB\n",
              mib(heapBefore), mib(heapHeld), kClients, mib(heapAfter), mib(rssBefore),
              mib(rssHeld), mib(rssAfter));
  // The 64 held connections may add under 4 MiB of heap in all, about 64 KiB each. Afterwards,
  // less than 256 KiB may stay above the baseline. Each difference is clamped at zero because the
  // heap can also shrink.
  EXPECT_LT(heapHeld - std::min(heapHeld, heapBefore), std::size_t(4) << 20);
  EXPECT_LT(heapAfter - std::min(heapAfter, heapBefore), std::size_t(256) << 10);
}

// Memory files are sent from the store's own bytes without a copy. An opening clears the store
// while replies are on their way: a thousand sends racing a clearing and reloading thread each
// deliver either the whole file or "404", never freed or foreign bytes (the sanitizer build
// reports any read of freed bytes).
TEST(ServerTest, AClearDuringSendsNeverFreesBytesBeingSent) {
  RunningServer server;
  ASSERT_TRUE(server.ok());
  std::string page(1 << 20, '\0');
  // The byte depends on both i and i/509, so a shifted or stale range never equals the page.
  for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<char>((i * 7 + i / 509) & 0xff);
  // A page index plus a 1 MiB page. Each load puts both under mag/1 as owned entries.
  const std::string container = BuildFolderPackage({{"stream", "<XML/>"}, {"page.jpg", page}});
  const auto load = [&] {
    return LoadContainerBytes(server.store, container, IssueFolder("mag", "1"), "0",
                                           Ownership::Owned, "", "");
  };
  ASSERT_TRUE(load());
  std::atomic<bool> done{false};
  std::atomic<int> clears{0};
  // Clears and reloads in a loop, so requests land before, during and after the page exists.
  std::thread opener([&] {
    while (!done) {
      server.store.Clear();
      ++clears;
      load();
      std::this_thread::yield();
    }
  });
  constexpr int kClients = 4;
  constexpr int kSendsEach = 250;
  std::atomic<int> whole{0}, missing{0}, wrong{0};
  std::vector<std::thread> clients;
  // At least a thousand sends, and on until the store was cleared often enough (a slow
  // clearing thread, as under the thread sanitizer, gets its time; bounded).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // At least 250 sends per client, 1000 in all. After that, sending goes on until 20 clears have
  // happened or the 60 seconds run out.
  const auto more = [&](int i) {
    return i < kSendsEach || (clears < 20 && std::chrono::steady_clock::now() < deadline);
  };
  for (int t = 0; t < kClients; ++t) {
    clients.emplace_back([&] {
      for (int i = 0; more(i); ++i) {
        const std::string reply =
            Exchange(server.port, {"GET /mag/1/page.jpg HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n"});
        const std::string status = StatusLine(reply);
        // A 200 must carry exactly the page. A 404 means the request fell between a clear and a
        // reload. Anything else counts as wrong.
        if (status == "HTTP/1.0 200 OK" && Body(reply) == page) {
          ++whole;
        } else if (status == "HTTP/1.0 404 Not Found") {
          ++missing;
        } else {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& c : clients) c.join();
  done = true;
  opener.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GE(whole.load() + missing.load(), kClients * kSendsEach);
  EXPECT_GT(whole.load(), 0);
  // More than ten clears shows the sends really overlapped the clearing.
  EXPECT_GT(clears.load(), 10);
}

// A lookup is one hash whatever the entry count, with the same rules as ever: case folded,
// the prefix at the start, the first of equal names wins.
TEST(ServerTest, MemoryFilesAreFoundThroughTheirIndex) {
  RunningServer server;
  ASSERT_TRUE(server.ok());
  std::vector<PackageFile> files;
  // There are 4999 distinct names, then P7.JPG, which equals p7.jpg once case is folded. The
  // earlier p7.jpg must win.
  for (int i = 0; i < 4999; ++i) files.push_back({"p" + std::to_string(i) + ".jpg", "page " + std::to_string(i)});
  files.push_back({"P7.JPG", "a later entry under an equal name"});
  ASSERT_TRUE(LoadContainerBytes(server.store, BuildFolderPackage(files), IssueFolder("mag", "9"),
                                              "0", Ownership::Owned, "", ""));
  for (const char* url : {"/mag/9/p7.jpg", "/MAG/9/P7.JPG", "/mag/9/p4998.jpg", "/mag/9/p0.jpg"}) {
    const std::string reply = Get(server.port, std::string("GET ") + url + " HTTP/1.0\r\n\r\n");
    EXPECT_EQ(StatusLine(reply), "HTTP/1.0 200 OK") << url;
    // substr(7) drops the seven characters of the folder part of the URL. For p7.jpg, substr(1, 6
    // - 5) keeps "7", so the expected body is "page 7".
    const std::string name = platform::ToLowerAscii(std::string(url).substr(7));
    EXPECT_EQ(Body(reply), "page " + name.substr(1, name.size() - 5)) << url;
  }
  // p4999 was never added, since numbering stops at 4998.
  EXPECT_EQ(StatusLine(Get(server.port, "GET /mag/9/p4999.jpg HTTP/1.0\r\n\r\n")),
            "HTTP/1.0 404 Not Found");
  std::string out;
  EXPECT_FALSE(server.store.ReadFile(u"c:\\" + IssueFolder("mag", "9") + u"p1.jpg", out));
  EXPECT_TRUE(server.store.ReadFile(IssueFolder("MAG", "9") + u"P1.jpg", out));
  EXPECT_EQ(out, "page 1");
}

TEST(ServerTest, ProductionRootServesNoDiskFiles) {
  RunningServer server;
  ASSERT_TRUE(server.ok());
  struct Case {
    const char* url;
    const char* status;
  } cases[] = {
      {"/etc/passwd", "HTTP/1.0 404 Not Found"},
      {"/", "HTTP/1.0 404 Not Found"},
      {"/../../etc/passwd", "HTTP/1.0 400 Bad Request"},
      {"/%2e%2e/%2e%2e/etc/passwd", "HTTP/1.0 400 Bad Request"},
      {"/mag/..%5c..%5c..%5cetc", "HTTP/1.0 400 Bad Request"},
  };
  // The default root has no disk files, so plain paths miss with 404. Paths that climb above the
  // root, even through %2e%2e or an encoded backslash, get 400.
  for (const Case& c : cases) {
    EXPECT_EQ(StatusLine(Get(server.port, std::string("GET ") + c.url + " HTTP/1.0\r\n\r\n")),
              c.status)
        << c.url;
  }
  // A method the server does not handle gets 501.
  EXPECT_EQ(StatusLine(Get(server.port, "PUT /x HTTP/1.0\r\n\r\n")),
            "HTTP/1.0 501 Not Implemented");
}

class DiskRulesTest : public ::testing::Test {
 protected:
  // Builds a disk root and serves it. One folder holds index.htm and default.bat, and another only
  // default.bat. A plain folder holds files of 1023 and 1024 bytes, a dot file and a subfolder
  // whose name has a space. The root has a dot file of its own, and one file sits outside it.
  void SetUp() override {
    root = dir / "root";
    ASSERT_TRUE(platform::fs::CreateFolders(root + "/withindex"));
    ASSERT_TRUE(platform::fs::CreateFolders(root + "/withbat"));
    ASSERT_TRUE(platform::fs::CreateFolders(root + "/plain/inner folder"));
    testsupport::WriteFileOrDie(root + "/withindex/index.htm", "<p>index</p>");
    testsupport::WriteFileOrDie(root + "/withindex/default.bat", "bat");
    testsupport::WriteFileOrDie(root + "/withbat/default.bat", "bat");
    testsupport::WriteFileOrDie(root + "/plain/small.txt", std::string(1023, 's'));
    testsupport::WriteFileOrDie(root + "/plain/one k.txt", std::string(1024, 'k'));
    testsupport::WriteFileOrDie(root + "/plain/.hidden", "h");
    testsupport::WriteFileOrDie(root + "/a.txt", "text of a");
    testsupport::WriteFileOrDie(root + "/.secret", "s");
    testsupport::WriteFileOrDie(dir / "outside.txt", "outside");
    server = std::make_unique<RunningServer>(DiskRoot(root));
    ASSERT_TRUE(server->ok());
    // The server puts this host name into redirect locations and listing titles.
    host = platform::HostName();
  }
  // Wraps any extra headers between the request line and the closing empty line.
  std::string GetUrl(const std::string& url, const std::string& headers = "") {
    return Get(server->port, "GET " + url + " HTTP/1.0\r\n" + headers + "\r\n");
  }
  TempDir dir;
  std::string root;
  std::string host;
  std::unique_ptr<RunningServer> server;
};

TEST_F(DiskRulesTest, DefaultDocumentsRedirectWithTheExactLocation) {
  const std::string port = ":" + std::to_string(server->port);
  // The folder has both default documents, and index.htm is chosen. A URL without a trailing slash
  // still redirects, with host and port spelled out in full.
  std::string reply = GetUrl("/withindex");
  EXPECT_EQ(StatusLine(reply), "HTTP/1.0 302 Redirectio");
  EXPECT_EQ(Header(reply, "Location"), "http://" + host + port + "/withindex/index.htm");
  EXPECT_EQ(Body(reply), "");
  reply = GetUrl("/withbat/");
  EXPECT_EQ(StatusLine(reply), "HTTP/1.0 302 Redirectio");
  // With no index.htm, default.bat is chosen, and its location ends in a question mark.
  EXPECT_EQ(Header(reply, "Location"), "http://" + host + port + "/withbat/default.bat?");
}

TEST_F(DiskRulesTest, RootAndSubfolderListings) {
  const std::string rootList = GetUrl("/");
  EXPECT_EQ(StatusLine(rootList), "HTTP/1.0 200 OK");
  // The listing is sent with no Content-type header.
  EXPECT_EQ(Header(rootList, "Content-type"), "");
  const std::string body = Body(rootList);
  EXPECT_EQ(body.rfind("<html><h1>http://" + host + "/</h1><p>\n", 0), 0u) << body;
  EXPECT_NE(body.find("The URL specified is a folder that does not contain a default document "
                      "or application. The following is a listing of what documents and "
                      "subfolders it does have; please select one:<p>\n"),
            std::string::npos);
  // The root listing has no parent-folder link and leaves out names that start with a dot.
  EXPECT_EQ(body.find("Parent Folder"), std::string::npos);
  EXPECT_EQ(body.find(".secret"), std::string::npos);
  EXPECT_NE(body.find("<pre> Last Modified       Size <img src=/SvrAdmin/Blank.gif align=bottom "
                      "alt=      border=0 width=16 height=16>Name\n<hr>\n"),
            std::string::npos);
  const std::string folderIcon =
      "<img src=/SvrAdmin/Folder.gif align=bottom alt=      border=0 width=16 height=16>";
  EXPECT_NE(body.find("   Folder <a href=/plain>" + folderIcon + "plain</a>\n"), std::string::npos);
  // The body ends with CR LF after the closing text.
  EXPECT_TRUE(body.size() > 2 && body.substr(body.size() - 2) == "\r\n");
  EXPECT_NE(body.find("<hr><em>Do your part to beautify the web! Turn <strong>off</strong> link "
                      "underlining!</em>\n\r\n"),
            std::string::npos);

  const std::string sub = Body(GetUrl("/plain"));
  EXPECT_EQ(sub.find("The URL specified"), std::string::npos);
  EXPECT_NE(sub.find("<hr><h3><a href=.><img src=/SvrAdmin/Prev.gif align=bottom alt=      "
                     "border=0 width=16 height=16> Parent Folder</a></h3>\n"),
            std::string::npos);
  const std::string fileIcon =
      "<img src=/SvrAdmin/File.gif align=bottom alt=      border=0 width=16 height=16>";
  // Sizes under 1024 bytes show as &lt; 1K, and exactly 1024 bytes as 1K. A space is
  // percent-encoded in the link but shown plainly in the name.
  EXPECT_NE(sub.find("     &lt; 1K <a href=/plain/small.txt>" + fileIcon + "small.txt</a>\n"),
            std::string::npos)
      << sub;
  EXPECT_NE(sub.find("       1K <a href=/plain/one%20k.txt>" + fileIcon + "one k.txt</a>\n"),
            std::string::npos);
  EXPECT_NE(sub.find("<a href=/plain/inner%20folder>"), std::string::npos);
  EXPECT_EQ(sub.find(".hidden"), std::string::npos);
  // A listing line: the local time, then the size text.
  EXPECT_TRUE(std::regex_search(sub, std::regex(R"(\n \d\d/\d\d/\d\d \d\d:\d\d      &lt; 1K <a href=/plain/small.txt>)")))
      << sub;
  // An empty folder.
  EXPECT_NE(Body(GetUrl("/plain/inner%20folder/")).find("<strong>empty</strong>\n"),
            std::string::npos);
}

TEST_F(DiskRulesTest, FilesPathsBelowThemAndConditionalRequests) {
  // Path segments after a file name are ignored, and the file itself is served.
  std::string reply = GetUrl("/a.txt/extra/more");
  EXPECT_EQ(StatusLine(reply), "HTTP/1.0 200 OK");
  EXPECT_EQ(Body(reply), "text of a");
  EXPECT_EQ(Header(reply, "Content-type"), "text/plain");
  EXPECT_EQ(Header(reply, "Content-length"), "9");
  // A fixed modification time, then If-Modified-Since equal to it and one second earlier.
  const std::int64_t when = 1700000000;
  utimbuf times{static_cast<time_t>(when), static_cast<time_t>(when)};
  ASSERT_EQ(::utime((root + "/a.txt").c_str(), &times), 0);
  reply = GetUrl("/a.txt");
  EXPECT_EQ(Header(reply, "Last-Modified"), "Tue, 14 Nov 2023 22:13:20 GMT");
  reply = GetUrl("/a.txt", "If-Modified-Since: Tue, 14 Nov 2023 22:13:20 GMT\r\n");
  // An If-Modified-Since equal to the file's time gives 304 with no body. One second earlier gives
  // the whole file.
  EXPECT_EQ(StatusLine(reply), "HTTP/1.0 304 Not Modified");
  EXPECT_EQ(Body(reply), "");
  reply = GetUrl("/a.txt", "If-Modified-Since: Tue, 14 Nov 2023 22:13:19 GMT\r\n");
  EXPECT_EQ(StatusLine(reply), "HTTP/1.0 200 OK");
  EXPECT_EQ(Body(reply), "text of a");
  // HEAD: the heading without the file.
  reply = Get(server->port, "HEAD /a.txt HTTP/1.0\r\n\r\n");
  EXPECT_EQ(StatusLine(reply), "HTTP/1.0 200 OK");
  EXPECT_EQ(Body(reply), "");
}

TEST_F(DiskRulesTest, LargeFilesArriveWholeInChunks) {
  // Two MiB plus 4097 bytes, so the last chunk read from disk is partial.
  std::string big(2 * 1024 * 1024 + 4097, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 1024);
  testsupport::WriteFileOrDie(root + "/big.bin", big);
  const std::string reply = GetUrl("/big.bin");
  EXPECT_EQ(Header(reply, "Content-length"), std::to_string(big.size()));
  EXPECT_TRUE(Body(reply) == big);
  testsupport::WriteFileOrDie(root + "/empty.txt", "");
  const std::string empty = GetUrl("/empty.txt");
  // An empty file still gets 200 with a length of 0.
  EXPECT_EQ(StatusLine(empty), "HTTP/1.0 200 OK");
  EXPECT_EQ(Header(empty, "Content-length"), "0");
  EXPECT_EQ(Body(empty), "");
}

TEST_F(DiskRulesTest, ErrorsAndTheRootBoundary) {
  struct Case {
    std::string request;
    const char* status;
  } cases[] = {
      {"GET /missing HTTP/1.0\r\n\r\n", "HTTP/1.0 404 Not Found"},
      {"GET /plain/missing/deeper HTTP/1.0\r\n\r\n", "HTTP/1.0 404 Not Found"},
      {"GET /a.txt?x=1 HTTP/1.0\r\n\r\n", "HTTP/1.0 400 Bad Request"},
      {"GET /../outside.txt HTTP/1.0\r\n\r\n", "HTTP/1.0 400 Bad Request"},
      {"GET /%2e%2e/outside.txt HTTP/1.0\r\n\r\n", "HTTP/1.0 400 Bad Request"},
      {"GET /plain/../../outside.txt HTTP/1.0\r\n\r\n", "HTTP/1.0 400 Bad Request"},
      {"GET /a.txt%00.jpg HTTP/1.0\r\n\r\n", "HTTP/1.0 400 Bad Request"},
      {"GET /.secret HTTP/1.0\r\n\r\n", "HTTP/1.0 403 Forbidden"},
      {"GET /a.txt HTTP/1.0\r\nContent-Length: 2\r\n\r\nab", "HTTP/1.0 501 Not Implemented"},
      {"PUT /a.txt HTTP/1.0\r\n\r\n", "HTTP/1.0 501 Not Implemented"},
      {"DELETE /a.txt HTTP/1.0\r\n\r\n", "HTTP/1.0 501 Not Implemented"},
  };
  // Every error reply here has an empty body. An encoded NUL in the path and a query on a file
  // that is not an application give 400. A GET with a body, PUT and DELETE give 501.
  for (const Case& c : cases) {
    const std::string reply = Get(server->port, c.request);
    EXPECT_EQ(StatusLine(reply), c.status) << c.request;
    EXPECT_EQ(Body(reply), "") << c.request;
  }
  // A link below the root that points outside it is not followed.
  ASSERT_EQ(::symlink((dir / "outside.txt").c_str(), (root + "/link.txt").c_str()), 0);
  ASSERT_EQ(::symlink(dir.path().c_str(), (root + "/up").c_str()), 0);
  // Links are resolved before the root check. A link to a file outside, or to a folder above the
  // root, gets 400, while a link that stays inside is served.
  EXPECT_EQ(StatusLine(GetUrl("/link.txt")), "HTTP/1.0 400 Bad Request");
  EXPECT_EQ(StatusLine(GetUrl("/up/outside.txt")), "HTTP/1.0 400 Bad Request");
  ASSERT_EQ(::symlink((root + "/a.txt").c_str(), (root + "/inner-link.txt").c_str()), 0);
  EXPECT_EQ(Body(GetUrl("/inner-link.txt")), "text of a");
  // Dot segments that stay inside are fine.
  EXPECT_EQ(Body(GetUrl("/plain/../a.txt")), "text of a");
}

TEST(HttpTextTest, PercentDecoding) {
  EXPECT_EQ(DecodeUrl("/%41%62"), "/Ab");
  EXPECT_EQ(DecodeUrl("/a%2fb"), "/a/b");
  // %% becomes a single %, and the 41 after it is not decoded again.
  EXPECT_EQ(DecodeUrl("/%%41"), "/%41");
  // A plus sign is kept as it is, not turned into a space.
  EXPECT_EQ(DecodeUrl("/a+b"), "/a+b");
  // A % followed by fewer than two characters, or by characters that are not hex digits, is kept
  // literally.
  EXPECT_EQ(DecodeUrl("/50%"), "/50%");
  EXPECT_EQ(DecodeUrl("/5%4"), "/5%4");
  EXPECT_EQ(DecodeUrl("/%zz"), "/%zz");
}

TEST(HttpTextTest, DatesInTheirThreeForms) {
  const std::int64_t t = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
  EXPECT_EQ(FormatHttpDate(t), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), t);
  // The form with a full weekday and two-digit year, and the asctime form, parse to the same time.
  EXPECT_EQ(ParseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), t);
  EXPECT_EQ(ParseHttpDate("Sun Nov  6 08:49:37 1994"), t);
  // Weekday and month names are matched regardless of case.
  EXPECT_EQ(ParseHttpDate("sun, 06 NOV 1994 08:49:37 GMT"), t);
  EXPECT_EQ(ParseHttpDate("Thursday, 01-Jan-30 00:00:00 GMT"), 1893456000);  // 2030
  // Minute 61, year 0, a form without a time and an empty string all give nullopt.
  EXPECT_EQ(ParseHttpDate("Sun, 06 Nov 1994 08:61:37 GMT"), std::nullopt);
  EXPECT_EQ(ParseHttpDate("Sun, 06 Nov 0000 08:49:37 GMT"), std::nullopt);
  EXPECT_EQ(ParseHttpDate("Sunday 06-Nov-94"), std::nullopt);
  EXPECT_EQ(ParseHttpDate(""), std::nullopt);
  EXPECT_EQ(FormatHttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
}

TEST(HttpTextTest, UrlToPathStaysInsideTheRoot) {
  std::string path;
  bool inside = false;
  // Dot segments and doubled slashes are removed, and the rest is joined to the root with the
  // given separator.
  ASSERT_TRUE(UrlToPath("/srv/root", '/', "/a/./b//c/../d", path, inside));
  EXPECT_EQ(path, "/srv/root/a/b/d");
  EXPECT_TRUE(inside);
  // rootx shares the root's leading text but lies beside it. The call succeeds but reports
  // outside.
  ASSERT_TRUE(UrlToPath("/srv/root", '/', "/../rootx", path, inside));
  EXPECT_FALSE(inside);
  ASSERT_TRUE(UrlToPath("x:\\prefix", '\\', "/mag/1/stream", path, inside));
  EXPECT_EQ(path, "x:\\prefix\\mag\\1\\stream");
  ASSERT_TRUE(UrlToPath("x:\\prefix", '\\', "/../../..", path, inside));
  EXPECT_EQ(path, "x:\\");
  EXPECT_FALSE(inside);
  // A 300-character segment makes the call fail outright.
  EXPECT_FALSE(UrlToPath("/srv/root", '/', "/" + std::string(300, 'a'), path, inside));
}

}  // namespace
