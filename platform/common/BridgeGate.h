// The page bridge's gate, shared by both backends: which top-level document of a view gets the
// bridge, and which documents the view shows at all.
//
// A document gets the bridge only when the program itself loaded it into the view's main frame
// (Navigate, a document given as text, the reload after a crash, or a link the user clicked to
// a page the view holds) and its address is trusted. The decision is made when the document
// replaces the old one and lasts as long as it does: between a load's start and its commit
// nothing is answered, and a new document starts without a token. The token goes to the first
// hello of the document that carries the view's secret, which only the script the view injects
// into its main frame knows: frames and page scripts that post to the view's handler themselves
// never get it. A view confined to its trusted pages refuses every other top-level document.
// Backend-private: only platform/ includes it.
#pragma once

#include "platform/webview.h"

#include <chrono>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ui_common {

// What happens with a top-level document whose answer arrived.
enum class Arrival {
  Show,         // it replaces the current document
  Refuse,       // it is not loaded; the current document stays
  OpenOutside,  // not loaded here; the user's click opens it in the default browser
  Fail,         // the program's own load ended on a page this view may not hold
};

class BridgeGate {
 public:
  BridgeGate(std::vector<std::string> trusted, ui::PageScope scope);

  // The program loads `url` into the main frame (an address, or the base of a text document).
  void ProgramLoads(std::string_view url);
  // A frame of the page asked to go to `url`, after a user's click or key or by itself.
  void PageAsks(std::string_view url, ui::Gesture gesture);
  // The main frame's load of `url` started; nothing is answered until it commits or ends.
  void LoadStarted(std::string_view url);
  // The main frame's load was sent on to `url`.
  void Redirected(std::string_view url);
  // The answer for the main frame's document from `url` arrived: whether it is shown.
  Arrival DocumentArrives(std::string_view url);
  // The main frame's new document from `url` replaced the old one.
  void Committed(std::string_view url);
  // The load ended without a new document (failed, stopped, refused): the old one stays.
  void LoadEnded();
  // The page's process ended: its document and token are gone.
  void DocumentGone();
  // The gone document is loaded again: the program's own comes back as the program's, one a
  // page reached by itself without the bridge.
  void ReloadsGoneDocument();

  // The current document's token for a hello carrying `secret`; empty when the document has no
  // bridge, already has its token, or the asker does not know the secret.
  std::string Hello(std::string_view secret);
  // Whether a call carrying `token` reaches the native side.
  bool Admits(std::string_view token) const;
  // Whether the current document has the bridge.
  bool DocumentTrusted() const { return m_documentTrusted && !m_loading; }
  // Whether a load of the main frame runs.
  bool Loading() const { return m_loading; }
  // The address the program's latest load asked for (what a failed one is reported as).
  const std::string& ProgramUrl() const { return m_programUrl; }
  // The secret of the view's injected script.
  const std::string& Secret() const { return m_secret; }
  // Whether `url` is one of the view's trusted pages.
  bool IsTrusted(std::string_view url) const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Ask {
    std::string address;  // normalised
    ui::Gesture gesture;
    Clock::time_point when;
  };

  bool Expected(std::string_view url) const;
  bool UserAsked(std::string_view url) const;
  bool Holds(std::string_view url) const;

  std::vector<std::string> m_trusted;
  ui::PageScope m_scope;
  std::string m_secret;
  // The program's load in flight: its address and the addresses its redirects reached.
  std::vector<std::string> m_expected;
  std::string m_programUrl;
  std::deque<Ask> m_asks;
  bool m_loading = false;
  bool m_loadIsProgram = false;  // the running load is the program's
  bool m_chainTrusted = false;   // and its redirects stayed within the trusted pages
  bool m_documentTrusted = false;
  std::string m_document;        // the current document's address
  bool m_goneTrusted = false;    // the document whose process ended had the bridge
  std::string m_token;
  bool m_tokenIssued = false;
};

// The form of an address two loads of the same page share: no fragment, scheme and host in
// lower case, no default port, "/" for an empty path, escapes decoded.
std::string NormalisedAddress(std::string_view url);
// Whether a page may open `url` in the default browser: http and https addresses only.
bool MayOpenOutside(std::string_view url);
// A new random text of 32 hexadecimal digits.
std::string NewSecret();

}  // namespace platform::ui_common
