/*
 * Runs CImageButton and CIconButton on a headless UI loop against strip pictures in which every
 * frame and row has its own colour, so that one pixel read tells which frame was drawn. A Bench
 * sets up the owner window, target and background surfaces and a button, calling SetImage,
 * SetKind, SetSurfaces and SetRect in that order. Mouse calls move the button between frame 0
 * (idle), 1 (hover) and 2 (pressed). Commands arrive at the owner's OnCommand, and the tests count
 * them there.
 */
#include "platform/headless/headless.h"
#include "skin/ImageButton.h"
#include "tests/skin/SkinTestUtil.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace platform;
using ui::Point;
using ui::Rect;
using skintest::FrameColour;

// An owner window that records the commands its buttons send.
class RecordingOwner : public ui::CWndBase {
 public:
  // Every command id received, in arrival order.
  std::vector<int> commands;
  ~RecordingOwner() override { DestroyWnd(); }

 protected:
  bool OnCommand(int id) override {
    // Returning true reports the command as handled.
    commands.push_back(id);
    return true;
  }
};

// A 20 x 10 button (frames of 20 x 10) on a 100 x 60 owner surface with an inactive offset of
// (0, 30), the background grey.
struct Bench {
  // Members are destroyed in reverse order, so the button goes before the owner window, and the
  // picture folder goes last.
  testsupport::TempDir dir;
  RecordingOwner owner;
  std::unique_ptr<Surface> target, background;
  CImageButton button;

  // The button takes 10..30 x 5..15 on the target. With the (0, 30) offset, its inactive copy
  // lands at 10..30 x 35..45, which is why Lower reads (20, 40).
  explicit Bench(ButtonKind kind = ButtonKind::Push) {
    skintest::WriteStrip(dir / "b.png", 20, 10);
    ui::WindowOptions options;
    options.rect = {0, 0, 100, 60};
    EXPECT_TRUE(owner.CreateWnd(options));
    // The background starts with the same grey as the target, so a place restored from the
    // background reads 0xFF808080.
    background = Surface::Create(100, 60, 0xFF808080u);
    target = Surface::Create(100, 60, 0xFF808080u);
    EXPECT_TRUE(button.SetImage(dir / "b.png", &owner, 42));
    button.SetKind(kind);
    button.SetSurfaces(target.get(), background.get(), {0, 30});
    button.SetRect({10, 5, 30, 15}, Redraw::Yes);
  }
  // The colour shown at the button's middle (active row) and at its inactive copy.
  Argb Upper() const { return target->GetPixel(20, 10); }
  Argb Lower() const { return target->GetPixel(20, 40); }
};

// Each test body runs through this helper. It starts a headless UI loop for the length of the call
// and invokes the body on its UI thread.
template <typename F>
void OnUi(F body) {
  headless::UiThread loop;
  ui::InvokeOnUiThread([&] { body(); });
}

// A hover shows frame 1 and a press shows frame 2. Both the active row and its inactive copy 30
// pixels lower change together. The probes at x 9, 30 and 29 check that nothing is drawn outside
// 10..29.
TEST(ImageButton, DrawsFrameKOfBothRowsAtTheOffset) {
  OnUi([] {
    Bench b;
    EXPECT_EQ(b.Upper(), FrameColour(0, 0));
    EXPECT_EQ(b.Lower(), FrameColour(0, 1));  // 30 pixels below
    EXPECT_EQ(b.target->GetPixel(9, 10), 0xFF808080u);
    EXPECT_EQ(b.target->GetPixel(30, 10), 0xFF808080u);  // right edge exclusive
    EXPECT_EQ(b.target->GetPixel(29, 14), FrameColour(0, 0));
    b.button.MouseMove({15, 8});
    EXPECT_EQ(b.Upper(), FrameColour(1, 0));
    EXPECT_EQ(b.Lower(), FrameColour(1, 1));
    b.button.ButtonDown({15, 8});
    EXPECT_EQ(b.Upper(), FrameColour(2, 0));
    EXPECT_EQ(b.Lower(), FrameColour(2, 1));
  });
}

