/*
 * Tests CSkinDlg, a frame window whose skin file sets its edge margins, its resize widths and
 * caption buttons placed from the right edge. The frame paints a nine-grid cut of the edge
 * picture, answers non-client hit tests, and either resizes itself or hands edge drags to a window
 * manager. It also maximises and restores, and exposes its caption buttons to the keyboard and
 * assistive technology. FrameBench writes a skin to a temporary folder, calls SetSkinFolder,
 * LoadSkin and then CreateFrame, and activates the window. Distinct colours let a pixel read name
 * the part or button frame that was drawn.
 */
#include "platform/headless/headless.h"
#include "platform/text.h"
#include "skin/SkinDlg.h"
#include "tests/skin/SkinTestUtil.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace platform;
using ui::Point;
using ui::Rect;
using skintest::FrameColour;

// Colours of the test frame picture: caption, border, bottom band and the right corner, active
// and inactive.
constexpr Argb kCaption[2] = {0xFF203040u, 0xFFA0A8B0u};
// Index 0 of each colour pair is the active half of the picture, and index 1 the inactive half.
constexpr Argb kBorder[2] = {0xFF102030u, 0xFF909090u};
constexpr Argb kBottom[2] = {0xFF304050u, 0xFFB0B0B0u};
constexpr Argb kCorner[2] = {0xFF405060u, 0xFFC0C0C0u};

// A frame skin like the program's: margins 2,54,2,2 in a 20 x 60 (per half) picture, caption
// buttons of 34 x 30, an icon of 40 x 54.
void WriteFrameSkin(const testsupport::TempDir& dir, const std::string& maxRect,
                    const std::string& edgeImage = "edge.png") {
  // Each 60-row half holds a caption band at rows 0..53 whose two right columns are the corner,
  // then four border rows and a two-row bottom band.
  auto edge = Surface::Create(20, 120);
  for (int half = 0; half < 2; ++half) {
    const int s = half * 60;
    edge->Fill({0, s, 20, s + 54}, kCaption[half]);
    edge->Fill({18, s, 20, s + 54}, kCorner[half]);
    edge->Fill({0, s + 54, 20, s + 58}, kBorder[half]);
    edge->Fill({0, s + 58, 20, s + 60}, kBottom[half]);
  }
  edge->SavePng(dir / "edge.png");
  for (const char* name : {"close.png", "max.png", "min.png", "set.png"})
    skintest::WriteStrip(dir / name, 34, 30);
  skintest::WriteStrip(dir / "ico.png", 40, 54);
  // Judging by the rects in LoadsTheFrameSkin, a caption item's third value is its distance from
  // the window's right edge. A -1 leaves the size to the picture's frame: close sits 8 pixels from
  // the right and 34 wide. The max_rect value becomes the resize widths.
  testsupport::WriteFileOrDie(
      dir / "WinSkin.xml",
      skintest::SkinText("<item name=\"edge\" rect=\"2,54,2,2\" max_rect=\"" + maxRect +
                         "\" image=\"" + edgeImage + "\"/>\n"
                         "<item name=\"icon\" rect=\"20,0,-1,-1\" image=\"ico.png\"/>\n"
                         "<item name=\"close\" rect=\"-1,0,8,-1\" image=\"close.png\"/>\n"
                         "<item name=\"max\" rect=\"-1,0,42,-1\" image=\"max.png\"/>\n"
                         "<item name=\"min\" rect=\"-1,0,76,-1\" image=\"min.png\"/>\n"
                         "<item name=\"set\" rect=\"-1,0,110,-1\" image=\"set.png\"/>\n"));
}

// A frame that records its commands after the frame's own handling.
class TestFrame : public CSkinDlg {
 public:
  using CSkinDlg::CSkinDlg;
  // Commands are recorded before the frame's own handling runs.
  std::vector<int> commands;
  int cancels = 0;

 protected:
  bool OnCommand(int id) override {
    commands.push_back(id);
    // Passing the command on keeps the frame's own actions, such as cancel on close and minimise.
    return CSkinDlg::OnCommand(id);
  }
  void OnCancel() override {
    ++cancels;
    CSkinDlg::OnCancel();
  }
};

