#include "platform/headless/headless.h"
#include "platform/webview.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

// A window and a view made on the loop thread; everything below runs there too.
struct Fixture {
  headless::UiThread loop;
  std::unique_ptr<ui::Window> window;
  std::unique_ptr<ui::WebView> view;
  std::vector<std::string> completed, failed, flashes;
  std::vector<std::string> pageLog;

  explicit Fixture(ui::WebViewOptions options) {
    options.events.documentComplete = [this](const std::string& u) { completed.push_back(u); };
    options.events.navigateError = [this](const std::string& u) { failed.push_back(u); };
    ui::InvokeOnUiThread([&] {
      window = ui::CreateWindow({}, [](unsigned, std::uintptr_t, std::intptr_t) {
        return std::intptr_t{0};
      });
      view = ui::CreateWebView(*window, options);
    });
    headless::SetPageFunction(view.get(), "js_Got", [this](const std::vector<std::string>& a) {
      pageLog.push_back("got" + (a.empty() ? std::string() : a[0]));
      return std::optional<std::string>("ok");
    });
  }
  ~Fixture() {
    ui::InvokeOnUiThread([&] {
      view.reset();
      window.reset();
    });
  }
  void Navigate(const std::string& url) {
    ui::InvokeOnUiThread([&] { view->Navigate(url); });
    ui::InvokeOnUiThread([] {});  // the completion was queued behind the navigation
  }
};

TEST(HeadlessView, PageCallsReachTrustedPagesOnlyAndCallbacksWaitForTheCall) {
  ui::WebViewOptions options;
  options.trustedOrigins = {"http://127.0.0.1:8180", "file:///data/"};
  ui::WebView* self = nullptr;
  std::vector<std::string> order;
  options.methods = {{"C_Load", [&](const ui::NativeArgs& a) {
    order.push_back("native:" + a.at(0));
    self->CallScript("js_Got", {"1"});
    self->CallScript("js_Got", {"2"});
    order.push_back("native-end");
    return true;
  }}};
  Fixture f(options);
  self = f.view.get();
  struct Case {
    std::string url;
    bool bridge;
  } cases[] = {
      {"http://127.0.0.1:8180/ebooks/magazine/?vs=1", true},
      {"HTTP://127.0.0.1:8180/x", true},
      {"http://127.0.0.1:8181/x", false},
      {"http://127.0.0.1:8180@evil.example/x", false},
      {"file:///data/Bookshelf.html", true},
      {"file:///data/../etc/passwd", false},
      {"file:///database/x.html", false},
      {"https://example.com/", false},
  };
  for (const Case& c : cases) {
    f.Navigate(c.url);
    order.clear();
    f.pageLog.clear();
    const std::optional<bool> result = headless::CallNative(f.view.get(), "C_Load", {"a"});
    EXPECT_EQ(result.has_value(), c.bridge) << c.url;
    if (c.bridge) {
      EXPECT_EQ(order, (std::vector<std::string>{"native:a", "native-end"}));
      EXPECT_EQ(f.pageLog, (std::vector<std::string>{"got1", "got2"}));
    }
  }
  EXPECT_FALSE(headless::CallNative(f.view.get(), "C_Unknown", {}).has_value());
}

TEST(HeadlessView, CallScriptNeedsADocumentAndAFunction) {
  Fixture f(ui::WebViewOptions{});
  ui::InvokeOnUiThread([&] { EXPECT_FALSE(f.view->CallScript("js_Got", {"x"})); });
  f.Navigate("file:///data/Bookshelf.html");
  ASSERT_EQ(f.completed, std::vector<std::string>{"file:///data/Bookshelf.html"});
  headless::SetPageFunction(f.view.get(), "js_Three", [](const std::vector<std::string>& a) {
    return std::optional<std::string>(a.at(0) + a.at(1) + a.at(2));
  });
  headless::SetPageFunction(f.view.get(), "js_Throws", [](const std::vector<std::string>&) {
    return std::optional<std::string>();
  });
  ui::InvokeOnUiThread([&] {
    std::string result;
    EXPECT_TRUE(f.view->CallScript("js_Three", {"1", "2", "3"}, &result));
    EXPECT_EQ(result, "123");
    EXPECT_FALSE(f.view->CallScript("js_Missing", {}, &result));
    EXPECT_FALSE(f.view->CallScript("js_Throws", {}, &result));
  });
}

