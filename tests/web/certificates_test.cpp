// The views learn the certificate of an https store base only when the environment names an
// authority to trust, and only a certificate that verifies against it for that host.
#include "tests/net/Peers.h"
#include "tests/web/WebTest.h"
#include "web/MainHtmlView.h"
#include "web/StoreCertificates.h"

namespace {

using namespace webtest;

// A PEM text without its line breaks (encoders wrap lines differently).
std::string Flat(std::string pem) {
  std::erase_if(pem, [](char c) { return c == '\n' || c == '\r'; });
  return pem;
}

StoreHosts HostsOf(const nettest::PythonPeer& peer) {
  StoreHosts hosts;
  hosts.apiServer = peer.Url("");
  hosts.webServer = "https://localhost:" + std::to_string(peer.port());
  hosts.accountSite = "http://127.0.0.1:18182";  // plain: nothing to learn
  return hosts;
}

TEST_F(WebTest, ViewsLearnTheStoreCertificateOnlyWhenTheAuthorityIsNamed) {
  ASSERT_TRUE(nettest::TestCertificates::Get().ok());
  nettest::PythonPeer peer(nettest::Wire::Tls);
  ASSERT_TRUE(peer.ok());
  HtmlViewTunables tunables = GetHtmlViewTunables();
  tunables.hosts = HostsOf(peer);
  SetHtmlViewTunables(tunables);
  platform::headless::TakeAllowedCertificates();

  {
    testsupport::ScopedEnv none("MURAVEL_TRUST_CA_FILE", nullptr);
    auto view = MakeView<CMainHtmlView>();
    OnUi([&] { ASSERT_TRUE(view->CreateInDialog({0, 0, 100, 100}, m_main.get(), 1)); });
    EXPECT_TRUE(platform::headless::TakeAllowedCertificates().empty());
  }

  nettest::TrustTestAuthority trust;
  auto view = MakeView<CMainHtmlView>();
  OnUi([&] { ASSERT_TRUE(view->CreateInDialog({0, 0, 100, 100}, m_main.get(), 1)); });
  const auto allowed = platform::headless::TakeAllowedCertificates();
  ASSERT_EQ(allowed.size(), 2u);
  const std::string pem = Flat(testsupport::ReadFileOrDie(
      nettest::TestCertificates::Get().Certificate("server")));
  EXPECT_EQ(allowed[0].first, "127.0.0.1");
  EXPECT_EQ(allowed[1].first, "localhost");
  for (const auto& [host, certificate] : allowed) EXPECT_EQ(Flat(certificate), pem) << host;
  // Learnt once: another view or navigation fetches nothing again.
  auto second = MakeView<CMainHtmlView>();
  OnUi([&] {
    ASSERT_TRUE(second->CreateInDialog({0, 0, 100, 100}, m_main.get(), 2));
    second->Navigate2(peer.Url("/ebooks/magazine/"));
  });
  EXPECT_TRUE(platform::headless::TakeAllowedCertificates().empty());
}

TEST_F(WebTest, ACertificateThatDoesNotVerifyIsNeverAllowed) {
  ASSERT_TRUE(nettest::TestCertificates::Get().ok());
  nettest::TrustTestAuthority trust;
  for (const char* certificate : {"unknown", "expired", "otherhost"}) {
    nettest::PythonPeer peer(nettest::Wire::Tls, certificate);
    ASSERT_TRUE(peer.ok());
    EXPECT_TRUE(AllowTrustedStoreCertificates(HostsOf(peer)).empty()) << certificate;
    EXPECT_TRUE(platform::headless::TakeAllowedCertificates().empty()) << certificate;
  }
  // A store that is not up teaches nothing (and is asked again at the next call).
  StoreHosts down;
  down.apiServer = "https://127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort());
  EXPECT_TRUE(AllowTrustedStoreCertificates(down).empty());
  EXPECT_TRUE(AllowTrustedStoreCertificates(down).empty());
}

}  // namespace