struct FrameBench {
  testsupport::TempDir dir;
  TestFrame frame;
  // By default the window is 1000 x 700 at (100, 100), with resize widths 2, 0, 2, 2.
  explicit FrameBench(const std::string& maxRect = "2,0,2,2", Rect at = {100, 100, 1100, 800}) {
    WriteFrameSkin(dir, maxRect);
    // The work area is set before the frame exists. The maximise geometry is taken from it.
    headless::SetWorkArea({0, 0, 1920, 1040});
    frame.SetSkinFolder(dir.path());
    EXPECT_TRUE(frame.LoadSkin("WinSkin.xml"));
    ui::WindowOptions options;
    options.rect = at;
    options.visible = true;
    EXPECT_TRUE(frame.CreateFrame(options));
    // Activation makes painting use the active half and the active button row.
    headless::Activate(frame.GetWnd());
  }
  ui::Window& wnd() { return *frame.GetWnd(); }
  std::unique_ptr<Surface> Render() { return headless::RenderWindow(wnd()); }
  // Packs the point into the message's second parameter. w carries values such as the hit code for
  // non-client button messages.
  std::intptr_t Send(unsigned msg, Point p, std::uintptr_t w = 0) {
    return frame.SendMsg(msg, w, ui::MakePointParam(p.x, p.y));
  }
};

template <typename F>
void OnUi(F body) {
  headless::UiThread loop;
  ui::InvokeOnUiThread([&] { body(); });
}

// Close's right edge is 1000 - 8 = 992, so it spans 958..992. Each following button sits another
// 34 to the left, and the icon takes its 40 x 54 frame at x 20. Hiding Set moves the left end of
// the button group to Min's 890. Close's command is 11001 and Set's is 11005.
TEST(SkinDlg, LoadsTheFrameSkin) {
  OnUi([] {
    FrameBench b;
    EXPECT_EQ(b.frame.GetFrameMargins(), (Rect{2, 54, 2, 2}));
    EXPECT_EQ(b.frame.GetResizeWidths(), (Rect{2, 0, 2, 2}));
    using C = CSkinDlg::Caption;
    EXPECT_EQ(b.frame.GetCaptionButton(C::Close).GetRect(), (Rect{958, 0, 992, 30}));
    EXPECT_EQ(b.frame.GetCaptionButton(C::Max).GetRect(), (Rect{924, 0, 958, 30}));
    EXPECT_EQ(b.frame.GetCaptionButton(C::Min).GetRect(), (Rect{890, 0, 924, 30}));
    EXPECT_EQ(b.frame.GetCaptionButton(C::Set).GetRect(), (Rect{856, 0, 890, 30}));
    EXPECT_EQ(b.frame.GetCaptionButton(C::Icon).GetRect(), (Rect{20, 0, 60, 54}));
    EXPECT_EQ(b.frame.GetCaptionButtonsLeft(), 856);
    b.frame.GetCaptionButton(C::Set).Hide(Repaint::No);
    EXPECT_EQ(b.frame.GetCaptionButtonsLeft(), 890);
    b.frame.GetCaptionButton(C::Set).Show(Repaint::No);
    EXPECT_EQ(b.frame.GetCaptionButton(C::Close).GetCommandId(), 11001);
    EXPECT_EQ(b.frame.GetCaptionButton(C::Set).GetCommandId(), 11005);
  });
}

// Activating another window makes the frame inactive, so the second pass expects the lower-half
// colours. The caption stretches across the window while the corner keeps the last two columns,
// 998 and 999. The sides, the bottom band at row 698 and the client fill are checked as well. The
// close button and the icon are drawn in the row matching the state.
TEST(SkinDlg, PaintsTheNineGridCutInBothActivationStates) {
  OnUi([] {
    FrameBench b;
    ui::WindowOptions other;
    other.rect = {0, 0, 50, 50};
    ui::CWndBase otherWnd;
    ASSERT_TRUE(otherWnd.CreateWnd(other));
    for (int state = 0; state < 2; ++state) {
      headless::Activate(state == 0 ? b.frame.GetWnd() : otherWnd.GetWnd());
      auto s = b.Render();
      SCOPED_TRACE(state == 0 ? "active" : "inactive");
      EXPECT_EQ(s->GetPixel(500, 10), kCaption[state]);
      EXPECT_EQ(s->GetPixel(0, 10), kCaption[state]);
      EXPECT_EQ(s->GetPixel(998, 10), kCorner[state]);  // the right corner at the window's end
      EXPECT_EQ(s->GetPixel(999, 53), kCorner[state]);
      EXPECT_EQ(s->GetPixel(0, 300), kBorder[state]);
      EXPECT_EQ(s->GetPixel(999, 300), kBorder[state]);
      EXPECT_EQ(s->GetPixel(500, 698), kBottom[state]);
      EXPECT_EQ(s->GetPixel(500, 300), SkinFrameLimits{}.clientColour);
      // The close button: the row of the state, frame 0.
      EXPECT_EQ(s->GetPixel(975, 15), FrameColour(0, state));
      EXPECT_EQ(s->GetPixel(40, 40), FrameColour(0, state));  // the icon
      EXPECT_EQ(s->GetPixel(975, 40), kCaption[state]);       // below the buttons
    }
  });
}

