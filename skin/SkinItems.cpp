/*
 * Reads skin files, small XML texts whose `items` root holds `item` elements, into SkinItem
 * records, and places pieces by their anchor margins. LoadItems checks the file name and size,
 * then hands the text to LoadText. LoadText scans tags with ReadTag, decodes each wanted attribute
 * through Attribute and DecodeEntities, turns rect texts into numbers with ParseSkinRect and
 * LeadingInt, and bounds them with Clamp. Each load clears m_list and m_byName first, so a failed
 * load leaves no items. The getters look names up in m_byName, which holds indexes into m_list.
 */
#include "skin/SkinItems.h"

#include "base/AppPaths.h"
#include "base/FileUtil.h"
#include "platform/text.h"

#include <algorithm>
#include <cstdint>

using platform::ui::Rect;

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Strips blanks, tabs and line ends from both ends; an all-blank text becomes empty.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// An optional sign and the leading digits; 0 when there are none. Saturates instead of
// overflowing, so that a hostile number stays a number.
int LeadingInt(std::string_view s) {
  // Example: "-12px" gives -12 and "abc" gives 0. Each step caps the value at INT32_MAX, so the
  // 64-bit product never overflows; a negative value bottoms out at -INT32_MAX.
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::int64_t value = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
    value = std::min<std::int64_t>(value * 10 + (s[i] - '0'), INT32_MAX);
  return static_cast<int>(negative ? -value : value);
}

// The text of the entity references XML names, and numeric references (UTF-8).
std::string DecodeEntities(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    // Only the five named references and decimal or hexadecimal numeric ones are decoded. An
    // unknown name, a missing ';', more than 12 bytes from '&' to ';', or a code of 0 or past
    // 0x10FFFF keeps the '&' literally, and scanning goes on with the next byte. Example:
    // "a&amp;b" gives "a&b".
    const std::size_t end = s.find(';', i);
    if (end == std::string_view::npos || end - i > 12) {
      out += s[i];
      continue;
    }
    const std::string_view name = s.substr(i + 1, end - i - 1);
    std::uint32_t code = 0;
    if (name == "amp") code = '&';
    else if (name == "lt") code = '<';
    else if (name == "gt") code = '>';
    else if (name == "quot") code = '"';
    else if (name == "apos") code = '\'';
    else if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      for (char c : name.substr(hex ? 2 : 1)) {
        const int digit =
            hex ? platform::HexDigitValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        // Checking the bound before each multiplication keeps code within 32 bits, since it is at
        // most 0x10FFFF whenever it is multiplied. A bad digit zeroes the code, so the reference
        // stays literal.
        if (digit < 0 || code > 0x10FFFF) {
          code = 0;
          break;
        }
        code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
      }
    }
    if (code == 0 || code > 0x10FFFF) {
      out += s[i];
      continue;
    }
    platform::AppendUtf8(out, code);
    // Moves to the ';'; the loop's ++i then steps past it.
    i = end;
  }
  return out;
}

// One start tag: its name, its attributes, whether it closes itself.
struct Tag {
  std::string_view name;
  std::vector<std::pair<std::string_view, std::string_view>> attributes;
  bool end = false;        // </name>
  bool selfClosed = false;  // <name ... />
};

// Reads the tag whose '<' is at `pos`; answers the position after its '>' (npos when the text
// ends first).
std::size_t ReadTag(std::string_view text, std::size_t pos, Tag& tag) {
  std::size_t i = pos + 1;
  if (i < text.size() && text[i] == '/') {
    tag.end = true;
    ++i;
  }
  const std::size_t nameStart = i;
  while (i < text.size() && !IsSpace(text[i]) && text[i] != '>' && text[i] != '/') ++i;
  tag.name = text.substr(nameStart, i - nameStart);
  // Each pass reads one attribute. A key without '=' is dropped, a quoted value runs to the
  // matching quote and may hold '>', and an unquoted one ends at a blank or '>'. A '/' anywhere
  // among the attributes marks the tag self-closed. An unclosed quote, or a text that ends inside
  // the tag, answers npos.
  for (;;) {
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i >= text.size()) return std::string_view::npos;
    if (text[i] == '>') return i + 1;
    if (text[i] == '/') {
      tag.selfClosed = true;
      ++i;
      continue;
    }
    const std::size_t keyStart = i;
    while (i < text.size() && !IsSpace(text[i]) && text[i] != '=' && text[i] != '>' &&
           text[i] != '/')
      ++i;
    const std::string_view key = text.substr(keyStart, i - keyStart);
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i >= text.size() || text[i] != '=') {
      if (key.empty()) ++i;  // a stray character: step over it
      continue;
    }
    ++i;
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i >= text.size()) return std::string_view::npos;
    const char quote = text[i];
    std::string_view value;
    if (quote == '"' || quote == '\'') {
      const std::size_t close = text.find(quote, i + 1);
      if (close == std::string_view::npos) return std::string_view::npos;
      value = text.substr(i + 1, close - i - 1);
      i = close + 1;
    } else {
      const std::size_t start = i;
      while (i < text.size() && !IsSpace(text[i]) && text[i] != '>') ++i;
      value = text.substr(start, i - start);
    }
    tag.attributes.emplace_back(key, value);
  }
}

