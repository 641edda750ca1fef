// The skin package the build makes from pages/skin/: the skin files with their items in file
// order, every picture they name in its layout, and a contact sheet of every picture, state
// and row for a person to look at.
#include "platform/surface.h"
#include "skin/SkinItems.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

namespace {

using platform::Argb;
using platform::Surface;
using platform::ui::Rect;

const std::string kFolder = MURAVEL_SKIN_FOLDER "/";

struct Want {
  const char* name;
  const char* rect;
  const char* maxRect;
  const char* image;
};

std::vector<Want> Expected(const std::string& file) {
  if (file == "WinSkin.xml" || file == "WinSkin2.xml") {
    const bool two = file == "WinSkin2.xml";
    return {{"edge", "2,54,2,2", "2,0,2,2", two ? "win_edge2.png" : "win_edge.png"},
            {"icon", "20,0,-1,-1", "", two ? "ico2.png" : "ico.png"},
            {"close", "-1,0,8,-1", "", two ? "win_close2.png" : "win_close.png"},
            {"max", "-1,0,42,-1", "", two ? "win_max2.png" : "win_max.png"},
            {"min", "-1,0,76,-1", "", two ? "win_min2.png" : "win_min.png"},
            {"set", "-1,0,110,-1", "", two ? "win_set2.png" : "win_set.png"}};
  }
  if (file == "ToolBar.xml" || file == "ToolBar2.xml") {
    const bool two = file == "ToolBar2.xml";
    return {{"bg", "", "", two ? "tool_bg2.PNG" : "tool_bg.PNG"},
            {"home", "0,11,-1,-1", "", two ? "webmag2.png" : "webmag.png"},
            {"make_book", "85,11,-1,-1", "", two ? "webbook2.png" : "webbook.png"},
            {"my_book", "170,11,-1,-1", "", two ? "myBook2.png" : "myBook.png"},
            {"read", "283,11,-1,-1", "", two ? "read2.png" : "read.png"}};
  }
  if (file == "MainSkin.xml")
    return {{"HtmlView", "2,54,2,2", "2,54,2,2", ""}, {"ToolBar", "180,0,-1,-1", "180,0,-1,-1", ""}};
  return {};
}

TEST(SkinPackage, SkinFilesCarryTheirItemsInFileOrder) {
  for (const std::string file : {"WinSkin.xml", "WinSkin2.xml", "ToolBar.xml", "ToolBar2.xml",
                                 "MainSkin.xml", "TabBar.xml"}) {
    SCOPED_TRACE(file);
    const std::string text = testsupport::ReadFileOrDie(kFolder + file);
    // The byte order mark and the declaration exactly as the program's skins have them.
    EXPECT_EQ(text.substr(0, 42), "\xEF\xBB\xBF<?xml version=\"1.0\"encoding=\"UTF-8\"?>\r\n");
    CSkinItems items(kFolder);
    ASSERT_TRUE(items.LoadItems(file));
    const std::vector<Want> want = Expected(file);
    if (file == "TabBar.xml") continue;  // read by nothing
    ASSERT_EQ(items.Items().size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      const SkinItem& got = items.Items()[i];
      EXPECT_EQ(got.name, want[i].name);
      EXPECT_EQ(got.rect, ParseSkinRect(want[i].rect)) << want[i].name;
      EXPECT_EQ(got.maxRect, ParseSkinRect(want[i].maxRect)) << want[i].name;
      EXPECT_EQ(got.image, *want[i].image ? kFolder + want[i].image : "") << want[i].name;
      if (*want[i].image) {
        struct stat st;
        EXPECT_EQ(::stat(got.image.c_str(), &st), 0) << got.image;  // the exact, cased name
      }
    }
  }
}

// The layout every picture must have: (frame width, frame height) of four frames in two rows,
// or the whole size for the frame and the toolbar background.
struct Layout {
  std::string file;
  int width, height;
};

std::vector<Layout> Pictures(const std::string& two) {
  return {{"win_edge" + two + ".png", 64, 128},  {"ico" + two + ".png", 600, 108},
          {"win_close" + two + ".png", 136, 108}, {"win_max" + two + ".png", 136, 108},
          {"win_min" + two + ".png", 136, 108},   {"win_set" + two + ".png", 136, 108},
          {"tool_bg" + two + ".PNG", 8, 100},     {"webmag" + two + ".png", 340, 78},
          {"webbook" + two + ".png", 340, 78},    {"myBook" + two + ".png", 340, 78},
          {"read" + two + ".png", 340, 78}};
}

TEST(SkinPackage, PicturesHaveTheirLayouts) {
  for (const std::string two : {"", "2"}) {
    for (const Layout& l : Pictures(two)) {
      auto picture = Surface::LoadPicture(kFolder + l.file);
      ASSERT_TRUE(picture) << l.file;
      EXPECT_EQ(picture->Width(), l.width) << l.file;
      EXPECT_EQ(picture->Height(), l.height) << l.file;
    }
    auto edge = Surface::LoadPicture(kFolder + "win_edge" + two + ".png");
    auto bg = Surface::LoadPicture(kFolder + "tool_bg" + two + ".PNG");
    ASSERT_TRUE(edge && bg);
    for (int half = 0; half < 2; ++half) {
      // The caption and bottom columns between the margins are the same along each row, since
      // they are stretched; the toolbar's background is the caption's first 50 rows.
      for (int y = 0; y < 64; ++y) {
        if (y >= 54 && y < 62) continue;
        const int row = half * 64 + y;
        for (int x = 3; x < 62; ++x)
          ASSERT_EQ(edge->GetPixel(x, row), edge->GetPixel(2, row)) << two << " row " << row;
      }
      for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 8; ++x)
          ASSERT_EQ(bg->GetPixel(x, half * 50 + y), edge->GetPixel(10, half * 64 + y))
              << two << " toolbar row " << y << " half " << half;
      // Everything is opaque where the frame is drawn.
      EXPECT_EQ(edge->GetPixel(0, half * 64 + 30) >> 24, 0xFFu);
    }
  }
}

