/*
 * Builds, reads and unpacks a flat package: every file's bytes laid end to end, then a directory
 * of fixed-size entries (a NUL-padded name field followed by little-endian 32-bit offset and
 * size), then a 12-byte trailer of directory offset, a zero word and entry count.
 * CollectFolderFiles walks a folder into sorted PackageFile records, and BuildFolderPackage
 * serializes them. Both ReadFolderPackage overloads end in the one that pulls bytes through a
 * PackageReader callback and checks trailer, count and each entry's range before returning
 * entries. UnpackFolderPackage (bytes in memory) and UnpackFolderPackageFile (seeks in an open
 * file) pass the checked entries to UnpackEntries, which makes parent folders and writes each
 * file.
 */
#include "content/FolderPackage.h"

#include "base/SafeName.h"
#include "platform/fs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

namespace {

// Assembles a little-endian unsigned 32-bit value through unsigned char so bytes above 0x7F do not
// sign-extend; bytes 08 01 00 00 give 264.
std::uint32_t U32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// Inverse of U32: appends the low byte first, so 264 becomes 08 01 00 00.
void Put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Recurses into subfolders, joining names with a backslash on every platform; the shared ok flag
// stops the remaining siblings and callers after the first failure, leaving error set once.
void Collect(const std::string& folder, const std::string& prefix,
             std::vector<PackageFile>& files, std::string* error, bool& ok) {
  auto entries = platform::fs::ListFolder(folder);
  for (const auto& e : entries) {
    if (!ok) return;
    const std::string path = platform::fs::JoinPath(folder, e.name);
    const std::string name = prefix.empty() ? e.name : prefix + "\\" + e.name;
    if (e.kind == platform::fs::Kind::Folder) {
      Collect(path, name, files, error, ok);
    } else if (e.kind == platform::fs::Kind::File) {
      PackageFile f;
      f.name = name;
      // The name must leave room for a terminating NUL in its field, which is what lets the
      // reader's strnlen find its end.
      if (f.name.size() > kPackageNameField - 1) {
        if (error) *error = "name longer than 255 bytes: " + name;
        ok = false;
        return;
      }
      if (!platform::fs::ReadFile(path, f.data)) {
        if (error) *error = "cannot read " + path;
        ok = false;
        return;
      }
      files.push_back(std::move(f));
    }
  }
}

}  // namespace

// Adapts a buffer in memory to PackageReader; testing size against data.size() - offset only after
// offset <= data.size() keeps the sum from overflowing.
PackageStatus ReadFolderPackage(std::string_view data, std::vector<PackageEntry>& entries,
                                std::size_t* stopOffset) {
  const PackageReader fromMemory = [data](std::uint64_t offset, std::size_t size, char* out) {
    if (offset > data.size() || size > data.size() - offset) return false;
    if (size) std::memcpy(out, data.data() + offset, size);
    return true;
  };
  return ReadFolderPackage(data.size(), fromMemory, entries, stopOffset);
}

