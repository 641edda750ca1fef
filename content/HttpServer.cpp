/*
 * Serves HTTP/1.0 GET, HEAD and POST requests on a loopback port, from a disk folder or from the
 * in-memory file store. CHttpServer::Run listens, then waits on a poller. AcceptAll takes new
 * connections, Handle takes ready ones, and Apply turns each SocketStep into a poller
 * registration, a graceful Drop or a close. Connections sit in m_byActivity ordered by last
 * activity, so idle ones expire from its front. Each CRequestSocket reads its request in
 * OnReceive, writes its reply header into one growable buffer in BuildResponse, and lets OnSend
 * drain it and refill it from a borrowed store block, a file mapping or an open file; the
 * CServerContext built by Make is shared by every connection.
 */
#include "content/HttpServer.h"

#include "content/MyMemFile.h"
#include "platform/fs.h"
#include "platform/mapping.h"
#include "platform/shell.h"
#include "platform/text.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <filesystem>

namespace fs = platform::fs;

namespace {

constexpr char kServerHeader[] = "DOVOvuvErezid/1.0";
constexpr std::size_t kReceivePiece = 8192;  // bytes of a request read at once
// Newline-separated names that CheckDefault tries in this order inside a requested folder; the
// first that exists as a non-folder wins.
constexpr char kDefaultDocuments[] = "default.html\ndefault.htm\nindex.html\nindex.htm";
// Tried by CheckDefault after the documents; a hit is redirected with a trailing "?" so that the
// next request carries arguments and runs as an application.
constexpr char kDefaultApplications[] = "default.exe\ndefault.bat";
// The four icon tags are written into listings only when listingIcons is set; otherwise an empty
// text takes their place.
constexpr char kBlankIcon[] =
    "<img src=/SvrAdmin/Blank.gif align=bottom alt=      border=0 width=16 height=16>";
constexpr char kPrevIcon[] =
    "<img src=/SvrAdmin/Prev.gif align=bottom alt=      border=0 width=16 height=16>";
constexpr char kFolderIcon[] =
    "<img src=/SvrAdmin/Folder.gif align=bottom alt=      border=0 width=16 height=16>";
constexpr char kFileIcon[] =
    "<img src=/SvrAdmin/File.gif align=bottom alt=      border=0 width=16 height=16>";
// Indexed by the weekday that FormatHttpDate derives, with Sunday as 0; kMonths is indexed by
// month minus one.
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Only spaces and tabs are trimmed, not line ends, since GetLine has already removed CR and LF.
std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}
std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Days since 1970-01-01 of a civil date (any month and day, carried over).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Counts years from March so that the leap day falls at the end of a year. For 1970-01-01: y
  // becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4*146097+135080-719468 gives 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, using the same March-based eras of 146097 days; z = 0 gives 1970,
// 1, 1.
void CivilFromDays(std::int64_t z, int& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// A number read digit by digit from a fixed field after its leading blanks.
int Field(std::string_view text, std::size_t at, std::size_t length) {
  // An offset past the end gives 0, so a short text yields zero fields instead of reading out of
  // range. Digits stop at the first non-digit; " 6" at width 2 gives 6.
  if (at >= text.size()) return 0;
  std::string_view f = TrimLeft(text.substr(at, length));
  int v = 0;
  for (char c : f) {
    if (c < '0' || c > '9') break;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Compares the three letters at `at` case-insensitively with kMonths; 0 means no month, which
// ParseHttpDate treats as no date.
int MonthField(std::string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  const std::string_view f = text.substr(at, 3);
  for (int i = 0; i < 12; ++i) {
    if (platform::EqualsNoCaseAscii(f, kMonths[i])) return i + 1;
  }
  return 0;
}

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats into a 1024-byte stack buffer; longer results are cut to 1023 bytes, and a formatting
// error gives an empty string.
std::string Format(const char* fmt, ...) {
  char buf[1024];
  va_list args;
  va_start(args, fmt);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  if (n < 0) return std::string();
  return std::string(buf, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buf - 1));
}

// Folds a text to an in-place normalised full path with `sep` between its parts.
bool NormalisePath(std::string_view full, char sep, std::string& out) {
  // Both slash kinds become `sep` first, so mixed separators from a URL and a root fold to one
  // form.
  std::string s(full);
  for (char& c : s) {
    if (c == '/' || c == '\\') c = sep;
  }
  std::string head;
  std::size_t pos = 0;
  if (s.size() >= 2 && s[1] == ':') {  // a drive ("x:") is the top that ".." cannot leave
    head = s.substr(0, 2);
    pos = 2;
  } else if (s.empty() || s[0] != sep) {
    return false;  // only full paths are formed here
  }
  // A trailing separator is kept only when something follows the top, so "/a/" stays "/a/" but "/"
  // stays "/".
  const bool trailing = !s.empty() && s.back() == sep;
  std::vector<std::string_view> parts;
  const std::string_view view(s);
  while (pos < view.size()) {
    std::size_t end = view.find(sep, pos);
    if (end == std::string_view::npos) end = view.size();
    const std::string_view part = view.substr(pos, end - pos);
    // ".." removes the last kept part and is dropped at the top: "/a/./b/../c" gives "/a/c", and
    // "/../x" gives "/x". Empty parts from doubled separators and "." are skipped.
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    pos = end + 1;
  }
  // The result is the drive (if any), one separator, then the kept parts; "c:\a\..\.." becomes
  // "c:\".
  out = head;
  out.push_back(sep);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out.push_back(sep);
    out.append(parts[i]);
  }
  if (trailing && !parts.empty()) out.push_back(sep);
  return true;
}

// True when at least one byte was read, so a short last chunk still counts and end of file or an
// error gives false.
bool ReadFileChunk(std::FILE* f, char* out, std::size_t size, std::size_t* got) {
  *got = std::fread(out, 1, size, f);
  return *got > 0;
}

}  // namespace

// Delegates to the platform percent decoder with its OnePercent handling of "%%".
std::string DecodeUrl(std::string_view url) {
  return platform::PercentDecode(url, platform::DoublePercent::OnePercent);
}

std::string FormatHttpDate(std::int64_t seconds) {
  // Negative times round toward minus infinity: -1 second gives days -1 and rest 86399, that is
  // 23:59:59 of the day before.
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  int y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  // days % 7 lies in -6..6, so adding 11 keeps the sum positive; days 0 gives index 4 (Thu) and
  // days -1 gives 3 (Wed).
  const int weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  return Format("%s, %02u %s %04d %02d:%02d:%02d GMT", kDays[weekday], d, kMonths[m - 1], y,
                static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                static_cast<int>(rest % 60));
}

