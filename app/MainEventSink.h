// The program's one event sink: every event of the page views, the reader and the download
// manager reaches the main window through it, on the user-interface thread. An event sent there
// is handled at once; one sent by a worker is posted there as its own copy, and the worker goes
// on (it never waits for the window). Events reach only the window attached now; once the
// program closes they are dropped. It lives as long as the process, so that workers outliving
// the window can still send.
#pragma once

#include "web/AppEvents.h"

#include <atomic>
#include <mutex>
#include <string>

class CHtmlNivoraDlg;

class CMainEventSink : public IAppEventSink {
 public:
  // The one sink of the program.
  static CMainEventSink& Instance();
  // Where events go from now on. User-interface thread.
  void Attach(CHtmlNivoraDlg* window);
  // Events are dropped from now on, when they went to `window`. User-interface thread.
  void Detach(CHtmlNivoraDlg* window);
  // From now on every event is dropped, also those posted and not yet handled.
  void Close();
  // Whether Close ran.
  bool IsClosed() const { return m_closed.load(); }
  // Open again (tests run several windows in one process).
  void Reopen() { m_closed = false; }

  void Send(AppEvent event) override;
  void SetPendingShelfSelection(const std::string& type) override;

 private:
  CMainEventSink() = default;
  // Hands the event to the attached window; user-interface thread.
  void Deliver(const AppEvent& event);

  std::mutex m_lock;  // m_window, read by workers in SetPendingShelfSelection
  CHtmlNivoraDlg* m_window = nullptr;
  std::atomic<bool> m_closed{false};
};
