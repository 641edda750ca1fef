/*
 * Reads and edits INI files by loading the whole file into Line records, searching them and
 * writing every line back. Each public call takes g_lock, loads the file afresh and stores through
 * fs::ReplaceFile, which leaves an unchanged file alone, so within this process no load and store
 * interleave. Section and key lookups ignore ASCII case and use the first matching section. Lines
 * that are neither sections nor entries, such as comments and blanks, are kept as they are.
 */
#include "platform/ini.h"

#include "platform/fs.h"
#include "platform/text.h"

#include <cstdlib>
#include <mutex>
#include <optional>

namespace platform::ini {
namespace {

std::mutex g_lock;

// Only blanks and tabs are trimmed at the front; at the end a carriage return is trimmed too.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// A file as its lines, with what each line is.
struct Line {
  std::string text;
  enum Type { Other, Section, Entry } type = Other;
  // For "[ Main ]" the section name is "Main", and without a closing bracket the rest of the line
  // is taken. For an entry, the key is the trimmed text before the first '='.
  std::string_view name() const {  // section name or key
    std::string_view t = Trim(text);
    if (type == Section) {
      t.remove_prefix(1);
      const std::size_t end = t.find(']');
      return Trim(t.substr(0, end));
    }
    return Trim(t.substr(0, t.find('=')));
  }
  // The value is the trimmed text after the first '='. One matching pair of double or single
  // quotes around it is removed, so key = "a b" gives a b, while "a' keeps both quotes.
  std::string_view value() const {
    std::string_view t(text);
    std::string_view v = Trim(t.substr(t.find('=') + 1));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
      v = v.substr(1, v.size() - 2);
    }
    return v;
  }
};

// Lines are split on '\n' and a trailing '\r' is removed, so CRLF and LF files parse alike. A line
// starting with '[' is a section, a line with '=' that does not start with ';' is an entry, and
// every other line is Other. A final '\n' adds no empty line.
std::vector<Line> Parse(const std::string& content) {
  std::vector<Line> lines;
  std::size_t pos = 0;
  while (pos < content.size()) {
    std::size_t end = content.find('\n', pos);
    if (end == std::string::npos) end = content.size();
    Line line;
    line.text = content.substr(pos, end - pos);
    if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    const std::string_view t = Trim(line.text);
    if (!t.empty() && t.front() == '[') {
      line.type = Line::Section;
    } else if (!t.empty() && t.front() != ';' && t.find('=') != std::string_view::npos) {
      line.type = Line::Entry;
    }
    lines.push_back(std::move(line));
    pos = end + 1;
  }
  return lines;
}

// A missing or unreadable file gives no lines, so readers return their fallbacks and writers start
// a new file.
std::vector<Line> Load(std::string_view file) {
  std::string content;
  if (!fs::ReadFile(file, content)) return {};
  return Parse(content);
}

// Every line is written with a CRLF ending, whatever the file used before.
bool Store(std::string_view file, const std::vector<Line>& lines) {
  std::string content;
  for (const Line& line : lines) {
    content += line.text;
    content += "\r\n";
  }
  return fs::ReplaceFile(file, content);
}

// [first, last) line indices of a section's body, or nullopt when there is no such section.
std::optional<std::pair<std::size_t, std::size_t>> FindSection(const std::vector<Line>& lines,
                                                               std::string_view section) {
  // Only the first section with the name counts, so a later duplicate is never read or changed.
  // Lines before the first header belong to no section.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].type != Line::Section || !EqualsNoCaseAscii(lines[i].name(), section)) continue;
    std::size_t j = i + 1;
    while (j < lines.size() && lines[j].type != Line::Section) ++j;
    return std::make_pair(i + 1, j);
  }
  return std::nullopt;
}

// Looks for keys only in the body of that first section, and the first matching entry wins.
std::optional<std::size_t> FindKey(const std::vector<Line>& lines, std::string_view section,
                                   std::string_view key) {
  const auto body = FindSection(lines, section);
  if (!body) return std::nullopt;
  for (std::size_t i = body->first; i < body->second; ++i) {
    if (lines[i].type == Line::Entry && EqualsNoCaseAscii(lines[i].name(), key)) return i;
  }
  return std::nullopt;
}

}  // namespace

// The file is read again on every call; nothing is cached.
std::string GetString(std::string_view file, std::string_view section, std::string_view key,
                      std::string_view fallback) {
  std::lock_guard<std::mutex> hold(g_lock);
  const std::vector<Line> lines = Load(file);
  const auto at = FindKey(lines, section, key);
  return std::string(at ? lines[*at].value() : fallback);
}

