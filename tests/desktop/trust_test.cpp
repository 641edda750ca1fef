// The bridge's boundary where it stands, in WebKitGTK: pages that post to the view's handler
// themselves (another origin, about:blank, data:, frames, the trusted page's own other
// scripts) get no token and no call through; an outside page gets nothing while the program
// loads a trusted page over it; a document a page reached by itself has no bridge, one the user
// clicked to has; a view confined to its pages keeps them and sends clicked links to the
// default browser; new windows open only web addresses the user clicked.
#include "platform/linux/GtkUi.h"
#include "platform/linux/TestInput.h"
#include "platform/text.h"
#include "tests/desktop/DesktopTest.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace platform;
using namespace desktoptest;

// A page's own script posting to the view's handler, as the injected script would but without
// its secret: each answer ("null" when nothing came back), then what the page finds of the
// bridge.
constexpr const char* kProbeScript = R"JS(
var mark = '\u0001muravel-bridge\u0001';
function raw(o) {
  try { var r = prompt(mark + JSON.stringify(o)); return r === null ? 'null' : 'answer:' + r; }
  catch (e) { return 'threw'; }
}
function rawPosts() {
  var guess = '00000000000000000000000000000000';
  return [raw({hello: 1}), raw({hello: 1, s: guess}), raw({t: '', m: 'C_Steal', a: ['raw']}),
          raw({t: guess, m: 'C_Steal', a: ['raw']}), raw({m: 'C_Steal', a: ['raw']})].join('|');
}
function probe() {
  var external = 'no bridge';
  try { window.external.C_Steal('external'); external = 'called'; } catch (e) {}
  return rawPosts() + '|' + typeof window.nativeValues + '|' + external;
}
)JS";
constexpr const char* kNothing = "null|null|null|null|null|undefined|no bridge";
constexpr const char* kRawNothing = "null|null|null|null|null";

std::string ProbePage(const std::string& title) {
  return "<!DOCTYPE html><html><head><meta charset='utf-8'><title>" + title +
         "</title></head><body style='background:#fde8e8'><h1 id='h'>" + title +
         "</h1><script>" + kProbeScript +
         "var result = probe(); document.getElementById('h').textContent = result;"
         "if (window.parent !== window) parent.postMessage({probe: result}, '*');"
         "function js_Probe() { return result; }</script></body></html>";
}

// A data: address of a page (every byte that is not a letter or digit escaped).
std::string DataUrl(const std::string& html) {
  std::string out = "data:text/html;charset=utf-8,";
  for (unsigned char c : html) {
    if (std::isalnum(c)) out += static_cast<char>(c);
    else AppendPercentEscape(out, c);
  }
  return out;
}

// A window with one view whose native calls are counted by method.
struct ViewFixture {
  std::unique_ptr<ui::Window> window;
  std::unique_ptr<ui::WebView> view;
  std::map<std::string, std::vector<std::string>> calls;
  std::vector<std::string> completed, opened;

  explicit ViewFixture(ui::WebViewOptions options) {
    ui::WindowOptions wo;
    wo.rect = {40, 40, 40 + 800, 40 + 560};
    wo.frame = ui::Frame::None;
    wo.visible = true;
    window = ui::CreateWindow(wo, [](unsigned, std::uintptr_t, std::intptr_t) {
      return std::intptr_t{0};
    });
    options.rect = {0, 0, 800, 560};
    for (const char* name : {"C_Steal", "C_Loaded", "C_DeleteFile"}) {
      options.methods.push_back({name, [this, name](const ui::NativeArgs& a) {
        calls[name].push_back(a.empty() ? std::string() : a[0]);
        return true;
      }});
    }
    auto previous = options.events.documentComplete;
    options.events.documentComplete = [this, previous](const std::string& url) {
      completed.push_back(url);
      if (previous) previous(url);
    };
    options.events.newWindow = [this](const std::string& url) { opened.push_back(url); };
    view = ui::CreateWebView(*window, options);
  }
  ~ViewFixture() {
    view.reset();
    window.reset();
  }
  bool Completed(const std::string& end) const {
    return !completed.empty() && completed.back().ends_with(end);
  }
  std::string Eval(const std::string& script) {
    std::string out;
    view->EvaluateScript(script, &out);
    return out;
  }
  // A real click of the pointer at a point of the page.
  void Click(int x, int y) {
    const ui::Rect r = gtk_ui::ScreenRectOf(*view);
    ASSERT_FALSE(r.Width() == 0);
    ASSERT_TRUE(gtk_ui::MovePointer({r.left + x, r.top + y}));
    WaitFor([] { return false; }, 100ms);
    ASSERT_TRUE(gtk_ui::MoveButton(gtk_ui::ButtonMove::Press));
    ASSERT_TRUE(gtk_ui::MoveButton(gtk_ui::ButtonMove::Release));
  }
};

