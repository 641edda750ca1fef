// Arbitrary reply bytes through the whole client: header reading and parsing, redirects and
// cookies, chunked decoding and the body paths of Request and Download. The reply is fed through
// a local socket pair in place of a connection, over the plain stream or (mode bit 8) over a TLS
// session whose server end runs on a thread of its own; every attempt gets the same bytes.
#include "net/MyHttp.h"

#include "platform/socket.h"
#include "platform/tls.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifndef MURAVEL_FUZZ_TLS_DIR
#error "the build names the folder of the fuzz target's certificates"
#endif

namespace {

constexpr int kWaitMs = 1000;

// Far ends that must stay open for the request to be sent; they go when the client is done.
// Earlier attempts have closed their near ends by now.
void KeepFarEnd(platform::Socket far) {
  static std::vector<platform::Socket> farEnds;
  if (farEnds.size() >= 64) {
    for (platform::Socket s : farEnds) platform::CloseSocket(s);
    farEnds.clear();
  }
  farEnds.push_back(far);
}

// A pair whose far end already holds the reply and has ended its sending side.
platform::Socket PreparedConnection(const std::string& reply) {
  platform::Socket near = platform::kInvalidSocket, far = platform::kInvalidSocket;
  if (!platform::SocketPair(near, far)) return platform::kInvalidSocket;
  if (platform::SendAll(far, reply, kWaitMs) < 0) {
    platform::CloseSocket(near);
    platform::CloseSocket(far);
    return platform::kInvalidSocket;
  }
  platform::ShutdownSend(far);
  KeepFarEnd(far);
  return near;
}

// A pair whose far end is a TLS server on a thread: it takes the handshake and the request, then
// sends the reply and ends the session.
platform::Socket SecureConnection(const std::string& reply, std::vector<std::thread>& servers) {
  platform::Socket near = platform::kInvalidSocket, far = platform::kInvalidSocket;
  if (!platform::SocketPair(near, far)) return platform::kInvalidSocket;
  servers.emplace_back([far, &reply] {
    platform::TlsSession session;
    const platform::TlsIdentity identity{MURAVEL_FUZZ_TLS_DIR "/server.pem",
                                         MURAVEL_FUZZ_TLS_DIR "/server.key"};
    if (session.ServerHandshake(far, identity, kWaitMs) == platform::TlsStatus::Ok) {
      std::string request;
      char piece[1024];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const long n = session.Recv(piece, sizeof piece, kWaitMs);
        if (n <= 0) break;
        request.append(piece, static_cast<std::size_t>(n));
      }
      session.Send(reply, kWaitMs);
      session.Close();
    }
    platform::CloseSocket(far);
  });
  return near;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 65536) return 0;
  const unsigned mode = data[0];
  const std::string reply(reinterpret_cast<const char*>(data) + 1, size - 1);

  // The parsers on their own, over exactly the bytes given.
  ParseResponseHead(reply);
  std::string body(reply);
  DecodeChunked(body);
  SplitUrl(reply.substr(0, 2048));

  const bool secure = (mode & 8) != 0;
  std::vector<std::thread> servers;
  {
    HttpTunables tunables;
    tunables.receiveIdleTimeoutMs = kWaitMs;
    tunables.connectTimeoutMs = kWaitMs;
    tunables.progressDelayMs = 0;
    tunables.bodyPieceSize = (mode & 2) ? 7 : 1024;
    tunables.trust.extraAuthorityFile = MURAVEL_FUZZ_TLS_DIR "/ca.pem";
    CMyHttp http(tunables);
    http.SetConnector([&](const UrlParts&) {
      return secure ? SecureConnection(reply, servers) : PreparedConnection(reply);
    });
    if (mode & 4) http.SetResumeOffset(100);
    const std::string base = secure ? "https://fuzz.test/" : "http://fuzz.test/";
    if (mode & 1) {
      http.SetProgressCallback([](void*, int, int) {}, nullptr);
      http.Download(base + "a.exe", "", 0, "", "/dev/null");
    } else {
      std::string response;
      http.Request(base + "a", "", 0, "", response);
    }
  }
  for (std::thread& t : servers) t.join();
  return 0;
}
