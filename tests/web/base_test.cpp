// The view base: the binding tables, the error page, MyClose, script calls, what trusted pages
// find, new windows and a page whose web process ended.
#include "tests/web/WebTest.h"

#include "platform/fs.h"
#include "web/LoginDlg.h"
#include "web/MainHtmlView.h"
#include "web/MyBooksHtmlView.h"
#include "web/SetDlg.h"

namespace webtest {
namespace {

using platform::headless::CallNative;

// Each view's binding table is compared in full and in order. Every table begins with ReErrorHtml
// and MyClose, followed by that view's own methods. For the bookshelf view, the last three names
// come after the ones the page describes.
TEST_F(WebTest, EveryViewBindsItsMethodsAfterTheTwoOfTheBase) {
  auto store = MakeView<CMainHtmlView>();
  auto shelf = MakeView<CMyBooksHtmlView>();
  auto login = MakeView<CLoginHtmlView>();
  auto settings = MakeView<CSetHtmlView>();
  const struct {
    CKelvHtmlView* view;
    std::vector<std::string> names;
  } cases[] = {
      {store.get(), {"ReErrorHtml", "MyClose", "C_HtmlLoad", "C_UserLogin", "C_UserLogoff",
                "C_DownLoadFile", "C_ReadFile", "C_GoShelf", "C_SetUserMode"}},
      {shelf.get(), {"ReErrorHtml", "MyClose", "C_Load", "C_Go_Shelf", "C_InitClassList",
                "C_LoadBookShelf", "C_ReadFile", "C_LocalRead", "C_DownLoadFile",
                "C_StartDownLoad", "C_StopDownLoad", "C_DeleteFile", "C_OpenFolder",
                "C_ShowLogin", "C_GoShelf",
                // the library's, after the described ones
                "C_LoadShelfIndex", "C_SetShelfSort", "C_SearchStore"}},
      {login.get(), {"ReErrorHtml", "MyClose", "C_GetLoginMode", "C_SetUserMode", "C_LoginOK",
                "C_LoginClose", "C_ExperienceRead"}},
      {settings.get(), {"ReErrorHtml", "MyClose", "C_SetConfig", "C_browseFile", "C_Settings",
                   "C_Close"}},
  };
  for (const auto& c : cases) {
    // The bindings are checked only after a page is loaded, because the page can call native
    // methods only from a document.
    Load(*c.view, "page.html");
    EXPECT_EQ(c.view->GetNativeMethodNames(), c.names);
    // Every bound name is callable by the page; an unbound one is not.
    EXPECT_FALSE(CallNative(c.view->GetWebView(), "C_NoSuchMethod", {}).has_value());
    // ReErrorHtml with an empty argument answers true on every view, so the call shows that the
    // bridge itself works.
    EXPECT_TRUE(CallNative(c.view->GetWebView(), "ReErrorHtml", {""}).value_or(false));
  }
}

// Covers each CallScript form: no argument, one, two and three strings, and the form that takes a
// list of arguments and writes the function's return value into a string.
TEST_F(WebTest, CallScriptPassesNoneToThreeArgumentsInOrderAndFailsQuietly) {
  auto view = MakeView<CMainHtmlView>();
  Load(*view, "page.html");
  std::vector<std::vector<std::string>> seen;
  // The page function records each argument list it gets and returns "r" followed by the argument
  // count. So the list form with {"x", "y"} must leave "r2" in result.
  platform::headless::SetPageFunction(view->GetWebView(), "js_Args",
                                      [&](const std::vector<std::string>& a) {
                                        seen.push_back(a);
                                        return std::optional<std::string>("r" + std::to_string(a.size()));
                                      });
  std::string result;
  OnUi([&] {
    EXPECT_TRUE(view->CallScript("js_Args"));
    EXPECT_TRUE(view->CallScript("js_Args", "a"));
    EXPECT_TRUE(view->CallScript("js_Args", "a", "b"));
    // The system-encoded text must reach the page unchanged and in its place between "a" and "c".
    EXPECT_TRUE(view->CallScript("js_Args", "a", Sys("中文"), "c"));
    EXPECT_TRUE(view->CallScript("js_Args", {"x", "y"}, &result));
    // A function the page lacks makes CallScript answer false without throwing. It also adds
    // nothing to seen, which is why exactly five calls are expected.
    EXPECT_FALSE(view->CallScript("js_Missing", "a"));
  });
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0], std::vector<std::string>{});
  EXPECT_EQ(seen[3], (std::vector<std::string>{"a", Sys("中文"), "c"}));
  EXPECT_EQ(result, "r2");
}