// With widths of 4 on a 1000 x 700 window, x < 4 is the left zone, x >= 996 the right, y < 4 the
// top and y >= 696 the bottom. Where two of these meet, a corner is reported. The rest of rows
// 4..53 is caption, except over a button or the icon, which report client so they receive mouse
// messages. SetResizable(false) turns the edges into client but keeps the caption.
TEST(SkinDlg, HitTestTableAtTheZoneBoundaries) {
  struct Case {
    Point p;
    int hit;
  };
  // A 1000 x 700 window with resize widths 4, 4, 4, 4 and a 54-pixel caption band.
  const Case cases[] = {
      {{2, 2}, ui::kHitTopLeft},      {{3, 3}, ui::kHitTopLeft},
      {{2, 350}, ui::kHitLeft},       {{0, 4}, ui::kHitLeft},
      {{0, 695}, ui::kHitLeft},       {{0, 696}, ui::kHitBottomLeft},
      {{4, 3}, ui::kHitTop},          {{995, 0}, ui::kHitTop},
      {{996, 0}, ui::kHitTopRight},   {{996, 350}, ui::kHitRight},
      {{999, 699}, ui::kHitBottomRight}, {{500, 696}, ui::kHitBottom},
      {{4, 4}, ui::kHitCaption},      {{995, 53}, ui::kHitCaption},
      {{500, 53}, ui::kHitCaption},   {{500, 54}, ui::kHitClient},
      {{995, 350}, ui::kHitClient},   {{500, 695}, ui::kHitClient},
      {{975, 15}, ui::kHitClient},    // on the close button
      {{975, 31}, ui::kHitCaption},   // just below it
      {{40, 40}, ui::kHitClient},     // on the icon
  };
  OnUi([&] {
    FrameBench b("4,4,4,4");
    for (const Case& c : cases) {
      EXPECT_EQ(b.Send(ui::kMsgNcHitTest, c.p), c.hit) << c.p.x << "," << c.p.y;
      // Resize zone codes start at kHitLeft, and only those are kept as the last hit. Caption and
      // client clear it.
      const bool zone = c.hit >= ui::kHitLeft;
      EXPECT_EQ(b.frame.GetLastHit(), zone ? c.hit : CSkinDlg::kHitNone);
    }
    b.frame.SetResizable(false);
    EXPECT_EQ(b.Send(ui::kMsgNcHitTest, {2, 2}), ui::kHitClient);
    EXPECT_EQ(b.Send(ui::kMsgNcHitTest, {500, 10}), ui::kHitCaption);
  });
}

// Moving the mouse over a zone sets its resize cursor, and opposite corners share one diagonal
// cursor. Both caption and client show the arrow.
TEST(SkinDlg, HitTestOnMotionShowsResizeCursors) {
  OnUi([] {
    FrameBench b("4,4,4,4");
    const std::pair<Point, ui::Cursor> cases[] = {
        {{1, 350}, ui::Cursor::ResizeLeftRight}, {{998, 350}, ui::Cursor::ResizeLeftRight},
        {{500, 1}, ui::Cursor::ResizeUpDown},    {{500, 698}, ui::Cursor::ResizeUpDown},
        {{1, 1}, ui::Cursor::ResizeTopLeft},     {{998, 698}, ui::Cursor::ResizeTopLeft},
        {{998, 1}, ui::Cursor::ResizeTopRight},  {{1, 698}, ui::Cursor::ResizeTopRight},
        {{500, 300}, ui::Cursor::Arrow},         {{500, 20}, ui::Cursor::Arrow},
    };
    for (const auto& [p, cursor] : cases) {
      headless::MoveMouse(b.wnd(), p);
      EXPECT_EQ(headless::CursorOf(b.wnd()), cursor) << p.x << "," << p.y;
    }
  });
}