// The first attribute with that key wins. Its value is entity-decoded, then converted from UTF-8
// to the system encoding; a missing key gives an empty string.
std::string Attribute(const Tag& tag, std::string_view key) {
  for (const auto& [k, v] : tag.attributes)
    if (k == key) return platform::Utf8ToSystem(DecodeEntities(v));
  return {};
}

Rect Clamp(Rect r, const SkinLimits& limits) {
  // Each side is held in [-1, maxMargin]: with maxMargin 4096, -7 becomes -1 (unanchored) and
  // 90000 becomes 4096.
  auto c = [&](int v) { return std::clamp(v, -1, limits.maxMargin); };
  return {c(r.left), c(r.top), c(r.right), c(r.bottom)};
}

}  // namespace

Rect ParseSkinRect(std::string_view text) {
  std::vector<std::string_view> parts;
  // Example: " 5, 6 ,,7px,x" trims to "5", "6", "7px", "x" with the empty part dropped, giving {5,
  // 6, 7, 0}. Three or five non-empty parts give an all-zero rect.
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string_view part =
        Trim(text.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                : comma - start));
    if (!part.empty()) parts.push_back(part);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (parts.size() != 4) return {};
  return {LeadingInt(parts[0]), LeadingInt(parts[1]), LeadingInt(parts[2]), LeadingInt(parts[3])};
}

bool IsSafeImageName(std::string_view image) {
  // Any of '/', '\\', "..", ':' or a NUL byte refuses the name, so a name joined to the folder
  // carries no separator or parent step.
  if (image.empty()) return false;
  if (image.find('/') != std::string_view::npos || image.find('\\') != std::string_view::npos)
    return false;
  if (image.find("..") != std::string_view::npos) return false;
  if (image.find(':') != std::string_view::npos) return false;  // a drive or a scheme
  return image.find('\0') == std::string_view::npos;
}

Rect AnchorRect(const Rect& m, int w, int h, const Rect& c) {
  Rect r;
  // A left margin of -1 takes this branch even when the right one is -1 too. Example: margins {-1,
  // 10, 20, -1}, width 30, height 8, container {0, 0, 200, 100}: right = 200 - 20 = 180, left =
  // 150, top = 10, bottom = 18.
  if (m.left == -1) {
    r.right = c.right - m.right;
    r.left = r.right - w;
  } else if (m.right == -1) {
    r.left = c.left + m.left;
    r.right = r.left + w;
  } else {
    r.left = c.left + m.left;
    r.right = c.right - m.right;
  }
  if (m.top == -1) {
    r.bottom = c.bottom - m.bottom;
    r.top = r.bottom - h;
  } else if (m.bottom == -1) {
    r.top = c.top + m.top;
    r.bottom = r.top + h;
  } else {
    r.top = c.top + m.top;
    r.bottom = c.bottom - m.bottom;
  }
  return r;
}

std::string DefaultSkinFolder() { return CAppPaths::Instance().GetSkinFolderPath(); }

CSkinItems::CSkinItems(std::string folder, SkinLimits limits)
    : m_folder(folder.empty() ? DefaultSkinFolder() : std::move(folder)), m_limits(limits) {
  // The separator lets file and image names be appended directly; an empty folder (no skin folder
  // known) stays empty.
  if (!m_folder.empty() && m_folder.back() != '/') m_folder += '/';
}

