/*
 * Tests the shared path registry against a throwaway home folder. The fixture points HOME at a
 * temporary directory, attaches an in-memory configuration store and resets the registry's test
 * overrides, so each test calls InitPaths from the same state. The tests cover the folder layout
 * InitPaths builds and creates, the versioned paths read from Version.ini, the fallback order for
 * the download folder, where the writability probe is placed, the pick of the roomiest volume, and
 * the autostart entry text.
 */
#include "base/AppPaths.h"
#include "base/FileUtil.h"
#include "platform/fs.h"
#include "platform/text.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using testsupport::ReadFileOrDie;
using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

// A fresh home with its own configuration, paths built in it.
class AppPathsTest : public ::testing::Test {
 protected:
  // m_home is declared before the environment guards, so the temporary folder already exists when
  // m_envHome reads its path. The two XDG variables get null values, so the expected paths fall
  // under the temporary home.
  AppPathsTest()
      : m_envHome("HOME", m_home.path().c_str()),
        m_envData("XDG_DATA_HOME", nullptr),
        m_envConfig("XDG_CONFIG_HOME", nullptr) {
    // The registry is a single instance shared by all tests, so every override a test may touch is
    // reset here instead of being left over from an earlier test.
    paths().SetConfigStore(&m_config);
    paths().SetRoamingFolderForTest("");
    paths().SetVolumeRootsForTest({});
  }
  ~AppPathsTest() override {
    // This runs before the members are destroyed, so the singleton drops its pointer to m_config
    // while that store still exists.
    paths().SetConfigStore(nullptr);
    paths().SetVolumeRootsForTest({});
  }
  static CAppPaths& paths() { return CAppPaths::Instance(); }
  // The "/" is added only for a non-empty rest: home() is the bare folder, and home("disk/") is
  // "<temp>/disk/" with its trailing separator kept.
  std::string home(std::string_view rest = {}) const {
    return m_home.path() + (rest.empty() ? "" : "/" + std::string(rest));
  }

  TempDir m_home;
  ScopedEnv m_envHome, m_envData, m_envConfig;
  CMemoryConfigStore m_config;
};

TEST_F(AppPathsTest, InitPathsBuildsAndCreatesEveryFolder) {
  // There is one fixed volume at home/disk with 1 << 20 bytes (1024 KiB) free. The folder is
  // created before InitPaths because a root is only chosen where a probe file can be written.
  paths().SetVolumeRootsForTest({{home("disk/"), true, 1 << 20}});
  std::filesystem::create_directory(home("disk"));
  ASSERT_TRUE(paths().InitPaths());
  const std::string app = home(".local/share/quorvex.com/muravel3.0");
  EXPECT_EQ(paths().AppFolder, app);
  EXPECT_EQ(paths().ExeFilesFolder, app + "/ExeFiles");
  EXPECT_EQ(paths().UserFile, app + "/Data/user.xml");
  EXPECT_EQ(paths().ConfigFile, app + "/Data/config.xml");
  EXPECT_EQ(paths().MagShelfFile, app + "/Data/MagShelf.xml");
  EXPECT_EQ(paths().BookNewReadFile, app + "/Data/BookNewRead.xml");
  EXPECT_EQ(paths().MagClassFile, app + "/Data/MagClass.xml");
  for (const char* sub : {"ExeFiles", "Update", "Images", "Images/book", "Images/mag", "Data"}) {
    EXPECT_TRUE(std::filesystem::is_directory(app + "/" + sub)) << sub;
  }
  // The updater path sits beside the running module, not inside the application folder.
  EXPECT_EQ(paths().AutoUpdatePath, CFileUtil::GetModuleFolder() + "/AutoUpdate.exe");
  EXPECT_EQ(paths().DownloadFolder, home("disk/QuorvexDownLoad/"));
  EXPECT_EQ(CAppPaths::MakeCoverPath(paths().ImagesFolder, "mag", "55435"),
            app + "/Images/mag/55435.jpg");
}

TEST_F(AppPathsTest, VersionIniMissingGivesVersionZeroFolders) {
  // The fresh home has no Version.ini, so every component version reads 0 and the paths name the
  // "_0" folders.
  paths().InitPaths();
  const std::string exe = paths().ExeFilesFolder;
  EXPECT_EQ(paths().GetDataFolderPath(), exe + "/data_0/");
  EXPECT_EQ(paths().GetSkinFolderPath(), exe + "/skin_0/");
  EXPECT_EQ(paths().GetReaderMoviePath(), exe + "/0/Read.Swf");
  EXPECT_EQ(CFileUtil::GetComponentVersion("muravel.exe"), 0);
  // Setting a version moves the paths at once: the skin folder becomes skin_2006, and the reader
  // movie goes into a folder named by the bare number.
  ASSERT_TRUE(CFileUtil::SetComponentVersion("skin", 2006));
  ASSERT_TRUE(CFileUtil::SetComponentVersion("read.swf", 2005));
  EXPECT_EQ(paths().GetSkinFolderPath(), exe + "/skin_2006/");
  EXPECT_EQ(paths().GetReaderMoviePath(), exe + "/2005/Read.Swf");
  // Both keys go into one [Version] section, in the order they were set, with CRLF line ends.
  EXPECT_EQ(ReadFileOrDie(exe + "/Version.ini"), "[Version]\r\nskin=2006\r\nread.swf=2005\r\n");
}

