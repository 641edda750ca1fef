/*
 * An HTTP/1.1 client that works over a plain or TLS stream, either directly or through an HTTP
 * CONNECT or SOCKS5 proxy, together with the standalone parsers it uses for addresses, reply
 * headers, Content-Range and chunked bodies. Request and Download first clear m_failure and then
 * call RunAttempts, which splits the address, connects, sends BuildRequest's text, reads the
 * header and follows Location up to ten times. RequestBody then collects the body in memory under
 * a size cap, while DownloadBody writes it to a file, resuming through Range and 206 replies. Each
 * failure is stored by Fail in m_failure and mapped to an int code by HttpResultCode. A stop sets
 * m_stop, which every stream operation is given and polls.
 */
#include "net/MyHttp.h"

#include "base/FileUtil.h"
#include "platform/fs.h"
#include "platform/text.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Each attempt is one connection and each redirect uses one up; the tenth redirect ends in
// TooManyRedirects with detail "10".
constexpr int kMaxAttempts = 10;
// Size of each receive while the header is being read.
constexpr std::size_t kHeaderPiece = 1024;
constexpr std::size_t kHeaderBuffer = 2050;  // the header and its zero terminator
constexpr std::size_t kProxyBuffer = 1024;
// A chunk size line is read as digits for at most 49 characters; characters after that are only
// counted.
constexpr std::size_t kChunkSizeText = 49;
constexpr std::size_t kMinCookieLength = 9;  // shorter Set-Cookie values are not kept

// Keeps at most capacity - 1 characters, as if a zero terminator took the last place: with
// capacity 32, a 40-character value keeps 31.
std::string Cut(std::string_view text, std::size_t capacity) {
  return std::string(text.substr(0, capacity - 1));
}

// atoi over a text that need not be zero-terminated; saturates instead of overflowing.
int ToInt(std::string_view text) {
  // Skips leading blanks the way atoi does: space and '\t' through '\r'. A text that starts with
  // no digit gives 0.
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Pinning the value at INT_MAX + 1 lets "-2147483648" come out as exactly INT_MIN, while
    // "99999999999" gives INT_MAX.
    if (value > INT_MAX) {
      value = static_cast<long long>(INT_MAX) + 1;
      break;
    }
  }
  if (negative) return value > INT_MAX ? INT_MIN : static_cast<int>(-value);
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// Narrows the long long offsets and totals that progress reports pass to the int callback.
int ClampToInt(long long value) {
  return value > INT_MAX ? INT_MAX : (value < INT_MIN ? INT_MIN : static_cast<int>(value));
}

// The value of a header field: from two characters after its name up to the next CR LF. The
// name is searched for anywhere, case-sensitively; `notAfter` skips hits that end a longer name.
std::string FieldValue(std::string_view header, std::string_view name, std::size_t capacity,
                       std::string_view notAfter = {}) {
  // Skips hits that sit right after notAfter: "Location" inside "Content-Location" is passed over,
  // and the search goes on from the next character.
  std::size_t at = header.find(name);
  while (at != std::string_view::npos && !notAfter.empty() && at >= notAfter.size() &&
         header.substr(at - notAfter.size(), notAfter.size()) == notAfter) {
    at = header.find(name, at + 1);
  }
  if (at == std::string_view::npos) return std::string();
  // Skips the colon and the one blank after the name. min keeps the start inside the header, so a
  // name found at its very end gives an empty value.
  const std::size_t start = std::min(at + name.size() + 2, header.size());
  std::size_t end = header.find("\r\n", start);
  if (end == std::string_view::npos) end = header.size();
  return Cut(header.substr(start, end - start), capacity);
}

// Compares the whole value, ignoring ASCII case, so "gzip, chunked" does not count as chunked.
bool IsChunked(std::string_view transferEncoding) {
  return platform::EqualsNoCaseAscii(transferEncoding, "chunked");
}

// True when any byte starts a two-byte character of the system code page; BuildRequest uses it to
// decide whether a file name needs converting.
bool HasLeadByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return platform::IsLeadByte(static_cast<unsigned char>(c)); });
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Closes the file and says whether every byte written reached it.
bool CloseFile(File& file) {
  // The pointer is released first so the unique_ptr does not close the file a second time. ferror
  // has to be read before fclose, and fclose flushes the last buffer, so its result catches late
  // write errors.
  std::FILE* f = file.release();
  if (!f) return false;
  const bool ok = std::ferror(f) == 0;
  return std::fclose(f) == 0 && ok;
}

bool WriteAll(std::FILE* f, const char* data, std::size_t size) {
  // fwrite returns 0 for a zero size, so an empty write is counted as success here.
  return size == 0 || std::fwrite(data, 1, size, f) == size;
}

// What NetError a stream's failure to open is.
NetError StreamFailure(StreamError error) {
  switch (error) {
    case StreamError::None: return NetError::None;
    case StreamError::NoHost: return NetError::NoHost;
    case StreamError::Resolve: return NetError::NameNotResolved;
    case StreamError::Refused: return NetError::ConnectionRefused;
    case StreamError::TimedOut: return NetError::ConnectTimeout;
    case StreamError::Connect: return NetError::ConnectFailed;
    case StreamError::Stopped: return NetError::Stopped;
    case StreamError::Certificate: return NetError::CertificateNotVerified;
    case StreamError::Handshake: return NetError::TlsHandshakeFailed;
  }
  // Only values outside the listed enumerators reach this line.
  return NetError::ConnectFailed;
}

}  // namespace

