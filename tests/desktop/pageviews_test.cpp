// The page views on the desktop: script message boxes titled with the program's title, no
// context menu, a refused connection and an error answer reaching the error page and its retry,
// new windows going to the default browser, a data folder whose path holds a blank and Chinese
// getting the bridge, a page whose web process was killed coming back, and the login dialog
// opened from inside another view's native call.
#include "platform/fs.h"
#include "platform/text.h"
#include "store/UserInfo.h"
#include "tests/desktop/DesktopTest.h"
#include "web/AppEvents.h"
#include "web/LoginDlg.h"
#include "web/MainHtmlView.h"
#include "web/MyBooksHtmlView.h"
#include "web/SetDlg.h"
#include "base/AppPaths.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <memory>
#include <set>
#include <sstream>
#include <unistd.h>

namespace {

using namespace platform;
using namespace desktoptest;

// The head shared by every test page. The utf-8 meta lets the Chinese text in page bodies decode.
constexpr const char* kStyle =
    "<meta charset='utf-8'><style>"
    "html,body{margin:0;height:100%;background:#f6f7f9;color:#1f2933;"
    "font:15px 'Noto Sans CJK SC','Noto Sans',sans-serif}body{display:flow-root}"
    ".card{margin:48px auto;max-width:520px;background:#fff;border-radius:12px;"
    "box-shadow:0 1px 3px rgba(0,0,0,.08);padding:28px 32px}"
    "h1{font-size:20px;font-weight:600;margin:0 0 12px}p{line-height:1.6;color:#52606d}"
    "a{color:#2563eb;text-decoration:none}</style>";

// The script goes after the body, so at load it can already reach elements by id.
std::string Page(const std::string& body, const std::string& script = "") {
  return std::string("<!DOCTYPE html><html><head>") + kStyle + "</head><body>" + body +
         "<script>" + script + "</script></body></html>";
}

// A main window holding views, as the program's own does.
struct MainWindow {
  std::unique_ptr<ui::Window> window;
  std::vector<std::pair<unsigned, std::uintptr_t>> sent;
  MainWindow() {
    ui::WindowOptions options;
    options.rect = {60, 60, 60 + 900, 60 + 600};
    options.frame = ui::Frame::None;
    options.title = "MuravelV3.0";
    options.visible = true;
    // Every message is answered with 0; only WM_APP_NAVIGATE is recorded, with its wparam.
    window = ui::CreateWindow(options, [this](unsigned m, std::uintptr_t w, std::intptr_t) {
      if (m == ui::kMsgPaint) return std::intptr_t{0};
      if (m == WM_APP_NAVIGATE) sent.push_back({m, w});
      return std::intptr_t{0};
    });
    // The destructor clears the registration before the `window` member is destroyed, so nothing
    // can reach the closed window through it.
    SetAppMainWindow(window.get());
  }
  ~MainWindow() { SetAppMainWindow(nullptr); }
};

// Views read their pages from `folder`.
void UseDataFolder(const std::string& folder, StoreHosts hosts = {}) {
  // A fresh tunables object is built on each call. This resets anything an earlier test changed,
  // such as the login test's longer script timeout.
  HtmlViewTunables tunables;
  tunables.dataFolder = Utf8ToSystem(folder);
  tunables.hosts = hosts;
  SetHtmlViewTunables(tunables);
}

// Depth-first over every toplevel's container tree. Each children list and the toplevel list are
// new lists freed here; the widgets themselves are not referenced.
std::vector<GtkWidget*> WebViewWidgets() {
  std::vector<GtkWidget*> out;
  std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
    if (WEBKIT_IS_WEB_VIEW(w)) out.push_back(w);
    if (GTK_IS_CONTAINER(w)) {
      GList* children = gtk_container_get_children(GTK_CONTAINER(w));
      for (GList* c = children; c; c = c->next) walk(GTK_WIDGET(c->data));
      g_list_free(children);
    }
  };
  GList* tops = gtk_window_list_toplevels();
  for (GList* t = tops; t; t = t->next) walk(GTK_WIDGET(t->data));
  g_list_free(tops);
  return out;
}

