// Scriptable views: the page is a set of C++ functions that tests define, navigation completes
// through the loop as a browser's would, and the page's native calls follow the same rules as
// the desktop bridge (trusted pages only, script calls queued during a call and replayed).
#include "platform/common/UiCommon.h"
#include "platform/headless/headless.h"

#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace platform {
namespace {

std::mutex g_failLock;  // also guards the allowed certificates
// Prefixes are only ever added. Each later Navigate is checked against all of them for the rest of
// the process.
std::vector<std::string> g_failingPrefixes;
std::vector<std::pair<std::string, std::string>> g_allowedCertificates;  // (host, PEM)

// A view with no script engine. Navigation and LoadHtml complete in tasks posted to the loop. Page
// script is the set of PageFunctions tests define. Native calls pass a trust check, and script
// calls made during them are queued and replayed in order afterwards. m_alive lets posted tasks
// and reentrant calls notice that the view was destroyed.
class HeadlessView final : public ui::WebView {
 public:
  HeadlessView(ui::Window& parent, ui::WebViewOptions options)
      : m_parent(&parent), m_options(std::move(options)), m_visible(m_options.visible) {
    ui_common::RegisterView(this);
  }
  // Clearing the shared flag makes posted completions and reentrant calls return without touching
  // the freed view.
  ~HeadlessView() override {
    *m_alive = false;
    ui_common::UnregisterView(this);
  }

  int Id() const override { return m_options.id; }

  void Navigate(std::string_view url) override {
    // A plain path is a file, as the desktop view takes it.
    m_pending = (!url.empty() && url[0] == '/' ? "file://" : "") + std::string(url);
    bool fails = false;
    {
      std::lock_guard<std::mutex> hold(g_failLock);
      for (const std::string& prefix : g_failingPrefixes)
        if (m_pending.rfind(prefix, 0) == 0) fails = true;
    }
    std::shared_ptr<bool> alive = m_alive;
    std::string target = m_pending;
    ui::PostToUiThread([this, alive, target, fails] {
      // A later Navigate or LoadHtml changes m_pending, so only the latest request completes or
      // reports an error.
      if (!*alive || target != m_pending) return;  // replaced by a later navigation
      if (fails) {
        if (m_options.events.navigateError) m_options.events.navigateError(target);
        return;
      }
      m_url = target;
      m_html.clear();
      m_hasDocument = true;
      if (m_options.events.documentComplete) m_options.events.documentComplete(target);
    });
  }
  std::string GetUrl() const override { return m_url; }
  bool HasDocument() const override { return m_hasDocument; }

  // During a native call (m_inCall > 0), calls are queued even without a document and report
  // success with an empty result; they run after the call returns. Otherwise a view with no
  // document answers false.
  bool CallScript(std::string_view name, const std::vector<std::string>& args,
                  std::string* result) override {
    if (!m_hasDocument && m_inCall == 0) return false;
    if (m_inCall > 0) {
      m_queued.push_back({std::string(name), args});
      if (result) result->clear();
      return true;
    }
    return RunPageFunction(std::string(name), args, result);
  }
  bool EvaluateScript(std::string_view script, std::string* result) override {
    // A headless page has no script engine; a bare function name with no arguments runs it.
    return CallScript(script, {}, result);
  }
  void SetRect(const ui::Rect& rect) override { m_options.rect = rect; }
  ui::Rect GetRect() const override { return m_options.rect; }
  void Show(bool visible) override { m_visible = visible; }
  bool IsVisible() const override { return m_visible; }
  void SendKey(std::uintptr_t virtualKey) override { m_keys.push_back(virtualKey); }
  const std::vector<std::uintptr_t>& Keys() const { return m_keys; }
  ui::Window* ParentWindow() const { return m_parent; }
  std::vector<ui::BridgeCall> BridgeLog() const override { return m_log; }

  // An empty base becomes about:blank, which is then both the URL and the key that later requests
  // compare against.
  void LoadHtml(std::string_view html, std::string_view baseUrl) override {
    std::string base = baseUrl.empty() ? std::string("about:blank") : std::string(baseUrl);
    m_pending = base;
    std::shared_ptr<bool> alive = m_alive;
    // Posted, so that a page inside a native call sees the call return first.
    ui::PostToUiThread([this, alive, html = std::string(html), base] {
      if (!*alive || base != m_pending) return;
      m_url = base;
      m_html = html;
      m_hasDocument = true;
      if (m_options.events.documentComplete) m_options.events.documentComplete(base);
    });
  }
  // The last document given by LoadHtml (empty after a Navigate).
  const std::string& Html() const { return m_html; }
  // Runs the page function named "CallFunction"; the reply is empty when that function is missing
  // or answers nothing.
  std::string CallFunction(std::string_view request) override {
    std::string reply;
    CallScript("CallFunction", {std::string(request)}, &reply);
    return reply;
  }
  // Only counts while a FlashCall is in progress; outside one the value is dropped.
  void SetReturnValue(std::string_view value) override {
    if (m_inCall > 0) m_returnValue = std::string(value);
  }

