// Category replies and files: the sort entries with their items, and the UTF-8 file read into
// the system code page.
#include <gtest/gtest.h>

#include "base/AppPaths.h"
#include "platform/text.h"
#include "store/SortInfo.h"
#include "tests/support/TestSupport.h"

namespace {

// Only <sort> elements directly under <api>, and only <item> children inside them, become entries.
// The <other> child, the unknown extra attribute, the <note/> sibling and the CRLF whitespace
// between elements produce nothing.
TEST(CategoryTest, SortsAndItemsInDocumentOrder) {
  const std::vector<CSortInfo> sorts = ParseCategoryXml(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<api>\r\n"
      "<sort id=\"3\" sort_name=\"News\" extra=\"x\">\r\n"
      "  <item id=\"31\" p_id=\"3\" sort_name=\"World\"/>\r\n"
      "  <other id=\"99\"/>\r\n"
      "  <item id=\"32\" p_id=\"3\" sort_name=\"Home\"/>\r\n"
      "</sort>\r\n"
      "<note/>\r\n"
      "<sort id=\"4\" sort_name=\"Sport\"></sort>\r\n"
      "</api>\r\n");
  // The <note/> between the two sorts adds no entry, so exactly the sorts with ids 3 and 4 remain.
  ASSERT_EQ(sorts.size(), 2u);
  EXPECT_EQ(sorts[0].id, "3");
  EXPECT_EQ(sorts[0].sort_name, "News");
  // The <other id="99"> between the two items is skipped, which is why item 32 sits at index 1
  // rather than 2.
  ASSERT_EQ(sorts[0].items.size(), 2u);
  EXPECT_EQ(sorts[0].items[0].id, "31");
  EXPECT_EQ(sorts[0].items[0].p_id, "3");
  EXPECT_EQ(sorts[0].items[0].sort_name, "World");
  EXPECT_EQ(sorts[0].items[1].id, "32");
  EXPECT_EQ(sorts[1].id, "4");
  // An explicit open and close pair with nothing inside gives a sort with an empty item list.
  EXPECT_TRUE(sorts[1].items.empty());
}

TEST(CategoryTest, RepliesWithoutItemsOrNames) {
  const struct {
    const char* text;
    std::vector<std::pair<std::string, std::string>> want;  // id, sort_name
  } cases[] = {
      {"<api><sort id=\"1\" sort_name=\"A\"/><sort id=\"2\" sort_name=\"B\"/></api>",
       {{"1", "A"}, {"2", "B"}}},
      {"<api><sort id=\"5\"/></api>", {{"5", ""}}},
      {"<api><sort sort_name=\"x &amp; y\"/></api>", {{"", "x & y"}}},
      {"<api></api>", {}},
      {"<root><sort id=\"1\"/></root>", {}},
      {"", {}},
      {"garbage", {}},
  };
  for (const auto& c : cases) {
    // A missing attribute reads as an empty string, and entities are decoded, so "x &amp; y" gives
    // "x & y". A root other than <api>, empty text and non-XML all give an empty vector rather
    // than an error.
    const std::vector<CSortInfo> sorts = ParseCategoryXml(c.text);
    ASSERT_EQ(sorts.size(), c.want.size()) << c.text;
    for (std::size_t i = 0; i < sorts.size(); ++i) {
      EXPECT_EQ(sorts[i].id, c.want[i].first) << c.text;
      EXPECT_EQ(sorts[i].sort_name, c.want[i].second) << c.text;
      EXPECT_TRUE(sorts[i].items.empty());
    }
  }
}

// ReadCategoryFile converts the UTF-8 names in the file to the system code page, for sort names
// and item names alike.
TEST(CategoryTest, AUtf8FileIsReadIntoTheSystemCodePage) {
  testsupport::TempDir dir;
  const std::string file = dir / "MagClass.xml";
  testsupport::WriteFileOrDie(
      file,
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<api><sort id=\"8\" sort_name=\"文学小说\">"
      "<item id=\"81\" p_id=\"8\" sort_name=\"诗歌\"/></sort></api>\n");
  const std::vector<CSortInfo> sorts = ReadCategoryFile(file);
  ASSERT_EQ(sorts.size(), 1u);
  EXPECT_EQ(sorts[0].sort_name, "\xCE\xC4\xD1\xA7\xD0\xA1\xCB\xB5");  // GBK
  // Comparing with Utf8ToSystem as well ties the result to the platform's own conversion and not
  // only to fixed bytes.
  EXPECT_EQ(sorts[0].sort_name, platform::Utf8ToSystem("文学小说"));
  ASSERT_EQ(sorts[0].items.size(), 1u);
  EXPECT_EQ(sorts[0].items[0].sort_name, platform::Utf8ToSystem("诗歌"));
  // A file that does not exist yields an empty list and no failure.
  EXPECT_TRUE(ReadCategoryFile(dir / "missing.xml").empty());
}

// Only the exact string "book" selects BookClassFile. Every other type falls back to MagClassFile,
// including the empty string and the differently cased "Book".
TEST(CategoryTest, TheListOfATypeComesFromItsFile) {
  testsupport::TempDir dir;
  CAppPaths& paths = CAppPaths::Instance();
  // CAppPaths is a process-wide singleton shared with other tests, so its two paths are saved here
  // and put back at the end.
  const std::string oldBook = paths.BookClassFile;
  const std::string oldMag = paths.MagClassFile;
  paths.BookClassFile = dir / "BookClass.xml";
  paths.MagClassFile = dir / "MagClass.xml";
  // Each file holds one sort whose id names the file, so the id shows which file was read.
  testsupport::WriteFileOrDie(paths.BookClassFile, "<api><sort id=\"b\"/></api>");
  testsupport::WriteFileOrDie(paths.MagClassFile, "<api><sort id=\"m\"/></api>");
  const struct {
    const char* type;
    const char* id;
  } cases[] = {{"book", "b"}, {"mag", "m"}, {"", "m"}, {"Book", "m"}};
  for (const auto& c : cases) {
    const std::vector<CSortInfo> sorts = LoadCategoryList(c.type);
    ASSERT_EQ(sorts.size(), 1u) << c.type;
    EXPECT_EQ(sorts[0].id, c.id) << c.type;
  }
  paths.BookClassFile = oldBook;
  paths.MagClassFile = oldMag;
}

}  // namespace
