/*
 * Turns the client's failure values into short English text for logs, messages and tests. Each
 * cause and each step has a fixed name. A whole failure is written as its step, then its cause,
 * then its detail in parentheses when it has one.
 */
#include "net/NetError.h"

std::string_view to_string(NetError error) {
  switch (error) {
    case NetError::None: return "ok";
    case NetError::NoHost: return "no host in the address";
    case NetError::NameNotResolved: return "host name not resolved";
    case NetError::ConnectionRefused: return "connection refused";
    case NetError::ConnectTimeout: return "connect timed out";
    case NetError::ConnectFailed: return "connect failed";
    case NetError::ProxyUnsupported: return "unsupported proxy type";
    case NetError::ProxyRefused: return "proxy refused the tunnel";
    case NetError::TlsHandshakeFailed: return "secure handshake failed";
    case NetError::CertificateNotVerified: return "certificate not verified";
    case NetError::InsecureRedirect: return "redirect from https to http refused";
    case NetError::SendFailed: return "request not sent";
    case NetError::ConnectionClosed: return "connection closed before the reply header";
    case NetError::ConnectionReset: return "connection reset";
    case NetError::HeaderTooLong: return "reply header too long";
    case NetError::ReceiveTimeout: return "receive timed out";
    case NetError::Stopped: return "stopped";
    case NetError::TooManyRedirects: return "too many redirects";
    case NetError::BadStatus: return "unexpected status";
    case NetError::BodyTooLarge: return "body too large";
    case NetError::BodyIncomplete: return "body incomplete";
    case NetError::RangeMismatch: return "partial reply does not fit the file";
    case NetError::FileError: return "file not written";
    case NetError::DiskFull: return "disk full";
  }
  // Reached only for a value outside the named enumerators, such as one cast from an integer,
  // since every listed case returns.
  return "unknown";
}

std::string_view to_string(NetStage stage) {
  switch (stage) {
    case NetStage::Connect: return "connect";
    case NetStage::Send: return "send";
    case NetStage::Reply: return "reply";
    case NetStage::Body: return "body";
  }
  return "unknown";
}

std::string to_string(const NetFailure& failure) {
  // A success prints "ok" alone: its stage still holds the default Connect, and printing that
  // would suggest a failure at connect.
  if (failure.ok()) return "ok";
  std::string text(to_string(failure.stage));
  text += ": ";
  text += to_string(failure.error);
  if (!failure.detail.empty()) text += " (" + failure.detail + ")";
  return text;
}
