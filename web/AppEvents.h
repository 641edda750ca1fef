// What the page views, the reader and the download manager tell the main window: one struct per
// event, each holding its own copies of what its handler needs, sent through one typed sink.
// The event's code (base/AppMessages.h) is its identity. Also the main window's address for
// page switches (message 11000), which stay synchronous messages.
//
// The sink delivers an event sent on the user-interface thread at once, before the send returns
// (a page call and the page's next call keep their order); an event sent on a worker is posted
// to the user-interface thread, and the worker goes on.
#pragma once

#include "base/AppMessages.h"
#include "download/DownloadEvents.h"
#include "platform/fs.h"
#include "platform/ui.h"
#include "store/MagInfo.h"
#include "store/UserInfo.h"

#include <string>
#include <variant>
#include <vector>

// The three texts of the page calls C_DownLoadFile, C_ReadFile and C_GoShelf. A page call
// (first, second, third) fills the fields in the order third, second, first; handlers read them
// by the page call's names.
struct EventArgs {
  std::string third;
  std::string second;
  std::string first;
  // The record of a page call's arguments (missing ones empty).
  static EventArgs FromCall(const std::vector<std::string>& args);
};

// A page asks for a download: (type, pid, a third text the manager keeps).
struct DownloadFileEvent : EventArgs {
  static constexpr int kCode = EVENT_DOWNLOAD_FILE;
};
// A page asks to read an issue of the store online: (type, pid).
struct ReadOnlineEvent : EventArgs {
  static constexpr int kCode = EVENT_READ_ONLINE;
};
// A login page logged in: the user record holds the new login.
struct LoggedInEvent {
  static constexpr int kCode = EVENT_LOGGED_IN;
};
// The store page logged off: the user record is empty.
struct LoggedOffEvent {
  static constexpr int kCode = EVENT_LOGGED_OFF;
};
// A page asks for the bookshelf: (type, category id), both may be empty.
struct GoShelfEvent : EventArgs {
  static constexpr int kCode = EVENT_GO_SHELF;
};
// The store page changed the client mode: the frame, toolbar and pages of `mode` are shown.
struct ClientModeEvent {
  static constexpr int kCode = EVENT_CLIENT_MODE;
  ClientMode mode = ClientMode::Enterprise;
};
// The bookshelf asks to read one of its records. Workers change a record's state and path: the
// handler reads them under the shelf lock.
struct ReadLocalEvent {
  static constexpr int kCode = EVENT_READ_LOCAL;
  MagInfoPtr record;
};
// The read page closes.
struct ReadPageCloseEvent {
  static constexpr int kCode = EVENT_READ_PAGE_CLOSE;
};
// The reader closes.
struct ReaderCloseEvent {
  static constexpr int kCode = EVENT_READER_CLOSE;
};

// The shelf found nothing and hands the search to the store: (type, text), the store of the
// type ("book" or "mag") shows its search for the text.
struct SearchStoreEvent : EventArgs {
  static constexpr int kCode = EVENT_SEARCH_STORE;
};

// The shelf lists cannot be written to their folder (the first failure of a run of them, or the
// folder found unwritable at start): the user is told the folder and the reason once.
struct ShelfNotSavedEvent {
  static constexpr int kCode = EVENT_SHELF_NOT_SAVED;
  std::string folder;
  platform::fs::WriteError cause = platform::fs::WriteError::Other;
};

// Any event the main window handles.
using AppEvent =
    std::variant<DownloadFileEvent, ReadOnlineEvent, LoggedInEvent, LoggedOffEvent, GoShelfEvent,
                 ClientModeEvent, ReadLocalEvent, ReadPageCloseEvent, ReaderCloseEvent,
                 SearchStoreEvent, DownloadProgressEvent, DownloadFinishedEvent, DownloadStartedEvent,
                 DownloadStoppedEvent, RecordRequestFailedEvent, RecordAddedEvent,
                 AlreadyOnShelfEvent, DownloadHeldEvent, ShelfNotSavedEvent>;
// The same event of the download manager, as the main window handles it.
AppEvent ToAppEvent(DownloadEvent event);

// Who handles the events: one named operation per event (the main window).
class IAppEventHandler {
 public:
  virtual ~IAppEventHandler() = default;
  virtual void OnDownloadFile(const DownloadFileEvent& event) = 0;
  virtual void OnReadOnline(const ReadOnlineEvent& event) = 0;
  virtual void OnLoggedIn(const LoggedInEvent& event) = 0;
  virtual void OnLoggedOff(const LoggedOffEvent& event) = 0;
  virtual void OnGoShelf(const GoShelfEvent& event) = 0;
  virtual void OnClientMode(const ClientModeEvent& event) = 0;
  virtual void OnReadLocal(const ReadLocalEvent& event) = 0;
  virtual void OnReadPageClose(const ReadPageCloseEvent& event) = 0;
  virtual void OnReaderClose(const ReaderCloseEvent& event) = 0;
  virtual void OnSearchStore(const SearchStoreEvent& event) = 0;
  virtual void OnDownloadProgress(const DownloadProgressEvent& event) = 0;
  virtual void OnDownloadFinished(const DownloadFinishedEvent& event) = 0;
  virtual void OnDownloadStarted(const DownloadStartedEvent& event) = 0;
  virtual void OnDownloadStopped(const DownloadStoppedEvent& event) = 0;
  virtual void OnRecordRequestFailed(const RecordRequestFailedEvent& event) = 0;
  virtual void OnRecordAdded(const RecordAddedEvent& event) = 0;
  virtual void OnAlreadyOnShelf(const AlreadyOnShelfEvent& event) = 0;
  virtual void OnDownloadHeld(const DownloadHeldEvent& event) = 0;
  virtual void OnShelfNotSaved(const ShelfNotSavedEvent& event) = 0;
};
// Hands `event` to the handler's operation of its kind.
void DeliverAppEvent(IAppEventHandler& handler, const AppEvent& event);

// The one sink of the events: the download manager's too (its events become AppEvents).
class IAppEventSink : public CDownloadEventSink {
 public:
  // Takes one event, the sink's own copy (any thread).
  virtual void Send(AppEvent event) = 0;
  void SendEvent(DownloadEvent event) override { Send(ToAppEvent(std::move(event))); }
};

// The sink the views and the reader send to (null: their events are dropped). Set by the main
// window, or by a test.
void SetAppEventSink(IAppEventSink* sink);
IAppEventSink* GetAppEventSink();
// Sends an event to that sink.
void SendAppEvent(AppEvent event);

// The main window every view sends its page switches to (null until the main window sets it,
// and again when it goes away). User-interface thread.
void SetAppMainWindow(platform::ui::Window* window);
platform::ui::Window* GetAppMainWindow();
// Sends WM_APP_NAVIGATE to the main window (0 when there is none).
std::intptr_t SendAppNavigate(int command);
