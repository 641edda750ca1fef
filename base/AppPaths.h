// Every folder and file the program uses, built once at start, and the small operations that
// belong to the application folder: configuration access, the download folder, the versioned
// component folders, autostart and shortcuts. Nothing here shows UI.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.h"

// Where configuration values live (config.xml in the program; a map in tests).
class CConfigStore {
 public:
  virtual ~CConfigStore() = default;
  // The value of `key`, empty when it has none.
  virtual std::string GetValue(std::string_view key) = 0;
  // Stores `key` = value; false when it could not be stored.
  virtual bool SetValue(std::string_view key, std::string_view value) = 0;
};

// A configuration held in memory only, used until config.xml is plugged in.
class CMemoryConfigStore : public CConfigStore {
 public:
  std::string GetValue(std::string_view key) override;
  bool SetValue(std::string_view key, std::string_view value) override;

 private:
  std::mutex m_lock;
  std::map<std::string, std::string, std::less<>> m_values;
};

class CAppPaths {
 public:
  // The one instance of the process.
  static CAppPaths& Instance();

  // Builds every field and creates the folders; always true.
  bool InitPaths();
  // The download folder: configured, else the roomiest root's, else the application folder's,
  // else empty. Stores a newly chosen folder as "down_save".
  std::string ChooseDownloadFolder();
  // True when a probe file can be written beside `folder` + " muravelTestWrite.exe".
  bool IsFolderWritable(std::string_view folder);
  // The root of the roomiest candidate (home folder or writable local mount), ending in "/".
  std::string FindRoomiestFixedDrive();
  // The selection rule alone: the first fixed root with strictly the most free KiB, or
  // `fallback` when none reports free space.
  static std::string SelectRoomiestRoot(const std::vector<platform::fs::VolumeRoot>& roots,
                                        std::string_view fallback);
  // ExeFiles/data_<version>/ with the "data" version of Version.ini.
  std::string GetDataFolderPath();
  // ExeFiles/skin_<version>/ with the "skin" version.
  std::string GetSkinFolderPath();
  // ExeFiles/<version>/Read.Swf with the "read.swf" version.
  std::string GetReaderMoviePath();
  // ExeFiles/Version.ini.
  std::string GetVersionFile() const;
  // ExeFiles/ReadLog.ini.
  std::string GetReadLogFile() const;
  // The cover picture path of an issue: imagesFolder/<type>/<pid>.jpg, type and pid made safe
  // and cut to 32 bytes; empty when any of the three is empty.
  static std::string MakeCoverPath(std::string_view imagesFolder, std::string_view type,
                                   std::string_view pid);

  // Writes the login-start entry of the program (enabled or disabled).
  void SetAutoStart(bool enable, bool hidden);
  // Writes a launcher entry for `target`; the shell's result code (0, or E_FAIL).
  long CreateShortcutFile(std::string_view target, std::string_view description,
                          std::string_view workingFolder, std::string_view linkPath);
  // The desktop entry's path, empty when the system has no desktop folder.
  std::string GetDesktopShortcutPath() const;
  // Makes sure the desktop entry exists; its path, or empty when it does not exist afterwards.
  std::string CreateDesktopShortcut(std::string_view workingFolder);
  // Makes sure the launcher menu entry exists; its path (the installed one when the program was
  // installed with its own), or empty when the system has no menu folder.
  std::string CreateMenuShortcut(std::string_view workingFolder);
  // Entries that earlier versions wrote under the shell name take the application id's name
  // (or go when that one exists), and their emptied menu folder goes too.
  void AdoptEarlierEntries();

  // A configuration value ("down_save", "autorun", "shortcut", ...), empty when unset.
  std::string GetConfigValue(std::string_view key);
  // Stores a configuration value; false when it could not be stored.
  bool SetConfigValue(std::string_view key, std::string_view value);
  // Plugs in where configuration values live (not owned; must outlive its use).
  void SetConfigStore(CConfigStore* store);

  // Tunables for tests: the folder above "muravel3.0" (empty = the system's roaming data
  // folder) and the candidate roots (empty = asked from the system).
  void SetRoamingFolderForTest(std::string_view folder) { m_roamingOverride = folder; }
  void SetVolumeRootsForTest(std::vector<platform::fs::VolumeRoot> roots) {
    m_rootsOverride = std::move(roots);
  }

  std::string ModuleFolder;
  std::string AutoUpdatePath;
  std::string AppFolder;
  std::string ExeFilesFolder;
  std::string UpdateFolder;
  std::string ImagesFolder;
  std::string DataFolder;
  std::string UserFile;
  std::string ConfigFile;
  std::string BookClassFile;
  std::string MagClassFile;
  std::string DownloadFolder;
  std::string BookNewReadFile;
  std::string MagNewReadFile;
  std::string BookShelfFile;
  std::string MagShelfFile;

 private:
  std::string m_roamingOverride;
  std::vector<platform::fs::VolumeRoot> m_rootsOverride;
  CMemoryConfigStore m_memoryConfig;
  CConfigStore* m_config = &m_memoryConfig;
};

// Names the program uses for itself in the shell.
// The one application id: the launcher, autostart and desktop entry files, the icon, the
// metainfo and the desktop's name for the running program (the build reads it from here).
inline constexpr char kApplicationId[] = "com.quorvex.muravel";
inline constexpr char kVendorFolder[] = "quorvex.com";
inline constexpr char kAppFolderName[] = "muravel3.0";
inline constexpr char kShellName[] = "Quorvex-MuravelV3.0";
inline constexpr char kStartMenuFolder[] = "Quorvex";
inline constexpr char kDownloadFolderName[] = "QuorvexDownLoad";
