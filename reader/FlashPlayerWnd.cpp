/*
 * Hosts the reader's movie in a movie-kind web view (CShockwaveflash1, a thin wrapper that does
 * nothing without a view) inside a child window (CFlashPlayerWnd). OpenMovie replaces any earlier
 * control, loads the movie file as HTML, and routes the movie's FlashCall requests by name to
 * answers, purchases, login and close events. Every callback carries the generation it was made
 * for, along with the shared alive flag, so it acts only while that same control is current.
 * DropControl hands the old control to a posted task, so a request it is still inside can return
 * first.
 */
#include "reader/FlashPlayerWnd.h"

#include "base/AppPaths.h"
#include "base/FileUtil.h"
#include "platform/text.h"
#include "reader/ReaderTunables.h"
#include "store/XmlDoc.h"
#include "web/Account.h"
#include "web/AppEvents.h"
#include "web/HtmlViewTunables.h"

namespace ui = platform::ui;

namespace {

// The page shown when the reader cannot be played (never a blank window), in the reader's
// dark look.
constexpr char kFailurePage[] = R"HTML(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>阅读器</title><style>
html,body{margin:0;height:100%;background:#17181c;color:#ecedef;
font:15px/1.6 "Noto Sans CJK SC","Source Han Sans SC","PingFang SC","Microsoft YaHei",sans-serif}
main{height:100%;display:flex;align-items:center;justify-content:center}
section{max-width:520px;padding:28px 32px;background:#24262b;border:1px solid #34373d;border-radius:12px;
box-shadow:0 10px 30px rgba(0,0,0,.35)}
h1{margin:0 0 8px;font-size:19px;font-weight:600}
p{margin:0;color:#a9adb4;word-break:break-all}
</style></head><body><main><section><h1>阅读器未能打开</h1><p>@DETAIL@</p></section></main></body></html>
)HTML";

// The detail arrives in the system code page; it is escaped, then converted to UTF-8 because
// LoadHtml takes UTF-8 bytes. The template holds exactly one placeholder, and 8 is the length of
// "@DETAIL@".
std::string FailurePage(const std::string& detailSystem) {
  std::string page = kFailurePage;
  const std::string detail = platform::SystemToUtf8(CXmlDoc::EscapeText(detailSystem));
  page.replace(page.find("@DETAIL@"), 8, detail);
  return page;
}

// Turns a UTF-8 literal into system-code-page text so it can be joined with system-code-page paths
// and addresses before FailurePage converts the whole back.
std::string Sys(const char* utf8) { return platform::Utf8ToSystem(utf8); }

}  // namespace

// ---- The control -------------------------------------------------------------------------------

bool CShockwaveflash1::Create(ui::Window& parent, const ui::Rect& rect, const std::string& trusted,
                              Events events) {
  // Only the one trusted prefix gets window.external. The view's navigateError reaches the caller
  // as loadFailed. The result is false when the platform has no browser.
  ui::WebViewOptions options;
  options.rect = rect;
  options.id = kControlId;
  options.kind = ui::ViewKind::Movie;
  options.title = GetHtmlViewTunables().title;
  options.visible = true;
  options.trustedOrigins = {trusted};
  options.events.flashCall = std::move(events.flashCall);
  options.events.navigateError = std::move(events.loadFailed);
  m_view = ui::CreateWebView(parent, std::move(options));
  return m_view != nullptr;
}

// The movie file's bytes are loaded as HTML whose address is baseUrl, so relative locations
// resolve there and the trusted origin matches. The result is false for a missing, unreadable or
// empty file. The int argument is not used.
bool CShockwaveflash1::LoadMovie(int, const std::string& moviePath, const std::string& baseUrl) {
  std::string bytes;
  if (!m_view || !CFileUtil::ReadWholeFile(moviePath, bytes) || bytes.empty()) return false;
  m_view->LoadHtml(bytes, baseUrl);
  return true;
}

// An empty base makes the address about:blank, which matches no trusted origin, so the failure
// page gets no window.external.
void CShockwaveflash1::ShowPage(const std::string& html) {
  if (m_view) m_view->LoadHtml(html, "");
}

std::string CShockwaveflash1::CallFunction(std::string_view request) {
  return m_view ? m_view->CallFunction(request) : std::string();
}

void CShockwaveflash1::SetReturnValue(std::string_view value) {
  if (m_view) m_view->SetReturnValue(value);
}

void CShockwaveflash1::MoveWindow(const ui::Rect& rect) {
  if (m_view) m_view->SetRect(rect);
}