// Returns the first view whose current URI ends with `uriEnd`; returns nullptr when no view
// matches or a view has no URI yet.
GtkWidget* WidgetShowing(const std::string& uriEnd) {
  for (GtkWidget* w : WebViewWidgets()) {
    const gchar* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(w));
    if (uri && std::string(uri).ends_with(uriEnd)) return w;
  }
  return nullptr;
}

// Writes the screen's pixels under a GTK window as a PNG.
bool GrabWindow(GtkWidget* window, const std::string& path) {
  // A widget that is not realised has no GdkWindow, so there is nothing to grab.
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (!gdk) return false;
  int x = 0, y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  // Copies the root window's pixels at the window's origin, so anything drawn over that area is in
  // the picture too.
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y,
                                               gdk_window_get_width(gdk),
                                               gdk_window_get_height(gdk));
  if (!shot) return false;
  const bool ok = gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
  // The pixbuf is released whether or not the save worked.
  g_object_unref(shot);
  return ok;
}

// A real click of the pointer's `button` at (x, y) of the view's widget.
void ClickWidget(GtkWidget* widget, guint button, double x, double y) {
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (!gdk) return;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  // Motion, then press, then release, like a real click. Each event takes its own reference on the
  // GdkWindow, which gdk_event_free drops.
  for (GdkEventType type : {GDK_MOTION_NOTIFY, GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    if (type == GDK_MOTION_NOTIFY) {
      event->motion.window = GDK_WINDOW(g_object_ref(gdk));
      event->motion.x = x;
      event->motion.y = y;
      event->motion.time = GDK_CURRENT_TIME;
    } else {
      event->button.window = GDK_WINDOW(g_object_ref(gdk));
      event->button.button = button;
      event->button.x = x;
      event->button.y = y;
      event->button.time = GDK_CURRENT_TIME;
      // The release carries the pressed button in its state, as a real one does.
      if (type == GDK_BUTTON_RELEASE)
        event->button.state = button == 1 ? GDK_BUTTON1_MASK : GDK_BUTTON3_MASK;
    }
    // Gives the synthetic event the seat's pointer as its device, as a real pointer event has.
    gdk_event_set_device(event, gdk_seat_get_pointer(seat));
    // Delivered straight to the widget and handled synchronously, without going through the
    // display server.
    gtk_widget_event(widget, event);
    gdk_event_free(event);
  }
}

// The web processes below this process (through any sandbox helper).
std::set<int> WebProcesses() {
  std::map<int, int> parent;
  std::map<int, std::string> name;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* e = readdir(proc)) {
      const int pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      // Each numeric /proc entry is a process. Its stat line holds the name in parentheses,
      // followed by the state and the parent pid.
      std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
      std::string line;
      std::getline(stat, line);
      // rfind for ')' keeps a name that itself contains ')' whole.
      const auto open = line.find('('), close = line.rfind(')');
      if (open == std::string::npos || close == std::string::npos) continue;
      name[pid] = line.substr(open + 1, close - open - 1);
      // close + 2 skips ") " to reach the state field.
      std::istringstream rest(line.substr(close + 2));
      char state;
      int ppid = 0;
      rest >> state >> ppid;
      parent[pid] = ppid;
    }
    closedir(proc);
  }
  std::set<int> out;
  for (const auto& [pid, n] : name) {
    // Prefix match on 15 characters, the most a kernel process name holds, so a longer name cut
    // short in stat still matches.
    if (n.rfind("WebKitWebProces", 0) != 0) continue;
    // Walks up to 8 ancestors. A pid missing from the map reads as 0 and ends the walk, as does
    // pid 1.
    for (int p = parent[pid], hops = 0; p > 1 && hops < 8; p = parent[p], ++hops)
      if (p == getpid()) out.insert(pid);
  }
  return out;
}

