// Why an operation of the HTTP client failed, and at which step: the client's own account of a
// failure, kept beside the four result codes that callers compare (those are made from it in one
// place, HttpResultCode in net/MyHttp.h), so that logs, messages and tests can say why.
#pragma once

#include <string>
#include <string_view>

// The cause of a failure.
enum class NetError {
  None,                    // the operation succeeded
  // Reaching the server (or the proxy).
  NoHost,                  // the address names no host
  NameNotResolved,         // the host name could not be resolved
  ConnectionRefused,       // the peer refused the connection (nothing listens there)
  ConnectTimeout,          // no connection within the connect time-out
  ConnectFailed,           // the connection could not be made otherwise (unreachable, no socket)
  ProxyUnsupported,        // the proxy type is none of direct, HTTP proxy and SOCKS5
  ProxyRefused,            // the proxy did not open the tunnel; detail: its answer
  // A secure stream (detail: the reason the stream's library gave).
  TlsHandshakeFailed,      // the secure stream could not be set up
  CertificateNotVerified,  // the server's certificate was not accepted; detail: why
  InsecureRedirect,        // a redirect from https to http, which is never followed
  // The exchange.
  SendFailed,              // the request could not be sent
  ConnectionClosed,        // the peer closed the connection before a complete reply header
  ConnectionReset,         // the connection broke while the reply was awaited
  HeaderTooLong,           // the reply header did not fit the header buffer
  ReceiveTimeout,          // the peer stayed silent longer than the idle time-out
  Stopped,                 // a stop was asked for
  TooManyRedirects,        // the redirects used up every attempt
  BadStatus,               // the final status is not one the operation takes; detail: status
  BodyTooLarge,            // a body kept in memory would pass its limit
  BodyIncomplete,          // the body is not as long as announced, or its last chunk is missing
  RangeMismatch,           // a partial reply that neither continues the file nor ends it
  FileError,               // the file could not be opened or written; detail: its path
  DiskFull,                // the file's disk is full (or the quota used up); detail: its path
};

// The step an operation had reached when it failed.
enum class NetStage {
  Connect,  // name lookup, connection, proxy tunnel, secure stream
  Send,     // sending the request
  Reply,    // reading the reply header, its status, its redirects
  Body,     // receiving the body (and writing it to the file)
};

// One failure: its cause, its step, and the text the cause names (a host, a status, the reason
// a certificate was refused), empty when there is nothing more to say.
struct NetFailure {
  NetError error = NetError::None;
  NetStage stage = NetStage::Connect;
  std::string detail;
  // True when there was no failure.
  bool ok() const { return error == NetError::None; }
};

// A short English name of the cause ("connection refused").
std::string_view to_string(NetError error);
// The step's name ("connect", "send", "reply", "body").
std::string_view to_string(NetStage stage);
// "connect: connection refused (127.0.0.1:8180)", or "ok" for no failure.
std::string to_string(const NetFailure& failure);