UrlParts SplitUrl(std::string_view url) {
  UrlParts parts;
  std::string buffer;
  bool hostTaken = false;
  bool readingPort = false;
  std::size_t i = 0;
  // Gives '\0' past the end, so the look-aheads need no bounds checks.
  const auto at = [&](std::size_t k) { return k < url.size() ? url[k] : '\0'; };
  while (i < url.size()) {
    const char c = url[i];
    if (c == ':') {
      // A colon counts as the end of the scheme only when "//" follows it.
      if (at(i + 1) == '/' && at(i + 2) == '/') {
        // The scheme: https asks for TLS and its own default port.
        parts.secure = platform::EqualsNoCaseAscii(buffer, "https");
        parts.port = parts.secure ? 443 : 80;
        buffer.clear();
        i += 3;
        continue;
      }
      // Any other colon ends the host; what follows it, up to the path, is read as the port.
      parts.host = Cut(buffer, UrlParts::kHostCapacity);
      hostTaken = true;
      readingPort = true;
      buffer.clear();
      ++i;
      continue;
    }
    if (c == '@') {
      // A user name and password in front of the host: dropped, the host comes after them.
      buffer.clear();
      // A colon read before the '@' had split a user name from a password, not a host from a port,
      // so the host taken at that colon is dropped.
      if (readingPort) {
        readingPort = false;
        hostTaken = false;
        parts.host.clear();
      }
      ++i;
      continue;
    }
    // A single slash (not one of a "//" pair) starts the path.
    if (c == '/' && (i == 0 || url[i - 1] != '/') && at(i + 1) != '/') {
      if (!hostTaken) {
        parts.host = Cut(buffer, UrlParts::kHostCapacity);
      } else if (readingPort) {
        // A port of 0, an empty port or a non-numeric one keeps the scheme's default.
        const int port = ToInt(buffer);
        if (port != 0) parts.port = port;
      }
      // The path keeps its leading slash and everything after it, including the query.
      buffer.assign(url.substr(i));
      i = url.size();
      break;
    }
    buffer.push_back(c);
    ++i;
  }
  parts.path = Cut(buffer, UrlParts::kPathCapacity);
  return parts;
}

// The status is the three characters after "HTTP/1.x ", at offset 9: "HTTP/1.1 206 Partial" gives
// 206. A header of 9 bytes or fewer leaves the status at its default.
ResponseHead ParseResponseHead(std::string_view header) {
  ResponseHead head;
  if (header.size() > 9) head.status = ToInt(header.substr(9, 3));
  // A missing or non-numeric Content-Length gives 0, which the body readers take as "not
  // announced".
  head.contentLength = ToInt(FieldValue(header, "Content-Length", 32));
  // Content-Location is stored first, as the fallback that a Location field then replaces.
  head.location = FieldValue(header, "Content-Location", ResponseHead::kLocationCapacity);
  head.transferEncoding =
      FieldValue(header, "Transfer-Encoding", ResponseHead::kTransferEncodingCapacity);
  // Location wins over Content-Location, in whichever order they come.
  std::string location =
      FieldValue(header, "Location", ResponseHead::kLocationCapacity, "Content-");
  if (!location.empty()) head.location = std::move(location);
  // Only the first Set-Cookie field of the header is kept.
  head.setCookie = FieldValue(header, "Set-Cookie", ResponseHead::kSetCookieCapacity);
  head.contentRange = FieldValue(header, "Content-Range", ResponseHead::kContentRangeCapacity);
  return head;
}

namespace {

// Digits only, no sign; false when there are none or the value leaves 64 bits.
bool ReadNumber(std::string_view text, std::size_t& at, std::int64_t& value) {
  // The check before the multiply keeps value * 10 + 9 within INT64_MAX. On overflow, at is left
  // part-way through the digits.
  const std::size_t from = at;
  value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    if (value > (INT64_MAX - 9) / 10) return false;
    value = value * 10 + (text[at++] - '0');
  }
  return at > from;
}

}  // namespace

ContentRange ParseContentRange(std::string_view value) {
  ContentRange range;
  std::size_t at = 0;
  while (at < value.size() && value[at] == ' ') ++at;
  // The "bytes" unit is matched ignoring case and must be followed by a blank or '='.
  if (!platform::EqualsNoCaseAscii(value.substr(at, 5), "bytes")) return range;
  at += 5;
  if (at >= value.size() || (value[at] != ' ' && value[at] != '=')) return range;
  while (at < value.size() && (value[at] == ' ' || value[at] == '=')) ++at;
  std::int64_t first = 0, last = 0, total = -1;
  if (!ReadNumber(value, at, first) || at >= value.size() || value[at++] != '-') return range;
  if (!ReadNumber(value, at, last) || at >= value.size() || value[at++] != '/') return range;
  if (at < value.size() && value[at] == '*') {
    ++at;
  } else if (!ReadNumber(value, at, total)) {
    return range;
  }
  while (at < value.size() && value[at] == ' ') ++at;
  // Trailing blanks are allowed. "bytes 5-4/10" and "bytes 0-1000/1000" are both refused: the
  // first is reversed and the second ends past the total.
  if (at != value.size() || first > last || (total >= 0 && last >= total)) return range;
  range.valid = true;
  range.first = first;
  range.last = last;
  range.total = total;
  return range;
}