TEST(PageViews, ScriptMessageBoxesAreTitledNivoraAndNoPageHasAContextMenu) {
  testsupport::TempDir dir;
  WritePage(dir, "store.html",
            Page("<div class='card'><h1>Store</h1><p id='p'>ready</p></div>",
                 "var menus = 0; document.addEventListener('contextmenu', function () { ++menus; });"
                 "function js_Alert() { alert('已加入书架'); return 'done'; }"
                 "function js_Menus() { return String(menus); }"));
  UseDataFolder(dir.path());
  MainWindow main;
  CMainHtmlView view;
  // The view fills the whole 900x600 main window.
  ASSERT_TRUE(view.CreateInDialog({0, 0, 900, 600}, main.window.get(), 13824,
                                  ViewParent::MainWindow));
  view.Navigate2(dir / "store.html");
  ASSERT_TRUE(WaitFor([&] { return view.HasDocument(); }));
  // The box is up while the page function runs: a timer looks at it, keeps a picture and
  // presses OK.
  struct Seen {
    std::string title, text;
    bool grabbed = false;
  } seen;
  // The lambda captures nothing so it converts to a plain callback; its state goes through `data`.
  // It polls every 100 ms, and on finding a visible message dialog it records, grabs, answers OK
  // and removes itself.
  guint timer = g_timeout_add(100, [](gpointer data) -> gboolean {
    auto* s = static_cast<Seen*>(data);
    GList* tops = gtk_window_list_toplevels();
    for (GList* t = tops; t; t = t->next) {
      if (!GTK_IS_MESSAGE_DIALOG(t->data) || !gtk_widget_get_visible(GTK_WIDGET(t->data))) continue;
      const gchar* title = gtk_window_get_title(GTK_WINDOW(t->data));
      s->title = title ? title : "";
      gchar* text = nullptr;
      g_object_get(t->data, "text", &text, nullptr);
      s->text = text ? text : "";
      g_free(text);
      while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
      s->grabbed = GrabWindow(GTK_WIDGET(t->data), OutputPath("pageviews-alert.png"));
      gtk_dialog_response(GTK_DIALOG(t->data), GTK_RESPONSE_OK);
      g_list_free(tops);
      return G_SOURCE_REMOVE;
    }
    g_list_free(tops);
    return G_SOURCE_CONTINUE;
  }, &seen);
  std::string result;
  EXPECT_TRUE(view.CallScript("js_Alert", std::vector<std::string>{}, &result));
  // A source that returned G_SOURCE_REMOVE is already gone. So the timer is removed here only when
  // it never found a box.
  if (seen.title.empty()) g_source_remove(timer);
  EXPECT_EQ(result, "done");
  EXPECT_EQ(seen.title, "Nivora");
  EXPECT_EQ(seen.text, "已加入书架");
  EXPECT_TRUE(seen.grabbed);

  // A right click reaches the page but opens no menu.
  GtkWidget* widget = WidgetShowing("store.html");
  ASSERT_NE(widget, nullptr);
  int menuRequests = 0;
  const guint signal = g_signal_lookup("context-menu", WEBKIT_TYPE_WEB_VIEW);
  // The hook counts every "context-menu" emission on any web view. Returning TRUE keeps it
  // installed until it is removed below.
  const gulong hook = g_signal_add_emission_hook(
      signal, 0,
      [](GSignalInvocationHint*, guint, const GValue*, gpointer data) -> gboolean {
        ++*static_cast<int*>(data);
        return TRUE;
      },
      &menuRequests, nullptr);
  // Button 3 at (200, 150), inside the store card.
  ClickWidget(widget, 3, 200, 150);
  // Passes once the page's listener counted exactly one contextmenu event and the view emitted the
  // signal.
  EXPECT_TRUE(WaitFor([&] {
    std::string menus;
    view.CallScript("js_Menus", std::vector<std::string>{}, &menus);
    return menus == "1" && menuRequests > 0;
  }, 10s));
  g_signal_remove_emission_hook(signal, hook);
  // No menu of any kind is shown.
  bool popup = false;
  GList* tops = gtk_window_list_toplevels();
  for (GList* t = tops; t; t = t->next)
    if (gtk_window_get_window_type(GTK_WINDOW(t->data)) == GTK_WINDOW_POPUP &&
        gtk_widget_get_visible(GTK_WIDGET(t->data)))
      popup = true;
  g_list_free(tops);
  EXPECT_FALSE(popup);
  EXPECT_TRUE(Screenshot(*main.window, OutputPath("pageviews-no-context-menu.png")));
}