// In a push button, moving out while pressed shows frame 0 but keeps the pressed state, and coming
// back shows frame 2. Releasing inside sends one command; releasing outside sends none. A press
// outside is ignored, and leaving the button drops its hover look.
TEST(ImageButton, PushButtonStateTable) {
  struct Step {
    char op;  // m move, d down, u up, l leave
    Point p;
    int frame;
    bool pressed;
    int commands;
  };
  // The point in lies inside 10..30 x 5..15, while out lies outside the button.
  const Point in{12, 6}, out{50, 50};
  const std::vector<Step> steps{
      {'m', in, 1, false, 0},  {'m', out, 0, false, 0}, {'d', in, 2, true, 0},
      {'m', out, 0, true, 0},  {'m', in, 2, true, 0},   {'u', in, 0, false, 1},
      {'d', in, 2, true, 1},   {'m', out, 0, true, 1},  {'u', out, 0, false, 1},  // cancelled
      {'d', out, 0, false, 1}, {'u', out, 0, false, 1}, {'m', in, 1, false, 1},
      {'l', out, 0, false, 1},
  };
  OnUi([&] {
    Bench b;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const Step& s = steps[i];
      switch (s.op) {
        case 'm': b.button.MouseMove(s.p); break;
        case 'd': b.button.ButtonDown(s.p); break;
        case 'u': b.button.ButtonUp(s.p); break;
        case 'l': b.button.MouseLeave(); break;
      }
      EXPECT_EQ(b.button.GetFrame(), s.frame) << "step " << i;
      EXPECT_EQ(b.button.IsPressed(), s.pressed) << "step " << i;
      EXPECT_EQ(static_cast<int>(b.owner.commands.size()), s.commands) << "step " << i;
      // The drawn pixel must follow GetFrame at every step, not only at the end.
      EXPECT_EQ(b.Upper(), FrameColour(b.button.GetFrame(), 0)) << "step " << i;
    }
    // Only one command is sent, carrying the id given to SetImage.
    EXPECT_EQ(b.owner.commands, std::vector<int>{42});
  });
}

// A tab button sends its command on the press and stays pressed through a release, a move or a
// leave. A second press sends nothing. SetChecked changes the shown frame without sending a
// command. While unchecked, a hover shows frame 1; while checked, frame 2 holds.
TEST(ImageButton, TabButtonActsOnPressAndStaysChecked) {
  OnUi([] {
    Bench b(ButtonKind::Tab);
    const Point in{12, 6}, out{50, 50};
    b.button.ButtonDown(in);
    EXPECT_EQ(b.owner.commands, std::vector<int>{42});  // on the press, not the release
    EXPECT_TRUE(b.button.IsPressed());
    b.button.ButtonUp(out);
    b.button.MouseMove(out);
    b.button.MouseLeave();
    EXPECT_EQ(b.button.GetFrame(), 2);
    b.button.ButtonDown(in);  // already pressed: nothing more
    EXPECT_EQ(b.owner.commands.size(), 1u);
    b.button.SetChecked(false);
    EXPECT_EQ(b.button.GetFrame(), 0);
    EXPECT_EQ(b.Upper(), FrameColour(0, 0));
    b.button.MouseMove(in);
    EXPECT_EQ(b.button.GetFrame(), 1);
    b.button.SetChecked(true);
    EXPECT_EQ(b.button.GetFrame(), 2);
    b.button.MouseMove(out);  // moving away keeps the checked look
    EXPECT_EQ(b.button.GetFrame(), 2);
    EXPECT_EQ(b.Upper(), FrameColour(2, 0));
    EXPECT_EQ(b.owner.commands.size(), 1u);  // SetChecked sends nothing
  });
}

// Hide with repaint restores both rows from the background, turns off hit testing and input, and
// blocks SendCommand. Show draws frame 0 again at the unchanged rect.
TEST(ImageButton, HiddenButtonsAreNeitherDrawnNorHitAndComeBackInPlace) {
  OnUi([] {
    Bench b;
    b.button.Hide(Repaint::Yes);
    EXPECT_FALSE(b.button.IsVisible());
    EXPECT_EQ(b.Upper(), 0xFF808080u);  // its place restored, both rows
    EXPECT_EQ(b.Lower(), 0xFF808080u);
    EXPECT_FALSE(b.button.HitTest({12, 6}));
    EXPECT_TRUE(b.button.ButtonDown({12, 6}).IsEmpty());
    b.button.SendCommand();
    EXPECT_TRUE(b.owner.commands.empty());
    b.button.Show(Repaint::Yes);
    EXPECT_TRUE(b.button.HitTest({12, 6}));
    EXPECT_EQ(b.Upper(), FrameColour(0, 0));
    EXPECT_EQ(b.button.GetRect(), (Rect{10, 5, 30, 15}));
  });
}

// SetRect returns the union of the old place 10..30 and the new place 50..70, which is {10, 5, 70,
// 15}. It restores the old place from the background and draws both rows at the new one. Nothing
// is left for Update afterwards.
TEST(ImageButton, MovingRestoresTheOldPlaceAndReportsBoth) {
  OnUi([] {
    Bench b;
    const Rect changed = b.button.SetRect({50, 5, 70, 15}, Redraw::Yes);
    EXPECT_EQ(changed, (Rect{10, 5, 70, 15}));
    EXPECT_EQ(b.Upper(), 0xFF808080u);
    EXPECT_EQ(b.target->GetPixel(60, 10), FrameColour(0, 0));
    EXPECT_EQ(b.target->GetPixel(60, 40), FrameColour(0, 1));
    EXPECT_TRUE(b.button.Update().IsEmpty());  // nothing dirty
  });
}

