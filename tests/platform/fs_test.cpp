#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/shell.h"
#include "platform/text.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace fs = platform::fs;
using testsupport::ReadFileOrDie;
using testsupport::TempDir;

namespace {

// "中文书架" in GBK, as the program holds it, and in UTF-8, as the disk holds it.
const std::string kGbkName = "\xD6\xD0\xCE\xC4\xCA\xE9\xBC\xDC";
const std::string kUtf8Name = "\xE4\xB8\xAD\xE6\x96\x87\xE4\xB9\xA6\xE6\x9E\xB6";

TEST(FsTest, ChineseNamesReachTheDiskAsUtf8AndComeBack) {
  TempDir dir;
  const std::string folder = fs::JoinPath(dir.path(), kGbkName);  // temp path is ASCII
  ASSERT_TRUE(fs::CreateFolder(folder));
  EXPECT_TRUE(std::filesystem::is_directory(dir / kUtf8Name));
  const std::string file = fs::JoinPath(folder, kGbkName + ".xml");
  ASSERT_TRUE(fs::ReplaceFile(file, "data"));
  EXPECT_EQ(ReadFileOrDie(dir / (kUtf8Name + "/" + kUtf8Name + ".xml")), "data");
  const auto entries = fs::ListFolder(folder);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, kGbkName + ".xml");
  EXPECT_EQ(entries[0].kind, fs::Kind::File);
  EXPECT_EQ(entries[0].size, 4u);
  std::string back;
  ASSERT_TRUE(fs::ReadFile(file, back));
  EXPECT_EQ(back, "data");
  EXPECT_EQ(fs::FileSize(file).value_or(0), 4u);
}

TEST(FsTest, MakeExecutableGivesRunBitsToReadersOnly) {
  TempDir dir;
  // (mode before, mode after): each class that may read may run; nobody else gains anything.
  const struct { unsigned before, after; } cases[] = {
      {0644, 0755}, {0600, 0700}, {0640, 0750}, {0755, 0755}, {0444, 0555},
  };
  for (const auto& c : cases) {
    const std::string file = dir / "issue.exe";
    fs::RemoveFile(file);
    ASSERT_TRUE(fs::ReplaceFile(file, "MZ", c.before));
    EXPECT_TRUE(fs::MakeExecutable(file)) << std::oct << c.before;
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << c.before;
  }
  EXPECT_FALSE(fs::MakeExecutable(dir / "missing.exe"));
  EXPECT_FALSE(fs::MakeExecutable(dir.path()));  // a folder is not a program
}

TEST(FsTest, FileAndFolderOperations) {
  TempDir dir;
  const std::string a = dir / "a.bin", b = dir / "b.bin";
  EXPECT_EQ(fs::GetKind(a), fs::Kind::None);
  std::string none;
  EXPECT_FALSE(fs::ReadFile(a, none));
  ASSERT_TRUE(fs::ReplaceFile(a, std::string("x\0y", 3)));
  ASSERT_TRUE(fs::CopyFile(a, b));
  EXPECT_EQ(ReadFileOrDie(b), std::string("x\0y", 3));
  ASSERT_TRUE(fs::MoveFile(b, dir / "c.bin"));
  EXPECT_FALSE(fs::Exists(b));
  EXPECT_TRUE(fs::RemoveFile(dir / "c.bin"));
  EXPECT_TRUE(fs::CreateFolders(dir / "x/y/z"));
  EXPECT_TRUE(fs::IsFolder(dir / "x/y/z"));
  EXPECT_FALSE(fs::CreateFolder(dir / "q/r"));       // one level only
  EXPECT_FALSE(fs::CreateFolders(a + "/below"));     // below a file nothing can be made
  std::string out;
  EXPECT_FALSE(fs::ReadFile(dir.path(), out));       // a folder is not a file
  EXPECT_TRUE(fs::FreeSpace(dir.path()).value_or(0) > 0);
  EXPECT_EQ(fs::ParentOf("/a/b/c.txt"), "/a/b");
  EXPECT_EQ(fs::ParentOf("/c.txt"), "/");
  EXPECT_EQ(fs::NameOf("/a/b/c.txt"), "c.txt");
  EXPECT_EQ(fs::JoinPath("/a/", "b"), "/a/b");
  EXPECT_EQ(fs::JoinPath("/a", "b"), "/a/b");
}

TEST(FsTest, ReplaceFileIsAtomicAndKeepsTheModeAskedFor) {
  TempDir dir;
  const std::string path = dir / "user.xml";
  ASSERT_TRUE(fs::ReplaceFile(path, "old", 0600));
  ASSERT_TRUE(fs::ReplaceFile(path, "new", 0600));
  EXPECT_EQ(ReadFileOrDie(path), "new");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file is left beside it.
  EXPECT_EQ(fs::ListFolder(dir.path()).size(), 1u);
  // A failed replace (its folder is gone) leaves nothing behind and reports false.
  EXPECT_FALSE(fs::ReplaceFile(dir / "missing/user.xml", "x"));
}