TEST(HeadlessView, FailedNavigationsReportTheirAddress) {
  headless::FailNavigationsTo("http://unreachable.test/");
  Fixture f(ui::WebViewOptions{});
  f.Navigate("http://unreachable.test/store");
  EXPECT_EQ(f.failed, std::vector<std::string>{"http://unreachable.test/store"});
  EXPECT_TRUE(f.completed.empty());
  ui::InvokeOnUiThread([&] { EXPECT_FALSE(f.view->HasDocument()); });
}

TEST(HeadlessView, MovieCallsAnswerTheReturnValueSetDuringTheCall) {
  ui::WebViewOptions options;
  options.kind = ui::ViewKind::Movie;
  options.trustedOrigins = {"file:///exe/"};
  ui::WebView* self = nullptr;
  options.events.flashCall = [&](const std::string& request) {
    if (request == "where") self->SetReturnValue("<string>here</string>");
    self->CallFunction("<invoke name=\"F_OpenMag\"/>");  // queued until the call returns
  };
  Fixture f(options);
  self = f.view.get();
  std::vector<std::string> movie;
  headless::SetPageFunction(f.view.get(), "CallFunction", [&](const std::vector<std::string>& a) {
    movie.push_back(a.at(0));
    return std::optional<std::string>("<string>r</string>");
  });
  f.Navigate("file:///exe/1/read.swf");
  EXPECT_EQ(headless::FlashCall(f.view.get(), "where"), "<string>here</string>");
  EXPECT_EQ(headless::FlashCall(f.view.get(), "other"), "");
  EXPECT_EQ(movie.size(), 2u);
  ui::InvokeOnUiThread([&] {
    EXPECT_EQ(f.view->CallFunction("<invoke/>"), "<string>r</string>");
    EXPECT_EQ(f.view->BridgeLog().size(), 2u);
  });
}

}  // namespace

namespace {

TEST(HeadlessView, HtmlGivenWithABaseAddressReplacesThePageAfterItsNativeCall) {
  ui::WebViewOptions options;
  options.trustedOrigins = {"http://127.0.0.1:8024"};
  ui::WebView* self = nullptr;
  std::vector<std::string> during;
  options.methods = {{"C_Close", [&](const ui::NativeArgs&) {
    self->LoadHtml("<html><body bgcolor=\"#E1E1E1\"></body></html>", "");
    during.push_back(self->GetUrl());  // still the page that called
    return true;
  }}};
  Fixture f(options);
  self = f.view.get();
  ui::InvokeOnUiThread([&] { f.view->LoadHtml("<p>movie</p>", "http://127.0.0.1:8024/mag/1/"); });
  ui::InvokeOnUiThread([] {});
  ui::InvokeOnUiThread([&] { EXPECT_EQ(f.view->GetUrl(), "http://127.0.0.1:8024/mag/1/"); });
  EXPECT_EQ(headless::LoadedHtml(f.view.get()), "<p>movie</p>");
  // The page at the base address gets the bridge; inside its call it is not replaced yet.
  EXPECT_EQ(headless::CallNative(f.view.get(), "C_Close", {}), std::optional<bool>(true));
  EXPECT_EQ(during, (std::vector<std::string>{"http://127.0.0.1:8024/mag/1/"}));
  ui::InvokeOnUiThread([] {});
  EXPECT_EQ(headless::LoadedHtml(f.view.get()), "<html><body bgcolor=\"#E1E1E1\"></body></html>");
  ui::InvokeOnUiThread([&] { EXPECT_EQ(f.view->GetUrl(), "about:blank"); });
  // A navigation afterwards leaves no given document behind.
  f.Navigate("http://127.0.0.1:8024/mag/1/view1.html");
  EXPECT_EQ(headless::LoadedHtml(f.view.get()), "");
}

}  // namespace

