/*
 * Tests the unpacking of a folder package into a target folder. Entries land under their relative
 * names, with their subfolders created. Names that climb out or start at the root are kept inside
 * the target. A malformed package is refused before anything is written, and a write failure ends
 * the unpacking at that entry. Each package comes from MakePackage, which can also be given an
 * announced entry count that differs from the real one.
 */
#include "content/FolderPackage.h"

#include "tests/support/TestSupport.h"
#include "tests/update/PackageFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

using testsupport::ReadFileOrDie;
using testsupport::TempDir;
using updatetest::MakePackage;

namespace {

// Lists the relative paths of the regular files below root, sorted so that comparisons do not
// depend on the order of iteration. Folders are not listed, so an empty subfolder leaves no trace.
std::vector<std::string> FilesBelow(const std::string& root) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) names.push_back(std::filesystem::relative(e.path(), root).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(UnpackFolderPackage, WritesEntriesAndCreatesTheirSubfolders) {
  TempDir dir;
  // The trailing slash matters, because the reads below build paths by plain concatenation such as
  // target + "images/close.png".
  const std::string target = dir / "skin_2005/";
  std::filesystem::create_directory(target);
  const std::string package = MakePackage({{"MainSkin.xml", "<skin/>"},
                                           {"images\\close.png", "PNG1"},
                                           {"images/sub/min.png", "PNG2"},
                                           {"empty.txt", ""}});
  // The backslash in "images\\close.png" is treated as a folder separator, and the empty entry
  // still yields a file of its own.
  ASSERT_EQ(UnpackFolderPackage(package, target), UnpackResult::Done);
  EXPECT_EQ(FilesBelow(target), (std::vector<std::string>{"MainSkin.xml", "empty.txt",
                                                          "images/close.png",
                                                          "images/sub/min.png"}));
  EXPECT_EQ(ReadFileOrDie(target + "images/close.png"), "PNG1");
  EXPECT_EQ(ReadFileOrDie(target + "images/sub/min.png"), "PNG2");
  EXPECT_EQ(ReadFileOrDie(target + "MainSkin.xml"), "<skin/>");
}

TEST(UnpackFolderPackage, NamesLeadingOutStayInside) {
  TempDir dir;
  const std::string target = dir / "a/b/";
  std::filesystem::create_directories(target);
  const std::string package = MakePackage(
      {{"../../escaped.txt", "1"}, {"/abs.txt", "2"}, {"..\\..\\win.txt", "3"}});
  ASSERT_EQ(UnpackFolderPackage(package, target), UnpackResult::Done);
  // Each ".." becomes "__" and a leading "/" is dropped, so all three files stay below a/b.
  // Listing from dir.path() rather than from target shows that nothing landed above it.
  EXPECT_EQ(FilesBelow(dir.path()),
            (std::vector<std::string>{"a/b/__/__/escaped.txt", "a/b/__/__/win.txt",
                                      "a/b/abs.txt"}));
}

TEST(UnpackFolderPackage, RefusesAnOutOfRangePackageAndWritesNothing) {
  TempDir dir;
  std::string truncatedDirectory = MakePackage({{"a", "1"}, {"b", "2"}});
  // Overwrites the package's last four bytes, turning it into the "directory past the end" case
  // below.
  truncatedDirectory.replace(truncatedDirectory.size() - 4, 4, std::string("\x03\0\0\0", 4));
  std::string outside = MakePackage({{"a", "1"}});
  outside[1 + 256 + 4 + 3] = 0x7f;  // the size of entry 0 now reaches past the data

  struct Case {
    const char* what;
    std::string package;
    UnpackResult result;
    std::size_t files;
  } cases[] = {
      {"5001 announced", MakePackage({{"a", "1"}}, 5001), UnpackResult::BadPackage, 0},
      {"negative count", MakePackage({{"a", "1"}}, 0xffffffffLL), UnpackResult::BadPackage, 0},
      {"no entries", MakePackage({}), UnpackResult::Done, 0},
      {"shorter than a trailer", "abc", UnpackResult::BadPackage, 0},
      {"directory past the end", truncatedDirectory, UnpackResult::BadPackage, 0},
      {"entry past the end", outside, UnpackResult::BadPackage, 0},
  };
  // n gives every case its own folder (t0, t1, and so on), so files left by one case are never
  // counted against another.
  int n = 0;
  for (const Case& c : cases) {
    const std::string target = dir / ("t" + std::to_string(n++));
    std::filesystem::create_directory(target);
    EXPECT_EQ(UnpackFolderPackage(c.package, target), c.result) << c.what;
    // Counting files shows that a refused package wrote nothing at all, not merely that it
    // returned BadPackage.
    EXPECT_EQ(FilesBelow(target).size(), c.files) << c.what;
  }
}

TEST(UnpackFolderPackage, StopsAtTheFirstEntryThatCannotBeWritten) {
  TempDir dir;
  const std::string target = dir / "data_2005";
  std::filesystem::create_directory(target);
  // A plain file named "blocked" stands where the entry "blocked/inner.js" needs a folder, so
  // writing that entry fails.
  testsupport::WriteFileOrDie(target + "/blocked", "a file where a folder is wanted");
  const std::string package =
      MakePackage({{"first.html", "1"}, {"blocked/inner.js", "2"}, {"after.css", "3"}});
  EXPECT_EQ(UnpackFolderPackage(package, target), UnpackResult::WriteFailed);
  // first.html, written before the failure, stays in place, and after.css is never written. The
  // unpacking neither rolls back nor goes on past the failed entry.
  EXPECT_EQ(FilesBelow(target), (std::vector<std::string>{"blocked", "first.html"}));
  // An entry named only "/" also ends in WriteFailed rather than BadPackage.
  EXPECT_EQ(UnpackFolderPackage(MakePackage({{"/", "x"}}), target), UnpackResult::WriteFailed);
}

}  // namespace
