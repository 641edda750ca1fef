#include "platform/tls.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// TLS 1.2 and 1.3 only, with the library's usual choice of ciphers for them.
constexpr char kPriorities[] = "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2";

bool Stopped(const std::atomic<int>* stop) {
  return stop != nullptr && stop->load(std::memory_order_relaxed) != 0;
}

long long ElapsedMs(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// Loading the system's store takes a while: one set of credentials per extra authority file,
// kept for the life of the process (sessions only read them).
gnutls_certificate_credentials_t Credentials(const std::string& extraAuthorityFile) {
  static std::mutex lock;
  static auto* const cache = new std::map<std::string, gnutls_certificate_credentials_t>();
  std::lock_guard<std::mutex> hold(lock);
  const auto found = cache->find(extraAuthorityFile);
  if (found != cache->end()) return found->second;
  gnutls_certificate_credentials_t credentials = nullptr;
  if (gnutls_certificate_allocate_credentials(&credentials) != GNUTLS_E_SUCCESS) return nullptr;
  // A machine without a store trusts nothing but the extra file: every other peer fails.
  gnutls_certificate_set_x509_system_trust(credentials);
  if (!extraAuthorityFile.empty()) {
    gnutls_certificate_set_x509_trust_file(credentials, extraAuthorityFile.c_str(),
                                           GNUTLS_X509_FMT_PEM);
  }
  (*cache)[extraAuthorityFile] = credentials;
  return credentials;
}

gnutls_certificate_credentials_t ServerCredentials(const TlsIdentity& identity) {
  static std::mutex lock;
  static auto* const cache =
      new std::map<std::pair<std::string, std::string>, gnutls_certificate_credentials_t>();
  std::lock_guard<std::mutex> hold(lock);
  const auto key = std::make_pair(identity.certificateFile, identity.keyFile);
  const auto found = cache->find(key);
  if (found != cache->end()) return found->second;
  gnutls_certificate_credentials_t credentials = nullptr;
  if (gnutls_certificate_allocate_credentials(&credentials) != GNUTLS_E_SUCCESS) return nullptr;
  if (gnutls_certificate_set_x509_key_file(credentials, identity.certificateFile.c_str(),
                                           identity.keyFile.c_str(),
                                           GNUTLS_X509_FMT_PEM) < 0) {
    gnutls_certificate_free_credentials(credentials);
    return nullptr;
  }
  (*cache)[key] = credentials;
  return credentials;
}

gnutls_priority_t Priorities() {
  static gnutls_priority_t priorities = [] {
    gnutls_priority_t p = nullptr;
    if (gnutls_priority_init(&p, kPriorities, nullptr) != GNUTLS_E_SUCCESS) p = nullptr;
    return p;
  }();
  return priorities;
}

// Addresses are checked against the certificate's address entries, but never sent as a name.
bool IsAddress(const std::string& host) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
         inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// The library's own writes could raise SIGPIPE on a connection the peer has closed (a session's
// end after the server's): every write says MSG_NOSIGNAL, as platform/socket.h's do.
ssize_t PushWithoutSignal(gnutls_transport_ptr_t transport, const giovec_t* parts, int count) {
  msghdr message{};
  message.msg_iov = const_cast<giovec_t*>(parts);
  message.msg_iovlen = static_cast<decltype(message.msg_iovlen)>(count);
  // gnutls_transport_set_int keeps the socket as the pointer's value.
  const int s = static_cast<int>(reinterpret_cast<std::intptr_t>(transport));
  return ::sendmsg(s, &message, MSG_NOSIGNAL);
}

std::string VerificationText(gnutls_session_t session) {
  const unsigned status = gnutls_session_get_verify_cert_status(session);
  gnutls_datum_t out{};
  if (status == 0 ||
      gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &out, 0) != 0) {
    return "the certificate could not be verified";
  }
  std::string text(reinterpret_cast<const char*>(out.data), out.size);
  gnutls_free(out.data);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
  return text;
}

}  // namespace

struct TlsSession::Impl {
  gnutls_session_t session = nullptr;
  bool up = false;
  std::string reason;

  ~Impl() {
    if (session) gnutls_deinit(session);
  }
  // A new session of `role` (GNUTLS_CLIENT, GNUTLS_SERVER) with the credentials and the
  // protocol versions; false with the reason set when it cannot be made.
  bool Begin(unsigned role, gnutls_certificate_credentials_t credentials, Socket s) {
    reason.clear();
    up = false;
    if (session) {
      gnutls_deinit(session);
      session = nullptr;
    }
    const gnutls_priority_t priorities = Priorities();
    if (!credentials || !priorities || s == kInvalidSocket ||
        gnutls_init(&session, role) != GNUTLS_E_SUCCESS) {
      session = nullptr;
      reason = "TLS could not be set up";
      return false;
    }
    gnutls_priority_set(session, priorities);
    gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, credentials);
    return true;
  }
};

TlsSession::TlsSession() : m_impl(std::make_unique<Impl>()) {}

TlsSession::~TlsSession() = default;

TlsStatus TlsSession::Handshake(Socket s, const std::string& host, const TlsTrust& trust,
                                int timeoutMs, const std::atomic<int>* stop) {
  Impl& d = *m_impl;
  if (host.empty() || !d.Begin(GNUTLS_CLIENT, Credentials(trust.extraAuthorityFile), s)) {
    d.reason = "TLS could not be set up";
    return TlsStatus::Setup;
  }
  if (!IsAddress(host)) gnutls_server_name_set(d.session, GNUTLS_NAME_DNS, host.data(), host.size());
  // The handshake fails unless the chain verifies and the certificate names this host.
  gnutls_session_set_verify_cert(d.session, host.c_str(), 0);
  return RunHandshake(s, timeoutMs, stop);
}

