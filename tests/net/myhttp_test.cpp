// CMyHttp against the Python test peer on loopback: exact request bytes, bodies, redirects,
// cookies, chunked replies, short bodies, ranges, progress, time-outs and stops.
#include "net/MyHttp.h"

#include "platform/text.h"
#include "tests/net/Peers.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using nettest::Pattern;
using Clock = std::chrono::steady_clock;
using testsupport::ReadFileOrDie;
using testsupport::WriteFileOrDie;

// Every case runs against the peer over plain HTTP and over HTTPS: the client's behaviour and
// its request bytes are the same on both streams.
class MyHttpTest : public ::testing::TestWithParam<nettest::Wire> {
 protected:
  static void TearDownTestSuite() {
    for (nettest::PythonPeer*& peer : s_peers) {
      delete peer;
      peer = nullptr;
    }
  }
  void SetUp() override {
    if (GetParam() == nettest::Wire::Tls) {
      ASSERT_TRUE(nettest::TestCertificates::Get().ok()) << "no test certificates";
      m_trust = std::make_unique<nettest::TrustTestAuthority>();
    }
    nettest::PythonPeer*& peer = s_peers[static_cast<int>(GetParam())];
    const bool started = peer == nullptr;
    if (!peer) peer = new nettest::PythonPeer(GetParam());
    ASSERT_TRUE(peer->ok()) << "the Python peer did not start";
    if (started && GetParam() == nettest::Wire::Tls) {
      // The first session of a process loads the system's trust store; the cases that time a
      // stop against the peer's pieces should not count that.
      CMyHttp warm;
      std::string body;
      ASSERT_EQ(warm.Request(peer->Url("/fixed?len=1"), "", 0, "", body), HTTP_OK);
    }
  }

  static nettest::PythonPeer& Peer() { return *s_peers[static_cast<int>(GetParam())]; }
  static std::string Url(const std::string& path) { return Peer().Url(path); }
  static std::string Host() { return "127.0.0.1"; }
  // "http" or "https", as the peer speaks.
  static std::string Scheme() { return nettest::Scheme(GetParam()); }

  // The peer's log of request paths, for counting attempts.
  static std::vector<std::string> RequestLog() {
    CMyHttp http;
    std::string log;
    EXPECT_EQ(http.Request(Url("/requests"), "", 0, "", log), HTTP_OK);
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t nl; (nl = log.find('\n', from)) != std::string::npos; from = nl + 1) {
      if (nl > from) lines.push_back(log.substr(from, nl - from));
    }
    return lines;
  }

  static nettest::PythonPeer* s_peers[2];
  std::unique_ptr<nettest::TrustTestAuthority> m_trust;
  testsupport::TempDir m_dir;
};

nettest::PythonPeer* MyHttpTest::s_peers[2] = {nullptr, nullptr};

INSTANTIATE_TEST_SUITE_P(Wires, MyHttpTest,
                         ::testing::Values(nettest::Wire::Plain, nettest::Wire::Tls),
                         nettest::WireName);

TEST_P(MyHttpTest, GetSendsTheExactRequestBytes) {
  CMyHttp http;
  std::string body;
  ASSERT_EQ(http.Request(Url("/echo?vs=1&source="), "", 0, "", body), HTTP_OK);
  EXPECT_EQ(body,
            "GET /echo?vs=1&source= HTTP/1.1\r\n"
            "Host: 127.0.0.1\r\n"
            "Accept: */*\r\n"
            "Referer: \r\n"
            "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\n"
            "Cache-Control: no-cache\r\n"
            "Connection: close\r\n"
            "\r\n");
}

TEST_P(MyHttpTest, PostSendsTheExactRequestBytes) {
  CMyHttp http;
  http.SetResumeOffset(5000);
  std::string body;
  ASSERT_EQ(http.Request(Url("/echo"), "name=a&pwd=b", 12, "http://ref.test/", body), HTTP_OK);
  EXPECT_EQ(body,
            "POST /echo HTTP/1.1\r\n"
            "Host: 127.0.0.1\r\n"
            "Accept: */*\r\n"
            "Referer: http://ref.test/\r\n"
            "Range:bytes=5000-\r\n"
            "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\n"
            "Cache-Control: no-cache\r\n"
            "Connection: close\r\n"
            "Content-Length: 12\r\n"
            "\r\n"
            "name=a&pwd=b");
}

