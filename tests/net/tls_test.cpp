// The client over TLS beyond the byte tables (which run over both streams in myhttp_test.cpp):
// certificates that do not verify are refused with their reason and nothing of the request
// leaves, https never redirects to http, both proxy kinds carry TLS to the server, and a silent
// handshake ends at a stop.
#include "net/MyHttp.h"

#include "tests/net/Peers.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using nettest::PythonPeer;
using nettest::TestCertificates;
using nettest::Wire;

class TlsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(TestCertificates::Get().ok()) << "no test certificates"; }
  nettest::TrustTestAuthority m_trust;
  testsupport::TempDir m_dir;
};

// The lines of a peer's /requests log.
std::string RequestLog(const PythonPeer& peer) {
  CMyHttp http;
  std::string log;
  EXPECT_EQ(http.Request(peer.Url("/requests"), "", 0, "", log), HTTP_OK);
  return log;
}

TEST_F(TlsTest, CertificatesThatDoNotVerifyAreConnectFailuresWithTheirReason) {
  struct Case {
    const char* certificate;
    std::vector<std::string> extra;
    NetError error;
    const char* reasonHas;
  };
  const Case cases[] = {
      {"expired", {}, NetError::CertificateNotVerified, "expired"},
      {"otherhost", {}, NetError::CertificateNotVerified, "does not match"},
      {"unknown", {}, NetError::CertificateNotVerified, "issuer is unknown"},
      {"server", {"--tls-max", "1.1"}, NetError::TlsHandshakeFailed, "TLS handshake failed"},
  };
  for (const Case& c : cases) {
    PythonPeer peer(Wire::Tls, c.certificate, c.extra);
    ASSERT_TRUE(peer.ok()) << c.certificate;
    CMyHttp request;
    std::string body = "unchanged";
    EXPECT_EQ(request.Request(peer.Url("/echo?pass=secret"), "", 0, "", body), HTTP_ERR_CONNECT)
        << c.certificate;
    EXPECT_EQ(body, "unchanged");
    EXPECT_EQ(request.LastError().error, c.error) << c.certificate;
    EXPECT_EQ(request.LastError().stage, NetStage::Connect);
    EXPECT_NE(request.LastError().detail.find(c.reasonHas), std::string::npos)
        << c.certificate << ": " << request.LastError().detail;
    EXPECT_NE(to_string(request.LastError()).find(c.reasonHas), std::string::npos);

    CMyHttp download;
    EXPECT_EQ(download.Download(peer.Url("/fixed?len=10"), "", 0, "", m_dir / "f.bin"),
              HTTP_ERR_CONNECT);
    EXPECT_EQ(download.LastError().error, c.error);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "f.bin")) << "no file is begun";
  }
}

