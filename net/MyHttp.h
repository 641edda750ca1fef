// The program's one HTTP/1.1 client: one connection per attempt, redirects, one cookie, resumed
// downloads, chunked bodies, progress, a stop from another thread, and HTTP-proxy or SOCKS5
// tunnels. "https://" addresses go over a TLS stream (net/Stream.h), directly or through either
// tunnel, with the same request bytes; a certificate that does not verify is a connection
// failure, and a redirect from https to http is never followed. One object serves one
// operation (a request or a transfer) and is then destroyed.
#pragma once

#include "net/NetError.h"
#include "net/Stream.h"
#include "platform/socket.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// Result codes of Request and Download.
inline constexpr int HTTP_OK = 100;           // body received / file complete
inline constexpr int HTTP_ERR_CONNECT = 101;  // connect or tunnel failed; any failure of Download
inline constexpr int HTTP_ERR_SEND = 102;     // the request could not be sent
inline constexpr int HTTP_ERR_STATUS = 103;   // the final status is not 200

// The client's two operations.
enum class HttpOperation { Request, Download };
// The result code an operation returns for `failure`: HTTP_OK without one; for a Download
// HTTP_ERR_CONNECT whatever failed; for a Request by the step: HTTP_ERR_CONNECT for the
// connection and the body, HTTP_ERR_SEND for sending, HTTP_ERR_STATUS for the reply header.
int HttpResultCode(const NetFailure& failure, HttpOperation operation);

// Time-outs and piece sizes of the client; the defaults are the production values.
struct HttpTunables {
  int connectTimeoutMs = 30000;      // a connect (to the server or the proxy) gives up after this
  int receiveIdleTimeoutMs = 60000;  // a reply that stays silent this long has failed
  int bodyPieceSize = 1024;          // bytes asked of each receive of the body
  int progressDelayMs = 2000;        // no progress is reported during the first part of a body
  // A Request body (a record, a list or a category reply, all small) larger than this fails.
  std::size_t maxRequestBody = 8u << 20;
  // What https servers' certificates are checked against: the system's store, and the authority
  // MURAVEL_TRUST_CA_FILE names (tests, the stand-in store).
  StreamTrust trust;
};

// A URL split the client's way; host and path are cut to their capacities.
struct UrlParts {
  static constexpr std::size_t kHostCapacity = 128;   // bytes, with the terminating zero
  static constexpr std::size_t kPathCapacity = 1024;  // bytes, with the terminating zero
  std::string host;  // no port
  std::string path;  // from the first single "/", query included
  int port = 80;     // 443 for https unless the URL names one
  bool secure = false;  // the scheme is "https" (in any case): the stream is TLS
};

// The parsed reply header; texts are cut to their capacities.
struct ResponseHead {
  static constexpr std::size_t kTransferEncodingCapacity = 64;
  static constexpr std::size_t kLocationCapacity = 1024;
  static constexpr std::size_t kSetCookieCapacity = 1024;
  static constexpr std::size_t kContentRangeCapacity = 128;
  int status = 0;         // 0 when there was no header
  int contentLength = 0;  // 0 when absent
  std::string transferEncoding;
  std::string location;   // Content-Location, replaced by Location when present
  std::string setCookie;
  std::string contentRange;  // "bytes FIRST-LAST/TOTAL" of a 206
};

// The byte range a 206 reply says it carries.
struct ContentRange {
  bool valid = false;       // "bytes FIRST-LAST/TOTAL" (TOTAL may be "*") with FIRST <= LAST
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t total = -1;  // -1 when the server wrote "*"
};

// Why chunked decoding stopped.
enum class ChunkedStatus {
  LastChunk,  // the zero-size chunk was reached
  EndOfData,  // the data ended (or a zero byte stood) where a chunk-size line was due
  Truncated,  // a size line without CR LF, or a chunk longer than the data left
};

// What DecodeChunked did.
struct ChunkedResult {
  ChunkedStatus status = ChunkedStatus::EndOfData;
  std::size_t length = 0;     // decoded bytes, now at the start of the buffer
  std::size_t stoppedAt = 0;  // offset in the encoded data where decoding stopped
};