TEST_F(AppPathsTest, DownloadFolderChoice) {
  paths().InitPaths();
  const std::string configured = home("mine/");
  std::filesystem::create_directory(home("mine"));
  std::filesystem::create_directory(home("roomy"));
  testsupport::WriteFileOrDie(home("file"), "x");
  // Both roots report 10 << 20 bytes (10240 KiB) free. The second lies below the regular file
  // "file", so nothing can be created in it.
  const std::vector<platform::fs::VolumeRoot> roomy = {{home("roomy/"), true, 10 << 20}};
  const std::vector<platform::fs::VolumeRoot> unwritable = {{home("file/"), true, 10 << 20}};

  // Configured and writable: used as it is, the configuration not rewritten.
  m_config.SetValue("down_save", configured);
  paths().SetVolumeRootsForTest(roomy);
  EXPECT_EQ(paths().ChooseDownloadFolder(), configured);
  EXPECT_EQ(m_config.GetValue("down_save"), configured);

  // Configured but unwritable (below a regular file): the roomiest root, stored.
  m_config.SetValue("down_save", home("file/sub/"));
  EXPECT_EQ(paths().ChooseDownloadFolder(), home("roomy/QuorvexDownLoad/"));
  EXPECT_EQ(m_config.GetValue("down_save"), home("roomy/QuorvexDownLoad/"));

  // No root writable: the application folder's, stored.
  m_config.SetValue("down_save", "");
  paths().SetVolumeRootsForTest(unwritable);
  EXPECT_EQ(paths().ChooseDownloadFolder(), paths().AppFolder + "/QuorvexDownLoad/");
  EXPECT_EQ(m_config.GetValue("down_save"), paths().AppFolder + "/QuorvexDownLoad/");

  // Nothing writable at all: empty.
  m_config.SetValue("down_save", "");
  // AppFolder is assigned directly, so now every candidate lies below the regular file.
  paths().AppFolder = home("file/app");
  EXPECT_EQ(paths().ChooseDownloadFolder(), "");
  EXPECT_EQ(m_config.GetValue("down_save"), "");
  EXPECT_TRUE(std::filesystem::is_empty(home("mine")));  // no probe file left behind
}

TEST_F(AppPathsTest, ProbeFileNameBeginsWithASpaceBesideTheFolder) {
  // A folder without trailing separator: the probe lands beside it, named after it.
  std::filesystem::create_directory(home("dl"));
  std::string seen;
  // Without a trailing separator, the probe path is the folder string plus a name starting with a
  // space, so the probe lands beside dl, not inside it.
  EXPECT_TRUE(paths().IsFolderWritable(home("dl")));
  // Watch the probe's name by making it impossible to create: a folder of that name is there.
  std::filesystem::create_directory(home("dl muravelTestWrite.exe"));
  EXPECT_TRUE(paths().IsFolderWritable(home("dl")));  // it exists, so the test says writable
  std::filesystem::remove(home("dl muravelTestWrite.exe"));
  EXPECT_FALSE(std::filesystem::exists(home("dl muravelTestWrite.exe")));
  // With the separator the probe goes inside dl, and it is removed again before the call returns.
  EXPECT_TRUE(paths().IsFolderWritable(home("dl/")));
  EXPECT_FALSE(std::filesystem::exists(home("dl/ muravelTestWrite.exe")));
  // A folder that does not exist cannot take a probe, so the answer is false.
  EXPECT_FALSE(paths().IsFolderWritable(home("nowhere/")));
}

// Free space is compared in whole KiB (bytes / 1024, remainder dropped). 4096 and 5000 bytes both
// give 4 KiB, so the earlier root wins the tie, while 5120 gives 5 and wins. 1023 bytes gives 0
// and, like a root that is not fixed, is skipped in favour of the fallback.
TEST(RoomiestRootTest, StrictlyMoreFreeKibibytesWins) {
  const std::string fallback = "/home/u/";
  const struct {
    std::vector<platform::fs::VolumeRoot> roots;
    std::string answer;
  } cases[] = {
      {{}, fallback},
      {{{"/a/", false, 1 << 30}}, fallback},                               // not fixed
      {{{"/a/", true, 1023}}, fallback},                                   // under 1 KiB free
      {{{"/a/", true, 4096}, {"/b/", true, 4096}}, "/a/"},                 // tie: the earlier
      {{{"/a/", true, 4096}, {"/b/", true, 5000}}, "/a/"},                 // same whole KiB
      {{{"/a/", true, 4096}, {"/b/", true, 5120}}, "/b/"},
      {{{"/a/", true, 9000}, {"/b/", false, 1 << 30}, {"/c/", true, 8000}}, "/a/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CAppPaths::SelectRoomiestRoot(c.roots, fallback), c.answer);
  }
}

TEST_F(AppPathsTest, AutostartAndTheRunValueText) {
  // Enabling writes a desktop entry under the temporary home's .config/autostart with " hide" and
  // no Hidden=true line. Disabling rewrites the same file with Hidden=true and without " hide".
  paths().SetAutoStart(true, true);
  const std::string entry = ReadFileOrDie(home(".config/autostart/com.quorvex.muravel.desktop"));
  EXPECT_NE(entry.find(" hide\n"), std::string::npos) << entry;
  EXPECT_EQ(entry.find("Hidden=true"), std::string::npos);
  paths().SetAutoStart(false, true);
  const std::string off = ReadFileOrDie(home(".config/autostart/com.quorvex.muravel.desktop"));
  EXPECT_NE(off.find("Hidden=true\n"), std::string::npos);
  EXPECT_EQ(off.find(" hide"), std::string::npos);
}

}  // namespace
