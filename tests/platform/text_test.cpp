#include "platform/text.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using platform::ConvertCodePage;

namespace {

// "中文" in GBK and in UTF-8.
const std::string kGbk = "\xD6\xD0\xCE\xC4";
const std::string kUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";

TEST(TextTest, ConvertsBetweenCodePagesThroughUtf16) {
  struct Case {
    std::string in;
    int from, to;
    std::string out;
    bool usedDefault;
  } cases[] = {
      {kGbk, 936, 65001, kUtf8, false},
      {kUtf8, 65001, 936, kGbk, false},
      {"plain ascii", 936, 65001, "plain ascii", false},
      {"\x80", 936, 65001, "\xE2\x82\xAC", false},        // 0x80 is the euro sign in 936
      {"\xE9", 1252, 65001, "\xC3\xA9", false},
      {"\xC3\xA9", 65001, 1252, "\xE9", false},
      {"\xE2\x82\xAC", 65001, 1252, "\x80", false},
      {"\xE3\x81\x82", 65001, 932, "\x82\xA0", false},    // hiragana a in Shift-JIS
      {"a\xF0\x9F\x98\x80z", 65001, 936, "a?z", true},    // an emoji GBK lacks: one '?'
      {"\xC3\xA9", 65001, 936, "\xA8\xA6", false},        // e-acute exists in GBK
      {"\xD4\x80", 65001, 936, "?", true},                // Cyrillic Komi letter: no GBK form
  };
  for (const Case& c : cases) {
    bool usedDefault = !c.usedDefault;
    EXPECT_EQ(ConvertCodePage(c.in, c.from, c.to, &usedDefault), c.out) << c.in;
    EXPECT_EQ(usedDefault, c.usedDefault) << c.in;
  }
}

TEST(TextTest, ToUtf8TheAsciiRunsCopiedWholeGiveWhatUtf16Gives) {
  // The conversion to UTF-8 copies ASCII runs as they are; it must answer what the way through
  // UTF-16 answers for the whole text, also where a second byte lies in the ASCII range.
  const std::string texts[] = {
      "file:///home/u/" + kGbk + "/a.jpg," + kGbk + "," + kGbk + kGbk + ";x",
      "\x81\x5C\x5C\x81\x40" "A",  // a second byte 0x5C ("\\") and 0x40 ("@")
      "tail \xD6",                 // a first byte cut by the end
      "\xFF\x80 \xA1",              // bytes that decode to nothing, the euro sign
      std::string(3000, 'a') + kGbk + std::string(3000, 'b'),
  };
  for (const std::string& text : texts) {
    for (int cp : {936, 1252, 950}) {
      std::u16string wide;
      std::string expected;
      ASSERT_TRUE(platform::MultiByteToWide(cp, text, wide));
      ASSERT_TRUE(platform::WideToMultiByte(65001, wide, expected));
      EXPECT_EQ(ConvertCodePage(text, cp, 65001), expected) << cp << " " << text.substr(0, 40);
    }
  }
}

TEST(TextTest, UndecodableBytesBecomeReplacementCharacters) {
  std::u16string wide;
  ASSERT_TRUE(platform::MultiByteToWide(65001, "a\xFF" "b\xE4\xB8", wide));
  EXPECT_EQ(wide, (std::u16string{u'a', 0xFFFD, u'b', 0xFFFD}));
  ASSERT_TRUE(platform::MultiByteToWide(936, "a\xD6", wide));  // a lead byte cut by the end
  EXPECT_EQ(wide, (std::u16string{u'a', 0xFFFD}));
  // A lone surrogate has no UTF-8 form.
  std::string out;
  ASSERT_TRUE(platform::WideToMultiByte(65001, std::u16string(1, char16_t(0xD800)), out));
  EXPECT_EQ(out, "\xEF\xBF\xBD");
}

TEST(TextTest, SystemCodePageIsSettableAndResolved) {
  EXPECT_EQ(platform::GetSystemCodePage(), 936);
  {
    testsupport::ScopedCodePage cp(1252);
    EXPECT_EQ(platform::ResolveCodePage(0), 1252);
    EXPECT_EQ(platform::SystemToUtf8("\xE9"), "\xC3\xA9");
    EXPECT_FALSE(platform::IsLeadByte(0xD6));
  }
  EXPECT_EQ(platform::SystemToUtf8(kGbk), kUtf8);
  EXPECT_TRUE(platform::IsLeadByte(0xD6));
  EXPECT_FALSE(platform::IsLeadByte(0x80));
  EXPECT_FALSE(platform::IsLeadByte(0xFF));
  EXPECT_TRUE(platform::IsLeadByteEx(932, 0x82));
  EXPECT_FALSE(platform::IsLeadByteEx(932, 0xA1));  // half-width katakana is one byte
  EXPECT_FALSE(platform::IsLeadByteEx(65001, 0xE4));
}

TEST(TextTest, EveryMappedCodePageConvertsAscii) {
  const int pages[] = {154,   437,   708,   737,   775,   850,   852,   855,   857,   858,
                       860,   861,   862,   863,   864,   865,   866,   869,   874,   932,
                       936,   949,   950,   1125,  1133,  1250,  1251,  1252,  1253,  1254,
                       1255,  1256,  1257,  1258,  1361,  10000, 10007, 10017, 10029, 10079,
                       20000, 20127, 20866, 20932, 20936, 20949, 21866, 28591, 28592, 28593,
                       28594, 28595, 28596, 28597, 28598, 28599, 28603, 28605, 38598, 50220,
                       50221, 50222, 50225, 50227, 51932, 51936, 51949, 54936, 65000, 65001};
  for (int cp : pages) {
    ASSERT_TRUE(platform::IsCodePageSupported(cp)) << cp;
    EXPECT_EQ(ConvertCodePage("Hello", cp, 65001), "Hello") << cp;
    if (cp != 50225) EXPECT_EQ(ConvertCodePage("Hello", 65001, cp), "Hello") << cp;
  }
  // ISO-2022-KR announces itself once at the start of a text.
  EXPECT_EQ(ConvertCodePage("Hello", 65001, 50225), "\x1B$)CHello");
  std::u16string wide;
  ASSERT_TRUE(platform::MultiByteToWide(1200, std::string("H\0i\0", 4), wide));
  EXPECT_EQ(wide, u"Hi");
  EXPECT_FALSE(platform::IsCodePageSupported(720));
  EXPECT_EQ(ConvertCodePage("x", 720, 65001), "");
}

}  // namespace

