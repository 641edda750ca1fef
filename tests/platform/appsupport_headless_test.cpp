// The headless backend's window icons, key routing and tray host, as the main window uses them.
#include "platform/headless/headless.h"
#include "platform/surface.h"
#include "platform/webview.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

TEST(HeadlessAppSupport, IconsKeysAndTheTrayHost) {
  headless::UiThread loop;
  testsupport::TempDir dir;
  ASSERT_TRUE(Surface::Create(16, 16, 0xFF112233u)->SavePng(dir / "i16.png"));
  ui::InvokeOnUiThread([&] {
    std::vector<std::uintptr_t> windowKeys;
    auto window = ui::CreateWindow({}, [&](unsigned msg, std::uintptr_t w, std::intptr_t) {
      if (msg == ui::kMsgKeyDown) windowKeys.push_back(w);
      return std::intptr_t{0};
    });
    EXPECT_TRUE(ui::SetWindowIcon(*window, {dir / "i16.png", dir / "none.png"}));
    EXPECT_EQ(headless::GetWindowIcon(window.get()), std::vector<std::string>{dir / "i16.png"});
    EXPECT_FALSE(ui::SetWindowIcon(*window, {dir / "none.png"}));

    ui::WebViewOptions vo;
    auto view = ui::CreateWebView(*window, vo);
    // Without a focused page the window hears Enter; with one, the page does.
    headless::FocusView(nullptr);
    EXPECT_FALSE(headless::PressKey(window.get(), ui::kKeyReturn));
    EXPECT_EQ(windowKeys, std::vector<std::uintptr_t>{ui::kKeyReturn});
    headless::FocusView(view.get());
    EXPECT_TRUE(headless::PressKey(window.get(), ui::kKeyReturn));
    EXPECT_EQ(windowKeys.size(), 1u);
    EXPECT_EQ(headless::KeysOf(view.get()), std::vector<std::uintptr_t>{ui::kKeyReturn});
    // A hidden page keeps nothing: the window hears it again.
    view->Show(false);
    EXPECT_FALSE(headless::PressKey(window.get(), ui::kKeyReturn));
    EXPECT_EQ(windowKeys.size(), 2u);
    headless::FocusView(nullptr);

    auto tray = ui::CreateTrayIcon(*window, 2025, "tip", "", {});
    ASSERT_TRUE(tray);
    EXPECT_TRUE(tray->IsShown());
    headless::SetTrayHostAvailable(false);
    EXPECT_FALSE(tray->IsShown());
    headless::SetTrayHostAvailable(true);
  });
}

}  // namespace