// ResizeTarget computes the new rect from the zone, the cursor and the window rects; the same rect
// is passed for both here. Moves of 8 pixels or less on the left, right or bottom are ignored, and
// 3 or less at the top, while corners have no threshold. The width is held at a minimum of 500 and
// the height at 400, keeping the edge opposite the drag. In a corner drag, each axis is held on
// its own: cursor (500, 650) gives width 500 but height 550.
TEST(SkinDlg, PureResizeTable) {
  struct Case {
    const char* what;
    int hit;
    Point cursor;
    Rect want;
  };
  const Rect window{100, 100, 700, 600};  // 600 x 500
  const Case cases[] = {
      {"right to 450 wide keeps the left edge", ui::kHitRight, {550, 0}, {100, 100, 600, 600}},
      {"left to 450 wide keeps the right edge", ui::kHitLeft, {250, 0}, {200, 100, 700, 600}},
      {"right by 8 stays", ui::kHitRight, {708, 0}, window},
      {"right by 9 moves", ui::kHitRight, {709, 0}, {100, 100, 709, 600}},
      {"left by 8 stays", ui::kHitLeft, {92, 0}, window},
      {"left by 9 moves", ui::kHitLeft, {91, 0}, {91, 100, 700, 600}},
      {"top by 3 stays", ui::kHitTop, {0, 97}, window},
      {"top by 4 moves", ui::kHitTop, {0, 96}, {100, 96, 700, 600}},
      {"bottom by 8 stays", ui::kHitBottom, {0, 592}, window},
      {"bottom by 9 moves", ui::kHitBottom, {0, 591}, {100, 100, 700, 591}},
      {"bottom to 350 high keeps the top", ui::kHitBottom, {0, 450}, {100, 100, 700, 500}},
      {"top to 350 high keeps the bottom", ui::kHitTop, {0, 250}, {100, 200, 700, 600}},
      {"corner has no threshold", ui::kHitBottomRight, {701, 601}, {100, 100, 701, 601}},
      {"too narrow keeps the height change", ui::kHitBottomRight, {500, 650},
       {100, 100, 600, 650}},
      {"too low keeps the width change", ui::kHitTopLeft, {50, 300}, {50, 200, 700, 600}},
      {"exactly 500 counts as too narrow", ui::kHitRight, {600, 0}, {100, 100, 600, 600}},
      {"no zone changes nothing", CSkinDlg::kHitNone, {0, 0}, window},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CSkinDlg::ResizeTarget(c.hit, c.cursor, window, window, SkinFrameLimits{}), c.want)
        << c.what;
}

// The press on the right zone starts the frame's own resize with mouse capture. Moves use the
// global cursor position set by SetCursorPos, so the right edge goes to 1300, not 1200. A hit test
// during the drag keeps the running zone. Release ends the resize, drops the capture and clears
// the zone. The close button is then placed 8 from the new right edge, 500.
TEST(SkinDlg, ResizesItselfFromAnEdgeZone) {
  OnUi([] {
    FrameBench b;
    // Press on the right zone (x 998, 999 of the 1000-wide window), drag, release.
    EXPECT_EQ(b.Send(ui::kMsgNcHitTest, {999, 300}), ui::kHitRight);
    b.Send(ui::kMsgNcLButtonDown, {999, 300}, ui::kHitRight);
    EXPECT_TRUE(b.frame.IsResizing());
    EXPECT_TRUE(b.wnd().HasCapture());
    headless::SetCursorPos({1300, 400});
    b.Send(ui::kMsgMouseMove, {1200, 300});
    EXPECT_EQ(b.wnd().GetRect(), (Rect{100, 100, 1300, 800}));
    // Crossing into the client area does not change the zone of the running resize.
    b.Send(ui::kMsgNcHitTest, {500, 300});
    headless::SetCursorPos({350, 400});  // 250 wide: held at 500, the left edge kept
    b.Send(ui::kMsgMouseMove, {250, 300});
    EXPECT_EQ(b.wnd().GetRect(), (Rect{100, 100, 600, 800}));
    b.Send(ui::kMsgLButtonUp, {250, 300});
    EXPECT_FALSE(b.frame.IsResizing());
    EXPECT_FALSE(b.wnd().HasCapture());
    EXPECT_EQ(b.frame.GetLastHit(), CSkinDlg::kHitNone);
    // The caption buttons followed the new width.
    EXPECT_EQ(b.frame.GetCaptionButton(CSkinDlg::Caption::Close).GetRect(),
              (Rect{458, 0, 492, 30}));
    // The window system is told the minimum too.
    b.wnd().SetRect({0, 0, 300, 200});
    // A 300 x 200 request is held at the 500 x 400 minimum.
    EXPECT_EQ(b.wnd().GetRect(), (Rect{0, 0, 500, 400}));
  });
}

