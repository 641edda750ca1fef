// The main window on the desktops it meets: the views and the toolbar follow every size in the
// same change, the toolbar gives way to the caption buttons, maximise and edge drags go through
// a window manager where there is one, the close button does what the desktop allows, the
// system close ends the program, a mode switch from inside a toolbar click outlives the click,
// and Ctrl+Tab reaches every tab.
#include "app/HtmlNivoraApp.h"
#include "app/HtmlNivoraDlg.h"
#include "platform/headless/headless.h"
#include "store/UserInfo.h"
#include "tests/app/AppFakes.h"
#include "tests/skin/SkinTestUtil.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using namespace apptest;
using namespace platform;
using ui::Rect;

// The remembered account of a test (personal mode); cleared at the end.
struct PersonalUser {
  PersonalUser() {
    CUserInfo& user = CUserInfo::Instance();
    user.ClearUser();
    user.username = "u";
    user.password = "p";
    user.userid = "1";
    CUserInfo::SetClientMode(ClientMode::Personal);
  }
  ~PersonalUser() {
    CUserInfo::Instance().ClearUser();
    CUserInfo::SetClientMode(ClientMode::Enterprise);
  }
};

// A toolbar whose click can be played: the click sends the window its command (as the login
// button does, 11005) and notes whether the toolbar outlived the handler.
class ClickingToolbar : public FakeToolbar {
 public:
  using FakeToolbar::FakeToolbar;
  ~ClickingToolbar() override { *m_alive = false; }
  // Runs a click on the login button; answers whether the toolbar lived through it.
  bool ClickLogin(ui::Window* parent) {
    std::shared_ptr<bool> alive = m_alive;
    ui::SendMessage(parent, WM_APP_NAVIGATE, PAGE_LOGIN, 0);
    return *alive;
  }

 private:
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class ClickingParts : public FakeParts {
 public:
  explicit ClickingParts(Journal& journal) : FakeParts(journal), m_journal(journal) {}
  std::unique_ptr<IToolbar> CreateToolbar(ui::Window& parent, const Rect& r,
                                          const std::string& skinFile) override {
    FakeParts::CreateToolbar(parent, r, skinFile);  // its journal entry
    auto bar = std::make_unique<ClickingToolbar>(m_journal, r, skinFile);
    clicking = bar.get();
    toolbar = bar.get();
    return bar;
  }
  ClickingToolbar* clicking = nullptr;

 private:
  Journal& m_journal;
};

// The main window on fakes with a frame skin of the program's shape: caption buttons 34 x 54
// at 8, 42, 76 and 110 from the right, no MainSkin.xml (its defaults: views 2,54,2,2, the
// toolbar at 180 from the left, 390 x 50).
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CMainEventSink::Instance().Reopen();
    for (const char* name : {"close.png", "max.png", "min.png", "set.png"})
      skintest::WriteStrip(skin / name, 34, 54);
    skintest::WriteSolid(skin / "edge.png", 20, 120, 0xFF808080u);
    testsupport::WriteFileOrDie(
        skin / "WinSkin2.xml",
        skintest::SkinText("<item name=\"edge\" rect=\"2,54,2,2\" max_rect=\"2,0,2,2\" "
                           "image=\"edge.png\"/>\n"
                           "<item name=\"close\" rect=\"-1,0,8,-1\" image=\"close.png\"/>\n"
                           "<item name=\"max\" rect=\"-1,0,42,-1\" image=\"max.png\"/>\n"
                           "<item name=\"min\" rect=\"-1,0,76,-1\" image=\"min.png\"/>\n"
                           "<item name=\"set\" rect=\"-1,0,110,-1\" image=\"set.png\"/>\n"));
    services.skinFolder = skin.path() + "/";
  }
  void TearDown() override {
    Ui([this] { dlg.reset(); });
    CMainEventSink::Instance().Reopen();
  }
  void Ui(const std::function<void()>& task) { ui::InvokeOnUiThread(task); }
  void Make(IMainWindowParts& with) {
    MainWindowTunables tunables;
    tunables.skinFile = "WinSkin2.xml";
    Ui([&] {
      dlg = std::make_unique<CHtmlNivoraDlg>(with, services, tunables);
      dlg->SetSkinFolder(skin.path());
      ASSERT_TRUE(dlg->Create());
      dlg->GetWnd()->Show(ui::ShowMode::Normal);
    });
  }
  // The page views' rectangle and the toolbar's, as laid out now.
  Rect Views() {
    Rect r;
    Ui([&] {
      r = parts.mag->Rect();
      for (const Rect& other : {parts.book->Rect(), parts.shelf->Rect(), parts.read->Rect(),
                                parts.reader->Rect()})
        EXPECT_EQ(other, r);
    });
    return r;
  }
  Rect Toolbar() {
    Rect r;
    Ui([&] { r = parts.toolbar->Rect(); });
    return r;
  }
  Rect Caption(CSkinDlg::Caption which) {
    Rect r;
    Ui([&] { r = dlg->GetCaptionButton(which).GetRect(); });
    return r;
  }
  void Resize(int width, int height) {
    Ui([&] {
      const Rect w = dlg->GetWnd()->GetRect();
      dlg->GetWnd()->SetRect({w.left, w.top, w.left + width, w.top + height});
    });
  }
  Journal Take() {
    Journal out;
    Ui([&] { out.swap(journal); });
    return out;
  }
  // The client area less the frame's margins.
  static Rect Inside(int width, int height) { return {2, 54, width - 2, height - 2}; }

  testsupport::TempDir skin;
  headless::UiThread loop;
  PersonalUser user;
  Journal journal;
  FakeParts parts{journal};
  FakeServices services{journal};
  std::unique_ptr<CHtmlNivoraDlg> dlg;
};