// Adds hexadecimal digits to m_size until the first non-hex character, so an extension such as
// ";n=v" is ignored.
void CChunkedDecoder::LineChar(char c) {
  if (!m_digitsEnded && m_lineChars < kChunkSizeText) {
    const int d = platform::HexDigitValue(c);
    if (d < 0) {
      m_digitsEnded = true;
    } else {
      // Capping at 2^56 means the next multiply reaches at most 2^60 + 15, which still fits in 64
      // bits.
      m_size = m_size * 16 + static_cast<unsigned>(d);
      // Already longer than any body there is: the chunk can only end the data as truncated.
      if (m_size > (std::uint64_t{1} << 56)) m_digitsEnded = true;
    }
  }
  // Every character is counted so that Feed and Finish can tell a size line that has begun from
  // one that has not.
  ++m_lineChars;
}

// A byte-at-a-time version of DecodeChunked, so input can be cut anywhere: data bytes go to the
// sink as they arrive. Returns true while more input is wanted.
bool CChunkedDecoder::Feed(const char* data, std::size_t size, const Sink& sink) {
  std::size_t i = 0;
  while (i < size && m_phase != Phase::Ended) {
    switch (m_phase) {
      case Phase::SizeLine: {
        const char c = data[i++];
        // A NUL at the very start of a size line ends the data as EndOfData, the same as
        // DecodeChunked.
        if (m_lineChars == 0 && !m_pendingCr && c == '\0') {
          m_endStatus = ChunkedStatus::EndOfData;
          m_phase = Phase::Ended;
          break;
        }
        // CR LF ends the size line. A size of 0 is the last chunk, and whatever follows it is not
        // read.
        if (m_pendingCr && c == '\n') {
          if (m_size == 0) {
            m_endStatus = ChunkedStatus::LastChunk;
            m_phase = Phase::Ended;
          } else {
            m_phase = Phase::Data;
          }
          m_pendingCr = false;
          m_lineChars = 0;
          m_digitsEnded = false;
          break;
        }
        // A CR is held back because its LF may arrive in the next piece ("a\r" | "\n"). A CR
        // followed by anything else counts as a line character.
        if (m_pendingCr) LineChar('\r');
        m_pendingCr = c == '\r';
        if (!m_pendingCr) LineChar(c);
        break;
      }
      case Phase::Data: {
        // Passes on at most the rest of the chunk or the rest of the piece, so a chunk that spans
        // several pieces reaches the sink in several calls.
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(m_size, size - i));
        // A refusing sink ends decoding as Truncated. SinkFailed lets callers tell that case apart
        // from a cut-off body.
        if (!sink(data + i, n)) {
          m_sinkFailed = true;
          m_endStatus = ChunkedStatus::Truncated;
          m_phase = Phase::Ended;
          break;
        }
        m_decoded += n;
        m_size -= n;
        i += n;
        if (m_size == 0) {
          m_phase = Phase::DataEnd;
          // The two bytes after the chunk's data are skipped without being read, just as
          // DecodeChunked skips them.
          m_skip = 2;
        }
        break;
      }
      case Phase::DataEnd:
        ++i;
        if (--m_skip == 0) m_phase = Phase::SizeLine;
        break;
      case Phase::Ended:
        break;
    }
  }
  return m_phase != Phase::Ended;
}

// Says what the input amounts to if nothing more arrives. A cut inside a size line or inside data
// is Truncated; a cut between chunks, or in the two bytes after data, is EndOfData, as in
// DecodeChunked.
ChunkedStatus CChunkedDecoder::Finish() const {
  switch (m_phase) {
    case Phase::Ended: return m_endStatus;
    case Phase::SizeLine:
      return m_lineChars == 0 && !m_pendingCr ? ChunkedStatus::EndOfData : ChunkedStatus::Truncated;
    case Phase::Data: return ChunkedStatus::Truncated;
    case Phase::DataEnd: return ChunkedStatus::EndOfData;
  }
  return ChunkedStatus::Truncated;
}

// Decodes in place: data is moved to the front, and since out never passes pos, memmove never
// overwrites unread bytes. "3\r\nabc\r\n0\r\n\r\n" gives "abc", LastChunk, length 3 and stoppedAt
// 8.
ChunkedResult DecodeChunked(std::string& body) {
  ChunkedResult result;
  char* data = body.data();
  const std::size_t total = body.size();
  std::size_t pos = 0;
  std::size_t out = 0;
  for (;;) {
    if (pos >= total || data[pos] == '\0') {
      result.status = ChunkedStatus::EndOfData;
      break;
    }
    const std::string_view rest(data + pos, total - pos);
    const std::size_t lineEnd = rest.find("\r\n");
    if (lineEnd == std::string_view::npos) {
      result.status = ChunkedStatus::Truncated;
      break;
    }
    // The size: hexadecimal digits at the start of the line (an extension after them is ignored).
    std::uint64_t size = 0;
    const std::size_t digits = std::min(lineEnd, kChunkSizeText);
    for (std::size_t k = 0; k < digits; ++k) {
      const int d = platform::HexDigitValue(rest[k]);
      if (d < 0) break;
      size = size * 16 + static_cast<unsigned>(d);
      // Stopping once the size passes the total keeps it from overflowing; the check below then
      // reports Truncated.
      if (size > total) break;  // already longer than any data there is
    }
    if (size == 0) {
      result.status = ChunkedStatus::LastChunk;
      break;
    }
    const std::size_t dataStart = pos + lineEnd + 2;
    // Comparing with total - dataStart avoids overflow; dataStart is at most total because CR LF
    // was found before it.
    if (size > total - dataStart) {
      result.status = ChunkedStatus::Truncated;
      break;
    }
    std::memmove(data + out, data + dataStart, static_cast<std::size_t>(size));
    out += static_cast<std::size_t>(size);
    pos = dataStart + static_cast<std::size_t>(size) + 2;
    // Data that ends right after a chunk's bytes, whether or not CR LF follows, counts as
    // EndOfData.
    if (pos >= total) {
      pos = total;
      result.status = ChunkedStatus::EndOfData;
      break;
    }
  }
  result.stoppedAt = std::min(pos, total);
  result.length = out;
  body.resize(out);
  return result;
}

