// What the download manager tells the main window: one struct per event, each holding copies of
// what its handler needs (never a pointer into a shelf record, which a worker may be changing),
// and the sink they go through. Its code (base/AppMessages.h) is each event's identity.
#pragma once

#include "base/AppMessages.h"
#include "download/DownloadError.h"
#include "net/NetError.h"
#include "platform/fs.h"

#include <cstdint>
#include <string>
#include <variant>

// Progress of an issue download.
struct DownloadProgressEvent {
  static constexpr int kCode = EVENT_DOWNLOAD_PROGRESS;
  std::string pid;
  std::string type;
  std::string percent;  // "%d", 0 to 100
};

// An issue download ended with a complete file. The page hears it as progress "100", the code
// it has at the edge.
struct DownloadFinishedEvent {
  static constexpr int kCode = EVENT_DOWNLOAD_PROGRESS;
  std::string pid;
  std::string type;
};

// A waiting record's download started (before any of its progress).
struct DownloadStartedEvent {
  static constexpr int kCode = EVENT_DOWNLOAD_STARTED;
  std::string type;
  std::string pid;
};

// A download ended without a complete file (failed or stopped).
struct DownloadStoppedEvent {
  static constexpr int kCode = EVENT_DOWNLOAD_STOPPED;
  std::string type;
  std::string pid;
  DownloadEnd end{};  // why: Stopped for a stop, another cause for a failure
};

// A page's request for an issue gave no record (refused, failed, or about another issue).
struct RecordRequestFailedEvent {
  static constexpr int kCode = EVENT_REQUEST_FAILED;
  std::string type;
  std::string pid;
};

// A record was added to the shelf and its download set up.
struct RecordAddedEvent {
  static constexpr int kCode = EVENT_RECORD_ADDED;
  std::string type;
  std::string pid;
  std::string sortId;
};

// The issue asked for is on the shelf already; or the store's reply held no record at all
// (hasRecord false, the other fields empty).
struct AlreadyOnShelfEvent {
  static constexpr int kCode = EVENT_ALREADY_ON_SHELF;
  bool hasRecord = true;
  std::string type;
  std::string pid;
  std::string sortId;
};

// Why a download that is not complete does not run.
enum class DownloadHold {
  None,      // nothing holds it
  Retrying,  // a network failure: the next attempt starts by itself (the record stays running)
  DiskFull,  // the download folder's disk is full: stopped until the user starts it again
  NotSaved,  // complete, but its shelf record could not be saved: stopped, and completed without
             // a transfer when started again
};

// What holds a download, as the shelf tells it.
struct DownloadNote {
  DownloadHold hold = DownloadHold::None;
  std::int64_t nextAttempt = 0;  // Retrying: the next attempt's time, seconds since 1970 (UTC)
  int retry = 0;                 // Retrying: which retry comes (1 is the first)
  int retries = 0;               // Retrying: how many there are at most
  std::string folder;            // DiskFull: the download folder; NotSaved: the lists' folder
  NetError cause = NetError::None;  // Retrying: the failure
  platform::fs::WriteError saveCause = platform::fs::WriteError::None;  // NotSaved: why
  std::string reason;            // the failure as the log says it (English)
};

// A download is held (a retry waits, or it stopped on a full disk or an unsaved record); sent
// after the download's stop when there is one.
struct DownloadHeldEvent {
  static constexpr int kCode = EVENT_DOWNLOAD_HELD;
  std::string type;
  std::string pid;
  DownloadNote note;
};

// Any event of the download manager.
using DownloadEvent =
    std::variant<DownloadProgressEvent, DownloadFinishedEvent, DownloadStartedEvent,
                 DownloadStoppedEvent, RecordRequestFailedEvent, RecordAddedEvent,
                 AlreadyOnShelfEvent, DownloadHeldEvent>;

// The code of an event.
template <class... Events>
int EventCode(const std::variant<Events...>& event) {
  return std::visit([](const auto& e) { return static_cast<int>(e.kCode); }, event);
}

// Where the manager's events go (the main window's sink, a test's recorder).
class CDownloadEventSink {
 public:
  virtual ~CDownloadEventSink() = default;
  // Takes one event, the sink's own copy; called on worker threads and on the user-interface
  // thread. The program's sink never makes a worker wait for the user-interface thread.
  virtual void SendEvent(DownloadEvent event) = 0;
  // Stores the type of a record just added, for the next switch to the bookshelf (called on a
  // worker thread).
  virtual void SetPendingShelfSelection(const std::string& type) {}
  // A sink that hands events to one thread and makes the sender wait for it answers the events
  // waiting there; the manager calls it while that thread waits for a worker (a waited stop),
  // so that the two never wait for each other. The program's sink never waits: nothing to do.
  virtual void DeliverPending() {}
};