void CShockwaveflash1::Show(bool visible) {
  if (m_view) m_view->Show(visible);
}

void CShockwaveflash1::Focus() {
  if (m_view) m_view->Focus();
}

void CShockwaveflash1::SendKey(std::uintptr_t key) {
  if (m_view) m_view->SendKey(key);
}

// ---- The window --------------------------------------------------------------------------------

CFlashPlayerWnd::~CFlashPlayerWnd() {
  *m_alive = false;
  // m_alive is cleared first so callbacks still queued in the view do nothing. The purchase is
  // abandoned so its answer, which captures this, cannot run later.
  m_purchase.Abandon();
  DropControl();
  DestroyWnd();
}

// A moviePath tunable overrides the installed reader movie.
bool CFlashPlayerWnd::Create(ui::Window& parent, const ui::Rect& rect, int id) {
  const std::string& path = GetReaderTunables().moviePath;
  m_moviePath = path.empty() ? CAppPaths::Instance().GetReaderMoviePath() : path;
  m_rect = rect;
  ui::WindowOptions options;
  options.parent = &parent;
  options.rect = rect;
  options.visible = true;
  options.id = id;
  return CreateWnd(options);
}

// Bumping the generation turns away every pending callback of the old control: its flashCall, its
// loadFailed and the purchase answer.
void CFlashPlayerWnd::DropControl() {
  if (!m_control) return;
  ++m_generation;
  m_control->Show(false);
  // The movie may be inside its own request now (its login button reopens the issue): the
  // control goes once that request has returned, and nothing reaches it before.
  std::shared_ptr<CShockwaveflash1> old(m_control.release());
  // The posted task holds the last reference; once it has run and been discarded, the control is
  // destroyed.
  ui::PostToUiThread([old] {});
}

void CFlashPlayerWnd::OpenMovie(const std::string& type, const std::string& pid,
                                ServerLocation where) {
  const int port = CMyMemFile::Instance().Server().Port();
  m_baseLocation = BaseLocation(type, pid, where, port);
  // Any earlier movie and its purchase go before the new control is made.
  m_purchase.Abandon();
  DropControl();
  if (!m_wnd) return;
  m_type = type;
  m_pid = pid;
  m_where = where;
  m_streamName = kStreamName;
  m_failureShown = false;
  // The view is a child of this window, so its rect starts at the client origin.
  const ui::Rect client{0, 0, m_rect.Width(), m_rect.Height()};
  // Through the server the movie lives at the issue's address; without it, at its own file's.
  const std::string trusted = where == ServerLocation::Loopback
                                  ? "http://127.0.0.1:" + std::to_string(port)
                                  : "file://" + m_moviePath.substr(0, m_moviePath.rfind('/') + 1);
  const std::string address = where == ServerLocation::Loopback ? m_baseLocation : m_moviePath;
  auto control = std::make_unique<CShockwaveflash1>();
  // Example: with generation 3, DropControl made it 4 and the new control gets 5; callbacks still
  // holding 3 or 4 are ignored.
  const int generation = ++m_generation;
  CShockwaveflash1::Events events;
  std::shared_ptr<bool> alive = m_alive;
  events.flashCall = [this, alive, generation](const std::string& request) {
    if (*alive && generation == m_generation) OnFlashCall(request);
  };
  events.loadFailed = [this, alive, generation](const std::string& url) {
    if (*alive && generation == m_generation)
      ShowFailure(Sys("阅读器文件未能载入：") + url);
  };
  // When creation fails, m_control stays null, so no failure page can be shown.
  if (!control->Create(*m_wnd, client, trusted, std::move(events))) return;
  m_control = std::move(control);
  // The keys turn the pages at once: the issue was opened by a click elsewhere (the shelf, a
  // store page), whose view would otherwise keep the keyboard.
  m_control->Focus();
  if (!m_control->LoadMovie(0, m_moviePath, address))
    ShowFailure(Sys("找不到阅读器文件，或文件无法读取：") + m_moviePath);
}

// The page shows at most once per OpenMovie, so a load error of the failure page itself cannot
// loop back here.
void CFlashPlayerWnd::ShowFailure(const std::string& detail) {
  if (!m_control || m_failureShown) return;
  m_failureShown = true;
  m_control->ShowPage(FailurePage(detail));
}

// The base location and stream name are kept; only the issue's identity is cleared.
void CFlashPlayerWnd::CloseMovie() {
  m_purchase.Abandon();
  DropControl();
  m_type.clear();
  m_pid.clear();
}

void CFlashPlayerWnd::ForwardEnter() {
  if (m_control) m_control->SendKey(ui::kKeyReturn);
}

