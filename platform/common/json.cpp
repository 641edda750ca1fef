/*
 * Parses JSON text into a Value tree with a recursive-descent Parser, reads values back out as
 * text, and writes strings as quoted JSON literals. Parse starts Parser::Any at offset zero; Any
 * picks an object, array, string, literal or number reader from the first character, and all
 * readers advance one shared cursor. When parsing fails, that cursor is the offset Parse reports.
 * Quote and QuoteList go the other way and escape UTF-8 text so it can be embedded as JSON.
 */
#include "platform/common/Json.h"
#include "platform/text.h"

#include <array>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace platform::json {
namespace {

// Any refuses a value more than 64 levels below the root, so deeply nested input fails instead of
// exhausting the stack.
constexpr int kMaxDepth = 64;

struct Parser {
  std::string_view in;
  // Offset of the next unread byte; after a failure it is where reading stopped.
  std::size_t pos = 0;

  void Skip() {
    // Only the four JSON whitespace characters are skipped; other spacing, such as a form feed,
    // stops the skip.
    while (pos < in.size() && (in[pos] == ' ' || in[pos] == '\t' || in[pos] == '\n' || in[pos] == '\r'))
      ++pos;
  }
  bool Literal(std::string_view word) {
    // substr clamps at the end of the input, so a word cut short by the end of the input does not
    // match and the cursor does not move.
    if (in.substr(pos, word.size()) != word) return false;
    pos += word.size();
    return true;
  }
  // Reads exactly four hex digits into a code unit, e.g. "00e9" gives 0xE9; the cursor advances
  // even when a digit turns out invalid.
  bool Hex4(unsigned& out) {
    if (pos + 4 > in.size()) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = HexDigitValue(in[pos++]);
      if (digit < 0) return false;
      out = (out << 4) | static_cast<unsigned>(digit);
    }
    return true;
  }
  // Appends the decoded text to out without clearing it first; returns true only after the closing
  // quote has been consumed.
  bool String(std::string& out) {
    if (pos >= in.size() || in[pos] != '"') return false;
    ++pos;
    while (pos < in.size()) {
      const char c = in[pos++];
      if (c == '"') return true;
      // Raw control bytes below 0x20 must be escaped in JSON, so finding one unescaped fails the
      // string.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos >= in.size()) return false;
      const char e = in[pos++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp;
          if (!Hex4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00) {
            unsigned low;
            if (pos + 2 <= in.size() && in[pos] == '\\' && in[pos + 1] == 'u') {
              pos += 2;
              if (!Hex4(low) || low < 0xDC00 || low >= 0xE000) return false;
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else {
              cp = 0xFFFD;  // a lone surrogate
            }
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            cp = 0xFFFD;
          }
          AppendUtf8(out, cp);
          break;
        }
        default: return false;
      }
    }
    // The input ended before a closing quote.
    return false;
  }
  // Checks the JSON number grammar (optional minus, digits, optional fraction, optional exponent)
  // before converting, so strtod never sees text such as "1." or "e5".
  bool Number(double& out) {
    const std::size_t start = pos;
    if (pos < in.size() && in[pos] == '-') ++pos;
    std::size_t digits = 0;
    while (pos < in.size() && in[pos] >= '0' && in[pos] <= '9') ++pos, ++digits;
    if (digits == 0) return false;
    if (pos < in.size() && in[pos] == '.') {
      ++pos;
      digits = 0;
      while (pos < in.size() && in[pos] >= '0' && in[pos] <= '9') ++pos, ++digits;
      if (digits == 0) return false;
    }
    if (pos < in.size() && (in[pos] == 'e' || in[pos] == 'E')) {
      ++pos;
      if (pos < in.size() && (in[pos] == '+' || in[pos] == '-')) ++pos;
      digits = 0;
      while (pos < in.size() && in[pos] >= '0' && in[pos] <= '9') ++pos, ++digits;
      if (digits == 0) return false;
    }
    // A string_view need not end in a NUL, so the checked span is copied into a std::string for
    // strtod; "-1.5e3" gives -1500.
    out = std::strtod(std::string(in.substr(start, pos - start)).c_str(), nullptr);
    return true;
  }
  // Fills out according to the first non-space character; depth counts the containers above this
  // value.
  bool Any(Value& out, int depth) {
    if (depth > kMaxDepth) return false;
    Skip();
    if (pos >= in.size()) return false;
    const char c = in[pos];
    if (c == '{') {
      ++pos;
      out.kind = Value::Kind::Object;
      Skip();
      if (pos < in.size() && in[pos] == '}') return ++pos, true;
      for (;;) {
        Skip();
        std::string key;
        if (!String(key)) return false;
        Skip();
        if (pos >= in.size() || in[pos] != ':') return false;
        ++pos;
        Value item;
        if (!Any(item, depth + 1)) return false;
        // A repeated key keeps the value that appears last.
        out.fields[key] = std::move(item);
        Skip();
        // After a comma the loop expects another key, so a trailing comma as in {"a":1,} fails in
        // String.
        if (pos < in.size() && in[pos] == ',') { ++pos; continue; }
        if (pos < in.size() && in[pos] == '}') return ++pos, true;
        return false;
      }
    }
    if (c == '[') {
      ++pos;
      out.kind = Value::Kind::Array;
      Skip();
      if (pos < in.size() && in[pos] == ']') return ++pos, true;
      for (;;) {
        Value item;
        // A trailing comma before ']' reaches Any at ']', which falls through to Number and fails.
        if (!Any(item, depth + 1)) return false;
        out.items.push_back(std::move(item));
        Skip();
        if (pos < in.size() && in[pos] == ',') { ++pos; continue; }
        if (pos < in.size() && in[pos] == ']') return ++pos, true;
        return false;
      }
    }
    if (c == '"') {
      out.kind = Value::Kind::String;
      return String(out.text);
    }
    if (Literal("true")) { out.kind = Value::Kind::Bool; out.boolean = true; return true; }
    if (Literal("false")) { out.kind = Value::Kind::Bool; return true; }
    // null leaves out as it came; Parse resets the root to Value{}, and each nested item starts as
    // a new Value.
    if (Literal("null")) return true;
    // Any other first character must begin a number; Number rejects it otherwise.
    out.kind = Value::Kind::Number;
    return Number(out.number);
  }
};

}  // namespace

