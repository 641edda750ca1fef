/*
 * Builds the program's folder and file paths from the module folder and a roaming data folder,
 * creating each folder along the way, and picks a writable download folder, recording a newly
 * chosen one in the configuration. The ExeFiles-based getters read ExeFilesFolder, which stays
 * empty until InitPaths sets it. ChooseDownloadFolder reads configuration through m_config, so a
 * real store has to be plugged in with SetConfigStore before InitPaths for "down_save" to be found
 * there. Shortcut and autostart writers first call AdoptEarlierEntries, which renames or removes
 * entries named by the shell name so that only the application id's entries remain.
 */
#include "base/AppPaths.h"

#include "base/FileUtil.h"
#include "base/SafeName.h"
#include "platform/fs.h"
#include "platform/shell.h"

namespace fs = platform::fs;

namespace {

// IsFolderWritable appends this name to the folder text with no separator added, so the probe
// lands inside the folder only when the folder text ends in a separator.
constexpr char kProbeName[] = " muravelTestWrite.exe";  // begins with a space, by design
// Written without its terminating zero (sizeof minus one), so the probe file holds 8 bytes.
constexpr char kProbeContent[] = "write_ok";
// The type and pid parts of a cover path are ids: longer texts are cut.
constexpr std::size_t kMaxCoverPartBytes = 32;

// Takes the folder by value and appends fs::kSeparator unless the folder already ends in one. An
// empty folder becomes a single separator.
std::string WithSeparator(std::string folder) {
  if (folder.empty() || folder.back() != fs::kSeparator) folder.push_back(fs::kSeparator);
  return folder;
}

// Launcher entry files are named by the application id, so that the desktop takes every one of
// them, the package's entry and the running window for one application.
std::string ShortcutPathIn(const std::string& folder) {
  // A folder such as "/home/u/Desktop" gives that folder, a separator, the application id and the
  // shell's shortcut extension.
  return WithSeparator(folder) + kApplicationId + std::string(platform::shell::kShortcutExtension);
}

// Earlier versions named the entry files by the shell name; such an entry becomes the current
// one (or goes, when the current one is there already), so that no entry is doubled.
void AdoptEarlierEntry(const std::string& earlier, const std::string& current) {
  // There is nothing to do when either path is empty, which means no such system folder, or when
  // no earlier entry exists.
  if (earlier.empty() || current.empty() || !fs::Exists(earlier)) return;
  // When the current entry exists, the earlier one is removed. Otherwise the earlier entry is
  // moved into place, and if the move fails it is removed in that case too.
  if (fs::Exists(current) || !fs::MoveFile(earlier, current)) fs::RemoveFile(earlier);
}

// Uses the same folder and extension as ShortcutPathIn, but the file is named by kShellName, the
// name earlier versions used.
std::string EarlierShortcutPathIn(const std::string& folder) {
  return WithSeparator(folder) + kShellName + std::string(platform::shell::kShortcutExtension);
}

}  // namespace

std::string CMemoryConfigStore::GetValue(std::string_view key) {
  // The lock lets the map be read and written from several threads.
  std::lock_guard<std::mutex> hold(m_lock);
  const auto it = m_values.find(key);
  // A missing key yields an empty string, the same as a key stored with an empty value.
  return it == m_values.end() ? std::string() : it->second;
}

bool CMemoryConfigStore::SetValue(std::string_view key, std::string_view value) {
  std::lock_guard<std::mutex> hold(m_lock);
  // Inserts or overwrites. The in-memory store cannot refuse a value, so it returns true every
  // time.
  m_values[std::string(key)] = std::string(value);
  return true;
}

CAppPaths& CAppPaths::Instance() {
  // Function-local static: it is built on the first call, and its construction is thread-safe
  // since C++11.
  static CAppPaths paths;
  return paths;
}