namespace {

// What a page's own script may post to the view's handler without the injected bridge script:
// a hello without the view's secret (or with a guessed one), and calls with guessed tokens.
std::vector<std::string> RawPosts() {
  return {R"({"hello":1})", R"({"hello":1,"s":"00000000000000000000000000000000"})",
          R"({"t":"","m":"C_Load","a":["raw"]})",
          R"({"t":"00000000000000000000000000000000","m":"C_Load","a":["raw"]})",
          R"({"m":"C_Load","a":["raw"]})"};
}

TEST(HeadlessView, OnlyTheDocumentTheProgramLoadedGetsTheBridgeAndOnlyThroughItsOwnScript) {
  ui::WebViewOptions options;
  options.trustedOrigins = {"http://127.0.0.1:8180", "file:///data/"};
  std::vector<std::string> calls;
  options.methods = {{"C_Load", [&](const ui::NativeArgs& a) {
    calls.push_back(a.empty() ? std::string() : a[0]);
    return true;
  }}};
  Fixture f(options);
  ui::WebView* view = f.view.get();
  auto bridge = [&] { return headless::CallNative(view, "C_Load", {"page"}).has_value(); };
  auto rawGetsThrough = [&] {
    for (const std::string& post : RawPosts())
      if (!headless::PostToHandler(view, post).empty()) return true;
    return false;
  };

  // The program's trusted page: its own script has the bridge, raw posts (the page's other
  // scripts, any frame) get neither a token nor a call through.
  f.Navigate("http://127.0.0.1:8180/ebooks/magazine/");
  EXPECT_TRUE(bridge());
  EXPECT_FALSE(rawGetsThrough());

  // Pages that are not trusted, loaded by the program: another origin, about:blank, data:.
  f.Navigate("http://127.0.0.2:8180/ebooks/magazine/");
  EXPECT_FALSE(bridge());
  EXPECT_FALSE(rawGetsThrough());
  ui::InvokeOnUiThread([&] { view->LoadHtml("<p>given</p>", ""); });
  ui::InvokeOnUiThread([] {});
  EXPECT_FALSE(bridge());
  EXPECT_FALSE(rawGetsThrough());
  f.Navigate("data:text/html,<p>data</p>");
  EXPECT_FALSE(bridge());
  EXPECT_FALSE(rawGetsThrough());
  EXPECT_EQ(calls, (std::vector<std::string>{"page"}));

  // Between a load's start and its commit nobody is answered, not even the trusted page that
  // is still shown, nor the one coming.
  f.Navigate("file:///data/Bookshelf.html");
  ASSERT_TRUE(bridge());
  std::optional<bool> during;
  ui::InvokeOnUiThread([&] {
    view->Navigate("http://127.0.0.1:8180/ebooks/nivora/");
    during = headless::CallNative(view, "C_Load", {"during"});
  });
  EXPECT_FALSE(during.has_value());
  ui::InvokeOnUiThread([] {});
  EXPECT_TRUE(bridge());

  // A document the page reached by itself gets no bridge, even of a trusted origin; a link the
  // user clicked to a trusted page is the program's way there.
  calls.clear();
  headless::PageNavigates(view, "http://127.0.0.1:8180/ebooks/magazine/?by=script",
                          ui::Gesture::None);
  ui::InvokeOnUiThread([] {});
  ui::InvokeOnUiThread([&] {
    EXPECT_EQ(view->GetUrl(), "http://127.0.0.1:8180/ebooks/magazine/?by=script");
  });
  EXPECT_FALSE(bridge());
  EXPECT_FALSE(rawGetsThrough());
  // Its process ends: it comes back, still without the bridge.
  headless::EndWebProcess(view);
  ui::InvokeOnUiThread([] {});
  EXPECT_FALSE(bridge());
  headless::PageNavigates(view, "http://127.0.0.1:8180/ebooks/magazine/?by=click",
                          ui::Gesture::User);
  ui::InvokeOnUiThread([] {});
  EXPECT_TRUE(bridge());
  EXPECT_EQ(calls, (std::vector<std::string>{"page"}));
  // The program's page whose process ended comes back with the bridge.
  headless::EndWebProcess(view);
  ui::InvokeOnUiThread([] {});
  EXPECT_TRUE(bridge());
}

TEST(HeadlessView, AConfinedViewRefusesOtherPagesAndOpensOnlyClickedWebAddressesOutside) {
  ui::WebViewOptions options;
  options.trustedOrigins = {"file:///data/"};
  options.scope = ui::PageScope::TrustedPages;
  options.methods = {{"C_DeleteFile", [](const ui::NativeArgs&) { return true; }}};
  Fixture f(options);
  ui::WebView* view = f.view.get();
  f.Navigate("file:///data/Bookshelf.html");
  headless::TakeOpenedUrls();
  struct Case {
    std::string url;
    ui::Gesture gesture;
    std::vector<std::string> opened;
  } cases[] = {
      {"http://127.0.0.1:8180/ebooks/magazine/", ui::Gesture::None, {}},
      {"http://127.0.0.1:8180/ebooks/magazine/", ui::Gesture::User,
       {"http://127.0.0.1:8180/ebooks/magazine/"}},
      {"https://127.0.0.2/x", ui::Gesture::User, {"https://127.0.0.2/x"}},
      {"file:///etc/passwd", ui::Gesture::User, {}},
      {"about:blank", ui::Gesture::User, {}},
      {"data:text/html,<p>x</p>", ui::Gesture::User, {}},
  };
  for (const Case& c : cases) {
    headless::PageNavigates(view, c.url, c.gesture);
    ui::InvokeOnUiThread([] {});
    ui::InvokeOnUiThread([&] { EXPECT_EQ(view->GetUrl(), "file:///data/Bookshelf.html") << c.url; });
    EXPECT_EQ(headless::TakeOpenedUrls(), c.opened) << c.url;
    // The shelf page stays, with its bridge.
    EXPECT_TRUE(headless::CallNative(view, "C_DeleteFile", {}).has_value()) << c.url;
  }
  // A page of the data folder the user clicked to is shown, with the bridge.
  headless::PageNavigates(view, "file:///data/Bookshelf2.html", ui::Gesture::User);
  ui::InvokeOnUiThread([] {});
  ui::InvokeOnUiThread([&] { EXPECT_EQ(view->GetUrl(), "file:///data/Bookshelf2.html"); });
  EXPECT_TRUE(headless::CallNative(view, "C_DeleteFile", {}).has_value());

  // New windows: web addresses after a click only.
  headless::PageOpensWindow(view, "http://127.0.0.1:8180/help.html", ui::Gesture::None);
  headless::PageOpensWindow(view, "file:///etc/passwd", ui::Gesture::User);
  headless::PageOpensWindow(view, "javascript:alert(1)", ui::Gesture::User);
  headless::PageOpensWindow(view, "mailto:a@b.c", ui::Gesture::User);
  EXPECT_EQ(headless::TakeOpenedUrls(), std::vector<std::string>{});
  headless::PageOpensWindow(view, "HTTPS://127.0.0.1:8180/help.html", ui::Gesture::User);
  EXPECT_EQ(headless::TakeOpenedUrls(),
            std::vector<std::string>{"HTTPS://127.0.0.1:8180/help.html"});
}

}  // namespace