// The state of the last attempt: its stream (still open), its header and the body bytes that
// came with the header.
struct CMyHttp::Reply {
  std::unique_ptr<CStream> stream;
  ResponseHead head;
  std::string firstPart;
  // Whether this attempt's request carried a Range header, so that a 206 can be checked against
  // it.
  bool usedRange = false;
  NetError headerError = NetError::None;  // why no header came, when none did
};

CMyHttp::CMyHttp(const HttpTunables& tunables) : m_tunables(tunables) {
  // Keeps the body buffer in ReceiveBody from being empty.
  if (m_tunables.bodyPieceSize < 1) m_tunables.bodyPieceSize = 1;
}

void CMyHttp::SetProgressCallback(ProgressCallback callback, void* user) {
  m_progress = std::move(callback);
  m_user = user;
}

// BuildRequest sends it as an open-ended Range; Download puts it back after every call.
void CMyHttp::SetResumeOffset(int offset) { m_resumeOffset = offset; }

// Connect, Send and Receive all get &m_stop and poll it.
void CMyHttp::Stop() { m_stop.store(1, std::memory_order_relaxed); }

// Download reports every failure as HTTP_ERR_CONNECT; Request chooses the code by the stage the
// failure happened at.
int HttpResultCode(const NetFailure& failure, HttpOperation operation) {
  if (failure.ok()) return HTTP_OK;
  if (operation == HttpOperation::Download) return HTTP_ERR_CONNECT;
  switch (failure.stage) {
    case NetStage::Connect: return HTTP_ERR_CONNECT;
    case NetStage::Send: return HTTP_ERR_SEND;
    case NetStage::Reply: return HTTP_ERR_STATUS;
    case NetStage::Body: return HTTP_ERR_CONNECT;
  }
  return HTTP_ERR_CONNECT;
}

// Always returns false so callers can write "return Fail(...)". A later failure overwrites an
// earlier one.
bool CMyHttp::Fail(NetError error, NetStage stage, std::string detail) {
  m_failure = NetFailure{error, stage, std::move(detail)};
  return false;
}

std::unique_ptr<CTcpStream> CMyHttp::ConnectTransport(const UrlParts& target) {
  // An installed connector takes the place of resolving, the proxy and connecting; an invalid
  // socket counts as ConnectFailed for the host.
  if (m_connector) {
    const platform::Socket s = m_connector(target);
    if (s == platform::kInvalidSocket) {
      Fail(NetError::ConnectFailed, NetStage::Connect, target.host);
      return nullptr;
    }
    return std::make_unique<CTcpStream>(s);
  }
  const bool direct = m_proxyType == 0;
  // Type 0 is direct, 1 is an HTTP CONNECT tunnel and 2 is SOCKS5; any other type is refused
  // before anything connects.
  if (!direct && m_proxyType != 1 && m_proxyType != 2) {
    Fail(NetError::ProxyUnsupported, NetStage::Connect, std::to_string(m_proxyType));
    return nullptr;
  }
  auto tcp = std::make_unique<CTcpStream>();
  // The TCP connection goes to the target itself when direct, and to the proxy otherwise.
  const StreamError e = tcp->Connect(direct ? target.host : m_proxyHost,
                                     direct ? target.port : m_proxyPort,
                                     m_tunables.connectTimeoutMs, &m_stop);
  if (e != StreamError::None) {
    Fail(StreamFailure(e), NetStage::Connect, tcp->FailureReason());
    return nullptr;
  }
  if (direct) return tcp;
  std::string detail;
  const NetError tunnel = OpenTunnel(*tcp, target, detail);
  if (tunnel != NetError::None) {
    Fail(tunnel, NetStage::Connect,
         detail.empty() ? m_proxyHost + ":" + std::to_string(m_proxyPort) : detail);
    return nullptr;
  }
  return tcp;
}

std::unique_ptr<CStream> CMyHttp::Connect(const UrlParts& target) {
  std::unique_ptr<CTcpStream> transport = ConnectTransport(target);
  // A plain target uses the transport as it is, and a failed transport passes on as null.
  if (!transport || !target.secure) return transport;
  // The session is agreed with the target itself, also through a tunnel; nothing of the request
  // leaves before its certificate has verified.
  auto tls = std::make_unique<CTlsStream>(std::move(transport), m_tunables.trust);
  const StreamError e =
      tls->Connect(target.host, target.port, m_tunables.connectTimeoutMs, &m_stop);
  if (e != StreamError::None) {
    Fail(StreamFailure(e), NetStage::Connect, tls->FailureReason());
    return nullptr;
  }
  return tls;
}

namespace {

// Why a step of the tunnel's exchange failed: a failed send or receive tells its own cause, a
// short or wrong answer is the proxy's refusal.
NetError TunnelReceiveError(long n) {
  switch (n) {
    case platform::kRecvTimeout: return NetError::ReceiveTimeout;
    case platform::kRecvStopped: return NetError::Stopped;
    case platform::kRecvError: return NetError::ConnectionReset;
    // A closed connection (0) and any other count count as the proxy's refusal.
    default: return NetError::ProxyRefused;
  }
}

}  // namespace

