/*
 * Checks the in-memory file store on its own. Lookups take the full path under the fixed prefix
 * with case folded, and the first of two equal names wins. Clear drops entries and the container
 * block, a second container load adds to the first, names are capped at 255 characters, and the
 * path-building helpers keep every byte.
 */
#include "content/FolderPackage.h"
#include "content/MyMemFile.h"

#include <gtest/gtest.h>

namespace {

const std::u16string kStream = u"x:\\yuhdjinqbhc_wnhlxqxqa_34_44_43\\mag\\55435\\stream";

TEST(MemFileTest, LookupsFoldCaseAndRequireThePrefixAtTheStart) {
  CMyMemFile store;
  static const char data[] = "page index";
  ASSERT_TRUE(store.AddFile(kStream, data, 10));
  auto find = [&](std::u16string_view path) {
    // Each lookup holds the store's lock through LockStore while FindFile runs.
    auto hold = store.LockStore();
    return store.FindFile(path);
  };
  ASSERT_NE(find(kStream), nullptr);
  EXPECT_EQ(find(kStream)->data, data);
  EXPECT_EQ(find(kStream)->size, 10u);
  EXPECT_NE(find(u"X:\\YUHDJINQBHC_WNHLXQXQA_34_44_43\\MAG\\55435\\STREAM"), nullptr);
  // A match must start at the very beginning of the path. An extra leading drive, a missing
  // separator, a name one character short, a bare tail and the empty path all miss.
  EXPECT_EQ(find(u"c:\\x:\\yuhdjinqbhc_wnhlxqxqa_34_44_43\\mag\\55435\\stream"), nullptr);
  EXPECT_EQ(find(u"x:\\yuhdjinqbhc_wnhlxqxqa_34_44_43mag\\55435\\stream"), nullptr);
  EXPECT_EQ(find(u"x:\\yuhdjinqbhc_wnhlxqxqa_34_44_43\\mag\\55435\\strea"), nullptr);
  EXPECT_EQ(find(u"mag\\55435\\stream"), nullptr);
  EXPECT_EQ(find(u""), nullptr);
}

TEST(MemFileTest, TheFirstOfTwoEqualNamesWins) {
  CMyMemFile store;
  ASSERT_TRUE(store.AddFile(kStream, "first", 5));
  // This name differs from kStream only in case, so it counts as equal. Both entries are kept
  // (count 2), but reads return the first.
  ASSERT_TRUE(store.AddOwnedFile(u"X:\\YUHDJINQBHC_WNHLXQXQA_34_44_43\\MAG\\55435\\Stream",
                                 "second"));
  std::string out;
  ASSERT_TRUE(store.ReadFile(kStream, out));
  EXPECT_EQ(out, "first");
  EXPECT_EQ(store.EntryCount(), 2u);
}

TEST(MemFileTest, ClearForgetsEverythingAndIsHarmlessWhenEmpty) {
  CMyMemFile store;
  store.Clear();
  // Twelve zero bytes, not owned by the store, load as a package with no files. The load still
  // sets a container block, which Clear must then drop along with the owned file.
  ASSERT_TRUE(LoadContainerBytes(store, std::string(12, '\0'), u"x:\\", "0", Ownership::NotOwned,
                                       "", ""));
  ASSERT_NE(store.ContainerBlock(), nullptr);
  ASSERT_TRUE(store.AddOwnedFile(kStream, "bytes"));
  store.Clear();
  std::string out;
  EXPECT_FALSE(store.ReadFile(kStream, out));
  EXPECT_EQ(store.ContainerBlock(), nullptr);
  EXPECT_EQ(store.EntryCount(), 0u);
  // Clearing an already cleared store must do nothing harmful.
  store.Clear();
}

TEST(MemFileTest, ASecondLoadWithoutClearKeepsTheFirstFilesReadable) {
  CMyMemFile store;
  ASSERT_TRUE(LoadContainerBytes(store, BuildFolderPackage({{"a", "first issue"}}),
                                       IssueFolder("mag", "1"), "0", Ownership::NotOwned, "", ""));
  ASSERT_TRUE(LoadContainerBytes(store, BuildFolderPackage({{"b", "second issue"}}),
                                       IssueFolder("mag", "2"), "0", Ownership::NotOwned, "", ""));
  std::string out;
  ASSERT_TRUE(store.ReadFile(IssueFolder("mag", "1") + u"a", out));
  EXPECT_EQ(out, "first issue");
  ASSERT_TRUE(store.ReadFile(IssueFolder("mag", "2") + u"b", out));
  EXPECT_EQ(out, "second issue");
}

TEST(MemFileTest, NamesLongerThan255CharactersAreNotAdded) {
  CMyMemFile store;
  std::u16string name = kMemoryFilePrefixW;
  // The prefix padded with 'a' reaches exactly 255 characters and is accepted. One character more
  // is refused by both AddFile and AddOwnedFile.
  name.resize(255, u'a');
  EXPECT_TRUE(store.AddFile(name, "x", 1));
  EXPECT_FALSE(store.AddFile(name + u"a", "y", 1));
  EXPECT_FALSE(store.AddOwnedFile(name + u"b", "z"));
  EXPECT_EQ(store.EntryCount(), 1u);
}

TEST(MemFileTest, IssueFolderAndWideningKeepEveryByte) {
  EXPECT_EQ(IssueFolder("mag", "55435"), u"x:\\yuhdjinqbhc_wnhlxqxqa_34_44_43\\mag\\55435\\");
  // Each byte becomes one char16_t of the same value, so bytes above 0x7F are not read as UTF-8
  // sequences.
  EXPECT_EQ(WidenBytes("\xB4\xBA"), std::u16string({char16_t(0xB4), char16_t(0xBA)}));
}

TEST(MemFileTest, ServerIsNotRunningBeforeItReports) {
  CMyMemFile store;
  // A store that has never called StartServer reports not running and the state NotStarted.
  EXPECT_FALSE(store.IsServerRunning());
  EXPECT_EQ(store.Server().State(), ServerState::NotStarted);
}

}  // namespace
