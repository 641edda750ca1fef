#include "download/DownloadError.h"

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
    case DownloadError::NotAnIssueFile: return "not an issue file";
    case DownloadError::RenameFailed: return "rename failed";
    case DownloadError::NoWorker: return "no worker thread";
    case DownloadError::Closing: return "program closing";
    case DownloadError::BadRequest: return "bad request";
    case DownloadError::EmptyReply: return "empty reply";
    case DownloadError::OtherIssue: return "reply about another issue";
    case DownloadError::NoRecord: return "no record in the reply";
  }
  return "unknown";
}

std::string to_string(const DownloadEnd& end) {
  std::string text(to_string(end.error));
  if (end.error == DownloadError::Network) text += ": " + to_string(end.net);
  return text;
}