std::optional<std::int64_t> ParseHttpDate(std::string_view text) {
  // The fourth character chooses the form: a space for asctime, a comma for RFC 1123, and anything
  // else for RFC 850, which has a full weekday name.
  if (text.size() < 4) return std::nullopt;
  int day, month, year, hour, minute, second;
  if (text[3] == ' ') {  // asctime: Sun Nov  6 08:49:37 1994
    day = Field(text, 8, 2);
    month = MonthField(text, 4);
    year = Field(text, 20, 4);
    hour = Field(text, 11, 2);
    minute = Field(text, 14, 2);
    second = Field(text, 17, 2);
  } else if (text[3] == ',') {  // RFC 1123: Sun, 06 Nov 1994 08:49:37 GMT
    day = Field(text, 5, 2);
    month = MonthField(text, 8);
    year = Field(text, 12, 4);
    hour = Field(text, 17, 2);
    minute = Field(text, 20, 2);
    second = Field(text, 23, 2);
  } else {  // RFC 850: Sunday, 06-Nov-94 08:49:37 GMT
    const std::size_t i = text.find(", ");
    if (i == std::string_view::npos) return std::nullopt;
    day = Field(text, i + 2, 2);
    month = MonthField(text, i + 5);
    year = Field(text, i + 9, 2);
    // Two-digit years below 51 are taken as 20xx: 94 gives 1994 and 50 gives 2050.
    year += year < 51 ? 2000 : 1900;
    hour = Field(text, i + 12, 2);
    minute = Field(text, i + 15, 2);
    second = Field(text, i + 18, 2);
  }
  // A missing year or an unknown month refuses the text. A missing day, hour, minute or second
  // reads as 0 and is still accepted.
  if (year == 0 || month == 0) return std::nullopt;
  const std::int64_t t = DaysFromCivil(year, static_cast<unsigned>(month),
                                       static_cast<unsigned>(day)) * 86400 +
                         static_cast<std::int64_t>(hour) * 3600 + minute * 60 + second;
  // Impossible fields carry over into the next unit; such a date is no date.
  if ((t / 60) % 60 != minute) return std::nullopt;
  return t;
}

// Joins `root` and `url` and normalises them, so ".." in the URL cannot climb above what
// NormalisePath keeps. False (with an empty path) when the URL holds a zero byte, the result is no
// full path, or it exceeds fs::kMaxPath.
bool UrlToPath(std::string_view root, char separator, std::string_view url, std::string& path,
               bool& inside) {
  inside = false;
  path.clear();
  if (url.find('\0') != std::string_view::npos) return false;  // no name holds a zero byte
  std::string full(root);
  full.append(url);
  if (!NormalisePath(full, separator, path) || path.size() > fs::kMaxPath) {
    path.clear();
    return false;
  }
  // The separator check keeps "/srvx" from counting as inside root "/srv". With root "/srv", the
  // URL "/../etc" normalises to "/etc" and is outside.
  inside = path == root ||
           (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
            path[root.size()] == separator) ||
           (root.size() == 1 && root[0] == separator);  // "/" holds everything
  return true;
}

// ---------------------------------------------------------------------------------------------

CServerContext CServerContext::Make(const ServerSettings& settings, CMyMemFile* store) {
  // The root falls back to the memory-file prefix when no document root is set. A memory root
  // always uses "\" as its separator, whatever the disk separator is.
  CServerContext c;
  c.settings = settings;
  c.store = store;
  c.port = settings.port;
  c.rootKind = settings.rootKind;
  c.listingAllowed = settings.listingAllowed;
  c.listingIcons = settings.listingIcons;
  c.serverName = platform::HostName();
  if (c.serverName.empty()) c.serverName = "LOCALHOST";
  c.separator = settings.rootKind == RootKind::Disk ? fs::kSeparator : '\\';
  const std::string root = settings.documentRoot.empty() ? std::string(kMemoryFilePrefix)
                                                         : settings.documentRoot;
  std::string normalised;
  // A root that NormalisePath refuses (not a full path) is kept as given. Trailing separators are
  // then stripped, except for a lone "/".
  if (!NormalisePath(root, c.separator, normalised)) normalised = root;
  while (normalised.size() > 1 && normalised.back() == c.separator) normalised.pop_back();
  c.documentRoot = normalised;
  c.htmContentType = platform::shell::GetContentType(".htm");
  // Only a disk root is resolved through links, once, for ResolvesInsideRoot to compare against.
  // For a memory root resolvedRoot stays empty.
  if (c.rootKind == RootKind::Disk) {
    std::error_code ec;
    c.resolvedRoot = std::filesystem::weakly_canonical(fs::ToNative(c.documentRoot), ec).string();
  }
  return c;
}

// Header names were stored lower-cased by ProcessLine, so the lookup ignores case; a missing
// header reads as an empty string.
std::string CRequest::GetHeader(std::string_view name) const {
  const auto it = headers.find(platform::ToLowerAscii(name));
  return it == headers.end() ? std::string() : it->second;
}

// ---------------------------------------------------------------------------------------------

CRequestSocket::CRequestSocket(CServerContext& context, platform::Socket socket)
    : m_context(context), m_socket(socket) {}

// Marks the request done before the socket closes, so whoever else looks at the request sees it
// finished.
CRequestSocket::~CRequestSocket() {
  CloseFile();
  if (m_request) m_request->done = true;
  if (m_socket != platform::kInvalidSocket) platform::CloseSocket(m_socket);
}

void CRequestSocket::SetPeer(std::string host, int port) {
  m_peerHost = std::move(host);
  m_peerPort = port;
}

// Copies everything not yet sent: the rest of the buffer, the rest of a borrowed block and, when
// the mapping can still be read, the rest of the mapped bytes. RefuseOverCap uses it to send a
// whole reply in one call.
std::string CRequestSocket::PendingOutput() const {
  std::string out(m_buffer.get() + m_sendOffset, m_outputCount - m_sendOffset);
  if (m_borrowed) out.append(m_borrowed + m_borrowedSent, m_borrowedSize - m_borrowedSent);
  if (m_mapped) {
    std::string rest(m_mappedLeft, '\0');
    if (platform::CopyMappedBytes(rest.data(), m_mapped, rest.size())) out += rest;
  }
  return out;
}

