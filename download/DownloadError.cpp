/*
 * Turns a download's cause into the outcome its owner hears of and into log text, and decides
 * which HTTP client failures are worth another try. DownloadEnd::result folds every cause into
 * three outcomes. The text adds the client's failure only for Network and DiskFull. IsTransient
 * judges by the NetFailure's error and, for BadStatus, by the status text in its detail.
 */
#include "download/DownloadError.h"

#include <cstdlib>

TransferResult DownloadEnd::result() const {
  switch (error) {
    case DownloadError::None: return TransferResult::Complete;
    case DownloadError::Stopped: return TransferResult::Stopped;
    default: return TransferResult::Failed;
  }
}

std::string_view to_string(DownloadError error) {
  switch (error) {
    case DownloadError::None: return "ok";
    case DownloadError::Stopped: return "stopped";
    case DownloadError::Network: return "network";
    case DownloadError::DiskFull: return "download disk full";
    case DownloadError::NotAnIssueFile: return "not an issue file";
    case DownloadError::RenameFailed: return "rename failed";
    case DownloadError::NoWorker: return "no worker thread";
    case DownloadError::Closing: return "program closing";
    case DownloadError::BadRequest: return "bad request";
    case DownloadError::EmptyReply: return "empty reply";
    case DownloadError::OtherIssue: return "reply about another issue";
    case DownloadError::NoRecord: return "no record in the reply";
  }
  // Reached only for a value outside the listed enumerators.
  return "unknown";
}

std::string to_string(const DownloadEnd& end) {
  std::string text(to_string(end.error));
  // DiskFull carries the client's failure too, because that failure names the file that could not
  // be written.
  if (end.error == DownloadError::Network || end.error == DownloadError::DiskFull)
    text += ": " + to_string(end.net);
  return text;
}

bool IsTransient(const NetFailure& failure) {
  switch (failure.error) {
    case NetError::NameNotResolved:
    case NetError::ConnectionRefused:
    case NetError::ConnectTimeout:
    case NetError::ConnectFailed:
    case NetError::SendFailed:
    case NetError::ConnectionClosed:
    case NetError::ConnectionReset:
    case NetError::ReceiveTimeout:
    case NetError::BodyIncomplete:
      return true;
    // For example, "503" is transient and "404" is not; an empty or non-numeric detail reads as 0
    // and is transient.
    case NetError::BadStatus:
      // The detail is the status; 0 (no header at all) is the connection's trouble too.
      return failure.detail.empty() || std::atoi(failure.detail.c_str()) >= 500 ||
             std::atoi(failure.detail.c_str()) == 0;
    default:
      return false;
  }
}