// The peer holds the key of its certificate: whatever a client sends in a session with it, it
// reads. With a certificate that does not verify it reads nothing at all, and the bytes on the
// wire (the hello) hold nothing of the address.
TEST_F(TlsTest, ACertificateThatDoesNotVerifyNeverLetsAByteOfThePasswordOut) {
  const std::string secret = "pa55-w0rd-never-in-plain";
  const auto hex = [](const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
      out += digits[c >> 4];
      out += digits[c & 15];
    }
    return out;
  };
  for (const char* certificate : {"unknown", "expired", "otherhost", "server"}) {
    const bool trusted = std::string(certificate) == "server";
    nettest::RecordingTlsPeer peer(certificate);
    ASSERT_TRUE(peer.ok()) << certificate;
    const std::string url = peer.Url("/ebooks/magazine/?vs=1&user=ZGVtbw--&pass=" + secret +
                                     "&source=");
    CMyHttp http;
    std::string body;
    EXPECT_EQ(http.Request(url, "", 0, "", body), trusted ? HTTP_OK : HTTP_ERR_CONNECT)
        << certificate;
    // The peer writes its record once the connection has ended (the port probe's is first).
    std::string record;
    for (int i = 0; i < 100; ++i) {
      if (std::filesystem::exists(peer.Record())) {
        record = testsupport::ReadFileOrDie(peer.Record());
        if (std::count(record.begin(), record.end(), '\n') >= 2) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string last = record.substr(record.rfind('\n', record.size() - 2) + 1);
    const auto field = [&](const std::string& name) {
      const std::size_t from = last.find("\"" + name + "\": \"");
      if (from == std::string::npos) return std::string("missing");
      const std::size_t begin = from + name.size() + 5;
      return last.substr(begin, last.find('"', begin) - begin);
    };
    const std::string wire = field("wire");
    ASSERT_EQ(wire.substr(0, 2), "16") << certificate << ": " << last;  // a TLS hello came
    EXPECT_EQ(wire.find(hex(secret)), std::string::npos) << certificate;
    if (trusted) {
      // The control: in a session that verifies, the peer reads the whole address.
      EXPECT_NE(field("plain").find(hex("pass=" + secret)), std::string::npos) << last;
      EXPECT_EQ(body, "ok");
    } else {
      EXPECT_EQ(field("plain"), "") << certificate << ": " << last;
      EXPECT_EQ(http.LastError().error, NetError::CertificateNotVerified);
    }
  }
}

TEST_F(TlsTest, HttpsNeverRedirectsToHttp) {
  PythonPeer secure(Wire::Tls);
  PythonPeer plain(Wire::Plain);
  ASSERT_TRUE(secure.ok() && plain.ok());
  const std::string plainBase = plain.Url("");
  const std::string toPlain = "/redirect?n=0&to=%2Fecho%3Fpass%3Dsecret&base=" +
                              plainBase.substr(0, 4) + "%3A%2F%2F" + plainBase.substr(7);
  for (const bool download : {false, true}) {
    CMyHttp http;
    std::string body = "unchanged";
    const int result = download ? http.Download(secure.Url(toPlain), "", 0, "", m_dir / "r.bin")
                                : http.Request(secure.Url(toPlain), "", 0, "", body);
    EXPECT_EQ(result, download ? HTTP_ERR_CONNECT : HTTP_ERR_STATUS);
    EXPECT_EQ(http.LastError().error, NetError::InsecureRedirect);
    EXPECT_EQ(http.LastError().stage, NetStage::Reply);
    EXPECT_EQ(http.LastError().detail, plainBase + "/echo");  // the query stays out of the log
    EXPECT_EQ(body, "unchanged");
  }
  // Nothing reached the plain peer but this test's own look at its log.
  EXPECT_EQ(RequestLog(plain), "/requests\n");

  // The other way is an upgrade and is followed; https to https too.
  const std::string secureBase = secure.Url("");
  CMyHttp up;
  std::string body;
  ASSERT_EQ(up.Request(plain.Url("/redirect?n=0&to=%2Ffixed%3Flen%3D5&base=https%3A%2F%2F" +
                                 secureBase.substr(8)),
                       "", 0, "", body),
            HTTP_OK);
  EXPECT_EQ(body, nettest::Pattern(5));
  CMyHttp along;
  ASSERT_EQ(along.Request(secure.Url("/redirect?n=2&to=%2Ffixed%3Flen%3D7"), "", 0, "", body),
            HTTP_OK);
  EXPECT_EQ(body, nettest::Pattern(7));
}

// Both proxy kinds open a tunnel to the target; the session is agreed with the target through
// it, and the request inside is the one sent directly.
TEST_F(TlsTest, BothProxyKindsCarryTlsToTheServer) {
  PythonPeer peer(Wire::Tls);
  PythonPeer otherHost(Wire::Tls, "otherhost");
  ASSERT_TRUE(peer.ok() && otherHost.ok());
  CMyHttp direct;
  std::string expected;
  ASSERT_EQ(direct.Request(peer.Url("/echo?vs=1"), "", 0, "", expected), HTTP_OK);
  struct Case {
    const char* kind;
    int type;
    const char* user;
    const char* password;
  };
  for (const Case& c : {Case{"connect", 1, "", ""}, Case{"connect", 1, "alice", "s3cret"},
                        Case{"socks5", 2, "", ""}, Case{"socks5", 2, "alice", "s3cret"}}) {
    const std::string what = std::string(c.kind) + " " + c.user;
    nettest::ProxyPeer proxy(c.kind, c.user, c.password);
    ASSERT_TRUE(proxy.ok()) << what;
    const auto through = [&](CMyHttp& http) {
      http.SetProxyType(c.type);
      http.SetProxyHost("127.0.0.1");
      http.SetProxyPort(proxy.port());
      http.SetProxyUser(c.user);
      http.SetProxyPassword(c.password);
    };
    CMyHttp http;
    through(http);
    std::string body;
    ASSERT_EQ(http.Request(peer.Url("/echo?vs=1"), "", 0, "", body), HTTP_OK)
        << what << ": " << to_string(http.LastError());
    EXPECT_EQ(body, expected) << what;
    EXPECT_EQ(proxy.Tunnels(), "127.0.0.1:" + std::to_string(peer.port()) + "\n") << what;

    // A download with a resume through the tunnel.
    testsupport::WriteFileOrDie(m_dir / "r.bin", nettest::Pattern(3000));
    CMyHttp resume;
    through(resume);
    resume.SetResumeOffset(3000);
    ASSERT_EQ(resume.Download(peer.Url("/range?len=9000"), "", 0, "", m_dir / "r.bin"), HTTP_OK);
    EXPECT_EQ(testsupport::ReadFileOrDie(m_dir / "r.bin"), nettest::Pattern(9000)) << what;

    // The certificate is still the target's, checked for the target's name.
    CMyHttp refused;
    through(refused);
    EXPECT_EQ(refused.Request(otherHost.Url("/echo"), "", 0, "", body), HTTP_ERR_CONNECT);
    EXPECT_EQ(refused.LastError().error, NetError::CertificateNotVerified) << what;
  }
}

TEST_F(TlsTest, ASilentHandshakeEndsAtTheStop) {
  nettest::SilentPeer silent;
  ASSERT_TRUE(silent.ok());
  const std::string url = "https://127.0.0.1:" + std::to_string(silent.port()) + "/x";
  for (const bool download : {false, true}) {
    CMyHttp http;  // the default 30 s connect time-out: the stop ends it
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      http.Stop();
    });
    const auto start = Clock::now();
    std::string body;
    const int result = download ? http.Download(url, "", 0, "", m_dir / "s.bin")
                                : http.Request(url, "", 0, "", body);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1300));
    stopper.join();
    EXPECT_EQ(result, HTTP_ERR_CONNECT);
    EXPECT_EQ(http.LastError().error, NetError::Stopped);
  }
}

TEST(TlsUrls, HttpsTakesItsOwnDefaultPort) {
  const struct {
    const char* url;
    bool secure;
    int port;
  } cases[] = {
      {"https://store.test/a", true, 443},   {"HTTPS://store.test/a", true, 443},
      {"https://store.test:8543/a", true, 8543}, {"http://store.test/a", false, 80},
      {"ftp://store.test/a", false, 80},     {"store.test/a", false, 80},
      {"https://u:p@store.test/a", true, 443},
  };
  for (const auto& c : cases) {
    const UrlParts parts = SplitUrl(c.url);
    EXPECT_EQ(parts.secure, c.secure) << c.url;
    EXPECT_EQ(parts.port, c.port) << c.url;
    EXPECT_EQ(parts.host, "store.test") << c.url;
    EXPECT_EQ(parts.path, "/a") << c.url;
  }
}

}  // namespace