TEST_P(MyHttpTest, HeaderValuesCanBeReplaced) {
  CMyHttp http;
  http.SetUserAgent("Agent/1");
  http.SetContentType("text/xml");
  http.SetConnection("keep-alive");
  std::string body;
  ASSERT_EQ(http.Request(Url("/echo"), "", 0, "", body), HTTP_OK);
  EXPECT_NE(body.find("\r\nUser-Agent: Agent/1\r\n"), std::string::npos);
  EXPECT_NE(body.find("\r\nContent-Type: text/xml\r\n"), std::string::npos);
  EXPECT_NE(body.find("\r\nConnection: keep-alive\r\n"), std::string::npos);
}

TEST_P(MyHttpTest, DoubleByteExeNamesAreSentAsUtf8PercentEncoding) {
  testsupport::ScopedCodePage gbk(936);
  const std::string name = platform::Utf8ToSystem("\xE4\xB8\x8B\xE8\xBD\xBD");  // two characters
  CMyHttp http;
  std::string body;
  ASSERT_EQ(http.Request(Url("/echo/" + name + "/" + name + "[12].exe"), "", 0, "", body),
            HTTP_OK);
  // Only the last segment is encoded.
  EXPECT_EQ(body.substr(0, body.find("\r\n")),
            "GET /echo/" + name + "/%E4%B8%8B%E8%BD%BD%5B12%5D.exe HTTP/1.1");

  CMyHttp plain;
  ASSERT_EQ(plain.Request(Url("/echo/" + name + ".jpg"), "", 0, "", body), HTTP_OK);
  EXPECT_EQ(body.substr(0, body.find("\r\n")), "GET /echo/" + name + ".jpg HTTP/1.1");
}

TEST_P(MyHttpTest, RequestReturnsBinaryBodiesWhole) {
  for (int len : {0, 1, 1023, 1024, 1025, 70000}) {
    CMyHttp http;
    std::string body = "unchanged";
    ASSERT_EQ(http.Request(Url("/fixed?len=" + std::to_string(len)), "", 0, "", body), HTTP_OK);
    EXPECT_EQ(body, Pattern(len)) << len;  // byte 0 is a zero: nothing is cut there
  }
}

TEST_P(MyHttpTest, FailuresLeaveTheResponseUnchanged) {
  struct Case {
    std::string url;
    int request;
    int download;
  };
  const int closedPort = testsupport::FreeLoopbackPort();
  const Case cases[] = {
      {Url("/status?code=404"), HTTP_ERR_STATUS, HTTP_ERR_CONNECT},
      {Url("/status?code=500"), HTTP_ERR_STATUS, HTTP_ERR_CONNECT},
      // A 206 that names no range cannot be placed in the file: never taken for the file.
      {Url("/status?code=206"), HTTP_ERR_STATUS, HTTP_ERR_CONNECT},
      {Scheme() + "://127.0.0.1:" + std::to_string(closedPort) + "/x", HTTP_ERR_CONNECT,
       HTTP_ERR_CONNECT},
      {Scheme() + "://127.0.0.1", HTTP_ERR_CONNECT, HTTP_ERR_CONNECT},  // no path: no host
      // A header that never ends before the close, or that is longer than the header buffer.
      {Url("/raw?hex=485454502f312e3120323030204f4b0d0a"), HTTP_ERR_STATUS, HTTP_ERR_CONNECT},
      {Url("/bigheader?size=3000"), HTTP_ERR_STATUS, HTTP_ERR_CONNECT},
  };
  for (const Case& c : cases) {
    CMyHttp http;
    std::string body = "unchanged";
    EXPECT_EQ(http.Request(c.url, "", 0, "", body), c.request) << c.url;
    EXPECT_EQ(body, "unchanged") << c.url;
    CMyHttp download;
    EXPECT_EQ(download.Download(c.url, "", 0, "", m_dir / "f.bin"), c.download) << c.url;
  }
}

