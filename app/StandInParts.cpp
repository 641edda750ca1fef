/*
 * Builds the main window's parts on the platform's browser view. CWebPage serves both stores and
 * the bookshelf: script on its pages calls named native methods, which become events sent
 * synchronously to the owner window, and the program calls page script by function name. When the
 * shelf address is not an existing file, the shelf page is generated from the shelf lists. The
 * login dialog likewise writes its own form page, and both generated pages go into PageFolder.
 * CreateReader picks the reader by the actual type of the read view it is given.
 */
#include "app/StandInParts.h"

#include "app/HtmlNivoraDlg.h"
#include "app/ReaderParts.h"
#include "base/AppPaths.h"
#include "base/FileUtil.h"
#include "content/IssueInfo.h"
#include "content/MyMemFile.h"
#include "net/MyHttp.h"
#include "net/StoreApi.h"
#include "platform/fs.h"
#include "platform/surface.h"
#include "platform/text.h"
#include "platform/webview.h"
#include "platform/wnd.h"
#include "skin/MyToolBar.h"
#include "store/ShelfLists.h"
#include "store/UserInfo.h"

#include <fstream>

namespace {

using platform::ui::Rect;
namespace ui = platform::ui;


std::string ToUtf8(const std::string& system) { return platform::SystemToUtf8(system); }

// A JSON string of a system-code-page text.
std::string JsonText(const std::string& system) {
  std::string out = "\"";
  for (char c : ToUtf8(system)) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || c == '<' || c == '>' || c == '&') {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", u);
      out += buffer;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The "file://" prefix of a folder (system code page, ends with the separator).
std::string FilePrefix(const std::string& folder) { return "file://" + ToUtf8(folder); }

// The origin of an address ("http://host:port").
std::string OriginOf(const std::string& url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const std::size_t end = url.find('/', scheme + 3);
  return end == std::string::npos ? url : url.substr(0, end);
}

bool WriteText(const std::string& path, const std::string& text) {
  // Any earlier file is truncated; the result is false when the file could not be opened or
  // written.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// Sends the main window an event, synchronously (the data lives on this stack).
void SendEvent(ui::Window& owner, int code, void* data) {
  // The event code travels in the first message parameter and the pointer in the second.
  ui::SendMessage(&owner, WM_APP_EVENT, static_cast<std::uintptr_t>(code),
                  reinterpret_cast<std::intptr_t>(data));
}

const char kPageStyle[] = R"(
  :root { color-scheme: light; }
  body { margin: 0; font: 14px/1.5 "Noto Sans CJK SC", "Noto Sans", "DejaVu Sans", sans-serif;
         color: #1d2633; background: #f4f6f9; }
  header { padding: 22px 28px 8px; }
  h1 { font-size: 20px; font-weight: 600; margin: 0 0 4px; }
  .hint { color: #66758a; margin: 0; }
  main { padding: 12px 28px 28px; display: grid; gap: 12px;
         grid-template-columns: repeat(auto-fill, minmax(260px, 1fr)); }
  .card { background: #fff; border-radius: 10px; padding: 14px 16px;
          box-shadow: 0 1px 2px rgba(16,24,40,.06), 0 1px 3px rgba(16,24,40,.1); }
  .card h2 { font-size: 15px; margin: 0 0 2px; font-weight: 600; }
  .meta { color: #66758a; font-size: 13px; }
  .state { margin-top: 10px; font-size: 13px; }
  .bar { height: 6px; border-radius: 3px; background: #e3e8ef; margin-top: 6px; overflow: hidden; }
  .bar > div { height: 100%; background: #2f6fd6; width: 0; transition: width .2s; }
  button { font: inherit; border: 0; border-radius: 6px; padding: 6px 14px; margin-top: 10px;
           background: #2f6fd6; color: #fff; cursor: pointer; }
  .empty { grid-column: 1 / -1; color: #66758a; background: #fff; border-radius: 10px;
           padding: 28px; text-align: center; }
)";

// ---- Page views --------------------------------------------------------------------------------

// One page view on the platform's browser: a store page, the bookshelf or the read page.
class CWebPage : public IStoreView, public IShelfView {
 public:
  enum class Kind { Store, Shelf, Read };

  // Every page, whatever its Kind, gets the same id, trusted origins and native methods; Kind only
  // changes what Navigate does.
  CWebPage(ui::Window& owner, const Rect& rect, Kind kind, std::string pageFolder)
      : m_owner(owner), m_kind(kind), m_pageFolder(std::move(pageFolder)) {
    ui::WebViewOptions options;
    options.rect = rect;
    options.id = kPageViewId;
    const CStoreApi api;
    options.trustedOrigins = {OriginOf(api.Hosts().apiServer), OriginOf(api.Hosts().webServer),
                              CStoreApi::SelfTestUrl().substr(0, CStoreApi::SelfTestUrl().find('/', 7)),
                              FilePrefix(CAppPaths::Instance().GetDataFolderPath()),
                              FilePrefix(m_pageFolder)};
    options.methods = {
        {"C_DownLoadFile",
         [this](const ui::NativeArgs& a) {
           // The first three script arguments become the event's fields, and each handler reports
           // true back to the page.
           EventArgs args = EventArgs::FromCall(Arg(a, 0), Arg(a, 1), Arg(a, 2));
           SendEvent(m_owner, EVENT_DOWNLOAD_FILE, &args);
           return true;
         }},
        {"C_ReadFile", [this](const ui::NativeArgs& a) { return ReadFile(a); }},
        {"C_LocalRead", [this](const ui::NativeArgs& a) { return ReadFile(a); }},
        {"C_GoShelf",
         [this](const ui::NativeArgs& a) {
           // C_GoShelf passes two arguments, so the third field is empty.
           EventArgs args = EventArgs::FromCall(Arg(a, 0), Arg(a, 1), "");
           SendEvent(m_owner, EVENT_GO_SHELF, &args);
           return true;
         }},
        {"C_Close",
         [this](const ui::NativeArgs&) {
           // C_Close carries no data, so the event's pointer is null.
           SendEvent(m_owner, EVENT_READ_PAGE_CLOSE, nullptr);
           return true;
         }},
    };
    m_view = ui::CreateWebView(owner, std::move(options));
  }

  void Navigate(const std::string& url) override {
    // Like every forwarder here, this does nothing before the view exists.
    if (!m_view) return;
    // Until the program's own bookshelf page is installed, a page of the shelf lists stands in.
    if (m_kind == Kind::Shelf && !CFileUtil::FileExists(url)) {
      m_view->Navigate(WriteShelfPage());
      return;
    }
    m_view->Navigate(url);
  }
  void Show(bool visible) override {
    if (m_view) m_view->Show(visible);
  }
  bool IsVisible() const override { return m_view && m_view->IsVisible(); }
  void SetRect(const Rect& rect) override {
    if (m_view) m_view->SetRect(rect);
  }
  void SendKey(std::uintptr_t key) override {
    if (m_view) m_view->SendKey(key);
  }
  void ReDownLoad(const std::string& code, const std::string& sortId,
                  const std::string& pid) override {
    Call("js_ReDownLoad", {code, sortId, pid});
  }
  // A log-off reaches the page as js_UserLogin with all five arguments empty.
  void LogoffUpdate() override { Call("js_UserLogin", {"", "", "", "", ""}); }
  void ShowProgress(const std::string& pid, const std::string& type,
                    const std::string& percent) override {
    Call("ShowProgress", {pid, type, percent});
  }
  void StartDownload(const std::string& type, const std::string& pid) override {
    Call("js_StartDownload", {type, pid});
  }
  void StopDownload(const std::string& type, const std::string& pid) override {
    Call("js_StopDownload", {type, pid});
  }
  void InitUID(const std::string& uid) override { Call("InitUID", {uid}); }
  void SelectShelfItem(const std::string& type, const std::string& category) override {
    // Any type other than book selects the magazine side. The category is then clicked by its
    // element id, so category 12 gives id_12.
    Call(type == "book" ? "SelBook" : "SelMag", {});
    Call("CategoryItemClick", {"id_" + category});
  }
  void SetPendingSelection(const std::string& type) override {
    // This only switches the side; no category is clicked.
    Call(type == "book" ? "SelBook" : "SelMag", {});
  }

 private:
  static std::string Arg(const ui::NativeArgs& a, std::size_t i) {
    // A missing position reads as an empty string, so a script call with fewer arguments still
    // works.
    return i < a.size() ? a[i] : std::string();
  }
  void Call(const std::string& name, const std::vector<std::string>& args) {
    // Script calls made before a document is loaded are dropped, not queued.
    if (m_view && m_view->HasDocument()) m_view->CallScript(name, args);
  }
  bool ReadFile(const ui::NativeArgs& a) {
    const std::string type = Arg(a, 0), pid = Arg(a, 1);
    // An issue already in the shelf lists opens locally, with the record as the event data; the
    // shared pointer keeps the record alive until the synchronous send returns. Otherwise type,
    // pid and the third argument go to the online read event.
    if (MagInfoPtr record = CShelfLists::Instance().FindRecord(type, pid)) {
      SendEvent(m_owner, EVENT_READ_LOCAL, record.get());
    } else {
      EventArgs args = EventArgs::FromCall(type, pid, Arg(a, 2));
      SendEvent(m_owner, EVENT_READ_ONLINE, &args);
    }
    return true;
  }

  // A page listing the shelf lists, written beside the other stand-in pages.
  std::string WriteShelfPage() {
    // Magazines come first, then books, as a hand-built JSON array. A comma goes before each item
    // except the first, because the size exceeds 1 once anything follows the bracket.
    std::string items = "[";
    for (const char* key : {"mag", "book"}) {
      for (const MagInfoPtr& r : CShelfLists::Instance().GetList(key)) {
        if (items.size() > 1) items += ",";
        // The list lock is held while the fields of one record are read.
        auto lock = CShelfLists::Instance().LockLists();
        // A record with an empty type takes the list's key, so the card id and the type sent back
        // to C_ReadFile stay mag or book.
        items += "{\"type\":" + JsonText(r->type.empty() ? key : r->type) +
                 ",\"pid\":" + JsonText(r->pid) + ",\"name\":" + JsonText(r->name) +
                 ",\"date\":" + JsonText(r->date) + ",\"down\":" + std::to_string(r->down) +
                 ",\"percent\":" +
                 std::to_string(CDownLoadManagerPercent(r->downlen, r->filelen)) + "}";
      }
    }
    items += "]";
    // The page's script defines ShowProgress, js_StartDownload, js_StopDownload, js_ReDownLoad,
    // InitUID, SelBook, SelMag and CategoryItemClick, the names Call uses, and finds cards by the
    // id type_pid. A down state of 2 shows a full bar and no percent. A progress call sets state
    // 1, and js_ReDownLoad reloads only when code is "2".
    const std::string html = std::string(R"(<!doctype html><html lang="zh-CN"><head>
<meta charset="utf-8"><title>我的书架</title><style>)") + kPageStyle + R"(</style></head><body>
<header><h1>我的书架</h1><p class="hint">已下载和正在下载的杂志与图书</p></header>
<main id="list"></main>
<script>
const items = )" + items + R"(;
const states = {0: "未完成", 1: "下载中", 2: "已下载", 3: "等待下载"};
const list = document.getElementById("list");
function card(item) {
  const box = document.createElement("section"); box.className = "card"; box.id = item.type + "_" + item.pid;
  const h = document.createElement("h2"); h.textContent = item.name || item.pid; box.append(h);
  const meta = document.createElement("div"); meta.className = "meta";
  meta.textContent = (item.type === "book" ? "图书" : "杂志") + (item.date ? " · " + item.date : ""); box.append(meta);
  const state = document.createElement("div"); state.className = "state"; box.append(state);
  const bar = document.createElement("div"); bar.className = "bar"; bar.append(document.createElement("div")); box.append(bar);
  const read = document.createElement("button"); read.textContent = "阅读";
  read.addEventListener("click", () => window.external && window.external.C_ReadFile(item.type, item.pid, ""));
  box.append(read);
  update(box, item.down, item.percent);
  return box;
}
function update(box, down, percent) {
  box.querySelector(".state").textContent = states[down] + (down === 2 ? "" : " " + percent + "%");
  box.querySelector(".bar > div").style.width = (down === 2 ? 100 : percent) + "%";
}
if (items.length === 0) {
  const empty = document.createElement("div"); empty.className = "empty";
  empty.textContent = "书架还是空的。在杂志商店或图书商店选择一期下载，它就会出现在这里。";
  list.append(empty);
} else items.forEach(i => list.append(card(i)));
function ShowProgress(pid, type, percent) {
  const box = document.getElementById(type + "_" + pid); if (box) update(box, 1, Number(percent));
}
function js_StartDownload(type, pid) { ShowProgress(pid, type, 0); }
function js_StopDownload(type, pid) {
  const box = document.getElementById(type + "_" + pid); if (box) box.querySelector(".state").textContent = states[0];
}
function js_ReDownLoad(code, sortId, pid) { if (code === "2") location.reload(); }
function InitUID(uid) {}
function SelBook() {} function SelMag() {} function CategoryItemClick(id) {}
</script></body></html>
)";
    // The page is rewritten on every shelf navigation, and the path is returned whether or not the
    // write succeeded.
    const std::string path = m_pageFolder + "Bookshelf.html";
    WriteText(path, html);
    return path;
  }
  // Multiplies in 64 bits, then clamps to 0..100; a total of 0 or less gives 0. Example: 150 of
  // 600 bytes gives 25. For 30,000,000 of 60,000,000 bytes it gives 50, where 30,000,000 times 100
  // would not fit in 32 bits.
  static int CDownLoadManagerPercent(std::int32_t bytes, std::int32_t total) {
    if (total <= 0) return 0;
    const long long p = static_cast<long long>(bytes) * 100 / total;
    return static_cast<int>(p < 0 ? 0 : p > 100 ? 100 : p);
  }

  ui::Window& m_owner;
  Kind m_kind;
  std::string m_pageFolder;
  // May be null, so every member checks it before use.
  std::unique_ptr<ui::WebView> m_view;
};

// ---- The reader ------------------------------------------------------------------------------

// The reader window: opens an issue file into the embedded server and shows its files; online
// issues go to the read page.
class CReaderStandIn : public IReader {
 public:
  CReaderStandIn(ui::Window& owner, const Rect& rect, IPageView& readView)
      : m_owner(owner), m_readView(readView) {
    ui::WebViewOptions options;
    options.rect = rect;
    options.id = kReaderWindowId;
    // The reader's own view gets no native methods or trusted origins; online issues go to the
    // read view passed in.
    m_view = ui::CreateWebView(owner, std::move(options));
  }
  void Show(bool visible) override {
    if (m_view) m_view->Show(visible);
  }
  bool IsVisible() const override { return m_view && m_view->IsVisible(); }
  void SetRect(const Rect& rect) override {
    if (m_view) m_view->SetRect(rect);
  }
  void SendKey(std::uintptr_t key) override {
    if (m_view) m_view->SendKey(key);
  }
  void OpenIssue(const std::string& path, const std::string& price) override {
    CIssueInfo issue;
    issue.LoadFromModule(path);
    // When the issue info yields no pid, or there is no view, the call ends before the memory
    // store is touched.
    if (issue.pid.empty() || !m_view) return;
    CMyMemFile& store = CMyMemFile::Instance();
    store.Clear();
    const std::string folder8 =
        std::string(kMemoryFilePrefix) + issue.type + "\\" + issue.pid + "\\";
    const std::u16string folder(folder8.begin(), folder8.end());  // ASCII
    // A non-empty price argument overrides the issue's own price, and the user's money goes along
    // with it.
    store.LoadIssueContainer(path, folder, issue.priceFlag, Ownership::Owned,
                             price.empty() ? issue.price : price, CUserInfo::Instance().money);
    // The view opens view2.html from the embedded server's loopback port, under the type/pid path
    // the container was loaded into.
    m_view->Navigate(CStoreApi::LoopbackFileUrl(issue.type + "/" + issue.pid + "/view2.html",
                                                store.ServerPort()));
    // OpenIssue sets reader kind 1 and OpenOnline sets 0. Both show the reader tab only when a
    // main window and its toolbar exist, then switch the owner to the reader page with a
    // synchronous message.
    if (CHtmlNivoraDlg* main = CHtmlNivoraDlg::MainWindow()) {
      main->SetReaderKind(1);
      if (main->Toolbar()) main->Toolbar()->ShowReaderTab();
    }
    ui::SendMessage(&m_owner, WM_APP_NAVIGATE, PAGE_READER, 0);
  }
  void OpenOnline(const std::string& type, const std::string& pid) override {
    const CUserInfo& user = CUserInfo::Instance();
    const ClientMode mode = CUserInfo::GetClientMode();
    // Online reading goes to the read view, not this reader's view, with the URL-encoded saved
    // user name, password and the client mode.
    m_readView.Navigate(CStoreApi().OnlineReadUrl(type, CFileUtil::UrlEncode(user.username),
                                                  CFileUtil::UrlEncode(user.password), pid, mode));
    if (CHtmlNivoraDlg* main = CHtmlNivoraDlg::MainWindow()) {
      main->SetReaderKind(0);
      if (main->Toolbar()) main->Toolbar()->ShowReaderTab();
    }
    ui::SendMessage(&m_owner, WM_APP_NAVIGATE, PAGE_READER, 0);
  }

 private:
  ui::Window& m_owner;
  IPageView& m_readView;
  std::unique_ptr<ui::WebView> m_view;
};

// ---- The toolbar -------------------------------------------------------------------------------

// The skinned toolbar as the main window drives it.
class CToolbarPart : public IToolbar {
 public:
  // This matches the other toolbar part but is created under kToolBarId, and SetRect waits for its
  // window to exist.
  CToolbarPart(ui::Window& owner, const Rect& rect, const std::string& skinFile) {
    m_bar.Create(&owner, rect, kToolBarId);
    m_bar.LoadSkin(skinFile);
  }
  void SetRect(const Rect& rect) override {
    if (m_bar.GetWnd()) m_bar.GetWnd()->SetRect(rect);
  }
  void SelectStoreTab() override { m_bar.SelectStoreTab(); }
  void SelectBookStoreTab() override { m_bar.SelectBookStoreTab(); }
  void SelectShelfTab() override { m_bar.SelectShelfTab(); }
  void HideReaderTab() override { m_bar.HideReaderTab(); }
  void ShowReaderTab() override { m_bar.ShowReaderTab(); }

 private:
  CMyToolBar m_bar;
};

// The first JSON field `name` of a reply as text ("" when absent).
std::string JsonField(const std::string& reply, const std::string& name) {
  // The quoted name is searched for anywhere in the reply, so the first match wins, even in a
  // nested object. After the colon only spaces are skipped. A string value drops each backslash
  // and keeps the next character as is; any other value runs to the next comma or brace. Example:
  // {"id": 42,"vip":"1"} gives id 42 and vip 1.
  const std::size_t key = reply.find("\"" + name + "\"");
  if (key == std::string::npos) return {};
  std::size_t i = reply.find(':', key);
  if (i == std::string::npos) return {};
  ++i;
  while (i < reply.size() && reply[i] == ' ') ++i;
  if (i < reply.size() && reply[i] == '"') {
    std::string out;
    for (++i; i < reply.size() && reply[i] != '"'; ++i) {
      if (reply[i] == '\\' && i + 1 < reply.size()) ++i;
      out += reply[i];
    }
    return out;
  }
  std::size_t end = i;
  while (end < reply.size() && reply[end] != ',' && reply[end] != '}') ++end;
  return reply.substr(i, end - i);
}

}  // namespace

// ---- The login dialog --------------------------------------------------------------------------

// A small window with a login form; a successful login at the store fills and saves the user
// record and ends the dialog with 1, closing it ends with 2.
class CStandInParts::LoginDialog : public ui::CWndBase {
 public:
  LoginDialog(std::string pageFolder, int timeoutMs)
      : m_pageFolder(std::move(pageFolder)), m_timeoutMs(timeoutMs) {}
  ~LoginDialog() override {
    // The view is released before the window it was created in is destroyed.
    m_view.reset();
    DestroyWnd();
  }

  int Run() {
    ui::WindowOptions options;
    const Rect work = ui::GetWorkArea();
    const int w = 420, h = 500;
    // Centres a 420 by 500 window in the work area, or pins it to the top-left when the area is
    // smaller; a 1920 by 1040 area at 0,0 gives left 750 and top 270.
    const int left = work.left + std::max(0, (work.Width() - w) / 2);
    const int top = work.top + std::max(0, (work.Height() - h) / 2);
    options.rect = {left, top, left + w, top + h};
    options.title = platform::Utf8ToSystem("登录 Muravel");
    // A window that cannot be made counts as cancelled, returning 2.
    if (!CreateWnd(options)) return 2;
    ui::WebViewOptions view;
    view.rect = {0, 0, w, h};
    // Only the page folder is trusted, and that is where Login.html is written just below.
    view.trustedOrigins = {FilePrefix(m_pageFolder)};
    view.methods = {{"C_Login", [this](const ui::NativeArgs& a) { return Login(a); }},
                    {"C_Cancel", [this](const ui::NativeArgs&) {
                       End(2);
                       return true;
                     }}};
    m_view = ui::CreateWebView(*m_wnd, std::move(view));
    const std::string page = m_pageFolder + "Login.html";
    // The form page is rewritten on every run.
    WriteText(page, PageText());
    if (m_view) m_view->Navigate(page);
    const int code = m_wnd->RunModal();
    // A code set through End wins over the modal loop's return value.
    return m_code ? m_code : code;
  }
  void Raise() {
    if (m_wnd) m_wnd->SetForeground();
  }

 protected:
  // Closing the window counts as Cancel.
  void OnClose() override { End(2); }
  void OnSize(int width, int height) override {
    // Keeps the form filling the whole client area.
    if (m_view) m_view->SetRect({0, 0, width, height});
  }

 private:
  void End(int code) {
    m_code = code;
    if (m_wnd) m_wnd->EndModal(code);
  }
  bool Login(const ui::NativeArgs& a) {
    const std::string name = a.size() > 0 ? a[0] : std::string();
    const std::string pwd = a.size() > 1 ? a[1] : std::string();
    // Only the value enter picks enterprise mode; anything else, or no third argument, means
    // personal.
    const ClientMode mode = (a.size() > 2 && a[2] == "enter") ? ClientMode::Enterprise
                                                              : ClientMode::Personal;
    // A false return makes the page show its error line, and an empty name or password is refused
    // without any request.
    if (name.empty() || pwd.empty()) return false;
    HttpTunables tunables;
    // The connect timeout comes from the tunables. Any status other than HTTP_OK, or a reply
    // without an id, fails and leaves the user record untouched.
    tunables.connectTimeoutMs = m_timeoutMs;
    CMyHttp http(tunables);
    http.SetContentType("application/x-www-form-urlencoded");
    // Both fields are converted from the system code page to UTF-8, then URL-encoded.
    const std::string body = "name=" + CFileUtil::UrlEncode(platform::SystemToUtf8(name)) +
                             "&pwd=" + CFileUtil::UrlEncode(platform::SystemToUtf8(pwd));
    std::string reply;
    if (http.Request(CStoreApi().LoginUrl(mode), body, static_cast<int>(body.size()), "",
                     reply) != HTTP_OK)
      return false;
    const std::string id = JsonField(reply, "id");
    if (id.empty()) return false;
    CUserInfo& user = CUserInfo::Instance();
    user.userid = id;
    // The typed name is stored base64-encoded. The saved password is the one the reply returns,
    // not the one typed, and the money comes from the ubank field.
    user.username = CFileUtil::EncodeNameBase64(name);
    user.password = platform::Utf8ToSystem(JsonField(reply, "password"));
    user.vip = JsonField(reply, "vip");
    user.money = platform::Utf8ToSystem(JsonField(reply, "ubank"));
    // The mode is set and the record saved before the dialog ends.
    CUserInfo::SetClientMode(mode);
    user.SaveUser(CAppPaths::Instance().UserFile);
    // End is posted rather than called, so this native call returns true to the page before the
    // modal loop stops.
    ui::PostToUiThread([this] { End(1); });
    return true;
  }
  static std::string PageText() {
    return std::string(R"(<!doctype html><html lang="zh-CN"><head><meta charset="utf-8">
<title>登录</title><style>)") + kPageStyle + R"(
  body { background: #fff; }
  form { padding: 34px 40px; display: grid; gap: 14px; }
  h1 { font-size: 22px; margin: 0 0 4px; }
  label { display: grid; gap: 6px; color: #44526a; font-size: 13px; }
  .modes label { display: flex; align-items: center; gap: 6px; font-size: 14px; }
  input[type=text], input[type=password] { font: inherit; padding: 9px 11px; border: 1px solid #cfd7e3;
         border-radius: 7px; outline: none; }
  input:focus { border-color: #2f6fd6; box-shadow: 0 0 0 3px rgba(47,111,214,.15); }
  .modes { display: flex; gap: 18px; color: #44526a; }
  .error { color: #c62828; min-height: 20px; margin: 0; }
  .row { display: flex; gap: 10px; }
  button { flex: 1; padding: 10px; margin: 0; }
  button.secondary { background: #e8edf4; color: #1d2633; }
</style></head><body>
<form id="form"><h1>登录 Muravel</h1><p class="hint">登录后即可下载和阅读已购买的杂志与图书。</p>
<label>用户名<input id="name" type="text" autocomplete="username" autofocus></label>
<label>密码<input id="pwd" type="password" autocomplete="current-password"></label>
<div class="modes"><label><input type="radio" name="mode" value="user" checked> 个人用户</label>
<label><input type="radio" name="mode" value="enter"> 企业用户</label></div>
<p class="error" id="error"></p>
<div class="row"><button type="submit">登录</button><button type="button" class="secondary" id="cancel">取消</button></div>
</form>
<script>
document.getElementById("form").addEventListener("submit", e => {
  e.preventDefault();
  const mode = document.querySelector("input[name=mode]:checked").value;
  const ok = window.external.C_Login(document.getElementById("name").value,
                                     document.getElementById("pwd").value, mode);
  document.getElementById("error").textContent = ok ? "" : "用户名或密码错误，或无法连接到商店。";
});
document.getElementById("cancel").addEventListener("click", () => window.external.C_Cancel());
</script></body></html>
)";
  }

  std::string m_pageFolder;
  int m_timeoutMs;
  std::unique_ptr<ui::WebView> m_view;
  int m_code = 0;
};

// ---- The parts ---------------------------------------------------------------------------------

CStandInParts::CStandInParts(StandInTunables tunables) : m_tunables(std::move(tunables)) {}

CStandInParts::~CStandInParts() = default;

std::string CStandInParts::PageFolder() const {
  // An empty tunable means a standin folder under ExeFiles. A tunable folder is used as given and
  // must end with a separator, since page file names are appended to it. The folder is created on
  // every call.
  std::string folder = m_tunables.pageFolder.empty()
                           ? CAppPaths::Instance().ExeFilesFolder + "/standin/"
                           : m_tunables.pageFolder;
  platform::fs::CreateFolders(folder);
  return folder;
}

std::unique_ptr<IStoreView> CStandInParts::CreateStoreView(ui::Window& parent, const Rect& rect,
                                                           Store) {
  // The Store argument is not read, so both stores get the same kind of page.
  return std::make_unique<CWebPage>(parent, rect, CWebPage::Kind::Store, PageFolder());
}

std::unique_ptr<IShelfView> CStandInParts::CreateShelfView(ui::Window& parent, const Rect& rect) {
  return std::make_unique<CWebPage>(parent, rect, CWebPage::Kind::Shelf, PageFolder());
}

// The read page view and the reader are the real ones (app/ReaderParts.h).
std::unique_ptr<IPageView> CStandInParts::CreateReadView(ui::Window& parent, const Rect& rect) {
  return std::make_unique<CReadViewPart>(parent, rect);
}

std::unique_ptr<IReader> CStandInParts::CreateReader(ui::Window& parent, const Rect& rect,
                                                     IPageView& readView) {
  // The view CreateReadView makes is a CReadViewPart and gets the full reader; any other IPageView
  // gets CReaderStandIn, which navigates that view for online issues.
  if (auto* part = dynamic_cast<CReadViewPart*>(&readView))
    return std::make_unique<CReaderPart>(parent, rect, *part);
  return std::make_unique<CReaderStandIn>(parent, rect, readView);
}

std::unique_ptr<IToolbar> CStandInParts::CreateToolbar(ui::Window& parent, const Rect& rect,
                                                       const std::string& skinFile) {
  return std::make_unique<CToolbarPart>(parent, rect, skinFile);
}

int CStandInParts::RunLoginDialog(ui::Window*) {
  // The dialog lives on this stack, and m_login points at it only while Run is active, so
  // RaiseDialogs reaches it only then.
  LoginDialog dialog(PageFolder(), m_tunables.loginTimeoutMs);
  m_login = &dialog;
  const int code = dialog.Run();
  m_login = nullptr;
  return code;
}

int CStandInParts::RunSettingsDialog(ui::Window*) {
  // No settings page exists here, so a message box is shown and 1 is returned.
  ui::ShowMessageBox(platform::Utf8ToSystem("设置页面将在后续版本中提供。"), "Muravel",
                     ui::MessageBoxKind::Ok);
  return 1;
}

void CStandInParts::RaiseDialogs() {
  // Only the login dialog is raised, and only while it runs.
  if (m_login) m_login->Raise();
}
