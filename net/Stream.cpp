/*
 * Provides the byte streams the HTTP client talks through: a plain TCP stream over the platform's
 * socket calls, and a secure stream that runs a session over a TCP transport it owns. Connect
 * returns a StreamError and keeps a readable reason for the failure. Send and Receive return the
 * platform's error values until a connection is up. ReceiveExact loops Receive on any stream until
 * the buffer is full. The trust file for the secure stream can come from an environment variable.
 */
#include "net/Stream.h"

#include <cstdint>
#include <cstdlib>

const char* to_string(StreamError error) {
  switch (error) {
    case StreamError::None: return "none";
    case StreamError::NoHost: return "no host";
    case StreamError::Resolve: return "resolve";
    case StreamError::Refused: return "refused";
    case StreamError::TimedOut: return "timed out";
    case StreamError::Connect: return "connect";
    case StreamError::Stopped: return "stopped";
    case StreamError::Certificate: return "certificate";
    case StreamError::Handshake: return "handshake";
  }
  // Fallback for values outside the named enumerators.
  return "unknown";
}

std::string StreamTrust::FromEnvironment() {
  const char* file = std::getenv("MURAVEL_TRUST_CA_FILE");
  // An unset or empty variable gives an empty path.
  return file && *file ? file : "";
}

bool CStream::ReceiveExact(void* buffer, std::size_t size, int idleTimeoutMs,
                           const std::atomic<int>* stop) {
  auto* p = static_cast<char*>(buffer);
  std::size_t got = 0;
  while (got < size) {
    // A call may return fewer bytes than asked. The idle time-out applies to each call, not to the
    // whole read, so a slow but steady peer can take longer in total.
    const long n = Receive(p + got, size - got, idleTimeoutMs, stop);
    // A zero or negative result ends the read with false. Bytes already received stay in the
    // buffer, but their count is not reported.
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

CTcpStream::~CTcpStream() { Close(); }

StreamError CTcpStream::Connect(const std::string& host, int port, int timeoutMs,
                                const std::atomic<int>* stop) {
  // Closing first lets a stream reconnect without keeping its previous socket; the old reason is
  // cleared too.
  Close();
  m_reason.clear();
  if (host.empty()) return StreamError::NoHost;
  std::uint32_t address = 0;
  // Only an IPv4 address is looked up.
  if (!platform::ResolveIPv4(host, address)) {
    m_reason = host;
    return StreamError::Resolve;
  }
  platform::ConnectError why = platform::ConnectError::None;
  m_socket = platform::TcpConnect(address, port, timeoutMs, stop, &why);
  if (m_socket != platform::kInvalidSocket) return StreamError::None;
  // Connect failures name "host:port", while lookup failures above name the host alone.
  m_reason = host + ":" + std::to_string(port);
  switch (why) {
    case platform::ConnectError::Refused: return StreamError::Refused;
    case platform::ConnectError::TimedOut: return StreamError::TimedOut;
    case platform::ConnectError::Stopped: return StreamError::Stopped;
    // Every other platform reason becomes the generic Connect error.
    default: return StreamError::Connect;
  }
}

long CTcpStream::Send(std::string_view data, int timeoutMs, const std::atomic<int>* stop) {
  if (m_socket == platform::kInvalidSocket) return platform::kSendError;
  return platform::SendAll(m_socket, data, timeoutMs, stop);
}

long CTcpStream::Receive(void* buffer, std::size_t size, int idleTimeoutMs,
                         const std::atomic<int>* stop) {
  if (m_socket == platform::kInvalidSocket) return platform::kRecvError;
  return platform::Recv(m_socket, buffer, size, idleTimeoutMs, stop);
}

void CTcpStream::Close() {
  platform::CloseSocket(m_socket);
  // Marking the socket invalid makes later Send and Receive calls return errors.
  m_socket = platform::kInvalidSocket;
}

// A null transport is replaced by a new, unconnected one, so m_transport is never null.
CTlsStream::CTlsStream(std::unique_ptr<CTcpStream> transport, StreamTrust trust)
    : m_transport(transport ? std::move(transport) : std::make_unique<CTcpStream>()),
      m_trust(std::move(trust)) {}

CTlsStream::~CTlsStream() { Close(); }

StreamError CTlsStream::Connect(const std::string& host, int port, int timeoutMs,
                                const std::atomic<int>* stop) {
  m_up = false;
  m_reason.clear();
  // A transport that is already open, for example one the caller connected, is used as it is, and
  // no new connection is made.
  if (!m_transport->IsOpen()) {
    const StreamError e = m_transport->Connect(host, port, timeoutMs, stop);
    if (e != StreamError::None) {
      m_reason = m_transport->FailureReason();
      return e;
    }
  }
  platform::TlsTrust trust;
  trust.extraAuthorityFile = m_trust.extraAuthorityFile;
  const platform::TlsStatus status =
      m_session.Handshake(m_transport->Socket(), host, trust, timeoutMs, stop);
  if (status == platform::TlsStatus::Ok) {
    m_up = true;
    return StreamError::None;
  }
  // The reason joins "host:port" with the session's own reason.
  m_reason = host + ":" + std::to_string(port) + ": " + m_session.Reason();
  // The transport is closed on failure, so the next Connect dials a fresh connection instead of
  // reusing this socket.
  m_transport->Close();
  switch (status) {
    case platform::TlsStatus::Certificate: return StreamError::Certificate;
    case platform::TlsStatus::Stopped: return StreamError::Stopped;
    default: return StreamError::Handshake;
  }
}

long CTlsStream::Send(std::string_view data, int timeoutMs, const std::atomic<int>* stop) {
  if (!m_up) return platform::kSendError;
  return m_session.Send(data, timeoutMs, stop);
}

long CTlsStream::Receive(void* buffer, std::size_t size, int idleTimeoutMs,
                         const std::atomic<int>* stop) {
  if (!m_up) return platform::kRecvError;
  return m_session.Recv(buffer, size, idleTimeoutMs, stop);
}

void CTlsStream::Close() {
  // The session is closed only after a successful handshake; the transport is closed in every
  // case.
  if (m_up) m_session.Close();
  m_up = false;
  m_transport->Close();
}
