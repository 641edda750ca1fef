// How a transfer or a record request of the download manager ended, and why: the cause behind the
// few outcomes the pages hear of (a complete file, event 10002 for a transfer that ended without
// one, 10003 for a request that gave nothing, 10005 for a reply without a record).
#pragma once

#include "net/NetError.h"

#include <string>
#include <string_view>

enum class DownloadError {
  None,            // the transfer completed, or the request's record was added
  Stopped,         // the transfer was stopped (by the user, or because the program closes)
  Network,         // the HTTP client failed; the client's failure says how
  DiskFull,        // the download folder's disk is full; the client's failure names the file
  NotAnIssueFile,  // the file arrived but does not read as an issue file; it stays ".temp"
  RenameFailed,    // the complete ".temp" file could not take its final name
  NoWorker,        // no worker thread could be started
  Closing,         // the program closes: nothing new starts
  BadRequest,      // the type is not "book" or "mag", or the pid is empty or holds blanks
  EmptyReply,      // the store answered a record request with nothing
  OtherIssue,      // the store's reply is about another issue
  NoRecord,        // the store's reply adds no record (none in it, or none new)
};

// How a transfer ended, as its owner hears of it.
enum class TransferResult { Complete, Failed, Stopped };

// One end: the cause, and the client's failure when the cause is Network.
struct DownloadEnd {
  DownloadError error = DownloadError::None;
  NetFailure net;
  // Complete for None, Stopped for Stopped, Failed for every other cause.
  TransferResult result() const;
};

// Whether a failure of the HTTP client may pass by itself, so that the transfer is tried again:
// the network's (no connection, refused, reset, timed out, cut short) and the server's own
// trouble (a status of 500 or more), never a refusal of the request (4xx), a file or a
// security failure.
bool IsTransient(const NetFailure& failure);

// A short English name of the cause ("not an issue file").
std::string_view to_string(DownloadError error);
// The cause, with the client's failure for Network ("network: connect: connection refused (...)").
std::string to_string(const DownloadEnd& end);
