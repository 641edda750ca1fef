// The skinned frame and toolbar on the real desktop backend under Xvfb: a window made of the
// frame and the toolbar with an empty page area, in both client modes, active and inactive,
// and maximised, written as screenshots to test-output/.
#include "platform/linux/TestInput.h"
#include "platform/surface.h"
#include "platform/wnd.h"
#include "skin/MyToolBar.h"
#include "skin/SkinDlg.h"
#include "skin/SkinItems.h"
#include "tests/desktop/DesktopTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using namespace platform;
using desktoptest::WaitFor;
using ui::Rect;

const std::string kSkinFolder = MURAVEL_BINARY_DIR "/skin-package/";

// A stand-in of the main window: the frame, the toolbar where MainSkin.xml puts it, nothing in
// the page area.
// The toolbar, counting its paints.
class CountedToolBar : public CMyToolBar {
 public:
  int paints = 0;

 protected:
  void OnPaint(Surface& surface) override {
    CMyToolBar::OnPaint(surface);
    ++paints;
  }
};

class SkinWindow : public CSkinDlg {
 public:
  CountedToolBar toolbar;
  int paints = 0;
  int sizedWidth = 0;  // the width the last size change gave (the window system's own)
  std::vector<std::uintptr_t> navigations;

  ~SkinWindow() override {
    toolbar.DestroyWnd();
    DestroyWnd();
  }
  bool Open(const std::string& winSkin, const std::string& toolSkin) {
    SetSkinFolder(kSkinFolder);
    toolbar.SetSkinFolder(kSkinFolder);
    CSkinItems main(kSkinFolder);
    if (!main.LoadItems("MainSkin.xml")) return false;
    m_toolbarMargins = main.GetItemRect("ToolBar");
    if (!LoadSkin(winSkin)) return false;
    ui::WindowOptions options;
    options.rect = {60, 40, 60 + 1127, 40 + 735};
    options.title = "MuravelV3.0";
    options.visible = true;
    if (!CreateFrame(options)) return false;
    if (!toolbar.Create(GetWnd(), AnchorRect(m_toolbarMargins, 390, 50, GetWnd()->GetClientRect())))
      return false;
    if (!toolbar.LoadSkin(toolSkin)) return false;
    toolbar.SelectStoreTab();
    return true;
  }
  void SwitchSkins(const std::string& winSkin, const std::string& toolSkin) {
    LoadSkin(winSkin);
    ReloadSkin();
    toolbar.ReleaseSkin();
    toolbar.LoadSkin(toolSkin);
    toolbar.RefreshSkin();
    toolbar.SelectStoreTab();
  }

 protected:
  void OnSize(int width, int height) override {
    CSkinDlg::OnSize(width, height);
    sizedWidth = width;
    if (toolbar.GetWnd()) {
      Rect r = AnchorRect(m_toolbarMargins, 390, 50, {0, 0, width, height});
      r.right = std::max(r.left, std::min(r.right, GetCaptionButtonsLeft()));
      toolbar.GetWnd()->SetRect(r);
    }
  }
  void OnPaint(Surface& surface) override {
    CSkinDlg::OnPaint(surface);
    ++paints;
  }
  std::intptr_t OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t) override {
    if (message == CMyToolBar::kMsgNavigate) navigations.push_back(wParam);
    return 1;
  }

 private:
  Rect m_toolbarMargins;
};

// Waits until a paint after the window changed has reached the screen: a frame is drawn, then
// shown at the end of its frame clock cycle, so the screen holds it once a second frame was drawn.
bool WaitForPaint(SkinWindow& w) {
  for (int frame = 0; frame < 2; ++frame) {
    const int before = w.paints, toolbarBefore = w.toolbar.paints;
    w.GetWnd()->Invalidate();
    w.toolbar.GetWnd()->Invalidate();
    if (!WaitFor([&] { return w.paints > before && w.toolbar.paints > toolbarBefore; },
                 std::chrono::seconds(10)))
      return false;
  }
  return true;
}

// The colour at a point of a written screenshot.
Argb PixelOf(const std::string& png, int x, int y) {
  auto picture = Surface::LoadPicture(png);
  return picture ? picture->GetPixel(x, y) : 0;
}