// The request is created on the first received data and kept for the life of the socket; peer and
// arrival time are copied in then.
void CRequestSocket::EnsureRequest() {
  if (m_request) return;
  m_request = std::make_unique<CRequest>();
  m_request->peerHost = m_peerHost;
  m_request->peerPort = m_peerPort;
  m_request->requestTime = std::time(nullptr);
}

SocketStep CRequestSocket::OnReceive() {
  EnsureRequest();
  // Once the request is complete, further readiness only means the reply still waits to go out.
  if (m_state == RequestState::Done) return SocketStep::WaitWrite;
  // Received on the stack: a connection holds no buffer while its request arrives.
  char piece[kReceivePiece];
  const long n = platform::RecvReady(m_socket, piece, sizeof piece);
  if (n == platform::kRecvWouldBlock) return SocketStep::WaitRead;
  // A receive error and an orderly close by the peer (0 bytes) both end the connection without a
  // reply.
  if (n == platform::kRecvError || n == 0) {
    OnClose();
    return SocketStep::Close;
  }
  // A false result means a size limit was exceeded: the refusal is recorded in the request and the
  // connection closes without sending.
  if (!ProcessReceived(piece, static_cast<std::size_t>(n))) return SocketStep::Close;
  if (m_state != RequestState::Done) return SocketStep::WaitRead;
  // The reply is built from empty; data after the request is never read.
  m_outputCount = 0;
  m_sendOffset = 0;
  BuildResponse();
  return OnSend();
}

// Drains, in order, the buffer together with a borrowed block, then chunks copied from a mapping,
// then chunks read from the open file. Each refill is fileChunk bytes at most and is put at the
// start of the emptied buffer. Finish comes only when all sources are empty.
SocketStep CRequestSocket::OnSend() {
  for (;;) {
    const std::size_t buffered = m_outputCount - m_sendOffset;
    const std::size_t borrowed = m_borrowedSize - m_borrowedSent;
    if (buffered + borrowed > 0) {
      // The buffered header and a borrowed body leave in one call.
      const long n = platform::SendPairReady(m_socket, m_buffer.get() + m_sendOffset, buffered,
                                   m_borrowed + m_borrowedSent, borrowed);
      if (n == platform::kSendWouldBlock) return SocketStep::WaitWrite;
      if (n == platform::kSendError) {
        m_killed = true;
        return SocketStep::Close;
      }
      // The sent count is split across the two areas. With 100 buffered and 5000 borrowed bytes, a
      // send of 300 moves m_sendOffset by 100 and m_borrowedSent by 200.
      const auto sent = static_cast<std::size_t>(n);
      const std::size_t fromBuffer = std::min(sent, buffered);
      m_sendOffset += fromBuffer;
      m_borrowedSent += sent - fromBuffer;
      if (m_request) m_request->bytesSent += static_cast<std::uint64_t>(n);
      continue;
    }
    m_sendOffset = 0;
    m_outputCount = 0;
    if (m_borrowed) {
      // Sent: the store may free the bytes now.
      m_borrowed = nullptr;
      m_borrowedSize = m_borrowedSent = 0;
      m_borrowedKeep.reset();
    }
    if (m_mapped) {
      // Reserve(want) points at the buffer start here because m_outputCount was just reset to 0.
      const std::size_t want = std::min(m_context.settings.fileChunk, m_mappedLeft);
      if (platform::CopyMappedBytes(Reserve(want), m_mapped, want)) {
        // Sent pages leave the program's memory: the file cache holds them for a next request.
        m_mappedKeep->Release(m_mapped, want);
        m_outputCount = want;
        m_mapped += want;
        m_mappedLeft -= want;
      } else {
        // The issue file was cut shorter since it was mapped: the reply ends here.
        m_mappedLeft = 0;
      }
      if (m_mappedLeft == 0) {
        m_mapped = nullptr;
        m_mappedKeep.reset();
      }
      // When the mapping is exhausted or unreadable and nothing was copied, control moves on to
      // the file.
      if (m_outputCount) continue;
    }
    if (!m_file) break;
    std::size_t got = 0;
    const auto want = static_cast<std::size_t>(
        std::min<std::uint64_t>(m_context.settings.fileChunk, m_fileLeft));
    if (want) Reserve(want);
    // A failed or empty read closes the file, which ends the loop on the next pass.
    if (want && ReadFileChunk(m_file, m_buffer.get(), want, &got)) {
      m_outputCount = got;
      m_fileLeft -= got;
    } else {
      CloseFile();
    }
  }
  m_killed = true;
  return SocketStep::Finish;
}

void CRequestSocket::OnClose() { m_killed = true; }

// Parses the request incrementally across calls. A partial line stays in m_currentLine, and the
// state moves from Request to Header to Body to Done. The header limit counts every consumed byte,
// line ends included.
bool CRequestSocket::ProcessReceived(const char* data, std::size_t count) {
  EnsureRequest();
  std::size_t index = 0;
  if (m_state == RequestState::Request || m_state == RequestState::Header) {
    while (index < count) {
      const std::size_t before = index;
      const bool ended = GetLine(data, count, index);
      m_headerBytes += index - before;
      if (m_headerBytes > m_context.settings.maxHeaderBytes) {
        m_request->refusal = ServerError::HeaderTooLarge;
        return false;
      }
      if (!ended) break;
      // An empty line ends the headers; the bytes after it in this piece belong to the body,
      // starting at `index`.
      if (!m_currentLine.empty()) {
        ProcessLine();
        continue;
      }
      m_state = RequestState::Body;
      break;
    }
    if (m_state == RequestState::Body) {
      // A request without Content-Length is complete at the blank line; any bytes already after it
      // mark that the client sent more than its request.
      if (HasDeclaredBody()) {
        if (m_request->bodyLength > m_context.settings.maxBodyBytes) {
          m_request->refusal = ServerError::BodyTooLarge;
          return false;
        }
        AddToBody(data, count, index);
      } else {
        m_state = RequestState::Done;
        m_beyondRequest = index < count;
      }
    }
  } else if (m_state == RequestState::Body) {
    AddToBody(data, count, 0);
  }
  return true;
}