// Unparsable requests, unknown names, or a missing control get no answer. C_ShiftPath answers
// during the FlashCall event, so the movie receives it as its return value.
void CFlashPlayerWnd::OnFlashCall(const std::string& text) {
  std::optional<FlashRequest> request = ParseFlashRequest(text);
  if (!request || !m_control) return;
  const std::string& name = request->name;
  if (name == "C_ShiftPath") {
    const std::string arg = request->args.empty() ? std::string() : request->args[0];
    m_control->SetReturnValue(ShiftPathReturn(ShiftPath(m_baseLocation, arg)));
  } else if (name == "C_GetOpenMag") {
    AnswerOpenMag();
  } else if (name == "C_UserPriceBuy") {
    StartPurchase();
  } else if (name == "JS_closeWin") {
    SendAppEvent(ReaderCloseEvent{});
  } else if (name == "JS_subscribe") {
    ui::OpenUrl(CStoreApi(GetHtmlViewTunables().hosts).SubscriptionUrl());
  } else if (name == "ShowLoginDlg") {
    ShowLoginDialog();
  }
}

// The second call checks m_control again: the first runs page script, and the movie may reopen or
// close the issue meanwhile.
void CFlashPlayerWnd::AnswerOpenMag() {
  // Nobody logged in: the movie gets the nobody id, the user record stays empty.
  const CAccount& account = CAccount::Instance();
  m_control->CallFunction(FormatInvoke(
      "F_SetFlashVars", FlashVarsArguments(m_pid, m_type, account.ReaderUserId(), account.Mode())));
  if (m_control) m_control->CallFunction(FormatInvoke("F_OpenMag", {m_baseLocation + m_streamName}));
}

// Type, pid and generation are copied so the answer acts only on the movie that asked. Each
// outside call (the page, purchaseEnded, bought) can drop the control, so the check follows each.
// Only status "1" reaches the bought hook, and only its true answer reloads the owned issue.
void CFlashPlayerWnd::StartPurchase() {
  const int generation = m_generation;
  const std::string type = m_type, pid = m_pid;
  m_purchase.Start(PurchaseUrlFor(CAccount::Instance(), type, pid),
                   GetReaderTunables().purchaseHttp,
                   [this, generation, type, pid](const PurchaseAnswer& answer) {
                     if (generation != m_generation || !m_control) return;
                     m_control->CallFunction(
                         FormatInvoke("F_ReUserBuyInfo", {answer.status, answer.message}));
                     if (m_hooks.purchaseEnded) m_hooks.purchaseEnded(type, pid, answer);
                     if (generation != m_generation || !m_control) return;
                     if (answer.status != "1" || !m_hooks.bought) return;
                     // The whole issue from where the preview ended, without leaving the reader.
                     if (m_hooks.bought(type, pid) && generation == m_generation && m_control)
                       m_control->CallFunction(
                           FormatInvoke("F_ReloadOwned", {m_baseLocation + m_streamName}));
                   });
}

// A showLogin hook takes the place of the account's own dialog.
void CFlashPlayerWnd::ShowLoginDialog() {
  if (m_hooks.showLogin) {
    m_hooks.showLogin();
    return;
  }
  CAccount::Instance().ShowLoginDialog();
}

// The control takes the focus when shown, so the keys reach the movie at once.
void CFlashPlayerWnd::Show(bool visible) {
  if (m_wnd) m_wnd->Show(visible ? ui::ShowMode::Normal : ui::ShowMode::Hide);
  if (m_control) m_control->Show(visible);
  if (m_control && visible) m_control->Focus();
}

bool CFlashPlayerWnd::IsVisible() const { return m_wnd && m_wnd->IsVisible(); }

// OnSize then keeps this origin and resizes the control to the new size.
void CFlashPlayerWnd::SetRect(const ui::Rect& rect) {
  m_rect = rect;
  if (m_wnd) m_wnd->SetRect(rect);
  OnSize(rect.Width(), rect.Height());
}

// m_rect's origin is kept; only its size changes, and the control fills the client area from 0,0.
void CFlashPlayerWnd::OnSize(int width, int height) {
  m_rect.right = m_rect.left + width;
  m_rect.bottom = m_rect.top + height;
  if (m_control) m_control->MoveWindow({0, 0, width, height});
}

// The destructor calls DestroyWnd after DropControl, so this runs again with no control, and both
// calls then do nothing.
void CFlashPlayerWnd::OnDestroy() {
  m_purchase.Abandon();
  DropControl();
}