// MaximisedRect grows the work area by the resize widths on every side, pushing the edge zones off
// screen: {0, 0, 1920, 1040} with {2, 0, 2, 2} becomes {-2, 0, 1922, 1042}. That window is 1924
// wide, so close ends at 1916 and the last column, 1923, must show the corner. Restoring returns
// to the rect held before maximising. If the window is moved elsewhere, the flag drops, and the
// next restore goes back to that moved rect.
TEST(SkinDlg, MaximiseAndRestoreGeometryWithoutAWindowManager) {
  OnUi([] {
    FrameBench b;
    EXPECT_EQ(CSkinDlg::MaximisedRect({0, 0, 1920, 1040}, {2, 0, 2, 2}),
              (Rect{-2, 0, 1922, 1042}));
    EXPECT_EQ(CSkinDlg::MaximisedRect({100, 30, 1380, 1000}, {4, 4, 4, 4}),
              (Rect{96, 26, 1384, 1004}));
    // The maximise button.
    b.frame.SendMsg(ui::kMsgCommand, CSkinDlg::kCmdMax);
    EXPECT_TRUE(b.frame.IsMaximised());
    EXPECT_EQ(b.wnd().GetRect(), (Rect{-2, 0, 1922, 1042}));
    EXPECT_EQ(b.frame.GetCaptionButton(CSkinDlg::Caption::Close).GetRect(),
              (Rect{1882, 0, 1916, 30}));
    auto s = b.Render();
    EXPECT_EQ(s->GetPixel(1923, 10), kCorner[0]);  // the cache grew with the window
    b.frame.SendMsg(ui::kMsgCommand, CSkinDlg::kCmdMax);
    EXPECT_FALSE(b.frame.IsMaximised());
    EXPECT_EQ(b.wnd().GetRect(), (Rect{100, 100, 1100, 800}));
    // A double click on the caption maximises, another restores.
    b.Send(ui::kMsgNcLButtonDblClk, {500, 20}, ui::kHitCaption);
    EXPECT_TRUE(b.frame.IsMaximised());
    b.Send(ui::kMsgNcLButtonDblClk, {500, 20}, ui::kHitCaption);
    EXPECT_FALSE(b.frame.IsMaximised());
    EXPECT_EQ(b.wnd().GetRect(), (Rect{100, 100, 1100, 800}));
    // The flag follows the real geometry when something else moves the window.
    b.frame.ToggleMaximise();
    b.wnd().SetRect({10, 10, 900, 700});
    EXPECT_FALSE(b.frame.IsMaximised());
    b.frame.ToggleMaximise();
    EXPECT_TRUE(b.frame.IsMaximised());
    b.frame.ToggleMaximise();
    EXPECT_EQ(b.wnd().GetRect(), (Rect{10, 10, 900, 700}));
  });
}

TEST(SkinDlg, WhereAWindowManagerRunsMaximiseRestoreMinimiseAndEdgeDragsGoThroughIt) {
  OnUi([] {
    // A second flag of false is shown below to mean no minimised state, so this desktop both
    // manages windows and supports minimising.
    headless::SetDesktop({true, true});
    FrameBench b;
    // Maximised by the window manager: the work area itself, and the state it reports.
    b.frame.SendMsg(ui::kMsgCommand, CSkinDlg::kCmdMax);
    EXPECT_TRUE(b.wnd().IsMaximised());
    EXPECT_TRUE(b.frame.IsMaximised());
    // The window manager maximises to the work area exactly, with no widening, so close ends at
    // 1920 - 8 = 1912.
    EXPECT_EQ(b.wnd().GetRect(), (Rect{0, 0, 1920, 1040}));
    EXPECT_EQ(b.frame.GetCaptionButton(CSkinDlg::Caption::Close).GetRect(),
              (Rect{1878, 0, 1912, 30}));
    // A maximised window is not resized by its edges.
    EXPECT_EQ(b.Send(ui::kMsgNcHitTest, {1919, 500}), ui::kHitClient);
    b.Send(ui::kMsgNcLButtonDblClk, {500, 20}, ui::kHitCaption);
    EXPECT_FALSE(b.frame.IsMaximised());
    EXPECT_EQ(b.wnd().GetRect(), (Rect{100, 100, 1100, 800}));
    // An edge's press hands the drag to the window manager; the frame does not resize itself.
    EXPECT_EQ(b.Send(ui::kMsgNcHitTest, {999, 699}), ui::kHitBottomRight);
    b.Send(ui::kMsgNcLButtonDown, {999, 699}, ui::kHitBottomRight);
    // The drag is recorded as handed over with its zone, and the frame takes no capture of its
    // own.
    EXPECT_EQ(headless::TakeResizeDrags(), std::vector<int>{ui::kHitBottomRight});
    EXPECT_FALSE(b.frame.IsResizing());
    EXPECT_FALSE(b.wnd().HasCapture());
    b.frame.SendMsg(ui::kMsgCommand, CSkinDlg::kCmdMin);
    EXPECT_TRUE(b.wnd().IsMinimised());
  });
  // Each block runs on its own loop with a fresh desktop setting and a fresh frame.
  OnUi([] {
    // A desktop without a minimised state (sway) ignores the minimise button's request.
    headless::SetDesktop({true, false});
    FrameBench b;
    b.frame.SendMsg(ui::kMsgCommand, CSkinDlg::kCmdMin);
    EXPECT_FALSE(b.wnd().IsMinimised());
    EXPECT_TRUE(b.wnd().IsVisible());
    // Without a window manager the frame resizes itself: nothing is handed over.
    headless::SetDesktop({});
    b.Send(ui::kMsgNcHitTest, {999, 699});
    b.Send(ui::kMsgNcLButtonDown, {999, 699}, ui::kHitBottomRight);
    EXPECT_TRUE(b.frame.IsResizing());
    EXPECT_TRUE(headless::TakeResizeDrags().empty());
  });
}