// A request without a Host header is answered. With a port, the port must equal the listening port
// exactly, so "localhost:8080" passes only on port 8080.
bool CRequestSocket::HostIsLoopback() const {
  // A page elsewhere that renamed its own host to this address (DNS rebinding) still sends its
  // own name: only this machine's loopback names, with or without our port, are answered.
  if (!m_request || m_request->headers.count("host") == 0) return true;
  std::string host = platform::ToLowerAscii(TrimRight(m_request->GetHeader("Host")));
  const std::size_t colon = host.find(':');
  if (colon != std::string::npos) {
    if (host.substr(colon + 1) != std::to_string(m_context.port)) return false;
    host.resize(colon);
  }
  return host == "127.0.0.1" || host == "localhost";
}

// Carriage returns are dropped wherever they appear, and a bare LF also ends a line. Returns true
// only when the line is complete.
bool CRequestSocket::GetLine(const char* data, std::size_t count, std::size_t& index) {
  while (index < count) {
    const char c = data[index++];
    if (c == '\n') return true;
    if (c != '\r') m_currentLine.push_back(c);
  }
  return false;
}

void CRequestSocket::ProcessLine() {
  CRequest& r = *m_request;
  const std::string_view line(m_currentLine);
  // "GET /a%20b?x=1 HTTP/1.0" gives method GET, url "/a b", arguments "x=1" and version
  // "HTTP/1.0". A line without a version keeps the trimmed rest as URL. Decoding comes after the
  // "?" split, so an encoded "?" stays part of the path.
  if (m_state == RequestState::Request) {
    const std::size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      r.method = std::string(line.substr(0, space));
      const std::string_view rest = TrimLeft(line.substr(space + 1));
      const std::size_t second = rest.find(' ');
      std::string url;
      if (second != std::string_view::npos) {
        url = std::string(rest.substr(0, second));
        r.version = std::string(TrimLeft(rest.substr(second + 1)));
      } else {
        url = std::string(TrimRight(rest));
      }
      const std::size_t q = url.find('?');
      if (q != std::string::npos) {
        r.arguments = url.substr(q + 1);
        url.resize(q);
        // Arguments mark the request for running an application; ApplyGeneralRules and FindTarget
        // act on that mark.
        r.executeKind = 1;
      }
      r.url = DecodeUrl(url);
    }
    // Any first line, even one without a space, moves on to the headers.
    m_state = RequestState::Header;
  } else if (m_state == RequestState::Header) {
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      // A repeated header replaces the earlier value. Lines without a colon are ignored, and
      // values are trimmed on the left only.
      r.headers[platform::ToLowerAscii(line.substr(0, colon))] = std::string(TrimLeft(line.substr(colon + 1)));
    }
  }
  m_currentLine.clear();
}

// True whenever the header is present, even with value 0 or no digits. The value is parsed
// leniently: an optional sign, digits up to the first non-digit, clamped at 2^40 so the product
// cannot overflow.
bool CRequestSocket::HasDeclaredBody() {
  const std::string value = m_request->GetHeader("Content-Length");
  if (value.empty()) return false;
  std::string_view v = TrimLeft(value);
  bool negative = false;
  if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
    negative = v.front() == '-';
    v.remove_prefix(1);
  }
  long long n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') break;
    n = std::min<long long>(n * 10 + (c - '0'), 1LL << 40);
  }
  m_request->bodyLength = negative ? -n : n;
  return true;
}

void CRequestSocket::AddToBody(const char* data, std::size_t count, std::size_t index) {
  CRequest& r = *m_request;
  // Only counted: no reply of this server reads a request body.
  (void)data;
  if (index < count) r.bodyReceived += static_cast<long long>(count - index);
  // A negative length counts as 0. With bodyLength 10 and pieces of 6 and 7 bytes, the second
  // brings bodyReceived to 13, so beyond is set and the count is cut to 10.
  const long long wanted = std::max<long long>(r.bodyLength, 0);
  if (r.bodyReceived >= wanted) {
    m_beyondRequest = r.bodyReceived > wanted;
    r.bodyReceived = wanted;
    m_state = RequestState::Done;
  }
}

// ---------------------------------------------------------------------------------------------
// Reply helpers.

char* CRequestSocket::Reserve(std::size_t n) {
  // Only makes room; the caller advances m_outputCount. From capacity 4096 with 4000 used and n
  // 200, the size becomes max(5024, 8192) = 8192. Above 1 MiB the growth step is capped at 1 MiB.
  if (m_outputCount + n > m_capacity) {
    // Grown with need, in steps of 1 KiB, at least doubling so that many small appends (a
    // listing) copy the reply only a few times.
    const std::size_t grown =
        std::max(m_outputCount + (n / 1024) * 1024 + 1024, std::min(2 * m_capacity, m_capacity + (1u << 20)));
    std::unique_ptr<char[]> bigger(new char[grown]);
    if (m_outputCount) std::memcpy(bigger.get(), m_buffer.get(), m_outputCount);
    m_buffer = std::move(bigger);
    m_capacity = grown;
  }
  return m_buffer.get() + m_outputCount;
}

void CRequestSocket::AddBytes(const char* data, std::size_t size) {
  if (!size) return;
  std::memcpy(Reserve(size), data, size);
  m_outputCount += size;
}

void CRequestSocket::AddText(std::string_view text) { AddBytes(text.data(), text.size()); }

// Every reply here speaks HTTP/1.0 and carries Server and Date; callers add their own headers and
// the blank line.
void CRequestSocket::StartResponse(std::string_view status) {
  AddText("HTTP/1.0 ");
  AddText(status);
  AddText("\r\n");
  AddHeader("Server", kServerHeader);
  // One date text per second is enough for every reply of that second.
  thread_local std::time_t cachedSecond = -1;
  thread_local std::string cachedDate;
  const std::time_t now = std::time(nullptr);
  if (now != cachedSecond) {
    cachedSecond = now;
    cachedDate = FormatHttpDate(static_cast<std::int64_t>(now));
  }
  AddHeader("Date", cachedDate);
}

void CRequestSocket::AddHeader(std::string_view name, std::string_view text) {
  AddText(name);
  AddText(": ");
  AddText(text);
  AddText("\r\n");
}

void CRequestSocket::AddHeader(std::string_view name, long long number) {
  AddHeader(name, std::to_string(number));
}

// An error reply has a status line and the standard headers, then ends with the blank line and no
// body.
void CRequestSocket::AddError(std::string_view status) {
  StartResponse(status);
  AddText("\r\n");
}

