/*
 * Wraps POSIX sockets in two styles: blocking calls that wake every kStopPollMs to check a
 * caller's stop flag and time-out, and non-blocking "Ready" calls driven by CPoller, an epoll set
 * with an eventfd to wake it. Sockets from TcpConnect, Accept and SocketPair get receive and send
 * time-outs of one poll slice, which is what makes Recv and SendAll see EAGAIN and return to their
 * checks. Readiness-mode listeners and sockets from AcceptReady are non-blocking and go with
 * CPoller, RecvReady, SendReady and SendPairReady.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// A null flag means never stopped; the load only needs the flag's value, so it is relaxed.
bool Stopped(const std::atomic<int>* stop) {
  return stop != nullptr && stop->load(std::memory_order_relaxed) != 0;
}

long long ElapsedMs(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// Blocking calls wake up every kStopPollMs, so that the callers' own time-outs and stop flags
// cost nothing while data flows (one system call per piece) and are still seen when it does not.
void SetPollingTimeouts(Socket s) {
  // Splits the slice into seconds and microseconds: 1500 ms would give 1 s and 500000 µs.
  timeval tv{};
  tv.tv_sec = kStopPollMs / 1000;
  tv.tv_usec = (kStopPollMs % 1000) * 1000;
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool SetNonBlocking(Socket s, bool on) {
  // Only O_NONBLOCK changes; the other status flags are kept.
  const int flags = ::fcntl(s, F_GETFL, 0);
  if (flags < 0) return false;
  return ::fcntl(s, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) == 0;
}

// Waits for `events` on s in slices of kStopPollMs: 1 ready, 0 time-out, -1 stop or failure.
int WaitFor(Socket s, short events, int timeoutMs, const std::atomic<int>* stop) {
  // A timeoutMs of 0 or less waits with no limit until stop or failure. The last slice shrinks to
  // the time left: with a 1200 ms time-out and 500 ms slices, the third poll waits 200 ms. poll
  // returning over 0 includes error and hang-up states, which count as ready for the caller to
  // find out.
  const auto start = Clock::now();
  for (;;) {
    if (Stopped(stop)) return -1;
    int slice = kStopPollMs;
    if (timeoutMs > 0) {
      const long long left = timeoutMs - ElapsedMs(start);
      if (left <= 0) return 0;
      if (left < slice) slice = static_cast<int>(left);
    }
    pollfd pfd{s, events, 0};
    const int r = ::poll(&pfd, 1, slice);
    if (r > 0) return 1;
    if (r < 0 && errno != EINTR) return -1;
  }
}

}  // namespace

bool ResolveIPv4(const std::string& host, std::uint32_t& address) {
  if (host.empty()) return false;
  const in_addr_t dotted = ::inet_addr(host.c_str());
  if (dotted != INADDR_NONE) {
    address = dotted;
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(found);
  return true;
}

// Connects non-blocking so the time-out and stop flag can apply, then returns to blocking with
// poll-slice time-outs. errno and SO_ERROR are read before fail closes the socket; an error not
// recognized stays Failed. ECONNREFUSED can come straight from connect or, later, from SO_ERROR.
Socket TcpConnect(std::uint32_t address, int port, int timeoutMs, const std::atomic<int>* stop,
                  ConnectError* error) {
  ConnectError why = ConnectError::Failed;
  const auto fail = [&](Socket s) {
    if (s >= 0) ::close(s);
    if (error) *error = why;
    return kInvalidSocket;
  };
  if (port <= 0 || port > 65535) return fail(-1);
  const Socket s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return fail(-1);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = address;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (!SetNonBlocking(s, true)) return fail(s);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno == ECONNREFUSED) why = ConnectError::Refused;
    if (errno != EINPROGRESS) return fail(s);
    // POLLOUT marks the end of the attempt, successful or not; SO_ERROR then tells which.
    switch (WaitFor(s, POLLOUT, timeoutMs, stop)) {
      case 0:
        why = ConnectError::TimedOut;
        return fail(s);
      case -1:
        if (Stopped(stop)) why = ConnectError::Stopped;
        return fail(s);
      default: break;
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
      if (err == ECONNREFUSED) why = ConnectError::Refused;
      if (err == ETIMEDOUT) why = ConnectError::TimedOut;
      return fail(s);
    }
  }
  if (!SetNonBlocking(s, false)) return fail(s);
  SetPollingTimeouts(s);
  if (error) *error = ConnectError::None;
  return s;
}

// Progress resets the idle clock, so timeoutMs limits silence, not the whole send; 0 or less means
// no limit. EAGAIN comes after a slice's SO_SNDTIMEO and leads to the stop and time checks.
// MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of SIGPIPE. The result is the full
// size or kSendError; a partial send is not reported.
long SendAll(Socket s, std::string_view data, int timeoutMs, const std::atomic<int>* stop) {
  std::size_t sent = 0;
  auto idleSince = Clock::now();
  while (sent < data.size()) {
    const ssize_t n = ::send(s, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      idleSince = Clock::now();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (Stopped(stop)) return kSendError;
      if (timeoutMs > 0 && ElapsedMs(idleSince) >= timeoutMs) return kSendError;
      continue;
    }
    return kSendError;
  }
  return static_cast<long>(sent);
}

// Returns bytes read, 0 when the peer has closed, or kRecvStopped, kRecvTimeout or kRecvError. The
// start is set one slice back because the first EAGAIN arrives after SO_RCVTIMEO already waited a
// slice: with 500 ms slices and a 1000 ms idle time-out, the second EAGAIN returns kRecvTimeout.
long Recv(Socket s, void* buffer, std::size_t size, int idleTimeoutMs,
          const std::atomic<int>* stop) {
  if (Stopped(stop)) return kRecvStopped;
  Clock::time_point start{};
  bool waited = false;
  for (;;) {
    const ssize_t n = ::recv(s, buffer, size, 0);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return kRecvError;
    // The clock is read only once the peer has been silent for a whole poll slice.
    if (!waited) {
      start = Clock::now() - std::chrono::milliseconds(kStopPollMs);
      waited = true;
    }
    if (Stopped(stop)) return kRecvStopped;
    if (idleTimeoutMs > 0 && ElapsedMs(start) >= idleTimeoutMs) return kRecvTimeout;
  }
}

// A close, time-out, stop or error before size bytes gives false, with the bytes read so far left
// in buffer; size 0 gives true.
bool RecvExact(Socket s, void* buffer, std::size_t size, int idleTimeoutMs,
               const std::atomic<int>* stop) {
  auto* p = static_cast<char*>(buffer);
  std::size_t got = 0;
  while (got < size) {
    const long n = Recv(s, p + got, size - got, idleTimeoutMs, stop);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

void CloseSocket(Socket s) {
  if (s != kInvalidSocket) ::close(s);
}

Socket ListenLoopback(int port, int backlog, ListenMode mode, ListenError* error) {
  if (error) *error = ListenError::None;
  const bool ready = mode == ListenMode::Readiness;
  const Socket s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (ready ? SOCK_NONBLOCK : 0), 0);
  if (s < 0) {
    if (error) *error = ListenError::Failed;
    return kInvalidSocket;
  }
  // Old connections in TIME_WAIT must not keep a restarted program from listening; a port held by
  // another listener still fails.
  const int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(s, backlog) != 0) {
    if (error) *error = errno == EADDRINUSE ? ListenError::AddressInUse : ListenError::Failed;
    ::close(s);
    return kInvalidSocket;
  }
  if (ready) {
    // Connections are handed over once their first data has arrived: the request can then be
    // read at once, without a round through the readiness loop. Clients that send nothing still
    // arrive, later, and meet the server's idle time-out.
    const int deferSeconds = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferSeconds, sizeof deferSeconds);
  }
  return s;
}

// 0 when the socket's name cannot be read.
int LocalPort(Socket s) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

// A time-out, stop or failure all give kInvalidSocket; the accepted socket is blocking with
// poll-slice time-outs.
Socket Accept(Socket listener, int timeoutMs, const std::atomic<int>* stop) {
  if (WaitFor(listener, POLLIN, timeoutMs, stop) != 1) return kInvalidSocket;
  const Socket s = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (s < 0) return kInvalidSocket;
  SetPollingTimeouts(s);
  return s;
}

// Non-blocking; with no connection pending accept4 fails and kInvalidSocket is returned, as for an
// error. The peer address is given as dotted text and a host-order port.
Socket AcceptReady(Socket listener, std::string* peerHost, int* peerPort) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  const Socket s = ::accept4(listener, reinterpret_cast<sockaddr*>(&addr), &len,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (s < 0) return kInvalidSocket;
  if (peerHost) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    *peerHost = text;
  }
  if (peerPort) *peerPort = ntohs(addr.sin_port);
  return s;
}

// 0 means the peer closed; kRecvWouldBlock means wait for the poller to report readable again.
long RecvReady(Socket s, void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::recv(s, buffer, size, 0);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    return (errno == EAGAIN || errno == EWOULDBLOCK) ? kRecvWouldBlock : kRecvError;
  }
}

long SendReady(Socket s, const void* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::send(s, data, size, MSG_NOSIGNAL);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    return (errno == EAGAIN || errno == EWOULDBLOCK) ? kSendWouldBlock : kSendError;
  }
}

// Sends both buffers in one sendmsg, skipping empty ones; the count returned may end inside a or
// b, and the caller must work out the rest. Both empty returns 0 with no system call.
long SendPairReady(Socket s, const void* a, std::size_t sizeA, const void* b, std::size_t sizeB) {
  iovec parts[2];
  int count = 0;
  if (sizeA) parts[count++] = iovec{const_cast<void*>(a), sizeA};
  if (sizeB) parts[count++] = iovec{const_cast<void*>(b), sizeB};
  if (count == 0) return 0;
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = static_cast<decltype(message.msg_iovlen)>(count);
  for (;;) {
    const ssize_t n = ::sendmsg(s, &message, MSG_NOSIGNAL);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    return (errno == EAGAIN || errno == EWOULDBLOCK) ? kSendWouldBlock : kSendError;
  }
}

void ShutdownSend(Socket s) { ::shutdown(s, SHUT_WR); }
void ShutdownBoth(Socket s) { ::shutdown(s, SHUT_RDWR); }

// A connected Unix stream pair, both ends given poll-slice time-outs so Recv and SendAll work on
// them.
bool SocketPair(Socket& first, Socket& second) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  first = fds[0];
  second = fds[1];
  SetPollingTimeouts(first);
  SetPollingTimeouts(second);
  return true;
}


// One byte is held back and strnlen stops at 255, so the name ends even when gethostname fills the
// buffer.
std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return std::string();
  return std::string(name, strnlen(name, 255));
}

// Wait takes at most 256 events per call; the rest are reported by the next call.
struct CPoller::Impl {
  int epoll = -1;
  int wake = -1;
  std::vector<epoll_event> events = std::vector<epoll_event>(256);
};

namespace {
// Readable also asks for EPOLLRDHUP so a peer's half-close is seen as kHangup; without EPOLLET
// events are level-triggered and repeat until handled.
std::uint32_t ToEpoll(unsigned events) {
  std::uint32_t e = 0;
  if (events & kReadable) e |= EPOLLIN | EPOLLRDHUP;
  if (events & kWritable) e |= EPOLLOUT;
  return e;
}
}  // namespace

// The eventfd is registered with a null tag, which is how Wait tells it apart, so a socket added
// with a null tag looks like a wake-up. If either descriptor cannot be made, ok() reports false.
CPoller::CPoller() : m_impl(std::make_unique<Impl>()) {
  m_impl->epoll = ::epoll_create1(EPOLL_CLOEXEC);
  m_impl->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (m_impl->epoll >= 0 && m_impl->wake >= 0) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = nullptr;
    ::epoll_ctl(m_impl->epoll, EPOLL_CTL_ADD, m_impl->wake, &ev);
  }
}

CPoller::~CPoller() {
  if (m_impl->epoll >= 0) ::close(m_impl->epoll);
  if (m_impl->wake >= 0) ::close(m_impl->wake);
}

bool CPoller::ok() const { return m_impl->epoll >= 0 && m_impl->wake >= 0; }

bool CPoller::Add(Socket s, unsigned events, void* tag) {
  epoll_event ev{};
  ev.events = ToEpoll(events);
  ev.data.ptr = tag;
  return ::epoll_ctl(m_impl->epoll, EPOLL_CTL_ADD, s, &ev) == 0;
}

bool CPoller::Modify(Socket s, unsigned events, void* tag) {
  epoll_event ev{};
  ev.events = ToEpoll(events);
  ev.data.ptr = tag;
  return ::epoll_ctl(m_impl->epoll, EPOLL_CTL_MOD, s, &ev) == 0;
}

// Errors, such as a socket not in the set, are ignored.
void CPoller::Remove(Socket s) {
  epoll_event ev{};
  ::epoll_ctl(m_impl->epoll, EPOLL_CTL_DEL, s, &ev);
}

// A timeoutMs of -1 waits without limit. The eventfd is read until empty so its level-triggered
// event does not repeat; it still appears in out with a null tag. Returns the number of entries in
// out, and 0 on a time-out or error, EINTR included.
int CPoller::Wait(std::vector<Ready>& out, int timeoutMs) {
  out.clear();
  const int n = ::epoll_wait(m_impl->epoll, m_impl->events.data(),
                             static_cast<int>(m_impl->events.size()), timeoutMs);
  for (int i = 0; i < n; ++i) {
    const epoll_event& ev = m_impl->events[static_cast<std::size_t>(i)];
    if (ev.data.ptr == nullptr) {
      std::uint64_t drained;
      while (::read(m_impl->wake, &drained, sizeof drained) > 0) {
      }
    }
    unsigned r = 0;
    if (ev.events & EPOLLIN) r |= kReadable;
    if (ev.events & EPOLLOUT) r |= kWritable;
    if (ev.events & (EPOLLHUP | EPOLLRDHUP)) r |= kHangup;
    if (ev.events & EPOLLERR) r |= kSocketBroken;
    out.push_back(Ready{ev.data.ptr, r});
  }
  return n < 0 ? 0 : n;
}

// Adds 1 to the eventfd counter; wake-ups made before the next Wait merge into one event.
void CPoller::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(m_impl->wake, &one, sizeof one);
}

}  // namespace platform
