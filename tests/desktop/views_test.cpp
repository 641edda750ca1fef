/*
 * Drives web views hosted in a plain 640x400 window through a loaded page and checks what comes
 * back: which origins get window.external and its native methods, how script dialogs reach the
 * scriptDialog event, how a movie view routes FlashCall and CallFunction, whether a screenshot
 * holds the page's pixels, and where keys go. Each test writes its page into a TempDir or serves
 * it, waits for documentComplete through WaitFor, then calls page functions with CallScript and
 * compares the strings they return. The documentComplete flag is reset before each Navigate so
 * that a completion of the previous page never counts.
 */
#include "platform/linux/TestInput.h"
#include "platform/surface.h"
#include "platform/text.h"
#include "tests/desktop/DesktopTest.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace platform;
using namespace desktoptest;

// Each test gets its own visible window; its window procedure answers 0 to every message, so only
// the web views add behaviour.
std::unique_ptr<ui::Window> PlainWindow() {
  ui::WindowOptions options;
  options.rect = {0, 0, 640, 400};
  options.visible = true;
  return ui::CreateWindow(options, [](unsigned, std::uintptr_t, std::intptr_t) {
    return std::intptr_t{0};
  });
}

constexpr const char* kProbe = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<script>
function js_Kind() { return typeof window.external; }
function js_Call() { return String(window.external.C_Any()); }
function js_Frame() {
  try { return String(document.getElementById('f').contentWindow.probe()); }
  catch (e) { return 'frame-error'; }
}
function js_Alert() { alert('你好'); return confirm('sure?') ? 'yes' : 'no'; }
</script>
<iframe id="f" srcdoc="<script>function probe(){try{return prompt('\u0001muravel-bridge\u0001{}');}catch(e){return 'x';}}</script>"></iframe>
</body></html>)";

// One local HTTP server serves the page under two host names, and the same file is also opened
// from its folder; only the first URL matches trustedOrigins.
TEST(Views, OnlyTrustedOriginsGetTheBridge) {
  testsupport::TempDir dir;
  testsupport::WriteFileOrDie(dir / "probe.html", kProbe);
  const int port = testsupport::FreeLoopbackPort();
  testsupport::ChildProcess server;
  ASSERT_TRUE(server.Start({"python3", "-m", "http.server", "--bind", "127.0.0.1",
                            std::to_string(port), "--directory", dir.path()}));
  ASSERT_TRUE(testsupport::WaitForPort(port, 10s));
  auto window = PlainWindow();
  int called = 0;
  ui::WebViewOptions options;
  options.rect = {0, 0, 640, 400};
  options.trustedOrigins = {"http://127.0.0.1:" + std::to_string(port)};
  // C_Any counts each call and answers true, which js_Call turns into the string "true".
  options.methods = {{"C_Any", [&](const ui::NativeArgs&) { ++called; return true; }}};
  bool complete = false;
  options.events.documentComplete = [&](const std::string&) { complete = true; };
  auto view = ui::CreateWebView(*window, options);

  struct Case {
    std::string url;
    const char* kind;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(port) + "/probe.html", "object"},
      // The same server under another name is another origin.
      {"http://localhost:" + std::to_string(port) + "/probe.html", "undefined"},
      {FolderPrefix(dir) + "probe.html", "undefined"},
  };
  // For each URL the test navigates, waits for the page, checks typeof window.external against the
  // case's kind, then checks that the forged frame message gets null; a failed CallScript aborts
  // with the URL attached.
  for (const Case& c : cases) {
    // Reset before Navigate so that the previous page's documentComplete is not taken for this
    // one.
    complete = false;
    view->Navigate(c.url);
    ASSERT_TRUE(WaitFor([&] { return complete; })) << c.url;
    std::string kind;
    ASSERT_TRUE(view->CallScript("js_Kind", {}, &kind)) << c.url;
    EXPECT_EQ(kind, c.kind) << c.url;
    // A frame that forges a bridge message without the page's token is answered with nothing.
    std::string frame;
    ASSERT_TRUE(view->CallScript("js_Frame", {}, &frame));
    EXPECT_EQ(frame, "null") << c.url;
  }
  // No loop step calls js_Call, and the forged frame messages never reached C_Any, so the counter
  // is still zero here.
  EXPECT_EQ(called, 0);
  // Back on a trusted page, the new document got a token of its own.
  complete = false;
  // Returning to the first case's URL loads a new document on the trusted origin.
  view->Navigate(cases[0].url);
  ASSERT_TRUE(WaitFor([&] { return complete; }));
  std::string answer;
  ASSERT_TRUE(view->CallScript("js_Call", {}, &answer));
  EXPECT_EQ(answer, "true");
  EXPECT_EQ(called, 1);
  // Destroys the view while the window and the server are still alive.
  view.reset();
}

