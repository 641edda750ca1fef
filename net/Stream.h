// The connection seam of the HTTP client: one small stream interface (connect, send, receive
// with an idle time-out and a stop flag, close) with a plain TCP stream and a TLS stream. A TLS
// stream runs over a TCP stream, which it connects itself or takes already connected (through a
// proxy's tunnel). Every wait is bounded; failures are plain results with a reason in words.
#pragma once

#include "platform/socket.h"
#include "platform/tls.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// Why a stream could not be opened.
enum class StreamError {
  None,
  NoHost,       // no host was named
  Resolve,      // the host name gives no address
  Refused,      // nothing listens at the port
  TimedOut,     // no connection within the time-out
  Connect,      // the connection failed otherwise
  Stopped,      // the stop flag was raised while connecting
  Certificate,  // the server's certificate does not verify for the host
  Handshake,    // no TLS session could be agreed (or none within the time-out)
};

// Words for a stream error ("certificate", ...).
const char* to_string(StreamError error);

// What a TLS stream trusts besides the system's store. The production default names nothing
// more; the environment variable MURAVEL_TRUST_CA_FILE adds one authority (tests, the
// stand-in store).
struct StreamTrust {
  std::string extraAuthorityFile = FromEnvironment();
  // The authority file the environment names, empty when none.
  static std::string FromEnvironment();
};

class CStream {
 public:
  virtual ~CStream() = default;
  // Opens the stream to host:port within timeoutMs (<= 0: no limit).
  virtual StreamError Connect(const std::string& host, int port, int timeoutMs,
                              const std::atomic<int>* stop) = 0;
  // Sends every byte: data.size(), or platform::kSendError (failed, peer not reading for
  // timeoutMs, or stopped).
  virtual long Send(std::string_view data, int timeoutMs, const std::atomic<int>* stop) = 0;
  // Receives up to `size` bytes: the count, 0 when the peer ended, or platform::kRecvError,
  // kRecvTimeout (nothing for idleTimeoutMs) or kRecvStopped.
  virtual long Receive(void* buffer, std::size_t size, int idleTimeoutMs,
                       const std::atomic<int>* stop) = 0;
  // Ends the stream (nothing is waited for); a closed stream sends and receives nothing.
  virtual void Close() = 0;
  // Whether the stream is open.
  virtual bool IsOpen() const = 0;
  // Why the last Connect failed, in words (empty after a success).
  const std::string& FailureReason() const { return m_reason; }

  // Receives exactly `size` bytes (a protocol's fixed-size answer); false when fewer arrived.
  bool ReceiveExact(void* buffer, std::size_t size, int idleTimeoutMs,
                    const std::atomic<int>* stop);

 protected:
  std::string m_reason;
};

// A plain TCP connection.
class CTcpStream final : public CStream {
 public:
  CTcpStream() = default;
  // Takes a connected socket (it is closed with the stream).
  explicit CTcpStream(platform::Socket s) : m_socket(s) {}
  ~CTcpStream() override;
  CTcpStream(const CTcpStream&) = delete;
  CTcpStream& operator=(const CTcpStream&) = delete;

  StreamError Connect(const std::string& host, int port, int timeoutMs,
                      const std::atomic<int>* stop) override;
  long Send(std::string_view data, int timeoutMs, const std::atomic<int>* stop) override;
  long Receive(void* buffer, std::size_t size, int idleTimeoutMs,
               const std::atomic<int>* stop) override;
  void Close() override;
  bool IsOpen() const override { return m_socket != platform::kInvalidSocket; }
  // The connected socket (kInvalidSocket when closed).
  platform::Socket Socket() const { return m_socket; }

 private:
  platform::Socket m_socket = platform::kInvalidSocket;
};

// A TLS session over a TCP stream: the certificate verified for the host, TLS 1.2 or newer.
class CTlsStream final : public CStream {
 public:
  // Over `transport`: connected already (a proxy's tunnel) or connected by Connect.
  explicit CTlsStream(std::unique_ptr<CTcpStream> transport, StreamTrust trust = StreamTrust());
  ~CTlsStream() override;
  CTlsStream(const CTlsStream&) = delete;
  CTlsStream& operator=(const CTlsStream&) = delete;

  // Connects the transport when it is not connected yet (port is then used), then runs the
  // handshake for `host` within timeoutMs. Certificate failures keep their reason.
  StreamError Connect(const std::string& host, int port, int timeoutMs,
                      const std::atomic<int>* stop) override;
  long Send(std::string_view data, int timeoutMs, const std::atomic<int>* stop) override;
  long Receive(void* buffer, std::size_t size, int idleTimeoutMs,
               const std::atomic<int>* stop) override;
  void Close() override;
  bool IsOpen() const override { return m_up; }
  // The server's certificate as PEM text (after a handshake).
  std::string PeerCertificatePem() const { return m_session.PeerCertificatePem(); }
  // The protocol version agreed ("TLS1.3"; empty when not open).
  std::string Version() const { return m_session.Version(); }

 private:
  std::unique_ptr<CTcpStream> m_transport;
  StreamTrust m_trust;
  platform::TlsSession m_session;
  bool m_up = false;
};