TEST(SkinDlg, CaptionButtonsSendTheirCommands) {
  OnUi([] {
    FrameBench b;
    // A click needs the move first so the button under the point has hover before the press.
    auto click = [&](Point p) {
      b.Send(ui::kMsgMouseMove, p);
      b.Send(ui::kMsgLButtonDown, p);
      b.Send(ui::kMsgLButtonUp, p);
    };
    // Close sends 11001 and the frame's cancel hides the window, so it is shown again before the
    // next clicks.
    click({975, 15});   // close: the cancel operation
    EXPECT_EQ(b.frame.commands, std::vector<int>{11001});
    EXPECT_EQ(b.frame.cancels, 1);
    EXPECT_FALSE(b.wnd().IsVisible());
    b.wnd().Show(ui::ShowMode::Normal);
    click({870, 15});   // settings: passed on, no action of the frame
    click({40, 20});    // the icon
    click({900, 15});   // minimise
    EXPECT_TRUE(b.wnd().IsMinimised());
    // The icon sends 11004 and minimise sends 11003, while settings causes no frame action.
    EXPECT_EQ(b.frame.commands, (std::vector<int>{11001, 11005, 11004, 11003}));
    // Press inside, release outside: nothing.
    b.Send(ui::kMsgLButtonDown, {940, 15});
    // Max, pressed at 924..958, shows frame 2, but releasing over the client sends nothing and
    // frees the capture.
    EXPECT_EQ(b.frame.GetCaptionButton(CSkinDlg::Caption::Max).GetFrame(), 2);
    b.Send(ui::kMsgLButtonUp, {500, 300});
    EXPECT_EQ(b.frame.commands.size(), 4u);
    EXPECT_FALSE(b.wnd().HasCapture());
    // Hover, then leaving the window: no button keeps its hover look.
    b.Send(ui::kMsgMouseMove, {940, 15});
    EXPECT_EQ(b.frame.GetCaptionButton(CSkinDlg::Caption::Max).GetFrame(), 1);
    EXPECT_EQ(b.Render()->GetPixel(940, 15), FrameColour(1, 0));
    // A mouse leave on the frame resets every button's hover look, and the repaint shows it.
    b.frame.SendMsg(ui::kMsgMouseLeave);
    EXPECT_EQ(b.frame.GetCaptionButton(CSkinDlg::Caption::Max).GetFrame(), 0);
    EXPECT_EQ(b.Render()->GetPixel(940, 15), FrameColour(0, 0));
  });
}

