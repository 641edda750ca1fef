/*
 * Builds the store's and the loopback server's URLs by joining a base address, fixed paths and
 * query values. StoreHosts starts from the bases the build defines. Configured then replaces them
 * with configuration values and after that with environment variables, so a variable wins over the
 * file. FromEnvironment skips the file. CStoreApi keeps one StoreHosts and joins each URL with
 * Cat, inserting values unencoded. The client mode picks "/enter/" or "/ebooks/", and the section
 * picks the path names.
 */
#include "net/StoreApi.h"

#include <cstdlib>
#include <utility>

#include "base/AppPaths.h"
#include "base/FileUtil.h"
#include "platform/text.h"

#ifndef MURAVEL_BUILD_API_SERVER
#error "the build names the store's bases (MURAVEL_API_SERVER_BASE and its siblings in CMake)"
#endif

// These take the macros the build defines; the #error above stops a build that does not define the
// API server macro.
const char* const StoreHosts::kBuildApiServer = MURAVEL_BUILD_API_SERVER;
const char* const StoreHosts::kBuildWebServer = MURAVEL_BUILD_WEB_SERVER;
const char* const StoreHosts::kBuildAccountSite = MURAVEL_BUILD_ACCOUNT_SITE;

namespace {

// Replaces `base` with `value` when that is an http:// or https:// base (anything else, such as
// a mistyped setting, keeps the base before it).
void Override(std::string& base, std::string value) {
  // The paths are appended with their own "/": a base ending in "/" would give "//", which the
  // client's URL rules do not read as the start of a path.
  while (!value.empty() && value.back() == '/') value.pop_back();
  const auto starts = [&](std::string_view scheme) {
    return value.size() > scheme.size() &&
           platform::EqualsNoCaseAscii(std::string_view(value).substr(0, scheme.size()), scheme);
  };
  if (starts("http://") || starts("https://")) base = std::move(value);
}

void OverrideFromEnvironment(StoreHosts& hosts) {
  // Each entry pairs the field to replace with the variable that replaces it.
  const std::pair<std::string*, const char*> variables[] = {
      {&hosts.apiServer, "MURAVEL_API_SERVER"},
      {&hosts.webServer, "MURAVEL_WEB_SERVER"},
      {&hosts.accountSite, "MURAVEL_ACCOUNT_SITE"}};
  for (const auto& [base, name] : variables) {
    const char* value = std::getenv(name);
    // Unset and empty variables are skipped, so a variable cannot clear a base. The others still
    // have to pass Override's scheme check.
    if (value && *value) Override(*base, value);
  }
}

// Appends the parts in order, with no separators and no encoding.
std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out += p;
  return out;
}

// Enterprise mode gives "/enter/"; every other mode gives "/ebooks/".
const char* StorePrefix(ClientMode mode) {
  return mode == ClientMode::Enterprise ? "/enter/" : "/ebooks/";
}

std::string_view SectionName(StoreSection section) {
  // Every section other than Book takes the magazine names.
  return section == StoreSection::Book ? "nivora" : "magazine";
}

std::string_view SectionClass(StoreSection section) {
  return section == StoreSection::Book ? "book" : "mag";
}

// The lists of purchases and followed issues live in the system section for both kinds.
bool IsSystemList(std::string_view list) { return list == "getUserBuy" || list == "getUserFollow"; }

// "getUserBuy" gives "/ebook/system/index.php/index/getUserBuy/?" for either section. "getUserFav"
// with Magazine gives "/ebook/magazine/index.php/index/getUserFav/?". The trailing "?" lets
// callers append the first key without "&".
std::string NetworkListPath(std::string_view list, StoreSection section) {
  if (IsSystemList(list)) return Cat({"/ebook/system/index.php/index/", list, "/?"});
  return Cat({"/ebook/", SectionName(section), "/index.php/index/", list, "/?"});
}

}  // namespace

StoreHosts StoreHosts::FromEnvironment() {
  StoreHosts hosts;
  OverrideFromEnvironment(hosts);
  return hosts;
}

// The file's values are applied first and the environment's second, so where both are set the
// environment's base is the one kept.
StoreHosts StoreHosts::Configured() {
  StoreHosts hosts;
  CAppPaths& paths = CAppPaths::Instance();
  Override(hosts.apiServer, paths.GetConfigValue("api_server"));
  Override(hosts.webServer, paths.GetConfigValue("web_server"));
  Override(hosts.accountSite, paths.GetConfigValue("account_site"));
  OverrideFromEnvironment(hosts);
  return hosts;
}

CStoreApi::CStoreApi(StoreHosts hosts) : m_hosts(std::move(hosts)) {}

// Ends in "?vs=1", so every URL built on it continues with "&key=value".
std::string CStoreApi::ApiBase() const { return m_hosts.apiServer + "/ebooks/api/?vs=1"; }

std::string CStoreApi::CategoryUrl(std::string_view cls) const {
  // cls "book" gives ApiBase() + "&act=sortClass&class=book&source=".
  return Cat({ApiBase(), "&act=sortClass&class=", cls, "&source="});
}

std::string CStoreApi::UpdateListUrl() const { return m_hosts.apiServer + "/ebooks/update.xml"; }

