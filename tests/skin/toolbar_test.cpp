/*
 * Tests CMyToolBar on the headless platform. ToolBench writes a skin folder holding a two-colour
 * background and four tab strips. It then creates a visible, active RecordingParent, puts the
 * toolbar at {180,0,570,50} inside it and loads ToolBar.xml. RecordingParent collects the
 * kMsgNavigate wParams and caption double clicks that the toolbar passes up, so tests can check
 * exactly which commands each click, key or selection call produced. Every test runs its windows
 * inside OnUi. Checked() reports the pressed state of the four tabs in the order Home, MakeBook,
 * MyBook, Read.
 */
#include "platform/headless/headless.h"
#include "platform/text.h"
#include "skin/MyToolBar.h"
#include "tests/skin/SkinTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace platform;
using ui::Point;
using ui::Rect;
using skintest::FrameColour;
using B = CMyToolBar::Button;

// Index 0 is the active look (the background's top 50 rows) and index 1 the inactive look (its
// bottom 50 rows). FollowsTheParentsActivationLook indexes this array by activation state.
constexpr Argb kBackground[2] = {0xFF223344u, 0xFF99AABBu};

// A parent that records the messages 11000 the toolbar sends it.
class RecordingParent : public ui::CWndBase {
 public:
  // Holds the wParam of each navigation message, in the order they arrived.
  std::vector<std::uintptr_t> sent;
  std::vector<Point> doubleClicks;
  // Destroys the window in the body, before the recording vectors are destroyed.
  ~RecordingParent() override { DestroyWnd(); }

 protected:
  // Only caption hits are recorded. The point is kept as it arrives, which the toolbar tests
  // expect to be in parent coordinates.
  void OnNcLButtonDblClk(int hit, Point p) override {
    if (hit == ui::kHitCaption) doubleClicks.push_back(p);
  }
  // Returns 1 for every message, whether or not it was recorded.
  std::intptr_t OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t) override {
    if (message == CMyToolBar::kMsgNavigate) sent.push_back(wParam);
    return 1;
  }
};

// The program's toolbar layout: a 10 x 100 background (active half above), tabs of 85 x 39.
struct ToolBench {
  testsupport::TempDir dir;
  RecordingParent parent;
  CMyToolBar bar;
  // A tab's size is one frame of its strip. So "0,11,-1,-1" with 85 x 39 frames gives
  // {0,11,85,50}.
  ToolBench() {
    auto bg = Surface::Create(10, 100, kBackground[0]);
    bg->Fill({0, 50, 10, 100}, kBackground[1]);
    bg->SavePng(dir / "tool_bg.PNG");
    for (const char* name : {"webmag.png", "webbook.png", "myBook.png", "read.png"})
      skintest::WriteStrip(dir / name, 85, 39);
    testsupport::WriteFileOrDie(
        dir / "ToolBar.xml",
        skintest::SkinText("<item name=\"bg\" image=\"tool_bg.PNG\"/>\n"
                           "<item name=\"home\" rect=\"0,11,-1,-1\" image=\"webmag.png\"/>\n"
                           "<item name=\"make_book\" rect=\"85,11,-1,-1\" image=\"webbook.png\"/>\n"
                           "<item name=\"my_book\" rect=\"170,11,-1,-1\" image=\"myBook.png\"/>\n"
                           "<item name=\"read\" rect=\"283,11,-1,-1\" image=\"read.png\"/>\n"));
    ui::WindowOptions options;
    options.rect = {100, 100, 1227, 835};
    options.visible = true;
    EXPECT_TRUE(parent.CreateWnd(options));
    headless::Activate(parent.GetWnd());
    // The toolbar is 390 x 50 and sits 180 pixels in from the parent's left edge; the pixel tests
    // below add this 180.
    EXPECT_TRUE(bar.Create(parent.GetWnd(), {180, 0, 570, 50}));
    bar.SetSkinFolder(dir.path());
    EXPECT_TRUE(bar.LoadSkin("ToolBar.xml"));
  }
  // A full click at one point: move, press, release. Pressing and releasing at different points
  // sends nothing, as the login test shows.
  void Click(Point p) {
    const std::intptr_t at = ui::MakePointParam(p.x, p.y);
    bar.SendMsg(ui::kMsgMouseMove, 0, at);
    bar.SendMsg(ui::kMsgLButtonDown, 0, at);
    bar.SendMsg(ui::kMsgLButtonUp, 0, at);
  }
  std::vector<bool> Checked() {
    std::vector<bool> out;
    for (B b : {B::Home, B::MakeBook, B::MyBook, B::Read}) out.push_back(bar.GetButton(b).IsPressed());
    return out;
  }
};