TEST_P(MyHttpTest, HostNamesAndUserPartsAreHandled) {
  const std::string port = std::to_string(Peer().port());
  const std::pair<std::string, std::string> cases[] = {
      {Scheme() + "://localhost:" + port + "/echo", "localhost"},  // resolved by name
      {Scheme() + "://someone:secret@127.0.0.1:" + port + "/echo", "127.0.0.1"},
  };
  for (const auto& [url, host] : cases) {
    CMyHttp http;
    std::string body;
    ASSERT_EQ(http.Request(url, "", 0, "", body), HTTP_OK) << url;
    EXPECT_EQ(body.substr(0, body.find("\r\nAccept")), "GET /echo HTTP/1.1\r\nHost: " + host);
    EXPECT_EQ(body.find("secret"), std::string::npos);  // no authentication is sent
  }
}

TEST_P(MyHttpTest, HeadersUpToTheBufferAreRead) {
  CMyHttp http;
  std::string body;
  ASSERT_EQ(http.Request(Url("/bigheader?size=1500"), "", 0, "", body), HTTP_OK);
  EXPECT_EQ(body, "ok");
}

TEST_P(MyHttpTest, ChunkedBodiesAreDecoded) {
  CMyHttp http;
  std::string body;
  ASSERT_EQ(http.Request(Url("/chunked?sizes=5,1A,1a,400,3e8"), "", 0, "", body), HTTP_OK);
  EXPECT_EQ(body, Pattern(5 + 26 + 26 + 1024 + 1000));

  CMyHttp download;
  ASSERT_EQ(download.Download(Url("/chunked?sizes=5,1A"), "", 0, "", m_dir / "c.bin"), HTTP_OK);
  EXPECT_EQ(ReadFileOrDie(m_dir / "c.bin"), Pattern(31));
}

TEST_P(MyHttpTest, BrokenChunkedDownloadsAreNotComplete) {
  // The chunk of 0x1A bytes is cut after 10 of them: what came before is no complete file.
  CMyHttp http;
  EXPECT_EQ(http.Download(Url("/chunked?sizes=5,1A&cut=20"), "", 0, "", m_dir / "c.bin"),
            HTTP_ERR_CONNECT);
  // Without the final zero-size chunk the data still ends on a chunk boundary.
  CMyHttp noLast;
  EXPECT_EQ(noLast.Download(Url("/chunked?sizes=5&last=0"), "", 0, "", m_dir / "d.bin"), HTTP_OK);
  EXPECT_EQ(ReadFileOrDie(m_dir / "d.bin"), Pattern(5));
}

TEST_P(MyHttpTest, RedirectsCarryTheRefererAndEndAfterTenAttempts) {
  CMyHttp http;
  std::string body;
  ASSERT_EQ(http.Request(Url("/redirect?n=2&to=%2Fecho"), "", 0, "http://first.test/", body),
            HTTP_OK);
  // The last hop's URL is the referer of the final request.
  EXPECT_NE(body.find("\r\nReferer: " + Url("/redirect?n=0&to=%2Fecho") + "\r\n"),
            std::string::npos);

  // /redirect?n=K answers K + 1 redirects: 9 of them and the final request make 10 attempts,
  // 10 redirects use up the attempts and no eleventh request is made.
  for (int n : {8, 9}) {
    const std::size_t before = RequestLog().size() + 1;  // this log request is one too
    CMyHttp chain;
    std::string out;
    EXPECT_EQ(chain.Request(Url("/redirect?n=" + std::to_string(n) + "&to=%2Ffixed%3Flen%3D3"),
                            "", 0, "", out),
              n == 8 ? HTTP_OK : HTTP_ERR_STATUS);
    EXPECT_EQ(RequestLog().size() - before, 10u) << n;
    CMyHttp download;
    EXPECT_EQ(download.Download(Url("/redirect?n=" + std::to_string(n) + "&to=%2Ffixed%3Flen%3D3"),
                                "", 0, "", m_dir / "r.bin"),
              n == 8 ? HTTP_OK : HTTP_ERR_CONNECT);
  }

  // Content-Location leads the same way when there is no Location.
  CMyHttp content;
  ASSERT_EQ(content.Request(Url("/redirect?n=1&kind=content&to=%2Ffixed%3Flen%3D7"), "", 0, "",
                            body),
            HTTP_OK);
  EXPECT_EQ(body, Pattern(7));
}

