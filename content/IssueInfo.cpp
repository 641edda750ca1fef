/*
 * Reads an issue's text resources from a given program file or from the running one, tests whether
 * a file holds a readable issue, and keeps per-issue flags in the reading log ini file.
 * LoadFromModule fills the public text fields. The log section is built from type and pid, so the
 * texts must be loaded before GetReadLog or SetReadLog name the right section. Until the
 * application paths are built, ReadLogFile is empty, reads give empty and writes fail.
 */
#include "content/IssueInfo.h"

#include "base/AppPaths.h"
#include "base/FileUtil.h"
#include "content/FolderPackage.h"
#include "platform/ini.h"

#include <vector>

namespace {

// ReadLog values are read with a buffer of this many bytes, terminator included.
constexpr std::size_t kReadLogBuffer = 100;

std::string ReadLogFile() {
  const CAppPaths& paths = CAppPaths::Instance();
  if (paths.ExeFilesFolder.empty()) return std::string();  // paths not built yet: no log
  return paths.GetReadLogFile();
}

}  // namespace

std::string ReadTextResource(const platform::module::CResourceModule* module, std::uint32_t id) {
  if (!module) return std::string();
  platform::module::ResourceEntry e;
  if (!module->FindResource(platform::module::kResourceType, id, &e)) return std::string();
  // The size is checked from the directory entry before anything is loaded, so an empty resource
  // or one over 1024 bytes gives empty text without reading its bytes.
  if (e.size < 1 || e.size > kMaxTextResource) return std::string();
  std::string text;
  if (!module->LoadResource(platform::module::kResourceType, id, text)) return std::string();
  return text;
}

bool IsReadableIssueFile(std::string_view path) {
  using platform::module::CResourceModule;
  platform::module::OpenStatus status = platform::module::OpenStatus::CannotRead;
  const std::unique_ptr<CResourceModule> module = CResourceModule::Open(path, &status);
  if (!module || status != platform::module::OpenStatus::Ok) return false;
  // The same directory reader that opens the issue for reading, over the file itself: only the
  // trailer and the directory are read, whatever the size of the issue.
  platform::module::ResourceEntry container;
  if (!module->FindResource(platform::module::kResourceType, issue_resource::kContainer,
                            &container)) {
    return false;
  }
  // Checks bounds without forming offset + size, so the sum cannot overflow: with a 100-byte
  // container, offset 90 and size 20 fails because 20 > 100 - 90.
  const PackageReader read = [&](std::uint64_t offset, std::size_t size, char* out) {
    return offset <= container.size && size <= container.size - offset &&
           module->ReadAt(container.offset + offset, size, out);
  };
  std::vector<PackageEntry> entries;
  return ReadFolderPackage(container.size, read, entries) == PackageStatus::Ok;
}

bool CIssueInfo::LoadFromModule(std::string_view path) {
  using platform::module::CResourceModule;
  m_module.reset();
  // If opening fails, m_module stays null and the texts come from the running program.
  if (!path.empty() && CFileUtil::FileExists(path)) m_module = CResourceModule::Open(path);
  // Holds the running program's module only until return, so module() stays null in that case.
  std::unique_ptr<CResourceModule> own;
  const CResourceModule* from = m_module.get();
  if (!from) {
    own = CResourceModule::OpenOwn();
    from = own.get();
  }
  namespace r = issue_resource;
  pid = ReadTextResource(from, r::kPid);
  name = ReadTextResource(from, r::kName);
  date = ReadTextResource(from, r::kDate);
  priceFlag = ReadTextResource(from, r::kPriceFlag);
  unused268 = ReadTextResource(from, r::kUnused268);
  sortId = ReadTextResource(from, r::kSortId);
  readerKind = ReadTextResource(from, r::kReaderKind);
  unused289 = ReadTextResource(from, r::kUnused289);
  type = ReadTextResource(from, r::kType);
  price = ReadTextResource(from, r::kPrice);
  openAtFirstStart = ReadTextResource(from, r::kOpenAtFirstStart);
  // With no type resource, the log section becomes "mag_" + pid.
  if (type.empty()) type = "mag";
  return true;
}

bool CIssueInfo::IsFirstOpenOfSelf() { return IsFirstOpenOf(std::string_view()); }

bool CIssueInfo::IsFirstOpenOf(std::string_view path) {
  LoadFromModule(path);
  // Only the exact text "1" counts. The flag is written before returning true, so the next call
  // for the same issue returns false.
  if (openAtFirstStart == "1" && GetReadLog(*this, "read") != "yes") {
    SetReadLog(*this, "read", "yes");
    return true;
  }
  return false;
}

std::string CIssueInfo::ReadLogSection(const CIssueInfo& issue) {
  return issue.type + "_" + issue.pid;
}

std::string CIssueInfo::GetReadLog(const CIssueInfo& issue, std::string_view key) {
  const std::string file = ReadLogFile();
  if (file.empty()) return std::string();
  std::string value = platform::ini::GetString(file, ReadLogSection(issue), key, "");
  // Cuts the value to 99 bytes, as a 100-byte buffer with its terminator would hold.
  if (value.size() > kReadLogBuffer - 1) value.resize(kReadLogBuffer - 1);
  return value;
}

bool CIssueInfo::SetReadLog(const CIssueInfo& issue, std::string_view key,
                            std::string_view value) {
  const std::string file = ReadLogFile();
  if (file.empty()) return false;
  return platform::ini::SetString(file, ReadLogSection(issue), key, value);
}
