// The store's request table: every address from the configured bases.
#include "net/StoreApi.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/AppPaths.h"
#include "net/MyHttp.h"
#include "store/ConfigFile.h"
#include "tests/net/Peers.h"
#include "tests/support/TestSupport.h"

namespace {

// Fixed bases for the first test, so each expected address can be written out in full. Only the
// web base carries a port, and that ":81" must appear in every web-server address in the table.
StoreHosts Hosts() {
  StoreHosts h;
  h.apiServer = "http://api.test";
  h.webServer = "http://web.test:81";
  h.accountSite = "http://account.test";
  return h;
}

// Every row holds the address the API builds and the exact string it must equal, so any change to
// a path, parameter order or encoding shows up here.
TEST(StoreApi, FormsEveryAddressOfTheTable) {
  const CStoreApi api(Hosts());
  // The client mode picks the path segment: Personal gives "ebooks" and Enterprise gives "enter".
  // BookInfoUrl is the exception, where the section decides it. In OnlineReadUrl, pid is the
  // base64 form of enpid ("123" gives "MTIz", "9" gives "OQ==") and enter is 1 or 0 by mode.
  // LoopbackFileUrl yields a single slash whether or not the path starts with one. SelfTestUrl
  // without an argument uses port 8024.
  const std::pair<std::string, std::string> rows[] = {
      {api.ApiBase(), "http://api.test/ebooks/api/?vs=1"},
      {api.CategoryUrl("book"),
       "http://api.test/ebooks/api/?vs=1&act=sortClass&class=book&source="},
      {api.CategoryUrl("mag"), "http://api.test/ebooks/api/?vs=1&act=sortClass&class=mag&source="},
      {api.UpdateListUrl(), "http://api.test/ebooks/update.xml"},
      {api.MagazineStoreUrl("dXNlcg--", "pw", ClientMode::Personal),
       "http://api.test/ebooks/magazine/?vs=1&user=dXNlcg--&pass=pw&source="},
      {api.MagazineStoreUrl("", "", ClientMode::Enterprise),
       "http://api.test/enter/magazine/?vs=1&user=&pass=&source="},
      {api.BookStoreUrl("", "", ClientMode::Personal),
       "http://api.test/ebooks/nivora/?vs=1&user=&pass=&source="},
      {api.BookStoreUrl("u", "p", ClientMode::Enterprise),
       "http://api.test/enter/nivora/?vs=1&user=u&pass=p&source="},
      {api.IssueRecordUrl("mag", "123"),
       "http://api.test/ebooks/api/?vs=1&type=mag&pid=123&source="},
      {api.PurchaseUrl("7", "pw", "book", "dXNlcg--", "55"),
       "http://api.test/ebooks/system/index.php/index/magBuy/?vs=1&uid=7&pwd=pw&type=book"
       "&act=client&username=dXNlcg--&pid=55&source="},
      {api.OwnershipUrl("7", "pw", "mag", "55"),
       "http://api.test/ebooks/api/?vs=1&act=owned&uid=7&pwd=pw&type=mag&pid=55&source="},
      {api.OnlineReadUrl("book", "u", "p", "123", ClientMode::Enterprise),
       "http://web.test:81/book/online_client.php?vs=1&method=clientread&user=u&pass=p"
       "&enpid=123&pid=MTIz&enter=1&source="},
      {api.OnlineReadUrl("mag", "", "", "9", ClientMode::Personal),
       "http://web.test:81/magazine/online_client.php?vs=1&method=clientread&user=&pass="
       "&enpid=9&pid=OQ==&enter=0&source="},
      {api.SubscriptionUrl(),
       "http://web.test:81/magazine/digi_subscription.php?oemname=quorvex&vs=5"},
      {CStoreApi::SelfTestUrl(), "http://127.0.0.1:8024/test_http/"},
      {CStoreApi::SelfTestUrl(4711), "http://127.0.0.1:4711/test_http/"},
      {CStoreApi::LoopbackFileUrl("mag/55/Read.Swf"), "http://127.0.0.1:8024/mag/55/Read.Swf"},
      {CStoreApi::LoopbackFileUrl("/mag/55/p1.jpg"), "http://127.0.0.1:8024/mag/55/p1.jpg"},
      {api.VerifyPictureUrl("0.25", 1700000000123LL),
       "http://api.test/enter/nivora/index.php/UserLogin/clientCode/?r=0.25&code=1700000000123"},
      {api.LoginUrl(ClientMode::Personal),
       "http://api.test/ebooks/nivora/index.php/userLogin/login"},
      {api.LoginUrl(ClientMode::Enterprise),
       "http://api.test/enter/nivora/index.php/userLogin/login"},
      {api.RegisterUrl(), "http://api.test/ebooks/nivora/index.php/userLogin/reg"},
      {api.NetworkListUrl("getUserBuy", StoreSection::Book, "7"),
       "http://api.test/ebook/system/index.php/index/getUserBuy/?class=book&uid=7"},
      {api.NetworkListUrl("getUserFollow", StoreSection::Magazine, "7"),
       "http://api.test/ebook/system/index.php/index/getUserFollow/?class=mag&uid=7"},
      {api.NetworkListUrl("getUserFav", StoreSection::Magazine, "7"),
       "http://api.test/ebook/magazine/index.php/index/getUserFav/?class=mag&uid=7"},
      {api.NetworkListUrl("getUserRead", StoreSection::Book, "7"),
       "http://api.test/ebook/nivora/index.php/index/getUserRead/?class=book&uid=7"},
      {api.NetworkListDeleteUrl("getUserFav", StoreSection::Book, "55", "7"),
       "http://api.test/ebook/nivora/index.php/index/getUserFav/?act=del&class=book&pid=55&uid=7"},
      {api.NetworkListDeleteUrl("getUserFollow", StoreSection::Magazine, "55", "7"),
       "http://api.test/ebook/system/index.php/index/getUserFollow/"
       "?act=del&class=mag&pid=55&uid=7"},
      {api.BookInfoUrl(StoreSection::Book, "55", "getUserFav", ClientMode::Enterprise),
       "http://api.test/ebooks/nivora/index.php/index/bookInfo/?id=55&act=getUserFav"},
      {api.BookInfoUrl(StoreSection::Magazine, "55", "getUserBuy", ClientMode::Personal),
       "http://api.test/ebook/magazine/index.php/index/magOneInfo/?id=55&act=getUserBuy"},
      {api.BookInfoScriptUrl(), "http://api.test/ebook/_jslib/common/dgView.js"},
      {api.ForgetPasswordUrl(), "http://web.test:81/magazine/forgetpass.php"},
      {api.EditPasswordUrl(), "http://account.test/enter/edit_pwd.php"},
  };
  // EXPECT rather than ASSERT, so every mismatching row is reported in one run, each with both
  // strings.
  for (const auto& [got, want] : rows) EXPECT_EQ(got, want);
}

TEST(StoreApi, BasesComeFromTheEnvironment) {
  {
    // nullptr leaves the variable unset. The web base gets an empty value instead, and the
    // expectations show that empty counts the same as unset.
    testsupport::ScopedEnv api("MURAVEL_API_SERVER", nullptr);
    testsupport::ScopedEnv web("MURAVEL_WEB_SERVER", "");
    testsupport::ScopedEnv account("MURAVEL_ACCOUNT_SITE", nullptr);
    // With nothing usable in the environment, every field falls back to the build's constant.
    const StoreHosts h = StoreHosts::FromEnvironment();
    // Unset: the build's bases (the production store, over https).
    EXPECT_EQ(h.apiServer, StoreHosts::kBuildApiServer);
    EXPECT_EQ(h.webServer, StoreHosts::kBuildWebServer);
    EXPECT_EQ(h.accountSite, StoreHosts::kBuildAccountSite);
  }
  // Trailing slashes are dropped from a base. One slash ("…:9000/") or two ("acc.test//") both
  // give a single "/" before the path.
  testsupport::ScopedEnv api("MURAVEL_API_SERVER", "http://store.test:9000/");
  testsupport::ScopedEnv web("MURAVEL_WEB_SERVER", "http://web.test");
  testsupport::ScopedEnv account("MURAVEL_ACCOUNT_SITE", "http://acc.test//");
  // The default constructor takes its bases from the environment, so it must run after the
  // variables above are set.
  const CStoreApi api2;
  EXPECT_EQ(api2.UpdateListUrl(), "http://store.test:9000/ebooks/update.xml");
  EXPECT_EQ(api2.ForgetPasswordUrl(), "http://web.test/magazine/forgetpass.php");
  EXPECT_EQ(api2.EditPasswordUrl(), "http://acc.test/enter/edit_pwd.php");
}

// The build's bases unless config.xml names others, unless the environment names others; only
// http:// and https:// bases count, and reading them never writes the configuration.
TEST(StoreApi, BasesComeFromTheBuildThenTheConfigurationThenTheEnvironment) {
  for (const char* base : {StoreHosts::kBuildApiServer, StoreHosts::kBuildWebServer,
                           StoreHosts::kBuildAccountSite}) {
    EXPECT_EQ(std::string(base).rfind("https://", 0), 0u) << base;
  }
  testsupport::TempDir dir;
  CConfigFile config(dir / "config.xml");
  // Points the configuration at a file in the temporary directory. It is reset to nullptr at the
  // end so later tests do not read it.
  CAppPaths::Instance().SetConfigStore(&config);
  // The environment is cleared so that only the build and configuration layers decide the first
  // results.
  testsupport::ScopedEnv api("MURAVEL_API_SERVER", nullptr);
  testsupport::ScopedEnv web("MURAVEL_WEB_SERVER", nullptr);
  testsupport::ScopedEnv account("MURAVEL_ACCOUNT_SITE", nullptr);

  StoreHosts h = StoreHosts::Configured();
  EXPECT_EQ(h.apiServer, StoreHosts::kBuildApiServer);
  EXPECT_EQ(h.webServer, StoreHosts::kBuildWebServer);
  EXPECT_EQ(h.accountSite, StoreHosts::kBuildAccountSite);
  // Reading the bases with no config.xml present must not create the file.
  EXPECT_FALSE(std::filesystem::exists(dir / "config.xml"));  // absent stays absent

  // The API base is https with a trailing slash and is kept. The web base is ftp and is rejected.
  // The account site is empty and also falls back to the build value.
  testsupport::WriteFileOrDie(dir / "config.xml",
                              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<Config "
                              "down_save=\"/d/\" api_server=\"https://api.config.test/\" "
                              "web_server=\"ftp://web.config.test\" account_site=\"\" />\r\n");
  h = StoreHosts::Configured();
  EXPECT_EQ(h.apiServer, "https://api.config.test");
  EXPECT_EQ(h.webServer, StoreHosts::kBuildWebServer);      // not an http(s) base
  EXPECT_EQ(h.accountSite, StoreHosts::kBuildAccountSite);  // empty
  // The accepted configured base reaches the built addresses with its trailing slash trimmed.
  EXPECT_EQ(CStoreApi(h).UpdateListUrl(), "https://api.config.test/ebooks/update.xml");

  // Environment values override the configuration. The account site shows the scheme is matched
  // without regard to case, and the value is kept exactly as written.
  testsupport::ScopedEnv envApi("MURAVEL_API_SERVER", "http://127.0.0.1:8180");
  testsupport::ScopedEnv envAccount("MURAVEL_ACCOUNT_SITE", "HTTPS://account.env.test");
  h = StoreHosts::Configured();
  EXPECT_EQ(h.apiServer, "http://127.0.0.1:8180");
  // The web server is set in neither the environment nor (usably) the configuration, so the build
  // value still holds.
  EXPECT_EQ(h.webServer, StoreHosts::kBuildWebServer);
  EXPECT_EQ(h.accountSite, "HTTPS://account.env.test");
  CAppPaths::Instance().SetConfigStore(nullptr);
}

TEST(StoreApi, TheClientAsksForThePathAndQueryAsFormed) {
  nettest::PythonPeer peer;
  ASSERT_TRUE(peer.ok());
  // peer.Url("") is the peer's base. Sending the API base to it makes every store address in this
  // test land on the echoing peer.
  testsupport::ScopedEnv api("MURAVEL_API_SERVER", peer.Url("").c_str());
  // Built after the variable is set, since construction is when the environment is read.
  const CStoreApi store;
  for (const std::string& url :
       {store.IssueRecordUrl("mag", "123"), store.CategoryUrl("book"), store.UpdateListUrl()}) {
    CMyHttp http;
    std::string echo;
    // ASSERT ends the loop at the first failed request, so the echo checks never run on an empty
    // reply.
    ASSERT_EQ(http.Request(url, "", 0, "", echo), HTTP_OK) << url;
    // Removing the base leaves the path and query, for example "/ebooks/update.xml".
    const std::string path = url.substr(peer.Url("").size());
    // The echo's first line is the request line. It must carry the path and query exactly as
    // formed, including the trailing empty "source=".
    EXPECT_EQ(echo.substr(0, echo.find("\r\n")), "GET " + path + " HTTP/1.1");
  }
}

}  // namespace