  int CrashReloads() const override { return m_crashReloads; }

  // Nothing for a view with no document or an untrusted URL; otherwise the values given in the
  // options.
  std::optional<std::vector<std::pair<std::string, std::string>>> Values() const {
    if (!m_hasDocument || !ui_common::IsTrustedUrl(m_url, m_options.trustedOrigins))
      return std::nullopt;
    return m_options.pageValues;
  }

  void OpensWindow(const std::string& url) {
    if (m_options.events.newWindow) m_options.events.newWindow(url);
    else ui::OpenUrl(url);
  }

  // A view that never completed a navigation does nothing. Otherwise the crash count rises and the
  // document is gone until the repeated navigation completes through the loop.
  void ProcessEnded() {
    if (m_url.empty()) return;
    ++m_crashReloads;
    m_hasDocument = false;
    Navigate(m_url);
  }

  void SetFunction(const std::string& name, headless::PageFunction fn) {
    m_functions[name] = std::move(fn);
  }

  // Trusted pages with a document only. The method runs with m_inCall raised, so script calls it
  // makes are queued. If the method destroyed the view, the result is returned without touching
  // members. Otherwise the call is logged and the queue replayed.
  std::optional<bool> PageCallsNative(const std::string& method,
                                      const std::vector<std::string>& args) {
    if (!m_hasDocument || !ui_common::IsTrustedUrl(m_url, m_options.trustedOrigins))
      return std::nullopt;
    const ui::NativeMethod* found = nullptr;
    // When two methods share a name, the last one listed is used.
    for (const ui::NativeMethod& m : m_options.methods)
      if (m.name == method) found = &m;
    if (!found) return std::nullopt;
    std::shared_ptr<bool> alive = m_alive;
    ++m_inCall;
    const bool result = found->call(args);
    if (!*alive) return result;
    --m_inCall;
    ui_common::AppendBridgeLog(m_log, {method, args, result});
    ReplayQueued();
    return result;
  }

  // Only Movie views with a trusted document. The return value is cleared first, so a value left
  // by an earlier call is not returned; if the handler sets none, the answer is an empty string.
  std::optional<std::string> MovieCalls(const std::string& request) {
    if (!m_hasDocument || m_options.kind != ui::ViewKind::Movie ||
        !ui_common::IsTrustedUrl(m_url, m_options.trustedOrigins))
      return std::nullopt;
    std::shared_ptr<bool> alive = m_alive;
    ++m_inCall;
    m_returnValue.reset();
    if (m_options.events.flashCall) m_options.events.flashCall(request);
    if (!*alive) return std::string();
    --m_inCall;
    std::optional<std::string> value = m_returnValue;
    m_returnValue.reset();
    ui_common::AppendBridgeLog(m_log, {"FlashCall", {request}, true});
    ReplayQueued();
    return value.value_or(std::string());
  }

 private:
  struct Queued {
    std::string name;
    std::vector<std::string> args;
  };

  // False when no function has that name or it answered nothing (it threw); result is written only
  // on success.
  bool RunPageFunction(const std::string& name, const std::vector<std::string>& args,
                       std::string* result) {
    auto it = m_functions.find(name);
    if (it == m_functions.end()) return false;
    std::optional<std::string> value = it->second(args);
    if (!value) return false;
    if (result) *result = *value;
    return true;
  }

  // Runs nothing while a native call is still open. Queued calls run in order with m_inCall at 0,
  // so calls they make run directly instead of being queued.
  void ReplayQueued() {
    if (m_inCall > 0) return;
    while (!m_queued.empty()) {
      Queued next = std::move(m_queued.front());
      m_queued.pop_front();
      RunPageFunction(next.name, next.args, nullptr);
    }
  }