// Decodes a chunked body piece by piece as it arrives, by the same rules as DecodeChunked; it
// keeps only a few counters between pieces, so a body of any length costs no memory.
class CChunkedDecoder {
 public:
  // Receives each run of decoded bytes; false stops decoding (the bytes could not be kept).
  using Sink = std::function<bool(const char* data, std::size_t size)>;
  // Feeds received bytes; false once decoding has ended (last chunk, a zero byte where a size
  // line was due, or the sink refused), after which further bytes are ignored.
  bool Feed(const char* data, std::size_t size, const Sink& sink);
  // How decoding stands when no more bytes come.
  ChunkedStatus Finish() const;
  // True once the zero-size chunk or a zero byte ended decoding, or the sink refused.
  bool Ended() const { return m_phase == Phase::Ended; }
  // True when the sink refused a run.
  bool SinkFailed() const { return m_sinkFailed; }
  // Decoded bytes handed to the sink so far.
  std::uint64_t Decoded() const { return m_decoded; }

 private:
  enum class Phase { SizeLine, Data, DataEnd, Ended };
  void LineChar(char c);
  Phase m_phase = Phase::SizeLine;
  ChunkedStatus m_endStatus = ChunkedStatus::EndOfData;
  std::uint64_t m_size = 0;     // the size being read, then the bytes of the chunk still due
  std::size_t m_lineChars = 0;  // characters of the size line so far
  bool m_digitsEnded = false;
  bool m_pendingCr = false;     // the size line's last byte so far is a CR
  int m_skip = 0;               // bytes after a chunk's data still to skip
  std::uint64_t m_decoded = 0;
  bool m_sinkFailed = false;
};

// Reads a Content-Range value ("bytes 100-7999/8000").
ContentRange ParseContentRange(std::string_view value);

// Splits a URL by the client's character rules (user skipped; port 80 by default, 443 for
// https).
UrlParts SplitUrl(std::string_view url);
// Parses a reply header (the bytes up to and including the blank line).
ResponseHead ParseResponseHead(std::string_view header);
// Decodes a chunked body in place; `body` is cut to the decoded bytes. Never reads past them.
ChunkedResult DecodeChunked(std::string& body);

class CMyHttp {
 public:
  // Progress of a Download: (user value, bytes so far, total bytes), resume offset included.
  using ProgressCallback = std::function<void(void* user, int bytesSoFar, int totalBytes)>;
  // Replaces the TCP connection (and any tunnel): the connected socket for a target,
  // kInvalidSocket for a failed connect. An https target still gets its TLS session over it.
  using Connector = std::function<platform::Socket(const UrlParts& target)>;

  explicit CMyHttp(const HttpTunables& tunables = HttpTunables());
  CMyHttp(const CMyHttp&) = delete;
  CMyHttp& operator=(const CMyHttp&) = delete;

  // GET (postLength 0) or POST of `url`; on HTTP_OK `response` holds the body, else unchanged.
  int Request(std::string_view url, std::string_view postData, int postLength,
              std::string_view referer, std::string& response);
  // Like Request, but the body goes to `filePath` (appended from the resume offset on). A 206
  // is appended only when its range starts at the resume offset; otherwise the file is asked for
  // again without a range and written from its start.
  int Download(std::string_view url, std::string_view postData, int postLength,
               std::string_view referer, std::string_view filePath);

  // Installs the progress callback and the user value passed back to it.
  void SetProgressCallback(ProgressCallback callback, void* user);
  // Bytes already on disk: a Range is asked for and the file is appended to when > 0.
  void SetResumeOffset(int offset);
  // Asks a running operation to end; callable from any thread, seen within a second.
  void Stop();
  // Why the last Request or Download failed (NetError::None after HTTP_OK).
  const NetFailure& LastError() const { return m_failure; }
  // Whether the last Download's HTTP_OK came with a checked length (Content-Length, a 206 range
  // or the last chunk) or only from the peer closing the connection.
  enum class BodyLength { Known, Unknown };
  BodyLength LastBodyLength() const { return m_lastBodyLength; }