// The windows are built and destroyed inside body, so all of their work goes through
// ui::InvokeOnUiThread while loop exists.
template <typename F>
void OnUi(F body) {
  headless::UiThread loop;
  ui::InvokeOnUiThread([&] { body(); });
}

TEST(ToolBar, LoadsTheSkinAndLaysOutTheTabs) {
  OnUi([] {
    ToolBench t;
    EXPECT_EQ(t.bar.GetButton(B::Home).GetRect(), (Rect{0, 11, 85, 50}));
    EXPECT_EQ(t.bar.GetButton(B::MakeBook).GetRect(), (Rect{85, 11, 170, 50}));
    EXPECT_EQ(t.bar.GetButton(B::MyBook).GetRect(), (Rect{170, 11, 255, 50}));
    EXPECT_EQ(t.bar.GetButton(B::Read).GetRect(), (Rect{283, 11, 368, 50}));
    // The reader tab starts hidden, even though its picture is loaded.
    EXPECT_FALSE(t.bar.GetButton(B::Read).IsVisible());
    EXPECT_FALSE(t.bar.GetButton(B::Outlog).IsVisible());
    EXPECT_FALSE(t.bar.GetButton(B::Login).HasPicture());  // not in the skin
    EXPECT_EQ(t.bar.GetButton(B::Home).GetKind(), ButtonKind::Tab);
    EXPECT_EQ(t.bar.GetButton(B::Login).GetKind(), ButtonKind::Push);
    EXPECT_EQ(static_cast<CIconButton&>(t.bar.GetButton(B::Username)).GetLabel(), "ss");
  });
}