// The view is created but never navigated, so it has no document, and a script call must answer
// false instead of reaching a page.
TEST_F(WebTest, BeforeTheFirstDocumentScriptCallsAnswerFalse) {
  auto view = MakeView<CMainHtmlView>();
  OnUi([&] {
    ASSERT_TRUE(view->CreateInDialog({0, 0, 100, 100}, m_main.get(), 1));
    EXPECT_FALSE(view->HasDocument());
    EXPECT_FALSE(view->CallScript("js_UserLogin"));
  });
}

// The failed address is kept, and the data folder's Error.html is shown in its place. ReErrorHtml
// navigates to the kept address again.
TEST_F(WebTest, AFailedNavigationShowsTheErrorPageWhoseRetryGoesBackAndWhichNeverLoops) {
  auto view = MakeView<CMyBooksHtmlView>();
  Load(*view, "Bookshelf2.html");
  const std::string store = "http://127.0.0.1:18180/ebooks/magazine/?vs=1";
  // Every navigation to the store address fails from here on, including the retry later.
  platform::headless::FailNavigationsTo(store);
  OnUi([&] { view->Navigate2(store); });
  // These empty OnUi rounds come between the navigation and the checks. The failure and the switch
  // to the error page are expected only after them.
  OnUi([] {});
  OnUi([] {});
  OnUi([&] {
    EXPECT_EQ(view->GetFailedUrl(), store);
    EXPECT_EQ(view->GetWebView()->GetUrl(), "file://" + DataFolder() + "Error.html");
  });
  // The retry goes to the failed address, which fails again: the error page once more.
  EXPECT_TRUE(Call(*view, "ReErrorHtml", {""}).value_or(false));
  OnUi([] {});
  OnUi([] {});
  OnUi([&] { EXPECT_EQ(view->GetWebView()->GetUrl(), "file://" + DataFolder() + "Error.html"); });
  // An error page that fails itself is not shown again and again.
  platform::headless::FailNavigationsTo("file://" + DataFolder() + "Error.html");
  platform::headless::FailNavigationsTo("http://127.0.0.1:18180/ebooks/magazine/?vs=2");
  OnUi([&] { view->Navigate2("http://127.0.0.1:18180/ebooks/magazine/?vs=2"); });
  for (int i = 0; i < 5; ++i) OnUi([] {});
  OnUi([&] { EXPECT_EQ(view->GetFailedUrl(), "http://127.0.0.1:18180/ebooks/magazine/?vs=2"); });
}

// FindErrorPage matches the name error.html in any letter case but needs the .html ending. A
// folder that does not exist gives an empty string.
TEST_F(WebTest, TheErrorPageIsFoundWhateverTheCaseOfItsName) {
  testsupport::TempDir dir;
  const struct {
    const char* file;
    bool found;
  } cases[] = {{"error.html", true}, {"ERROR.HTML", true}, {"Error.htm", false}};
  for (const auto& c : cases) {
    // Each case gets a fresh folder, so a file from one case cannot be found in another.
    testsupport::TempDir folder;
    testsupport::WriteFileOrDie(folder / c.file, "x");
    EXPECT_EQ(CKelvHtmlView::FindErrorPage(folder.path()), c.found ? folder / c.file : "")
        << c.file;
  }
  EXPECT_EQ(CKelvHtmlView::FindErrorPage(dir.path() + "/missing"), "");
}