TEST_P(MyHttpTest, LongSetCookieValuesAreSentBack) {
  struct Case {
    const char* cookie;
    bool kept;
  };
  for (const Case& c : {Case{"a=123456", false}, Case{"a=1234567", true},
                        Case{"sid=abc%3B%20path%3D%2F", true}}) {
    CMyHttp http;
    std::string body;
    ASSERT_EQ(http.Request(Url(std::string("/redirect?n=0&to=%2Fecho&cookie=") + c.cookie), "", 0,
                           "", body),
              HTTP_OK);
    std::string value = c.cookie;
    if (value.rfind("sid=", 0) == 0) value = "sid=abc; path=/";  // attributes included
    const bool sent = body.find("\r\nCookie: " + value + "\r\n") != std::string::npos;
    EXPECT_EQ(sent, c.kept) << c.cookie;
    EXPECT_EQ(body.find("Cookie:") != std::string::npos, c.kept) << c.cookie;
    EXPECT_EQ(http.GetCookie(), c.kept ? value : "") << c.cookie;
  }
}

TEST_P(MyHttpTest, DownloadChecksTheLength) {
  CMyHttp shortBody;
  EXPECT_EQ(shortBody.Download(Url("/short?cl=100&send=60"), "", 0, "", m_dir / "s.bin"),
            HTTP_ERR_CONNECT);
  EXPECT_EQ(ReadFileOrDie(m_dir / "s.bin"), Pattern(60));  // what arrived stays

  CMyHttp noLength;
  ASSERT_EQ(noLength.Download(Url("/nolength?len=3000"), "", 0, "", m_dir / "n.bin"), HTTP_OK);
  EXPECT_EQ(ReadFileOrDie(m_dir / "n.bin"), Pattern(3000));

  CMyHttp whole;
  ASSERT_EQ(whole.Download(Url("/fixed?len=100000"), "", 0, "", m_dir / "w.bin"), HTTP_OK);
  EXPECT_EQ(ReadFileOrDie(m_dir / "w.bin"), Pattern(100000));

  CMyHttp noFolder;
  EXPECT_EQ(noFolder.Download(Url("/fixed?len=10"), "", 0, "", m_dir / "missing/x.bin"),
            HTTP_ERR_CONNECT);
}

TEST_P(MyHttpTest, ResumedDownloadsAppendA206) {
  WriteFileOrDie(m_dir / "r.bin", Pattern(5000));
  CMyHttp http;
  http.SetResumeOffset(5000);
  ASSERT_EQ(http.Download(Url("/range?len=12000"), "", 0, "", m_dir / "r.bin"), HTTP_OK);
  EXPECT_EQ(ReadFileOrDie(m_dir / "r.bin"), Pattern(12000));
}

TEST_P(MyHttpTest, ChunkedRepliesToResumedDownloads) {
  // A chunked 206 whose range continues the file is appended. A chunked 200 is the whole file:
  // it replaces. A chunked 206 without a range is no part of anything: the file is asked again.
  WriteFileOrDie(m_dir / "a.bin", "HEAD");
  CMyHttp partial;
  partial.SetResumeOffset(4);
  ASSERT_EQ(partial.Download(Url("/chunked?sizes=5&status=206&range=bytes%204-8%2F9"), "", 0, "",
                             m_dir / "a.bin"),
            HTTP_OK);
  EXPECT_EQ(ReadFileOrDie(m_dir / "a.bin"), "HEAD" + Pattern(5));

  WriteFileOrDie(m_dir / "b.bin", "HEAD");
  CMyHttp whole;
  whole.SetResumeOffset(4);
  ASSERT_EQ(whole.Download(Url("/chunked?sizes=5"), "", 0, "", m_dir / "b.bin"), HTTP_OK);
  EXPECT_EQ(ReadFileOrDie(m_dir / "b.bin"), Pattern(5));

  WriteFileOrDie(m_dir / "c.bin", "HEAD");
  CMyHttp noRange;
  noRange.SetResumeOffset(4);
  EXPECT_EQ(noRange.Download(Url("/chunked?sizes=5&status=206"), "", 0, "", m_dir / "c.bin"),
            HTTP_ERR_CONNECT);
  EXPECT_EQ(ReadFileOrDie(m_dir / "c.bin"), "HEAD");  // nothing was written to it
}

