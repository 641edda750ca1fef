#include "base/SafeName.h"

#include "platform/text.h"

#include <vector>

namespace {

std::string_view UpToZero(std::string_view text) {
  const std::size_t zero = text.find('\0');
  return zero == std::string_view::npos ? text : text.substr(0, zero);
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Bytes below 0x20 have no business in a file name (and a line break would split an INI line).
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// Second bytes of two-byte characters lie at 0x40 and above in every double-byte code page.
bool MayFollowLeadByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x40 && byte != 0x7f && byte != 0xff;
}

// The core of every rule: the characters of `text` in order, as (bytes, one-byte?) pairs. A lead
// byte followed by a byte that may follow it is one character of two bytes; a lead byte without
// one (a stray lead byte) is reported as a one-byte character with `stray` set.
template <typename Fn>
void ForEachCharacter(std::string_view text, Fn&& each) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool lead = c >= 0x80 && platform::IsLeadByte(c);
    if (lead && i + 1 < text.size() && MayFollowLeadByte(text[i + 1])) {
      each(text.substr(i, 2), false);
      i += 2;
    } else {
      each(text.substr(i, 1), lead);
      ++i;
    }
  }
}

// "." and ".." (and longer runs of dots) would name the folder itself or one above it.
void NeutraliseDots(std::string& part) {
  if (!part.empty() && part.find_first_not_of('.') == std::string::npos) {
    part.assign(part.size(), '_');
  }
}

// The parts of a name between separators, empty ones included.
std::vector<std::string> SplitParts(std::string_view name) {
  std::vector<std::string> parts(1);
  ForEachCharacter(name, [&](std::string_view ch, bool) {
    if (ch.size() == 1 && IsSeparator(ch[0])) {
      parts.emplace_back();
    } else {
      parts.back().append(ch);
    }
  });
  return parts;
}

}  // namespace

std::string SafeNamePart(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  ForEachCharacter(text, [&](std::string_view ch, bool stray) {
    const bool unsafe = ch.size() == 1 && (stray || IsControl(ch[0]) || IsSeparator(ch[0]));
    if (unsafe) {
      out += '_';
    } else {
      out += ch;
    }
  });
  // No "..": a run of dots becomes underscores (a dot is never the second byte of a character).
  for (std::size_t i = 0; i + 1 < out.size(); ++i) {
    if (out[i] == '.' && out[i + 1] == '.') {
      std::size_t end = i;
      while (end < out.size() && out[end] == '.') out[end++] = '_';
      i = end;
    }
  }
  return out;
}

std::string SafeFileName(std::string_view name) {
  const std::string_view text = UpToZero(name);
  std::string out;
  out.reserve(text.size());
  ForEachCharacter(text, [&](std::string_view ch, bool) {
    const char c = ch[0];
    if (ch.size() == 1 && (IsSeparator(c) || IsControl(c) || c == '=')) {
      out.push_back('_');
    } else {
      out.append(ch);
    }
  });
  NeutraliseDots(out);
  return out;
}

std::string SafeEntryPath(std::string_view entryName) {
  std::string path;
  for (std::string& part : SplitParts(UpToZero(entryName))) {
    if (part.empty()) continue;
    for (char& c : part) {
      // A control byte is never the second byte of a two-byte character.
      if (IsControl(c)) c = '_';
    }
    NeutraliseDots(part);
    if (!path.empty()) path.push_back('/');
    path += part;
  }
  return path;
}

bool IsSafePackageName(std::string_view name) {
  if (name.empty() || IsSeparator(name.front())) return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // a drive letter
  for (const std::string& part : SplitParts(name)) {
    if (part.empty() || part == "." || part == "..") return false;
  }
  return true;
}

std::string CutNameBytes(std::string_view text, std::size_t limit) {
  return platform::CutWholeCharacters(text, limit);
}
