/*
 * Writes freedesktop desktop entries, for autostart and for launchers, and looks up theme icons
 * and installed entries in the XDG data folders. Text in the system encoding passes through
 * SystemToUtf8 and value escaping before it goes into an entry, and the program on an Exec line is
 * quoted as well. SetEntryIcon stores an icon under a mutex, and every entry written after it gets
 * an Icon line from it.
 */
#include "platform/shell.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/fs.h"
#include "platform/text.h"

namespace platform::shell {
namespace {

// Desktop-entry values are UTF-8 and escape their own specials.
std::string EscapeValue(std::string_view utf8) {
  // A tab becomes backslash-t and a backslash becomes two; other bytes, non-ASCII UTF-8 included,
  // pass unchanged.
  std::string out;
  for (char c : utf8) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// One argument of an Exec line: quoted, with the characters the quoting rule names escaped.
// Inside a value the backslash of that escape is itself escaped.
std::string QuoteExecArgument(std::string_view utf8) {
  std::string quoted = "\"";
  for (char c : utf8) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    if (c == '%') {
      quoted += "%%";
      continue;
    }
    quoted.push_back(c);
  }
  quoted += "\"";
  std::string out;
  for (char c : quoted) {
    if (c == '\\') out += "\\\\";
    else out.push_back(c);
  }
  return out;
}

// A relative path is joined to the current folder; the result is empty when the path is empty or
// the current folder is unknown.
std::string FullPath(std::string_view path) {
  if (path.empty()) return std::string();
  if (path.front() == fs::kSeparator) return std::string(path);
  const std::string cwd = fs::GetCurrentFolder();
  if (cwd.empty()) return std::string();
  return fs::JoinPath(cwd, path);
}

}  // namespace

namespace {
std::mutex g_iconLock;
std::string g_entryIcon;  // UTF-8

// Empty while no icon is set, so entries then carry no Icon key.
std::string IconLine() {
  std::lock_guard<std::mutex> hold(g_iconLock);
  return g_entryIcon.empty() ? std::string() : "Icon=" + EscapeValue(g_entryIcon) + "\n";
}
}  // namespace

void SetEntryIcon(std::string_view pngPathOrName) {
  std::lock_guard<std::mutex> hold(g_iconLock);
  g_entryIcon = SystemToUtf8(pngPathOrName);
}

namespace {

// The data folders of the system (XDG_DATA_DIRS, with its documented default).
std::vector<std::string> SystemDataFolders() {
  // Splits on ':' and drops empty pieces: "a::b:" gives a and b. Looping while start <= size takes
  // a last piece that has no colon after it.
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  const std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
  std::vector<std::string> folders;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(':', start), list.size());
    if (end > start) folders.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return folders;
}

// The user's data folder (XDG_DATA_HOME, else ~/.local/share), empty without a home.
std::string UserDataFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data) return data;
  const char* home = std::getenv("HOME");
  return home && *home ? std::string(home) + "/.local/share" : std::string();
}

}  // namespace

bool HasThemeIcon(std::string_view name) {
  // A name with '/' is refused because it is used as a file name inside icon folders. The user's
  // folder is searched before the system ones, and only the hicolor theme is looked at.
  if (name.empty() || name.find('/') != std::string_view::npos) return false;
  std::vector<std::string> folders = SystemDataFolders();
  const std::string user = UserDataFolder();
  if (!user.empty()) folders.insert(folders.begin(), user);
  // The sizes an installation puts there (the scalable picture serves every size).
  for (const std::string& folder : folders)
    for (const char* size : {"scalable", "256x256", "128x128", "64x64", "48x48"}) {
      const std::string base = folder + "/icons/hicolor/" + size + "/apps/" + std::string(name);
      if (fs::Exists(base + ".svg") || fs::Exists(base + ".png")) return true;
    }
  return false;
}

std::string InstalledEntryPath(std::string_view id) {
  // Only system folders are searched, in XDG order, and the first existing entry is returned.
  if (id.empty() || id.find('/') != std::string_view::npos) return std::string();
  for (const std::string& folder : SystemDataFolders()) {
    const std::string path =
        folder + "/applications/" + std::string(id) + std::string(kShortcutExtension);
    if (fs::Exists(path)) return path;
  }
  return std::string();
}

std::string AutostartEntryPath(std::string_view id) {
  // Empty when the autostart folder is unknown; WriteAutostartEntry then fails.
  const std::string folder = fs::GetSpecialFolder(fs::SpecialFolder::Autostart);
  if (folder.empty()) return std::string();
  return fs::JoinPath(folder, std::string(id) + std::string(kShortcutExtension));
}

bool WriteAutostartEntry(std::string_view id, std::string_view name, std::string_view program,
                         std::string_view arguments, AutostartState state) {
  const std::string path = AutostartEntryPath(id);
  if (path.empty()) return false;
  // The program is quoted as one argument; the arguments are only value-escaped, so they appear as
  // given and the launcher splits them.
  std::string exec = QuoteExecArgument(SystemToUtf8(program));
  if (!arguments.empty()) exec += " " + EscapeValue(SystemToUtf8(arguments));
  std::string entry = "[Desktop Entry]\nType=Application\n";
  entry += "Name=" + EscapeValue(SystemToUtf8(name)) + "\n";
  entry += "Exec=" + exec + "\n";
  entry += IconLine();
  entry += "X-GNOME-Autostart-enabled=" +
           std::string(state == AutostartState::Enabled ? "true" : "false") + "\n";
  // A disabled entry carries both the GNOME key set to false and Hidden=true.
  if (state == AutostartState::Disabled) entry += "Hidden=true\n";
  return fs::ReplaceFile(path, entry, 0644);
}

long CreateShortcut(std::string_view target, std::string_view description,
                    std::string_view workingFolder, std::string_view linkPath) {
  // The target is made absolute so the entry does not depend on the folder it is launched from.
  const std::string full = FullPath(target);
  if (full.empty()) return kFail;
  std::string entry = "[Desktop Entry]\nType=Application\n";
  // The description serves as both Name and Comment.
  entry += "Name=" + EscapeValue(SystemToUtf8(description)) + "\n";
  entry += "Comment=" + EscapeValue(SystemToUtf8(description)) + "\n";
  entry += "Exec=" + QuoteExecArgument(SystemToUtf8(full)) + "\n";
  if (!workingFolder.empty()) entry += "Path=" + EscapeValue(SystemToUtf8(workingFolder)) + "\n";
  entry += IconLine();
  entry += "Terminal=false\n";
  // Launchers on a desktop are started only when they are executable.
  return fs::ReplaceFile(linkPath, entry, 0755) ? kOk : kFail;
}

}  // namespace platform::shell