// A 206 is appended only where it continues the file: asked from 3000, a server answering from
// byte 100 makes the client ask for the whole file again (and write it from its start).
TEST_P(MyHttpTest, A206FromElsewhereStartsTheFileOver) {
  const struct {
    std::string query;
    int result;
    std::size_t fileSize;  // what the file holds afterwards
    int requests;          // requests made
  } cases[] = {
      {"len=8000&from=100", HTTP_OK, 8000, 2},       // from elsewhere: asked again, whole
      {"len=8000&from=0", HTTP_OK, 8000, 1},         // the whole file as a 206: written from 0
      {"len=8000", HTTP_OK, 8000, 1},                // continues: appended
      {"len=8000&end=6000", HTTP_ERR_CONNECT, 6000, 1},  // continues but stops short of the end
  };
  for (const auto& c : cases) {
    WriteFileOrDie(m_dir / "r.bin", Pattern(3000));
    const std::size_t before = RequestLog().size() + 1;
    CMyHttp http;
    http.SetResumeOffset(3000);
    EXPECT_EQ(http.Download(Url("/range?" + c.query), "", 0, "", m_dir / "r.bin"), c.result)
        << c.query;
    EXPECT_EQ(ReadFileOrDie(m_dir / "r.bin"), Pattern(c.fileSize)) << c.query;
    EXPECT_EQ(RequestLog().size() - before, static_cast<std::size_t>(c.requests)) << c.query;
    if (c.result == HTTP_OK) EXPECT_EQ(http.LastBodyLength(), CMyHttp::BodyLength::Known);
  }
}

TEST_P(MyHttpTest, ContentRangeValuesAreReadStrictly) {
  const struct {
    const char* text;
    bool valid;
    std::int64_t first, last, total;
  } cases[] = {
      {"bytes 100-7999/8000", true, 100, 7999, 8000},
      {"bytes 0-0/*", true, 0, 0, -1},
      {"bytes=5-9/10", true, 5, 9, 10},
      {"BYTES 1-2/3", true, 1, 2, 3},
      {"bytes 9-5/10", false, 0, 0, -1},     // first after last
      {"bytes 5-10/10", false, 0, 0, -1},    // last beyond the total
      {"bytes -5/10", false, 0, 0, -1},
      {"bytes 1-2", false, 0, 0, -1},
      {"items 1-2/3", false, 0, 0, -1},
      {"bytes 1-2/3x", false, 0, 0, -1},
      {"bytes 99999999999999999999-1/2", false, 0, 0, -1},
      {"", false, 0, 0, -1},
  };
  for (const auto& c : cases) {
    const ContentRange r = ParseContentRange(c.text);
    EXPECT_EQ(r.valid, c.valid) << c.text;
    if (!c.valid) continue;
    EXPECT_EQ(r.first, c.first) << c.text;
    EXPECT_EQ(r.last, c.last) << c.text;
    EXPECT_EQ(r.total, c.total) << c.text;
  }
}

// The caller learns whether a complete download's length was checked or only its close was seen
// (a reply without Content-Length that is cut short looks the same as a whole one).
TEST_P(MyHttpTest, DownloadsTellWhetherTheirLengthWasKnown) {
  const struct {
    std::string path;
    CMyHttp::BodyLength length;
  } cases[] = {
      {"/fixed?len=5000", CMyHttp::BodyLength::Known},
      {"/nolength?len=5000", CMyHttp::BodyLength::Unknown},
      {"/chunked?sizes=5,1A", CMyHttp::BodyLength::Known},
      {"/chunked?sizes=5,1A&last=0", CMyHttp::BodyLength::Unknown},
  };
  for (const auto& c : cases) {
    CMyHttp http;
    ASSERT_EQ(http.Download(Url(c.path), "", 0, "", m_dir / "l.bin"), HTTP_OK) << c.path;
    EXPECT_EQ(http.LastBodyLength(), c.length) << c.path;
  }
}

// Request keeps small replies in memory: a body above the limit fails whatever its framing,
// and the response stays as it was.
TEST_P(MyHttpTest, RequestBodiesHaveALimit) {
  HttpTunables small;
  small.maxRequestBody = 1000;
  const struct {
    std::string path;
    int result;
  } cases[] = {
      {"/fixed?len=1000", HTTP_OK},
      {"/fixed?len=1001", HTTP_ERR_CONNECT},
      {"/nolength?len=1001", HTTP_ERR_CONNECT},
      {"/chunked?sizes=1f4,1f4", HTTP_OK},
      {"/chunked?sizes=1f4,1f4,1", HTTP_ERR_CONNECT},
  };
  for (const auto& c : cases) {
    CMyHttp http(small);
    std::string body = "unchanged";
    EXPECT_EQ(http.Request(Url(c.path), "", 0, "", body), c.result) << c.path;
    if (c.result != HTTP_OK) EXPECT_EQ(body, "unchanged") << c.path;
  }
  EXPECT_EQ(HttpTunables().maxRequestBody, 8u << 20);  // the program's limit: 8 MiB
}