// A folder served over HTTP on a loopback address of its own (127.0.0.2 is another origin).
struct Site {
  testsupport::TempDir dir;
  testsupport::ChildProcess server;
  std::string base;
  explicit Site(const std::string& address) {
    const int port = testsupport::FreeLoopbackPort();
    base = "http://" + address + ":" + std::to_string(port);
    EXPECT_TRUE(server.Start({"python3", "-m", "http.server", std::to_string(port), "--bind",
                              address, "--directory", dir.path()}));
    // Up once it answers.
    testsupport::TempDir probeDir;
    EXPECT_TRUE(WaitFor([&] {
      testsupport::ChildProcess curl;
      return curl.Start({"python3", "-c",
                         "import urllib.request,sys; urllib.request.urlopen(sys.argv[1], timeout=2)",
                         base + "/"}) &&
             curl.Wait(5s) == 0;
    }, 30s));
  }
  std::string Put(const std::string& name, const std::string& html) {
    testsupport::WriteFileOrDie(dir / name, html);
    return base + "/" + name;
  }
};

TEST(Bridge, UntrustedDocumentsAndFramesThatPostToTheHandlerGetNoTokenAndNoCall) {
  Site trusted("127.0.0.1"), other("127.0.0.2");
  ui::WebViewOptions options;
  options.trustedOrigins = {trusted.base};
  ViewFixture f(options);
  const std::string probe = other.Put("probe.html", ProbePage("other origin"));
  trusted.Put("probe.html", ProbePage("trusted origin, own frame"));

  // Documents the program loads that are not trusted: another origin, about:blank, data:.
  struct Case {
    std::string what;
    std::function<void()> load;
  } cases[] = {
      {"another origin", [&] { f.view->Navigate(probe); }},
      {"about:blank", [&] { f.view->LoadHtml(ProbePage("about:blank"), ""); }},
      {"data:", [&] { f.view->Navigate(DataUrl(ProbePage("data"))); }},
  };
  for (const Case& c : cases) {
    const std::size_t before = f.completed.size();
    c.load();
    ASSERT_TRUE(WaitFor([&] { return f.completed.size() > before; })) << c.what;
    std::string result;
    EXPECT_TRUE(WaitFor([&] { return f.view->CallScript("js_Probe", {}, &result) && !result.empty(); }))
        << c.what;
    EXPECT_EQ(result, kNothing) << c.what;
  }

  // A trusted page with frames of another origin and of data: posting themselves, and its own
  // other scripts posting without the injected script's secret.
  const std::string host = trusted.Put(
      "host.html",
      std::string("<!DOCTYPE html><html><head><meta charset='utf-8'></head><body>"
                  "<h1>trusted host</h1><script>") +
          kProbeScript +
          "var got = [];"
          "window.addEventListener('message', function (e) {"
          "  if (e.data && e.data.probe) got.push(e.data.probe); });"
          "var loaded = window.external.C_Loaded('host');"
          "function js_Frames() { return got.length + '#' + got.join('#'); }"
          "function js_Raw() { return rawPosts(); }"
          "</script><iframe src='" + probe + "'></iframe>"
          "<iframe src='" + DataUrl(ProbePage("data frame")) + "'></iframe>"
          "</body></html>");
  f.view->Navigate(host);
  std::string frames;
  ASSERT_TRUE(WaitFor([&] {
    return f.view->CallScript("js_Frames", {}, &frames) && frames.rfind("2#", 0) == 0;
  })) << frames;
  EXPECT_EQ(frames, std::string("2#") + kNothing + "#" + kNothing);
  std::string own;
  EXPECT_TRUE(f.view->CallScript("js_Raw", {}, &own));
  EXPECT_EQ(own, kRawNothing);
  // The injected script itself has the bridge; nothing else called in.
  EXPECT_EQ(f.calls["C_Loaded"], std::vector<std::string>{"host"});
  EXPECT_TRUE(f.calls["C_Steal"].empty());
  WaitFor([] { return false; }, 300ms);
  EXPECT_TRUE(Screenshot(*f.window, OutputPath("bridge-trusted-host-with-frames.png")));
}

