// The connection seam on its own: plain and TLS streams against the Python peer, certificates
// that do not verify (each refused with its reason), protocols too old, names sent and checked,
// and bounded waits while a peer stays silent in the handshake.
#include "net/Stream.h"

#include "tests/net/Peers.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using nettest::PythonPeer;
using nettest::TestCertificates;
using nettest::Wire;

constexpr int kWait = 10000;

StreamTrust TestTrust() {
  StreamTrust trust;
  trust.extraAuthorityFile = TestCertificates::Get().Authority();
  return trust;
}

// Sends a GET of `path` and reads the whole reply (the peer closes after it).
std::string Exchange(CStream& stream, const std::string& path) {
  const std::string request =
      "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(stream.Send(request, kWait, nullptr), static_cast<long>(request.size()));
  std::string reply;
  char piece[1024];
  for (long n; (n = stream.Receive(piece, sizeof piece, kWait, nullptr)) > 0;) {
    reply.append(piece, static_cast<std::size_t>(n));
  }
  return reply;
}

std::string Body(const std::string& reply) {
  const std::size_t at = reply.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : reply.substr(at + 4);
}

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(TestCertificates::Get().ok()) << "no test certificates"; }
};

TEST_F(StreamTest, PlainAndTlsStreamsCarryTheSameBytes) {
  PythonPeer plain(Wire::Plain);
  PythonPeer tls(Wire::Tls);
  ASSERT_TRUE(plain.ok() && tls.ok());

  CTcpStream tcp;
  ASSERT_EQ(tcp.Connect("127.0.0.1", plain.port(), kWait, nullptr), StreamError::None);
  const std::string overTcp = Body(Exchange(tcp, "/echo?x=1"));

  CTlsStream secure(nullptr, TestTrust());
  ASSERT_EQ(secure.Connect("127.0.0.1", tls.port(), kWait, nullptr), StreamError::None)
      << secure.FailureReason();
  EXPECT_TRUE(secure.IsOpen());
  EXPECT_TRUE(secure.Version() == "TLS1.3" || secure.Version() == "TLS1.2") << secure.Version();
  EXPECT_NE(secure.PeerCertificatePem().find("-----BEGIN CERTIFICATE-----"), std::string::npos);
  const std::string overTls = Body(Exchange(secure, "/echo?x=1"));
  EXPECT_EQ(overTls, overTcp);
  EXPECT_EQ(overTls.substr(0, 19), "GET /echo?x=1 HTTP/");

  // A big body arrives whole through the records.
  CTlsStream big(nullptr, TestTrust());
  ASSERT_EQ(big.Connect("127.0.0.1", tls.port(), kWait, nullptr), StreamError::None);
  EXPECT_EQ(Body(Exchange(big, "/fixed?len=300000")), nettest::Pattern(300000));
  big.Close();
  EXPECT_FALSE(big.IsOpen());
  char c;
  EXPECT_EQ(big.Receive(&c, 1, 100, nullptr), platform::kRecvError);
  EXPECT_EQ(big.Send("x", 100, nullptr), platform::kSendError);
}

// Each peer is refused before a byte of the request leaves, with the reason in words.
TEST_F(StreamTest, PeersThatDoNotVerifyAreRefusedWithTheirReason) {
  struct Case {
    const char* what;
    const char* certificate;
    std::vector<std::string> extra;
    bool trustTestAuthority;
    StreamError error;
    const char* reasonHas;
  };
  const Case cases[] = {
      {"expired", "expired", {}, true, StreamError::Certificate, "expired"},
      {"other host's name", "otherhost", {}, true, StreamError::Certificate, "does not match"},
      {"unknown authority", "unknown", {}, true, StreamError::Certificate, "issuer is unknown"},
      {"authority not named", "server", {}, false, StreamError::Certificate,
       "issuer is unknown"},
      {"TLS 1.1 only", "server", {"--tls-max", "1.1"}, true, StreamError::Handshake,
       "TLS handshake failed"},
  };
  for (const Case& c : cases) {
    PythonPeer peer(Wire::Tls, c.certificate, c.extra);
    ASSERT_TRUE(peer.ok()) << c.what;
    StreamTrust trust;
    if (c.trustTestAuthority) trust = TestTrust();
    CTlsStream stream(nullptr, trust);
    EXPECT_EQ(stream.Connect("127.0.0.1", peer.port(), kWait, nullptr), c.error) << c.what;
    EXPECT_NE(stream.FailureReason().find(c.reasonHas), std::string::npos)
        << c.what << ": " << stream.FailureReason();
    EXPECT_FALSE(stream.IsOpen()) << c.what;
    EXPECT_EQ(stream.Send("GET / HTTP/1.1\r\n\r\n", 100, nullptr), platform::kSendError);
  }

  // A peer that speaks no TLS at all.
  PythonPeer plain(Wire::Plain);
  ASSERT_TRUE(plain.ok());
  CTlsStream stream(nullptr, TestTrust());
  EXPECT_EQ(stream.Connect("127.0.0.1", plain.port(), kWait, nullptr), StreamError::Handshake);
  EXPECT_FALSE(stream.FailureReason().empty());
}