// A chunked download is decoded as it arrives and written at once: a body of 64 MiB never holds
// more than a little of itself in memory.
TEST_P(MyHttpTest, ChunkedDownloadsStreamToTheFile) {
  HttpTunables quick;
  quick.progressDelayMs = 0;
  CMyHttp http(quick);
  const std::size_t start = testsupport::HeapBytesInUse();
  std::size_t peak = 0;
  http.SetProgressCallback(
      [&](void*, int, int) { peak = std::max(peak, testsupport::HeapBytesInUse()); }, nullptr);
  ASSERT_EQ(http.Download(Url("/bigchunked?mib=64"), "", 0, "", m_dir / "big.bin"), HTTP_OK);
  EXPECT_EQ(http.LastBodyLength(), CMyHttp::BodyLength::Known);
  const std::string file = ReadFileOrDie(m_dir / "big.bin");
  ASSERT_EQ(file.size(), 64u << 20);
  EXPECT_EQ(file.substr((64u << 20) - 300), Pattern(300, (64u << 20) - 300));
  ASSERT_GT(peak, 0u);
  EXPECT_LT(peak - std::min(peak, start), 4u << 20) << "peak heap above start while downloading";
}

TEST_P(MyHttpTest, A200ToARangeReplacesThePartialFile) {
  WriteFileOrDie(m_dir / "r.bin", Pattern(5000));
  CMyHttp http;
  http.SetResumeOffset(5000);
  ASSERT_EQ(http.Download(Url("/range?len=12000&ignore=1"), "", 0, "", m_dir / "r.bin"), HTTP_OK);
  EXPECT_EQ(ReadFileOrDie(m_dir / "r.bin"), Pattern(12000));  // not 17000 bytes
}

TEST_P(MyHttpTest, ProgressStartsAfterTwoSecondsAndEndsWithTheWholeSize) {
  struct Call {
    void* user;
    int soFar;
    int total;
    Clock::duration at;
  };
  std::vector<Call> calls;
  int record = 0;
  WriteFileOrDie(m_dir / "p.bin", Pattern(1000));
  CMyHttp http;
  http.SetResumeOffset(1000);
  const auto start = Clock::now();
  http.SetProgressCallback(
      [&](void* user, int soFar, int total) {
        calls.push_back({user, soFar, total, Clock::now() - start});
      },
      &record);
  // The peer ignores the range here; 10 pieces 300 ms apart take about 3 s.
  ASSERT_EQ(http.Download(Url("/slow?len=20000&pieces=10&ms=300"), "", 0, "", m_dir / "p.bin"),
            HTTP_OK);
  ASSERT_FALSE(calls.empty());
  EXPECT_GE(calls.front().at, std::chrono::milliseconds(2000));
  for (const Call& c : calls) {
    EXPECT_EQ(c.user, &record);
    EXPECT_EQ(c.total, 20000);  // the partial file was replaced: the offset no longer counts
  }
  EXPECT_EQ(calls.back().soFar, 20000);
  EXPECT_EQ(ReadFileOrDie(m_dir / "p.bin"), Pattern(20000));
}

TEST_P(MyHttpTest, ProgressWithoutLengthPassesTheOffsetAsTotal) {
  HttpTunables quick;
  quick.progressDelayMs = 0;
  std::vector<std::pair<int, int>> calls;
  CMyHttp http(quick);
  http.SetProgressCallback([&](void*, int soFar, int total) { calls.emplace_back(soFar, total); },
                           nullptr);
  ASSERT_EQ(http.Download(Url("/slow?len=4000&pieces=4&ms=50&nolength=1"), "", 0, "",
                          m_dir / "p.bin"),
            HTTP_OK);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), std::make_pair(4000, 0));
}