NetError CMyHttp::OpenTunnel(CStream& s, const UrlParts& target, std::string& detail) {
  const int idle = m_tunables.receiveIdleTimeoutMs;
  // A login is sent only when both the user name and the password are non-empty.
  const bool withLogin = !m_proxyUser.empty() && !m_proxyPassword.empty();
  const auto sent = [&](std::string_view bytes) {
    return s.Send(bytes, idle, &m_stop) >= 1;
  };
  const auto sendError = [&] { return Stopped() ? NetError::Stopped : NetError::SendFailed; };
  // Receives exactly `size` bytes of a SOCKS5 answer; the cause when they did not come.
  const auto receive = [&](unsigned char* answer, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
      const long n = s.Receive(answer + got, size - got, idle, &m_stop);
      if (n <= 0) return TunnelReceiveError(n);
      got += static_cast<std::size_t>(n);
    }
    return NetError::None;
  };
  if (m_proxyType == 1) {
    std::string connect = "CONNECT " + target.host + ":" + std::to_string(target.port) +
                          " HTTP/1.0\r\n";
    if (withLogin) {
      connect += "Proxy-Authorization: Basic " +
                 CFileUtil::EncodeBase64(m_proxyUser + ":" + m_proxyPassword) + "\r\n";
    }
    connect += "\r\n";
    if (!sent(connect)) return sendError();
    char answer[kProxyBuffer];
    // The CONNECT answer comes from a single receive and is judged by its first 12 bytes:
    // "HTTP/1.1 200 Connection established" is accepted.
    const long n = s.Receive(answer, sizeof answer, idle, &m_stop);
    if (n <= 0) return TunnelReceiveError(n);
    const std::string_view reply(answer, static_cast<std::size_t>(n));
    const std::string_view status = reply.substr(0, 12);
    if (platform::EqualsNoCaseAscii(status, "HTTP/1.0 200") ||
        platform::EqualsNoCaseAscii(status, "HTTP/1.1 200")) {
      return NetError::None;
    }
    // The detail is the proxy's status line.
    detail = std::string(reply.substr(0, reply.find("\r\n")));
    return NetError::ProxyRefused;
  }
  // SOCKS5: method negotiation, optional user/password login, then a connect by host name.
  unsigned char answer[10];
  NetError got = NetError::None;
  const auto refused = [&](std::string why) {
    detail = "SOCKS5 " + why;
    return NetError::ProxyRefused;
  };
  if (withLogin) {
    // Offers two methods: no authentication (0) and user/password (2).
    if (!sent(std::string_view("\x05\x02\x00\x02", 4))) return sendError();
    if ((got = receive(answer, 2)) != NetError::None) return got;
    if (answer[0] != 0x05) return refused("version " + std::to_string(answer[0]));
    // The proxy picked user/password: the request is version 1, followed by each length and its
    // text, and only the status byte of the answer is checked.
    if (answer[1] == 0x02) {
      // Each length is one byte: longer names are cut rather than sent with a wrong length.
      const std::string user = m_proxyUser.substr(0, 255);
      const std::string password = m_proxyPassword.substr(0, 255);
      std::string login(1, '\x01');
      login.push_back(static_cast<char>(user.size()));
      login += user;
      login.push_back(static_cast<char>(password.size()));
      login += password;
      if (!sent(login)) return sendError();
      if ((got = receive(answer, 2)) != NetError::None) return got;
      if (answer[1] != 0x00) return refused("login refused");
    } else if (answer[1] != 0x00) {
      return refused("method " + std::to_string(answer[1]));
    }
  } else {
    if (!sent(std::string_view("\x05\x01\x00", 3))) return sendError();
    if ((got = receive(answer, 2)) != NetError::None) return got;
    if (answer[0] != 0x05) return refused("version " + std::to_string(answer[0]));
    if (answer[1] != 0x00) return refused("method " + std::to_string(answer[1]));
  }
  const std::string host = target.host.substr(0, 255);
  // CONNECT with address type 3, a domain name, so the proxy resolves the host. The port goes high
  // byte first: 8443 is sent as 0x20 0xFB.
  std::string request("\x05\x01\x00\x03", 4);
  request.push_back(static_cast<char>(host.size()));
  request += host;
  request.push_back(static_cast<char>((target.port >> 8) & 0xff));
  request.push_back(static_cast<char>(target.port & 0xff));
  if (!sent(request)) return sendError();
  // Ten bytes is the size of an answer that carries an IPv4 bound address.
  if ((got = receive(answer, 10)) != NetError::None) return got;
  if (answer[0] != 0x05) return refused("version " + std::to_string(answer[0]));
  if (answer[1] != 0x00) return refused("reply " + std::to_string(answer[1]));
  return NetError::None;
}

std::string CMyHttp::BuildRequest(const UrlParts& target, std::string_view postData,
                                  int postLength, std::string_view referer) const {
  std::string path = target.path;
  // File names of issues may hold Chinese characters; the servers expect them as UTF-8.
  if (path.find(".exe") != std::string::npos && HasLeadByte(path)) {
    const std::size_t slash = path.rfind('/');
    const std::size_t from = slash == std::string::npos ? 0 : slash + 1;
    const std::string utf8 =
        CFileUtil::ConvertCodePage(path.substr(from), platform::kCodePageSystem,
                                   platform::kCodePageUtf8);
    path = path.substr(0, from) + CFileUtil::UrlEncode(utf8);
  }
  std::string r;
  r.reserve(512 + path.size() + postData.size());
  // Any non-zero postLength makes the request a POST, but Content-Length and the body are added
  // only for a positive one.
  r += postLength != 0 ? "POST " : "GET ";
  r += path;
  r += " HTTP/1.1\r\nHost: ";
  r += target.host;
  r += "\r\nAccept: */*\r\nReferer: ";
  r += referer;
  r += "\r\n";
  // An open-ended range starting at the resume offset, for example "Range:bytes=100-".
  if (m_resumeOffset > 0) r += "Range:bytes=" + std::to_string(m_resumeOffset) + "-\r\n";
  if (!m_cookie.empty()) r += "Cookie: " + m_cookie + "\r\n";
  r += "User-Agent: ";
  r += m_userAgent.empty() ? "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)"
                           : m_userAgent;
  r += "\r\nContent-Type: ";
  r += m_contentType.empty() ? "application/x-www-form-urlencoded" : m_contentType;
  r += "\r\nCache-Control: no-cache\r\nConnection: ";
  r += m_connection.empty() ? "close" : m_connection;
  r += "\r\n";
  if (postLength >= 1) r += "Content-Length: " + std::to_string(postLength) + "\r\n";
  r += "\r\n";
  if (postLength > 0) r += postData;
  return r;
}