// Saves killed half-way leave "<file>.tmp<pid>-<n>" beside their file; at start those of
// processes that no longer run are removed, and nothing else.
TEST(FsTest, StaleTemporaryFilesOfKilledSavesAreRemoved) {
  TempDir dir;
  // A process that ran and has ended: its id names no running process now.
  const pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  const std::string gone = std::to_string(dead);
  const std::string alive = std::to_string(::getpid());
  std::filesystem::create_directories(dir / "Data");
  std::filesystem::create_directories(dir / "ExeFiles/skin_3/img");
  std::filesystem::create_directories(dir / ("Data/dir.tmp" + gone + "-1"));
  const struct {
    std::string name;
    bool removed;
  } cases[] = {
      {"Data/config.xml.tmp" + gone + "-0", true},
      {"Data/MagShelf.xml.tmp" + gone + "-17", true},
      {"ExeFiles/Version.ini.tmp" + gone + "-2", true},
      {"ExeFiles/skin_3/img/a.png.tmp" + gone + "-5", true},       // two levels down
      {"Data/user.xml.tmp" + alive + "-0", false},                 // a save running now
      {"Data/notes.tmp", false},                                   // not our pattern
      {"Data/a.tmp" + gone + "-", false},
      {"Data/a.tmp" + gone + "-1x", false},
      {"Data/a.tmp-" + gone + "-1", false},
      {"Data/.tmp" + gone + "-1", false},
      {"Data/config.xml", false},
  };
  for (const auto& c : cases) testsupport::WriteFileOrDie(dir / c.name, "x");
  EXPECT_EQ(fs::RemoveStaleTempFiles(dir.path(), 3), 4);
  for (const auto& c : cases) EXPECT_EQ(!std::filesystem::exists(dir / c.name), c.removed) << c.name;
  EXPECT_TRUE(std::filesystem::is_directory(dir / ("Data/dir.tmp" + gone + "-1")));
  // Deeper than asked, and outside the folder, nothing is touched.
  TempDir other;
  std::filesystem::create_directories(other / "a/b/c");
  testsupport::WriteFileOrDie(other / ("a/b/c/x.tmp" + gone + "-1"), "x");
  EXPECT_EQ(fs::RemoveStaleTempFiles(other.path(), 2), 0);
  EXPECT_EQ(fs::RemoveStaleTempFiles(other / "a", 2), 1);
}

TEST(FsTest, ReplaceFileLeavesEqualFilesAloneAndGivesProgramsTheirMode) {
  TempDir dir;
  const std::string path = dir / "read.swf";
  ASSERT_TRUE(fs::ReplaceFile(path, "movie v1"));
  EXPECT_EQ(ReadFileOrDie(path), "movie v1");
  struct stat before{};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  ASSERT_TRUE(fs::ReplaceFile(path, "movie v1"));
  struct stat same{};
  ASSERT_EQ(::stat(path.c_str(), &same), 0);
  EXPECT_EQ(same.st_ino, before.st_ino);  // equal bytes: the file was left alone
  ASSERT_TRUE(fs::ReplaceFile(path, "movie v2"));
  EXPECT_EQ(ReadFileOrDie(path), "movie v2");
  const auto entries = fs::ListFolder(dir.path());  // no temporary left
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "read.swf");

  ASSERT_TRUE(fs::ReplaceFile(dir / "prog", "#!/bin/sh\n", 0755));
  EXPECT_NE(std::filesystem::status(dir / "prog").permissions() &
                std::filesystem::perms::owner_exec,
            std::filesystem::perms::none);
  EXPECT_FALSE(fs::ReplaceFile(dir / "missing-folder/x", "x"));
}

