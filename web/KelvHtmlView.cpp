/*
 * Wraps a platform web view that is created once inside a parent window and opened to trusted
 * origins. Pages can call two bound native methods, ReErrorHtml and MyClose. A failed navigation
 * shows the data folder's Error.html and remembers the failed URL for ReErrorHtml to retry.
 * m_errorPageLoading stops an endless loop when the error page itself fails, and a completed
 * document or any new navigation clears it. Until CreateInDialog succeeds, every operation does
 * nothing or answers false.
 */
#include "web/KelvHtmlView.h"

#include "platform/fs.h"
#include "platform/text.h"
#include "web/StoreCertificates.h"

namespace {

// Example: "C:/d" becomes "C:/d/". An empty folder stays empty.
std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

// ---- The view --------------------------------------------------------------------------------

CKelvHtmlView::CKelvHtmlView() : m_title(GetHtmlViewTunables().title) {}

CKelvHtmlView::~CKelvHtmlView() = default;

void CKelvHtmlView::BindNativeMethods(CNativeTable& table) {
  // One static table serves every view, and Bind ties its entries to this instance.
  static constexpr NativeEntry<CKelvHtmlView> kMethods[] = {
      {"ReErrorHtml", &CKelvHtmlView::ReErrorHtml},
      {"MyClose", &CKelvHtmlView::MyClose},
  };
  table.Bind(this, kMethods);
}

bool CKelvHtmlView::CreateInDialog(const platform::ui::Rect& rect, platform::ui::Window* parent,
                                   int id, ViewParent kind) {
  // A second creation is refused while a view exists, and a parent is required.
  if (!parent || m_view) return false;
  m_parent = parent;
  m_parentKind = kind;
  // Bound before options.methods reads the table.
  BindNativeMethods(m_table);
  const HtmlViewTunables& t = GetHtmlViewTunables();
  // Pages of the program's own folder ask the store too: its certificate must be known first.
  AllowTrustedStoreCertificates(t.hosts);
  platform::ui::WebViewOptions options;
  options.rect = rect;
  options.id = id;
  options.kind = platform::ui::ViewKind::Page;
  options.title = m_title;
  options.visible = true;
  options.methods = m_table.Methods();
  // The program's own folder, the store and the loopback server get the bridge.
  options.trustedOrigins = {"file://" + HtmlDataFolder(), t.hosts.apiServer, t.hosts.webServer,
                            t.hosts.accountSite,
                            "http://127.0.0.1:" + std::to_string(t.loopbackPort)};
  // The hosts are also handed to the page as named values.
  options.pageValues = {{"apiServer", t.hosts.apiServer},
                        {"webServer", t.hosts.webServer},
                        {"accountSite", t.hosts.accountSite}};
  options.tunables.scriptTimeout = t.scriptTimeout;
  // The callbacks capture this, so the view's error handling runs on this object's state.
  options.events.documentComplete = [this](const std::string& url) { OnDocumentComplete(url); };
  options.events.navigateError = [this](const std::string& url) { OnNavigateError(url); };
  m_view = platform::ui::CreateWebView(*parent, std::move(options));
  return m_view != nullptr;
}

void CKelvHtmlView::Navigate2(std::string_view url) {
  if (!m_view) return;
  // A store that was not up when the view was made may be now.
  AllowTrustedStoreCertificates(GetHtmlViewTunables().hosts);
  // Cleared so that a failure of this new page shows the error page again.
  m_errorPageLoading = false;
  m_view->Navigate(url);
}

// The one- to three-argument overloads below pack their texts into the argument vector and come
// here.
bool CKelvHtmlView::CallScript(std::string_view name, const std::vector<std::string>& args,
                               std::string* result) {
  if (!m_view) return false;
  return m_view->CallScript(name, args, result);
}
bool CKelvHtmlView::CallScript(std::string_view name) {
  return CallScript(name, std::vector<std::string>{});
}
bool CKelvHtmlView::CallScript(std::string_view name, const std::string& a1) {
  return CallScript(name, std::vector<std::string>{a1});
}
bool CKelvHtmlView::CallScript(std::string_view name, const std::string& a1,
                               const std::string& a2) {
  return CallScript(name, std::vector<std::string>{a1, a2});
}
bool CKelvHtmlView::CallScript(std::string_view name, const std::string& a1,
                               const std::string& a2, const std::string& a3) {
  return CallScript(name, std::vector<std::string>{a1, a2, a3});
}

bool CKelvHtmlView::HasDocument() const { return m_view && m_view->HasDocument(); }

void CKelvHtmlView::Show(bool visible) {
  if (m_view) m_view->Show(visible);
}
bool CKelvHtmlView::IsVisible() const { return m_view && m_view->IsVisible(); }
void CKelvHtmlView::SetRect(const platform::ui::Rect& rect) {
  if (m_view) m_view->SetRect(rect);
}

// Retries the URL that last failed, with the error-page guard cleared. It answers true even when
// there is nothing to retry.
bool CKelvHtmlView::ReErrorHtml(const NativeArgs&) {
  if (m_view && !m_failedUrl.empty()) {
    AllowTrustedStoreCertificates(GetHtmlViewTunables().hosts);
    m_errorPageLoading = false;
    m_view->Navigate(m_failedUrl);
  }
  return true;
}

// A main-window parent is only hidden. Any other parent gets a close message, and the answer is
// whether that message returned nonzero.
bool CKelvHtmlView::MyClose(const NativeArgs&) {
  if (!platform::ui::IsWindow(m_parent)) return false;
  if (m_parentKind == ViewParent::MainWindow) {
    m_parent->Show(platform::ui::ShowMode::Hide);
    return true;
  }
  return platform::ui::SendMessage(m_parent, platform::ui::kMsgClose, 0, 0) != 0;
}

void CKelvHtmlView::OnDocumentComplete(const std::string&) { m_errorPageLoading = false; }

void CKelvHtmlView::OnNavigateError(const std::string& url) {
  // The error page itself failed: showing it again would fail again, forever.
  if (m_errorPageLoading) return;
  // Stored before the error page is looked up, so ReErrorHtml can retry even when no error page
  // exists.
  m_failedUrl = url;
  const std::string errorPage = FindErrorPage(HtmlDataFolder());
  if (errorPage.empty() || !m_view) return;
  m_errorPageLoading = true;
  m_view->Navigate(errorPage);
}

// The exact name is tried first, then a case-insensitive scan that returns the name as listed. For
// example, "error.HTML" gives folder + "error.HTML". The result is empty when nothing matches.
std::string CKelvHtmlView::FindErrorPage(std::string_view dataFolder) {
  const std::string folder = WithSlash(std::string(dataFolder));
  if (platform::fs::GetKind(folder + "Error.html") == platform::fs::Kind::File)
    return folder + "Error.html";
  for (const platform::fs::DirEntry& e : platform::fs::ListFolder(folder)) {
    if (e.kind == platform::fs::Kind::File && platform::EqualsNoCaseAscii(e.name, "Error.html"))
      return folder + e.name;
  }
  return {};
}