// Reads until CR LF CR LF. Searching from three bytes back finds a terminator that is split across
// pieces. Body bytes that arrive with the header go into firstPart, and the header together with
// those bytes must fit in 2049 bytes or the result is HeaderTooLong.
NetError CMyHttp::ReadHeader(CStream& s, Reply& reply) {
  std::string buffer;
  buffer.reserve(kHeaderBuffer);
  char piece[kHeaderPiece];
  for (;;) {
    const long n = s.Receive(piece, sizeof piece, m_tunables.receiveIdleTimeoutMs, &m_stop);
    switch (n) {
      // The connection closed before the header ended.
      case 0: return NetError::ConnectionClosed;
      case platform::kRecvTimeout: return NetError::ReceiveTimeout;
      case platform::kRecvStopped: return NetError::Stopped;
      default:
        if (n < 0) return NetError::ConnectionReset;
    }
    if (buffer.size() + static_cast<std::size_t>(n) > kHeaderBuffer - 1) {
      return NetError::HeaderTooLong;
    }
    const std::size_t searchFrom = buffer.size() < 3 ? 0 : buffer.size() - 3;
    buffer.append(piece, static_cast<std::size_t>(n));
    const std::size_t end = buffer.find("\r\n\r\n", searchFrom);
    if (end != std::string::npos) {
      reply.head = ParseResponseHead(std::string_view(buffer).substr(0, end + 4));
      reply.firstPart.assign(buffer, end + 4, std::string::npos);
      return NetError::None;
    }
  }
}

// Returns true with the stream open and the header read, and the caller judges the status. A false
// return leaves the reason in m_failure. Each redirect opens a new connection and sends the
// previous address as Referer.
bool CMyHttp::RunAttempts(std::string_view url, std::string_view postData, int postLength,
                          std::string_view referer, Reply& reply) {
  std::string current(url);
  std::string currentReferer(referer);
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    const UrlParts target = SplitUrl(current);
    reply.stream = Connect(target);
    if (!reply.stream) return false;
    const std::string request = BuildRequest(target, postData, postLength, currentReferer);
    // Set on each attempt, because Download may clear m_resumeOffset between its passes.
    reply.usedRange = m_resumeOffset > 0;
    if (reply.stream->Send(request, m_tunables.receiveIdleTimeoutMs, &m_stop) < 1) {
      reply.stream.reset();
      return Fail(Stopped() ? NetError::Stopped : NetError::SendFailed, NetStage::Send);
    }
    reply.head = ResponseHead();
    reply.firstPart.clear();
    // Without a header the status stays 0, which no operation takes: the reason is kept for it.
    reply.headerError = ReadHeader(*reply.stream, reply);
    // A cookie from any reply, redirects included, replaces the stored one for the requests that
    // follow.
    if (reply.head.setCookie.size() >= kMinCookieLength) m_cookie = reply.head.setCookie;
    // A 404 without Location returns here for the caller to refuse; a 301 with Location is
    // followed; a 200 with Location is taken as it is.
    if (reply.head.location.empty() || reply.head.status == 200) return true;
    reply.stream.reset();
    // What came over TLS never leads to plain text: the request (with its cookie and the
    // address's query) would go out readable to anyone on the way.
    if (target.secure && !SplitUrl(reply.head.location).secure) {
      // Its query stays out of the failure's text, which goes to the log.
      const std::string& to = reply.head.location;
      return Fail(NetError::InsecureRedirect, NetStage::Reply, to.substr(0, to.find('?')));
    }
    // The address that redirected becomes the Referer of the next request.
    currentReferer = current;
    current = reply.head.location;
  }
  return Fail(NetError::TooManyRedirects, NetStage::Reply, std::to_string(kMaxAttempts));
}

bool CMyHttp::FailStatus(const Reply& reply) {
  // A header that never came is reported by its own cause, such as a time-out, rather than as
  // BadStatus "0".
  if (reply.headerError != NetError::None) return Fail(reply.headerError, NetStage::Reply);
  return Fail(NetError::BadStatus, NetStage::Reply, std::to_string(reply.head.status));
}

bool CMyHttp::FailBody(BodyEnd end, NetError refused, std::string detail) {
  switch (end) {
    // A close is the only body end that counts as success, and it returns true so the caller goes
    // on to its own length checks.
    case BodyEnd::Closed: return true;
    case BodyEnd::TimedOut: return Fail(NetError::ReceiveTimeout, NetStage::Body);
    case BodyEnd::Stopped: return Fail(NetError::Stopped, NetStage::Body);
    case BodyEnd::Refused: return Fail(refused, NetStage::Body, std::move(detail));
  }
  return Fail(refused, NetStage::Body, std::move(detail));
}