// Each hostile skin must load without harm, leave the margins within 0..maxMargin, and let the
// frame be created, rendered, hit-tested, hovered, reloaded and grown. The cases are a picture
// path leaving the folder, huge or negative margins, a 1 x 1 picture, surfaces too large to make,
// and a file that is not a picture.
TEST(SkinDlg, HostileSkinsNeverCrashOrLeaveTheFolder) {
  struct Case {
    const char* what;
    std::string items;
    SkinFrameLimits limits;
  };
  SkinFrameLimits noRoom;
  // Raising the limit lets the 90000 margins through, so the failure falls on making the surfaces.
  noRoom.maxMargin = 100000;  // surfaces too large to make
  const Case cases[] = {
      {"picture outside the folder",
       "<item name=\"edge\" rect=\"2,54,2,2\" image=\"../edge.png\"/>", {}},
      {"huge margins", "<item name=\"edge\" rect=\"90000,90000,90000,90000\" "
                       "max_rect=\"90000,90000,90000,90000\" image=\"edge.png\"/>", {}},
      {"one-pixel picture", "<item name=\"edge\" rect=\"2,54,2,2\" image=\"tiny.png\"/>"
                            "<item name=\"close\" rect=\"-1,0,8,-1\" image=\"tiny.png\"/>", {}},
      {"negative margins", "<item name=\"edge\" rect=\"-5,-5,-5,-5\" max_rect=\"-9,-9,-9,-9\" "
                           "image=\"edge.png\"/>", {}},
      {"surfaces that cannot be made",
       "<item name=\"edge\" rect=\"90000,90000,2,2\" image=\"edge.png\"/>", noRoom},
      {"not a picture", "<item name=\"edge\" rect=\"2,54,2,2\" image=\"WinSkin.xml\"/>", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OnUi([&] {
      testsupport::TempDir dir;
      WriteFrameSkin(dir, "2,0,2,2");
      skintest::WriteSolid(dir / "tiny.png", 1, 1, 0xFFFF0000u);
      // This overwrites the good skin written just above while the pictures stay, so only the
      // items differ between cases.
      testsupport::WriteFileOrDie(dir / "WinSkin.xml", skintest::SkinText(c.items));
      TestFrame frame(c.limits);
      frame.SetSkinFolder(dir.path());
      frame.LoadSkin("WinSkin.xml");
      const Rect m = frame.GetFrameMargins();
      EXPECT_LE(m.left, c.limits.maxMargin);
      EXPECT_GE(m.left, 0);
      ui::WindowOptions options;
      options.rect = {0, 0, 800, 600};
      ASSERT_TRUE(frame.CreateFrame(options));
      auto s = headless::RenderWindow(*frame.GetWnd());
      ASSERT_TRUE(s);
      // No frame picture part was drawn; nothing red from the tiny picture either.
      EXPECT_NE(s->GetPixel(400, 10), kCaption[0]);
      EXPECT_NE(s->GetPixel(795, 15), 0xFFFF0000u);
      frame.SendMsg(ui::kMsgNcHitTest, 0, ui::MakePointParam(1, 1));
      frame.SendMsg(ui::kMsgMouseMove, 0, ui::MakePointParam(790, 10));
      frame.ReloadSkin();
      // Growing to 2100 x 1200 after ReloadSkin checks that rendering still works at a new size.
      frame.GetWnd()->SetRect({0, 0, 2100, 1200});
      EXPECT_TRUE(headless::RenderWindow(*frame.GetWnd()));
    });
  }
}

// LoadSkin is followed by ReloadSkin so the new skin applies to the existing window. The green
// edge fills the caption, and x 2 now lies inside the 3-pixel left border. Close's rect
// "-1,2,4,-1" puts it 4 from the right edge, 996, and 2 from the top.
TEST(SkinDlg, ReloadSkinSwitchesToAnotherSkinOnTheLiveWindow) {
  OnUi([] {
    FrameBench b;
    auto edge = Surface::Create(20, 120, 0xFF00AA00u);
    edge->SavePng(b.dir / "green.png");
    testsupport::WriteFileOrDie(
        b.dir / "WinSkin2.xml",
        skintest::SkinText("<item name=\"edge\" rect=\"3,40,3,3\" max_rect=\"2,0,2,2\" "
                           "image=\"green.png\"/><item name=\"close\" rect=\"-1,2,4,-1\" "
                           "image=\"close.png\"/>"));
    ASSERT_TRUE(b.frame.LoadSkin("WinSkin2.xml"));
    b.frame.ReloadSkin();
    auto s = b.Render();
    EXPECT_EQ(s->GetPixel(500, 10), 0xFF00AA00u);
    EXPECT_EQ(s->GetPixel(2, 300), 0xFF00AA00u);
    EXPECT_EQ(b.frame.GetCaptionButton(CSkinDlg::Caption::Close).GetRect(),
              (Rect{962, 2, 996, 32}));
    EXPECT_EQ(s->GetPixel(980, 15), FrameColour(0, 0));
  });
}

}  // namespace

namespace {

// The parts assistive technology hears of the frame: name, role, checked, focused.
struct PartView {
  std::string name;
  ui::AccessRole role;
  bool checked;
  bool focused;
  // The defaulted equality lets whole part lists compare in one expectation.
  bool operator==(const PartView&) const = default;
};
// Part names are converted from the system encoding to UTF-8 so they compare with UTF-8 literals.
std::vector<PartView> PartsOf(const ui::Window& wnd) {
  std::vector<PartView> out;
  for (const ui::AccessPart& p : headless::AccessibleOf(wnd).parts)
    out.push_back({platform::SystemToUtf8(p.name), p.role, p.checked, p.focused});
  return out;
}
// kRing is the ring colour of a default ButtonRowLook.
constexpr Argb kRing = ButtonRowLook{}.ring;

}  // namespace

