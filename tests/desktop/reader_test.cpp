// The reader host on the desktop: a real issue file made by muravel-pack, opened in the real
// reader view (our HTML5 reader, installed under the name "Read.Swf"), served by the embedded
// server. The movie asks for its variables and shows page 1; screenshots go to test-output/.
#include "base/AppPaths.h"
#include "content/MyMemFile.h"
#include "platform/text.h"
#include "store/UserInfo.h"
#include "reader/FlashPlayerWnd.h"
#include "reader/IssueOpener.h"
#include "reader/ReadHtmlView.h"
#include "reader/ReaderTunables.h"
#include "tests/desktop/DesktopTest.h"
#include "web/AppEvents.h"
#include "web/KelvHtmlView.h"

#include <gtest/gtest.h>

namespace desktoptest {
namespace {

namespace ui = platform::ui;

// A page picture (made into PNG by rsvg-convert): a coloured head with the page number, lines of "text" below.
std::string PageSvg(int n) {
  const int hue = (n * 47) % 360;
  std::string lines;
  for (int i = 0; i < 16; ++i) {
    const int width = i % 5 == 4 ? 260 : 500;
    lines += "<rect x='50' y='" + std::to_string(400 + i * 24) + "' width='" +
             std::to_string(width) + "' height='9' rx='4' fill='#c9c5bc'/>";
  }
  return "<svg xmlns='http://www.w3.org/2000/svg' width='600' height='820' viewBox='0 0 600 820'>"
         "<rect width='600' height='820' fill='#fbfaf6'/>"
         "<rect width='600' height='300' fill='hsl(" + std::to_string(hue) + ",45%,42%)'/>"
         "<text x='300' y='200' font-family='sans-serif' font-size='150' font-weight='bold' "
         "fill='#fff' text-anchor='middle'>" + std::to_string(n) + "</text>"
         "<text x='50' y='362' font-family='sans-serif' font-size='30' font-weight='bold' "
         "fill='#2b2b2b'>Page " + std::to_string(n) + "</text>" + lines + "</svg>";
}

// The issue folder: the page index (the stand-in store's format), pictures and view pages.
// Each test reads in an application folder of its own: the reader remembers where an issue was
// left (ReadLog.ini), and an issue opened again opens there.
class FreshAppFolder {
 public:
  explicit FreshAppFolder(const std::string& folder) {
    CAppPaths::Instance().SetRoamingFolderForTest(folder);
    CAppPaths::Instance().InitPaths();
  }
  ~FreshAppFolder() { CAppPaths::Instance().SetRoamingFolderForTest(""); }
};

void WriteIssueFolder(const testsupport::TempDir& dir, int pages) {
  const std::string folder = dir / "issue";
  ::mkdir(folder.c_str(), 0755);
  std::string entries;
  for (int n = 1; n <= pages; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "p%03d.png", n);
    testsupport::WriteFileOrDie(dir / "page.svg", PageSvg(n));
    testsupport::ChildProcess convert;
    ASSERT_TRUE(convert.Start({"rsvg-convert", "-o", folder + "/" + name, dir / "page.svg"}));
    ASSERT_EQ(convert.Wait(std::chrono::seconds(30)), 0);
    entries += "<page id=\"" + std::to_string(n) + "\" src=\"" + name +
               "\" width=\"600\" height=\"820\"/>\n";
  }
  testsupport::WriteFileOrDie(
      folder + "/stream",
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<XML>\n<configs>\n<config RW=\"0\" "
      "AllowSeeNumbers=\"" + std::to_string(pages) + "\" price=\"\" userprice=\"\" "
      "name=\"\xE6\x98\xA5\xE5\xA4\xA9\xE6\x9D\x82\xE5\xBF\x97\" date=\"2026\xE5\xB9\xB4\xE7\xAC\xAC"
      "3\xE6\x9C\x9F\"/>\n</configs>\n<pages>\n" + entries + "</pages>\n</XML>\n");
  testsupport::WriteFileOrDie(folder + "/view1.html", "<html><body>preview</body></html>");
  testsupport::WriteFileOrDie(folder + "/view2.html", "<html><body>whole</body></html>");
}

bool Pack(const std::vector<std::string>& args) {
  std::vector<std::string> argv{testsupport::BinaryDir() + "/tools/muravel-pack/muravel-pack"};
  argv.insert(argv.end(), args.begin(), args.end());
  testsupport::ChildProcess child;
  return child.Start(argv) && child.Wait(std::chrono::seconds(60)) == 0;
}

// The movie's state as JSON text (empty before it answers).
std::string ReaderState(ui::WebView* view) {
  std::string state;
  if (!view || !view->EvaluateScript(
                   "window.MuravelReader ? JSON.stringify(window.MuravelReader.state()) : ''",
                   &state))
    return {};
  return state;
}

bool AskedFor(ui::WebView* view, const char* name) {
  if (!view) return false;
  for (const ui::BridgeCall& c : view->BridgeLog())
    if (c.method == "FlashCall" && !c.args.empty() && c.args[0].find(name) != std::string::npos)
      return true;
  return false;
}

TEST(Reader, AnIssueFileOpensInTheRealReaderAndShowsPageOne) {
  testsupport::TempDir dir;
  FreshAppFolder appFolder(dir / "roaming");
  WriteIssueFolder(dir, 8);
  const std::string program = dir / "program";
  testsupport::WriteFileOrDie(program, std::string("\x7F" "ELF", 4) + std::string(64, '\1'));
  const std::string issue = dir / "issue.exe";
  ASSERT_TRUE(Pack({"issue", "--program", program, "--folder", dir / "issue", "--out", issue,
                    "--pid", "55435", "--name", "\xE6\x98\xA5\xE5\xA4\xA9", "--date", "3",
                    "--type", "mag", "--price-flag", "0", "--reader-kind", "0"}));
  // The reader as the program installs it: a file named like a Flash movie.
  const std::string movie = dir / "Read.Swf";
  testsupport::WriteFileOrDie(
      movie, testsupport::ReadFileOrDie(testsupport::BinaryDir() + "/pages/reader/reader.html"));

  ServerSettings settings;
  settings.port = 0;
  settings.selfTest = SelfTest::Skip;
  CMyMemFile& store = CMyMemFile::Instance();
  ASSERT_TRUE(store.StartServer(settings));
  HtmlViewTunables htmlTunables;
  htmlTunables.loopbackPort = store.Server().Port();
  htmlTunables.hosts.apiServer = htmlTunables.hosts.webServer =
      "http://127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort());
  SetHtmlViewTunables(htmlTunables);
  ReaderTunables readerTunables;
  readerTunables.moviePath = movie;
  SetReaderTunables(readerTunables);

  ui::WindowOptions options;
  options.rect = {0, 0, 1000, 700};
  options.visible = true;
  options.title = "MuravelV3.0";
  std::vector<std::intptr_t> switches;
  auto window = ui::CreateWindow(options, [&](unsigned message, std::uintptr_t code,
                                              std::intptr_t lParam) {
    if (message == WM_APP_NAVIGATE && code == PAGE_READER) switches.push_back(lParam);
    return std::intptr_t{0};
  });
  SetAppMainWindow(window.get());
  {
    CReadHtmlView readView;
    ASSERT_TRUE(readView.CreateInDialog({0, 0, 1000, 700}, window.get(), CReadHtmlView::kViewId,
                                        ViewParent::MainWindow));
    readView.Show(false);
    CFlashPlayerWnd reader;
    ASSERT_TRUE(reader.Create(*window, {0, 0, 1000, 700}));
    CIssueOpener opener(reader, readView);
    opener.OpenIssue(issue, "");
    EXPECT_EQ(switches, (std::vector<std::intptr_t>{1}));
    ASSERT_NE(reader.GetControl(), nullptr);
    ui::WebView* view = reader.GetControl()->GetView();
    // The movie asks for its variables, gets them, fetches the index and shows page 1.
    ASSERT_TRUE(WaitFor([&] { return AskedFor(view, "C_GetOpenMag"); }, 30s));
    std::string state;
    const bool shown = WaitFor(
        [&] {
          state = ReaderState(view);
          return state.find("\"pages\":[1]") != std::string::npos &&
                 state.find("\"settled\":true") != std::string::npos;
        },
        30s);
    EXPECT_TRUE(shown) << state;
    EXPECT_NE(state.find("\"failed\":0"), std::string::npos) << state;
    EXPECT_TRUE(AskedFor(view, "C_ShiftPath"));
    EXPECT_EQ(view->GetUrl(), "http://127.0.0.1:" + std::to_string(store.Server().Port()) +
                                  "/mag/55435/");
    // The movie has the keyboard: the first key the user presses turns the page.
    std::string focused;
    EXPECT_TRUE(view->EvaluateScript("String(document.hasFocus())", &focused));
    EXPECT_EQ(focused, "true");
    WaitFor([] { return false; }, 600ms);  // the frame reaches the screen
    EXPECT_TRUE(Screenshot(*window, OutputPath("readerhost-page1.png")));

    // The next page turns in the same movie.
    view->SendKey(ui::kKeyReturn);  // Enter turns to the next spread
    WaitFor([&] { return ReaderState(view).find("\"pages\":[2,3]") != std::string::npos; }, 10s);
    WaitFor([] { return false; }, 1500ms);
    EXPECT_TRUE(Screenshot(*window, OutputPath("readerhost-page2.png")));

    // Zoom from the keyboard: two steps in, to twice the fitted size; Escape fits again.
    constexpr std::uintptr_t kKeyEqual = 0x3d;  // the toolkit's "=" key, the unshifted "+"
    view->SendKey(kKeyEqual);
    view->SendKey(kKeyEqual);
    EXPECT_TRUE(WaitFor([&] {
      state = ReaderState(view);
      return state.find("\"zoom\":2,") != std::string::npos &&
             state.find("\"settled\":true") != std::string::npos;
    }, 10s)) << state;
    WaitFor([] { return false; }, 600ms);  // the pages are decoded again at the new size
    EXPECT_TRUE(Screenshot(*window, OutputPath("readerhost-zoom.png")));
    view->SendKey(ui::kKeyEscape);
    EXPECT_TRUE(WaitFor([&] { return ReaderState(view).find("\"zoom\":1,") != std::string::npos; },
                        10s));

    // A narrow window shows one page at a time, the page one was at.
    window->SetRect({0, 0, 560, 760});
    reader.SetRect({0, 0, 560, 760});
    EXPECT_TRUE(WaitFor([&] {
      state = ReaderState(view);
      return state.find("\"pages\":[2]") != std::string::npos &&
             state.find("\"spread\":false") != std::string::npos &&
             state.find("\"settled\":true") != std::string::npos;
    }, 10s)) << state;
    // The zoom level's note (shown for a moment after Escape) has gone.
    WaitFor([&] {
      std::string on;
      return view->EvaluateScript(
                 "String(document.getElementById('zoomTip').classList.contains('on'))", &on) &&
             on == "false";
    }, 5s);
    WaitFor([] { return false; }, 600ms);
    EXPECT_TRUE(Screenshot(*window, OutputPath("readerhost-single.png")));
  }
  SetAppMainWindow(nullptr);
  store.Clear();
  store.Server().Stop();
  SetReaderTunables({});
  SetHtmlViewTunables({});
}

bool PanelOpen(ui::WebView* view) {
  std::string open;
  return view->EvaluateScript("String(!document.getElementById('buy').hidden)", &open) &&
         open == "true";
}

// Buying in the reader: the preview ends after 16 pages with the buying panel; the stand-in
// store sells the issue to the demo account and the reader goes on at page 17 in the same movie.
TEST(Reader, BuyingInTheReaderContinuesAfterThePreview) {
  testsupport::TempDir dir;
  FreshAppFolder appFolder(dir / "roaming");
  WriteIssueFolder(dir, 20);
  const std::string program = dir / "program";
  testsupport::WriteFileOrDie(program, std::string("\x7F" "ELF", 4) + std::string(64, '\1'));
  const std::string issue = dir / "issue.exe";
  ASSERT_TRUE(Pack({"issue", "--program", program, "--folder", dir / "issue", "--out", issue,
                    "--pid", "55002", "--name", "n", "--date", "d", "--type", "mag",
                    "--price-flag", "1", "--reader-kind", "0", "--price", "6.00"}));
  const std::string movie = dir / "Read.Swf";
  testsupport::WriteFileOrDie(
      movie, testsupport::ReadFileOrDie(testsupport::BinaryDir() + "/pages/reader/reader.html"));
  testsupport::ChildProcess storeProcess;
  const int storePort = testsupport::FreeLoopbackPort();
  ASSERT_TRUE(storeProcess.Start({"python3",
                                  testsupport::SourceDir() + "/tools/demo-store/store.py",
                                  "--port", std::to_string(storePort), "--data", dir / "store",
                                  "--no-prebuild", "--quiet"}));
  ASSERT_TRUE(testsupport::WaitForPort(storePort, 30s));

  ServerSettings settings;
  settings.port = 0;
  settings.selfTest = SelfTest::Skip;
  CMyMemFile& store = CMyMemFile::Instance();
  ASSERT_TRUE(store.StartServer(settings));
  HtmlViewTunables htmlTunables;
  htmlTunables.loopbackPort = store.Server().Port();
  htmlTunables.hosts.apiServer = htmlTunables.hosts.webServer =
      "http://127.0.0.1:" + std::to_string(storePort);
  SetHtmlViewTunables(htmlTunables);
  ReaderTunables readerTunables;
  readerTunables.moviePath = movie;
  SetReaderTunables(readerTunables);
  CUserInfo& user = CUserInfo::Instance();
  user.userid = "1";  // the stand-in store's demo account, 100.00 on it
  user.password = "demo123";
  user.username = "ZGVtbw--";
  user.money = "100.00";

  ui::WindowOptions options;
  options.rect = {0, 0, 1000, 700};
  options.visible = true;
  auto window = ui::CreateWindow(options, [](unsigned, std::uintptr_t, std::intptr_t) {
    return std::intptr_t{0};
  });
  {
    CReadHtmlView readView;
    ASSERT_TRUE(readView.CreateInDialog({0, 0, 1000, 700}, window.get(), CReadHtmlView::kViewId,
                                        ViewParent::MainWindow));
    readView.Show(false);
    CFlashPlayerWnd reader;
    ASSERT_TRUE(reader.Create(*window, {0, 0, 1000, 700}));
    CIssueOpener opener(reader, readView);
    opener.OpenIssue(issue, "");
    ui::WebView* view = reader.GetControl()->GetView();
    std::string state;
    ASSERT_TRUE(WaitFor([&] {
      state = ReaderState(view);
      return state.find("\"pages\":[1]") != std::string::npos;
    }, 30s)) << state;
    EXPECT_NE(state.find("\"allowed\":16"), std::string::npos) << state;
    EXPECT_NE(state.find("\"preview\":true"), std::string::npos) << state;
    // To the end of the preview: its panel offers the purchase.
    constexpr std::uintptr_t kKeyEnd = 0xff57;  // the toolkit's End key: the last page one may see
    for (int i = 0; i < 20 && !PanelOpen(view); ++i) {
      view->SendKey(i == 0 ? kKeyEnd : ui::kKeyReturn);
      WaitFor([&] { return PanelOpen(view); }, 700ms);
    }
    ASSERT_TRUE(PanelOpen(view)) << ReaderState(view);
    WaitFor([] { return false; }, 600ms);
    EXPECT_TRUE(Screenshot(*window, OutputPath("readerhost-preview-end.png")));

    view->EvaluateScript(
        "setTimeout(function () { document.getElementById('buyBtn').click(); }, 0); 1", nullptr);
    const bool continued = WaitFor([&] {
      state = ReaderState(view);
      return state.find("\"preview\":false") != std::string::npos &&
             state.find("17") != std::string::npos && !PanelOpen(view) &&
             state.find("\"settled\":true") != std::string::npos;
    }, 30s);
    EXPECT_TRUE(continued) << state;
    EXPECT_NE(state.find("\"allowed\":20"), std::string::npos) << state;
    EXPECT_NE(state.find("\"failed\":0"), std::string::npos) << state;
    WaitFor([] { return false; }, 600ms);
    EXPECT_TRUE(Screenshot(*window, OutputPath("readerhost-bought.png")));
  }
  user.ClearUser();
  store.Clear();
  store.Server().Stop();
  SetReaderTunables({});
  SetHtmlViewTunables({});
}

TEST(Reader, AReaderFileThatCannotBeReadIsReportedInTheWindow) {
  testsupport::TempDir dir;
  ReaderTunables tunables;
  tunables.moviePath = dir / "ExeFiles/3/Read.Swf";
  SetReaderTunables(tunables);
  ui::WindowOptions options;
  options.rect = {0, 0, 1000, 700};
  options.visible = true;
  auto window = ui::CreateWindow(options, [](unsigned, std::uintptr_t, std::intptr_t) {
    return std::intptr_t{0};
  });
  {
    CFlashPlayerWnd reader;
    ASSERT_TRUE(reader.Create(*window, {0, 0, 1000, 700}));
    reader.OpenMovie("mag", "55435", ServerLocation::Loopback);
    ASSERT_NE(reader.GetControl(), nullptr);
    ui::WebView* view = reader.GetControl()->GetView();
    ASSERT_TRUE(WaitFor([&] { return view->HasDocument(); }));
    std::string text;
    ASSERT_TRUE(view->EvaluateScript("document.body.textContent", &text));
    EXPECT_NE(text.find(platform::Utf8ToSystem("阅读器未能打开")), std::string::npos) << text;
    WaitFor([] { return false; }, 400ms);
    EXPECT_TRUE(Screenshot(*window, OutputPath("readerhost-missing.png")));
  }
  SetReaderTunables({});
}

}  // namespace
}  // namespace desktoptest
