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
