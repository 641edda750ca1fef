#include "platform/common/BridgeGate.h"

#include "platform/common/UiCommon.h"
#include "platform/text.h"

#include <algorithm>
#include <random>

namespace platform::ui_common {
namespace {

// How many asks of the page are remembered, and for how long: a click leads to its load within
// moments.
constexpr std::size_t kAsksKept = 16;
constexpr auto kAskLife = std::chrono::seconds(20);

}  // namespace

std::string NewSecret() {
  std::random_device device;
  static const char* hex = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 32; ++i) text += hex[device() % 16];
  return text;
}

std::string NormalisedAddress(std::string_view url) {
  const std::size_t hash = url.find('#');
  if (hash != std::string_view::npos) url = url.substr(0, hash);
  const std::string origin = OriginOf(url);
  if (!origin.empty()) {
    // The part after the host: from the first "/", "?" after the scheme's "//".
    const std::size_t start = url.find("//") + 2;
    std::size_t rest = url.find_first_of("/?", start);
    std::string tail = rest == std::string_view::npos ? std::string() : std::string(url.substr(rest));
    if (tail.empty() || tail[0] == '?') tail.insert(0, "/");
    return origin + PercentDecode(tail);
  }
  std::string out = PercentDecode(url);
  const std::size_t colon = out.find(':');
  if (colon != std::string::npos)
    out = ToLowerAscii(std::string_view(out).substr(0, colon)) + out.substr(colon);
  return out;
}

bool MayOpenOutside(std::string_view url) { return !OriginOf(url).empty(); }

BridgeGate::BridgeGate(std::vector<std::string> trusted, ui::PageScope scope)
    : m_trusted(std::move(trusted)), m_scope(scope), m_secret(NewSecret()) {}

bool BridgeGate::IsTrusted(std::string_view url) const { return IsTrustedUrl(url, m_trusted); }

bool BridgeGate::Holds(std::string_view url) const {
  return m_scope == ui::PageScope::AnyPage || IsTrusted(url);
}

bool BridgeGate::Expected(std::string_view url) const {
  const std::string address = NormalisedAddress(url);
  return std::find(m_expected.begin(), m_expected.end(), address) != m_expected.end();
}

bool BridgeGate::UserAsked(std::string_view url) const {
  const std::string address = NormalisedAddress(url);
  const Clock::time_point now = Clock::now();
  for (const Ask& ask : m_asks)
    if (ask.address == address && ask.gesture == ui::Gesture::User && now - ask.when < kAskLife)
      return true;
  return false;
}

void BridgeGate::ProgramLoads(std::string_view url) {
  m_expected.assign(1, NormalisedAddress(url));
  m_programUrl = std::string(url);
}

void BridgeGate::PageAsks(std::string_view url, ui::Gesture gesture) {
  if (m_asks.size() >= kAsksKept) m_asks.pop_front();
  m_asks.push_back({NormalisedAddress(url), gesture, Clock::now()});
}

void BridgeGate::LoadStarted(std::string_view url) {
  m_loading = true;
  m_loadIsProgram = Expected(url);
  m_chainTrusted = m_loadIsProgram && IsTrusted(url);
}

void BridgeGate::Redirected(std::string_view url) {
  // The program's load follows its server's redirects while they stay within the trusted
  // pages; once sent elsewhere, no page it ends on is the program's. The page's own loads
  // never become the program's on the way.
  if (!m_loadIsProgram) return;
  if (m_chainTrusted && IsTrusted(url)) m_expected.push_back(NormalisedAddress(url));
  else m_chainTrusted = false;
}

Arrival BridgeGate::DocumentArrives(std::string_view url) {
  // The program's page (also when the page itself went to the very address the program loads:
  // the same page from the same server).
  if (Expected(url)) return Arrival::Show;
  if (Holds(url)) {
    // A link the user clicked to a page this view holds: the program takes the user there.
    if (UserAsked(url)) m_expected.assign(1, NormalisedAddress(url));
    return Arrival::Show;
  }
  if (m_loadIsProgram) return Arrival::Fail;
  return UserAsked(url) && MayOpenOutside(url) ? Arrival::OpenOutside : Arrival::Refuse;
}

void BridgeGate::Committed(std::string_view url) {
  m_loading = false;
  m_loadIsProgram = false;
  m_token.clear();
  m_tokenIssued = false;
  const bool program = Expected(url);
  m_documentTrusted = program && IsTrusted(url);
  m_document = std::string(url);
  // The program's load is over once its document is in; a page's document that came first
  // leaves the program's load waiting.
  if (program) m_expected.clear();
}

void BridgeGate::LoadEnded() {
  if (m_loadIsProgram) m_expected.clear();
  m_loading = false;
  m_loadIsProgram = false;
}

void BridgeGate::DocumentGone() {
  m_goneTrusted = m_documentTrusted;
  m_token.clear();
  m_tokenIssued = false;
  m_documentTrusted = false;
  m_loading = false;
  m_loadIsProgram = false;
}

void BridgeGate::ReloadsGoneDocument() {
  if (m_goneTrusted && !m_document.empty()) ProgramLoads(m_document);
  m_goneTrusted = false;
}

std::string BridgeGate::Hello(std::string_view secret) {
  if (!DocumentTrusted() || m_tokenIssued || secret != m_secret) return {};
  m_tokenIssued = true;
  m_token = NewSecret();
  return m_token;
}

bool BridgeGate::Admits(std::string_view token) const {
  return DocumentTrusted() && !m_token.empty() && token == m_token;
}

}  // namespace platform::ui_common