// A store view that notes every completed document.
struct NotingStoreView : CMainHtmlView {
  std::vector<std::string> completed;
  // The base handler runs first, so the view's own handling happens before the URL is noted.
  void OnDocumentComplete(const std::string& url) override {
    CMainHtmlView::OnDocumentComplete(url);
    completed.push_back(url);
  }
  bool Showing(const std::string& end) const {
    // Only the latest completed document counts, so an earlier error page does not satisfy a later
    // wait.
    return !completed.empty() && completed.back().ends_with(end);
  }
};

TEST(PageViews, ARefusedConnectionAndAnErrorAnswerReachTheErrorPageWhoseRetryWorks) {
  testsupport::TempDir dir;
  // Packaged in lower case: found all the same.
  WritePage(dir, "error.html",
            Page("<div class='card'><h1>抱歉，网络连接失败！！！</h1><p>我们建议您：</p>"
                 "<p>１：在“我的书架”里面阅读已经下载过的电子书。</p>"
                 "<p>２：检查你的网络连接是否正常，如果连接正常，请按"
                 "<a id='retry' href='#' onclick='window.external.ReErrorHtml(\"\");return false'>"
                 "刷新</a>重试。</p></div>",
                 "function js_Retry() { return String(window.external.ReErrorHtml('')); }"));
  testsupport::TempDir site;
  testsupport::WriteFileOrDie(site / "index.html", Page("<div class='card'><h1>Store is back</h1></div>"));
  // The port is free when asked for, and nothing listens on it until the server starts below.
  const int port = testsupport::FreeLoopbackPort();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  StoreHosts hosts;
  // All three store hosts point at the same local address.
  hosts.apiServer = hosts.webServer = hosts.accountSite = base;
  UseDataFolder(dir.path(), hosts);
  MainWindow main;
  NotingStoreView view;
  ASSERT_TRUE(view.CreateInDialog({0, 0, 900, 600}, main.window.get(), 13824,
                                  ViewParent::MainWindow));
  // Nothing listens yet: the connection is refused.
  view.Navigate2(base + "/index.html");
  ASSERT_TRUE(WaitFor([&] { return view.Showing("/error.html"); }));
  // The view shows the error page but keeps the address that failed, which the retry loads.
  EXPECT_EQ(view.GetFailedUrl(), base + "/index.html");
  // The predicate is never true, so this only waits 300 ms for the page to paint. Its result is
  // ignored.
  WaitFor([] { return false; }, 300ms);
  EXPECT_TRUE(Screenshot(*main.window, OutputPath("pageviews-error-page.png")));
  // The store comes up; the retry loads the failed address.
  testsupport::ChildProcess server;
  // Python's built-in server serves `site` on that port, bound to loopback only.
  ASSERT_TRUE(server.Start({"python3", "-m", "http.server", std::to_string(port), "--bind",
                            "127.0.0.1", "--directory", site.path()}));
  ASSERT_TRUE(testsupport::WaitForPort(port, 15s));
  std::string answer;
  // js_Retry calls ReErrorHtml and returns its result as a string.
  EXPECT_TRUE(view.CallScript("js_Retry", std::vector<std::string>{}, &answer));
  EXPECT_EQ(answer, "true");
  ASSERT_TRUE(WaitFor([&] { return view.Showing("/index.html"); }));
  // A missing page answered 404 is a failed navigation as well.
  view.Navigate2(base + "/missing.html");
  ASSERT_TRUE(WaitFor([&] { return view.Showing("/error.html"); }));
  EXPECT_EQ(view.GetFailedUrl(), base + "/missing.html");
  // Only the error page and the store page completed: the 404 page itself never showed.
  for (const std::string& url : view.completed)
    EXPECT_TRUE(url.ends_with("/error.html") || url.ends_with("/index.html")) << url;
}