// The four caption buttons are told to assistive technology as parts, in row order: settings,
// minimise, maximise as a toggle, and close. The icon is not among them. Once TakeCaptionFocus
// succeeds, a ring is drawn at the focused button's top-left pixel. Left and Right wrap round the
// row, Down steps like Right, and Tab goes unused and returns 0. Space and Enter press the focused
// button. Part actions press by index, and indexes out of range do nothing. Losing window focus
// clears the caption focus.
TEST(SkinDlg, CaptionButtonsAreNamedPartsThatTheKeyboardAndAssistiveTechnologyPress) {
  using R = ui::AccessRole;
  OnUi([] {
    FrameBench b;
    EXPECT_EQ(headless::AccessibleOf(b.wnd()).role, R::Frame);
    const std::vector<PartView> idle{{"设置", R::PushButton, false, false},
                                     {"最小化", R::PushButton, false, false},
                                     {"最大化", R::ToggleButton, false, false},
                                     {"关闭", R::PushButton, false, false}};
    EXPECT_EQ(PartsOf(b.wnd()), idle);
    // Without the focus the skin looks exactly as before: no ring anywhere.
    EXPECT_EQ(b.Render()->GetPixel(856, 0), FrameColour(0, 0));

    ASSERT_TRUE(b.frame.TakeCaptionFocus());
    EXPECT_TRUE(b.frame.CaptionHasFocus());
    EXPECT_TRUE(PartsOf(b.wnd())[0].focused);
    EXPECT_EQ(b.Render()->GetPixel(856, 0), kRing);  // the settings button's ring
    EXPECT_EQ(b.Render()->GetPixel(870, 15), FrameColour(0, 0));  // its picture inside
    // Arrows move round the row (Home and End to its ends), other keys pass.
    struct Step {
      std::uintptr_t key;
      bool used;
      int focused;
    };
    const Step steps[] = {{ui::kKeyRight, true, 1}, {ui::kKeyRight, true, 2},
                          {ui::kKeyEnd, true, 3},   {ui::kKeyRight, true, 0},
                          {ui::kKeyLeft, true, 3},  {ui::kKeyHome, true, 0},
                          {ui::kKeyDown, true, 1},  {ui::kKeyTab, false, 1}};
    for (const Step& s : steps) {
      EXPECT_EQ(b.frame.SendMsg(ui::kMsgKeyDown, s.key) != 0, s.used) << s.key;
      const auto parts = PartsOf(b.wnd());
      // Exactly one part may report focus after each key.
      for (int i = 0; i < 4; ++i) EXPECT_EQ(parts[i].focused, i == s.focused) << s.key << " " << i;
    }
    EXPECT_EQ(b.Render()->GetPixel(890, 0), kRing);  // minimise's ring
    EXPECT_EQ(b.Render()->GetPixel(856, 0), FrameColour(0, 0));
    // Space presses the focused button as a click would: minimise.
    EXPECT_NE(b.frame.SendMsg(ui::kMsgKeyDown, ui::kKeySpace), 0);
    EXPECT_TRUE(b.wnd().IsMinimised());
    // Only minimise's command is recorded, so Space sent one click.
    EXPECT_EQ(b.frame.commands, std::vector<int>{11003});
    b.wnd().Show(ui::ShowMode::Normal);
    // Assistive technology presses maximise, the third button it is told of: the toggle is on while
    // maximised.
    headless::AccessAction(b.wnd(), 2);
    EXPECT_TRUE(b.frame.IsMaximised());
    EXPECT_TRUE(PartsOf(b.wnd())[2].checked);
    headless::AccessAction(b.wnd(), 2);
    EXPECT_FALSE(b.frame.IsMaximised());
    EXPECT_FALSE(PartsOf(b.wnd())[2].checked);
    // Its focus request moves the ring; an index it never heard of does nothing.
    headless::AccessAction(b.wnd(), 3, ui::kMsgAccessFocus);
    EXPECT_TRUE(PartsOf(b.wnd())[3].focused);
    headless::AccessAction(b.wnd(), 9);
    headless::AccessAction(b.wnd(), -1, ui::kMsgAccessFocus);
    // The two presses of maximise by index add 11002 twice. The out-of-range actions added
    // nothing.
    EXPECT_EQ(b.frame.commands, (std::vector<int>{11003, 11002, 11002}));
    // Enter on close: the cancel operation.
    EXPECT_NE(b.frame.SendMsg(ui::kMsgKeyDown, ui::kKeyReturn), 0);
    EXPECT_EQ(b.frame.cancels, 1);
    // Losing the focus takes the ring away and tells assistive technology.
    b.wnd().Show(ui::ShowMode::Normal);
    headless::DropWindowFocus();
    EXPECT_FALSE(b.frame.CaptionHasFocus());
    EXPECT_EQ(PartsOf(b.wnd()), idle);
    EXPECT_EQ(b.Render()->GetPixel(958, 0), FrameColour(0, 0));
    // Without caption focus an arrow key is not used and returns 0.
    EXPECT_EQ(b.frame.SendMsg(ui::kMsgKeyDown, ui::kKeyRight), 0);
  });
}