bool CAppPaths::InitPaths() {
  // The module folder has no trailing separator, hence the "/" added before the file name below.
  ModuleFolder = CFileUtil::GetModuleFolder();
  AutoUpdatePath = ModuleFolder + "/AutoUpdate.exe";

  // Tests may redirect the roaming root; otherwise the system's roaming data folder is used.
  std::string roaming = m_roamingOverride.empty()
                            ? fs::GetSpecialFolder(fs::SpecialFolder::RoamingData)
                            : m_roamingOverride;
  // WithSeparator makes a root given with or without a trailing separator produce the same vendor
  // folder path.
  roaming = WithSeparator(roaming) + kVendorFolder + "/";
  // Folders are created one level at a time, parent before child, in the order of the path.
  fs::CreateFolder(roaming);
  AppFolder = roaming + kAppFolderName;
  // Creation results are not checked, and InitPaths returns true whatever happens.
  fs::CreateFolder(AppFolder);

  ExeFilesFolder = AppFolder + "/ExeFiles";
  fs::CreateFolder(ExeFilesFolder);
  UpdateFolder = AppFolder + "/Update";
  fs::CreateFolder(UpdateFolder);
  ImagesFolder = AppFolder + "/Images";
  fs::CreateFolder(ImagesFolder);
  // Cover pictures are filed by type below ImagesFolder (see MakeCoverPath), and the book and mag
  // type folders exist from the start.
  fs::CreateFolder(ImagesFolder + "/book");
  fs::CreateFolder(ImagesFolder + "/mag");
  DataFolder = AppFolder + "/Data";
  fs::CreateFolder(DataFolder);

  UserFile = DataFolder + "/user.xml";
  ConfigFile = DataFolder + "/config.xml";
  BookClassFile = DataFolder + "/BookClass.xml";
  MagClassFile = DataFolder + "/MagClass.xml";

  // Reads "down_save" through the current configuration store. The chosen folder is empty when no
  // candidate passes the write probe.
  DownloadFolder = ChooseDownloadFolder();

  BookNewReadFile = DataFolder + "/BookNewRead.xml";
  MagNewReadFile = DataFolder + "/MagNewRead.xml";
  BookShelfFile = DataFolder + "/BookShelf.xml";
  MagShelfFile = DataFolder + "/MagShelf.xml";
  return true;
}

std::string CAppPaths::ChooseDownloadFolder() {
  // A configured folder is created if it is missing, and it is kept only when a probe file can be
  // written there.
  const std::string configured = GetConfigValue("down_save");
  if (!configured.empty()) {
    fs::CreateFolder(configured);
    if (IsFolderWritable(configured)) return configured;  // the configuration stays as it is
  }
  // The fallbacks, in order, are the download folder on the roomiest fixed root (or in the home
  // folder), then one inside the application folder. Each ends in "/".
  const std::string candidates[] = {
      FindRoomiestFixedDrive() + kDownloadFolderName + "/",
      AppFolder + "/" + kDownloadFolderName + "/",
  };
  for (const std::string& candidate : candidates) {
    fs::CreateFolder(candidate);
    if (IsFolderWritable(candidate)) {
      // Only a newly chosen fallback is written back, so a later start finds it as the configured
      // folder.
      SetConfigValue("down_save", candidate);
      return candidate;
    }
  }
  // Every candidate failed the probe, so the caller gets an empty folder and nothing is stored.
  return std::string();
}

bool CAppPaths::IsFolderWritable(std::string_view folder) {
  // The probe name is appended directly: for example, "/tmp/dl/" gives "/tmp/dl/
  // muravelTestWrite.exe".
  const std::string probe = std::string(folder) + kProbeName;
  // A failed open is not treated as a result by itself; the existence check below decides.
  if (std::FILE* f = fs::OpenFile(probe, "wb")) {
    std::fwrite(kProbeContent, 1, sizeof kProbeContent - 1, f);
    std::fclose(f);
  }
  // Writable means the probe file exists after the attempt. It is then deleted so that no probe is
  // left behind.
  if (!fs::Exists(probe)) return false;
  fs::RemoveFile(probe);
  return true;
}