TEST_F(WebTest, MyCloseHidesTheMainWindowAndClosesADialog) {
  auto view = MakeView<CMainHtmlView>();
  Load(*view, "page.html");
  // Discards earlier messages, so only what MyClose sends is counted.
  TakeSent();
  EXPECT_TRUE(Call(*view, "MyClose", {""}).value_or(false));
  OnUi([&] { EXPECT_FALSE(m_main->IsVisible()); });
  // The main window's close button's command: where no tray is shown the window minimises
  // (or the program ends) by the same rule as that button.
  const auto sent = TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].message, platform::ui::kMsgCommand);
  EXPECT_EQ(sent[0].code, static_cast<std::uintptr_t>(CMD_CLOSE_BUTTON));
  // In a dialog: the dialog gets the close message.
  std::vector<unsigned> closes;
  std::unique_ptr<platform::ui::Window> dialog;
  auto inDialog = MakeView<CLoginHtmlView>();
  OnUi([&] {
    // The dialog window counts only close messages. Its procedure answers 0, which is why MyClose
    // answers false inside a dialog.
    dialog = platform::ui::CreateWindow({}, [&](unsigned m, std::uintptr_t, std::intptr_t) {
      if (m == platform::ui::kMsgClose) closes.push_back(m);
      return std::intptr_t{0};
    });
    ASSERT_TRUE(inDialog->CreateInDialog({0, 0, 492, 433}, dialog.get(), 0x3600));
    inDialog->Navigate2(DataFolder() + "login.html");
  });
  OnUi([] {});
  EXPECT_FALSE(Call(*inDialog, "MyClose", {""}).value_or(true));  // the dialog's answer: 0
  EXPECT_EQ(closes.size(), 1u);
  // The view goes before its dialog window, and the window is destroyed on the UI thread.
  inDialog.reset();
  OnUi([&] { dialog.reset(); });
}

TEST_F(WebTest, TrustedPagesLearnTheStoreAddressesAndOthersGetNoBridge) {
  auto view = MakeView<CMainHtmlView>();
  Load(*view, "page.html");
  // A trusted page holds the three store addresses, as name and value pairs in this order.
  auto values = platform::headless::PageValues(view->GetWebView());
  ASSERT_TRUE(values.has_value());
  EXPECT_EQ(*values, (std::vector<std::pair<std::string, std::string>>{
                         {"apiServer", "http://127.0.0.1:18180"},
                         {"webServer", "http://127.0.0.1:18181"},
                         {"accountSite", "http://127.0.0.1:18182"}}));
  const struct {
    std::string url;
    bool bridge;
  } cases[] = {
      {"http://127.0.0.1:18180/ebooks/magazine/", true},
      {"http://127.0.0.1:18181/read/", true},
      {"http://127.0.0.1:8024/mag/1/view1.html", true},
      {"http://example.invalid/", false},
      {"file:///etc/passwd", false},
      {"file://" + DataFolder() + "../x.html", false},
  };
  for (const auto& c : cases) {
    OnUi([&] { view->Navigate2(c.url); });
    OnUi([] {});
    // Both the native calls and the page values must appear or disappear together for each
    // address.
    EXPECT_EQ(Call(*view, "ReErrorHtml", {""}).has_value(), c.bridge) << c.url;
    EXPECT_EQ(platform::headless::PageValues(view->GetWebView()).has_value(), c.bridge) << c.url;
  }
}