// The base socket serves nothing of its own; CMyRequestSocket overrides this.
bool CRequestSocket::HandleOwnRequest() { return false; }

// May be called before any request arrived (RefuseOverCap), hence EnsureRequest. The status line
// comes from StatusLineOf for the error.
void CRequestSocket::Refuse(ServerError error) {
  EnsureRequest();
  m_request->refusal = error;
  AddError(StatusLineOf(error));
}

bool CRequestSocket::RunApplication() {
  Refuse(ServerError::NotImplemented);
  return false;
}

// The bytes are sent in place by OnSend. `keep` must own them until they are sent, when OnSend
// drops it.
void CRequestSocket::AddBorrowedBytes(const char* data, std::size_t size,
                                      std::shared_ptr<const void> keep) {
  m_borrowed = data;
  m_borrowedSize = size;
  m_borrowedSent = 0;
  m_borrowedKeep = std::move(keep);
}

void CRequestSocket::AddMappedBytes(const char* data, std::size_t size,
                                    std::shared_ptr<const platform::CFileMapping> keep) {
  // An empty block registers nothing, so OnSend never touches a mapping for zero bytes.
  m_mapped = size ? data : nullptr;
  m_mappedLeft = size;
  m_mappedKeep = size ? std::move(keep) : nullptr;
}

// Hosts other than loopback names are refused before anything else. When HandleOwnRequest has
// built a reply, RunApplication may still act on it.
bool CRequestSocket::BuildResponse() {
  EnsureRequest();
  if (!HostIsLoopback()) {
    Refuse(ServerError::ForeignHost);
    return false;
  }
  if (HandleOwnRequest()) return RunApplication();
  ApplyGeneralRules();
  return false;
}

// ---------------------------------------------------------------------------------------------
// The general rules over the document root.

void CRequestSocket::ApplyGeneralRules() {
  CRequest& r = *m_request;
  // GET runs without a Done check because OnReceive calls this only once the request is complete.
  // A body of any declared non-zero length turns GET and HEAD into NotImplemented.
  if (r.bodyLength == 0 && platform::EqualsNoCaseAscii(r.method, "GET")) {
    if (FindTarget()) return;
    if (r.executeKind != 0) {
      RunApplication();
    } else if (AddHeading()) {
      AddFirstContent();
    }
  } else if (r.bodyLength == 0 && m_state == RequestState::Done && platform::EqualsNoCaseAscii(r.method, "HEAD")) {
    if (FindTarget()) return;
    if (r.executeKind != 0) {
      RunApplication();
    } else {
      AddHeading();
      // HEAD sends the same header as GET but closes the file, so OnSend finds no body to send.
      CloseFile();
    }
  } else if (r.bodyLength > 0 && m_state == RequestState::Done && platform::EqualsNoCaseAscii(r.method, "POST")) {
    // A POST is always treated as an application request, whether or not the URL had arguments.
    r.executeKind = 1;
    if (!FindTarget()) RunApplication();
  } else {
    Refuse(ServerError::NotImplemented);
  }
}

// Returns true when a reply (a refusal or a redirect) has already been written, and false to let
// the caller serve r.fullPath.
bool CRequestSocket::FindTarget() {
  CRequest& r = *m_request;
  const char sep = m_context.separator;
  std::string path;
  bool inside = false;
  if (!UrlToPath(m_context.documentRoot, sep, r.url, path, inside) || !inside) {
    Refuse(ServerError::OutsideRoot);
    return true;
  }
  // The memory namespace is never a disk folder: nothing there is found on the disk.
  const bool disk = m_context.rootKind == RootKind::Disk;
  auto kindOf = [&](const std::string& p) { return disk ? fs::GetKind(p) : fs::Kind::None; };
  fs::Kind kind = kindOf(path);
  if (kind == fs::Kind::None) {
    // For a path that does not exist, the nearest existing ancestor is searched. For
    // "/root/app.srv/extra", where app.srv is a file, the file is served. Reaching a folder first,
    // or the top, means NotFound. For a memory root kindOf is always None, so this always ends in
    // NotFound.
    for (;;) {
      const std::size_t cut = path.rfind(sep);
      if (cut == std::string::npos || cut == 0) {
        path.clear();
        break;
      }
      path.resize(cut);
      kind = kindOf(path);
      if (kind == fs::Kind::Folder) {
        path.clear();
        break;
      }
      if (kind != fs::Kind::None) break;
    }
  }
  if (path.empty()) {
    Refuse(ServerError::NotFound);
    return true;
  }
  while (path.size() > 1 && path.back() == sep) path.pop_back();
  // The lexical check in UrlToPath cannot see links; on disk the resolved target is checked again.
  if (disk && !ResolvesInsideRoot(path)) {
    Refuse(ServerError::OutsideRoot);
    return true;
  }
  r.fullPath = path;
  r.found = true;
  r.isFolder = kind == fs::Kind::Folder;
  // Only a disk path can be a folder here, since kindOf never reports a folder for a memory root.
  if (r.isFolder) {
    if (CheckDefault(kDefaultDocuments, false)) return true;
    if (CheckDefault(kDefaultApplications, true)) return true;
    return false;
  }
  if (r.executeKind != 0 && !IsServerApplication()) {
    Refuse(ServerError::NotAnApplication);
    return true;
  }
  return false;
}

// False when there is no resolved root or the path cannot be resolved, for instance when it no
// longer exists. The comparison uses "/" because the native form is compared.
bool CRequestSocket::ResolvesInsideRoot(const std::string& path) const {
  // A link below the root may point anywhere; what it resolves to must still be inside.
  const std::string& root = m_context.resolvedRoot;
  if (root.empty()) return false;
  std::error_code ec;
  const std::string real = std::filesystem::canonical(fs::ToNative(path), ec).string();
  if (ec) return false;
  return real == root || (real.size() > root.size() && real.compare(0, root.size(), root) == 0 &&
                          (real[root.size()] == '/' || root == "/"));
}

bool CRequestSocket::CheckDefault(std::string_view names, bool isApplication) {
  const std::string& full = m_request->fullPath;
  std::size_t start = 0;
  // `start` may equal the size after a trailing newline; an empty name then yields the folder path
  // itself, which GetKind reports as a folder and so skips.
  while (start <= names.size()) {
    std::size_t end = names.find('\n', start);
    if (end == std::string_view::npos) end = names.size();
    const std::string candidate =
        full + m_context.separator + std::string(names.substr(start, end - start));
    const fs::Kind kind = fs::GetKind(candidate);
    if (kind != fs::Kind::None && kind != fs::Kind::Folder) {
      // The Location is an absolute URL built by PathToUrl, so the client repeats the request for
      // the default file.
      std::string url = PathToUrl(candidate);
      if (isApplication) url += "?";
      StartResponse("302 Redirectio");
      AddHeader("Location", url);
      AddText("\r\n");
      return true;
    }
    start = end + 1;
  }
  return false;
}

