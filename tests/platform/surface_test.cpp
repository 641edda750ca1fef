#include "platform/surface.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

// A strip of four single-pixel colours: red, green, blue, white.
std::unique_ptr<Surface> Strip() {
  auto s = Surface::Create(4, 1);
  const Argb colours[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
  for (int x = 0; x < 4; ++x) s->Fill({x, 0, x + 1, 1}, colours[x]);
  return s;
}

TEST(Surface, CreateRefusesUnusableSizesAndFills) {
  EXPECT_FALSE(Surface::Create(0, 10));
  EXPECT_FALSE(Surface::Create(10, -1));
  EXPECT_FALSE(Surface::Create(100000, 10));
  auto s = Surface::Create(3, 2, 0xFF112233u);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->GetPixel(2, 1), 0xFF112233u);
  EXPECT_EQ(s->GetPixel(3, 0), 0u);  // outside
}

TEST(Surface, NearestNeighbourScalingSamplesPixelCentres) {
  auto strip = Strip();
  struct Case {
    ui::Rect from, to;
    std::vector<Argb> row;  // expected first row of the target, left to right
  } cases[] = {
      // Doubling repeats each pixel exactly twice.
      {{0, 0, 4, 1}, {0, 0, 8, 1},
       {0xFFFF0000u, 0xFFFF0000u, 0xFF00FF00u, 0xFF00FF00u, 0xFF0000FFu, 0xFF0000FFu,
        0xFFFFFFFFu, 0xFFFFFFFFu}},
      // One source pixel stretched over a wide target stays one colour.
      {{1, 0, 2, 1}, {0, 0, 5, 1}, std::vector<Argb>(5, 0xFF00FF00u)},
      // A block taken from the middle of the picture.
      {{2, 0, 4, 1}, {0, 0, 2, 1}, {0xFF0000FFu, 0xFFFFFFFFu}},
      // Shrinking 3 to 2: the centres 0.75 and 2.25 pick pixels 0 and 2.
      {{0, 0, 3, 1}, {0, 0, 2, 1}, {0xFFFF0000u, 0xFF0000FFu}},
  };
  for (const Case& c : cases) {
    auto target = Surface::Create(c.to.Width(), 1, 0xFF000000u);
    target->DrawScaled(*strip, c.from, c.to);
    for (int x = 0; x < c.to.Width(); ++x)
      EXPECT_EQ(target->GetPixel(x, 0), c.row[static_cast<std::size_t>(x)])
          << "from " << c.from.left << " to width " << c.to.Width() << " at " << x;
  }
}

TEST(Surface, CopyReplacesPixelsAndScaledDrawingBlends) {
  auto source = Surface::Create(2, 2, 0x00000000u);  // fully transparent
  source->Fill({1, 1, 2, 2}, 0xFF00FF00u);
  auto target = Surface::Create(4, 4, 0xFFFF0000u);
  // A copy replaces, transparency included (a bit-block transfer).
  target->Copy(*source, 0, 0, {2, 2, 4, 4});
  EXPECT_EQ(target->GetPixel(2, 2), 0u);
  EXPECT_EQ(target->GetPixel(3, 3), 0xFF00FF00u);
  EXPECT_EQ(target->GetPixel(1, 1), 0xFFFF0000u);
  // A copy larger than the source leaves the rest of the target alone.
  target->Copy(*source, 1, 1, {0, 0, 3, 3});
  EXPECT_EQ(target->GetPixel(0, 0), 0xFF00FF00u);
  EXPECT_EQ(target->GetPixel(1, 1), 0xFFFF0000u);
  // Drawing a picture blends: its transparent parts keep what was below.
  auto below = Surface::Create(2, 2, 0xFF0000FFu);
  below->DrawScaled(*source, {0, 0, 2, 2}, {0, 0, 2, 2});
  EXPECT_EQ(below->GetPixel(0, 0), 0xFF0000FFu);
  EXPECT_EQ(below->GetPixel(1, 1), 0xFF00FF00u);
}

TEST(Surface, PicturesRoundTripThroughPngFiles) {
  testsupport::TempDir dir;
  auto strip = Strip();
  ASSERT_TRUE(strip->SavePng(dir / "strip.png"));
  auto back = Surface::LoadPicture(dir / "strip.png");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Width(), 4);
  EXPECT_EQ(back->GetPixel(2, 0), 0xFF0000FFu);
  EXPECT_FALSE(Surface::LoadPicture(dir / "none.png"));
  EXPECT_FALSE(Surface::LoadPicture(""));
}

