// What a self-drawn frame needs from the headless backend: children composited into the
// rendering, the minimum size, cursors from the hit test on motion, the work area.
#include "platform/headless/headless.h"
#include "platform/surface.h"
#include "platform/wnd.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

// Paints itself in one colour and answers one hit-test code everywhere.
class Painted : public ui::CWndBase {
 public:
  Painted(Argb colour, int hit = ui::kHitClient) : m_colour(colour), m_hit(hit) {}
  ~Painted() override { DestroyWnd(); }
  int moves = 0;

 protected:
  void OnPaint(Surface& s) override { s.Fill({0, 0, s.Width(), s.Height()}, m_colour); }
  int OnNcHitTest(ui::Point) override { return m_hit; }
  void OnMouseMove(ui::Point) override { ++moves; }

 private:
  Argb m_colour;
  int m_hit;
};

TEST(UiFrame, RenderingCompositesShownChildrenInCreationOrder) {
  headless::UiThread loop;
  ui::InvokeOnUiThread([] {
    Painted top(0xFF111111u), a(0xFF00AA00u), b(0xFF0000AAu), hidden(0xFFAA0000u);
    ui::WindowOptions options;
    options.rect = {0, 0, 200, 100};
    ASSERT_TRUE(top.CreateWnd(options));
    options.parent = top.GetWnd();
    options.visible = true;
    options.rect = {10, 10, 60, 60};
    ASSERT_TRUE(a.CreateWnd(options));
    options.rect = {40, 40, 90, 90};
    ASSERT_TRUE(b.CreateWnd(options));
    options.rect = {150, 10, 190, 50};
    options.visible = false;
    ASSERT_TRUE(hidden.CreateWnd(options));
    auto s = headless::RenderWindow(*top.GetWnd());
    EXPECT_EQ(s->GetPixel(5, 5), 0xFF111111u);
    EXPECT_EQ(s->GetPixel(20, 20), 0xFF00AA00u);
    EXPECT_EQ(s->GetPixel(50, 50), 0xFF0000AAu);  // the later child lies above
    EXPECT_EQ(s->GetPixel(160, 20), 0xFF111111u);  // hidden children are not drawn
  });
}

TEST(UiFrame, MinimumSizeCursorsAndWorkArea) {
  headless::UiThread loop;
  ui::InvokeOnUiThread([] {
    Painted edge(0xFF000000u, ui::kHitBottomLeft);
    ui::WindowOptions options;
    options.rect = {0, 0, 800, 600};
    ASSERT_TRUE(edge.CreateWnd(options));
    edge.GetWnd()->SetMinSize(500, 400);
    edge.GetWnd()->SetRect({10, 20, 300, 900});
    EXPECT_EQ(edge.GetWnd()->GetRect(), (ui::Rect{10, 20, 510, 900}));  // each side alone
    EXPECT_EQ(headless::CursorOf(*edge.GetWnd()), ui::Cursor::Arrow);
    headless::MoveMouse(*edge.GetWnd(), {3, 3});
    EXPECT_EQ(headless::CursorOf(*edge.GetWnd()), ui::Cursor::ResizeTopRight);
    EXPECT_EQ(edge.moves, 1);
    const std::pair<int, ui::Cursor> table[] = {
        {ui::kHitLeft, ui::Cursor::ResizeLeftRight},   {ui::kHitRight, ui::Cursor::ResizeLeftRight},
        {ui::kHitTop, ui::Cursor::ResizeUpDown},       {ui::kHitBottom, ui::Cursor::ResizeUpDown},
        {ui::kHitTopLeft, ui::Cursor::ResizeTopLeft},  {ui::kHitBottomRight, ui::Cursor::ResizeTopLeft},
        {ui::kHitTopRight, ui::Cursor::ResizeTopRight}, {ui::kHitBottomLeft, ui::Cursor::ResizeTopRight},
        {ui::kHitCaption, ui::Cursor::Arrow},          {ui::kHitClient, ui::Cursor::Arrow},
        {ui::kHitNowhere, ui::Cursor::Arrow},
    };
    for (const auto& [hit, cursor] : table) EXPECT_EQ(ui::CursorOfHit(hit), cursor) << hit;
    headless::SetWorkArea({0, 30, 1280, 1000});
    EXPECT_EQ(ui::GetWorkArea(), (ui::Rect{0, 30, 1280, 1000}));
    headless::SetWorkArea({0, 0, 1920, 1040});
  });
}

}  // namespace
