// What the download manager tells the main window: one struct per event, each holding copies of
// what its handler needs (never a pointer into a shelf record, which a worker may be changing),
// and the sink they go through. Its code (base/AppMessages.h) is each event's identity.
#pragma once

#include "base/AppMessages.h"
#include "download/DownloadError.h"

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

// Any event of the download manager.
using DownloadEvent =
    std::variant<DownloadProgressEvent, DownloadFinishedEvent, DownloadStartedEvent,
                 DownloadStoppedEvent, RecordRequestFailedEvent, RecordAddedEvent,
                 AlreadyOnShelfEvent>;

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