TEST(Skin, ScreenshotsOfTheSkinnedWindowInBothModes) {
  struct Mode {
    const char* name;
    const char* win;
    const char* tool;
  };
  const Mode modes[] = {{"enterprise", "WinSkin.xml", "ToolBar.xml"},
                        {"personal", "WinSkin2.xml", "ToolBar2.xml"}};
  SkinWindow w;
  ASSERT_TRUE(w.Open(modes[0].win, modes[0].tool));
  ui::CWndBase other;
  ui::WindowOptions otherOptions;
  otherOptions.rect = {1200, 900, 1260, 940};
  otherOptions.title = "other";
  ASSERT_TRUE(other.CreateWnd(otherOptions));
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.name);
    if (&mode != &modes[0]) w.SwitchSkins(mode.win, mode.tool);
    ASSERT_TRUE(WaitFor([&] { return w.sizedWidth == 1127; }));
    w.GetWnd()->SetForeground();
    ASSERT_TRUE(WaitFor([&] { return w.GetWnd()->IsActive(); }));
    ASSERT_TRUE(WaitForPaint(w));
    const std::string active = desktoptest::OutputPath(std::string("skin-") + mode.name + "-active.png");
    ASSERT_TRUE(desktoptest::Screenshot(*w.GetWnd(), active));

    other.GetWnd()->Show(ui::ShowMode::Normal);
    other.GetWnd()->SetForeground();
    ASSERT_TRUE(WaitFor([&] { return !w.GetWnd()->IsActive(); }));
    ASSERT_TRUE(WaitForPaint(w));
    const std::string inactive =
        desktoptest::OutputPath(std::string("skin-") + mode.name + "-inactive.png");
    ASSERT_TRUE(desktoptest::Screenshot(*w.GetWnd(), inactive));
    other.GetWnd()->Show(ui::ShowMode::Hide);

    // The caption band shows the active half, then the inactive half, of the frame picture.
    auto edge = Surface::LoadPicture(kSkinFolder + (mode.win == std::string("WinSkin.xml")
                                                        ? "win_edge.png"
                                                        : "win_edge2.png"));
    ASSERT_TRUE(edge);
    EXPECT_EQ(PixelOf(active, 700, 27), edge->GetPixel(10, 27));
    EXPECT_EQ(PixelOf(inactive, 700, 27), edge->GetPixel(10, 64 + 27));
    EXPECT_EQ(PixelOf(active, 300, 27), edge->GetPixel(10, 27));  // inside the toolbar
    EXPECT_EQ(PixelOf(inactive, 300, 27), edge->GetPixel(10, 64 + 27));
  }

  // Maximised: the work area grown by the resize widths, the resize border off the screen.
  w.GetWnd()->SetForeground();
  ASSERT_TRUE(WaitFor([&] { return w.GetWnd()->IsActive(); }));
  w.ToggleMaximise();
  const Rect max = CSkinDlg::MaximisedRect(ui::GetWorkArea(), w.GetResizeWidths());
  ASSERT_TRUE(WaitFor([&] { return w.sizedWidth == max.Width(); }));
  EXPECT_TRUE(w.IsMaximised());
  ASSERT_TRUE(WaitForPaint(w));
  ASSERT_TRUE(desktoptest::Screenshot(*w.GetWnd(), desktoptest::OutputPath("skin-maximised.png")));
  w.ToggleMaximise();
  ASSERT_TRUE(WaitFor([&] { return w.sizedWidth == 1127; }));
  EXPECT_FALSE(w.IsMaximised());
  // Hover looks: the close button and the book store tab under the pointer.
  w.SendMsg(ui::kMsgMouseMove, 0, ui::MakePointParam(1127 - 25, 28));
  w.toolbar.SendMsg(ui::kMsgMouseMove, 0, ui::MakePointParam(120, 30));
  ASSERT_TRUE(WaitForPaint(w));
  ASSERT_TRUE(desktoptest::Screenshot(*w.GetWnd(), desktoptest::OutputPath("skin-hover.png")));
  w.SendMsg(ui::kMsgMouseLeave);
  w.toolbar.SendMsg(ui::kMsgMouseLeave);
  // An issue is open: the reader tab shows, selected.
  w.toolbar.ShowReaderTab();
  ASSERT_TRUE(WaitForPaint(w));
  ASSERT_TRUE(desktoptest::Screenshot(*w.GetWnd(), desktoptest::OutputPath("skin-reader-tab.png")));
  w.toolbar.HideReaderTab();
  w.toolbar.SelectStoreTab();
  // A click on the book store tab reaches the window as message 11000.
  w.toolbar.SendMsg(ui::kMsgLButtonDown, 0, ui::MakePointParam(120, 30));
  w.toolbar.SendMsg(ui::kMsgLButtonUp, 0, ui::MakePointParam(120, 30));
  EXPECT_EQ(w.navigations, std::vector<std::uintptr_t>{11008});
}

