// The embedded HTTP/1.0 server: one thread, one readiness loop, one request per connection. The
// program's own handler answers the self-test path and the memory files; every other request
// goes to the general file rules under a document root, which in the program is the memory file
// prefix and so never touches the disk.
#pragma once

#include "content/ServerError.h"
#include "platform/mapping.h"
#include "platform/socket.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CMyMemFile;

// Whether the document root is a disk folder or only the memory namespace.
enum class RootKind { Virtual, Disk };
// Whether StartServer asks the running server for its self-test page.
enum class SelfTest { Run, Skip };

// Tunables of the server; the defaults are the program's.
struct ServerSettings {
  int port = 8024;                                     // 0 picks a free port (tests)
  int backlog = 5;
  std::chrono::milliseconds startTimeout{60000};       // StartServer's wait for the thread
  std::size_t maxConnections = 64;                     // more at once are answered 503 and closed
  std::size_t fileChunk = 64 * 1024;                   // bytes of a disk file read per send
  std::size_t maxHeaderBytes = 64 * 1024;              // request line and headers together
  long long maxBodyBytes = 1 << 20;                    // a declared body above this is refused
  std::chrono::milliseconds idleTimeout{30000};        // a connection without progress is closed
  std::size_t maxDrainBytes = 64 * 1024;               // unread request bytes discarded at the end
  std::string documentRoot;                            // empty: the memory file prefix
  RootKind rootKind = RootKind::Virtual;
  bool listingAllowed = true;                          // folders without a default are listed
  bool listingIcons = true;                            // listings carry the small image tags
  SelfTest selfTest = SelfTest::Run;
};

// What one server thread knows about itself.
struct CServerContext {
  std::string serverName;    // the host name of the machine
  std::string documentRoot;  // normalised, without a trailing separator
  char separator = '\\';     // "\" for the memory namespace, "/" for a disk root
  RootKind rootKind = RootKind::Virtual;
  bool listingAllowed = true;
  bool listingIcons = true;
  bool listening = false;
  int port = 8024;
  ServerSettings settings;
  CMyMemFile* store = nullptr;
  std::string htmContentType;  // the type registered for ".htm"
  std::string resolvedRoot;    // a disk root with its links resolved (native bytes)
  // Builds the context for `settings` (server name, normalised root).
  static CServerContext Make(const ServerSettings& settings, CMyMemFile* store);
};

// Where the request state machine stands.
enum class RequestState { Request, Header, Body, Done };

// One request as parsed.
struct CRequest {
  std::string peerHost;
  int peerPort = 0;
  std::string method;
  std::string url;        // percent-decoded, without the query
  std::string version;
  std::string arguments;  // the query after the first "?"
  int executeKind = 0;    // 0 none, 1 query or POST, 2 ".srv", 4 ".dll"
  std::map<std::string, std::string> headers;  // names in lower case
  long long bodyReceived = 0;  // body bytes read; no reply uses them, so they are not kept
  long long bodyLength = 0;
  std::string fullPath;   // the target of the general rules
  bool found = false;     // the target exists
  bool isFolder = false;
  std::uint64_t bytesSent = 0;
  std::time_t requestTime = 0;
  bool done = false;
  ServerError refusal = ServerError::None;  // why the request was refused, if it was
  // A header's value (the name is folded to lower case), empty when absent.
  std::string GetHeader(std::string_view name) const;
};

// What the server loop does with a connection after an event.
enum class SocketStep { WaitRead, WaitWrite, Finish, Close };

// One accepted connection with its request and reply.
class CRequestSocket {
 public:
  CRequestSocket(CServerContext& context, platform::Socket socket);
  virtual ~CRequestSocket();
  CRequestSocket(const CRequestSocket&) = delete;
  CRequestSocket& operator=(const CRequestSocket&) = delete;

  // Socket notifications, called by the server loop.
  SocketStep OnReceive();
  SocketStep OnSend();
  void OnClose();
  // Feeds received bytes through the state machine; false when the request passed its limits.
  bool ProcessReceived(const char* data, std::size_t size);
  // Builds the reply into the output buffer; false (the reply is sent by OnSend).
  bool BuildResponse();
  RequestState state() const { return m_state; }
  CRequest* request() { return m_request.get(); }
  // The reply bytes waiting to be sent (a borrowed body included).
  std::string PendingOutput() const;
  // Bytes the connection holds for its reply now (its buffer's capacity; a borrowed body is not
  // counted, it belongs to the store).
  std::size_t BufferBytes() const { return m_capacity; }
  platform::Socket socket() const { return m_socket; }
  // True when the client sent bytes beyond its request (they are discarded before closing).
  bool sentBeyondRequest() const { return m_beyondRequest; }
  void SetPeer(std::string host, int port);

  // Reply helpers: each appends to the output buffer.
  void StartResponse(std::string_view status);
  void AddHeader(std::string_view name, std::string_view text);
  void AddHeader(std::string_view name, long long number);
  void AddError(std::string_view status);
  // Answers the request with the status line of `error` and records why.
  void Refuse(ServerError error);
  void AddText(std::string_view text);
  void AddBytes(const char* data, std::size_t size);

  // The program's own handler; true when it answered.
  virtual bool HandleOwnRequest();
  // Runs a server application target; this one answers "501 Not Implemented".
  virtual bool RunApplication();