std::string CAppPaths::SelectRoomiestRoot(const std::vector<fs::VolumeRoot>& roots,
                                          std::string_view fallback) {
  // Starts from the fallback with zero free space, so the fallback is returned unless some fixed
  // root reports at least 1 KiB free.
  std::string best(fallback);
  std::uint64_t bestFree = 0;
  for (const fs::VolumeRoot& r : roots) {
    // Roots without the fixed flag are never chosen.
    if (!r.fixed) continue;
    // Free space is compared in whole KiB. For example, 1500 bytes and 2047 bytes both count as 1
    // KiB, and because the comparison below is strict, the earlier of the two roots stays chosen.
    const std::uint64_t freeKiB = r.freeBytes / 1024;
    if (freeKiB > bestFree) {
      best = r.root;
      bestFree = freeKiB;
    }
  }
  return best;
}

std::string CAppPaths::FindRoomiestFixedDrive() {
  // Roots supplied by a test take precedence; an empty override means the system is asked.
  std::vector<fs::VolumeRoot> roots = m_rootsOverride;
  if (roots.empty()) roots = fs::ListVolumeRoots();
  // The home folder with a trailing separator, used when no fixed root qualifies, so that the
  // download folder name can be appended directly.
  const std::string fallback = WithSeparator(fs::GetSpecialFolder(fs::SpecialFolder::Home));
  return SelectRoomiestRoot(roots, fallback);
}

std::string CAppPaths::GetDataFolderPath() {
  // The version comes from Version.ini through CFileUtil. For example, data=7 gives ExeFilesFolder
  // + "/data_7/", and a missing key gives "/data_0/".
  return ExeFilesFolder + "/data_" + std::to_string(CFileUtil::GetComponentVersion("data")) + "/";
}

std::string CAppPaths::GetSkinFolderPath() {
  return ExeFilesFolder + "/skin_" + std::to_string(CFileUtil::GetComponentVersion("skin")) + "/";
}

std::string CAppPaths::GetReaderMoviePath() {
  // Unlike the data and skin folders, this folder is named by the version number alone: version 3
  // gives ExeFilesFolder + "/3/Read.Swf".
  return ExeFilesFolder + "/" + std::to_string(CFileUtil::GetComponentVersion("read.swf")) +
         "/Read.Swf";
}

// GetComponentVersion reads this path through Instance(), so versions always come from the
// singleton's folder, not from any other CAppPaths object.
std::string CAppPaths::GetVersionFile() const { return ExeFilesFolder + "/Version.ini"; }

std::string CAppPaths::GetReadLogFile() const { return ExeFilesFolder + "/ReadLog.ini"; }

std::string CAppPaths::MakeCoverPath(std::string_view imagesFolder, std::string_view type,
                                     std::string_view pid) {
  // Any empty input gives no path, rather than a file named ".jpg" or a file placed directly in
  // the images folder.
  if (imagesFolder.empty() || type.empty() || pid.empty()) return std::string();
  // Each part is made safe first, then cut to 32 bytes without splitting a two-byte character.
  const std::string folder =
      fs::JoinPath(imagesFolder, CutNameBytes(SafeNamePart(type), kMaxCoverPartBytes));
  std::string file = CutNameBytes(SafeNamePart(pid), kMaxCoverPartBytes);
  // For example, pid "a1." becomes "a1_" and the file name becomes "a1_.jpg".
  if (file.back() == '.') file.back() = '_';  // no ".." before the extension either
  // Type "book" and pid "42" give 42.jpg inside the images folder's book subfolder, which
  // InitPaths creates.
  return fs::JoinPath(folder, file + ".jpg");
}

void CAppPaths::AdoptEarlierEntries() {
  // Desktop and menu entries are handled only where the system reports that folder.
  const std::string desktop = fs::GetSpecialFolder(fs::SpecialFolder::Desktop);
  if (!desktop.empty()) AdoptEarlierEntry(EarlierShortcutPathIn(desktop), ShortcutPathIn(desktop));
  const std::string programs = fs::GetSpecialFolder(fs::SpecialFolder::StartPrograms);
  if (!programs.empty()) {
    // Earlier menu entries sat in their own subfolder, while the current entry goes straight into
    // the programs folder.
    const std::string earlierFolder = WithSeparator(programs) + kStartMenuFolder;
    AdoptEarlierEntry(EarlierShortcutPathIn(earlierFolder), ShortcutPathIn(programs));
    fs::RemoveFolder(earlierFolder);  // only when it is empty now
  }
  // Autostart entries are adopted the same way, using their paths under the shell name and under
  // the application id.
  AdoptEarlierEntry(platform::shell::AutostartEntryPath(kShellName),
                    platform::shell::AutostartEntryPath(kApplicationId));
}