// fallback is used only when the key is missing. The value's leading digits are read after an
// optional '-': "42" gives 42, "-7" gives -7, "12px" gives 12, and an empty or non-numeric value
// gives 0. The magnitude stops at 2147483647, so "99999999999" gives 2147483647.
int GetInt(std::string_view file, std::string_view section, std::string_view key, int fallback) {
  std::lock_guard<std::mutex> hold(g_lock);
  const std::vector<Line> lines = Load(file);
  const auto at = FindKey(lines, section, key);
  if (!at) return fallback;
  const std::string_view v = lines[*at].value();
  std::size_t i = 0;
  bool negative = false;
  if (i < v.size() && v[i] == '-') {
    negative = true;
    ++i;
  }
  long long n = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
    n = n * 10 + (v[i] - '0');
    if (n > 0x7FFFFFFFLL) n = 0x7FFFFFFFLL;  // the value is an int; a longer number saturates
  }
  return static_cast<int>(negative ? -n : n);
}

bool SetString(std::string_view file, std::string_view section, std::string_view key,
               std::string_view value) {
  std::lock_guard<std::mutex> hold(g_lock);
  std::vector<Line> lines = Load(file);
  Line entry;
  entry.type = Line::Entry;
  // The key is written as given and the value without quotes, so a replaced line loses any spacing
  // or quoting it had.
  entry.text = std::string(key) + "=" + std::string(value);
  if (const auto at = FindKey(lines, section, key)) {
    lines[*at] = entry;
  } else if (const auto body = FindSection(lines, section)) {
    // After the section's last entry, so that blank lines before the next section stay there.
    std::size_t insert = body->second;
    while (insert > body->first && Trim(lines[insert - 1].text).empty()) --insert;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert), entry);
  } else {
    // A missing section is appended at the end of the file, together with its entry.
    Line head;
    head.type = Line::Section;
    head.text = "[" + std::string(section) + "]";
    lines.push_back(head);
    lines.push_back(entry);
  }
  return Store(file, lines);
}

bool RemoveKey(std::string_view file, std::string_view section, std::string_view key) {
  std::lock_guard<std::mutex> hold(g_lock);
  std::vector<Line> lines = Load(file);
  const auto at = FindKey(lines, section, key);
  // A missing key needs no change and counts as success without a store.
  if (!at) return true;
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*at));
  return Store(file, lines);
}

bool RemoveSection(std::string_view file, std::string_view section) {
  std::lock_guard<std::mutex> hold(g_lock);
  std::vector<Line> lines = Load(file);
  const auto body = FindSection(lines, section);
  if (!body) return true;
  // Erases the header at body->first - 1 together with the body, including any blank or comment
  // lines before the next section.
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(body->first - 1),
              lines.begin() + static_cast<std::ptrdiff_t>(body->second));
  return Store(file, lines);
}

std::vector<std::pair<std::string, std::string>> GetSection(std::string_view file,
                                                            std::string_view section) {
  std::lock_guard<std::mutex> hold(g_lock);
  std::vector<std::pair<std::string, std::string>> out;
  const std::vector<Line> lines = Load(file);
  const auto body = FindSection(lines, section);
  if (!body) return out;
  for (std::size_t i = body->first; i < body->second; ++i) {
    if (lines[i].type == Line::Entry) {
      out.emplace_back(std::string(lines[i].name()), std::string(lines[i].value()));
    }
  }
  return out;
}

// Duplicate section names are each listed.
std::vector<std::string> GetSectionNames(std::string_view file) {
  std::lock_guard<std::mutex> hold(g_lock);
  std::vector<std::string> out;
  for (const Line& line : Load(file)) {
    if (line.type == Line::Section) out.emplace_back(line.name());
  }
  return out;
}

// Entries before the first section header have no section to go into and are dropped.
std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>
GetAllSections(std::string_view file) {
  std::lock_guard<std::mutex> hold(g_lock);
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> out;
  for (const Line& line : Load(file)) {
    if (line.type == Line::Section) {
      out.emplace_back(std::string(line.name()), std::vector<std::pair<std::string, std::string>>{});
    } else if (line.type == Line::Entry && !out.empty()) {
      out.back().second.emplace_back(std::string(line.name()), std::string(line.value()));
    }
  }
  return out;
}

}  // namespace platform::ini