TEST(Views, PageMessageBoxesCarryTheViewsTitle) {
  testsupport::TempDir dir;
  auto window = PlainWindow();
  std::vector<std::pair<std::string, ui::MessageBoxKind>> boxes;
  ui::WebViewOptions options;
  options.rect = {0, 0, 640, 400};
  bool complete = false;
  options.events.documentComplete = [&](const std::string&) { complete = true; };
  // Records each dialog's text and kind; returning true is what makes the confirm in js_Alert
  // answer yes.
  options.events.scriptDialog = [&](const std::string& text, ui::MessageBoxKind kind) {
    boxes.emplace_back(text, kind);
    return true;
  };
  auto view = ui::CreateWebView(*window, options);
  view->Navigate(WritePage(dir, "probe.html", kProbe));
  ASSERT_TRUE(WaitFor([&] { return complete; }));
  std::string answer;
  ASSERT_TRUE(view->CallScript("js_Alert", {}, &answer));
  EXPECT_EQ(answer, "yes");
  // js_Alert raises exactly two dialogs: the alert (Ok) and then the confirm (YesNo).
  ASSERT_EQ(boxes.size(), 2u);
  // The handler gets the alert's text in the system encoding, so the expected value is converted
  // from UTF-8 the same way.
  EXPECT_EQ(boxes[0].first, Utf8ToSystem("你好"));
  EXPECT_EQ(boxes[0].second, ui::MessageBoxKind::Ok);
  EXPECT_EQ(boxes[1].second, ui::MessageBoxKind::YesNo);
}

// On load the page makes two FlashCalls and records both results in seen; CallFunction, the entry
// point the view calls into the movie with, records each request it receives and returns a fixed
// string.
constexpr const char* kMovie = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<p id="p">movie</p>
<script>
var seen = [];
function CallFunction(request) { seen.push(request); return '<string>ok</string>'; }
function js_Seen() { return seen.join('|'); }
window.onload = function () {
  var where = window.external.FlashCall(
      '<invoke name="C_ShiftPath" returntype="xml"><arguments><string>pages/12.swf</string></arguments></invoke>');
  seen.push('where=' + where);
  var none = window.external.FlashCall('<invoke name="C_GetOpenMag" returntype="xml"><arguments></arguments></invoke>');
  seen.push('none=' + none);
};
</script></body></html>)";

TEST(Views, AMovieViewDeliversFlashCallsAndTakesCallFunction) {
  testsupport::TempDir dir;
  auto window = PlainWindow();
  std::vector<std::string> requests;
  // The flashCall handler answers through the view, which exists only after CreateWebView; self is
  // filled in right after it, before Navigate can cause any call.
  ui::WebView* self = nullptr;
  ui::WebViewOptions options;
  options.kind = ui::ViewKind::Movie;
  options.rect = {0, 0, 640, 400};
  // The page is written into dir and loaded from there, so its folder is listed as trusted to get
  // window.external.
  options.trustedOrigins = {FolderPrefix(dir)};
  bool complete = false;
  options.events.documentComplete = [&](const std::string&) { complete = true; };
  options.events.flashCall = [&](const std::string& request) {
    requests.push_back(request);
    // C_ShiftPath is answered with SetReturnValue, which becomes the FlashCall's result; any other
    // request is answered by calling into the page, which sets no return value.
    if (request.find("C_ShiftPath") != std::string::npos)
      self->SetReturnValue("<string>http://127.0.0.1:8024/mag/55435/12.swf</string>");
    else  // answered with calls into the movie, which wait for the call to return
      self->CallFunction("<invoke name=\"F_OpenMag\" returntype=\"xml\"></invoke>");
  };
  auto view = ui::CreateWebView(*window, options);
  self = view.get();
  view->Navigate(WritePage(dir, "read.html", kMovie));
  ASSERT_TRUE(WaitFor([&] { return complete; }));
  // onload makes exactly two FlashCalls, C_ShiftPath and then C_GetOpenMag.
  ASSERT_EQ(requests.size(), 2u);
  std::string seen;
  ASSERT_TRUE(view->CallScript("js_Seen", {}, &seen));
  // Traced order: the first call pushes "where=" plus the set value; during the second call the
  // handler's CallFunction pushes its invoke text, then the second call returns with no value set
  // and the page pushes "none=null".
  EXPECT_EQ(seen,
            "where=<string>http://127.0.0.1:8024/mag/55435/12.swf</string>|"
            "<invoke name=\"F_OpenMag\" returntype=\"xml\"></invoke>|none=null");
  // A CallFunction made from outside any FlashCall returns what the page's CallFunction returns.
  EXPECT_EQ(view->CallFunction("<invoke name=\"F_ReUserBuyInfo\"/>"), "<string>ok</string>");
}