  ui::Window* m_parent;
  ui::WebViewOptions m_options;
  bool m_visible;
  bool m_hasDocument = false;
  std::string m_url;
  std::string m_html;
  std::string m_pending;
  // Depth of open native or movie calls; above 0, CallScript queues.
  int m_inCall = 0;
  int m_crashReloads = 0;
  std::deque<Queued> m_queued;
  std::optional<std::string> m_returnValue;
  std::map<std::string, headless::PageFunction> m_functions;
  std::vector<ui::BridgeCall> m_log;
  std::vector<std::uintptr_t> m_keys;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// May name a destroyed view, so every reader goes through Find.
ui::WebView* g_focusedView = nullptr;

// Null for any pointer that is no longer a registered view, so the test helpers do nothing with a
// destroyed view.
HeadlessView* Find(ui::WebView* view) {
  for (ui::WebView* v : ui::AllWebViews())
    if (v == view) return static_cast<HeadlessView*>(v);
  return nullptr;
}

}  // namespace

namespace ui {

std::unique_ptr<WebView> CreateWebView(Window& parent, WebViewOptions options) {
  return std::make_unique<HeadlessView>(parent, std::move(options));
}

// The PEM is only checked for the certificate header, then recorded for TakeAllowedCertificates;
// without the header the answer is false and nothing is kept.
bool AllowCertificateForHost(std::string_view pem, std::string_view host) {
  if (pem.find("-----BEGIN CERTIFICATE-----") == std::string_view::npos) return false;
  std::lock_guard<std::mutex> hold(g_failLock);
  g_allowedCertificates.emplace_back(std::string(host), std::string(pem));
  return true;
}

}  // namespace ui

namespace headless {

// The function is moved inside the task, which runs while this thread waits, so the reference
// capture stays valid.
void SetPageFunction(ui::WebView* view, const std::string& name, PageFunction function) {
  ui::InvokeOnUiThread([&] {
    if (HeadlessView* v = Find(view)) v->SetFunction(name, std::move(function));
  });
}

void FailNavigationsTo(const std::string& prefix) {
  std::lock_guard<std::mutex> hold(g_failLock);
  g_failingPrefixes.push_back(prefix);
}

std::vector<std::pair<std::string, std::string>> TakeAllowedCertificates() {
  std::lock_guard<std::mutex> hold(g_failLock);
  return std::exchange(g_allowedCertificates, {});
}

std::optional<bool> CallNative(ui::WebView* view, const std::string& method,
                               const std::vector<std::string>& args) {
  std::optional<bool> out;
  ui::InvokeOnUiThread([&] {
    if (HeadlessView* v = Find(view)) out = v->PageCallsNative(method, args);
  });
  return out;
}

std::optional<std::vector<std::pair<std::string, std::string>>> PageValues(ui::WebView* view) {
  std::optional<std::vector<std::pair<std::string, std::string>>> out;
  ui::InvokeOnUiThread([&] {
    if (HeadlessView* v = Find(view)) out = v->Values();
  });
  return out;
}

void PageOpensWindow(ui::WebView* view, const std::string& url) {
  ui::InvokeOnUiThread([&] {
    if (HeadlessView* v = Find(view)) v->OpensWindow(url);
  });
}

void EndWebProcess(ui::WebView* view) {
  ui::InvokeOnUiThread([&] {
    if (HeadlessView* v = Find(view)) v->ProcessEnded();
  });
}

void FocusView(ui::WebView* view) {
  ui::InvokeOnUiThread([&] { g_focusedView = view; });
}

// Both the view's window and the target window are walked up to their top-levels. The focused view
// gets the key only when it is shown, its window still exists, and both share a top-level;
// otherwise the top-level gets kMsgKeyDown. A destroyed target gets nothing and the answer is
// false.
bool PressKey(ui::Window* window, std::uintptr_t key) {
  bool taken = false;
  ui::InvokeOnUiThread([&] {
    if (!ui::IsWindow(window)) return;
    HeadlessView* focused = Find(g_focusedView);
    ui::Window* top = window;
    while (top->Parent()) top = top->Parent();
    if (focused && focused->IsVisible() && ui::IsWindow(focused->ParentWindow())) {
      ui::Window* viewTop = focused->ParentWindow();
      while (viewTop->Parent()) viewTop = viewTop->Parent();
      if (viewTop == top) {
        focused->SendKey(key);
        taken = true;
        return;
      }
    }
    ui::SendMessage(top, ui::kMsgKeyDown, key, 0);
  });
  return taken;
}

std::vector<std::uintptr_t> KeysOf(ui::WebView* view) {
  std::vector<std::uintptr_t> keys;
  ui::InvokeOnUiThread([&] {
    if (HeadlessView* v = Find(view)) keys = v->Keys();
  });
  return keys;
}

std::string LoadedHtml(ui::WebView* view) {
  std::string html;
  ui::InvokeOnUiThread([&] {
    if (HeadlessView* v = Find(view)) html = v->Html();
  });
  return html;
}

std::optional<std::string> FlashCall(ui::WebView* view, const std::string& request) {
  std::optional<std::string> out;
  ui::InvokeOnUiThread([&] {
    if (HeadlessView* v = Find(view)) out = v->MovieCalls(request);
  });
  return out;
}

}  // namespace headless
}  // namespace platform
