/*
 * Tests how skin items are read. ParseSkinRect turns a "left,top,right,bottom" string into a Rect,
 * and AnchorRect places a box of a given size inside a container using those four margins.
 * CSkinItems loads a skin either from a file in its folder (LoadItems) or from text (LoadText).
 * Its items stay in file order in Items(), while GetItemRect, GetItemMaxRect and GetItemImage look
 * an item up by name. Image names go through IsSafeImageName before they are joined to the folder,
 * and SkinLimits clamps coordinates and caps how much is read.
 */
#include "skin/SkinItems.h"
#include "tests/skin/SkinTestUtil.h"

#include <gtest/gtest.h>

// Labels drawn without a display go through cairo's own fonts, whose font configuration keeps
// its caches for the whole process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using platform::ui::Rect;

// Each part is trimmed and read for its leading signed digits only. So "12px,x,3.9,-" gives 12,
// then 0 for "x", 3 from "3.9" and 0 for a bare sign. Any count of non-empty parts other than four
// gives an all-zero rect.
TEST(SkinRect, TextRuleTable) {
  struct Case {
    const char* text;
    Rect want;
  };
  const Case cases[] = {
      {"2,54,2,2", {2, 54, 2, 2}},
      {" -1 , 4, 6 ,-1 ", {-1, 4, 6, -1}},
      {"1,,2,3,4", {1, 2, 3, 4}},          // the empty part is dropped
      {",1,2,3,4,", {1, 2, 3, 4}},
      {"2,3,4", {0, 0, 0, 0}},             // three parts
      {"1,2,3,4,5", {0, 0, 0, 0}},         // five parts
      {"", {0, 0, 0, 0}},
      {"+7,-8,+0,-0", {7, -8, 0, 0}},      // signs
      {"12px,x,3.9,-", {12, 0, 3, 0}},     // leading digits only, 0 when none
      {"99999999999,1,1,1", {2147483647, 1, 1, 1}},  // saturates
      {"\t5\r\n,6,7,8", {5, 6, 7, 8}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseSkinRect(c.text), c.want) << c.text;
}

// A margin of -1 leaves that side free, so the box's own size decides it from the opposite side.
// In the fifth case, right 10 puts the right edge at 300 - 10 = 290 and the left at 290 - 30 =
// 260. Bottom 5 puts the bottom at 200 - 5 = 195 and the top at 195 - 20 = 175. When both sides
// are given, the box stretches between them, whatever its size.
TEST(SkinRect, AnchorTable) {
  struct Case {
    Rect margins;
    int w, h;
    Rect container, want;
  };
  const Case cases[] = {
      {{-1, 4, 6, -1}, 20, 16, {0, 0, 1000, 700}, {974, 4, 994, 20}},
      {{20, 0, -1, -1}, 150, 54, {0, 0, 1127, 735}, {20, 0, 170, 54}},
      {{2, 54, 2, 2}, 0, 0, {0, 0, 1127, 735}, {2, 54, 1125, 733}},  // stretched
      {{180, 0, -1, -1}, 390, 50, {0, 0, 1127, 735}, {180, 0, 570, 50}},
      {{-1, -1, 10, 5}, 30, 20, {100, 100, 300, 200}, {260, 175, 290, 195}},
      {{5, -1, 5, 0}, 30, 20, {0, 0, 100, 100}, {5, 80, 95, 100}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AnchorRect(c.margins, c.w, c.h, c.container), c.want)
        << c.margins.left << "," << c.margins.top << "," << c.margins.right << ","
        << c.margins.bottom;
}

TEST(SkinItems, ReadsTheFileWithByteOrderMarkAndOddDeclarationInFileOrder) {
  testsupport::TempDir dir;
  testsupport::WriteFileOrDie(
      dir / "WinSkin.xml",
      skintest::SkinText("<item name=\"edge\" rect=\"2,54,2,2\" max_rect=\"2,0,2,2\" "
                         "image=\"win_edge.png\"/>\r\n"
                         "<!-- a comment <item name=\"ghost\"/> -->\r\n"
                         "<item name='close' rect='-1,0,8,-1' image='win_close.png'></item>\r\n"
                         "<item name=\"close\" rect=\"-1,1,9,-1\" image=\"a&amp;b.png\"/>\r\n"
                         "<group><item name=\"nested\"/></group>\r\n"));
  CSkinItems items(dir.path());
  ASSERT_TRUE(items.LoadItems("WinSkin.xml"));
  // The commented-out ghost and the item nested inside the group are not counted, but both "close"
  // items are.
  ASSERT_EQ(items.Items().size(), 3u);
  EXPECT_EQ(items.Items()[0].name, "edge");
  // Items() keeps duplicates, so this is the first "close".
  EXPECT_EQ(items.Items()[1].name, "close");
  EXPECT_EQ(items.GetItemRect("edge"), (Rect{2, 54, 2, 2}));
  EXPECT_EQ(items.GetItemMaxRect("edge"), (Rect{2, 0, 2, 2}));
  EXPECT_EQ(items.GetItemImage("edge"), dir / "win_edge.png");
  // A later item of the same name wins the lookup.
  EXPECT_EQ(items.GetItemRect("close"), (Rect{-1, 1, 9, -1}));
  // The &amp; entity is decoded before the name is joined to the folder.
  EXPECT_EQ(items.GetItemImage("close"), dir / "a&b.png");
  // An item that is not directly under the root cannot be found by name, and the lookup gives an
  // empty Rect, just as for a missing name.
  EXPECT_EQ(items.GetItemRect("nested"), Rect{});
  EXPECT_EQ(items.GetItemRect("missing"), Rect{});
  EXPECT_EQ(items.GetItemImage("missing"), "");
}

TEST(SkinItems, MissingOrBrokenFilesGiveAnEmptyStore) {
  testsupport::TempDir dir;
  CSkinItems items(dir.path());
  EXPECT_FALSE(items.LoadItems("none.xml"));
  testsupport::WriteFileOrDie(dir / "b.xml", "<other><item name=\"x\" rect=\"1,2,3,4\"/></other>");
  // A root other than the items element makes the load fail, and no items are kept.
  EXPECT_FALSE(items.LoadItems("b.xml"));
  EXPECT_TRUE(items.Items().empty());
  testsupport::WriteFileOrDie(dir / "c.xml", "<items><item name=\"x\" rect=\"1,2,3,4");
  // A cut-off file still loads as long as its root opened; only the cut-off item is lost.
  EXPECT_TRUE(items.LoadItems("c.xml"));  // the root was found; the cut item is not
  EXPECT_TRUE(items.Items().empty());
  // A file name that climbs out of the folder is refused.
  EXPECT_FALSE(items.LoadItems("../c.xml"));
}

TEST(SkinItems, HostileValuesAreRefusedOrClamped) {
  testsupport::TempDir dir;
  const char* refused[] = {"../../etc/passwd", "..", "a..b.png", "sub/x.png", "sub\\x.png",
                           "/etc/passwd", "c:x.png", ""};
  for (const char* image : refused) {
    CSkinItems items(dir.path());
    // Loading succeeds for every one of these names, but the bad image name is dropped and the
    // item keeps an empty image.
    ASSERT_TRUE(items.LoadText(skintest::SkinText(std::string("<item name=\"i\" image=\"") +
                                                  image + "\" rect=\"1,2,3,4\"/>")));
    EXPECT_EQ(items.GetItemImage("i"), "") << image;
    EXPECT_FALSE(IsSafeImageName(image)) << image;
  }
  EXPECT_TRUE(IsSafeImageName("tool_bg.PNG"));
  CSkinItems items(dir.path(), SkinLimits{500, 1 << 20});
  ASSERT_TRUE(items.LoadText(skintest::SkinText(
      "<item name=\"edge\" rect=\"100000,-7,99999999999,-1\" max_rect=\"-2,3,501,4\"/>")));
  // With the first limit at 500, every coordinate is held between -1 and 500. So 100000 and
  // 99999999999 become 500, and -7 and -2 become -1.
  EXPECT_EQ(items.GetItemRect("edge"), (Rect{500, -1, 500, -1}));
  EXPECT_EQ(items.GetItemMaxRect("edge"), (Rect{-1, 3, 500, 4}));
  // An oversized file is not read.
  CSkinItems small(dir.path(), SkinLimits{4096, 64});
  // The second limit is a byte cap: 100 spaces plus the SkinText wrapping is more than 64 bytes.
  EXPECT_FALSE(small.LoadText(skintest::SkinText(std::string(100, ' '))));
}

TEST(SkinItems, NamesAndImagesComeInTheSystemCodePage) {
  testsupport::TempDir dir;
  CSkinItems items(dir.path());
  // "书架" in UTF-8 becomes its GBK bytes.
  ASSERT_TRUE(items.LoadText(
      skintest::SkinText("<item name=\"\xE4\xB9\xA6\xE6\x9E\xB6\" image=\"&#x4E66;.png\"/>")));
  ASSERT_EQ(items.Items().size(), 1u);
  EXPECT_EQ(items.Items()[0].name, "\xCA\xE9\xBC\xDC");
  // A numeric character reference in the image is converted the same way as raw UTF-8.
  EXPECT_EQ(items.Items()[0].image, dir / "\xCA\xE9.png");
}

}  // namespace