TEST_P(MyHttpTest, SilentPeersTimeOut) {
  HttpTunables quick;
  quick.receiveIdleTimeoutMs = 500;
  const auto start = Clock::now();
  CMyHttp header(quick);
  std::string body = "unchanged";
  EXPECT_EQ(header.Request(Url("/stall"), "", 0, "", body), HTTP_ERR_STATUS);
  EXPECT_EQ(body, "unchanged");
  CMyHttp bodyStall(quick);
  EXPECT_EQ(bodyStall.Request(Url("/stallbody?len=100&send=10"), "", 0, "", body),
            HTTP_ERR_CONNECT);
  EXPECT_EQ(body, "unchanged");
  // Without a Content-Length a silent peer is still no complete file.
  CMyHttp download(quick);
  EXPECT_EQ(download.Download(Url("/stallbody?len=0&send=10"), "", 0, "", m_dir / "t.bin"),
            HTTP_ERR_CONNECT);
  // A peer that keeps the connection open after the whole announced body has sent it all.
  CMyHttp kept(quick);
  ASSERT_EQ(kept.Request(Url("/stallbody?len=100&send=100"), "", 0, "", body), HTTP_OK);
  EXPECT_EQ(body, Pattern(100));
  CMyHttp keptFile(quick);
  ASSERT_EQ(keptFile.Download(Url("/stallbody?len=3000&send=3000"), "", 0, "", m_dir / "k.bin"),
            HTTP_OK);
  EXPECT_EQ(ReadFileOrDie(m_dir / "k.bin"), Pattern(3000));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(8));
}

TEST_P(MyHttpTest, StopIsSeenWithinASecondWhileThePeerIsSilent) {
  struct Case {
    std::string url;
    bool download;
  };
  const Case cases[] = {
      {Url("/stallbody?len=100000&send=3000"), true},
      {Url("/stallbody?len=0&send=3000"), true},  // unknown length: still not complete
      {Url("/stall"), true},
      {Url("/stall"), false},
      {Url("/stallbody?len=100000&send=3000"), false},
  };
  for (const Case& c : cases) {
    CMyHttp http;  // default time-outs: 60 s of silence would pass before they end it
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      http.Stop();
    });
    const auto start = Clock::now();
    std::string body;
    const int result = c.download ? http.Download(c.url, "", 0, "", m_dir / "stop.bin")
                                  : http.Request(c.url, "", 0, "", body);
    const auto took = Clock::now() - start;
    stopper.join();
    EXPECT_NE(result, HTTP_OK) << c.url;
    EXPECT_LT(took, std::chrono::milliseconds(1300)) << c.url;
  }
}

TEST_P(MyHttpTest, StopDuringABodyKeepsTheBytesReceived) {
  CMyHttp http;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    http.Stop();
  });
  EXPECT_EQ(http.Download(Url("/stallbody?len=100000&send=3000"), "", 0, "", m_dir / "k.bin"),
            HTTP_ERR_CONNECT);
  stopper.join();
  EXPECT_EQ(ReadFileOrDie(m_dir / "k.bin"), Pattern(3000));
}

TEST_P(MyHttpTest, ConnectTimesOutAndStops) {
  // A listener that never accepts, with its queue filled: further connects get no answer.
  const platform::Socket listener = platform::ListenLoopback(0, 0);
  ASSERT_NE(listener, platform::kInvalidSocket);
  const int port = platform::LocalPort(listener);
  std::vector<platform::Socket> fillers;
  std::uint32_t loopback = 0;
  ASSERT_TRUE(platform::ResolveIPv4("127.0.0.1", loopback));
  for (int i = 0; i < 16; ++i) {
    const platform::Socket s = platform::TcpConnect(loopback, port, 200);
    if (s == platform::kInvalidSocket) break;
    fillers.push_back(s);
  }
  ASSERT_LT(fillers.size(), 16u) << "the listen queue never filled";
  const std::string url = Scheme() + "://127.0.0.1:" + std::to_string(port) + "/x";

  HttpTunables quick;
  quick.connectTimeoutMs = 300;
  CMyHttp http(quick);
  std::string body;
  auto start = Clock::now();
  EXPECT_EQ(http.Request(url, "", 0, "", body), HTTP_ERR_CONNECT);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));

  CMyHttp stopped;  // the default 30 s time-out; the stop ends it
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stopped.Stop();
  });
  start = Clock::now();
  EXPECT_EQ(stopped.Download(url, "", 0, "", m_dir / "x.bin"), HTTP_ERR_CONNECT);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1300));
  stopper.join();
  for (platform::Socket s : fillers) platform::CloseSocket(s);
  platform::CloseSocket(listener);
}

}  // namespace