std::string CRequestSocket::PathToUrl(std::string_view path) const {
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  const std::string& root = m_context.documentRoot;
  std::string rest = p.size() > root.size() ? p.substr(root.size()) : std::string();
  if (rest.empty() || rest.front() != '/') rest.insert(rest.begin(), '/');
  std::string url = "http://" + m_context.serverName;
  if (m_context.port != 80) url += Format(":%d", m_context.port);
  return url + rest;
}

// The extension runs from the last dot of the whole path, so "/a.b/c" yields "b/c" and is no
// application. The kind is recorded in executeKind: 2 for .srv, 4 for .dll.
bool CRequestSocket::IsServerApplication() {
  const std::string& full = m_request->fullPath;
  const std::size_t dot = full.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string ext = platform::ToLowerAscii(std::string_view(full).substr(dot + 1));
  if (ext == "srv") {
    m_request->executeKind = 2;
    return true;
  }
  if (ext == "dll") {
    m_request->executeKind = 4;
    return true;
  }
  return false;
}

// Returns true only when a body should follow the header written here. Refusals and 304 return
// false.
bool CRequestSocket::AddHeading() {
  CRequest& r = *m_request;
  const std::string name = fs::NameOf(r.fullPath);
  // A name starting with "." is refused, except for the document root itself.
  const bool hidden = r.fullPath != m_context.documentRoot && !name.empty() && name[0] == '.';
  if (hidden) {
    Refuse(ServerError::HiddenFile);
    return false;
  }
  if (r.isFolder) {
    if (m_context.listingAllowed) {
      StartResponse("200 OK");
      AddText("\r\n");
      return true;
    }
    Refuse(ServerError::ListingForbidden);
    return false;
  }
  CloseFile();
  m_file = fs::OpenFile(r.fullPath, "rb");
  if (!m_file) {
    Refuse(ServerError::FileUnreadable);
    return false;
  }
  const auto modified = fs::ModifiedTime(r.fullPath);
  const std::string since = r.GetHeader("If-Modified-Since");
  if (!since.empty() && modified) {
    const auto when = ParseHttpDate(since);
    // A file modified at or before the client's date gets 304 with no body, and the file is
    // closed.
    if (when && *modified <= *when) {
      StartResponse("304 Not Modified");
      CloseFile();
      AddText("\r\n");
      return false;
    }
  }
  StartResponse("200 OK");
  AddContentType();
  // The length is announced from the file size at this moment; OnSend then sends at most that many
  // bytes.
  m_fileLeft = fs::FileSize(r.fullPath).value_or(0);
  AddHeader("Content-length", static_cast<long long>(m_fileLeft));
  if (modified) AddHeader("Last-Modified", FormatHttpDate(*modified));
  AddText("\r\n");
  return true;
}

void CRequestSocket::AddFirstContent() {
  // A folder gets its listing; its 200 header was already written by AddHeading.
  if (m_request->isFolder) {
    AddListing();
    return;
  }
  if (!m_file) return;
  std::size_t got = 0;
  const auto want =
      static_cast<std::size_t>(std::min<std::uint64_t>(m_context.settings.fileChunk, m_fileLeft));
  if (want) Reserve(want);
  // The first chunk is appended right after the header in the same buffer, so it leaves with the
  // header in one send.
  if (want && ReadFileChunk(m_file, m_buffer.get() + m_outputCount, want, &got)) {
    m_outputCount += got;
    m_fileLeft -= got;
  }
  // The whole file is read (its length as announced): nothing is left for OnSend.
  // The file read to its announced length, or failing: nothing is left for OnSend. With no room
  // left in the buffer the first chunk simply follows from OnSend.
  if (m_fileLeft == 0 || (want && !got)) CloseFile();
}

void CRequestSocket::AddContentType() {
  const std::string& full = m_request->fullPath;
  const std::size_t dot = full.rfind('.');
  if (dot == std::string::npos) return;
  // The extension is passed with its dot, as in Make's ".htm". An extension without a known type
  // gets no Content-type header.
  const std::string type = platform::shell::GetContentType(std::string_view(full).substr(dot));
  if (!type.empty()) AddHeader("Content-type", type);
}

void CRequestSocket::AddListing() {
  CRequest& r = *m_request;
  std::string u = r.url;
  const std::string title = "http://" + m_context.serverName + u;
  // A trailing "/" makes the relative links of the listing resolve inside this folder.
  if (u.empty() || u.back() != '/') u.push_back('/');
  const bool root = u == "/";
  const bool icons = m_context.listingIcons;
  AddText("<html><h1>" + title + "</h1><p>\n");
  if (root) {
    AddText(
        "The URL specified is a folder that does not contain a default document or "
        "application. The following is a listing of what documents and subfolders it does "
        "have; please select one:<p>\n");
  }
  AddText(Format("<pre> Last Modified       Size %sName\n<hr>\n", icons ? kBlankIcon : ""));
  int lines = 0;
  // Dot entries and hidden entries are left out; the modified time is shown in local time as
  // month/day/year hour:minute.
  for (const fs::DirEntry& e : fs::ListFolder(r.fullPath)) {
    if (e.name == "." || e.name == ".." || e.hidden) continue;
    const bool folder = e.kind == fs::Kind::Folder;
    char when[32] = "";
    const std::time_t t = static_cast<std::time_t>(e.modified);
    std::tm local{};
    if (localtime_r(&t, &local)) std::strftime(when, sizeof when, "%m/%d/%y %H:%M", &local);
    std::string size;
    if (folder) {
      size = "  Folder";
    } else if (e.size > 0xFFFFFFFFull) {
      size = "   &gt; 4GB";
    } else if (e.size > 1023) {
      size = Format("%7dK", static_cast<int>(e.size / 1024));
    } else {
      size = "    &lt; 1K";
    }
    std::string link = u;
    // Only spaces are escaped in links; other characters of the name go into the href as they are.
    for (char c : e.name) {
      if (c == ' ') {
        link += "%20";
      } else {
        link.push_back(c);
      }
    }
    const char* icon = icons ? (folder ? kFolderIcon : kFileIcon) : "";
    AddText(" ");
    AddText(Format("%-15s", when));
    AddText(" " + size + " <a href=" + link + ">" + icon + e.name + "</a>\n");
    ++lines;
  }
  // A folder with no shown entries gets the word "empty" instead of rows.
  if (lines == 0) AddText("<strong>empty</strong>\n");
  AddText("</pre>\n");
  if (!root) {
    AddText(Format("<hr><h3><a href=.>%s Parent Folder</a></h3>\n", icons ? kPrevIcon : ""));
  }
  AddText(
      "<hr><em>Do your part to beautify the web! Turn <strong>off</strong> link "
      "underlining!</em>\n\r\n");
}