TEST(Skin, TheWindowSystemKeepsTheMinimumSizeAndNamesTheWorkArea) {
  SkinWindow w;
  ASSERT_TRUE(w.Open("WinSkin2.xml", "ToolBar2.xml"));
  ASSERT_TRUE(WaitFor([&] { return w.sizedWidth == 1127; }));
  // Each side is held to its own minimum (500 x 400 from the frame).
  w.GetWnd()->SetRect({60, 40, 60 + 300, 40 + 600});
  ASSERT_TRUE(WaitFor([&] { return w.sizedWidth == 500; }));
  EXPECT_EQ(w.GetWnd()->GetClientRect().Height(), 600);
  const Rect work = ui::GetWorkArea(), screen = ui::GetScreenRect();
  EXPECT_FALSE(work.IsEmpty());
  EXPECT_GE(work.left, 0);
  EXPECT_LE(work.right, screen.right);
  EXPECT_LE(work.bottom, screen.bottom);
}

TEST(Skin, TheRealPointerMovesMaximisesAndResizesTheFrame) {
  using platform::gtk_ui::ButtonMove;
  using platform::gtk_ui::MoveButton;
  using platform::gtk_ui::MovePointer;
  SkinWindow w;
  ASSERT_TRUE(w.Open("WinSkin.xml", "ToolBar.xml"));
  ASSERT_TRUE(WaitFor([&] { return w.sizedWidth == 1127; }));
  w.GetWnd()->SetForeground();
  ASSERT_TRUE(WaitFor([&] { return w.GetWnd()->IsActive(); }));
  ASSERT_TRUE(WaitForPaint(w));
  auto screen = [&](int x, int y) { return w.GetWnd()->ClientToScreen({x, y}); };
  auto at = [&](int x, int y) { ASSERT_TRUE(MovePointer(screen(x, y))); };
  auto left = [&] { return w.GetWnd()->GetRect().left; };

  // A caption press moves the window only once it is dragged past the threshold.
  const int startLeft = left();
  at(800, 20);
  ASSERT_TRUE(MoveButton(ButtonMove::Press));
  ASSERT_TRUE(MovePointer({screen(800, 20).x + 1, screen(800, 20).y}));
  ASSERT_TRUE(WaitForPaint(w));
  EXPECT_EQ(left(), startLeft);
  const ui::Point from = screen(800, 20);
  ASSERT_TRUE(MovePointer({from.x + 30, from.y + 20}));  // past the threshold: the move starts
  ASSERT_TRUE(WaitForPaint(w));
  ASSERT_TRUE(MovePointer({from.x + 60, from.y + 40}));  // and the window follows
  EXPECT_TRUE(WaitFor([&] { return left() != startLeft; }, std::chrono::seconds(10)));
  ASSERT_TRUE(MoveButton(ButtonMove::Release));
  ASSERT_TRUE(WaitForPaint(w));

  // A double click on the caption maximises, another restores.
  at(800, 20);
  for (int click = 0; click < 2; ++click) {
    ASSERT_TRUE(MoveButton(ButtonMove::Press));
    ASSERT_TRUE(MoveButton(ButtonMove::Release));
  }
  const Rect max = CSkinDlg::MaximisedRect(ui::GetWorkArea(), w.GetResizeWidths());
  EXPECT_TRUE(WaitFor([&] { return w.IsMaximised() && w.sizedWidth == max.Width(); }));
  // Farther away than a double click may move, so that these presses start a click of their own.
  at(700, 36);
  for (int click = 0; click < 2; ++click) {
    ASSERT_TRUE(MoveButton(ButtonMove::Press));
    ASSERT_TRUE(MoveButton(ButtonMove::Release));
  }
  EXPECT_TRUE(WaitFor([&] { return !w.IsMaximised() && w.sizedWidth == 1127; }));
  ASSERT_TRUE(WaitForPaint(w));

  // The right resize zone: the hit test is asked on motion, a press starts the frame's own
  // resize, the width follows the pointer and stops at the minimum.
  at(1126, 300);
  ASSERT_TRUE(WaitFor([&] { return w.GetLastHit() == ui::kHitRight; }));
  ASSERT_TRUE(MoveButton(ButtonMove::Press));
  ASSERT_TRUE(WaitFor([&] { return w.IsResizing(); }));
  const Rect before = w.GetWnd()->GetRect();
  ASSERT_TRUE(MovePointer({before.left + 900, before.top + 300}));
  EXPECT_TRUE(WaitFor([&] { return w.sizedWidth == 900; }));
  ASSERT_TRUE(MovePointer({before.left + 300, before.top + 300}));
  EXPECT_TRUE(WaitFor([&] { return w.sizedWidth == 500; }));
  ASSERT_TRUE(MoveButton(ButtonMove::Release));
  EXPECT_TRUE(WaitFor([&] { return !w.IsResizing(); }));
  EXPECT_EQ(w.GetWnd()->GetRect().left, before.left);
  EXPECT_EQ(w.GetCaptionButton(CSkinDlg::Caption::Close).GetRect(), (Rect{458, 0, 492, 54}));
  ASSERT_TRUE(WaitForPaint(w));
  ASSERT_TRUE(desktoptest::Screenshot(*w.GetWnd(), desktoptest::OutputPath("skin-narrowest.png")));
}

