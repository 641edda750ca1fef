/*
 * Implements the platform file-system calls with POSIX system calls and Linux /proc files. Paths
 * arrive in the program's text and pass through ToNative before each system call, and names read
 * back from the system pass through FromNative. Each call here that replaces a whole file
 * (CopyFile, RewriteFile, ReplaceFileFromStream) writes to a temporary named by TempNameBeside in
 * the target's folder, syncs it and renames it over the target, so readers see either the old or
 * the complete new content. RemoveStaleTempFiles parses that same name pattern to delete
 * temporaries whose writing process has ended. The XDG variables and user-dirs.dirs decide the
 * special folders, and /proc/self/mounts the volume list.
 */
#include "platform/fs.h"

#include "platform/text.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform::fs {
namespace {

// Numbers temporary names within this process; fetch_add keeps two threads writing beside the same
// path from getting the same name.
std::atomic<unsigned> g_tempCounter{0};

// An empty path fails without a system call. stat follows symbolic links, so a link reports what
// it points to and a dangling link fails.
bool StatPath(std::string_view path, struct stat& st) {
  if (path.empty()) return false;
  return ::stat(ToNative(path).c_str(), &st) == 0;
}

// An unset variable and an empty one both give an empty string.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// An unset or empty HOME falls back to "/". Trailing slashes are dropped so callers can append
// "/name": "/home/u//" gives "/home/u", while "/" stays.
std::string HomeNative() {
  std::string home = Env("HOME");
  if (home.empty()) home = "/";
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home;
}

// XDG_DESKTOP_DIR from user-dirs.dirs ("$HOME/Desktop" style values), else ~/Desktop.
std::string DesktopNative() {
  // Without XDG_CONFIG_HOME the file is looked for in ~/.config. A missing file leaves text empty
  // and leads to the ~/Desktop fallback.
  std::string config = Env("XDG_CONFIG_HOME");
  if (config.empty()) config = HomeNative() + "/.config";
  std::string text;
  std::string dirs;
  if (FILE* f = std::fopen((config + "/user-dirs.dirs").c_str(), "rb")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
  }
  std::size_t pos = text.find("XDG_DESKTOP_DIR=\"");
  // The key counts only at the start of the text or of a line, so the same characters inside a
  // comment or another line do not match.
  if (pos != std::string::npos && (pos == 0 || text[pos - 1] == '\n')) {
    pos += std::strlen("XDG_DESKTOP_DIR=\"");
    const std::size_t end = text.find('"', pos);
    if (end != std::string::npos) {
      dirs = text.substr(pos, end - pos);
      // "$HOME/Desktop" becomes the home folder followed by "/Desktop": substr(5) keeps the slash.
      if (dirs.rfind("$HOME", 0) == 0) dirs = HomeNative() + dirs.substr(5);
    }
  }
  if (dirs.empty()) dirs = HomeNative() + "/Desktop";
  // A desktop that is the home folder itself means "no desktop" in the XDG convention.
  if (dirs == HomeNative()) return std::string();
  return dirs;
}

// File-system types in this list count as local disks for ListVolumeRoots; a mount of any type not
// listed is never fixed.
bool IsDiskFileSystem(std::string_view type) {
  static constexpr std::string_view kDisk[] = {
      "ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "jfs", "reiserfs", "zfs", "vfat",
      "exfat", "ntfs", "ntfs3", "fuseblk", "hfsplus", "nilfs2", "bcachefs", "overlay"};
  for (auto t : kDisk) {
    if (t == type) return true;
  }
  return false;
}

// /proc/self/mounts escapes blanks and backslashes as octal (\040).
std::string UnescapeMountField(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // An escape is a backslash and three octal digits: "My\040Disk" gives "My Disk", since 0*64 +
    // 4*8 + 0 = 32, a blank.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const int v = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
      out.push_back(static_cast<char>(v));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

// f_bavail counts the blocks an unprivileged process may still use, in units of f_frsize: 1000
// blocks of 4096 bytes give 4096000. A failing statvfs gives nullopt.
std::optional<std::uint64_t> FreeSpaceNative(const std::string& native) {
  struct statvfs vfs;
  if (::statvfs(native.c_str(), &vfs) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

// Gives "/d/f.txt.tmp4321-7" for process 4321 and counter 7. The name lies in the target's folder
// so the later rename stays on one file system, and has the form TempWriterOf parses back.
std::string TempNameBeside(std::string_view path) {
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".tmp%d-%u", static_cast<int>(::getpid()),
                g_tempCounter.fetch_add(1));
  return std::string(path) + suffix;
}

// write may take fewer bytes than asked, so the loop moves past what was written. EINTR is
// retried; any other error fails with errno left for the caller.
bool WriteAllFd(int fd, std::string_view data) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// With a UTF-8 system code page the text passes unchanged. Otherwise pure-ASCII text also passes
// unchanged, and only text with bytes of 0x80 and above goes through SystemToUtf8.
std::string ToNative(std::string_view path) {
  if (GetSystemCodePage() == kCodePageUtf8) return std::string(path);
  bool ascii = true;
  for (char c : path) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  return ascii ? std::string(path) : SystemToUtf8(path);
}

// The counterpart of ToNative: names holding non-ASCII bytes go through Utf8ToSystem unless the
// system code page is UTF-8.
std::string FromNative(std::string_view native) {
  if (GetSystemCodePage() == kCodePageUtf8) return std::string(native);
  bool ascii = true;
  for (char c : native) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  return ascii ? std::string(native) : Utf8ToSystem(native);
}

// A missing path or failed stat is None. Anything neither a regular file nor a folder, such as a
// device, pipe or socket, is Other.
Kind GetKind(std::string_view path) {
  struct stat st;
  if (!StatPath(path, st)) return Kind::None;
  if (S_ISREG(st.st_mode)) return Kind::File;
  if (S_ISDIR(st.st_mode)) return Kind::Folder;
  return Kind::Other;
}

bool Exists(std::string_view path) { return GetKind(path) != Kind::None; }

bool IsFolder(std::string_view path) { return GetKind(path) == Kind::Folder; }

std::optional<std::uint64_t> FileSize(std::string_view path) {
  struct stat st;
  if (!StatPath(path, st)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::int64_t> ModifiedTime(std::string_view path) {
  struct stat st;
  if (!StatPath(path, st)) return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtime);
}

// The umask reduces mkdir's mode. When mkdir fails, for example because the folder exists or
// another thread made it first, the call still succeeds if a folder is there now. An existing file
// at path fails.
bool CreateFolder(std::string_view path) {
  if (path.empty()) return false;
  const std::string native = ToNative(path);
  if (::mkdir(native.c_str(), 0755) == 0) return true;
  return IsFolder(path);
}

// Works up the path: for "/a/b/c" with only "/a" present, the recursive call creates "/a/b" and
// then this call creates "/a/b/c". A relative path stops when ParentOf gives an empty string, and
// the parent != path test keeps a path that is its own parent from recursing forever.
bool CreateFolders(std::string_view path) {
  if (path.empty()) return false;
  if (IsFolder(path)) return true;
  // Strips separators left at the parent's end: "/a//b" gives "/a/" and then "/a".
  std::string parent = ParentOf(path);
  while (parent.size() > 1 && parent.back() == kSeparator) parent.pop_back();
  if (!parent.empty() && parent != path && !IsFolder(parent) && !CreateFolders(parent)) {
    return false;
  }
  return CreateFolder(path);
}

// A file that is already gone counts as removed. errno is read only when unlink failed, because
// the || short-circuits on success.
bool RemoveFile(std::string_view path) {
  if (path.empty()) return false;
  return ::unlink(ToNative(path).c_str()) == 0 || errno == ENOENT;
}

// Only an empty folder can be removed, and a folder that is already gone counts as success.
bool RemoveFolder(std::string_view path) {
  if (path.empty()) return false;
  return ::rmdir(ToNative(path).c_str()) == 0 || errno == ENOENT;
}

// rename replaces an existing target in one step but fails across file systems, so a move to
// another mount returns false.
bool MoveFile(std::string_view from, std::string_view to) {
  if (from.empty() || to.empty()) return false;
  return ::rename(ToNative(from).c_str(), ToNative(to).c_str()) == 0;
}

// Returns whether the file is executable for this process afterwards, so a file that already was
// executable succeeds without a chmod. Folders and other non-regular files fail.
bool MakeExecutable(std::string_view path) {
  const std::string native = ToNative(path);
  struct stat st;
  if (native.empty() || ::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Each reader class gets the matching run bit (r-- -> r-x), so nobody gains more than reading.
  const mode_t run = (st.st_mode & (S_IRUSR | S_IRGRP | S_IROTH)) >> 2;
  // 0640 gives run 0110 and mode 0750. An unchanged mode skips chmod, and only the permission bits
  // 07777 reach chmod.
  const mode_t mode = st.st_mode | run;
  if (mode != st.st_mode && ::chmod(native.c_str(), mode & 07777) != 0) return false;
  return ::access(native.c_str(), X_OK) == 0;
}

// Copies through a temporary beside the destination, created with the source's permission bits
// reduced by the umask. After fsync, a rename replaces the destination in one step. Any failure
// removes the temporary, so the destination keeps its old content. Only regular files can be
// copied.
bool CopyFile(std::string_view from, std::string_view to) {
  const int in = ::open(ToNative(from).c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return false;
  }
  const std::string temp = TempNameBeside(to);
  const std::string tempNative = ToNative(temp);
  const int out = ::open(tempNative.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                         st.st_mode & 0777);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (!WriteAllFd(out, std::string_view(buf, static_cast<std::size_t>(n)))) {
      ok = false;
      break;
    }
  }
  ::close(in);
  // fsync and close run even after a read or write failure, and only a full success goes on to the
  // rename.
  ok = ::fsync(out) == 0 && ok;
  ok = ::close(out) == 0 && ok;
  if (ok) ok = ::rename(tempNative.c_str(), ToNative(to).c_str()) == 0;
  if (!ok) ::unlink(tempNative.c_str());
  return ok;
}

// An unreadable folder gives an empty list, the same as an empty folder. The "." and ".." entries
// are skipped, and a name that starts with a dot is marked hidden.
std::vector<DirEntry> ListFolder(std::string_view path) {
  std::vector<DirEntry> entries;
  const std::string native = ToNative(path);
  DIR* dir = ::opendir(native.c_str());
  if (!dir) return entries;
  while (const dirent* d = ::readdir(dir)) {
    if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
    DirEntry e;
    e.name = FromNative(d->d_name);
    e.hidden = d->d_name[0] == '.';
    struct stat st;
    const std::string full = native + "/" + d->d_name;
    // stat follows links, so a link shows its target's kind and size. When stat fails, the entry
    // keeps DirEntry's default fields and is still listed. readOnly asks access, which checks the
    // real user ids.
    if (::stat(full.c_str(), &st) == 0) {
      e.kind = S_ISREG(st.st_mode) ? Kind::File : S_ISDIR(st.st_mode) ? Kind::Folder : Kind::Other;
      e.size = static_cast<std::uint64_t>(st.st_size);
      e.modified = static_cast<std::int64_t>(st.st_mtime);
      e.readOnly = ::access(full.c_str(), W_OK) != 0;
    }
    entries.push_back(std::move(e));
  }
  ::closedir(dir);
  return entries;
}

// out is cleared first and again on a read error, so a failure never leaves partial data. Pipes
// and /proc files, whose stat size is not their length, are read to end of file; only regular
// files get a reserve from st_size.
bool ReadFile(std::string_view path, std::string& out) {
  out.clear();
  const int fd = ::open(ToNative(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  if (S_ISREG(st.st_mode)) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      out.clear();
      return false;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

namespace {

// The id of the process that wrote a temporary file of ours, 0 when the name is none of them.
long TempWriterOf(std::string_view name) {
  // Takes the last ".tmp", then up to nine digits of process id, a '-', and one or more counter
  // digits that reach the end of the name. "f.txt.tmp4321-7" gives 4321, while "f.tmp", "f.tmp12"
  // and ".tmp5-1" give 0. The nine-digit cap keeps pid within a long.
  const std::size_t tmp = name.rfind(".tmp");
  if (tmp == std::string_view::npos || tmp == 0) return 0;
  std::size_t i = tmp + 4;
  long pid = 0;
  const std::size_t pidFrom = i;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9' && i - pidFrom < 9) {
    pid = pid * 10 + (name[i++] - '0');
  }
  if (i == pidFrom || i >= name.size() || name[i] != '-') return 0;
  const std::size_t counterFrom = ++i;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
  if (i == counterFrom || i != name.size()) return 0;
  return pid;
}

// Our own process counts as running, so temporaries this process is writing now are kept. kill
// with signal 0 sends nothing, and EPERM means the process exists under another user.
bool ProcessRuns(long pid) {
  if (pid == static_cast<long>(::getpid())) return true;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

// Deletes regular files named like TempNameBeside's output whose writer process no longer runs,
// and returns how many it removed. lstat keeps symbolic links from being followed or deleted.
// Subfolders go depth more levels down, with 0 meaning this folder only. Recursion starts after
// closedir, so no handle stays open during it.
int RemoveStaleTempFiles(std::string_view folder, int depth) {
  int removed = 0;
  const std::string native = ToNative(folder);
  DIR* dir = ::opendir(native.c_str());
  if (!dir) return 0;
  std::vector<std::string> below;
  while (const dirent* d = ::readdir(dir)) {
    const std::string_view name(d->d_name);
    if (name == "." || name == "..") continue;
    const std::string full = native + "/" + d->d_name;
    struct stat st;
    if (::lstat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (depth > 0) below.push_back(FromNative(full));
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    const long pid = TempWriterOf(name);
    if (pid > 0 && !ProcessRuns(pid) && ::unlink(full.c_str()) == 0) ++removed;
  }
  ::closedir(dir);
  for (const std::string& sub : below) removed += RemoveStaleTempFiles(sub, depth - 1);
  return removed;
}

// Words for a WriteError. The return after the switch covers a value outside the enumerators.
std::string_view to_string(WriteError error) {
  switch (error) {
    case WriteError::None: return "ok";
    case WriteError::DiskFull: return "disk full";
    case WriteError::ReadOnly: return "read-only file system";
    case WriteError::NoAccess: return "no write permission";
    case WriteError::NoFolder: return "no such folder";
    case WriteError::Other: return "write error";
  }
  return "write error";
}

// Sorts an errno value into the causes the program tells apart. A quota overrun counts as a full
// disk, a missing or non-folder path part counts as NoFolder, and any unlisted code is Other.
WriteError WriteErrorOf(int systemError) {
  switch (systemError) {
    case 0: return WriteError::None;
    case ENOSPC:
    case EDQUOT: return WriteError::DiskFull;
    case EROFS: return WriteError::ReadOnly;
    case EACCES:
    case EPERM: return WriteError::NoAccess;
    case ENOENT:
    case ENOTDIR: return WriteError::NoFolder;
    default: return WriteError::Other;
  }
}

// Skips the write when path is already a regular file with the same permission bits, size and
// bytes, which leaves its modification time untouched. The size comparison avoids reading a file
// that cannot match. Anything else rewrites the file.
bool ReplaceFile(std::string_view path, std::string_view data, unsigned mode) {
  if (path.empty()) return false;
  struct stat st{};
  std::string existing;
  if (::stat(ToNative(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      (st.st_mode & 07777) == mode && static_cast<std::size_t>(st.st_size) == data.size() &&
      ReadFile(path, existing) && existing == data) {
    return true;
  }
  return RewriteFile(path, data, mode);
}

// Writes to a new temporary, then runs write, fsync, close and rename in that order. Because fsync
// comes before rename, a crash leaves either the old or the complete new file. O_EXCL refuses a
// leftover file with the temporary's name. why receives the first failing step's cause: ENOSPC
// from write gives DiskFull even though the following unlink succeeds.
bool RewriteFile(std::string_view path, std::string_view data, unsigned mode, WriteError* why) {
  int error = 0;
  // The first failure's cause: later steps (the unlink of the temporary file) keep it.
  const auto failed = [&error] {
    // A failure that left errno at 0 still maps to a cause: EIO, which is Other, rather than None.
    if (error == 0) error = errno != 0 ? errno : EIO;
    return false;
  };
  bool ok = !path.empty();
  // An empty path is reported as ENOENT, which becomes NoFolder.
  if (!ok) error = ENOENT;
  const std::string tempNative = ok ? ToNative(TempNameBeside(path)) : std::string();
  const int fd = ok ? ::open(tempNative.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode) : -1;
  if (ok && fd < 0) ok = failed();
  if (fd >= 0) {
    ::fchmod(fd, mode);  // the umask must not widen or narrow the mode asked for
    if (!WriteAllFd(fd, data)) ok = failed();
    if (ok && ::fsync(fd) != 0) ok = failed();
    if (::close(fd) != 0 && ok) ok = failed();
    if (ok && ::rename(tempNative.c_str(), ToNative(path).c_str()) != 0) ok = failed();
    if (!ok) ::unlink(tempNative.c_str());
  }
  if (why) *why = ok ? WriteError::None : WriteErrorOf(error);
  return ok;
}

// Copies exactly size bytes from source's current position in pieces of 64 KiB, with the same
// temporary-file and rename steps as RewriteFile. A short read, from end of file or a stream
// error, fails the whole call and removes the temporary. A size of 0 makes an empty file.
bool ReplaceFileFromStream(std::string_view path, std::FILE* source, std::uint64_t size,
                           unsigned mode) {
  if (path.empty() || !source) return false;
  const std::string tempNative = ToNative(TempNameBeside(path));
  const int fd = ::open(tempNative.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return false;
  ::fchmod(fd, mode);  // the umask must not widen or narrow the mode asked for
  bool ok = true;
  std::vector<char> piece(std::size_t{1} << 16);
  while (ok && size > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, piece.size()));
    const std::size_t got = std::fread(piece.data(), 1, want, source);
    ok = got == want && WriteAllFd(fd, std::string_view(piece.data(), got));
    size -= got;
  }
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(tempNative.c_str(), ToNative(path).c_str()) == 0;
  if (!ok) ::unlink(tempNative.c_str());
  return ok;
}

// mode is an std::fopen mode string, and the returned stream belongs to the caller.
std::FILE* OpenFile(std::string_view path, const char* mode) {
  if (path.empty()) return nullptr;
  return std::fopen(ToNative(path).c_str(), mode);
}

std::optional<std::uint64_t> FreeSpace(std::string_view path) {
  return FreeSpaceNative(ToNative(path));
}

// A relative XDG_DATA_HOME or XDG_CONFIG_HOME is ignored in favour of the home-based default.
// RoamingData, StartPrograms and Autostart are created when missing, and a failed creation is
// ignored. Desktop gives an empty string when there is none or it is not a folder. Trailing
// slashes are removed, except from "/".
std::string GetSpecialFolder(SpecialFolder which) {
  std::string native;
  switch (which) {
    case SpecialFolder::Home:
      native = HomeNative();
      break;
    case SpecialFolder::RoamingData:
      native = Env("XDG_DATA_HOME");
      if (native.empty() || native[0] != '/') native = HomeNative() + "/.local/share";
      CreateFolders(FromNative(native));
      break;
    case SpecialFolder::Desktop:
      native = DesktopNative();
      if (native.empty() || !IsFolder(FromNative(native))) return std::string();
      break;
    case SpecialFolder::StartPrograms: {
      std::string data = Env("XDG_DATA_HOME");
      if (data.empty() || data[0] != '/') data = HomeNative() + "/.local/share";
      native = data + "/applications";
      CreateFolders(FromNative(native));
      break;
    }
    case SpecialFolder::Autostart: {
      std::string config = Env("XDG_CONFIG_HOME");
      if (config.empty() || config[0] != '/') config = HomeNative() + "/.config";
      native = config + "/autostart";
      CreateFolders(FromNative(native));
      break;
    }
  }
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  return FromNative(native);
}

// The home folder comes first, then one entry for each line of /proc/self/mounts; without that
// file, only the home entry is returned. Each root ends in a slash, with "/" left as is. Only
// fixed roots get their free space; the others get 0.
std::vector<VolumeRoot> ListVolumeRoots() {
  std::vector<VolumeRoot> roots;
  const std::string home = HomeNative();
  {
    VolumeRoot r;
    r.root = FromNative(home == "/" ? home : home + "/");
    r.fixed = ::access(home.c_str(), W_OK) == 0;
    r.freeBytes = FreeSpaceNative(home).value_or(0);
    roots.push_back(r);
  }
  std::string mounts;
  if (!ReadFile("/proc/self/mounts", mounts)) return roots;
  std::size_t pos = 0;
  while (pos < mounts.size()) {
    std::size_t end = mounts.find('\n', pos);
    if (end == std::string::npos) end = mounts.size();
    const std::string_view line(mounts.data() + pos, end - pos);
    pos = end + 1;
    // device mountpoint type options ...
    const std::size_t a = line.find(' ');
    // A line with fewer than two blanks has no type field and is skipped. A line without a third
    // blank has a type but empty options.
    if (a == std::string_view::npos) continue;
    const std::size_t b = line.find(' ', a + 1);
    if (b == std::string_view::npos) continue;
    const std::size_t c = line.find(' ', b + 1);
    const std::string_view device = line.substr(0, a);
    const std::string mountPoint = UnescapeMountField(line.substr(a + 1, b - a - 1));
    const std::string_view type =
        line.substr(b + 1, c == std::string_view::npos ? std::string_view::npos : c - b - 1);
    const std::string_view options =
        c == std::string_view::npos ? std::string_view() : line.substr(c + 1);
    VolumeRoot r;
    r.root = FromNative(mountPoint == "/" ? mountPoint : mountPoint + "/");
    // Only the first mount option is checked: "ro,relatime" and "ro" are read-only, while "rw,..."
    // is not.
    const bool readOnlyMount = options.substr(0, 3) == "ro," || options == "ro";
    r.fixed = IsDiskFileSystem(type) && !readOnlyMount && !device.empty() &&
              ::access(mountPoint.c_str(), W_OK) == 0;
    r.freeBytes = r.fixed ? FreeSpaceNative(mountPoint).value_or(0) : 0;
    roots.push_back(r);
  }
  return roots;
}

// readlink does not end the text with a NUL, so exactly n bytes are taken. A failure gives an
// empty string.
std::string GetModulePath() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  return FromNative(std::string_view(buf, static_cast<std::size_t>(n)));
}

// Gives an empty string when getcwd fails, for example when the current folder's path is longer
// than PATH_MAX or the folder has been removed.
std::string GetCurrentFolder() {
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) return std::string();
  return FromNative(buf);
}

// Adds a separator only when folder does not already end in one. ("/a","b") and ("/a/","b") both
// give "/a/b", and an empty folder gives "b".
std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty() && out.back() != kSeparator) out.push_back(kSeparator);
  out.append(name);
  return out;
}

// "/a/b" gives "/a", "/a" gives "/", and a name without a separator gives an empty string. Only
// the last separator counts, so "/a/" gives "/a".
std::string ParentOf(std::string_view path) {
  const std::size_t pos = path.rfind(kSeparator);
  if (pos == std::string_view::npos) return std::string();
  if (pos == 0) return std::string(1, kSeparator);
  return std::string(path.substr(0, pos));
}

// Takes the text after the last separator: "/a/b.txt" gives "b.txt", and "/a/" gives an empty
// string.
std::string NameOf(std::string_view path) {
  const std::size_t pos = path.rfind(kSeparator);
  return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

}  // namespace platform::fs