PackageStatus ReadFolderPackage(std::uint64_t size, const PackageReader& read,
                                std::vector<PackageEntry>& entries, std::size_t* stopOffset) {
  entries.clear();
  // Records where parsing stopped (the whole size on success) and empties entries on failure, so a
  // caller never sees a partial list.
  auto stop = [&](PackageStatus s, std::uint64_t at) {
    if (stopOffset) *stopOffset = static_cast<std::size_t>(at);
    if (s != PackageStatus::Ok) entries.clear();
    return s;
  };
  if (size < kPackageTrailerSize) return stop(PackageStatus::TooShort, 0);
  char trailer[kPackageTrailerSize];
  if (!read(size - kPackageTrailerSize, sizeof trailer, trailer)) {
    return stop(PackageStatus::ReadFailed, size - kPackageTrailerSize);
  }
  const std::uint64_t dirOffset = U32(trailer);
  // Read as signed so a count word with its high bit set turns negative and is rejected along with
  // counts above the limit.
  const auto count = static_cast<std::int32_t>(U32(trailer + 8));
  if (count < 0 || count > kMaxPackageEntries) {
    // Failure offsets point at the trailer field at fault: size - 4 is the count, size - 12 the
    // directory offset.
    return stop(PackageStatus::BadCount, size - 4);
  }
  // With count capped by kMaxPackageEntries this product cannot overflow 64 bits.
  const std::uint64_t dirSize = static_cast<std::uint64_t>(count) * kPackageEntrySize;
  // Compared by subtraction to avoid overflow: for size 1000, dirOffset 990 and one 264-byte
  // entry, 264 > 10 gives DirectoryOutside.
  if (dirOffset > size || dirSize > size - dirOffset) {
    return stop(PackageStatus::DirectoryOutside, size - 12);
  }
  // The directory in one read: at most 5000 entries of 264 bytes.
  std::string directory(static_cast<std::size_t>(dirSize), '\0');
  if (!read(dirOffset, directory.size(), directory.data())) {
    return stop(PackageStatus::ReadFailed, dirOffset);
  }
  entries.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    const std::size_t inDirectory = static_cast<std::size_t>(i) * kPackageEntrySize;
    const char* e = directory.data() + inDirectory;
    PackageEntry entry;
    // strnlen bounds the name, so a field without a NUL yields at most kPackageNameField bytes.
    entry.name.assign(e, strnlen(e, kPackageNameField));
    entry.offset = U32(e + kPackageNameField);
    entry.size = U32(e + kPackageNameField + 4);
    // The same overflow-free range test as the directory; the first entry that fails aborts the
    // whole read.
    if (entry.offset > size || entry.size > size - entry.offset) {
      return stop(PackageStatus::EntryOutside, dirOffset + inDirectory);
    }
    entries.push_back(std::move(entry));
  }
  return stop(PackageStatus::Ok, size);
}

namespace {

// Writes each entry below `targetFolder` through `write` (the entry and its target path).
UnpackResult UnpackEntries(const std::vector<PackageEntry>& entries, std::string_view targetFolder,
                           UnpackMode mode, std::string* report,
                           const std::function<bool(const PackageEntry&, const std::string&)>& write) {
  // Install stops at the first failure; Extract carries on, reporting every failure, and also
  // demands IsSafePackageName. An empty SafeEntryPath result skips the entry in both modes.
  const bool stopAtFailure = mode == UnpackMode::Install;
  bool failed = false;
  for (const PackageEntry& e : entries) {
    const std::string relative = SafeEntryPath(e.name);
    if (relative.empty() || (mode == UnpackMode::Extract && !IsSafePackageName(e.name))) {
      if (report) *report += "skipped unsafe name: " + e.name + "\n";
      failed = true;
      if (stopAtFailure) break;
      continue;
    }
    const std::string path = platform::fs::JoinPath(targetFolder, relative);
    const std::string parent = platform::fs::ParentOf(path);
    if (!parent.empty() && !platform::fs::IsFolder(parent) &&
        !platform::fs::CreateFolders(parent)) {
      if (report) *report += "cannot create " + parent + "\n";
      failed = true;
      if (stopAtFailure) break;
      continue;
    }
    if (!write(e, path)) {
      if (report) *report += "cannot write " + path + "\n";
      failed = true;
      if (stopAtFailure) break;
    }
  }
  // Only any-failure versus none is returned; the report holds one line per failed entry.
  return failed ? UnpackResult::WriteFailed : UnpackResult::Done;
}

}  // namespace

const char* PackageStatusText(PackageStatus status) {
  switch (status) {
    case PackageStatus::Ok: return "ok";
    case PackageStatus::TooShort: return "shorter than its 12-byte trailer";
    case PackageStatus::BadCount: return "entry count out of range (0 to 5000)";
    case PackageStatus::DirectoryOutside: return "directory outside the data";
    case PackageStatus::EntryOutside: return "an entry's bytes lie outside the data";
    case PackageStatus::ReadFailed: return "the directory could not be read";
  }
  return "unknown";
}