CMyHttp::BodyEnd CMyHttp::ReceiveChunked(const Reply& reply, CChunkedDecoder& decoder,
                                         const CChunkedDecoder::Sink& sink) {
  // Makes the decoder act as the piece taker; since completeness means the decoder has ended, a
  // time-out after the last chunk counts as a close.
  return ReceiveBody(
      reply,
      [&](const char* data, std::size_t size) {
        decoder.Feed(data, size, sink);
        if (decoder.SinkFailed()) return Take::Refused;
        return decoder.Ended() ? Take::Whole : Take::More;
      },
      [&] { return decoder.Ended(); });
}

CMyHttp::BodyEnd CMyHttp::ReceiveBody(const Reply& reply, const PieceFn& take,
                                      const std::function<bool()>& complete) {
  // Bytes that came with the header go to the taker before anything else is received.
  if (!reply.firstPart.empty()) {
    switch (take(reply.firstPart.data(), reply.firstPart.size())) {
      case Take::More: break;
      case Take::Whole: return BodyEnd::Closed;
      case Take::Refused: return BodyEnd::Refused;
    }
  }
  std::vector<char> piece(static_cast<std::size_t>(m_tunables.bodyPieceSize));
  for (;;) {
    const long n = reply.stream->Receive(piece.data(), piece.size(),
                                         m_tunables.receiveIdleTimeoutMs, &m_stop);
    if (n == platform::kRecvTimeout) {
      // A server that keeps the connection open after the whole announced body has sent it all.
      return complete() ? BodyEnd::Closed : BodyEnd::TimedOut;
    }
    if (n == platform::kRecvStopped) return BodyEnd::Stopped;
    // Zero, or any negative result other than the two above, ends as Closed; whether the body is
    // complete is left to the caller.
    if (n <= 0) return BodyEnd::Closed;
    switch (take(piece.data(), static_cast<std::size_t>(n))) {
      case Take::More: break;
      case Take::Whole: return BodyEnd::Closed;
      case Take::Refused: return BodyEnd::Refused;
    }
    // The stop flag is also checked between pieces, so a stop ends a stream that never goes idle.
    if (Stopped()) return BodyEnd::Stopped;
  }
}

int CMyHttp::Request(std::string_view url, std::string_view postData, int postLength,
                     std::string_view referer, std::string& response) {
  m_failure = NetFailure();
  std::string body;
  // response is replaced only when the whole body arrived; on failure the caller's text is left as
  // it was.
  if (RequestBody(url, postData, postLength, referer, body)) response = std::move(body);
  return HttpResultCode(m_failure, HttpOperation::Request);
}

bool CMyHttp::RequestBody(std::string_view url, std::string_view postData, int postLength,
                          std::string_view referer, std::string& body) {
  Reply reply;
  if (!RunAttempts(url, postData, postLength, referer, reply)) return false;
  // Only a 200 is taken; any other status, or no header at all, is a failure.
  if (reply.head.status != 200) return FailStatus(reply);
  const std::size_t cap = m_tunables.maxRequestBody;
  const std::size_t announced =
      reply.head.contentLength > 0 ? static_cast<std::size_t>(reply.head.contentLength) : 0;
  // A reply larger than any the store sends is refused before it takes the memory.
  if (announced > cap) {
    return Fail(NetError::BodyTooLarge, NetStage::Body, std::to_string(announced));
  }
  BodyEnd end;
  if (IsChunked(reply.head.transferEncoding)) {
    CChunkedDecoder decoder;
    const CChunkedDecoder::Sink keep = [&](const char* data, std::size_t size) {
      // Written as a subtraction so that the sum cannot overflow, which keeps body.size() at or
      // below cap.
      if (size > cap - body.size()) return false;
      body.append(data, size);
      return true;
    };
    end = ReceiveChunked(reply, decoder, keep);
  } else {
    end = ReceiveBody(
        reply,
        [&](const char* data, std::size_t size) {
          if (size > cap - body.size()) return Take::Refused;
          body.append(data, size);
          return Take::More;
        },
        [&] { return announced > 0 && body.size() >= announced; });
  }
  // A reply cut off by the idle time-out or a stop, or beyond the limit, is not a body.
  return FailBody(end, NetError::BodyTooLarge, "over " + std::to_string(cap));
}

int CMyHttp::Download(std::string_view url, std::string_view postData, int postLength,
                      std::string_view referer, std::string_view filePath) {
  m_lastBodyLength = BodyLength::Unknown;
  m_failure = NetFailure();
  // Saved so that falling back to the whole file here does not carry over into the next call.
  const int askedOffset = m_resumeOffset;
  // At most two passes: the second asks for the whole file when a 206 did not continue ours.
  for (int pass = 0; pass < 2; ++pass) {
    Reply reply;
    if (!RunAttempts(url, postData, postLength, referer, reply)) break;
    const int status = reply.head.status;
    if (status != 200 && status != 206) {
      FailStatus(reply);
      break;
    }
    if (status == 206) {
      const ContentRange range = ParseContentRange(reply.head.contentRange);
      // With a resume offset of 100, "bytes 100-999/1000" continues the file, "bytes 0-999/1000"
      // rewrites it from the start, and "bytes 500-999/1000" leads to a second pass with no Range.
      const bool continues = reply.usedRange && range.valid && range.first == m_resumeOffset;
      const bool fromStart = range.valid && range.first == 0;
      if (!continues && !fromStart) {
        // Bytes from elsewhere in the file cannot follow ours: start the file over.
        if (pass > 0) {
          // Even without a Range, the reply still started somewhere other than where the file
          // needs.
          Fail(NetError::RangeMismatch, NetStage::Reply, reply.head.contentRange);
          break;
        }
        // This connection closes before the whole file is requested on a new one.
        reply.stream.reset();
        m_resumeOffset = 0;
        continue;
      }
    }
    // DownloadBody records any failure in m_failure, which the code returned below reflects.
    DownloadBody(reply, filePath);
    break;
  }
  m_resumeOffset = askedOffset;
  return HttpResultCode(m_failure, HttpOperation::Download);
}

