// Files and folders. Every path is a text in the system code page, with "/" as separator; it is
// converted to UTF-8 at the system call, and names the system returns are converted back.
// Failures are plain results (false, empty, nullopt), never exceptions.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::fs {

inline constexpr char kSeparator = '/';
inline constexpr std::size_t kMaxPath = 260;  // paths the program forms stay within this

// What a path names.
enum class Kind { None, File, Folder, Other };

// One entry of a folder listing.
struct DirEntry {
  std::string name;          // system code page, no folder part
  Kind kind = Kind::None;
  std::uint64_t size = 0;    // bytes, for files
  std::int64_t modified = 0; // seconds since 1970 (UTC)
  bool hidden = false;       // the name begins with "."
  bool readOnly = false;     // the user cannot write it
};

// Status of a path (stat).
Kind GetKind(std::string_view path);
// True when the path names anything at all.
bool Exists(std::string_view path);
// True when the path names a folder.
bool IsFolder(std::string_view path);
// Length of a file in bytes, nullopt when it has no status.
std::optional<std::uint64_t> FileSize(std::string_view path);
// Last modification time in seconds since 1970 (UTC), nullopt when it has no status.
std::optional<std::int64_t> ModifiedTime(std::string_view path);

// Creates one folder (its parent must exist); true when it exists afterwards.
bool CreateFolder(std::string_view path);
// Creates a folder and the missing folders above it; true when it exists afterwards.
bool CreateFolders(std::string_view path);
// Removes a file; true when it is gone.
bool RemoveFile(std::string_view path);
// Removes an empty folder; true when it is gone.
bool RemoveFolder(std::string_view path);
// Moves a file, replacing the target (on one file system this is atomic).
bool MoveFile(std::string_view from, std::string_view to);
// Lets a file be started as a program: whoever may read it may also run it (a downloaded issue
// file is a copy of the program). True when it may be run afterwards.
bool MakeExecutable(std::string_view path);
// Copies a file's bytes, replacing the target through a temporary file beside it.
bool CopyFile(std::string_view from, std::string_view to);
// The entries of a folder without "." and "..", in the order the system gives them.
std::vector<DirEntry> ListFolder(std::string_view path);

// Reads a whole file; false when it cannot be opened or read.
bool ReadFile(std::string_view path, std::string& out);
// The one whole-file writer: replaces a file's content atomically (a temporary file beside it,
// flushed, then renamed over it), so that a crash leaves either the old or the new content.
// `mode` is the new file's mode. A file that already holds these bytes with this mode is left as
// it is. True when the file holds them afterwards.
bool ReplaceFile(std::string_view path, std::string_view data, unsigned mode = 0644);

// Replaces a file's content atomically, as ReplaceFile does, with the next `size` bytes of
// `source`, read and written a piece at a time (never held whole). False when the source ends
// early or cannot be read, or the file cannot be written; the old content then stays.
bool ReplaceFileFromStream(std::string_view path, std::FILE* source, std::uint64_t size,
                           unsigned mode = 0644);
// Why a write of a file failed.
enum class WriteError {
  None,      // it did not fail
  DiskFull,  // no space left (or the user's quota is used up)
  ReadOnly,  // the file system is mounted read-only
  NoAccess,  // the user may not write there
  NoFolder,  // the folder is missing
  Other,     // any other cause (an I/O error)
};
// A short English name of the cause ("disk full").
std::string_view to_string(WriteError error);
// The cause a system error number stands for (ENOSPC: DiskFull, ...).
WriteError WriteErrorOf(int systemError);
// Replaces a file's content atomically, as ReplaceFile does, but without reading the old file
// back: for writers that know their content changed. On failure the old content stays and `why`
// (when given) gets the cause.
bool RewriteFile(std::string_view path, std::string_view data, unsigned mode = 0644,
                 WriteError* why = nullptr);

// The temporary files ReplaceFile and CopyFile write beside their target are named
// target + ".tmp" + the writing process's id + "-" + a counter. A process killed during a save
// leaves its file behind: this removes, in `folder` and up to `depth` folder levels below it
// (links are not followed), the files of that pattern whose process no longer runs. Other names,
// and files of running processes, stay. The count removed.
int RemoveStaleTempFiles(std::string_view folder, int depth);

// Opens a file in stdio mode ("rb", "wb", "ab", "r+b"); the caller closes it with fclose.
std::FILE* OpenFile(std::string_view path, const char* mode);

// Free bytes available to the user on the file system holding `path`, nullopt when unknown.
std::optional<std::uint64_t> FreeSpace(std::string_view path);

// A place the system keeps for the user.
enum class SpecialFolder {
  RoamingData,    // per-user application data ($XDG_DATA_HOME, else ~/.local/share)
  Desktop,        // the desktop folder (XDG_DESKTOP_DIR); empty when the user has none
  StartPrograms,  // the launcher entries (~/.local/share/applications), created on demand
  Autostart,      // programs started at login ($XDG_CONFIG_HOME/autostart), created on demand
  Home,           // the home folder
};
// The folder's path without trailing separator, or empty when there is none.
std::string GetSpecialFolder(SpecialFolder which);

// A root that downloads could go to (the counterpart of a fixed drive).
struct VolumeRoot {
  std::string root;            // ends with "/"
  bool fixed = false;          // a local disk the user can write to
  std::uint64_t freeBytes = 0; // free bytes available to the user
};
// The candidate roots in order: the home folder first, then the mount points of
// /proc/self/mounts. Only `fixed` ones are disk file systems the user may write to.
std::vector<VolumeRoot> ListVolumeRoots();

// Full path of the running program file.
std::string GetModulePath();
// The current folder.
std::string GetCurrentFolder();

// Path helpers on system-code-page texts (they never split a two-byte character).
// Joins two parts with one separator.
std::string JoinPath(std::string_view folder, std::string_view name);
// Everything before the last separator ("" when there is none).
std::string ParentOf(std::string_view path);
// Everything after the last separator.
std::string NameOf(std::string_view path);

// Converts a path to and from the bytes the system calls take.
std::string ToNative(std::string_view path);
std::string FromNative(std::string_view native);

}  // namespace platform::fs