// The messages are 11001 for Home, 11008 for MakeBook, 11003 for MyBook and 11004 for Read. A
// click on the already checked tab, on a hidden tab, or outside every tab adds nothing.
TEST(ToolBar, TabRuleOneTabCheckedAndOneMessagePerClick) {
  struct Step {
    Point click;
    std::vector<std::uintptr_t> sent;
    std::vector<bool> checked;
  };
  OnUi([] {
    ToolBench t;
    // After this call MyBook is checked, so the first click on MakeBook (85..170) changes the tab.
    t.bar.SelectShelfTab();
    EXPECT_TRUE(t.parent.sent.empty());  // selection sends nothing
    const std::vector<Step> steps{
        {{100, 30}, {11008}, {false, true, false, false}},          // book store
        {{100, 30}, {11008}, {false, true, false, false}},          // again: nothing
        {{20, 20}, {11008, 11001}, {true, false, false, false}},    // magazine store
        {{200, 45}, {11008, 11001, 11003}, {false, false, true, false}},
        {{300, 30}, {11008, 11001, 11003}, {false, false, true, false}},  // hidden reader
        {{5, 5}, {11008, 11001, 11003}, {false, false, true, false}},     // above the tabs
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
      t.Click(steps[i].click);
      EXPECT_EQ(t.parent.sent, steps[i].sent) << "step " << i;
      EXPECT_EQ(t.Checked(), steps[i].checked) << "step " << i;
    }
    // Showing the reader tab also checks it without sending anything: the count stays at 3 after a
    // click on it.
    t.bar.ShowReaderTab();
    EXPECT_EQ(t.Checked(), (std::vector<bool>{false, false, false, true}));
    t.Click({300, 30});  // the reader tab, already pressed
    EXPECT_EQ(t.parent.sent.size(), 3u);
    // This checks Home, so the following click on the reader tab is a real change and sends 11004.
    t.bar.SelectStoreTab();
    t.Click({300, 30});
    EXPECT_EQ(t.parent.sent.back(), 11004u);
    EXPECT_EQ(t.Checked(), (std::vector<bool>{false, false, false, true}));
    t.bar.HideReaderTab();
    EXPECT_FALSE(t.bar.GetButton(B::Read).IsVisible());
    // Hiding the reader and selecting a tab in code sends nothing: the count stays at 4.
    t.bar.SelectBookStoreTab();
    EXPECT_EQ(t.Checked(), (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(t.parent.sent.size(), 4u);
  });
}

TEST(ToolBar, EmptyStretchesBelongToTheCaption) {
  OnUi([] {
    ToolBench t;
    // Tabs are client area. Their right and bottom edges are exclusive, so (84,49) is the last
    // pixel of Home. Above the tabs (y below 11), the gap from 255 to 283, the hidden reader and
    // the far corner (389,49) all count as caption.
    const std::pair<Point, int> cases[] = {
        {{20, 30}, ui::kHitClient},   {{0, 11}, ui::kHitClient},    {{84, 49}, ui::kHitClient},
        {{20, 10}, ui::kHitCaption},  {{260, 30}, ui::kHitCaption}, {{300, 30}, ui::kHitCaption},
        {{389, 49}, ui::kHitCaption},
    };
    for (const auto& [p, hit] : cases)
      EXPECT_EQ(t.bar.SendMsg(ui::kMsgNcHitTest, 0, ui::MakePointParam(p.x, p.y)), hit)
          << p.x << "," << p.y;
    t.bar.ShowReaderTab();
    EXPECT_EQ(t.bar.SendMsg(ui::kMsgNcHitTest, 0, ui::MakePointParam(300, 30)), ui::kHitClient);
    // A double click there reaches the parent in its own coordinates.
    t.bar.SendMsg(ui::kMsgNcLButtonDblClk, ui::kHitCaption, ui::MakePointParam(380, 20));
    // The toolbar-local point (380,20) plus the 180 offset gives (560,20) in the parent.
    EXPECT_EQ(t.parent.doubleClicks, (std::vector<Point>{Point{560, 20}}));
  });
}

TEST(ToolBar, LoginPressedAndReleasedOutsideSendsNothing) {
  OnUi([] {
    ToolBench t;
    skintest::WriteStrip(t.dir / "login.png", 40, 20);
    testsupport::WriteFileOrDie(
        t.dir / "ToolBar3.xml",
        skintest::SkinText("<item name=\"bg\" image=\"tool_bg.PNG\"/>"
                           "<item name=\"login\" rect=\"-1,5,10,-1\" image=\"login.png\"/>"));
    t.bar.ReleaseSkin();
    ASSERT_TRUE(t.bar.LoadSkin("ToolBar3.xml"));
    t.bar.RefreshSkin();
    EXPECT_FALSE(t.bar.GetButton(B::Home).HasPicture());  // the old skin's tabs are gone
    // "-1,5,10,-1" on a 390-wide bar puts the right edge at 390 - 10 = 380. The 40 x 20 frame then
    // spans 340..380 and 5..25.
    EXPECT_EQ(t.bar.GetButton(B::Login).GetRect(), (Rect{340, 5, 380, 25}));
    // Pressing on Login, moving off it and releasing there sends nothing.
    t.bar.SendMsg(ui::kMsgLButtonDown, 0, ui::MakePointParam(350, 10));
    t.bar.SendMsg(ui::kMsgMouseMove, 0, ui::MakePointParam(100, 10));
    t.bar.SendMsg(ui::kMsgLButtonUp, 0, ui::MakePointParam(100, 10));
    EXPECT_TRUE(t.parent.sent.empty());
    t.Click({350, 10});
    EXPECT_EQ(t.parent.sent, std::vector<std::uintptr_t>{11005});
  });
}

TEST(ToolBar, FollowsTheParentsActivationLook) {
  OnUi([] {
    ToolBench t;
    t.bar.SelectStoreTab();
    ui::CWndBase other;
    ui::WindowOptions options;
    options.rect = {0, 0, 10, 10};
    ASSERT_TRUE(other.CreateWnd(options));
    for (int state = 0; state < 2; ++state) {
      // State 0 makes the parent active; state 1 activates the other window instead, which gives
      // the inactive look.
      headless::Activate(state == 0 ? t.parent.GetWnd() : other.GetWnd());
      auto s = headless::RenderWindow(*t.parent.GetWnd());
      SCOPED_TRACE(state);
      EXPECT_EQ(s->GetPixel(180 + 300, 5), kBackground[state]);
      EXPECT_EQ(s->GetPixel(180 + 389, 49), kBackground[state]);
      // Home is checked here, so it shows frame 2; make_book is unchecked and shows frame 0. The
      // frame's row follows the activation state.
      EXPECT_EQ(s->GetPixel(180 + 40, 30), FrameColour(2, state));   // checked home
      EXPECT_EQ(s->GetPixel(180 + 120, 30), FrameColour(0, state));  // make_book
      EXPECT_EQ(s->GetPixel(180 + 300, 30), kBackground[state]);     // hidden reader
      // The parent paints nothing, so the column just left of the toolbar stays black.
      EXPECT_EQ(s->GetPixel(179, 30), 0xFF000000u);                  // the parent paints nothing
    }
  });
}

TEST(ToolBar, A2500PixelToolbarIsPaintedToItsEnd) {
  OnUi([] {
    ToolBench t;
    t.bar.GetWnd()->SetRect({0, 0, 2500, 50});
    // The painting cache must be at least as wide as the window, otherwise the far columns would
    // not be painted from it.
    EXPECT_GE(t.bar.GetCacheWidth(), 2500);
    auto s = headless::RenderWindow(*t.bar.GetWnd());
    ASSERT_EQ(s->Width(), 2500);
    // The samples fall on both sides of 1920 and at the last column, 2499.
    for (int x : {0, 1000, 1919, 1920, 2400, 2499}) EXPECT_EQ(s->GetPixel(x, 5), kBackground[0]) << x;
    EXPECT_EQ(s->GetPixel(40, 30), FrameColour(0, 0));
  });
}

TEST(ToolBar, TheKeyboardChoosesTheNextShownTabRoundAndSendsItsCommand) {
  OnUi([] {
    ToolBench t;
    t.bar.SelectStoreTab();
    // The reader's tab is hidden until an issue opens: three tabs go round.
    struct Step {
      int step;
      std::uintptr_t sent;
      std::vector<bool> checked;
    };
    // Starting from Home, stepping forward goes MakeBook, MyBook, then wraps back to Home.
    // Stepping backward from Home wraps to MyBook. Each step sends the new tab's command and
    // checks that tab.
    const Step steps[] = {
        {1, 11008, {false, true, false, false}},  {1, 11003, {false, false, true, false}},
        {1, 11001, {true, false, false, false}},  {-1, 11003, {false, false, true, false}},
        {-1, 11008, {false, true, false, false}},
    };
    for (const Step& s : steps) {
      // Cleared before each step, so the check sees only that step's message.
      t.parent.sent.clear();
      t.bar.ChooseNextTab(s.step);
      EXPECT_EQ(t.parent.sent, std::vector<std::uintptr_t>{s.sent}) << s.step;
      EXPECT_EQ(t.Checked(), s.checked) << s.sent;
    }
    // With an issue open the reader's tab takes its turn after the shelf.
    t.bar.ShowReaderTab();
    t.parent.sent.clear();
    // From the checked reader tab, +1 wraps to Home (11001) and -1 comes back to the reader
    // (11004).
    t.bar.ChooseNextTab(1);
    t.bar.ChooseNextTab(-1);
    EXPECT_EQ(t.parent.sent, (std::vector<std::uintptr_t>{11001, 11004}));
    EXPECT_EQ(t.Checked(), (std::vector<bool>{false, false, false, true}));
  });
}

TEST(ToolBar, WithoutSkinTheToolbarIsBlackAndInert) {
  OnUi([] {
    RecordingParent parent;
    ui::WindowOptions options;
    options.rect = {0, 0, 600, 400};
    ASSERT_TRUE(parent.CreateWnd(options));
    testsupport::TempDir dir;
    CMyToolBar bar;
    ASSERT_TRUE(bar.Create(parent.GetWnd(), {180, 0, 570, 50}));
    bar.SetSkinFolder(dir.path());
    // The empty folder has no ToolBar.xml, so loading fails. Selecting, clicking and stepping then
    // send nothing, and the bar paints black.
    EXPECT_FALSE(bar.LoadSkin("ToolBar.xml"));
    bar.SelectStoreTab();
    bar.SendMsg(ui::kMsgLButtonDown, 0, ui::MakePointParam(20, 20));
    bar.ChooseNextTab(1);  // no tab to choose
    EXPECT_TRUE(parent.sent.empty());
    auto s = headless::RenderWindow(*bar.GetWnd());
    EXPECT_EQ(s->GetPixel(20, 20), 0xFF000000u);
  });
}

}  // namespace

TEST(ToolBar, TabsAreNamedPartsThatTheKeyboardMovesBetweenAndPresses) {
  OnUi([] {
    ToolBench t;
    t.bar.SelectStoreTab();
    // Each part becomes (name in UTF-8, role, checked, focused). This lambda is called again after
    // each change to see the current state.
    auto parts = [&] {
      std::vector<std::tuple<std::string, ui::AccessRole, bool, bool>> out;
      for (const ui::AccessPart& p : headless::AccessibleOf(*t.bar.GetWnd()).parts)
        out.emplace_back(platform::SystemToUtf8(p.name), p.role, p.checked, p.focused);
      return out;
    };
    using R = ui::AccessRole;
    const auto acc = headless::AccessibleOf(*t.bar.GetWnd());
    EXPECT_EQ(acc.role, R::ToolBar);
    EXPECT_EQ(platform::SystemToUtf8(acc.name), "工具栏");
    // The hidden reader tab and the buttons this skin lacks are not parts.
    using P = std::vector<std::tuple<std::string, R, bool, bool>>;
    EXPECT_EQ(parts(), (P{{"杂志商城", R::Tab, true, false},
                          {"图书商城", R::Tab, false, false},
                          {"我的书架", R::Tab, false, false}}));
    // The focus starts on the checked tab; the ring shows only while the toolbar has it.
    constexpr Argb kRing = ButtonRowLook{}.ring;
    // Before the toolbar has focus, the top-left pixel of the MakeBook tab shows its picture, not
    // the ring.
    EXPECT_EQ(headless::RenderWindow(*t.parent.GetWnd())->GetPixel(180 + 85, 11),
              FrameColour(0, 0));
    t.bar.SelectBookStoreTab();
    // Focus lands on the checked tab, MakeBook, which the part list reports as both checked and
    // focused.
    ASSERT_TRUE(t.bar.TakeFocus());
    EXPECT_EQ(parts(), (P{{"杂志商城", R::Tab, false, false},
                          {"图书商城", R::Tab, true, true},
                          {"我的书架", R::Tab, false, false}}));
    auto s = headless::RenderWindow(*t.parent.GetWnd());
    // The ring is drawn on the tab's outer edge, with a white line two pixels inside it.
    EXPECT_EQ(s->GetPixel(180 + 85, 11), kRing);
    EXPECT_EQ(s->GetPixel(180 + 87, 13), 0xFFFFFFFFu);          // the line inside the ring
    EXPECT_EQ(s->GetPixel(180 + 120, 30), FrameColour(2, 0));   // the picture is untouched
    // Right moves without sending; Enter presses as a click: one message, one checked tab.
    EXPECT_NE(t.bar.SendMsg(ui::kMsgKeyDown, ui::kKeyRight), 0);
    EXPECT_TRUE(t.parent.sent.empty());
    EXPECT_NE(t.bar.SendMsg(ui::kMsgKeyDown, ui::kKeyReturn), 0);
    EXPECT_EQ(t.parent.sent, std::vector<std::uintptr_t>{11003});
    EXPECT_EQ(t.Checked(), (std::vector<bool>{false, false, true, false}));
    // Space on the already checked MyBook sends nothing; the count stays at 1.
    EXPECT_NE(t.bar.SendMsg(ui::kMsgKeyDown, ui::kKeySpace), 0);  // already checked: nothing
    EXPECT_EQ(t.parent.sent.size(), 1u);
    // The reader's tab joins the row when it shows; Right from the shelf reaches it.
    t.bar.ShowReaderTab();
    EXPECT_EQ(parts().size(), 4u);
    EXPECT_EQ(std::get<0>(parts()[3]), "正在阅读");
    // Home moves the focus to the first part, and Left from there wraps to the last part, the
    // reader tab.
    EXPECT_NE(t.bar.SendMsg(ui::kMsgKeyDown, ui::kKeyHome), 0);
    EXPECT_NE(t.bar.SendMsg(ui::kMsgKeyDown, ui::kKeyLeft), 0);
    EXPECT_TRUE(std::get<3>(parts()[3]));
    // Assistive technology presses the magazine store, the first button it is told of.
    headless::AccessAction(*t.bar.GetWnd(), 0);
    EXPECT_EQ(t.parent.sent, (std::vector<std::uintptr_t>{11003, 11001}));
    EXPECT_EQ(t.Checked(), (std::vector<bool>{true, false, false, false}));
    // A view taking the focus ends the toolbar's.
    headless::FocusView(nullptr);
    headless::DropWindowFocus();
    EXPECT_FALSE(t.bar.HasFocus());
    // Without focus the key is not handled and returns 0. The ring is gone from MakeBook's corner
    // too.
    EXPECT_EQ(t.bar.SendMsg(ui::kMsgKeyDown, ui::kKeyRight), 0);
    EXPECT_EQ(headless::RenderWindow(*t.parent.GetWnd())->GetPixel(180 + 85, 11),
              FrameColour(0, 0));
  });
}