TEST_F(WindowTest, ViewsAndToolbarFollowEverySizeAndTheToolbarGivesWayToTheCaptionButtons) {
  Make(parts);
  struct Case {
    int width, height;
    int toolbarRight;  // the toolbar's own 390 wide, or up to the settings button
  };
  for (const Case& c : {Case{1127, 735, 570}, Case{714, 500, 570}, Case{700, 500, 556},
                        Case{500, 400, 356}, Case{1600, 1000, 570}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    Resize(c.width, c.height);
    EXPECT_EQ(Views(), Inside(c.width, c.height));
    EXPECT_EQ(Toolbar(), (Rect{180, 0, c.toolbarRight, 50}));
    // Each caption button lies in the window, right of the toolbar.
    for (auto which : {CSkinDlg::Caption::Set, CSkinDlg::Caption::Min, CSkinDlg::Caption::Max,
                       CSkinDlg::Caption::Close}) {
      const Rect b = Caption(which);
      EXPECT_GE(b.left, Toolbar().right);
      EXPECT_LE(b.right, c.width);
      EXPECT_EQ(b.Height(), 54);
    }
  }
}

TEST_F(WindowTest, MaximiseRestoreAndEdgeDragsGoThroughAWindowManagerAndTheViewsFollow) {
  struct World {
    const char* name;
    headless::Desktop desktop;
    Rect maximised;  // where the maximised window lies (the work area is 0,0,1920,1040)
    bool handsDragsOver;
  };
  for (const World& w : {World{"bare X server", {false, true}, {-2, 0, 1922, 1042}, false},
                         World{"window manager", {true, true}, {0, 0, 1920, 1040}, true}}) {
    SCOPED_TRACE(w.name);
    headless::SetDesktop(w.desktop);
    headless::SetWorkArea({0, 0, 1920, 1040});
    Make(parts);
    Rect before;
    Ui([&] { before = dlg->GetWnd()->GetRect(); });
    Ui([&] { dlg->SendMsg(ui::kMsgCommand, CSkinDlg::kCmdMax); });
    Ui([&] {
      EXPECT_TRUE(dlg->IsMaximised());
      EXPECT_EQ(dlg->GetWnd()->GetRect(), w.maximised);
    });
    EXPECT_EQ(Views(), Inside(w.maximised.Width(), w.maximised.Height()));
    Ui([&] { dlg->SendMsg(ui::kMsgCommand, CSkinDlg::kCmdMax); });
    Ui([&] {
      EXPECT_FALSE(dlg->IsMaximised());
      EXPECT_EQ(dlg->GetWnd()->GetRect(), before);
    });
    EXPECT_EQ(Views(), Inside(before.Width(), before.Height()));
    // The bottom-right corner: the window manager's drag, or the frame's own resize.
    const ui::Point corner{before.Width() - 1, before.Height() - 1};
    Ui([&] {
      EXPECT_EQ(dlg->SendMsg(ui::kMsgNcHitTest, 0, ui::MakePointParam(corner.x, corner.y)),
                ui::kHitBottomRight);
      dlg->SendMsg(ui::kMsgNcLButtonDown, ui::kHitBottomRight,
                   ui::MakePointParam(corner.x, corner.y));
      EXPECT_EQ(dlg->IsResizing(), !w.handsDragsOver);
      dlg->SendMsg(ui::kMsgLButtonUp, 0, ui::MakePointParam(corner.x, corner.y));
    });
    EXPECT_EQ(headless::TakeResizeDrags(),
              w.handsDragsOver ? std::vector<int>{ui::kHitBottomRight} : std::vector<int>{});
    Ui([&] { dlg.reset(); });
  }
}

TEST_F(WindowTest, TheCloseButtonHidesMinimisesOrEndsByWhatTheDesktopOffers) {
  struct Case {
    const char* desktop;
    bool tray;
    bool minimise;
    const char* want;  // "hidden", "minimised" or "ended"
  };
  const Case cases[] = {
      {"a tray", true, true, "hidden"},
      {"no tray (GNOME), or a bare X server", false, true, "minimised"},
      {"neither a tray nor a minimised state (sway)", false, false, "ended"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desktop);
    headless::SetDesktop({true, c.minimise});
    headless::SetTrayHostAvailable(c.tray);
    Make(parts);
    Take();
    // The close button, and a page's MyClose, give the same command.
    Ui([&] { dlg->SendMsg(ui::kMsgCommand, CMD_CLOSE_BUTTON); });
    Ui([&] {
      const std::string got = dlg->EndCode() == 1          ? "ended"
                              : dlg->GetWnd()->IsMinimised() ? "minimised"
                              : !dlg->GetWnd()->IsVisible()  ? "hidden"
                                                             : "nothing";
      EXPECT_EQ(got, c.want);
    });
    // Ending stops the transfers, as the tray's exit does; their ".temp" files stay.
    const Journal j = Take();
    EXPECT_EQ(std::count(j.begin(), j.end(), "StopAllTransfersAndWait"),
              std::string(c.want) == "ended" ? 1 : 0);
    Ui([&] { dlg.reset(); });
  }
  headless::SetTrayHostAvailable(true);
}

TEST_F(WindowTest, TheSystemCloseEndsTheProgramWithoutStoppingTransfers) {
  // Alt+F4, the window manager's close, WM_DELETE_WINDOW: whatever the tray.
  for (bool tray : {true, false}) {
    headless::SetTrayHostAvailable(tray);
    Make(parts);
    Take();
    Ui([&] { dlg->SendMsg(ui::kMsgClose); });
    Ui([&] { EXPECT_EQ(dlg->EndCode(), 2) << tray; });
    EXPECT_EQ(Take(), Journal{});
    Ui([&] { dlg.reset(); });
  }
  headless::SetTrayHostAvailable(true);
}

TEST_F(WindowTest, AModeSwitchFromInsideAToolbarClickRebuildsTheToolbarOnlyAfterTheClick) {
  ClickingParts clicking(journal);
  // The login button's dialog logs in in the other mode (the dialog only sets the flag).
  clicking.loginAnswer = [] {
    CUserInfo::SetClientMode(ClientMode::Enterprise);
    SendAppEvent(LoggedInEvent{});
    return 1;
  };
  Make(clicking);
  Take();
  bool lived = false;
  Ui([&] { lived = clicking.clicking->ClickLogin(dlg->GetWnd()); });
  EXPECT_TRUE(lived);
  // Then the toolbar of the new mode comes, on the section shown.
  const Journal j = Take();
  ASSERT_GE(j.size(), 2u);
  EXPECT_EQ(j[j.size() - 2], "create toolbar ToolBar.xml");
  EXPECT_EQ(j.back(), "toolbar.SelectStoreTab()");
}

TEST_F(WindowTest, CtrlTabAndCtrlPageKeysChooseTheNextOrPreviousTab) {
  Make(parts);
  Take();
  struct Key {
    std::uintptr_t key;
    const char* want;
  };
  const Key keys[] = {
      {ui::kKeyTab | ui::kKeyCtrl, "toolbar.ChooseNextTab(1)"},
      {ui::kKeyTab | ui::kKeyCtrl | ui::kKeyShift, "toolbar.ChooseNextTab(-1)"},
      {ui::kKeyPageDown | ui::kKeyCtrl, "toolbar.ChooseNextTab(1)"},
      {ui::kKeyPageUp | ui::kKeyCtrl, "toolbar.ChooseNextTab(-1)"},
  };
  for (const Key& k : keys) {
    Ui([&] { EXPECT_FALSE(headless::PressKey(dlg->GetWnd(), k.key)); });
    EXPECT_EQ(Take(), Journal{k.want});
  }
}

TEST(AppCommandLine, ARelativePathIsMadeAbsoluteForTheRunningInstance) {
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"-p ./issue.exe", "-p /home/u/Downloads/issue.exe"},
      {"-p issue.exe", "-p /home/u/Downloads/issue.exe"},
      {"-p ././sub/a b.exe", "-p /home/u/Downloads/sub/a b.exe"},
      {"-p ../issue.exe", "-p /home/u/Downloads/../issue.exe"},
      {"-p /abs/issue.exe", "-p /abs/issue.exe"},
      {"", ""},
      {"-p ", "-p "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CHtmlNivoraApp::AbsoluteCommandLine(c.text, "/home/u/Downloads"), c.want) << c.text;
  EXPECT_EQ(CHtmlNivoraApp::AbsoluteCommandLine("-p issue.exe", "/"), "-p /issue.exe");
}

}  // namespace
