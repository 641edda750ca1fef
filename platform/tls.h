// TLS client sessions over a connected stream socket (platform/socket.h): the server's
// certificate is checked against the system's trust store (and, when the caller names one, one
// more authority's certificate file, for tests and the stand-in store), the server's name is sent
// (SNI, for names, not for addresses) and must be the one the certificate names, and only TLS 1.2
// or newer is spoken. Waits are bounded as those of platform/socket.h are: every call takes a
// time-out and an optional stop flag, looked at at least every kStopPollMs. Failures are plain
// results with a reason in words, never exceptions.
#pragma once

#include "platform/socket.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// How a handshake ended.
enum class TlsStatus {
  Ok,           // the session is up and the server's certificate verified for the host
  Certificate,  // the certificate does not verify (unknown authority, expired, other name...)
  Handshake,    // the peer does not speak TLS 1.2 or newer, or broke off the handshake
  TimedOut,     // no handshake within the time-out
  Stopped,      // the stop flag was raised
  Setup,        // the trust store or the session could not be set up
};

// What to trust besides the system's store.
struct TlsTrust {
  // A PEM file of authorities trusted too (empty: the system's store alone). A file that cannot
  // be read adds nothing.
  std::string extraAuthorityFile;
};

// The server side's certificate and key (PEM files), for test peers inside the program's own
// test and fuzz programs.
struct TlsIdentity {
  std::string certificateFile;
  std::string keyFile;
};

// One session (the client's, or a test server's); the socket stays the caller's (closed after
// the session ends).
class TlsSession {
 public:
  TlsSession();
  ~TlsSession();
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  // Runs the handshake over the connected socket `s` for `host` (a name or a dotted address)
  // within timeoutMs (<= 0: no limit). Anything but Ok leaves the session unusable; Reason()
  // tells why.
  TlsStatus Handshake(Socket s, const std::string& host, const TlsTrust& trust, int timeoutMs,
                      const std::atomic<int>* stop = nullptr);
  // The server's side of a handshake over `s` with `identity` (tests and fuzz targets).
  TlsStatus ServerHandshake(Socket s, const TlsIdentity& identity, int timeoutMs,
                            const std::atomic<int>* stop = nullptr);
  // Why the handshake failed, in words (empty after Ok).
  const std::string& Reason() const;
  // Sends every byte: data.size(), or kSendError as SendAll does.
  long Send(std::string_view data, int timeoutMs, const std::atomic<int>* stop = nullptr);
  // Receives up to `size` bytes: the count, 0 when the peer ended the session or closed the
  // connection, or kRecvError, kRecvTimeout, kRecvStopped as Recv does.
  long Recv(void* buffer, std::size_t size, int idleTimeoutMs,
            const std::atomic<int>* stop = nullptr);
  // Tells the peer that no more data comes (without waiting for its answer); the session ends.
  void Close();
  // The server's own certificate as PEM text (empty before a handshake).
  std::string PeerCertificatePem() const;
  // The protocol version agreed ("TLS1.3"), empty before a handshake.
  std::string Version() const;

 private:
  TlsStatus RunHandshake(Socket s, int timeoutMs, const std::atomic<int>* stop);
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// Words for a status ("certificate", "handshake", ...).
const char* to_string(TlsStatus status);

}  // namespace platform