bool CMyHttp::DownloadBody(Reply& reply, std::string_view filePath) {
  const int status = reply.head.status;
  const ContentRange range =
      status == 206 ? ParseContentRange(reply.head.contentRange) : ContentRange();
  // A 206 is appended where its range starts (checked by the caller); a 200 to a request with a
  // Range is the whole file and replaces the partial one, which would otherwise hold its first
  // bytes twice.
  long long offset = 0;
  // A 206 with a valid range is written at its first byte. A 206 whose range cannot be read, after
  // a Range was sent, is written at the resume offset. Every other reply starts at 0, and "wb"
  // then truncates the partial file.
  if (status == 206 && range.valid) {
    offset = range.first;
  } else if (status == 206 && reply.usedRange) {
    offset = m_resumeOffset;
  }
  // How many body bytes make it whole, -1 when only the close tells.
  long long expected = -1;
  if (reply.head.contentLength != 0) {
    // A negative Content-Length becomes -2, a count no received total can match. A 206 without
    // Content-Length, such as "bytes 100-199/1000", expects 100 bytes.
    expected = reply.head.contentLength < 0 ? -2 : reply.head.contentLength;
  } else if (range.valid) {
    expected = range.last - range.first + 1;
  }
  const bool chunked = IsChunked(reply.head.transferEncoding);
  if (chunked) expected = -1;  // the last chunk tells, a Content-Length beside it does not count
  // A 206 that ends before the file does leaves the file incomplete, whatever it carried.
  const bool endsTheFile = !range.valid || range.total < 0 || range.last + 1 == range.total;
  // The progress total is offset plus the announced length, or just the offset when no length was
  // announced.
  const long long total = offset + (reply.head.contentLength > 0 ? reply.head.contentLength : 0);

  File file(platform::fs::OpenFile(filePath, offset > 0 ? "ab" : "wb"));
  if (!file) return Fail(NetError::FileError, NetStage::Body, std::string(filePath));
  long long received = 0;
  bool writeFailed = false;
  const auto start = Clock::now();
  // Progress starts only after progressDelayMs, then goes on with every write, and is never
  // reported once a stop is set.
  const auto progressFrom = start + std::chrono::milliseconds(m_tunables.progressDelayMs);
  bool reporting = false;
  const auto wrote = [&](std::size_t n) {
    received += static_cast<long long>(n);
    if (!m_progress || Stopped()) return;
    if (!reporting) reporting = Clock::now() > progressFrom;
    if (reporting) m_progress(m_user, ClampToInt(offset + received), ClampToInt(total));
  };
  const CChunkedDecoder::Sink write = [&](const char* data, std::size_t size) {
    if (!WriteAll(file.get(), data, size)) {
      writeFailed = true;
      return false;
    }
    wrote(size);
    return true;
  };

  BodyEnd end;
  CChunkedDecoder decoder;
  if (chunked) {
    // Decoded as it arrives and written at once: a body of any length costs one piece of memory.
    end = ReceiveChunked(reply, decoder, write);
  } else {
    end = ReceiveBody(
        reply,
        [&](const char* data, std::size_t size) {
          return write(data, size) ? Take::More : Take::Refused;
        },
        [&] { return expected > 0 && received >= expected; });
  }
  // The connection closes before the file does, and the file is closed on every path before the
  // end is judged.
  reply.stream.reset();
  const bool closed = CloseFile(file);
  // A time-out or stop is reported before any file error; a refused write ends as FileError for
  // the path.
  if (!FailBody(end, NetError::FileError, std::string(filePath))) return false;
  if (!closed || writeFailed) return Fail(NetError::FileError, NetStage::Body, std::string(filePath));
  BodyLength length = BodyLength::Unknown;
  // The detail reads like "500 of 1000", or just "500" when the expected count is unknown.
  const auto incomplete = [&](long long want) {
    return Fail(NetError::BodyIncomplete, NetStage::Body,
                std::to_string(received) + (want >= 0 ? " of " + std::to_string(want) : ""));
  };
  if (chunked) {
    const ChunkedStatus chunkEnd = decoder.Finish();
    // A chunked body that breaks off is not a complete file.
    if (chunkEnd == ChunkedStatus::Truncated) return incomplete(-1);
    // Only a last chunk makes the length Known; data that ends between chunks is accepted with an
    // Unknown length.
    if (chunkEnd == ChunkedStatus::LastChunk) length = BodyLength::Known;
    // A chunked 206 must carry exactly the bytes of its range.
    if (range.valid && received != range.last - range.first + 1) {
      return incomplete(range.last - range.first + 1);
    }
  } else if (expected != -1) {
    // A negative Content-Length is no length any body can have.
    if (received != expected) return incomplete(expected);
    length = BodyLength::Known;
  }
  if (!endsTheFile) return Fail(NetError::RangeMismatch, NetStage::Body, reply.head.contentRange);
  // Set only on success; every failure leaves the Unknown set at the start of Download.
  m_lastBodyLength = length;
  return true;
}
