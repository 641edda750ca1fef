// Every address the program asks of the store's servers and of its own loopback server, formed
// from the three configured base addresses. Values are inserted as they are (no URL encoding
// here); the HTTP client encodes the double-byte names of issue files itself.
#pragma once

#include "store/UserInfo.h"

#include <string>
#include <string_view>

// Where the store lives: three bases such as "https://api.example.com", without a trailing "/".
// The defaults are the build's (the production store's https bases, CMake cache variables
// MURAVEL_API_SERVER_BASE, MURAVEL_WEB_SERVER_BASE, MURAVEL_ACCOUNT_SITE_BASE).
struct StoreHosts {
  static const char* const kBuildApiServer;
  static const char* const kBuildWebServer;
  static const char* const kBuildAccountSite;
  std::string apiServer = kBuildApiServer;      // client API, update list, store pages
  std::string webServer = kBuildWebServer;      // reading and subscription pages, lost password
  std::string accountSite = kBuildAccountSite;  // the password change page

  // The bases in use: the build's, replaced by config.xml's "api_server", "web_server" and
  // "account_site" where present, then by MURAVEL_API_SERVER, MURAVEL_WEB_SERVER and
  // MURAVEL_ACCOUNT_SITE where set (tests, the stand-in store). Only http:// and https://
  // bases count; trailing "/" are dropped.
  static StoreHosts Configured();
  // The build's bases replaced by the environment's alone (no configuration file).
  static StoreHosts FromEnvironment();
};

// The two store sections of the network library and the book information window.
enum class StoreSection { Magazine, Book };

class CStoreApi {
 public:
  // The loopback server's production port.
  static constexpr int kLoopbackPort = 8024;

  explicit CStoreApi(StoreHosts hosts = StoreHosts::Configured());
  const StoreHosts& Hosts() const { return m_hosts; }

  // API server + "/ebooks/api/?vs=1": the base that the API requests extend with "&key=value".
  std::string ApiBase() const;
  // The category list of "book" or "mag".
  std::string CategoryUrl(std::string_view cls) const;
  // The update list.
  std::string UpdateListUrl() const;
  // The magazine store page for the user name (as stored) and password; /enter/ in that mode.
  std::string MagazineStoreUrl(std::string_view user, std::string_view pass, ClientMode mode) const;
  // The e-book store page, likewise.
  std::string BookStoreUrl(std::string_view user, std::string_view pass, ClientMode mode) const;
  // The record of one issue ("book" or "mag", issue id).
  std::string IssueRecordUrl(std::string_view type, std::string_view pid) const;
  // The purchase of an issue with the account balance.
  std::string PurchaseUrl(std::string_view uid, std::string_view pwd, std::string_view type,
                          std::string_view username, std::string_view pid) const;
  // Whether the account owns an issue: the reply is "1" when it does ("0" otherwise).
  std::string OwnershipUrl(std::string_view uid, std::string_view pwd, std::string_view type,
                           std::string_view pid) const;
  // The online reading page of an issue (pid also sent in standard Base64).
  std::string OnlineReadUrl(std::string_view type, std::string_view user, std::string_view pass,
                            std::string_view pid, ClientMode mode) const;
  // The subscription page opened in the system's browser.
  std::string SubscriptionUrl() const;
  // The loopback server's self-test address.
  static std::string SelfTestUrl(int port = kLoopbackPort);
  // A file of the open issue on the loopback server ("mag/123/..." or "/mag/123/...").
  static std::string LoopbackFileUrl(std::string_view filePath, int port = kLoopbackPort);
  // The login page's verification picture (random number, time in milliseconds).
  std::string VerifyPictureUrl(std::string_view random, long long timeMs) const;
  // The login form's target.
  std::string LoginUrl(ClientMode mode) const;
  // The registration form's target.
  std::string RegisterUrl() const;
  // A network library list ("getUserBuy", "getUserFav", "getUserRead", "getUserFollow").
  std::string NetworkListUrl(std::string_view list, StoreSection section,
                             std::string_view uid) const;
  // The deletion of one issue from such a list.
  std::string NetworkListDeleteUrl(std::string_view list, StoreSection section,
                                   std::string_view pid, std::string_view uid) const;
  // The book information window of an issue, opened from a list (`listAction` is its name).
  std::string BookInfoUrl(StoreSection section, std::string_view id, std::string_view listAction,
                          ClientMode mode) const;
  // The script of the book information window.
  std::string BookInfoScriptUrl() const;
  // The forgotten-password page.
  std::string ForgetPasswordUrl() const;
  // The password change page.
  std::string EditPasswordUrl() const;

 private:
  StoreHosts m_hosts;
};