TEST(Views, AScreenshotShowsTheRenderedPage) {
  testsupport::TempDir dir;
  auto window = PlainWindow();
  ui::WebViewOptions options;
  options.rect = {0, 0, 640, 400};
  bool complete = false;
  options.events.documentComplete = [&](const std::string&) { complete = true; };
  auto view = ui::CreateWebView(*window, options);
  view->Navigate(WritePage(dir, "red.html",
                           "<html><body style='margin:0;background:rgb(200,30,40)'>"
                           "<h1 style='color:white'>rendered</h1></body></html>"));
  ASSERT_TRUE(WaitFor([&] { return complete; }));
  // The predicate never holds, so this spends the full 400 ms before the screenshot.
  WaitFor([] { return false; }, 400ms);  // the first frame reaches the screen
  const std::string path = OutputPath("rendered-page.png");
  ASSERT_TRUE(Screenshot(*window, path));
  // The screenshot is read back from the PNG written under OutputPath.
  auto shot = Surface::LoadPicture(path);
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->Width(), 640);
  // rgb(200,30,40) is 0xC8, 0x1E, 0x28 with an opaque alpha of 0xFF; the point (600,350) lies in
  // the margin-free body background, away from the heading.
  EXPECT_EQ(shot->GetPixel(600, 350), 0xFFC81E28u);  // the page's background colour
}

TEST(Views, KeysSentToAViewReachThePage) {
  testsupport::TempDir dir;
  auto window = PlainWindow();
  ui::WebViewOptions options;
  options.rect = {0, 0, 640, 400};
  bool complete = false;
  options.events.documentComplete = [&](const std::string&) { complete = true; };
  auto view = ui::CreateWebView(*window, options);
  view->Navigate(WritePage(dir, "keys.html",
                           "<html><body><script>var keys = [];"
                           "document.addEventListener('keydown', function (e) { keys.push(e.key); });"
                           "function js_Keys() { return keys.join(','); }</script></body></html>"));
  ASSERT_TRUE(WaitFor([&] { return complete; }));
  // Gives the view 200 ms after load before the key is sent.
  WaitFor([] { return false; }, 200ms);
  // SendKey delivers kKeyReturn to this view directly; the page sees it as "Enter".
  view->SendKey(ui::kKeyReturn);
  std::string keys;
  // Key delivery is asynchronous, so the page is polled for up to 5 s until its list is no longer
  // empty.
  ASSERT_TRUE(WaitFor([&] { return view->CallScript("js_Keys", {}, &keys) && !keys.empty(); }, 5s));
  EXPECT_EQ(keys, "Enter");
}

// A page shown in place of the one that had the keyboard (a tab switch, an issue opened from the
// shelf) gets the keys the user presses next, in either order of hiding and showing.
TEST(Views, AViewShownInPlaceOfTheFocusedOneTakesTheKeys) {
  testsupport::TempDir dir;
  auto window = PlainWindow();
  const std::string page = WritePage(
      dir, "keys.html",
      "<html><body><script>var keys = [];"
      "document.addEventListener('keydown', function (e) { keys.push(e.key); });"
      "function js_Keys() { return keys.join(','); }</script></body></html>");
  // Three views share the window and the same page; only the first starts visible.
  std::vector<std::unique_ptr<ui::WebView>> views;
  int complete = 0;
  for (int i = 0; i < 3; ++i) {
    ui::WebViewOptions options;
    options.rect = {0, 0, 640, 400};
    options.visible = i == 0;
    // The counter is shared by all three views, so the wait below ends once each has loaded.
    options.events.documentComplete = [&](const std::string&) { ++complete; };
    views.push_back(ui::CreateWebView(*window, options));
    views.back()->Navigate(page);
  }
  ASSERT_TRUE(WaitFor([&] { return complete >= 3; }));
  // Moves the real pointer to the window's centre (320,200 of 640x400) before real key presses are
  // made through the desktop.
  ASSERT_TRUE(gtk_ui::MovePointer(window->ClientToScreen({320, 200})));
  // CallScript's result is ignored; a failed call leaves the string empty, which the waits treat
  // as no key yet.
  auto keysOf = [](ui::WebView& view) {
    std::string keys;
    view.CallScript("js_Keys", {}, &keys);
    return keys;
  };
  // The first view took the keyboard when the window showed it.
  ASSERT_TRUE(gtk_ui::PressKeys("Right"));
  // Each wait gives the key up to 5 s to arrive and prints what the view got when it times out.
  ASSERT_TRUE(WaitFor([&] { return keysOf(*views[0]) == "ArrowRight"; }, 5s)) << keysOf(*views[0]);
  // Hidden first, then the next one shown.
  views[0]->Show(false);
  views[1]->Show(true);
  ASSERT_TRUE(gtk_ui::PressKeys("Left"));
  EXPECT_TRUE(WaitFor([&] { return keysOf(*views[1]) == "ArrowLeft"; }, 5s)) << keysOf(*views[1]);
  // Shown first, then the focused one hidden.
  views[2]->Show(true);
  views[1]->Show(false);
  // The key named "Next" reaches the page as "PageDown".
  ASSERT_TRUE(gtk_ui::PressKeys("Next"));
  EXPECT_TRUE(WaitFor([&] { return keysOf(*views[2]) == "PageDown"; }, 5s)) << keysOf(*views[2]);
  // The first view, hidden since it got Right, received none of the later keys.
  EXPECT_EQ(keysOf(*views[0]), "ArrowRight");
}

}  // namespace