// Safe to call repeatedly; m_file is null afterwards, which tells OnSend that no file remains.
void CRequestSocket::CloseFile() {
  if (m_file) {
    std::fclose(m_file);
    m_file = nullptr;
  }
}

// ---------------------------------------------------------------------------------------------

bool CMyRequestSocket::HandleOwnRequest() {
  // Answers the fixed test URL, then paths of the memory store; it returns false, leaving the
  // general rules to run, when there is no store or UrlToPath fails.
  const CRequest& r = *request();
  const std::string lower = platform::ToLowerAscii(r.url);
  if (lower == "/test_http/") {
    StartResponse("200 OK");
    AddText("\r\n");
    // The marker text is converted from code page 936 to UTF-8 before it is sent.
    AddText(platform::ConvertCodePage("<HTTP_OK>", 936, platform::kCodePageUtf8));
    return true;
  }
  CMyMemFile* store = m_context.store;
  if (!store) return false;
  // The prefix minus its last character is the store root, so a URL "/x" joins to that root plus
  // "/x", which UrlToPath folds to "\" separators.
  static const std::string root(kMemoryFilePrefix, std::strlen(kMemoryFilePrefix) - 1);
  std::string path;
  bool inside = false;
  if (!UrlToPath(root, '\\', r.url, path, inside)) return false;
  // Returns what WithFile returns. The callback writes the header and picks how the bytes are
  // held, based on the entry's source and reference.
  return store->WithFile(WidenBytes(path), [&](const MemFileEntry& e) {
    StartResponse("200 OK");
    AddHeader("Content-type", m_context.htmContentType);
    AddHeader("Content-length", static_cast<long long>(e.size));
    AddText("\r\n");
    if (e.keep && e.source == ByteSource::FileMapping) {
      // From the mapping of the issue file, which the reference keeps through a Clear.
      AddMappedBytes(e.data, e.size, std::static_pointer_cast<const platform::CFileMapping>(e.keep));
    } else if (e.keep) {
      // Sent from where the store holds them: the reference keeps them alive through a Clear.
      AddBorrowedBytes(e.data, e.size, e.keep);
    } else {
      // Bytes the store does not own can go with the next Clear: copied while it is held.
      AddBytes(e.data, e.size);
    }
  });
}

// Nothing more is done for a reply built by HandleOwnRequest, so that reply stands as written.
bool CMyRequestSocket::RunApplication() { return false; }

// ---------------------------------------------------------------------------------------------

CListenSocket::~CListenSocket() {
  if (m_handle != platform::kInvalidSocket) platform::CloseSocket(m_handle);
}

// Listens on the loopback interface in readiness mode. An address already in use is reported apart
// from every other failure.
bool CListenSocket::Listen(ServerError* error) {
  platform::ListenError why = platform::ListenError::None;
  m_handle = platform::ListenLoopback(m_context.port, m_context.settings.backlog,
                                      platform::ListenMode::Readiness, &why);
  if (m_handle == platform::kInvalidSocket) {
    if (error) {
      *error = why == platform::ListenError::AddressInUse ? ServerError::AddressInUse
                                                          : ServerError::ListenFailed;
    }
    return false;
  }
  // The port is replaced by what the handle reports, and HostIsLoopback and PathToUrl use this
  // value.
  m_context.port = platform::LocalPort(m_handle);
  return true;
}

// Null when no connection is pending. Every accepted connection becomes a CMyRequestSocket that
// knows its peer.
std::unique_ptr<CRequestSocket> CListenSocket::OnAccept() {
  std::string host;
  int port = 0;
  const platform::Socket s = platform::AcceptReady(m_handle, &host, &port);
  if (s == platform::kInvalidSocket) return nullptr;
  auto socket = std::make_unique<CMyRequestSocket>(m_context, s);
  socket->SetPeer(std::move(host), port);
  return socket;
}

// ---------------------------------------------------------------------------------------------

struct CHttpServer::Connection {
  std::unique_ptr<CRequestSocket> socket;
  // Position in m_byActivity, kept so Touch and Drop can move or erase the connection without
  // searching.
  std::list<Connection*>::iterator place;
  std::chrono::steady_clock::time_point lastActivity;
  unsigned waiting = 0;  // what the loop waits for; 0 while not registered with it
};

CHttpServer::CHttpServer(CMyMemFile& store, const ServerSettings& settings, ReportFn report)
    : m_context(CServerContext::Make(settings, &store)), m_report(std::move(report)) {}

// Sockets still registered leave the poller before their connection is deleted; deleting closes
// each socket.
CHttpServer::~CHttpServer() {
  for (Connection* c : m_byActivity) {
    if (c->waiting) m_poller.Remove(c->socket->socket());
    delete c;
  }
  m_byActivity.clear();
}

// Waking the poller makes Wait return, so the loop sees m_stop without waiting for a timeout.
void CHttpServer::Stop() {
  m_stop = true;
  m_poller.Wake();
}