  // Proxy: 0 direct, 1 HTTP proxy (CONNECT), 2 SOCKS5.
  void SetProxyType(int type) { m_proxyType = type; }
  void SetProxyHost(std::string_view host) { m_proxyHost = host; }
  void SetProxyPort(int port) { m_proxyPort = port; }
  void SetProxyUser(std::string_view user) { m_proxyUser = user; }
  void SetProxyPassword(std::string_view password) { m_proxyPassword = password; }
  // Header values; empty means the default.
  void SetConnection(std::string_view value) { m_connection = value; }
  void SetUserAgent(std::string_view value) { m_userAgent = value; }
  void SetContentType(std::string_view value) { m_contentType = value; }
  // The cookie kept from the last long enough Set-Cookie of this operation.
  const std::string& GetCookie() const { return m_cookie; }
  // Test seam: prepared connections instead of real ones.
  void SetConnector(Connector connector) { m_connector = std::move(connector); }

 private:
  struct Reply;
  // How receiving a body ended.
  enum class BodyEnd { Closed, TimedOut, Refused, Stopped };

  // Records a failure; always false.
  bool Fail(NetError error, NetStage stage, std::string detail = {});
  // Runs the attempts up to the final reply header; false (failure recorded) when no attempt
  // got that far.
  bool RunAttempts(std::string_view url, std::string_view postData, int postLength,
                   std::string_view referer, Reply& reply);
  // Connects to the target (or through the proxy), with TLS for an https target; null with the
  // failure recorded.
  std::unique_ptr<CStream> Connect(const UrlParts& target);
  // The connection to the target or the proxy, before any tunnel; null with the failure recorded.
  std::unique_ptr<CTcpStream> ConnectTransport(const UrlParts& target);
  NetError OpenTunnel(CStream& s, const UrlParts& target, std::string& detail);
  std::string BuildRequest(const UrlParts& target, std::string_view postData, int postLength,
                           std::string_view referer) const;
  // Reads and parses the reply header; NetError::None when a whole header arrived.
  NetError ReadHeader(CStream& s, Reply& reply);
  // The failure of a final reply whose status the operation does not take.
  bool FailStatus(const Reply& reply);
  // What a body's receiver says after each piece.
  enum class Take { More, Whole, Refused };
  using PieceFn = std::function<Take(const char* data, std::size_t size)>;
  // Hands the first part and then every received piece to `take` until the peer closes, `take`
  // has the whole body or refuses it, the peer stays silent or a stop comes. `complete` tells
  // whether silence after the pieces so far still counts as the end.
  BodyEnd ReceiveBody(const Reply& reply, const PieceFn& take,
                      const std::function<bool()>& complete);
  // ReceiveBody for a chunked body: every piece through `decoder`, the decoded bytes to `sink`.
  BodyEnd ReceiveChunked(const Reply& reply, CChunkedDecoder& decoder,
                         const CChunkedDecoder::Sink& sink);
  // Request's work: true with the whole body, false with the failure recorded.
  bool RequestBody(std::string_view url, std::string_view postData, int postLength,
                   std::string_view referer, std::string& body);
  // Records why a body did not end with the peer's close; `refused` is the cause of a refusal.
  bool FailBody(BodyEnd end, NetError refused, std::string detail = {});
  bool DownloadBody(Reply& reply, std::string_view filePath);
  bool Stopped() const { return m_stop.load(std::memory_order_relaxed) != 0; }

  HttpTunables m_tunables;
  ProgressCallback m_progress;
  int m_proxyType = 0;
  std::string m_proxyHost;
  int m_proxyPort = 0;
  std::string m_proxyUser;
  std::string m_proxyPassword;
  void* m_user = nullptr;
  std::atomic<int> m_stop{0};
  int m_resumeOffset = 0;
  BodyLength m_lastBodyLength = BodyLength::Unknown;
  NetFailure m_failure;
  std::string m_cookie;
  std::string m_connection;
  std::string m_userAgent;
  std::string m_contentType;
  Connector m_connector;
};