// Data first, so each offset is the output length before appending; one file "a" of 3 bytes gives
// offset 0, directory at 3 and trailer 3, 0, 1.
std::string BuildFolderPackage(const std::vector<PackageFile>& files) {
  std::string out;
  std::vector<std::uint32_t> offsets;
  for (const PackageFile& f : files) {
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    out += f.data;
  }
  const auto dirOffset = static_cast<std::uint32_t>(out.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Longer names are cut to leave one NUL, then padded with NULs to fill the field.
    std::string name = files[i].name.substr(0, kPackageNameField - 1);
    name.resize(kPackageNameField, '\0');
    out += name;
    Put32(out, offsets[i]);
    Put32(out, static_cast<std::uint32_t>(files[i].data.size()));
  }
  Put32(out, dirOffset);
  Put32(out, 0);
  Put32(out, static_cast<std::uint32_t>(files.size()));
  return out;
}

bool CollectFolderFiles(std::string_view folder, std::vector<PackageFile>& files,
                        std::string* error) {
  files.clear();
  if (!platform::fs::IsFolder(folder)) {
    if (error) *error = "not a folder: " + std::string(folder);
    return false;
  }
  bool ok = true;
  Collect(std::string(folder), std::string(), files, error, ok);
  if (!ok) return false;
  // Sorting by name gives the package a stable order whatever order ListFolder returns.
  std::sort(files.begin(), files.end(),
            [](const PackageFile& a, const PackageFile& b) { return a.name < b.name; });
  // The limit is checked only after every file has been read into memory.
  if (files.size() > static_cast<std::size_t>(kMaxPackageEntries)) {
    if (error) *error = "more than 5000 files";
    return false;
  }
  return true;
}

UnpackResult UnpackFolderPackage(std::string_view package, std::string_view targetFolder,
                                 UnpackMode mode, std::string* report) {
  std::vector<PackageEntry> entries;
  const PackageStatus status = ReadFolderPackage(package, entries);
  if (status != PackageStatus::Ok) {
    if (report) *report = PackageStatusText(status);
    return UnpackResult::BadPackage;
  }
  return UnpackEntries(entries, targetFolder, mode, report,
                       [&](const PackageEntry& e, const std::string& path) {
                         // Ranges were already checked by ReadFolderPackage, so the substr slice
                         // lies inside the package.
                         return platform::fs::ReplaceFile(path, package.substr(e.offset, e.size));
                       });
}

UnpackResult UnpackFolderPackageFile(std::string_view packagePath, std::string_view targetFolder,
                                     UnpackMode mode, std::string* report) {
  // If the size is unknown the file is never opened and the null handle is reported as unreadable;
  // unique_ptr runs fclose on every later return.
  const std::optional<std::uint64_t> size = platform::fs::FileSize(packagePath);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
      size ? platform::fs::OpenFile(packagePath, "rb") : nullptr, &std::fclose);
  if (!file) {
    if (report) *report = "cannot read " + std::string(packagePath);
    return UnpackResult::BadPackage;
  }
  // Only the trailer and the directory are read whole (at most 5000 entries of 264 bytes).
  const PackageReader readAt = [&](std::uint64_t offset, std::size_t length, char* out) {
    // Every read seeks first because all reads share the one FILE position.
    return ::fseeko(file.get(), static_cast<off_t>(offset), SEEK_SET) == 0 &&
           std::fread(out, 1, length, file.get()) == length;
  };
  std::vector<PackageEntry> entries;
  const PackageStatus status = ReadFolderPackage(*size, readAt, entries, nullptr);
  if (status != PackageStatus::Ok) {
    if (report) *report = PackageStatusText(status);
    return UnpackResult::BadPackage;
  }
  return UnpackEntries(entries, targetFolder, mode, report,
                       [&](const PackageEntry& e, const std::string& path) {
                         // ReplaceFileFromStream takes e.size bytes from the current position, so
                         // the seek must come first, and an entry is never held whole in memory.
                         return ::fseeko(file.get(), static_cast<off_t>(e.offset), SEEK_SET) == 0 &&
                                platform::fs::ReplaceFileFromStream(path, file.get(), e.size);
                       });
}