// Sets the surface scale for one test and puts it back.
class ScaleScope {
 public:
  explicit ScaleScope(int scale) { SetSurfaceScale(scale); }
  ~ScaleScope() { SetSurfaceScale(1); }
};

TEST(Surface, ScaledPicturePathsNameTheSiblingBeforeTheExtension) {
  const struct {
    const char* path;
    int scale;
    const char* sibling;
  } cases[] = {
      {"/s/win_close.png", 2, "/s/win_close@2x.png"},
      {"/s/tool_bg.PNG", 2, "/s/tool_bg@2x.PNG"},
      {"/s/a.b/pic", 2, "/s/a.b/pic@2x"},       // a dot in a folder is no extension
      {"/s/.hidden", 3, "/s/.hidden@3x"},       // nor is a leading dot
      {"rel.tar.gz", 2, "rel.tar@2x.gz"},
      {"/s/win_close.png", 1, "/s/win_close.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(ScaledPicturePath(c.path, c.scale), c.sibling) << c.path;
}

TEST(Surface, AtScaleTwoSurfacesHoldTwicePerUnitAndPicturesTheirSibling) {
  testsupport::TempDir dir;
  // A 1x picture of one red unit, its 2x sibling of four different pixels.
  auto small = Surface::Create(1, 1, 0xFFFF0000u);
  ASSERT_TRUE(small->SavePng(dir / "p.png"));
  auto big = Surface::Create(2, 2, 0xFF00FF00u);
  big->Fill({1, 0, 2, 1}, 0xFF0000FFu);
  ASSERT_TRUE(big->SavePng(dir / "p@2x.png"));
  auto odd = Surface::Create(3, 3, 0xFF0000FFu);  // no whole units at scale 2: not used
  ASSERT_TRUE(odd->SavePng(dir / "q@2x.png"));
  ASSERT_TRUE(small->SavePng(dir / "q.png"));

  ScaleScope scope(2);
  EXPECT_EQ(GetSurfaceScale(), 2);
  auto picture = Surface::LoadPicture(dir / "p.png");
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->Width(), 1);
  EXPECT_EQ(picture->Scale(), 2);
  EXPECT_EQ(picture->GetDevicePixel(1, 0), 0xFF0000FFu);
  auto fallback = Surface::LoadPicture(dir / "q.png");
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->Scale(), 1);
  EXPECT_EQ(fallback->GetPixel(0, 0), 0xFFFF0000u);

  // A surface of 3 x 2 units has 6 x 4 pixels; drawing the sharp picture into one unit gives
  // its four pixels unchanged, with nothing blended between them.
  auto target = Surface::Create(3, 2, 0xFF000000u);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->Scale(), 2);
  EXPECT_EQ(target->GetDevicePixel(5, 3), 0xFF000000u);
  EXPECT_EQ(target->GetDevicePixel(6, 0), 0u);  // outside
  target->DrawScaled(*picture, {0, 0, 1, 1}, {1, 0, 2, 1});
  EXPECT_EQ(target->GetDevicePixel(2, 0), 0xFF00FF00u);
  EXPECT_EQ(target->GetDevicePixel(3, 0), 0xFF0000FFu);
  EXPECT_EQ(target->GetDevicePixel(2, 1), 0xFF00FF00u);
  // A 1x picture at scale 2 doubles each pixel (nearest neighbour), no half-tones either.
  target->DrawScaled(*fallback, {0, 0, 1, 1}, {2, 1, 3, 2});
  for (int x = 4; x < 6; ++x)
    for (int y = 2; y < 4; ++y) EXPECT_EQ(target->GetDevicePixel(x, y), 0xFFFF0000u);
  // Copies between surfaces of one scale move pixels one for one.
  auto copy = Surface::Create(3, 2, 0xFFFFFFFFu);
  copy->Copy(*target, 0, 0, {0, 0, 3, 2});
  for (int x = 0; x < 6; ++x)
    for (int y = 0; y < 4; ++y)
      EXPECT_EQ(copy->GetDevicePixel(x, y), target->GetDevicePixel(x, y)) << x << "," << y;
  // Sizes are held in units: too large in pixels is refused.
  EXPECT_FALSE(Surface::Create(10000, 10));
}

}  // namespace