 protected:
  CServerContext& m_context;
  // Makes room for `n` more bytes after the output count and answers where they go.
  char* Reserve(std::size_t n);
  void Advance(std::size_t n) { m_outputCount += n; }
  // Sends `size` bytes that stay valid while `keep` lives after the buffered reply, without
  // copying them.
  void AddBorrowedBytes(const char* data, std::size_t size, std::shared_ptr<const void> keep);
  // Sends `size` bytes of a mapped issue file that `keep` holds mapped, a chunk at a time, each
  // copied out before it is sent: a file cut shorter meanwhile ends the reply short of its
  // length instead of faulting.
  void AddMappedBytes(const char* data, std::size_t size,
                      std::shared_ptr<const platform::CFileMapping> keep);
  // True when the Host the request names is this server (or the request names none).
  bool HostIsLoopback() const;

 private:
  void EnsureRequest();
  bool GetLine(const char* data, std::size_t count, std::size_t& index);
  void ProcessLine();
  bool HasDeclaredBody();
  void AddToBody(const char* data, std::size_t count, std::size_t index);
  void ApplyGeneralRules();
  bool FindTarget();
  bool ResolvesInsideRoot(const std::string& path) const;
  bool CheckDefault(std::string_view names, bool isApplication);
  std::string PathToUrl(std::string_view path) const;
  bool IsServerApplication();
  bool AddHeading();
  void AddFirstContent();
  void AddContentType();
  void AddListing();
  void CloseFile();

  platform::Socket m_socket;
  std::unique_ptr<CRequest> m_request;
  std::unique_ptr<char[]> m_buffer;  // grows with the reply; empty until a reply is built
  std::size_t m_capacity = 0;
  std::size_t m_outputCount = 0;
  std::size_t m_sendOffset = 0;
  const char* m_borrowed = nullptr;  // bytes sent after the buffer without a copy
  std::size_t m_borrowedSize = 0;
  std::size_t m_borrowedSent = 0;
  std::shared_ptr<const void> m_borrowedKeep;
  const char* m_mapped = nullptr;  // mapped bytes not yet copied out for sending
  std::size_t m_mappedLeft = 0;
  std::shared_ptr<const platform::CFileMapping> m_mappedKeep;
  std::string m_currentLine;
  RequestState m_state = RequestState::Request;
  std::FILE* m_file = nullptr;
  std::uint64_t m_fileLeft = 0;  // bytes of the open file not yet read
  std::size_t m_headerBytes = 0;
  std::string m_peerHost;
  int m_peerPort = 0;
  bool m_killed = false;
  bool m_beyondRequest = false;
};

// The connection class the server creates: its handler answers the self-test path and the
// memory files of the store.
class CMyRequestSocket : public CRequestSocket {
 public:
  using CRequestSocket::CRequestSocket;
  bool HandleOwnRequest() override;
  // Server applications are never run; nothing is written.
  bool RunApplication() override;
};

// The listening socket of a server thread.
class CListenSocket {
 public:
  explicit CListenSocket(CServerContext& context) : m_context(context) {}
  ~CListenSocket();
  // Listens on 127.0.0.1 at the context's port; false with `error` saying why otherwise.
  bool Listen(ServerError* error);
  // Accepts one pending connection into a new connection object; null when none is pending.
  std::unique_ptr<CRequestSocket> OnAccept();
  platform::Socket handle() const { return m_handle; }

 private:
  CServerContext& m_context;
  platform::Socket m_handle = platform::kInvalidSocket;
};

// The server thread's work: listen, report to the store, run the loop until stopped.
class CHttpServer {
 public:
  // Told once, on the server thread, whether the server listens (ServerError::None, with its
  // port) or why it does not.
  using ReportFn = std::function<void(ServerError error, int port)>;
  CHttpServer(CMyMemFile& store, const ServerSettings& settings, ReportFn report);
  ~CHttpServer();
  // The thread procedure.
  void Run();
  // Ends Run from another thread.
  void Stop();
  // The text of the last listen failure (kept, never shown).
  const std::string& listenError() const { return m_listenError; }
  // Why the server does not run (ServerError::None while it listens or before Run).
  ServerError StartError() const { return m_startError.load(); }
  // Connections open now, and connections refused because the cap was reached.
  std::size_t OpenConnections() const { return m_open.load(); }
  std::size_t RefusedConnections() const { return m_refused.load(); }

 private:
  struct Connection;
  void AcceptAll();
  void Handle(Connection* c, unsigned events);
  void Apply(Connection* c, SocketStep step);
  void Drop(Connection* c, bool graceful);
  void Touch(Connection* c);
  int NextTimeout();
  void ExpireIdle();
  bool RefuseOverCap();

  CServerContext m_context;
  ReportFn m_report;
  std::unique_ptr<CListenSocket> m_listen;
  platform::CPoller m_poller;
  std::atomic<bool> m_stop{false};
  std::list<Connection*> m_byActivity;  // least recently active first
  std::atomic<std::size_t> m_open{0};
  std::atomic<std::size_t> m_refused{0};
  std::string m_listenError;
  std::atomic<ServerError> m_startError{ServerError::None};
};

// Percent-decodes a URL: "%%" is "%", "%" and two hex digits the byte; "+" stays.
std::string DecodeUrl(std::string_view url);
// "Tue, 08 Dec 2026 21:30:05 GMT" for a time in seconds since 1970.
std::string FormatHttpDate(std::int64_t seconds);
// The time of an HTTP date in its three forms (RFC 1123, RFC 850, asctime), none when invalid.
std::optional<std::int64_t> ParseHttpDate(std::string_view text);
// root + url normalised as a full path (separators, "." and ".."); `inside` tells whether it
// stays inside the root. False when it cannot be formed.
bool UrlToPath(std::string_view root, char separator, std::string_view url, std::string& path,
               bool& inside);