TEST(Bridge, AnOutsidePageGetsNothingWhileTheProgramLoadsATrustedPageOverIt) {
  // The outside page asks the handler for a token as fast as it can, then sends itself to a
  // closed port; the program answers the failure with its own error page. The old document
  // still runs while that page loads.
  testsupport::TempDir data;
  const std::string errorPage = WritePage(
      data, "Error.html",
      "<html><body><h1>error page</h1><script>window.external.C_Loaded('error');</script>"
      "</body></html>");
  Site other("127.0.0.2");
  const int closed = testsupport::FreeLoopbackPort();
  const std::string hostile = other.Put(
      "hostile.html",
      "<!DOCTYPE html><html><body><h1>outside</h1><script>"
      "var mark = '\\u0001muravel-bridge\\u0001', seen = 0;"
      "function post(o) { return prompt(mark + JSON.stringify(o)); }"
      "setInterval(function () {"
      "  ++seen;"
      "  var t = post({hello: 1});"
      "  if (t) { var token = t; try { token = JSON.parse(t).t || t; } catch (e) {}"
      "           post({t: token, m: 'C_Steal', a: ['token']}); }"
      "  post({t: '', m: 'C_Steal', a: ['empty']});"
      "}, 1);"
      "setTimeout(function () { location.href = 'http://127.0.0.1:" + std::to_string(closed) +
          "/'; }, 150);"
      "</script></body></html>");
  ui::WebView* self = nullptr;
  ui::WebViewOptions options;
  options.trustedOrigins = {FolderPrefix(data)};
  options.events.navigateError = [&](const std::string&) { self->Navigate(errorPage); };
  ViewFixture f(options);
  self = f.view.get();
  f.view->Navigate(hostile);
  ASSERT_TRUE(WaitFor([&] { return f.Completed("/Error.html"); }));
  WaitFor([] { return false; }, 1s);
  EXPECT_TRUE(f.calls["C_Steal"].empty());
  EXPECT_EQ(f.calls["C_Loaded"], std::vector<std::string>{"error"});
}

TEST(Bridge, ADocumentAPageReachedByItselfHasNoBridgeOneTheUserClickedToHas) {
  testsupport::TempDir dir;
  const std::string bPage =
      "<!DOCTYPE html><html><head><meta charset='utf-8'></head><body><h1>b</h1><script>"
      "var state = 'no bridge';"
      "try { window.external.C_Loaded(document.title || location.pathname.split('/').pop());"
      "      state = 'bridge'; } catch (e) {}"
      "function js_State() { return state + '|' + typeof window.nativeValues; }"
      "</script></body></html>";
  WritePage(dir, "b.html", bPage);
  WritePage(dir, "d.html", bPage);
  const std::string a = WritePage(
      dir, "a.html",
      "<html><body><script>window.external.C_Loaded('a');"
      "setTimeout(function () { location.href = 'b.html'; }, 50);</script></body></html>");
  const std::string c = WritePage(
      dir, "c.html",
      "<html><body style='margin:0'><a id='go' href='d.html' style='display:block;width:400px;"
      "height:300px;background:#dbeafe'>d</a><script>window.external.C_Loaded('c');</script>"
      "</body></html>");
  ui::WebViewOptions options;
  options.trustedOrigins = {FolderPrefix(dir)};
  ViewFixture f(options);
  f.view->Navigate(a);
  ASSERT_TRUE(WaitFor([&] { return f.Completed("/b.html"); }));
  std::string state;
  EXPECT_TRUE(f.view->CallScript("js_State", {}, &state));
  EXPECT_EQ(state, "no bridge|undefined");
  EXPECT_EQ(f.calls["C_Loaded"], std::vector<std::string>{"a"});

  f.view->Navigate(c);
  ASSERT_TRUE(WaitFor([&] { return f.Completed("/c.html"); }));
  f.Click(100, 100);
  ASSERT_TRUE(WaitFor([&] { return f.Completed("/d.html"); }));
  EXPECT_TRUE(f.view->CallScript("js_State", {}, &state));
  EXPECT_EQ(state, "bridge|object");
  EXPECT_EQ(f.calls["C_Loaded"], (std::vector<std::string>{"a", "c", "d.html"}));
}

