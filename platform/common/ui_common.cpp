/*
 * Keeps process-wide registries of live windows and web views under one mutex, plus an atomic
 * count of open modal scopes. SendMessage and PostMessage deliver to a window only while it is
 * still registered, checking again on the user-interface thread, so messages to unregistered
 * windows are dropped. Also provides URL origin and trust checks, tooltip cutting and a bounded
 * log of bridge calls.
 */
#include "platform/common/UiCommon.h"
#include "platform/text.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

namespace platform {
namespace {

constexpr std::size_t kBridgeLogSize = 200;
// CutTip's byte limit; the text is cut only between whole characters.
constexpr std::size_t kTipBytes = 127;

// Guards g_windows and g_views; the modal depth is atomic and is used without it.
std::mutex g_lock;
std::set<const ui::Window*> g_windows;
std::atomic<int> g_modalDepth{0};
std::vector<ui::WebView*> g_views;

// The lock is held only for the lookup, so the answer may change once it returns; callers check
// again where it matters.
bool Alive(const ui::Window* window) {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_windows.count(window) != 0;
}

}  // namespace

namespace ui {

int ModalDepth() { return g_modalDepth.load(); }

}  // namespace ui

namespace ui_common {

// Each live ModalScope adds one to the depth, so two nested scopes give ModalDepth() == 2.
ModalScope::ModalScope() { ++g_modalDepth; }
ModalScope::~ModalScope() { --g_modalDepth; }

void RegisterWindow(ui::Window* window) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_windows.insert(window);
}

void UnregisterWindow(ui::Window* window) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_windows.erase(window);
}

void RegisterView(ui::WebView* view) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_views.push_back(view);
}

void UnregisterView(ui::WebView* view) {
  std::lock_guard<std::mutex> hold(g_lock);
  // Removes every registered copy of the pointer.
  std::erase(g_views, view);
}

std::string CutTip(std::string_view tip) { return CutWholeCharacters(tip, kTipBytes); }

std::string OriginOf(std::string_view url) {
  const std::string lower = platform::ToLowerAscii(url.substr(0, 8));
  std::size_t start;
  if (lower.rfind("http://", 0) == 0) start = 7;
  else if (lower.rfind("https://", 0) == 0) start = 8;
  else return {};
  std::size_t end = url.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = url.size();
  std::string_view authority = url.substr(start, end - start);
  // User information before the host is no part of the origin.
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority = authority.substr(at + 1);
  if (authority.empty()) return {};
  std::string origin = platform::ToLowerAscii(url.substr(0, start));
  origin += platform::ToLowerAscii(authority);
  // The default port is the same origin as no port.
  if (start == 7 && origin.size() > 3 && origin.ends_with(":80")) origin.resize(origin.size() - 3);
  if (start == 8 && origin.size() > 4 && origin.ends_with(":443")) origin.resize(origin.size() - 4);
  return origin;
}

// File entries are folder prefixes and all other entries are compared by origin. Because OriginOf
// gives an empty text for file addresses, a file page can only match a file entry.
bool IsTrustedUrl(std::string_view url, const std::vector<std::string>& trusted) {
  const std::string origin = OriginOf(url);
  for (const std::string& entry : trusted) {
    if (entry.rfind("file://", 0) == 0) {
      // A folder prefix: the page must lie under it, and ".." may not climb out of it. The
      // browser escapes blanks and non-ASCII characters of the address; both sides are
      // compared unescaped, as UTF-8.
      if (url.find("/../") != std::string_view::npos || url.find("%2e") != std::string_view::npos ||
          url.find("%2E") != std::string_view::npos)
        continue;
      std::string folder = PercentDecode(SystemToUtf8(entry));
      if (!folder.ends_with("/")) folder += "/";
      const std::string page = PercentDecode(SystemToUtf8(url));
      if (page.find("/../") != std::string::npos) continue;
      // The page must be strictly longer than the folder, so the folder address itself is not
      // trusted.
      if (page.size() > folder.size() && page.compare(0, folder.size(), folder) == 0) return true;
    } else if (!origin.empty() && OriginOf(entry) == origin) {
      return true;
    }
  }
  return false;
}

void AppendBridgeLog(std::vector<ui::BridgeCall>& log, ui::BridgeCall call) {
  // The oldest call is dropped once 200 are held.
  if (log.size() >= kBridgeLogSize) log.erase(log.begin());
  log.push_back(std::move(call));
}

}  // namespace ui_common

namespace ui {

// Runs the delivery through InvokeOnUiThread and checks liveness there; result is read after that
// call returns, and is 0 for a null or unregistered window.
std::intptr_t SendMessage(Window* window, unsigned message, std::uintptr_t wParam,
                          std::intptr_t lParam) {
  if (!window) return 0;
  std::intptr_t result = 0;
  InvokeOnUiThread([&] {
    if (Alive(window)) ui_common::DeliverOnUiThread(window, message, wParam, lParam, &result);
  });
  return result;
}

bool PostMessage(Window* window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  // Checked twice, since the window can be unregistered between queuing and delivery; a call that
  // queues nothing returns false.
  if (!Alive(window)) return false;
  PostToUiThread([=] {
    std::intptr_t ignored = 0;
    if (Alive(window)) ui_common::DeliverOnUiThread(window, message, wParam, lParam, &ignored);
  });
  return true;
}

bool IsWindow(const Window* window) { return window && Alive(window); }

Cursor CursorOfHit(int hit) {
  switch (hit) {
    case kHitLeft:
    case kHitRight: return Cursor::ResizeLeftRight;
    case kHitTop:
    case kHitBottom: return Cursor::ResizeUpDown;
    case kHitTopLeft:
    case kHitBottomRight: return Cursor::ResizeTopLeft;
    case kHitTopRight:
    case kHitBottomLeft: return Cursor::ResizeTopRight;
    default: return Cursor::Arrow;
  }
}

// Returns a copy taken under the lock; the pointers in it can be unregistered afterwards.
std::vector<WebView*> AllWebViews() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_views;
}

namespace {
std::string g_applicationId;  // set once, before the user-interface thread starts
}  // namespace

// Not guarded by g_lock; it relies on the one call before the user-interface thread starts.
void SetApplicationId(std::string_view id) { g_applicationId = std::string(id); }

const std::string& ApplicationId() { return g_applicationId; }

}  // namespace ui
}  // namespace platform