// ---- A screen of scale 2 (the HiDpi group runs with GDK_SCALE=2) ------------------------------

// Whether two colours differ by at most `tolerance` in every channel.
bool Near(Argb a, Argb b, int tolerance = 12) {
  for (int shift = 0; shift < 32; shift += 8) {
    const int ca = static_cast<int>((a >> shift) & 0xFF), cb = static_cast<int>((b >> shift) & 0xFF);
    if (std::abs(ca - cb) > tolerance) return false;
  }
  return true;
}

// The half-tone columns of one pixel row across an edge between `outside` (the row's colour at
// `from`) and `inside` (its colour at `to`): columns whose colour is neither. A sharp edge has
// none; a picture of half the pixels scaled up smoothly has one or more.
int HalfToneColumns(const std::function<Argb(int)>& row, int from, int to) {
  const Argb outside = row(from), inside = row(to);
  int count = 0;
  for (int x = std::min(from, to); x <= std::max(from, to); ++x)
    if (!Near(row(x), outside) && !Near(row(x), inside)) ++count;
  return count;
}

TEST(HiDpi, CaptionButtonEdgesAreSharpAtScaleTwo) {
  ASSERT_EQ(GetSurfaceScale(), 2) << "the HiDpi group runs with GDK_SCALE=2";
  SkinWindow w;
  ASSERT_TRUE(w.Open("WinSkin.xml", "ToolBar.xml"));
  ASSERT_TRUE(WaitFor([&] { return w.sizedWidth == 1127; }));
  w.GetWnd()->SetForeground();
  ASSERT_TRUE(WaitFor([&] { return w.GetWnd()->IsActive(); }));
  ASSERT_TRUE(WaitForPaint(w));
  ASSERT_TRUE(desktoptest::Screenshot(*w.GetWnd(), desktoptest::OutputPath("skin-scale2-active.png")));
  // The close button under the pointer shows its hover box (a filled rounded square).
  const Rect close = w.GetCaptionButton(CSkinDlg::Caption::Close).GetRect();
  ASSERT_FALSE(close.IsEmpty());
  w.SendMsg(ui::kMsgMouseMove, 0,
            ui::MakePointParam((close.left + close.right) / 2, (close.top + close.bottom) / 2));
  w.toolbar.SendMsg(ui::kMsgMouseMove, 0, ui::MakePointParam(120, 30));
  ASSERT_TRUE(WaitForPaint(w));
  const std::string shot = desktoptest::OutputPath("skin-scale2-hover.png");
  ASSERT_TRUE(desktoptest::Screenshot(*w.GetWnd(), shot));

  // The screenshot has the screen's pixels: twice the window's size in units.
  SetSurfaceScale(1);
  auto screen = Surface::LoadPicture(shot);
  auto one = Surface::LoadPicture(kSkinFolder + "win_close.png");
  SetSurfaceScale(2);
  ASSERT_TRUE(screen && one);
  ASSERT_EQ(screen->Width(), 2 * 1127);
  // The hover frame's box spans frame columns 2 to 31 and rows 13 to 42 (see the skin's
  // picture source); its straight edges run along rows 20 to 35.
  const int frameWidth = one->Width() / 4;
  const int boxLeft = close.left + 2, boxRight = close.left + 32;
  int rows = 0;
  for (int y = close.top + 20; y < close.top + 36; y += 3) {
    const int dy = 2 * y;
    auto screenRow = [&](int dx) { return screen->GetDevicePixel(dx, dy); };
    // Left edge: from two units outside to two units inside, in screen pixels; right alike.
    EXPECT_EQ(HalfToneColumns(screenRow, 2 * boxLeft - 4, 2 * boxLeft + 4), 0) << "row " << y;
    EXPECT_EQ(HalfToneColumns(screenRow, 2 * boxRight + 3, 2 * boxRight - 5), 0) << "row " << y;
    // The same row of the 1x picture scaled up smoothly (what a screen makes of a picture of
    // half its pixels), over the caption colour: the edge gets a half-tone column.
    const int sy = y - close.top;
    const Argb caption = screenRow(2 * boxLeft - 4);
    auto over = [&](Argb p) {
      const unsigned a = p >> 24;
      auto mix = [&](int shift) {
        return (((p >> shift) & 0xFF) * a + ((caption >> shift) & 0xFF) * (255 - a)) / 255;
      };
      return 0xFF000000u | (mix(16) << 16) | (mix(8) << 8) | mix(0);
    };
    auto smoothRow = [&](int dx) {
      // Pixel centre dx + 0.5 of the doubled row lies at (dx + 0.5) / 2 - 0.5 of the 1x row.
      const double at = (dx + 0.5) / 2 - 0.5;
      const int x0 = static_cast<int>(std::floor(at));
      const double t = at - x0;
      const Argb a = over(one->GetPixel(frameWidth + x0, sy)),
                 b = over(one->GetPixel(frameWidth + x0 + 1, sy));
      auto lerp = [&](int shift) {
        return static_cast<Argb>(((a >> shift) & 0xFF) * (1 - t) + ((b >> shift) & 0xFF) * t + 0.5);
      };
      return 0xFF000000u | (lerp(16) << 16) | (lerp(8) << 8) | lerp(0);
    };
    EXPECT_GE(HalfToneColumns(smoothRow, 2 * 2 - 4, 2 * 2 + 4), 1) << "row " << y;
    ++rows;
  }
  EXPECT_GT(rows, 0);
  // The glyph is drawn from the sharp picture, not doubled from the small one: somewhere in the
  // button two neighbouring screen pixels of one unit differ.
  bool finer = false;
  for (int y = close.top; y < close.bottom && !finer; ++y)
    for (int x = close.left; x < close.right && !finer; ++x)
      finer = screen->GetDevicePixel(2 * x, 2 * y) != screen->GetDevicePixel(2 * x + 1, 2 * y);
  EXPECT_TRUE(finer);
  w.SendMsg(ui::kMsgMouseLeave);
  w.toolbar.SendMsg(ui::kMsgMouseLeave);
}

}  // namespace
