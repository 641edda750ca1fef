/*
 * Lets the page views accept store certificates from an extra authority: for each https base among
 * the three store hosts, the program's TLS stream connects, and the peer certificate it verified
 * is handed to the views for that host. A process-wide set behind a mutex remembers each allowed
 * authority-and-host pair, so only failed bases are retried.
 */
#include "web/StoreCertificates.h"

#include "net/Stream.h"
#include "platform/text.h"
#include "platform/webview.h"

#include <cstdlib>
#include <mutex>
#include <set>
#include <string_view>

namespace {

struct HttpsBase {
  std::string host;
  int port = 443;
};

// The host and port of an "https://host[:port]" base; false for any other base.
bool ParseHttpsBase(std::string_view base, HttpsBase& out) {
  constexpr std::string_view kScheme = "https://";
  if (base.size() <= kScheme.size() ||
      !platform::EqualsNoCaseAscii(base.substr(0, kScheme.size()), kScheme)) {
    return false;
  }
  std::string_view rest = base.substr(kScheme.size());
  rest = rest.substr(0, rest.find('/'));
  const std::size_t colon = rest.rfind(':');
  out.host = std::string(rest.substr(0, colon));
  out.port = 443;
  if (colon != std::string_view::npos) {
    out.port = std::atoi(std::string(rest.substr(colon + 1)).c_str());
  }
  return !out.host.empty() && out.port > 0 && out.port <= 65535;
}

}  // namespace

std::vector<std::string> AllowTrustedStoreCertificates(const StoreHosts& hosts,
                                                       std::chrono::milliseconds timeout) {
  std::vector<std::string> allowed;
  const StreamTrust trust;  // the environment's authority, if any
  // Without an extra authority file nothing is allowed and the empty list is answered.
  if (trust.extraAuthorityFile.empty()) return allowed;
  static std::mutex lock;
  static std::set<std::string> done;  // "authority file|host:port" already allowed
  std::lock_guard<std::mutex> hold(lock);
  for (const std::string* base : {&hosts.apiServer, &hosts.webServer, &hosts.accountSite}) {
    HttpsBase target;
    if (!ParseHttpsBase(*base, target)) continue;
    // The key holds the authority file, so another authority makes the same host be fetched again.
    const std::string key =
        trust.extraAuthorityFile + "|" + target.host + ":" + std::to_string(target.port);
    if (done.count(key)) continue;
    CTlsStream stream(nullptr, trust);
    if (stream.Connect(target.host, target.port, static_cast<int>(timeout.count()), nullptr) !=
        StreamError::None) {
      continue;  // not up yet, or not the authority's: the views keep refusing it
    }
    const std::string pem = stream.PeerCertificatePem();
    stream.Close();
    if (platform::ui::AllowCertificateForHost(pem, target.host)) {
      done.insert(key);
      allowed.push_back(target.host);
    }
  }
  return allowed;
}