// Without a loaded picture, the width is 0, a missing file makes SetImage fail, and SetRect,
// ButtonDown and HitTest do nothing. The same surface serves as both target and background here.
TEST(ImageButton, WithoutPictureOrSurfaceNothingHappens) {
  OnUi([] {
    testsupport::TempDir dir;
    RecordingOwner owner;
    CImageButton button;
    EXPECT_EQ(button.GetWidth(), 0);
    EXPECT_FALSE(button.SetImage(dir / "missing.png", &owner, 1));
    auto target = Surface::Create(50, 50, 0xFF000000u);
    button.SetSurfaces(target.get(), target.get(), {});
    EXPECT_TRUE(button.SetRect({0, 0, 10, 10}, Redraw::Yes).IsEmpty());
    EXPECT_TRUE(button.ButtonDown({5, 5}).IsEmpty());
    EXPECT_FALSE(button.HitTest({5, 5}));
    // A 1 x 1 picture has no whole state frame: it draws nothing.
    skintest::WriteSolid(dir / "tiny.png", 1, 1, 0xFFFF0000u);
    ASSERT_TRUE(button.SetImage(dir / "tiny.png", &owner, 1));
    button.SetRect({0, 0, 10, 10}, Redraw::Yes);
    button.Invalidate();
    // The black target pixel shows that nothing of the red 1 x 1 picture was drawn.
    EXPECT_EQ(target->GetPixel(0, 0), 0xFF000000u);
  });
}

// CIconButton stretches a frame's middle to the button width but keeps its first and last columns.
// Widths 6, 10 and 31 test a button narrower than, equal to and wider than the 10-column frame.
// The red column must be at x 2 and the blue one at 1 + width, with frame 0's colour in between.
// The pixel just past the button stays black, so no column from frame 1 was read.
TEST(IconButton, KeepsBothEndsAndNeverReadsNeighbouringFrames) {
  OnUi([] {
    testsupport::TempDir dir;
    // Frames of 10 columns: column 0 of each frame is red, column 9 blue, the rest its colour.
    auto strip = Surface::Create(40, 8);
    for (int k = 0; k < 4; ++k)
      for (int row = 0; row < 2; ++row) {
        strip->Fill({k * 10, row * 4, k * 10 + 10, row * 4 + 4}, FrameColour(k, row));
        strip->Fill({k * 10, row * 4, k * 10 + 1, row * 4 + 4}, 0xFFFF0000u);
        strip->Fill({k * 10 + 9, row * 4, k * 10 + 10, row * 4 + 4}, 0xFF0000FFu);
      }
    ASSERT_TRUE(strip->SavePng(dir / "i.png"));
    RecordingOwner owner;
    for (int width : {6, 10, 31}) {
      auto target = Surface::Create(60, 20, 0xFF000000u);
      CIconButton button;
      ASSERT_TRUE(button.SetImage(dir / "i.png", &owner, 5));
      // An icon button accepts a null background. The offset puts its inactive copy 10 rows lower,
      // at y 10..13.
      button.SetSurfaces(target.get(), nullptr, {0, 10});
      button.SetRect({2, 0, 2 + width, 4}, Redraw::Yes);
      EXPECT_EQ(target->GetPixel(2, 1), 0xFFFF0000u) << width;              // left end
      EXPECT_EQ(target->GetPixel(1 + width, 1), 0xFF0000FFu) << width;      // right end
      EXPECT_EQ(target->GetPixel(1 + width, 11), 0xFF0000FFu) << width;     // inactive copy
      for (int x = 3; x < 1 + width; ++x)
        EXPECT_EQ(target->GetPixel(x, 1), FrameColour(0, 0)) << width << " x " << x;
      EXPECT_EQ(target->GetPixel(2 + width, 1), 0xFF000000u) << width;
    }
  });
}

// A 320 x 48 picture gives frames of 80 x 24 (four columns, two rows). The label "ss" must darken
// more than five pixels in both the active copy and the copy 30 rows below. Column 3 must stay the
// picture's white on every row, so the label starts after a margin.
TEST(IconButton, DrawsItsLabelInBothRows) {
  OnUi([] {
    testsupport::TempDir dir;
    skintest::WriteSolid(dir / "l.png", 320, 48, 0xFFFFFFFFu);
    RecordingOwner owner;
    auto target = Surface::Create(100, 60, 0xFF000000u);
    CIconButton button;
    ASSERT_TRUE(button.SetImage(dir / "l.png", &owner, 5));
    button.SetSurfaces(target.get(), nullptr, {0, 30});
    button.SetLabel("ss");
    button.SetLabelColour(0xFF000000u);
    button.SetRect({0, 0, 80, 24}, Redraw::Yes);
    auto dark = [&](int top) {
      int n = 0;
      for (int y = top; y < top + 24; ++y)
        for (int x = 0; x < 80; ++x)
          if ((target->GetPixel(x, y) & 0xFF) < 0x80) ++n;
      return n;
    };
    EXPECT_GT(dark(0), 5);
    EXPECT_GT(dark(30), 5);
    for (int y = 0; y < 24; ++y) EXPECT_EQ(target->GetPixel(3, y), 0xFFFFFFFFu);  // margin
  });
}

}  // namespace
