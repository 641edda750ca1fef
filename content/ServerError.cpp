#include "content/ServerError.h"

#include "platform/text.h"

std::string_view to_string(ServerError error) {
  switch (error) {
    case ServerError::None: return "ok";
    case ServerError::LoopFailed: return "readiness loop not created";
    case ServerError::AddressInUse: return "address in use";
    case ServerError::ListenFailed: return "listen failed";
    case ServerError::StartTimedOut: return "server thread did not report";
    case ServerError::SelfTestFailed: return "self-test failed";
    case ServerError::ForeignHost: return "foreign host";
    case ServerError::OutsideRoot: return "path outside the root";
    case ServerError::NotAnApplication: return "arguments for a plain file";
    case ServerError::NotFound: return "not found";
    case ServerError::HiddenFile: return "hidden file";
    case ServerError::ListingForbidden: return "listing forbidden";
    case ServerError::NotImplemented: return "not implemented";
    case ServerError::FileUnreadable: return "file unreadable";
    case ServerError::TooManyConnections: return "too many connections";
    case ServerError::HeaderTooLarge: return "request header too large";
    case ServerError::BodyTooLarge: return "request body too large";
  }
  return "unknown";
}

std::string_view StatusLineOf(ServerError error) {
  switch (error) {
    case ServerError::ForeignHost:
    case ServerError::OutsideRoot:
    case ServerError::NotAnApplication: return "400 Bad Request";
    case ServerError::NotFound: return "404 Not Found";
    case ServerError::HiddenFile:
    case ServerError::ListingForbidden: return "403 Forbidden";
    case ServerError::NotImplemented: return "501 Not Implemented";
    case ServerError::FileUnreadable:
    case ServerError::TooManyConnections: return "503 Service Unavailable";
    default: return {};
  }
}

std::string ListenFailureText(ServerError error, int port) {
  const std::string inUse =
      platform::Utf8ToSystem("端口%d已经被占用！\n请确认是否运行着其它绑定此端口的应用程序。");
  const std::string other =
      "Can't listen on port %d!\nMake sure the TCP/IP transport is set up correctly and that no "
      "other applications are already listening on that port.";
  const std::string& pattern = error == ServerError::AddressInUse ? inUse : other;
  const std::size_t at = pattern.find("%d");
  return pattern.substr(0, at) + std::to_string(port) + pattern.substr(at + 2);
}
