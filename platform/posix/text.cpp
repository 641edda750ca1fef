/*
 * Converts text between numbered code pages, UTF-16 and UTF-8, and adds helpers for cutting
 * system-page text, ASCII case and percent escapes. UTF-8 is coded by hand; every other supported
 * page goes through an iconv descriptor. The descriptor is taken from a per-thread cache and reset
 * before each use. ConvertCodePage decodes bytes to UTF-16 with MultiByteToWide, then encodes them
 * with WideToMultiByte. Any argument equal to kCodePageSystem is replaced by the process-wide page
 * that SetSystemCodePage stores. Lead-byte tests keep a double-byte character's two bytes together
 * whenever text is split into runs or cut.
 */
#include "platform/text.h"

#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <map>
#include <utility>

namespace platform {
namespace {

// Relaxed loads and stores: a thread sees a new page eventually, with no ordering against other
// data.
std::atomic<int> g_systemCodePage{kCodePageDefault};

struct CharsetEntry {
  int codePage;
  const char* charset;
};

// Every code page of the XML encoding-name table that glibc can convert, with the glibc name of
// the nearest charset. Code pages glibc lacks (720, 853, the Mac code pages other than Roman,
// Cyrillic, Ukrainian, Central European and Icelandic, HZ, ISCII, ...) are left out: text in them
// is taken as it stands.
constexpr CharsetEntry kCharsets[] = {
    {154, "PT154"},          {437, "IBM437"},        {708, "ASMO-708"},
    {737, "CP737"},          {775, "CP775"},         {850, "IBM850"},
    {852, "IBM852"},         {855, "IBM855"},        {857, "IBM857"},
    {858, "IBM858"},         {860, "IBM860"},        {861, "IBM861"},
    {862, "IBM862"},         {863, "IBM863"},        {864, "IBM864"},
    {865, "IBM865"},         {866, "IBM866"},        {869, "IBM869"},
    {874, "CP874"},          {932, "CP932"},         {936, "CP936"},
    {949, "CP949"},          {950, "CP950"},         {1125, "CP1125"},
    {1133, "CP1133"},        {1200, "UTF-16LE"},     {1201, "UTF-16BE"},
    {1250, "CP1250"},        {1251, "CP1251"},       {1252, "CP1252"},
    {1253, "CP1253"},        {1254, "CP1254"},       {1255, "CP1255"},
    {1256, "CP1256"},        {1257, "CP1257"},       {1258, "CP1258"},
    {1361, "JOHAB"},         {10000, "MACINTOSH"},   {10007, "MAC-CYRILLIC"},
    {10017, "MACUKRAINIAN"}, {10029, "MAC-CENTRALEUROPE"}, {10079, "MAC-IS"},
    {12000, "UTF-32LE"},     {12001, "UTF-32BE"},    {20000, "EUC-TW"},
    {20106, "ISO646-DE"},    {20107, "ISO646-SE"},   {20108, "ISO646-NO"},
    {20127, "ASCII"},        {20261, "T.61-8BIT"},   {20269, "ISO_6937"},
    {20866, "KOI8-R"},       {20932, "EUC-JP"},      {20936, "EUC-CN"},
    {20949, "EUC-KR"},       {21866, "KOI8-U"},      {28591, "ISO-8859-1"},
    {28592, "ISO-8859-2"},   {28593, "ISO-8859-3"},  {28594, "ISO-8859-4"},
    {28595, "ISO-8859-5"},   {28596, "ISO-8859-6"},  {28597, "ISO-8859-7"},
    {28598, "ISO-8859-8"},   {28599, "ISO-8859-9"},  {28603, "ISO-8859-13"},
    {28605, "ISO-8859-15"},  {38598, "ISO-8859-8"},  {50220, "ISO-2022-JP"},
    {50221, "ISO-2022-JP"},  {50222, "ISO-2022-JP"}, {50225, "ISO-2022-KR"},
    {50227, "ISO-2022-CN"},  {51932, "EUC-JP"},      {51936, "EUC-CN"},
    {51949, "EUC-KR"},       {54936, "GB18030"},     {65000, "UTF-7"},
    {65001, "UTF-8"},
};

// Code pages whose bytes below 0x80 are always ASCII characters on their own, so that runs of
// such bytes can be copied without asking iconv.
bool IsAsciiTransparent(int codePage) {
  // In the listed pages a byte below 0x80 may be half of a wider unit, part of a shift sequence,
  // or a different character, so their whole text goes to iconv.
  switch (codePage) {
    case 1200: case 1201: case 12000: case 12001: case 20106: case 20107: case 20108:
    case 20261: case 50220: case 50221: case 50222: case 50225: case 50227: case 65000:
      return false;
    default:
      return true;
  }
}

// One iconv descriptor per direction and thread: iconv_open is slow and a descriptor keeps
// shift state, so it cannot be shared between threads.
class IconvCache {
 public:
  // Runs when the owning thread ends and closes every descriptor opened on it.
  ~IconvCache() {
    for (auto& [key, cd] : m_open) iconv_close(cd);
  }
  // Keys compare the two name pointers by address, not by text. A failed iconv_open is not stored,
  // so that pair is tried again on the next call.
  iconv_t Get(const char* from, const char* to) {
    const auto key = std::make_pair(from, to);
    auto it = m_open.find(key);
    if (it != m_open.end()) {
      // A null input resets the shift state left by the previous conversion on this thread.
      iconv(it->second, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
      return it->second;
    }
    // iconv_open takes the target first, the reverse of Get's order.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return cd;
    m_open.emplace(key, cd);
    return cd;
  }

 private:
  std::map<std::pair<const char*, const char*>, iconv_t> m_open;
};

IconvCache& Cache() {
  // thread_local gives each thread its own descriptors, since one in use keeps state.
  thread_local IconvCache cache;
  return cache;
}

// The explicit byte order means iconv neither writes nor expects a byte-order mark.
constexpr char kUtf16[] = "UTF-16LE";
constexpr char16_t kReplacement = 0xFFFD;

// Example: 0x1F600 less 0x10000 is 0xF600, giving the pair 0xD83D (0xD800 + 0x3D) and 0xDE00
// (0xDC00 + 0x200).
void AppendUtf16(std::u16string& out, std::uint32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + ((c >> 10) & 0x3FF)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

// Strict UTF-8 decoding, as the system decoder does: each invalid or cut sequence gives U+FFFD.
void Utf8ToWide(std::string_view in, std::u16string& out) {
  out.clear();
  // The output never has more UTF-16 units than the input has bytes.
  out.reserve(in.size());
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const auto* end = p + in.size();
  while (p < end) {
    unsigned c = *p;
    if (c < 0x80) {
      out.push_back(static_cast<char16_t>(c));
      ++p;
      continue;
    }
    int len = 0;
    std::uint32_t cp = 0, min = 0;
    // A stray continuation byte, C0, C1 or F5–FF leaves len at 0 and yields one U+FFFD. The min
    // value rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800.
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; min = 0x80; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; min = 0x800; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; min = 0x10000; }
    int i = 1;
    if (len) {
      // Stops at the end of the input or at the first byte that is not 10xxxxxx; i then counts the
      // bytes read.
      for (; i < len && p + i < end && (p[i] & 0xC0) == 0x80; ++i) cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (!len || i < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(kReplacement);
      // A cut sequence costs its lead and the continuation bytes read. E2 82 41 gives one U+FFFD
      // and then 'A'. A complete but overlong or out-of-range sequence is skipped whole.
      p += len && i > 1 ? i : 1;
      continue;
    }
    AppendUtf16(out, cp);
    p += len;
  }
}

void WideToUtf8(std::u16string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    std::uint32_t c = in[i];
    // A high surrogate followed by a low one is joined. D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
        in[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A lone surrogate of either half becomes U+FFFD, so the output never holds an encoded
      // surrogate.
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
}

}  // namespace

int GetSystemCodePage() { return g_systemCodePage.load(std::memory_order_relaxed); }

void SetSystemCodePage(int codePage) {
  g_systemCodePage.store(codePage, std::memory_order_relaxed);
}

int ResolveCodePage(int codePage) {
  // Only kCodePageSystem is replaced; every other value passes through, including unsupported
  // ones.
  return codePage == kCodePageSystem ? GetSystemCodePage() : codePage;
}

// Lead-byte ranges exist only for the five listed pages. Every other page answers false, so its
// bytes count singly.
bool IsLeadByteEx(int codePage, unsigned char b) {
  switch (ResolveCodePage(codePage)) {
    case 932:
      return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936: case 949: case 950:
      return b >= 0x81 && b <= 0xFE;
    case 1361:
      return (b >= 0x84 && b <= 0xD3) || (b >= 0xD8 && b <= 0xDE) || (b >= 0xE0 && b <= 0xF9);
    default:
      return false;
  }
}

bool IsLeadByte(unsigned char b) { return IsLeadByteEx(GetSystemCodePage(), b); }

// Counts characters by the system page: a lead byte and the next byte make one character, and a
// lead byte at the very end counts alone. For limit 3, "abcdef" becomes "abc" plus an ellipsis in
// the system page, so the result holds one more character than the limit.
std::string CutCharacters(std::string_view text, std::size_t limit) {
  std::size_t end = 0, characters = 0;
  while (end < text.size() && characters < limit) {
    const bool pair = IsLeadByte(static_cast<unsigned char>(text[end])) && end + 1 < text.size();
    end += pair ? 2 : 1;
    ++characters;
  }
  // The whole text fit, so no ellipsis is added.
  if (end >= text.size()) return std::string(text);
  return std::string(text.substr(0, end)) + Utf8ToSystem("\u2026");
}

const char* CharsetOfCodePage(int codePage) {
  codePage = ResolveCodePage(codePage);
  // Linear scan; a page that is absent gives nullptr.
  for (const auto& entry : kCharsets) {
    if (entry.codePage == codePage) return entry.charset;
  }
  return nullptr;
}

bool IsCodePageSupported(int codePage) { return CharsetOfCodePage(codePage) != nullptr; }

// Returns false, with out empty, only when the page has no charset or iconv cannot open it.
// Undecodable bytes still give true, with U+FFFD in their place.
bool MultiByteToWide(int codePage, std::string_view in, std::u16string& out) {
  out.clear();
  codePage = ResolveCodePage(codePage);
  if (codePage == kCodePageUtf8) {
    Utf8ToWide(in, out);
    return true;
  }
  const char* charset = CharsetOfCodePage(codePage);
  if (!charset) return false;
  iconv_t cd = Cache().Get(charset, kUtf16);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  const bool ascii = IsAsciiTransparent(codePage);
  out.reserve(in.size());
  std::size_t pos = 0;
  // 2048 bytes of output per iconv call; E2BIG loops back with the buffer emptied.
  char16_t buffer[1024];
  while (pos < in.size()) {
    if (ascii) {
      while (pos < in.size() && static_cast<unsigned char>(in[pos]) < 0x80) {
        out.push_back(static_cast<char16_t>(in[pos++]));
      }
      if (pos == in.size()) break;
    }
    // Hand iconv the run up to the next ASCII byte (or all of it for stateful code pages).
    std::size_t runEnd = pos + 1;
    // The run takes every high byte, plus any byte that follows a lead byte. For 81 40 41 in page
    // 932, 40 stays with its lead 81, and the run stops before 41.
    if (ascii) {
      while (runEnd < in.size() &&
             (static_cast<unsigned char>(in[runEnd]) >= 0x80 ||
              IsLeadByteEx(codePage, static_cast<unsigned char>(in[runEnd - 1])))) {
        ++runEnd;
      }
    } else {
      // Stateful pages convert the rest in one run so their shift state carries across.
      runEnd = in.size();
    }
    // iconv's signature takes a non-const char**, but it only reads the input.
    char* src = const_cast<char*>(in.data() + pos);
    std::size_t srcLeft = runEnd - pos;
    while (srcLeft > 0) {
      char* dst = reinterpret_cast<char*>(buffer);
      std::size_t dstLeft = sizeof buffer;
      const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
      // Output made before an error is kept.
      out.append(buffer, (sizeof buffer - dstLeft) / sizeof(char16_t));
      if (r != static_cast<std::size_t>(-1)) continue;
      // E2BIG only means the buffer filled; the remaining input is converted on the next pass.
      if (errno == E2BIG) continue;
      // An undecodable or cut sequence: one replacement character, then go on after its byte.
      out.push_back(kReplacement);
      // Skips one byte of an invalid or cut sequence, then resets the state so decoding restarts
      // cleanly.
      ++src;
      --srcLeft;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    pos = runEnd;
  }
  return true;
}

// *usedDefault turns true if any character was replaced, by '?' here or by iconv itself. False is
// returned only for an unsupported page or descriptor.
bool WideToMultiByte(int codePage, std::u16string_view in, std::string& out, bool* usedDefault) {
  out.clear();
  if (usedDefault) *usedDefault = false;
  codePage = ResolveCodePage(codePage);
  if (codePage == kCodePageUtf8) {
    WideToUtf8(in, out);
    return true;
  }
  const char* charset = CharsetOfCodePage(codePage);
  if (!charset) return false;
  iconv_t cd = Cache().Get(kUtf16, charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  const bool ascii = IsAsciiTransparent(codePage);
  out.reserve(in.size() * 2);
  std::size_t pos = 0;
  char buffer[2048];
  while (pos < in.size()) {
    if (ascii) {
      while (pos < in.size() && in[pos] < 0x80) out.push_back(static_cast<char>(in[pos++]));
      if (pos == in.size()) break;
    }
    std::size_t runEnd = pos + 1;
    if (ascii) {
      while (runEnd < in.size() && in[runEnd] >= 0x80) ++runEnd;
    } else {
      runEnd = in.size();
    }
    char* src = reinterpret_cast<char*>(const_cast<char16_t*>(in.data() + pos));
    std::size_t srcLeft = (runEnd - pos) * sizeof(char16_t);
    while (srcLeft > 0) {
      char* dst = buffer;
      std::size_t dstLeft = sizeof buffer;
      const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
      out.append(buffer, sizeof buffer - dstLeft);
      if (r != static_cast<std::size_t>(-1)) {
        // A positive result counts conversions iconv made irreversibly.
        if (r > 0 && usedDefault) *usedDefault = true;  // iconv used a substitute of its own
        continue;
      }
      if (errno == E2BIG) continue;
      // A character the code page lacks (or a lone surrogate): the default character '?'.
      out.push_back('?');
      if (usedDefault) *usedDefault = true;
      const auto unit = *reinterpret_cast<const char16_t*>(src);
      std::size_t skip = sizeof(char16_t);
      // A valid surrogate pair is skipped as one unit, so U+1F600 sent to CP1252 gives one '?',
      // not two.
      if (unit >= 0xD800 && unit <= 0xDBFF && srcLeft >= 2 * sizeof(char16_t)) {
        const auto next = *reinterpret_cast<const char16_t*>(src + sizeof(char16_t));
        if (next >= 0xDC00 && next <= 0xDFFF) skip *= 2;
      }
      src += skip;
      srcLeft -= skip;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Flush the shift state of stateful code pages at the end of the text.
    if (runEnd == in.size()) {
      // A null input with an output buffer writes the bytes that return a stateful page to its
      // initial state.
      char* dst = buffer;
      std::size_t dstLeft = sizeof buffer;
      iconv(cd, nullptr, nullptr, &dst, &dstLeft);
      out.append(buffer, sizeof buffer - dstLeft);
    }
    pos = runEnd;
  }
  return true;
}

// Empty input and failure both give an empty string, so callers cannot tell them apart by the
// result.
std::string ConvertCodePage(std::string_view in, int from, int to, bool* usedDefault) {
  if (usedDefault) *usedDefault = false;
  std::string out;
  if (in.empty()) return out;
  std::u16string wide;
  const int source = ResolveCodePage(from);
  // Only the fast path to UTF-8 can apply here, and it leaves *usedDefault false because UTF-8
  // encodes every character.
  if (ResolveCodePage(to) == kCodePageUtf8 && source != kCodePageUtf8 &&
      IsAsciiTransparent(source) && CharsetOfCodePage(source)) {
    // To UTF-8 from a code page that keeps ASCII: the ASCII runs are copied whole and only the
    // runs between them go through UTF-16, as the whole text would (pages get megabytes).
    out.reserve(in.size() + in.size() / 2);
    std::string piece;
    std::size_t pos = 0;
    while (pos < in.size()) {
      std::size_t ascii = pos;
      while (ascii < in.size() && static_cast<unsigned char>(in[ascii]) < 0x80) ++ascii;
      out.append(in.data() + pos, ascii - pos);
      pos = ascii;
      if (pos == in.size()) break;
      std::size_t end = pos + 1;
      // Uses the same run rule as MultiByteToWide, so a lead byte never leaves its ASCII-range
      // trail behind.
      while (end < in.size() && (static_cast<unsigned char>(in[end]) >= 0x80 ||
                                 IsLeadByteEx(source, static_cast<unsigned char>(in[end - 1])))) {
        ++end;
      }
      // An unsupported page empties the whole result rather than returning part of it.
      if (!MultiByteToWide(source, in.substr(pos, end - pos), wide)) return std::string();
      WideToUtf8(wide, piece);
      out += piece;
      pos = end;
    }
    return out;
  }
  // from is passed unresolved; MultiByteToWide resolves it.
  if (!MultiByteToWide(from, in, wide)) return out;
  if (!WideToMultiByte(to, wide, out, usedDefault)) out.clear();
  return out;
}

namespace {
// Only 'A'–'Z' change, whatever the locale; all other bytes are kept.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

std::string ToLowerAscii(std::string_view in) {
  std::string out(in);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

bool EqualsNoCaseAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::string SystemToUtf8(std::string_view in) {
  // Empty on failure, like ConvertCodePage.
  return ConvertCodePage(in, kCodePageSystem, kCodePageUtf8);
}

std::string Utf8ToSystem(std::string_view in) {
  return ConvertCodePage(in, kCodePageUtf8, kCodePageSystem);
}

// Example: 0xE9 gives C3 (0xC0 | 3) and A9 (0x80 | 0x29). Surrogates are not checked here;
// WideToUtf8 replaces lone ones first.
void AppendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Gives the longest prefix within maxBytes that splits no two-byte character. For 'a', lead,
// trail, 'b' with maxBytes 3 it keeps three bytes; with maxBytes 2 it keeps only 'a'.
std::string CutWholeCharacters(std::string_view text, std::size_t maxBytes) {
  std::size_t end = 0;
  while (end < text.size()) {
    const bool pair = IsLeadByte(static_cast<unsigned char>(text[end])) && end + 1 < text.size();
    const std::size_t step = pair ? 2 : 1;
    if (end + step > maxBytes) break;
    end += step;
  }
  return std::string(text.substr(0, end));
}

// Returns -1 for any character that is not a hex digit.
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendPercentEscape(std::string& out, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out.push_back('%');
  // Uppercase digits; the shift and the mask each give a value from 0 to 15.
  out.push_back(kDigits[byte >> 4]);
  out.push_back(kDigits[byte & 15]);
}

// A malformed escape is copied literally. "%%41" gives "%41" with OnePercent, because the pair is
// checked before hex; in the other mode it gives "%A".
std::string PercentDecode(std::string_view text, DoublePercent pair) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (pair == DoublePercent::OnePercent && text[i] == '%' && i + 1 < text.size() &&
        text[i + 1] == '%') {
      out.push_back('%');
      i += 2;
    } else if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
               HexDigitValue(text[i + 2]) >= 0) {
      // The decoded byte may be any value, NUL included.
      out.push_back(static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2])));
      i += 3;
    } else {
      out.push_back(text[i]);
      ++i;
    }
  }
  return out;
}

}  // namespace platform
