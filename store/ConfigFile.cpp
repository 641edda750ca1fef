#include "store/ConfigFile.h"

#include "base/FileUtil.h"
#include "platform/fs.h"
#include "store/XmlDoc.h"

#include <utility>
#include <vector>

namespace {

constexpr char kRoot[] = "Config";

// Keys become attribute names: a key that is no name would make the whole file unreadable, and
// the next change would then lose every setting.
bool IsKeyName(std::string_view key) {
  if (key.empty()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(key[i]);
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    const bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!letter && !(i > 0 && other)) return false;
  }
  return true;
}

bool IsNameChar(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '_' ||
         c == '-' || c == '.' || c == ':';
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

using Attributes = std::vector<std::pair<std::string, std::string>>;

// The settings a damaged file still holds: the attributes of its settings element read one by
// one from the text, up to the first that does not read whole (as the shelf loader keeps the
// whole records of a cut list).
Attributes SalvageAttributes(std::string_view text) {
  Attributes found;
  std::size_t at = text.find(std::string("<") + kRoot);
  while (at != std::string_view::npos) {
    const std::size_t after = at + 1 + sizeof kRoot - 1;
    if (after >= text.size() || !IsNameChar(text[after])) break;
    at = text.find(std::string("<") + kRoot, after);
  }
  if (at == std::string_view::npos) return found;
  std::size_t i = at + 1 + sizeof kRoot - 1;
  for (;;) {
    const std::size_t spaceFrom = i;
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i == spaceFrom) break;  // attributes are separated by blanks
    const std::size_t nameFrom = i;
    while (i < text.size() && IsNameChar(text[i])) ++i;
    if (i == nameFrom) break;
    const std::string name(text.substr(nameFrom, i - nameFrom));
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i >= text.size() || text[i] != '=') break;
    ++i;
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) break;
    const char quote = text[i++];
    const std::size_t close = text.find(quote, i);
    if (close == std::string_view::npos) break;
    const std::string_view raw = text.substr(i, close - i);
    if (raw.find('<') != std::string_view::npos) break;  // the value ran into markup: cut off
    i = close + 1;
    bool seen = false;
    for (const auto& a : found) seen = seen || a.first == name;
    if (!seen && IsKeyName(name)) found.emplace_back(name, CXmlDoc::UnescapeText(raw));
  }
  return found;
}

}  // namespace

CConfigFile& CConfigFile::Instance() {
  // Never destroyed: download workers may still use it while the process ends.
  static CConfigFile* const config = new CConfigFile();
  return *config;
}

std::string CConfigFile::FilePath() const {
  return m_path ? *m_path : CAppPaths::Instance().ConfigFile;
}

std::string CConfigFile::GetConfigValue(std::string_view key) {
  const std::string path = FilePath();
  if (path.empty()) return std::string();
  CXmlDoc doc;
  if (!doc.LoadFile(path) || !doc.FindElement(kRoot)) {
    // Damaged: what can still be read counts.
    for (const auto& a : SalvageAttributes(doc.GetDocText())) {
      if (a.first == key) return a.second;
    }
    return std::string();
  }
  return std::string(doc.GetAttribute(key));
}

bool CConfigFile::SetConfigValue(std::string_view key, std::string_view value) {
  const std::string path = FilePath();
  if (path.empty() || !IsKeyName(key)) return false;
  std::lock_guard<std::mutex> hold(m_lock);
  Attributes kept;
  if (CFileUtil::FileExists(path)) {
    CXmlDoc doc;
    const bool wellFormed = doc.LoadFile(path);
    if (wellFormed && doc.FindElement(kRoot)) {
      doc.SetAttribute(key, value);
      // The engine replaces the file atomically: a crash mid-save leaves the old settings whole.
      return doc.SaveFile(path);
    }
    // Damaged: the settings that still read are carried over, and the file itself is kept
    // beside the new one, so that nothing of it is lost for good.
    kept = SalvageAttributes(doc.GetDocText());
    if (CFileUtil::GetFileLength(path) > 0) platform::fs::CopyFile(path, path + kDamagedSuffix);
  }
  // A new file with what could be kept and this key.
  CXmlDoc doc;
  doc.SetDocText(kDeclaration);
  doc.AddElement(kRoot);
  for (const auto& a : kept) {
    if (a.first != key) doc.SetAttribute(a.first, a.second);
  }
  doc.SetAttribute(key, value);
  return doc.SaveFile(path) && CFileUtil::FileExists(path);
}
