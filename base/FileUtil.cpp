/*
 * Implements CFileUtil's static helpers on top of the platform layer: module paths, file queries,
 * Version.ini component versions, code page conversion, URL and Base64 encoding, and splitting at
 * a separator. Component versions are read and written through the Version.ini path of the
 * CAppPaths singleton, so they depend on its InitPaths having set ExeFilesFolder. The code page
 * and Base64 helpers treat their input as ending at its first zero byte.
 */
#include "base/FileUtil.h"

#include "base/AppPaths.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/text.h"

#include <cstring>

namespace {

// The section name shared by the version getter and setter.
constexpr char kVersionSection[] = "Version";

// Texts of the program end at their first zero byte, as C strings do.
std::string_view UpToZero(std::string_view text) {
  // Everything after the first NUL is dropped; a text with no NUL is kept whole.
  const std::size_t zero = text.find('\0');
  return zero == std::string_view::npos ? text : text.substr(0, zero);
}

// Shared by both encoders, which differ only in their 64-symbol alphabet and padding character.
std::string Base64(std::string_view text, const char* alphabet, char pad) {
  text = UpToZero(text);
  std::string out;
  // Reserves four output symbols for each started group of three bytes, so 5 bytes reserve 8.
  out.reserve((text.size() + 2) / 3 * 4);
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
  for (; i + 3 <= text.size(); i += 3) {
    // Three bytes form a 24-bit value, which is cut into four 6-bit indices from the top down.
    const unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    out.push_back(alphabet[v & 63]);
  }
  const std::size_t rest = text.size() - i;
  // With one or two bytes left over, the missing low bytes count as zero and the output is padded
  // to four symbols. For example, "M" (0x4D) gives indices 19 and 16 and then two pads, which is
  // "TQ==" in the standard alphabet.
  if (rest > 0) {
    const unsigned v = (p[i] << 16) | (rest == 2 ? p[i + 1] << 8 : 0);
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? alphabet[(v >> 6) & 63] : pad);
    out.push_back(pad);
  }
  return out;
}

}  // namespace

std::string CFileUtil::GetModulePath() {
  // Not cut at 260 characters: a cut path would name another file, and Linux paths may be longer.
  return platform::fs::GetModulePath();
}

std::string CFileUtil::GetModuleFolder() {
  const std::string path = GetModulePath();
  const std::size_t pos = path.rfind(platform::fs::kSeparator);
  // With no separator, the whole path is returned; otherwise the part before the last separator is
  // returned, so "/opt/app/run" gives "/opt/app".
  return pos == std::string::npos ? path : path.substr(0, pos);
}

bool CFileUtil::FileExists(std::string_view path) { return platform::fs::Exists(path); }

bool CFileUtil::ReadWholeFile(std::string_view path, std::string& text) {
  return platform::fs::ReadFile(path, text);
}

std::uint64_t CFileUtil::GetFileLength(std::string_view path) {
  // Folders and missing paths give 0 rather than a size, as does a size the platform cannot
  // report.
  if (platform::fs::GetKind(path) != platform::fs::Kind::File) return 0;
  return platform::fs::FileSize(path).value_or(0);
}

int CFileUtil::GetComponentVersion(std::string_view key) {
  return platform::ini::GetInt(CAppPaths::Instance().GetVersionFile(), kVersionSection, key, 0);
}

bool CFileUtil::SetComponentVersion(std::string_view key, int n) {
  // Returns whatever the INI writer reports, so a failed write reaches the caller.
  return platform::ini::SetString(CAppPaths::Instance().GetVersionFile(), kVersionSection, key,
                                  std::to_string(n));
}

std::string CFileUtil::ConvertCodePage(std::string_view text, int fromCodePage, int toCodePage) {
  // The input is cut at its first NUL before conversion.
  std::string out = platform::ConvertCodePage(UpToZero(text), fromCodePage, toCodePage);
  out.resize(std::strlen(out.c_str()));  // the result ends at its first zero byte
  return out;
}

std::string CFileUtil::UrlEncode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    // Only letters, digits and @ * _ - . pass through unchanged; a space, for example, becomes
    // "%20".
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '@' ||
        c == '*' || c == '_' || c == '-' || c == '.') {
      out.push_back(static_cast<char>(c));
    } else {
      platform::AppendPercentEscape(out, c);
    }
  }
  return out;
}

std::string CFileUtil::EncodeNameBase64(std::string_view text) {
  return Base64(text, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789()", '-');
}

std::string CFileUtil::EncodeBase64(std::string_view text) {
  return Base64(text, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", '=');
}

std::vector<std::string> CFileUtil::SplitTerminated(std::string_view text,
                                                    std::string_view separator) {
  std::vector<std::string> parts;
  if (separator.empty()) return parts;  // nothing to split at: no parts, and no endless loop
  std::string whole(text);
  // Appending one separator terminates the last part like the others: "a;b" with ";" becomes
  // "a;b;", which gives the parts "a" and "b".
  whole.append(separator);
  std::size_t current = 0;
  std::size_t found = whole.find(separator);
  // The loop stops at a separator found at position 0, so a text starting with the separator gives
  // no parts. A doubled separator later on gives an empty part ("a;;b" gives "a", "", "b"), and a
  // trailing one gives an empty last part ("a;b;" gives "a", "b", "").
  while (found != std::string::npos && found > 0) {
    parts.push_back(whole.substr(current, found - current));
    current = found + separator.size();
    found = whole.find(separator, current);
  }
  return parts;
}

// The URL is ignored, and the empty result means there is no cached copy.
std::string CFileUtil::GetUrlCacheFile(std::string_view) { return std::string(); }