TEST_F(WebTest, TheShelfLoginAndSettingsViewsHoldOnlyTheDataFoldersPages) {
  const std::string store = "http://127.0.0.1:18180/ebooks/magazine/";
  auto shelf = MakeView<CMyBooksHtmlView>();
  auto login = MakeView<CLoginHtmlView>();
  auto settings = MakeView<CSetHtmlView>();
  auto storeView = MakeView<CMainHtmlView>();
  for (CKelvHtmlView* view : {static_cast<CKelvHtmlView*>(shelf.get()),
                              static_cast<CKelvHtmlView*>(login.get()),
                              static_cast<CKelvHtmlView*>(settings.get())}) {
    Load(*view, "page.html");
    // Clears earlier openings, so only this view's are counted below.
    platform::headless::TakeOpenedUrls();
    // A frame of the page sends the view to a store page: by itself it goes nowhere; after the
    // user's click the store page opens in the default browser. The page stays, and no store
    // page ever holds this view's methods.
    for (platform::ui::Gesture gesture : {platform::ui::Gesture::None, platform::ui::Gesture::User}) {
      platform::headless::PageNavigates(view->GetWebView(), store, gesture);
      OnUi([] {});
      OnUi([&] { EXPECT_EQ(view->GetWebView()->GetUrl(), "file://" + DataFolder() + "page.html"); });
    }
    EXPECT_EQ(platform::headless::TakeOpenedUrls(), std::vector<std::string>{store});
    EXPECT_TRUE(Call(*view, "ReErrorHtml", {""}).has_value());
    // Nor does the program give it the bridge there.
    OnUi([&] { view->Navigate2(store); });
    OnUi([] {});
    EXPECT_FALSE(Call(*view, "ReErrorHtml", {""}).has_value());
  }
  // The store's view holds store pages the user goes to by a click, with the bridge; other
  // origins open in the default browser.
  Load(*storeView, "page.html");
  OnUi([&] { storeView->Navigate2(store); });
  OnUi([] {});
  // A clicked link within the store's origin stays in the store view and keeps the bridge.
  platform::headless::PageNavigates(storeView->GetWebView(), store + "issue/1/",
                                    platform::ui::Gesture::User);
  OnUi([] {});
  OnUi([&] { EXPECT_EQ(storeView->GetWebView()->GetUrl(), store + "issue/1/"); });
  EXPECT_TRUE(Call(*storeView, "ReErrorHtml", {""}).has_value());
  platform::headless::PageNavigates(storeView->GetWebView(), "http://127.0.0.2:18180/",
                                    platform::ui::Gesture::User);
  OnUi([] {});
  OnUi([&] { EXPECT_EQ(storeView->GetWebView()->GetUrl(), store + "issue/1/"); });
  EXPECT_EQ(platform::headless::TakeOpenedUrls(),
            std::vector<std::string>{"http://127.0.0.2:18180/"});
}

TEST_F(WebTest, ADataFolderWithABlankAndChineseInItsPathGetsTheBridgeInEitherForm) {
  const std::string folder = m_home.path() + "/a b/" + "中文" + "/";
  platform::fs::CreateFolders(Sys(folder.c_str()));
  HtmlViewTunables tunables = GetHtmlViewTunables();
  tunables.dataFolder = Sys(folder.c_str());
  // The tunables are set before the view is made, since the view is built after the change.
  SetHtmlViewTunables(tunables);
  auto view = MakeView<CMainHtmlView>();
  OnUi([&] { ASSERT_TRUE(view->CreateInDialog({0, 0, 10, 10}, m_main.get(), 1)); });
  const std::string escaped =
      "file://" + m_home.path() + "/a%20b/%E4%B8%AD%E6%96%87/Bookshelf2.html";
  // The same page is given as a plain path, as a file URL with percent-escaped UTF-8, and as a
  // file URL with the raw path. Each form must count as the data folder.
  for (const std::string& url : {Sys(folder.c_str()) + "Bookshelf2.html", escaped,
                                 "file://" + Sys(folder.c_str()) + "Bookshelf2.html"}) {
    OnUi([&] { view->Navigate2(url); });
    OnUi([] {});
    EXPECT_TRUE(Call(*view, "ReErrorHtml", {""}).has_value()) << url;
  }
}

TEST_F(WebTest, NewWindowsGoToTheDefaultBrowserAndAnEndedWebProcessReloadsThePage) {
  auto view = MakeView<CMainHtmlView>();
  Load(*view, "page.html");
  // A page's request for a new window opens the address in the default browser, not in the view.
  platform::headless::PageOpensWindow(view->GetWebView(), "http://127.0.0.1:18180/help.html");
  EXPECT_EQ(platform::headless::TakeOpenedUrls(),
            std::vector<std::string>{"http://127.0.0.1:18180/help.html"});
  // After the web process ends, the view reloads the same page once and has a document again.
  platform::headless::EndWebProcess(view->GetWebView());
  OnUi([] {});
  OnUi([&] {
    EXPECT_EQ(view->GetWebView()->CrashReloads(), 1);
    EXPECT_TRUE(view->HasDocument());
    EXPECT_EQ(view->GetWebView()->GetUrl(), "file://" + DataFolder() + "page.html");
  });
}

}  // namespace
}  // namespace webtest