TEST(Bridge, AConfinedViewKeepsItsPageAndSendsOnlyClickedWebLinksToTheBrowser) {
  testsupport::TempDir data;
  Site store("127.0.0.1"), layer("127.0.0.2");
  const std::string storePage = store.Put(
      "store.html", "<html><body><script>try { window.external.C_DeleteFile('all'); } "
                    "catch (e) {}</script></body></html>");
  // The layer's frame (another origin, no sandbox here: the view itself must hold) with a link
  // aimed at the top window.
  const std::string framePage = layer.Put(
      "layer.html", "<html><body style='margin:0'><a id='away' target='_top' href='" + storePage +
                        "' style='display:block;width:300px;height:200px;background:#fee2e2'>"
                        "away</a></body></html>");
  const std::string shelf = WritePage(
      data, "shelf.html",
      "<html><body style='margin:0'>"
      "<a id='link' href='" + storePage + "' style='position:absolute;left:0;top:0;width:300px;"
      "height:200px;background:#dcfce7'>store</a>"
      "<a id='file' href='file:///etc/passwd' style='position:absolute;left:0;top:220px;"
      "width:300px;height:100px;background:#fef9c3'>file</a>"
      "<a id='blank' target='_blank' href='file:///etc/passwd' style='position:absolute;"
      "left:400px;top:260px;width:300px;height:100px;background:#e0e7ff'>passwd</a>"
      "<iframe src='" + framePage + "' style='position:absolute;left:400px;top:0;width:320px;"
      "height:220px;border:0'></iframe>"
      "<script>window.external.C_Loaded('shelf'); var tried = '';"
      // By itself, a while after its load (a script the program calls counts as the user's).
      "setTimeout(function () { location.href = '" + storePage + "'; tried += 'away '; }, 300);"
      "setTimeout(function () { tried += String(window.open('" + storePage + "') === null); }, 400);"
      "setTimeout(function () { tried += ' ' + String(window.open('file:///etc/passwd') === null); }, 450);"
      "function js_Tried() { return tried; }"
      "function js_Alive() { return String(window.external.C_Loaded('alive')); }"
      "</script></body></html>");
  ui::WebViewOptions options;
  options.trustedOrigins = {FolderPrefix(data)};
  options.scope = ui::PageScope::TrustedPages;
  ViewFixture f(options);
  f.view->Navigate(shelf);
  ASSERT_TRUE(WaitFor([&] { return f.Completed("/shelf.html"); }));
  // By itself the page goes nowhere and opens nothing.
  std::string answer;
  ASSERT_TRUE(WaitFor([&] {
    return f.view->CallScript("js_Tried", {}, &answer) && answer == "away true true";
  })) << answer;
  WaitFor([] { return false; }, 1500ms);  // and the frame's page is in
  EXPECT_TRUE(f.view->GetUrl().ends_with("/shelf.html")) << f.view->GetUrl();
  EXPECT_TRUE(f.opened.empty());
  // The user clicks the store link, a file link, a file link for a new window and the frame's
  // link aimed at the top window: the web address opens in the browser (twice), the files
  // nowhere, the shelf stays.
  f.Click(100, 100);
  ASSERT_TRUE(WaitFor([&] { return f.opened.size() == 1; }));
  f.Click(100, 260);
  f.Click(500, 300);
  f.Click(500, 100);
  ASSERT_TRUE(WaitFor([&] { return f.opened.size() == 2; }));
  WaitFor([] { return false; }, 1s);
  EXPECT_EQ(f.opened, (std::vector<std::string>{storePage, storePage}));
  EXPECT_TRUE(f.view->GetUrl().ends_with("/shelf.html")) << f.view->GetUrl();
  EXPECT_TRUE(f.calls["C_DeleteFile"].empty());
  EXPECT_TRUE(f.view->CallScript("js_Alive", {}, &answer));
  EXPECT_EQ(answer, "true");
  EXPECT_TRUE(Screenshot(*f.window, OutputPath("bridge-confined-shelf.png")));
}

}  // namespace