// A missing name yields one shared, static default Value, so chained lookups such as v["a"]["b"]
// need no checks and the returned reference stays valid.
const Value& Value::operator[](const std::string& name) const {
  static const Value kNull;
  auto it = fields.find(name);
  return it == fields.end() ? kNull : it->second;
}

std::string Value::AsText() const {
  switch (kind) {
    case Kind::String: return text;
    case Kind::Bool: return boolean ? "true" : "false";
    case Kind::Number: {
      // Whole numbers below 1e15 in magnitude print without a fraction, e.g. 3.0 gives "3".
      if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 1e15)
        return std::to_string(static_cast<long long>(number));
      char buffer[40];
      // Seventeen significant digits are enough to read the same double back, e.g. 0.1 prints as
      // "0.10000000000000001".
      std::snprintf(buffer, sizeof buffer, "%.17g", number);
      return buffer;
    }
    // Null, arrays and objects give an empty text.
    default: return {};
  }
}

ParseResult Parse(std::string_view input, Value& out) {
  Parser parser{input};
  out = Value{};
  if (!parser.Any(out, 0)) return {false, parser.pos};
  parser.Skip();
  // Only whitespace may follow the value: "1 2" fails with offset 2.
  if (parser.pos != input.size()) return {false, parser.pos};
  return {true, parser.pos};
}

std::string Quote(std::string_view utf8) {
  // One pass that copies the runs needing no escape whole: pages get texts of megabytes.
  std::string out;
  // Leaves room for about one escape per eight bytes plus the two quotes, so typical texts need no
  // reallocation.
  out.reserve(utf8.size() + utf8.size() / 8 + 2);
  out += '"';
  // The bytes that never need a look: all but controls, '"', '\\' and the lead byte of the two
  // separators.
  static constexpr auto kPlain = [] {
    std::array<bool, 256> plain{};
    // 0xE2 is sent to the slow path only so that the three-byte separators below can be
    // recognised.
    for (int c = 0x20; c < 256; ++c) plain[c] = c != '"' && c != '\\' && c != 0xE2;
    return plain;
  }();
  // Start of the pending run of unescaped input that has not yet been appended to out.
  std::size_t copied = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (kPlain[c]) continue;
    char buffer[8];
    const char* escape = nullptr;
    std::size_t length = 1;  // bytes of the input the escape stands for
    switch (c) {
      case '"': escape = "\\\""; break;
      case '\\': escape = "\\\\"; break;
      case '\n': escape = "\\n"; break;
      case '\r': escape = "\\r"; break;
      case '\t': escape = "\\t"; break;
      default:
        if (c < 0x20) {
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          escape = buffer;
        } else if (c == 0xE2 && utf8.compare(i, 3, "\xE2\x80\xA8") == 0) {
          // Line and paragraph separators are valid JSON but end a line in older script engines.
          escape = "\\u2028";
          length = 3;
        } else if (c == 0xE2 && utf8.compare(i, 3, "\xE2\x80\xA9") == 0) {
          escape = "\\u2029";
          length = 3;
        }
    }
    // A 0xE2 byte that does not begin one of the separators stays part of the pending run.
    if (!escape) continue;
    out.append(utf8, copied, i - copied);
    out += escape;
    // Skips the remaining bytes of a three-byte separator; the loop's own increment moves past the
    // first.
    i += length - 1;
    copied = i + 1;
  }
  out.append(utf8, copied, std::string_view::npos);
  out += '"';
  return out;
}

// Joins the quoted items with commas inside brackets: {"a","b"} gives ["a","b"], and an empty list
// gives [].
std::string QuoteList(const std::vector<std::string>& utf8Items) {
  std::string out = "[";
  for (std::size_t i = 0; i < utf8Items.size(); ++i) {
    if (i) out += ",";
    out += Quote(utf8Items[i]);
  }
  return out + "]";
}

}  // namespace platform::json
