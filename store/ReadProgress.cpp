/*
 * Keeps each issue's reading position in memory, loaded from an INI file named either by the fixed
 * file or by the application paths, and writes it back one section at a time. Every public call
 * takes m_lock, and Get, Set, All and Generation first call EnsureLoaded, which reloads when the
 * file name has changed. Set records a change and marks the section unsaved, writing it only when
 * the save interval has passed since the last write. Flush, a change of file and the destructor
 * write whatever still waits.
 */
#include "store/ReadProgress.h"

#include "base/AppPaths.h"
#include "platform/ini.h"
#include "platform/text.h"

#include <algorithm>

#include <charconv>

namespace {

// The section of an issue, or empty when the type or the pid cannot name one: a pid holding
// INI syntax would write into another section or break the file.
std::string SectionOf(std::string_view type, std::string_view pid) {
  if (type != "mag" && type != "book") return {};
  // A pid is refused when it is empty, longer than 64 bytes, edged with spaces, or holds control
  // bytes, brackets, '=' or ';'. Example: type "mag" and pid "55435" give "mag_55435".
  if (pid.empty() || pid.front() == ' ' || pid.back() == ' ' || pid.size() > 64) return {};
  for (unsigned char c : pid) {
    if (c < 0x20 || c == '[' || c == ']' || c == '=' || c == ';' || c == 0x7F) return {};
  }
  std::string section(type);
  section += '_';
  section += pid;
  return section;
}

std::optional<int> Number(std::string_view text) {
  int value = 0;
  // from_chars takes no leading '+' or blanks, and the whole text must be digits: "12" gives 12,
  // while "12 " and "+3" give none.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

CReadProgress& CReadProgress::Instance() {
  static CReadProgress instance;
  return instance;
}

CReadProgress::CReadProgress(std::string file, ReadProgressTunables tunables)
    : m_fixedFile(std::move(file)), m_tunables(tunables) {}

CReadProgress::~CReadProgress() {
  std::lock_guard<std::mutex> hold(m_lock);
  // The file named at loading: the paths object may be gone at the end of the process.
  for (const std::string& section : std::set<std::string>(m_unsaved)) Write(section);
}

ReadPosition CReadProgress::Parse(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return {};
  const std::optional<int> page = Number(text.substr(0, slash));
  const std::optional<int> pages = Number(text.substr(slash + 1));
  // Example: "12/24" gives {12, 24}, while "0/5", "7/5" and "3/100001" give zeros.
  if (!page || !pages || *page < 1 || *pages < 1 || *page > *pages || *pages > kMaxPages)
    return {};
  return {*page, *pages};
}

std::string CReadProgress::Format(const ReadPosition& position) {
  return std::to_string(position.page) + "/" + std::to_string(position.pages);
}

void CReadProgress::EnsureLoaded() {
  const std::string file =
      m_fixedFile.empty() ? CAppPaths::Instance().GetReadLogFile() : m_fixedFile;
  if (m_loadedFile == file) return;
  // Another file (the paths changed): what waits belongs to the old one.
  if (m_loadedFile) {
    for (const std::string& section : std::set<std::string>(m_unsaved)) Write(section);
  }
  m_positions.clear();
  m_unsaved.clear();
  m_loadedFile = file;
  ++m_generation;
  // Key names match case-insensitively and an unreadable value is skipped; when a section holds
  // several such keys, the last known one stands.
  for (const auto& [section, entries] : platform::ini::GetAllSections(file)) {
    for (const auto& [key, value] : entries) {
      if (!platform::EqualsNoCaseAscii(key, kKey)) continue;
      const ReadPosition position = Parse(value);
      if (position.Known()) m_positions[section] = position;
    }
  }
}

bool CReadProgress::Write(const std::string& section) {
  // The section leaves m_unsaved before the write, whatever the write answers.
  m_unsaved.erase(section);
  const auto found = m_positions.find(section);
  if (found == m_positions.end() || !m_loadedFile) return false;
  m_lastWrite = std::chrono::steady_clock::now();
  return platform::ini::SetString(*m_loadedFile, section, kKey, Format(found->second));
}

ReadPosition CReadProgress::Get(std::string_view type, std::string_view pid) {
  const std::string section = SectionOf(type, pid);
  if (section.empty()) return {};
  std::lock_guard<std::mutex> hold(m_lock);
  EnsureLoaded();
  const auto found = m_positions.find(section);
  return found == m_positions.end() ? ReadPosition{} : found->second;
}

bool CReadProgress::Set(std::string_view type, std::string_view pid, int page, int pages) {
  const std::string section = SectionOf(type, pid);
  if (section.empty() || page < 1 || pages < 1 || pages > kMaxPages) return false;
  // A page past the count becomes the last page: Set(..., 30, 24) keeps {24, 24}. An unchanged
  // position returns true without a write or a new generation.
  const ReadPosition position{std::min(page, pages), pages};
  std::lock_guard<std::mutex> hold(m_lock);
  EnsureLoaded();
  ReadPosition& kept = m_positions[section];
  if (kept == position) return true;
  kept = position;
  ++m_generation;
  m_unsaved.insert(section);
  // Within the interval the position only waits in m_unsaved. It is written by a later Set of that
  // section after the interval, by Flush, by a change of file or by the destructor.
  if (!m_lastWrite || std::chrono::steady_clock::now() - *m_lastWrite >= m_tunables.saveInterval)
    Write(section);
  return true;
}

bool CReadProgress::HasUnsaved() {
  std::lock_guard<std::mutex> hold(m_lock);
  return !m_unsaved.empty();
}

void CReadProgress::Flush() {
  std::lock_guard<std::mutex> hold(m_lock);
  for (const std::string& section : std::set<std::string>(m_unsaved)) Write(section);
}

std::unordered_map<std::string, ReadPosition> CReadProgress::All() {
  std::lock_guard<std::mutex> hold(m_lock);
  EnsureLoaded();
  return m_positions;
}

std::uint64_t CReadProgress::Generation() {
  std::lock_guard<std::mutex> hold(m_lock);
  EnsureLoaded();
  return m_generation;
}
