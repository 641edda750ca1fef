// TCP stream sockets (IPv4) for the program's HTTP client and servers, and the readiness loop that
// drives a server's sockets. A socket either waits (connected ones and those of a Waiting
// listener) or never waits (those of a Readiness listener, driven by CPoller). Every wait is
// bounded: connects and receives take a time-out and an optional stop flag, which is looked at at
// least every kStopPollMs while the peer is silent, so that another thread can end a transfer at
// once. Failures are plain results, never exceptions; SIGPIPE is never raised by a send.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using Socket = int;
inline constexpr Socket kInvalidSocket = -1;
// How often a silent wait looks at its stop flag.
inline constexpr int kStopPollMs = 200;

// Results of Recv and RecvReady besides a byte count (> 0) and 0 for an orderly close by the peer.
inline constexpr int kRecvError = -1;       // the connection failed (reset, bad socket)
inline constexpr int kRecvTimeout = -2;     // nothing arrived within the idle time-out
inline constexpr int kRecvStopped = -3;     // the stop flag was raised while waiting
inline constexpr int kRecvWouldBlock = -4;  // nothing has arrived yet (RecvReady only)
// Results of SendAll and SendReady besides a byte count.
inline constexpr int kSendError = -1;       // the connection failed, timed out or was stopped
inline constexpr int kSendWouldBlock = -4;  // the socket takes nothing now (SendReady only)

// Why ListenLoopback gave no socket.
enum class ListenError {
  None,          // listening
  AddressInUse,  // another socket holds the port
  Failed,        // anything else: no socket left, no permission
};

// How a listening socket hands over its connections.
enum class ListenMode {
  Waiting,    // Accept waits for one; it behaves like a socket from TcpConnect
  Readiness,  // non-blocking, for CPoller: AcceptReady, once the first data has arrived
};

// The IPv4 address (network byte order) of a dotted address, or of a host name through the
// resolver (first address). False when neither gives one.
bool ResolveIPv4(const std::string& host, std::uint32_t& address);

// Why TcpConnect gave no socket.
enum class ConnectError {
  None,       // connected
  Refused,    // the peer refused (nothing listens at the port)
  TimedOut,   // no answer within the time-out
  Stopped,    // the stop flag was raised while waiting
  Failed,     // anything else: unreachable network, bad port, no socket left
};

// Connects a stream socket to address:port within timeoutMs (<= 0: no limit). kInvalidSocket on
// failure, time-out or stop, with `error` (when given) saying which. The socket is blocking with
// receive and send waits of kStopPollMs, which Recv and SendAll turn into their own time-outs.
Socket TcpConnect(std::uint32_t address, int port, int timeoutMs,
                  const std::atomic<int>* stop = nullptr, ConnectError* error = nullptr);

// Sends every byte; the number sent (data.size()) or kSendError when the connection failed, the
// peer stopped reading for timeoutMs (<= 0: no limit) or the stop flag was raised.
long SendAll(Socket s, std::string_view data, int timeoutMs = 0,
             const std::atomic<int>* stop = nullptr);

// Receives up to `size` bytes: the count (> 0), 0 when the peer closed the connection, or one
// of kRecvError, kRecvTimeout (nothing for idleTimeoutMs; <= 0: no limit), kRecvStopped.
long Recv(Socket s, void* buffer, std::size_t size, int idleTimeoutMs,
          const std::atomic<int>* stop = nullptr);

// Receives exactly `size` bytes (a protocol's fixed-size answer); false when fewer arrived.
bool RecvExact(Socket s, void* buffer, std::size_t size, int idleTimeoutMs,
               const std::atomic<int>* stop = nullptr);

// Receives up to `size` bytes of what has arrived, without waiting: the count, 0 when the peer
// ended its side, kRecvWouldBlock or kRecvError.
long RecvReady(Socket s, void* buffer, std::size_t size);

// Sends up to `size` bytes without waiting: the count sent, kSendWouldBlock or kSendError.
long SendReady(Socket s, const void* data, std::size_t size);

// Sends up to `sizeA` + `sizeB` bytes of two runs in one call without waiting (either run may
// be empty): the count sent, kSendWouldBlock or kSendError.
long SendPairReady(Socket s, const void* a, std::size_t sizeA, const void* b, std::size_t sizeB);

// A listening socket on 127.0.0.1:port (0 picks a free port); kInvalidSocket on failure, with
// `error` (when given) saying why.
Socket ListenLoopback(int port, int backlog = 16, ListenMode mode = ListenMode::Waiting,
                      ListenError* error = nullptr);
// The local port of a bound socket, 0 when unknown.
int LocalPort(Socket s);
// Accepts one connection on a Waiting listener, waiting at most timeoutMs (<= 0: no limit) and
// looking at the stop flag; kInvalidSocket on time-out, stop or failure.
Socket Accept(Socket listener, int timeoutMs, const std::atomic<int>* stop = nullptr);
// Accepts one pending connection on a Readiness listener; kInvalidSocket when none is pending or
// it failed. `peerHost` and `peerPort` (when given) get the client's address.
Socket AcceptReady(Socket listener, std::string* peerHost, int* peerPort);

// Ends the sending direction (the peer's receive sees the end), keeping the receiving one.
void ShutdownSend(Socket s);
// Ends both directions.
void ShutdownBoth(Socket s);
// Closes the socket (kInvalidSocket is ignored).
void CloseSocket(Socket s);

// Two connected stream sockets (a local pair), both behaving like one from TcpConnect; false
// when the system has none left.
bool SocketPair(Socket& first, Socket& second);

// The machine's host name (at most 255 bytes); empty when unknown.
std::string HostName();

// What a socket is waited for and what it became ready for.
enum Readiness : unsigned { kReadable = 1, kWritable = 2, kHangup = 4, kSocketBroken = 8 };

// One ready socket as CPoller::Wait reports it.
struct Ready {
  void* tag;        // the tag given with Add; null for a Wake
  unsigned events;  // Readiness bits
};

// The readiness loop of one thread: sockets with the events they wait for, and a wake-up that
// other threads may trigger.
class CPoller {
 public:
  CPoller();
  ~CPoller();
  CPoller(const CPoller&) = delete;
  CPoller& operator=(const CPoller&) = delete;
  // False when the loop could not be created.
  bool ok() const;
  // Waits for `events` (Readiness bits) on a socket; `tag` comes back in Ready.
  bool Add(Socket s, unsigned events, void* tag);
  // Changes what a socket waits for.
  bool Modify(Socket s, unsigned events, void* tag);
  // Stops waiting for a socket (before it is closed).
  void Remove(Socket s);
  // Waits up to `timeoutMs` (-1: no limit) and fills `out` with what became ready.
  int Wait(std::vector<Ready>& out, int timeoutMs);
  // Makes a Wait in another thread return (with a Ready whose tag is null).
  void Wake();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace platform