TEST(SkinPackage, EveryPictureHasASiblingOfTwiceItsPixelsForScaleTwo) {
  for (const std::string two : {"", "2"}) {
    for (const Layout& l : Pictures(two)) {
      const std::string sibling = platform::ScaledPicturePath(kFolder + l.file, 2);
      // Read at scale 1 the sibling is a picture of its own: twice as wide and high.
      auto big = Surface::LoadPicture(sibling);
      ASSERT_TRUE(big) << sibling;
      EXPECT_EQ(big->Width(), 2 * l.width) << sibling;
      EXPECT_EQ(big->Height(), 2 * l.height) << sibling;
      // At scale 2 the skin's own name gives the same size in units, with every pixel of the
      // sibling.
      platform::SetSurfaceScale(2);
      auto sharp = Surface::LoadPicture(kFolder + l.file);
      platform::SetSurfaceScale(1);
      ASSERT_TRUE(sharp) << l.file;
      EXPECT_EQ(sharp->Width(), l.width) << l.file;
      EXPECT_EQ(sharp->Height(), l.height) << l.file;
      EXPECT_EQ(sharp->Scale(), 2) << l.file;
      for (int y = 0; y < big->Height(); y += 7)
        for (int x = 0; x < big->Width(); x += 5)
          ASSERT_EQ(sharp->GetDevicePixel(x, y), big->GetPixel(x, y)) << l.file << " " << x;
    }
  }
}

TEST(SkinPackage, ContactSheetOfEveryPictureStateAndRow) {
  // Two columns (enterprise, personal); each strip picture shown frame by frame at twice its
  // size on the caption colour of its row, as the program shows it.
  const int zoom = 2, gap = 10, label = 18, columnWidth = 1400;
  const char* states[] = {"normal", "hover", "pressed", "disabled"};
  auto sheet = Surface::Create(2 * columnWidth, 2860, 0xFFECEEF2u);
  ASSERT_TRUE(sheet);
  for (int family = 0; family < 2; ++family) {
    const std::string two = family ? "2" : "";
    const int x0 = family * columnWidth + 20;
    int y = 10;
    sheet->DrawText(family ? "personal (WinSkin2.xml, ToolBar2.xml)"
                           : "enterprise (WinSkin.xml, ToolBar.xml)",
                    {x0, y, x0 + 600, y + 24}, 0xFF1F2329u);
    y += 34;
    auto edge = Surface::LoadPicture(kFolder + "win_edge" + two + ".png");
    ASSERT_TRUE(edge);
    const Argb caption[2] = {edge->GetPixel(10, 27), edge->GetPixel(10, 64 + 27)};
    for (const Layout& l : Pictures(two)) {
      auto picture = Surface::LoadPicture(kFolder + l.file);
      ASSERT_TRUE(picture) << l.file;
      sheet->DrawText(l.file, {x0, y, x0 + 400, y + label}, 0xFF4E5561u);
      y += label + 4;
      const bool strip = l.width != 64 && l.width != 8;
      if (!strip) {
        const Rect to{x0, y, x0 + picture->Width() * zoom * (l.width == 8 ? 4 : 1),
                      y + picture->Height() * zoom};
        sheet->DrawScaled(*picture, {0, 0, picture->Width(), picture->Height()}, to);
        sheet->DrawText(l.width == 8 ? "active 50 rows / inactive 50 rows"
                                     : "active half / inactive half",
                        {to.right + 12, y, to.right + 400, y + label}, 0xFF868D99u);
        y = to.bottom + gap + 6;
        continue;
      }
      const int fw = picture->Width() / 4, fh = picture->Height() / 2;
      for (int row = 0; row < 2; ++row) {
        for (int k = 0; k < 4; ++k) {
          const Rect to{x0 + k * (fw * zoom + gap), y, x0 + k * (fw * zoom + gap) + fw * zoom,
                        y + fh * zoom};
          sheet->Fill(to, caption[row]);
          sheet->DrawScaled(*picture, {k * fw, row * fh, k * fw + fw, row * fh + fh}, to);
          if (row == 1)
            sheet->DrawText(states[k], {to.left, to.bottom + 2, to.right, to.bottom + 2 + label},
                            0xFF868D99u);
        }
        sheet->DrawText(row ? "inactive" : "active",
                        {x0 + 4 * (fw * zoom + gap), y, x0 + 4 * (fw * zoom + gap) + 100,
                         y + fh * zoom},
                        0xFF868D99u);
        y += fh * zoom + 4;
      }
      y += label + gap;
    }
    EXPECT_LT(y, sheet->Height());
  }
  const std::string out = testsupport::BinaryDir() + "/test-output";
  ::mkdir(out.c_str(), 0755);
  EXPECT_TRUE(sheet->SavePng(out + "/skin-contact-sheet.png"));
}

}  // namespace
