// The reading positions: what counts as a position, how they are kept in ReadLog.ini beside the
// issue's other keys, and how seldom the file is written while the reader turns pages.
#include "store/ReadProgress.h"

#include "platform/ini.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using testsupport::ReadFileOrDie;
using testsupport::TempDir;

TEST(ReadProgressTest, OnlyAPageOfACountIsAPosition) {
  const struct {
    const char* text;
    ReadPosition expected;
  } cases[] = {
      {"12/24", {12, 24}}, {"24/24", {24, 24}}, {"1/1", {1, 1}},   {"0/24", {}},
      {"25/24", {}},       {"12", {}},          {"12/", {}},       {"/24", {}},
      {"-1/24", {}},       {"12/24x", {}},      {" 12/24", {}},    {"12/100001", {}},
      {"", {}},            {"a/b", {}},         {"99999999999/1", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(CReadProgress::Parse(c.text), c.expected) << c.text;
  EXPECT_EQ(CReadProgress::Format({12, 24}), "12/24");
  EXPECT_TRUE((ReadPosition{24, 24}).Finished());
  EXPECT_FALSE((ReadPosition{23, 24}).Finished());
  EXPECT_FALSE(ReadPosition{}.Known());
}

TEST(ReadProgressTest, ReportsAreCheckedAndKeptInTheIssuesSection) {
  TempDir dir;
  const std::string file = dir / "ReadLog.ini";
  // The issue's own key stays beside the position.
  testsupport::WriteFileOrDie(file, "[mag_55435]\r\nread=yes\r\n");
  CReadProgress progress(file, {0ms});
  const struct {
    const char* type;
    const char* pid;
    int page, pages;
    bool accepted;
    ReadPosition kept;
  } cases[] = {
      {"mag", "55435", 5, 24, true, {5, 24}},
      {"mag", "55435", 30, 24, true, {24, 24}},  // beyond the end: the last page
      {"book", "56001", 1, 20, true, {1, 20}},
      {"mag", "55436", 0, 24, false, {}},
      {"mag", "55436", 3, 0, false, {}},
      {"mag", "55436", 3, 100001, false, {}},
      {"news", "55436", 3, 24, false, {}},
      {"mag", "", 3, 24, false, {}},
      {"mag", "1]\r\n[x", 3, 24, false, {}},      // INI syntax cannot reach the file
      {"mag", "a=b", 3, 24, false, {}},
      {"mag", " 7", 3, 24, false, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(progress.Set(c.type, c.pid, c.page, c.pages), c.accepted) << c.type << c.pid;
    EXPECT_EQ(progress.Get(c.type, c.pid), c.kept) << c.type << c.pid;
  }
  EXPECT_FALSE(progress.HasUnsaved());
  EXPECT_EQ(ReadFileOrDie(file),
            "[mag_55435]\r\nread=yes\r\npage=24/24\r\n[book_56001]\r\npage=1/20\r\n");
  // Another reader of the file finds the same positions, and the issue's own key is untouched.
  CReadProgress again(file);
  EXPECT_EQ(again.Get("mag", "55435"), (ReadPosition{24, 24}));
  EXPECT_EQ(again.All().size(), 2u);
  EXPECT_EQ(platform::ini::GetString(file, "mag_55435", "read"), "yes");
}

TEST(ReadProgressTest, TurnsWithinTheIntervalWaitForOneWrite) {
  TempDir dir;
  const std::string file = dir / "ReadLog.ini";
  {
    CReadProgress progress(file, {1h});
    const std::uint64_t before = progress.Generation();
    ASSERT_TRUE(progress.Set("mag", "1", 2, 24));  // the first report is written at once
    EXPECT_EQ(ReadFileOrDie(file), "[mag_1]\r\npage=2/24\r\n");
    for (int page = 3; page <= 9; ++page) ASSERT_TRUE(progress.Set("mag", "1", page, 24));
    EXPECT_TRUE(progress.HasUnsaved());
    EXPECT_EQ(ReadFileOrDie(file), "[mag_1]\r\npage=2/24\r\n");  // not yet written
    EXPECT_EQ(progress.Get("mag", "1"), (ReadPosition{9, 24}));   // but known
    EXPECT_GT(progress.Generation(), before);
    progress.Flush();
    EXPECT_FALSE(progress.HasUnsaved());
    EXPECT_EQ(ReadFileOrDie(file), "[mag_1]\r\npage=9/24\r\n");
    ASSERT_TRUE(progress.Set("mag", "1", 10, 24));
    // The same position again changes nothing.
    const std::uint64_t now = progress.Generation();
    ASSERT_TRUE(progress.Set("mag", "1", 10, 24));
    EXPECT_EQ(progress.Generation(), now);
  }
  // What waited is written when the positions go away (the end of the program).
  EXPECT_EQ(ReadFileOrDie(file), "[mag_1]\r\npage=10/24\r\n");
}

TEST(ReadProgressTest, DamagedValuesReadAsNotRead) {
  TempDir dir;
  const std::string file = dir / "ReadLog.ini";
  testsupport::WriteFileOrDie(file, "[mag_1]\r\npage=7/6\r\n[mag_2]\r\nPAGE = 3/9\r\n[mag_3]\r\npage=x\r\n");
  CReadProgress progress(file);
  EXPECT_EQ(progress.Get("mag", "1"), ReadPosition{});
  EXPECT_EQ(progress.Get("mag", "2"), (ReadPosition{3, 9}));
  EXPECT_EQ(progress.Get("mag", "3"), ReadPosition{});
  EXPECT_EQ(progress.All().size(), 1u);
}

}  // namespace