namespace {

TEST(TextTest, AsciiCaseHelpersLeaveOtherBytesAlone) {
  EXPECT_EQ(platform::ToLowerAscii("Content-TYPE \xD6\xD0Z"), "content-type \xD6\xD0z");
  EXPECT_TRUE(platform::EqualsNoCaseAscii("If-Modified-Since", "if-modified-since"));
  EXPECT_FALSE(platform::EqualsNoCaseAscii("GET", "GETS"));
  EXPECT_FALSE(platform::EqualsNoCaseAscii("\xC1", "\xE1"));  // not ASCII letters: not folded
}

TEST(TextTest, Utf8EncodingOfEveryLength) {
  const struct {
    std::uint32_t codePoint;
    std::string utf8;
  } cases[] = {{0x41, "A"},
               {0xE9, "\xC3\xA9"},
               {0x4E2D, "\xE4\xB8\xAD"},
               {0xFFFD, "\xEF\xBF\xBD"},
               {0x1F600, "\xF0\x9F\x98\x80"},
               {0x10FFFF, "\xF4\x8F\xBF\xBF"}};
  for (const auto& c : cases) {
    std::string out = "x";
    platform::AppendUtf8(out, c.codePoint);
    EXPECT_EQ(out, "x" + c.utf8) << c.codePoint;
  }
}

TEST(TextTest, HexDigitsAndPercentEscapes) {
  EXPECT_EQ(platform::HexDigitValue('0'), 0);
  EXPECT_EQ(platform::HexDigitValue('9'), 9);
  EXPECT_EQ(platform::HexDigitValue('a'), 10);
  EXPECT_EQ(platform::HexDigitValue('F'), 15);
  for (char c : {'g', 'G', ' ', '%', '\0', '\xC4'}) EXPECT_EQ(platform::HexDigitValue(c), -1) << c;
  std::string out;
  for (unsigned char b : {0x00, 0x2F, 0xAB, 0xFF}) platform::AppendPercentEscape(out, b);
  EXPECT_EQ(out, "%00%2F%AB%FF");
  const struct {
    std::string in, kept, onePercent;
  } cases[] = {
      {"/%41%62", "/Ab", "/Ab"},
      {"/a%2fb", "/a/b", "/a/b"},
      {"/%%41", "/%A", "/%41"},
      {"/a+b", "/a+b", "/a+b"},
      {"/50%", "/50%", "/50%"},
      {"/5%4", "/5%4", "/5%4"},
      {"%zz%E4%B8%AD", "%zz\xE4\xB8\xAD", "%zz\xE4\xB8\xAD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::PercentDecode(c.in), c.kept) << c.in;
    EXPECT_EQ(platform::PercentDecode(c.in, platform::DoublePercent::OnePercent), c.onePercent)
        << c.in;
  }
}

TEST(TextTest, CuttingKeepsTwoByteCharactersWhole) {
  testsupport::ScopedCodePage gbk(936);
  const std::string chinese = platform::Utf8ToSystem("\xE4\xB8\xAD\xE6\x96\x87");  // 4 bytes
  EXPECT_EQ(platform::CutWholeCharacters(chinese, 4), chinese);
  EXPECT_EQ(platform::CutWholeCharacters(chinese, 3), chinese.substr(0, 2));
  EXPECT_EQ(platform::CutWholeCharacters("a" + chinese, 2), "a");
  EXPECT_EQ(platform::CutWholeCharacters("abc", 0), "");
  EXPECT_EQ(platform::CutWholeCharacters("abc", 10), "abc");
  // A lead byte at the very end has nothing to pair with: it is one byte.
  EXPECT_EQ(platform::CutWholeCharacters("ab\xD6", 3), "ab\xD6");
}

}  // namespace

namespace {

TEST(TextTest, ShownTextsAreCutByCharactersNeverInsideOne) {
  const int before = platform::GetSystemCodePage();
  platform::SetSystemCodePage(936);
  const std::string ellipsis = platform::Utf8ToSystem("…");
  const struct {
    std::string text;
    std::size_t limit;
    std::string cut;
  } cases[] = {
      {"", 3, ""},
      {"abc", 3, "abc"},
      {"abcd", 3, "abc" + ellipsis},
      {"a" + kGbk, 3, "a" + kGbk},               // three characters in five bytes
      {"a" + kGbk + "b", 2, "a" + kGbk.substr(0, 2) + ellipsis},
      {kGbk + kGbk, 3, kGbk + kGbk.substr(0, 2) + ellipsis},
      {"a\xD6", 1, "a" + ellipsis},              // a lead byte at the very end is one character
      {"a\xD6", 2, "a\xD6"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::CutCharacters(c.text, c.limit), c.cut) << c.text << " " << c.limit;
  // A megabyte of Chinese: 300 whole characters are left.
  std::string big;
  while (big.size() < (1u << 20)) big += kGbk;
  EXPECT_EQ(platform::CutCharacters(big, 300).size(), 600 + ellipsis.size());
  platform::SetSystemCodePage(before);
}

}  // namespace