std::string CStoreApi::MagazineStoreUrl(std::string_view user, std::string_view pass,
                                        ClientMode mode) const {
  // User and password are placed as given, between the mode's prefix and the trailing "&source=".
  return Cat({m_hosts.apiServer, StorePrefix(mode), "magazine/?vs=1&user=", user, "&pass=", pass,
              "&source="});
}

std::string CStoreApi::BookStoreUrl(std::string_view user, std::string_view pass,
                                    ClientMode mode) const {
  return Cat({m_hosts.apiServer, StorePrefix(mode), "nivora/?vs=1&user=", user, "&pass=", pass,
              "&source="});
}

std::string CStoreApi::IssueRecordUrl(std::string_view type, std::string_view pid) const {
  return Cat({ApiBase(), "&type=", type, "&pid=", pid, "&source="});
}

std::string CStoreApi::PurchaseUrl(std::string_view uid, std::string_view pwd,
                                   std::string_view type, std::string_view username,
                                   std::string_view pid) const {
  // Uses its own path in the system section rather than ApiBase(), with the same "vs=1" start.
  return Cat({m_hosts.apiServer, "/ebooks/system/index.php/index/magBuy/?vs=1", "&uid=", uid,
              "&pwd=", pwd, "&type=", type, "&act=client&username=", username, "&pid=", pid,
              "&source="});
}

std::string CStoreApi::OwnershipUrl(std::string_view uid, std::string_view pwd,
                                    std::string_view type, std::string_view pid) const {
  return Cat({ApiBase(), "&act=owned&uid=", uid, "&pwd=", pwd, "&type=", type, "&pid=", pid,
              "&source="});
}

std::string CStoreApi::OnlineReadUrl(std::string_view type, std::string_view user,
                                     std::string_view pass, std::string_view pid,
                                     ClientMode mode) const {
  // Every type other than "book" takes the magazine page.
  const char* path =
      type == "book" ? "/book/online_client.php?vs=1" : "/magazine/online_client.php?vs=1";
  // The issue id is sent twice: as given in "enpid", and Base64-encoded in "pid". "enter" is "1"
  // only in enterprise mode.
  return Cat({m_hosts.webServer, path, "&method=clientread", "&user=", user, "&pass=", pass,
              "&enpid=", pid, "&pid=", CFileUtil::EncodeBase64(pid),
              "&enter=", mode == ClientMode::Enterprise ? "1" : "0", "&source="});
}

std::string CStoreApi::SubscriptionUrl() const {
  return m_hosts.webServer + "/magazine/digi_subscription.php?oemname=quorvex&vs=5";
}

std::string CStoreApi::SelfTestUrl(int port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/test_http/";
}

std::string CStoreApi::LoopbackFileUrl(std::string_view filePath, int port) {
  if (!filePath.empty() && filePath.front() == '/') filePath.remove_prefix(1);
  return Cat({"http://127.0.0.1:", std::to_string(port), "/", filePath});
}

std::string CStoreApi::VerifyPictureUrl(std::string_view random, long long timeMs) const {
  // The time is written in decimal as the "code" value.
  return Cat({m_hosts.apiServer, "/enter/nivora/index.php/UserLogin/clientCode/?r=", random,
              "&code=", std::to_string(timeMs)});
}

std::string CStoreApi::LoginUrl(ClientMode mode) const {
  return Cat({m_hosts.apiServer, StorePrefix(mode), "nivora/index.php/userLogin/login"});
}

std::string CStoreApi::RegisterUrl() const {
  return m_hosts.apiServer + "/ebooks/nivora/index.php/userLogin/reg";
}

std::string CStoreApi::NetworkListUrl(std::string_view list, StoreSection section,
                                      std::string_view uid) const {
  // List "getUserFav", section Book and uid "7" give the API base +
  // "/ebook/nivora/index.php/index/getUserFav/?class=book&uid=7".
  return Cat({m_hosts.apiServer, NetworkListPath(list, section), "class=", SectionClass(section),
              "&uid=", uid});
}

std::string CStoreApi::NetworkListDeleteUrl(std::string_view list, StoreSection section,
                                            std::string_view pid, std::string_view uid) const {
  // Same path as the list itself, with "act=del" first and the issue id before the uid.
  return Cat({m_hosts.apiServer, NetworkListPath(list, section),
              "act=del&class=", SectionClass(section), "&pid=", pid, "&uid=", uid});
}

std::string CStoreApi::BookInfoUrl(StoreSection section, std::string_view id,
                                   std::string_view listAction, ClientMode mode) const {
  // The personal bookshelf page asks the "/ebook/" tree, the enterprise one "/ebooks/".
  const char* root = mode == ClientMode::Enterprise ? "/ebooks/" : "/ebook/";
  // Books open "bookInfo"; magazines open "magOneInfo".
  const char* page = section == StoreSection::Book ? "bookInfo" : "magOneInfo";
  return Cat({m_hosts.apiServer, root, SectionName(section), "/index.php/index/", page, "/?id=", id,
              "&act=", listAction});
}

std::string CStoreApi::BookInfoScriptUrl() const {
  return m_hosts.apiServer + "/ebook/_jslib/common/dgView.js";
}

std::string CStoreApi::ForgetPasswordUrl() const {
  return m_hosts.webServer + "/magazine/forgetpass.php";
}

std::string CStoreApi::EditPasswordUrl() const {
  // The only URL built on the account site base.
  return m_hosts.accountSite + "/enter/edit_pwd.php";
}