TEST(PageViews, TargetBlankLinksAndWindowOpenGoToTheDefaultBrowser) {
  // A default browser that writes down what it was given (the test's own XDG folders).
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  if (!dataHome || !configHome) GTEST_SKIP() << "needs the group's own XDG folders";
  const std::string record = std::string(dataHome) + "/opened.txt";
  // The record is deleted first so lines from an earlier run cannot satisfy the checks.
  std::remove(record.c_str());
  fs::CreateFolders(std::string(dataHome) + "/applications");
  fs::CreateFolders(configHome);
  const std::string script = std::string(dataHome) + "/recorder.sh";
  // The script appends its first argument as one line. printf '%s' writes it unchanged.
  testsupport::WriteFileOrDie(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record + "'\n");
  chmod(script.c_str(), 0755);
  // The desktop entry handles http and https, and mimeapps.list makes it the default for both.
  testsupport::WriteFileOrDie(std::string(dataHome) + "/applications/muravel-recorder.desktop",
                              "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script +
                                  " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
  testsupport::WriteFileOrDie(std::string(configHome) + "/mimeapps.list",
                              "[Default Applications]\nx-scheme-handler/http=muravel-recorder.desktop\n"
                              "x-scheme-handler/https=muravel-recorder.desktop\n");
  testsupport::TempDir dir;
  WritePage(dir, "page.html",
            Page("<div class='card'><h1>Links</h1>"
                 "<a id='blank' target='_blank' href='http://127.0.0.1:18199/blank.html' "
                 "style='position:fixed;left:0;top:0;width:300px;height:120px;display:block;"
                 "background:#e0e7ff'>help</a></div>",
                 "function js_Open() { var w = window.open('http://127.0.0.1:18199/open.html');"
                 " return String(w === null); }"));
  UseDataFolder(dir.path());
  MainWindow main;
  CMainHtmlView view;
  ASSERT_TRUE(view.CreateInDialog({0, 0, 900, 600}, main.window.get(), 13824,
                                  ViewParent::MainWindow));
  view.Navigate2(dir / "page.html");
  ASSERT_TRUE(WaitFor([&] { return view.HasDocument(); }));
  std::string answer;
  // The user clicks the link (a user's click: pages may not open windows by themselves).
  GtkWidget* widget = WidgetShowing("/page.html");
  ASSERT_NE(widget, nullptr);
  ClickWidget(widget, 1, 60, 60);
  // Once the record exists, the link's address has reached the browser.
  ASSERT_TRUE(WaitFor([&] { return fs::Exists(record); }));
  EXPECT_TRUE(view.CallScript("js_Open", std::vector<std::string>{}, &answer));
  EXPECT_EQ(answer, "true");  // no window is made here
  std::string opened;
  EXPECT_TRUE(WaitFor([&] {
    std::ifstream in(record);
    std::stringstream text;
    text << in.rdbuf();
    opened = text.str();
    return opened.find("open.html") != std::string::npos &&
           opened.find("blank.html") != std::string::npos;
  }));
  // Exact lines in order: the clicked link first, then the window.open address.
  EXPECT_EQ(opened, "http://127.0.0.1:18199/blank.html\nhttp://127.0.0.1:18199/open.html\n");
  // The view stays on its page.
  EXPECT_TRUE(view.GetWebView()->GetUrl().ends_with("/page.html"));
}

TEST(PageViews, ADataFolderUnderABlankAndChineseGetsTheBridgeAndTheStoreAddresses) {
  testsupport::TempDir dir;
  // A folder path with a space and non-ASCII names. Filesystem calls get it through Utf8ToSystem.
  const std::string folder = dir.path() + "/a b/中文/";
  fs::CreateFolders(Utf8ToSystem(folder));
  testsupport::WriteFileOrDie(
      folder + "store.html",
      Page("<div class='card'><h1>书架 · Bookshelf</h1><p id='p'></p></div>",
           "var ok = window.external.C_HtmlLoad();"
           "document.getElementById('p').textContent = '接口地址：' + "
           "window.nativeValues.apiServer + '  (' + typeof window.external + ')';"
           "function js_Api() { return window.nativeValues.apiServer; }"));
  StoreHosts hosts;
  hosts.apiServer = "http://127.0.0.1:18180";
  UseDataFolder(folder, hosts);
  MainWindow main;
  CMainHtmlView view;
  ASSERT_TRUE(view.CreateInDialog({0, 0, 900, 600}, main.window.get(), 13824,
                                  ViewParent::MainWindow));
  view.Navigate2(Utf8ToSystem(folder + "store.html"));
  ASSERT_TRUE(WaitFor([&] { return view.HasDocument(); }));
  std::string api;
  EXPECT_TRUE(view.CallScript("js_Api", std::vector<std::string>{}, &api));
  EXPECT_EQ(api, "http://127.0.0.1:18180");
  // A first bridge entry for C_HtmlLoad shows the page reached native code from that folder.
  ASSERT_FALSE(view.GetWebView()->BridgeLog().empty());
  EXPECT_EQ(view.GetWebView()->BridgeLog()[0].method, "C_HtmlLoad");
  EXPECT_TRUE(view.IsPageLoaded());
  WaitFor([] { return false; }, 300ms);
  EXPECT_TRUE(Screenshot(*main.window, OutputPath("pageviews-chinese-folder.png")));
}

TEST(PageViews, APageWhoseWebProcessWasKilledComesBack) {
  testsupport::TempDir dir;
  WritePage(dir, "store.html",
            Page("<div class='card'><h1>Store</h1><p>back again</p></div>",
                 "window.external.C_HtmlLoad();"));
  UseDataFolder(dir.path());
  MainWindow main;
  // Processes already running are listed before the view exists, so exactly one new web process
  // should belong to this view.
  const std::set<int> before = WebProcesses();
  CMainHtmlView view;
  ASSERT_TRUE(view.CreateInDialog({0, 0, 900, 600}, main.window.get(), 13824,
                                  ViewParent::MainWindow));
  view.Navigate2(dir / "store.html");
  // One bridge call means the page has loaded in its web process, so that process exists to be
  // found.
  ASSERT_TRUE(WaitFor([&] { return view.GetWebView()->BridgeLog().size() == 1; }));
  std::set<int> mine;
  for (int pid : WebProcesses())
    if (!before.count(pid)) mine.insert(pid);
  ASSERT_EQ(mine.size(), 1u);
  ASSERT_EQ(kill(*mine.begin(), SIGKILL), 0);
  // The page loads again by itself and calls in again.
  EXPECT_TRUE(WaitFor([&] {
    // A second bridge call shows the page loaded again and ran its script after the kill.
    return view.GetWebView()->BridgeLog().size() == 2 && view.HasDocument();
  }));
  EXPECT_EQ(view.GetWebView()->CrashReloads(), 1);
  EXPECT_TRUE(view.HasDocument());
  WaitFor([] { return false; }, 300ms);
  EXPECT_TRUE(Screenshot(*main.window, OutputPath("pageviews-reloaded.png")));
}

// The reader's movie is given to its view as text with a base address: after its web process
// died it is given again, not left blank.
TEST(PageViews, ADocumentGivenAsTextComesBackAfterItsWebProcessWasKilled) {
  testsupport::TempDir dir;
  MainWindow main;
  const std::set<int> before = WebProcesses();
  ui::WebViewOptions options;
  options.rect = {0, 0, 900, 600};
  int loads = 0;
  // Counts completed documents. The first load and the crash reload make 2.
  options.events.documentComplete = [&](const std::string&) { ++loads; };
  auto view = ui::CreateWebView(*main.window, options);
  const std::string base = "file://" + dir.path() + "/";
  // js_Mark returns the current mark and then sets it to 'seen'. Reading 'fresh' after the kill
  // therefore shows a new run of the script, not surviving state.
  view->LoadHtml("<html><body style='background:#2a6'><h1>movie</h1><script>"
                 "var mark = 'fresh'; function js_Mark() { var m = mark; mark = 'seen'; return m; }"
                 "</script></body></html>",
                 base);
  ASSERT_TRUE(WaitFor([&] { return loads == 1; }));
  std::string mark;
  ASSERT_TRUE(view->CallScript("js_Mark", {}, &mark));
  ASSERT_EQ(mark, "fresh");
  std::set<int> mine;
  for (int pid : WebProcesses())
    if (!before.count(pid)) mine.insert(pid);
  ASSERT_EQ(mine.size(), 1u);
  ASSERT_EQ(kill(*mine.begin(), SIGKILL), 0);
  // The same document again, new (its script ran again), at the same base address.
  EXPECT_TRUE(WaitFor([&] {
    return loads == 2 && view->CallScript("js_Mark", {}, &mark) && mark == "fresh";
  })) << loads << " " << mark;
  EXPECT_EQ(view->CrashReloads(), 1);
  // The reloaded document keeps the base address it was first given.
  EXPECT_EQ(view->GetUrl(), base);
}

TEST(PageViews, TheLoginDialogOpensFromInsideTheShelfsNativeCall) {
  testsupport::TempDir dir;
  WritePage(dir, "Bookshelf2.html",
            Page("<div class='card'><h1>我的书架</h1><p id='p'>…</p></div>",
                 "function js_Login() { var r = window.external.C_ShowLogin('');"
                 " document.getElementById('p').textContent = 'back ' + r; return String(r); }"));
  WritePage(dir, "login.html",
            Page("<div class='card' style='margin:40px 24px'><h1>登录</h1>"
                 "<p>用户名 <input id='u' value='alice'></p></div>",
                 "function js_Ok() { return String(window.external.C_LoginOK("
                 "'7', 'alice', 'pw', '0', '3', '0')); }"));
  UseDataFolder(dir.path());
  MainWindow main;
  CMyBooksHtmlView shelf;
  ASSERT_TRUE(shelf.CreateInDialog({0, 0, 900, 600}, main.window.get(), 13824,
                                   ViewParent::MainWindow));
  shelf.Navigate2(dir / "Bookshelf2.html");
  ASSERT_TRUE(WaitFor([&] { return shelf.HasDocument(); }));
  // While the shelf's page waits in C_ShowLogin, a timer finds the dialog's page, keeps a
  // picture and logs in through it.
  struct State {
    bool done = false, grabbed = false;
    std::string answer;
    int width = 0, height = 0;
  } state;
  // Polls every 100 ms for a view showing login.html with a document. It records that view's size,
  // grabs its toplevel and calls js_Ok, which passes '7' as the first C_LoginOK argument, checked
  // below as the user id.
  guint timer = g_timeout_add(100, [](gpointer data) -> gboolean {
    auto* s = static_cast<State*>(data);
    for (ui::WebView* v : ui::AllWebViews()) {
      if (!v->GetUrl().ends_with("/login.html") || !v->HasDocument()) continue;
      s->width = v->GetRect().Width();
      s->height = v->GetRect().Height();
      GtkWidget* w = WidgetShowing("/login.html");
      if (w) s->grabbed = GrabWindow(gtk_widget_get_toplevel(w), OutputPath("pageviews-login-dialog.png"));
      v->CallScript("js_Ok", {}, &s->answer);
      s->done = true;
      return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  }, &state);
  std::string answer;
  // js_Login returns only after the login dialog closes, so the script timeout is raised to 30 s
  // for this call.
  HtmlViewTunables tunables = GetHtmlViewTunables();
  tunables.scriptTimeout = std::chrono::seconds(30);
  SetHtmlViewTunables(tunables);
  EXPECT_TRUE(shelf.CallScript("js_Login", std::vector<std::string>{}, &answer));
  // The timer is removed only if it never finished; after finishing it has already removed itself.
  if (!state.done) g_source_remove(timer);
  EXPECT_TRUE(state.done);
  EXPECT_EQ(state.answer, "true");
  EXPECT_EQ(answer, "true");
  EXPECT_EQ(state.width, CLoginDlg::kWidth);
  EXPECT_EQ(state.height, CLoginDlg::kHeight);
  EXPECT_TRUE(state.grabbed);
  EXPECT_EQ(CUserInfo::Instance().userid, "7");
  // The user info is a single shared instance, so it is cleared to keep the login from reaching
  // later tests.
  CUserInfo::Instance().ClearUser();
}

// The settings dialog: its page fills itself at load, a folder that cannot be written shows the
// program's message titled "提示", and the page closes the dialog.
TEST(PageViews, TheSettingsDialogFillsItsPageAndWarnsAboutAnUnwritableFolder) {
  testsupport::TempDir dir;
  WritePage(dir, "Setting.html",
            Page("<div class='card' style='margin:32px 24px'><h1>设置</h1>"
                 "<p>下载目录 <span id='f'></span></p><p id='c'></p></div>",
                 "function js_setFileVal(f) { document.getElementById('f').textContent = f; }"
                 "function SetCheck(a, t) { document.getElementById('c').textContent ="
                 " '开机启动 ' + a + ' · 任务栏 ' + t; }"
                 "window.external.C_SetConfig();"
                 "function js_Bad() { return String(window.external.C_Settings('0', '0', 'relative')); }"
                 "function js_Close() { return String(window.external.C_Close()); }"));
  UseDataFolder(dir.path());
  // The download folder is set inside the temporary folder. The last check shows it is unchanged
  // after the page offers 'relative'.
  CAppPaths::Instance().DownloadFolder = Utf8ToSystem(dir.path() + "/下载/");
  struct State {
    int step = 0;
    bool grabbed = false;
    std::string title, text, answer;
    int width = 0, height = 0;
  } state;
  // One timer answers message boxes (they run their own loop inside a page call), another
  // works the page: a source does not run again while it is still running.
  guint boxes = g_timeout_add(100, [](gpointer data) -> gboolean {
    auto* s = static_cast<State*>(data);
    GList* tops = gtk_window_list_toplevels();
    for (GList* t = tops; t; t = t->next) {
      if (!GTK_IS_MESSAGE_DIALOG(t->data) || !gtk_widget_get_visible(GTK_WIDGET(t->data))) continue;
      const gchar* title = gtk_window_get_title(GTK_WINDOW(t->data));
      s->title = title ? title : "";
      gchar* text = nullptr;
      g_object_get(t->data, "text", &text, nullptr);
      s->text = text ? text : "";
      g_free(text);
      gtk_dialog_response(GTK_DIALOG(t->data), GTK_RESPONSE_OK);
      break;
    }
    g_list_free(tops);
    return G_SOURCE_CONTINUE;
  }, &state);
  // Runs once on the settings page. It records the size, sets step to 1, grabs, sends the relative
  // folder, then asks the page to close the dialog.
  guint page = g_timeout_add(100, [](gpointer data) -> gboolean {
    auto* s = static_cast<State*>(data);
    for (ui::WebView* v : ui::AllWebViews()) {
      if (!v->GetUrl().ends_with("/Setting.html") || !v->HasDocument()) continue;
      s->width = v->GetRect().Width();
      s->height = v->GetRect().Height();
      s->step = 1;
      GtkWidget* w = WidgetShowing("/Setting.html");
      if (w) s->grabbed = GrabWindow(gtk_widget_get_toplevel(w), OutputPath("pageviews-settings-dialog.png"));
      v->CallScript("js_Bad", {}, &s->answer);
      v->CallScript("js_Close", {});
      return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  }, &state);
  CSetDlg dialog;
  // DoModal returns after the page's C_Close call ends the dialog.
  dialog.DoModal();
  g_source_remove(boxes);
  // The page timer removed itself once it ran, so it is removed here only when step is still 0.
  if (state.step == 0) g_source_remove(page);
  EXPECT_EQ(state.width, CSetDlg::kWidth);
  EXPECT_EQ(state.height, CSetDlg::kHeight);
  EXPECT_TRUE(state.grabbed);
  EXPECT_EQ(state.answer, "true");
  EXPECT_EQ(state.title, "提示");
  EXPECT_EQ(state.text, "亲爱的用户，你所选择的文件夹不可写或者文件不存在，不能用来存放杂志文件");
  EXPECT_EQ(CAppPaths::Instance().DownloadFolder, Utf8ToSystem(dir.path() + "/下载/"));
}

}  // namespace