// Setup runs in a fixed order: the poller must be usable, then the socket listens, then the
// listener joins the poller. The first failure stops the rest, and the report callback gets the
// error and port 0.
void CHttpServer::Run() {
  m_listen = std::make_unique<CListenSocket>(m_context);
  ServerError error = m_poller.ok() ? ServerError::None : ServerError::LoopFailed;
  if (error == ServerError::None) m_listen->Listen(&error);
  if (error == ServerError::None &&
      !m_poller.Add(m_listen->handle(), platform::kReadable, m_listen.get())) {
    error = ServerError::LoopFailed;
  }
  const bool ok = error == ServerError::None;
  if (!ok) {
    // Kept for a look in the debugger; the program shows nothing when it cannot listen.
    m_listenError = ListenFailureText(error, m_context.port);
    m_listen.reset();
  }
  m_startError = error;
  m_context.listening = ok;
  if (m_report) m_report(error, ok ? m_context.port : 0);
  if (!ok) return;

  std::vector<platform::Ready> ready;
  while (!m_stop) {
    // The wait ends at the next idle deadline, so ExpireIdle runs in time even when no socket
    // becomes ready.
    m_poller.Wait(ready, NextTimeout());
    for (const platform::Ready& r : ready) {
      if (r.tag == nullptr) continue;  // a wake-up
      if (r.tag == m_listen.get()) {
        AcceptAll();
      } else {
        Handle(static_cast<Connection*>(r.tag), r.events);
      }
    }
    ExpireIdle();
  }
}

void CHttpServer::AcceptAll() {
  // At most 256 connections are taken per wake-up, so a flood of connections cannot keep the loop
  // from serving the others.
  for (int i = 0; i < 256; ++i) {
    // At the cap, each pending connection is refused one by one until none remains.
    if (m_byActivity.size() >= m_context.settings.maxConnections) {
      if (!RefuseOverCap()) return;
      continue;
    }
    std::unique_ptr<CRequestSocket> s = m_listen->OnAccept();
    if (!s) return;  // nothing pending any more
    auto* c = new Connection;
    c->socket = std::move(s);
    c->lastActivity = std::chrono::steady_clock::now();
    m_byActivity.push_back(c);
    c->place = std::prev(m_byActivity.end());
    m_open = m_byActivity.size();
    // The request has usually arrived with the connection: read it at once, and wait in the
    // loop only for what is still missing.
    Apply(c, c->socket->OnReceive());
  }
}

// A connection waiting for room to write reacts only to writability or a hang-up; other events are
// ignored. Any event on a reading connection goes to OnReceive.
void CHttpServer::Handle(Connection* c, unsigned events) {
  CRequestSocket& s = *c->socket;
  SocketStep step;
  if (c->waiting & platform::kWritable) {
    if (events & (platform::kHangup | platform::kSocketBroken)) {
      s.OnClose();  // the peer is gone while its reply waits for room
      step = SocketStep::Close;
    } else if (events & platform::kWritable) {
      step = s.OnSend();
    } else {
      return;
    }
  } else {
    step = s.OnReceive();
  }
  Apply(c, step);
}

// A wait registers the socket on first use or changes what it waits for, and refreshes its
// activity. Finish drops it gracefully, and Close drops it at once.
void CHttpServer::Apply(Connection* c, SocketStep step) {
  switch (step) {
    case SocketStep::WaitRead:
    case SocketStep::WaitWrite: {
      const unsigned want = step == SocketStep::WaitRead ? platform::kReadable : platform::kWritable;
      if (c->waiting == 0) {
        if (!m_poller.Add(c->socket->socket(), want, c)) {
          Drop(c, false);
          return;
        }
        c->waiting = want;
      } else if (want != c->waiting) {
        c->waiting = want;
        m_poller.Modify(c->socket->socket(), want, c);
      }
      Touch(c);
      return;
    }
    case SocketStep::Finish:
      Drop(c, true);
      return;
    case SocketStep::Close:
      Drop(c, false);
      return;
  }
}

// Leaves the poller first, while the socket is still open. The connection is removed from the
// activity list before the delete closes the socket.
void CHttpServer::Drop(Connection* c, bool graceful) {
  const platform::Socket s = c->socket->socket();
  if (c->waiting) m_poller.Remove(s);
  if (graceful && c->socket->sentBeyondRequest()) {
    // The client sent more than its request. What is still unread is discarded, so that closing
    // does not reset the connection under the reply.
    platform::ShutdownSend(s);
    char scratch[4096];
    std::size_t drained = 0;
    // Draining stops at maxDrainBytes, or when a receive returns nothing, would block or fails.
    while (drained < m_context.settings.maxDrainBytes) {
      const long n = platform::RecvReady(s, scratch, sizeof scratch);
      if (n <= 0) break;
      drained += static_cast<std::size_t>(n);
    }
  }
  m_byActivity.erase(c->place);
  m_open = m_byActivity.size();
  delete c;  // closes the socket and frees its reply
}

// Returns false when nothing is pending, which ends AcceptAll; the refused socket closes when `s`
// goes out of scope.
bool CHttpServer::RefuseOverCap() {
  // Beyond the cap a connection is accepted only to be told so: "503 Service Unavailable" in
  // one send, then closed, so that the client neither waits in the queue nor holds memory here.
  std::unique_ptr<CRequestSocket> s = m_listen->OnAccept();
  if (!s) return false;
  ++m_refused;
  s->Refuse(ServerError::TooManyConnections);
  const std::string reply = s->PendingOutput();
  platform::SendReady(s->socket(), reply.data(), reply.size());
  platform::ShutdownSend(s->socket());
  // What the client already sent is read away, so that closing does not reset the reply.
  char scratch[4096];
  // At most 16 reads of 4096 bytes are discarded, so one refusal cannot hold the loop for long.
  for (int k = 0; k < 16 && platform::RecvReady(s->socket(), scratch, sizeof scratch) > 0; ++k) {
  }
  return true;
}

// Moving the connection to the list's end keeps m_byActivity ordered from least to most recently
// active.
void CHttpServer::Touch(Connection* c) {
  c->lastActivity = std::chrono::steady_clock::now();
  m_byActivity.splice(m_byActivity.end(), m_byActivity, c->place);
}

// Returns -1 with no connections, 0 when the oldest is already due, and otherwise milliseconds
// rounded up. 2.5 ms left truncates to 2 and gives 3, so the wait does not end early.
int CHttpServer::NextTimeout() {
  if (m_byActivity.empty()) return -1;
  const auto deadline = m_byActivity.front()->lastActivity + m_context.settings.idleTimeout;
  const auto now = std::chrono::steady_clock::now();
  if (deadline <= now) return 0;
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1);
}

// Because the list is ordered by activity, the first connection not yet due ends the scan.
void CHttpServer::ExpireIdle() {
  const auto now = std::chrono::steady_clock::now();
  while (!m_byActivity.empty()) {
    Connection* c = m_byActivity.front();
    if (c->lastActivity + m_context.settings.idleTimeout > now) break;
    c->socket->OnClose();
    Drop(c, false);
  }
}