void CAppPaths::SetAutoStart(bool enable, bool hidden) {
  // Earlier entries are renamed first, so the entry written next replaces a renamed one instead of
  // standing beside an old one.
  AdoptEarlierEntries();
  // The entry carries what the Run value would: the program, " hide" when enabled hidden, and
  // a disabled entry that starts nothing. Its title is the described value name.
  platform::shell::WriteAutostartEntry(
      kApplicationId, kShellName, CFileUtil::GetModulePath(), enable && hidden ? "hide" : "",
      enable ? platform::shell::AutostartState::Enabled : platform::shell::AutostartState::Disabled);
}

long CAppPaths::CreateShortcutFile(std::string_view target, std::string_view description,
                                   std::string_view workingFolder, std::string_view linkPath) {
  // Returns the shell's result code unchanged. The callers in this file ignore it and check for
  // the file instead.
  return platform::shell::CreateShortcut(target, description, workingFolder, linkPath);
}

std::string CAppPaths::GetDesktopShortcutPath() const {
  const std::string desktop = fs::GetSpecialFolder(fs::SpecialFolder::Desktop);
  // Empty when the system has no desktop folder, so callers can tell there is nothing to create.
  return desktop.empty() ? std::string() : ShortcutPathIn(desktop);
}

std::string CAppPaths::CreateDesktopShortcut(std::string_view workingFolder) {
  // Earlier entries are adopted first, so a renamed old entry already counts as existing and is
  // not doubled.
  AdoptEarlierEntries();
  const std::string link = GetDesktopShortcutPath();
  if (link.empty()) return std::string();
  // An existing entry is kept as it is and is not rewritten with the current target.
  if (!fs::Exists(link)) {
    CreateShortcutFile(CFileUtil::GetModulePath(), kShellName, workingFolder, link);
  }
  // Success is judged by the file existing afterwards, not by the shell's result code.
  return fs::Exists(link) ? link : std::string();
}

std::string CAppPaths::CreateMenuShortcut(std::string_view workingFolder) {
  const std::string programs = fs::GetSpecialFolder(fs::SpecialFolder::StartPrograms);
  if (programs.empty()) return std::string();
  // This runs after the programs check, so nothing at all is adopted when there is no programs
  // folder.
  AdoptEarlierEntries();
  // The menu entry lies directly in the launcher folder: a subfolder's name would become part of
  // the entry's id and make it a second application.
  const std::string link = ShortcutPathIn(programs);
  // An installed program has its launcher entry already; an own one would shadow it.
  const std::string installed = platform::shell::InstalledEntryPath(kApplicationId);
  // When an installed entry exists, the program's own entry, old or adopted just now, is removed
  // so that only the installed one shows.
  if (!installed.empty()) {
    fs::RemoveFile(link);
    return installed;
  }
  if (!fs::Exists(link)) {
    // The programs folder is created in case it is missing, before the entry is written into it.
    fs::CreateFolder(programs);
    CreateShortcutFile(CFileUtil::GetModulePath(), kShellName, workingFolder, link);
  }
  // Unlike the desktop case, the path is returned without checking that the entry now exists.
  return link;
}

// Goes through whichever store SetConfigStore last set, which is the in-memory one by default.
std::string CAppPaths::GetConfigValue(std::string_view key) { return m_config->GetValue(key); }

bool CAppPaths::SetConfigValue(std::string_view key, std::string_view value) {
  return m_config->SetValue(key, value);
}

void CAppPaths::SetConfigStore(CConfigStore* store) {
  // A null store restores the built-in in-memory one, so m_config is never null. The store passed
  // in is not owned.
  m_config = store ? store : &m_memoryConfig;
}
