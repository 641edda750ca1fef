/*
 * Holds the process-wide event sink and main-window pointer, and turns an AppEvent variant into a
 * call of the handler operation named for its type. SendAppEvent drops events while no sink is
 * set. The sink pointer is atomic because workers send, while the main-window pointer is plain and
 * used on the user-interface thread.
 */
#include "web/AppEvents.h"

#include <atomic>

namespace {

platform::ui::Window* g_mainWindow = nullptr;
std::atomic<IAppEventSink*> g_sink{nullptr};

// Each event to its handler's operation; an event without one does not compile.
struct Deliverer {
  // A reference that is held only for the length of one std::visit.
  IAppEventHandler& handler;
  void operator()(const DownloadFileEvent& e) const { handler.OnDownloadFile(e); }
  void operator()(const ReadOnlineEvent& e) const { handler.OnReadOnline(e); }
  void operator()(const LoggedInEvent& e) const { handler.OnLoggedIn(e); }
  void operator()(const LoggedOffEvent& e) const { handler.OnLoggedOff(e); }
  void operator()(const GoShelfEvent& e) const { handler.OnGoShelf(e); }
  void operator()(const ClientModeEvent& e) const { handler.OnClientMode(e); }
  void operator()(const ReadLocalEvent& e) const { handler.OnReadLocal(e); }
  void operator()(const ReadPageCloseEvent& e) const { handler.OnReadPageClose(e); }
  void operator()(const ReaderCloseEvent& e) const { handler.OnReaderClose(e); }
  void operator()(const SearchStoreEvent& e) const { handler.OnSearchStore(e); }
  void operator()(const DownloadProgressEvent& e) const { handler.OnDownloadProgress(e); }
  void operator()(const DownloadFinishedEvent& e) const { handler.OnDownloadFinished(e); }
  void operator()(const DownloadStartedEvent& e) const { handler.OnDownloadStarted(e); }
  void operator()(const DownloadStoppedEvent& e) const { handler.OnDownloadStopped(e); }
  void operator()(const RecordRequestFailedEvent& e) const { handler.OnRecordRequestFailed(e); }
  void operator()(const RecordAddedEvent& e) const { handler.OnRecordAdded(e); }
  void operator()(const AlreadyOnShelfEvent& e) const { handler.OnAlreadyOnShelf(e); }
  void operator()(const DownloadHeldEvent& e) const { handler.OnDownloadHeld(e); }
  void operator()(const ShelfNotSavedEvent& e) const { handler.OnShelfNotSaved(e); }
};

}  // namespace

// Example: {"mag", "77"} gives first "mag", second "77" and an empty third. Extra arguments past
// the third are ignored.
EventArgs EventArgs::FromCall(const std::vector<std::string>& args) {
  EventArgs e;
  if (args.size() > 0) e.first = args[0];
  if (args.size() > 1) e.second = args[1];
  if (args.size() > 2) e.third = args[2];
  return e;
}

AppEvent ToAppEvent(DownloadEvent event) {
  // Each DownloadEvent alternative is moved into the AppEvent alternative of the same type. This
  // compiles only while every download event type is also listed in AppEvent.
  return std::visit([](auto&& e) -> AppEvent { return std::move(e); }, std::move(event));
}

void DeliverAppEvent(IAppEventHandler& handler, const AppEvent& event) {
  // std::visit picks the Deliverer overload by the type the variant holds.
  std::visit(Deliverer{handler}, event);
}

// Atomic because SendAppEvent may read the sink on a worker while the user-interface thread sets
// or clears it.
void SetAppEventSink(IAppEventSink* sink) { g_sink = sink; }
IAppEventSink* GetAppEventSink() { return g_sink.load(); }

void SendAppEvent(AppEvent event) {
  // The pointer is loaded once, so a reset between the test and the call cannot turn it null.
  if (IAppEventSink* sink = g_sink.load()) sink->Send(std::move(event));
}

void SetAppMainWindow(platform::ui::Window* window) { g_mainWindow = window; }
platform::ui::Window* GetAppMainWindow() { return g_mainWindow; }

// Returns 0 when the pointer is null or no longer a window. Otherwise it returns the window's
// synchronous answer, with the command in wParam and lParam 0.
std::intptr_t SendAppNavigate(int command) {
  platform::ui::Window* window = g_mainWindow;
  if (!platform::ui::IsWindow(window)) return 0;
  return platform::ui::SendMessage(window, WM_APP_NAVIGATE, static_cast<std::uintptr_t>(command),
                                   0);
}