TlsStatus TlsSession::ServerHandshake(Socket s, const TlsIdentity& identity, int timeoutMs,
                                      const std::atomic<int>* stop) {
  if (!m_impl->Begin(GNUTLS_SERVER, ServerCredentials(identity), s)) return TlsStatus::Setup;
  return RunHandshake(s, timeoutMs, stop);
}

TlsStatus TlsSession::RunHandshake(Socket s, int timeoutMs, const std::atomic<int>* stop) {
  Impl& d = *m_impl;
  gnutls_transport_set_int(d.session, s);
  gnutls_transport_set_vec_push_function(d.session, &PushWithoutSignal);
  // The socket's own waits (platform/socket.h) wake every kStopPollMs; the library's timer is
  // off, so that every wait comes back here and the stop flag and the time-out are seen.
  gnutls_handshake_set_timeout(d.session, 0);
  const auto start = Clock::now();
  for (;;) {
    const int r = gnutls_handshake(d.session);
    if (r == GNUTLS_E_SUCCESS) break;
    if (r == GNUTLS_E_AGAIN || r == GNUTLS_E_INTERRUPTED || !gnutls_error_is_fatal(r)) {
      if (Stopped(stop)) {
        d.reason = "stopped during the TLS handshake";
        return TlsStatus::Stopped;
      }
      if (timeoutMs > 0 && ElapsedMs(start) >= timeoutMs) {
        d.reason = "no TLS handshake within " + std::to_string(timeoutMs) + " ms";
        return TlsStatus::TimedOut;
      }
      continue;
    }
    if (r == GNUTLS_E_CERTIFICATE_VERIFICATION_ERROR || r == GNUTLS_E_CERTIFICATE_ERROR) {
      d.reason = VerificationText(d.session);
      return TlsStatus::Certificate;
    }
    d.reason = std::string("TLS handshake failed: ") + gnutls_strerror(r);
    return TlsStatus::Handshake;
  }
  d.up = true;
  return TlsStatus::Ok;
}

const std::string& TlsSession::Reason() const { return m_impl->reason; }

long TlsSession::Send(std::string_view data, int timeoutMs, const std::atomic<int>* stop) {
  Impl& d = *m_impl;
  if (!d.up) return kSendError;
  std::size_t sent = 0;
  auto idleSince = Clock::now();
  while (sent < data.size()) {
    // After AGAIN the same bytes are offered again, as the library asks.
    const ssize_t n = gnutls_record_send(d.session, data.data() + sent, data.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      idleSince = Clock::now();
      continue;
    }
    if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) {
      if (Stopped(stop) || (timeoutMs > 0 && ElapsedMs(idleSince) >= timeoutMs)) {
        d.up = false;
        return kSendError;
      }
      continue;
    }
    d.up = false;
    return kSendError;
  }
  return static_cast<long>(sent);
}

long TlsSession::Recv(void* buffer, std::size_t size, int idleTimeoutMs,
                      const std::atomic<int>* stop) {
  Impl& d = *m_impl;
  if (!d.session) return kRecvError;
  if (Stopped(stop)) return kRecvStopped;
  Clock::time_point start{};
  bool waited = false;
  for (;;) {
    const ssize_t n = gnutls_record_recv(d.session, buffer, size);
    if (n >= 0) return static_cast<long>(n);
    // A peer that closes the connection without ending the session ends the reply as a plain
    // close does; the reply's own length tells whether it came whole.
    if (n == GNUTLS_E_PREMATURE_TERMINATION) return 0;
    if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED || !gnutls_error_is_fatal(n)) {
      if (n != GNUTLS_E_AGAIN) continue;  // a signal or a warning (a renegotiation not followed)
      if (!waited) {
        start = Clock::now() - std::chrono::milliseconds(kStopPollMs);
        waited = true;
      }
      if (Stopped(stop)) return kRecvStopped;
      if (idleTimeoutMs > 0 && ElapsedMs(start) >= idleTimeoutMs) return kRecvTimeout;
      continue;
    }
    d.up = false;
    return kRecvError;
  }
}

void TlsSession::Close() {
  Impl& d = *m_impl;
  if (d.up) gnutls_bye(d.session, GNUTLS_SHUT_WR);
  d.up = false;
}

std::string TlsSession::PeerCertificatePem() const {
  const Impl& d = *m_impl;
  if (!d.session) return std::string();
  unsigned count = 0;
  const gnutls_datum_t* chain = gnutls_certificate_get_peers(d.session, &count);
  if (!chain || count == 0) return std::string();
  gnutls_datum_t pem{};
  if (gnutls_pem_base64_encode2("CERTIFICATE", &chain[0], &pem) != GNUTLS_E_SUCCESS) {
    return std::string();
  }
  std::string text(reinterpret_cast<const char*>(pem.data), pem.size);
  gnutls_free(pem.data);
  return text;
}

std::string TlsSession::Version() const {
  if (!m_impl->up) return std::string();
  const char* name = gnutls_protocol_get_name(gnutls_protocol_get_version(m_impl->session));
  return name ? name : "";
}

const char* to_string(TlsStatus status) {
  switch (status) {
    case TlsStatus::Ok: return "ok";
    case TlsStatus::Certificate: return "certificate";
    case TlsStatus::Handshake: return "handshake";
    case TlsStatus::TimedOut: return "timed out";
    case TlsStatus::Stopped: return "stopped";
    case TlsStatus::Setup: return "setup";
  }
  return "unknown";
}

}  // namespace platform