TEST_F(StreamTest, NamesAreSentAndCheckedAddressesOnlyChecked) {
  PythonPeer peer(Wire::Tls);
  ASSERT_TRUE(peer.ok());
  const struct {
    const char* host;
    const char* sent;
  } cases[] = {{"localhost", "localhost"}, {"127.0.0.1", ""}};
  for (const auto& c : cases) {
    CTlsStream stream(nullptr, TestTrust());
    ASSERT_EQ(stream.Connect(c.host, peer.port(), kWait, nullptr), StreamError::None)
        << c.host << ": " << stream.FailureReason();
    EXPECT_EQ(Body(Exchange(stream, "/sni")), c.sent) << c.host;
  }
}

TEST_F(StreamTest, ConnectFailuresSayWhy) {
  const int closed = testsupport::FreeLoopbackPort();
  CTlsStream refused(nullptr, TestTrust());
  EXPECT_EQ(refused.Connect("127.0.0.1", closed, kWait, nullptr), StreamError::Refused);
  EXPECT_NE(refused.FailureReason().find(std::to_string(closed)), std::string::npos);
  CTcpStream unnamed;
  EXPECT_EQ(unnamed.Connect("no-such-host.invalid", 80, kWait, nullptr), StreamError::Resolve);
  EXPECT_NE(unnamed.FailureReason().find("no-such-host.invalid"), std::string::npos);
  EXPECT_EQ(unnamed.Connect("", 80, kWait, nullptr), StreamError::NoHost);
  EXPECT_STREQ(to_string(StreamError::Certificate), "certificate");
}

// A peer that takes the connection and never answers the hello: the handshake ends at the
// time-out, or within a second of a stop.
TEST_F(StreamTest, ASilentHandshakeEndsAtTheTimeOutOrTheStop) {
  nettest::SilentPeer silent;
  ASSERT_TRUE(silent.ok());
  const int port = silent.port();

  auto start = Clock::now();
  CTlsStream timed(nullptr, TestTrust());
  EXPECT_EQ(timed.Connect("127.0.0.1", port, 600, nullptr), StreamError::Handshake);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(550));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  EXPECT_NE(timed.FailureReason().find("600 ms"), std::string::npos) << timed.FailureReason();

  std::atomic<int> stop{0};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = 1;
  });
  start = Clock::now();
  CTlsStream stopped(nullptr, TestTrust());
  EXPECT_EQ(stopped.Connect("127.0.0.1", port, 0, &stop), StreamError::Stopped);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1300));
  stopper.join();
}

// A TLS stream over a connection made by someone else (a proxy's tunnel): only the handshake.
TEST_F(StreamTest, TlsRunsOverAnOpenConnection) {
  PythonPeer peer(Wire::Tls);
  ASSERT_TRUE(peer.ok());
  auto tcp = std::make_unique<CTcpStream>();
  ASSERT_EQ(tcp->Connect("127.0.0.1", peer.port(), kWait, nullptr), StreamError::None);
  CTlsStream stream(std::move(tcp), TestTrust());
  ASSERT_EQ(stream.Connect("localhost", 1, kWait, nullptr), StreamError::None)
      << stream.FailureReason();  // the port is not used: the transport is connected
  EXPECT_EQ(Body(Exchange(stream, "/sni")), "localhost");
}

// The server side of a session (the fuzz target's peer) against the client's stream over a local
// pair: the handshake verifies the name, the reply arrives whole, the end is seen.
TEST_F(StreamTest, AnInProcessServerSessionServesTheClientStream) {
  platform::Socket near = platform::kInvalidSocket, far = platform::kInvalidSocket;
  ASSERT_TRUE(platform::SocketPair(near, far));
  const TestCertificates& certs = TestCertificates::Get();
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
  std::thread server([&] {
    platform::TlsSession session;
    if (session.ServerHandshake(far, {certs.Certificate("server"), certs.Key("server")}, kWait) ==
        platform::TlsStatus::Ok) {
      char request[1024];
      session.Recv(request, sizeof request, kWait);
      session.Send(reply, kWait);
      session.Close();
    }
    platform::CloseSocket(far);
  });
  CTlsStream stream(std::make_unique<CTcpStream>(near), TestTrust());
  ASSERT_EQ(stream.Connect("localhost", 0, kWait, nullptr), StreamError::None)
      << stream.FailureReason();
  EXPECT_EQ(Exchange(stream, "/"), reply);
  server.join();

  platform::TlsSession refused;
  EXPECT_EQ(refused.ServerHandshake(platform::kInvalidSocket, {"/missing.pem", "/missing.key"},
                                    100),
            platform::TlsStatus::Setup);
}

}  // namespace