bool CSkinItems::LoadItems(std::string_view fileName) {
  m_list.clear();
  m_byName.clear();
  // The items are cleared before any check, so a refused name, an oversized file or a failed read
  // all leave no items. The length is checked before reading, so an oversized file is never
  // loaded.
  if (!IsSafeImageName(fileName)) return false;
  const std::string path = m_folder + std::string(fileName);
  if (CFileUtil::GetFileLength(path) > m_limits.maxFileBytes) return false;
  std::string text;
  if (!CFileUtil::ReadWholeFile(path, text)) return false;
  return LoadText(text);
}

bool CSkinItems::LoadText(std::string_view text) {
  m_list.clear();
  m_byName.clear();
  if (text.size() > m_limits.maxFileBytes) return false;
  // A UTF-8 byte order mark is dropped so the scan starts on the text proper.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  bool found = false;
  int depth = 0;          // element depth below the root `items`
  bool inItems = false;
  std::size_t pos = 0;
  // Markup before the first `items` start tag is passed over. An unterminated comment,
  // declaration, CDATA section or tag stops the scan, keeping the items read so far and the answer
  // so far.
  while ((pos = text.find('<', pos)) != std::string_view::npos) {
    const std::string_view rest = text.substr(pos);
    // Declarations, processing instructions, comments and sections carry no items.
    if (rest.starts_with("<?")) {
      const std::size_t end = text.find("?>", pos + 2);
      if (end == std::string_view::npos) break;
      pos = end + 2;
      continue;
    }
    if (rest.starts_with("<!--")) {
      const std::size_t end = text.find("-->", pos + 4);
      if (end == std::string_view::npos) break;
      pos = end + 3;
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      const std::size_t end = text.find("]]>", pos + 9);
      if (end == std::string_view::npos) break;
      pos = end + 3;
      continue;
    }
    if (rest.starts_with("<!")) {
      const std::size_t end = text.find('>', pos + 2);
      if (end == std::string_view::npos) break;
      pos = end + 1;
      continue;
    }
    Tag tag;
    const std::size_t next = ReadTag(text, pos, tag);
    if (next == std::string_view::npos) break;
    pos = next;
    if (!inItems) {
      if (!tag.end && tag.name == "items") {
        found = true;
        // A self-closed `items` counts as found but holds no items.
        if (tag.selfClosed) break;
        inItems = true;
        depth = 0;
      }
      continue;
    }
    // depth counts open elements inside `items`. An end tag at depth 0 closes `items`, and later
    // markup is not read.
    if (tag.end) {
      if (depth == 0) break;  // the end of `items`
      --depth;
      continue;
    }
    // Only `item` elements directly under `items` become items; nested ones and other elements
    // only move depth. A later item of the same name takes over the name's index, while both stay
    // in m_list. An image name refused by IsSafeImageName leaves image empty.
    if (depth == 0 && tag.name == "item") {
      SkinItem item;
      item.name = Attribute(tag, "name");
      const std::string image = Attribute(tag, "image");
      if (IsSafeImageName(image)) item.image = m_folder + image;
      item.rect = Clamp(ParseSkinRect(Attribute(tag, "rect")), m_limits);
      item.maxRect = Clamp(ParseSkinRect(Attribute(tag, "max_rect")), m_limits);
      m_byName[item.name] = m_list.size();
      m_list.push_back(std::move(item));
    }
    // An open `item` counts as a level too, so its own end tag brings depth back to 0.
    if (!tag.selfClosed) ++depth;
  }
  return found;
}

// A missing name gives an all-zero rect, the same as an item whose rect text failed to parse.
Rect CSkinItems::GetItemRect(std::string_view name) const {
  const auto it = m_byName.find(name);
  return it == m_byName.end() ? Rect{} : m_list[it->second].rect;
}

Rect CSkinItems::GetItemMaxRect(std::string_view name) const {
  const auto it = m_byName.find(name);
  return it == m_byName.end() ? Rect{} : m_list[it->second].maxRect;
}

std::string CSkinItems::GetItemImage(std::string_view name) const {
  const auto it = m_byName.find(name);
  return it == m_byName.end() ? std::string{} : m_list[it->second].image;
}
