#include "app/Shortcuts.h"
#include "base/AppPaths.h"
#include "base/FileUtil.h"
#include "platform/headless/headless.h"
#include "platform/text.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using platform::ui::MessageBoxAnswer;
using testsupport::ReadFileOrDie;
using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

// A fresh home with its own configuration, paths built in it; no question left scripted.
class ShortcutsTest : public ::testing::Test {
 protected:
  ShortcutsTest()
      : m_envHome("HOME", m_home.path().c_str()),
        m_envData("XDG_DATA_HOME", nullptr),
        m_envConfig("XDG_CONFIG_HOME", nullptr),
        m_envSystem("XDG_DATA_DIRS", m_system.path().c_str()) {
    paths().SetConfigStore(&m_config);
    paths().SetRoamingFolderForTest("");
    paths().SetVolumeRootsForTest({});
  }
  ~ShortcutsTest() override {
    paths().SetConfigStore(nullptr);
    paths().SetVolumeRootsForTest({});
    platform::headless::TakeShownMessageBoxes();
  }
  static CAppPaths& paths() { return CAppPaths::Instance(); }
  std::string home(std::string_view rest = {}) const {
    return m_home.path() + (rest.empty() ? "" : "/" + std::string(rest));
  }

  TempDir m_home;
  TempDir m_system;  // the system's data folders: nothing installed there
  ScopedEnv m_envHome, m_envData, m_envConfig, m_envSystem;
  CMemoryConfigStore m_config;
};

TEST_F(ShortcutsTest, OfferShortcutsAsksForTheDesktopAndAddsTheMenuEntry) {
  paths().InitPaths();
  const std::string menuLink = home(".local/share/applications/com.quorvex.muravel.desktop");
  const std::string desktopLink = home("Desktop/com.quorvex.muravel.desktop");

  // No desktop folder: nothing is asked and nothing is made.
  OfferShortcuts(paths(), "/opt");
  EXPECT_TRUE(platform::headless::TakeShownMessageBoxes().empty());
  EXPECT_FALSE(std::filesystem::exists(menuLink));

  // Saying No: nothing stored, no desktop entry, the menu entry made anyway.
  std::filesystem::create_directory(home("Desktop"));
  platform::headless::ScriptMessageBoxAnswers({MessageBoxAnswer::No});
  OfferShortcuts(paths(), "/opt");
  auto shown = platform::headless::TakeShownMessageBoxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, platform::ui::MessageBoxKind::YesNo);
  EXPECT_EQ(platform::SystemToUtf8(shown[0].text),
            "Muravel检查到你的桌面还没建立Muravel的快捷方式,\r\n\r\n"
            "为了方便以后打开Muravel,是否为您创建Muravel的桌面快捷方式.");
  EXPECT_EQ(m_config.GetValue("shortcut"), "");
  EXPECT_FALSE(std::filesystem::exists(desktopLink));
  EXPECT_TRUE(std::filesystem::exists(menuLink));

  // The next start asks again; Yes stores "shortcut" and makes the desktop entry.
  platform::headless::ScriptMessageBoxAnswers({MessageBoxAnswer::Yes});
  OfferShortcuts(paths(), "/opt");
  EXPECT_EQ(platform::headless::TakeShownMessageBoxes().size(), 1u);
  EXPECT_EQ(m_config.GetValue("shortcut"), "1");
  ASSERT_TRUE(std::filesystem::exists(desktopLink));
  EXPECT_NE(ReadFileOrDie(desktopLink).find("Exec=\"" + CFileUtil::GetModulePath() + "\"\n"),
            std::string::npos);
  EXPECT_NE(ReadFileOrDie(desktopLink).find("Path=/opt\n"), std::string::npos);
  // The entry keeps the described title; only its file is named by the application id.
  EXPECT_NE(ReadFileOrDie(desktopLink).find("Name=Quorvex-MuravelV3.0\n"), std::string::npos);

  // With the entry there, no question.
  OfferShortcuts(paths(), "/opt");
  EXPECT_TRUE(platform::headless::TakeShownMessageBoxes().empty());
  EXPECT_EQ(paths().CreateDesktopShortcut("/opt"), desktopLink);
}

TEST_F(ShortcutsTest, EntriesOfEarlierVersionsTakeTheApplicationIdsName) {
  paths().InitPaths();
  const auto write = [](const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    testsupport::WriteFileOrDie(path, text);
  };
  // What an earlier version left: a desktop entry, a menu entry in its own folder, autostart.
  write(home("Desktop/Quorvex-MuravelV3.0.desktop"), "[Desktop Entry]\nName=desktop\n");
  write(home(".local/share/applications/Quorvex/Quorvex-MuravelV3.0.desktop"),
        "[Desktop Entry]\nName=menu\n");
  write(home(".config/autostart/Quorvex-MuravelV3.0.desktop"), "[Desktop Entry]\nName=auto\n");
  // The desktop entry exists (under its new name): no question; each entry is there once.
  OfferShortcuts(paths(), "/opt");
  EXPECT_TRUE(platform::headless::TakeShownMessageBoxes().empty());
  EXPECT_EQ(ReadFileOrDie(home("Desktop/com.quorvex.muravel.desktop")),
            "[Desktop Entry]\nName=desktop\n");
  EXPECT_FALSE(std::filesystem::exists(home("Desktop/Quorvex-MuravelV3.0.desktop")));
  EXPECT_EQ(ReadFileOrDie(home(".local/share/applications/com.quorvex.muravel.desktop")),
            "[Desktop Entry]\nName=menu\n");
  EXPECT_FALSE(std::filesystem::exists(home(".local/share/applications/Quorvex")));
  EXPECT_EQ(ReadFileOrDie(home(".config/autostart/com.quorvex.muravel.desktop")),
            "[Desktop Entry]\nName=auto\n");
  EXPECT_FALSE(std::filesystem::exists(home(".config/autostart/Quorvex-MuravelV3.0.desktop")));
}

TEST_F(ShortcutsTest, AnInstalledProgramKeepsItsOwnMenuEntry) {
  paths().InitPaths();
  TempDir system;
  ScopedEnv dirs("XDG_DATA_DIRS", system.path().c_str());
  std::filesystem::create_directories(system.path() + "/applications");
  const std::string installed = system.path() + "/applications/com.quorvex.muravel.desktop";
  testsupport::WriteFileOrDie(installed, "[Desktop Entry]\nName=Muravel\n");
  // An own entry of a run before the installation would shadow the installed one: it goes.
  const std::string own = home(".local/share/applications/com.quorvex.muravel.desktop");
  std::filesystem::create_directories(std::filesystem::path(own).parent_path());
  testsupport::WriteFileOrDie(own, "[Desktop Entry]\nName=old\n");
  std::filesystem::create_directory(home("Desktop"));
  platform::headless::ScriptMessageBoxAnswers({MessageBoxAnswer::No});
  OfferShortcuts(paths(), "/opt");
  EXPECT_EQ(platform::headless::TakeShownMessageBoxes().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(own));
  EXPECT_EQ(paths().CreateMenuShortcut("/opt"), installed);
  EXPECT_EQ(ReadFileOrDie(installed), "[Desktop Entry]\nName=Muravel\n");
}

}  // namespace