TEST(FsTest, SpecialFoldersFollowTheXdgVariables) {
  TempDir home;
  testsupport::ScopedEnv h("HOME", home.path().c_str());
  testsupport::ScopedEnv d("XDG_DATA_HOME", nullptr);
  testsupport::ScopedEnv c("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(fs::GetSpecialFolder(fs::SpecialFolder::RoamingData), home / ".local/share");
  EXPECT_EQ(fs::GetSpecialFolder(fs::SpecialFolder::StartPrograms),
            home / ".local/share/applications");
  EXPECT_TRUE(fs::IsFolder(home / ".local/share/applications"));
  EXPECT_EQ(fs::GetSpecialFolder(fs::SpecialFolder::Desktop), "");  // no desktop folder yet
  ASSERT_TRUE(fs::CreateFolder(home / "Desktop"));
  EXPECT_EQ(fs::GetSpecialFolder(fs::SpecialFolder::Desktop), home / "Desktop");
  ASSERT_TRUE(fs::CreateFolders(home / ".config"));
  ASSERT_TRUE(fs::CreateFolder(home / "Schreibtisch"));
  testsupport::WriteFileOrDie(home / ".config/user-dirs.dirs",
                              "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  EXPECT_EQ(fs::GetSpecialFolder(fs::SpecialFolder::Desktop), home / "Schreibtisch");
  const auto roots = fs::ListVolumeRoots();
  ASSERT_FALSE(roots.empty());
  EXPECT_EQ(roots[0].root, home.path() + "/");
  EXPECT_TRUE(roots[0].fixed);
}

TEST(IniTest, ReadsAndWritesInTheWindowsSyntax) {
  TempDir dir;
  const std::string file = dir / "Version.ini";
  EXPECT_EQ(platform::ini::GetInt(file, "Version", "skin", 0), 0);  // no file
  testsupport::WriteFileOrDie(file,
                              "; components\r\n[version]\r\n  Skin = 12 \r\ndata=\"7\"\r\n"
                              "bad=abc\r\nneg=-3x\r\n\r\n[Other]\r\nkey=v\r\n");
  EXPECT_EQ(platform::ini::GetInt(file, "Version", "skin", 0), 12);
  EXPECT_EQ(platform::ini::GetInt(file, "VERSION", "SKIN", 0), 12);
  EXPECT_EQ(platform::ini::GetInt(file, "Version", "data", 0), 7);
  EXPECT_EQ(platform::ini::GetInt(file, "Version", "bad", 5), 0);
  EXPECT_EQ(platform::ini::GetInt(file, "Version", "neg", 5), -3);
  EXPECT_EQ(platform::ini::GetInt(file, "Version", "missing", 5), 5);
  EXPECT_EQ(platform::ini::GetString(file, "Other", "key"), "v");
  ASSERT_TRUE(platform::ini::SetString(file, "Version", "skin", "13"));
  ASSERT_TRUE(platform::ini::SetString(file, "Version", "read.swf", "2005"));
  ASSERT_TRUE(platform::ini::SetString(file, "New", "x", "1"));
  EXPECT_EQ(ReadFileOrDie(file),
            "; components\r\n[version]\r\nskin=13\r\ndata=\"7\"\r\nbad=abc\r\nneg=-3x\r\n"
            "read.swf=2005\r\n\r\n[Other]\r\nkey=v\r\n[New]\r\nx=1\r\n");
  ASSERT_TRUE(platform::ini::RemoveKey(file, "version", "bad"));
  ASSERT_TRUE(platform::ini::RemoveSection(file, "other"));
  EXPECT_EQ(platform::ini::GetSectionNames(file), (std::vector<std::string>{"version", "New"}));
  const auto section = platform::ini::GetSection(file, "Version");
  ASSERT_EQ(section.size(), 4u);
  EXPECT_EQ(section[3], (std::pair<std::string, std::string>{"read.swf", "2005"}));
}

TEST(ShellTest, AutostartEntriesAndLaunchers) {
  TempDir home;
  testsupport::ScopedEnv h("HOME", home.path().c_str());
  testsupport::ScopedEnv c("XDG_CONFIG_HOME", nullptr);
  using platform::shell::AutostartState;
  ASSERT_TRUE(platform::shell::WriteAutostartEntry("com.quorvex.muravel", "Quorvex-MuravelV3.0",
                                                   "/opt/my app/muravel", "hide",
                                                   AutostartState::Enabled));
  const std::string entryPath = home / ".config/autostart/com.quorvex.muravel.desktop";
  EXPECT_EQ(platform::shell::AutostartEntryPath("com.quorvex.muravel"), entryPath);
  EXPECT_EQ(ReadFileOrDie(entryPath),
            "[Desktop Entry]\nType=Application\nName=Quorvex-MuravelV3.0\n"
            "Exec=\"/opt/my app/muravel\" hide\nX-GNOME-Autostart-enabled=true\n");
  ASSERT_TRUE(platform::shell::WriteAutostartEntry("com.quorvex.muravel", "Quorvex-MuravelV3.0",
                                                   "/opt/a$b", "", AutostartState::Disabled));
  EXPECT_EQ(ReadFileOrDie(entryPath),
            "[Desktop Entry]\nType=Application\nName=Quorvex-MuravelV3.0\n"
            "Exec=\"/opt/a\\\\$b\"\nX-GNOME-Autostart-enabled=false\nHidden=true\n");

  const std::string link = home / "Link.desktop";
  EXPECT_EQ(platform::shell::CreateShortcut("", "d", "/w", link), platform::shell::kFail);
  ASSERT_EQ(platform::shell::CreateShortcut("/opt/muravel", kGbkName, "/opt", link),
            platform::shell::kOk);
  EXPECT_EQ(ReadFileOrDie(link), "[Desktop Entry]\nType=Application\nName=" + kUtf8Name +
                                     "\nComment=" + kUtf8Name +
                                     "\nExec=\"/opt/muravel\"\nPath=/opt\nTerminal=false\n");
  struct stat st;
  ASSERT_EQ(::stat(link.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  EXPECT_EQ(platform::shell::CreateShortcut("/opt/m", "d", "/w", home / "none/x.desktop"),
            platform::shell::kFail);
}

}  // namespace
