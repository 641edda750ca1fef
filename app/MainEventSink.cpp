/*
 * Hands events to the attached main window on the user-interface thread: Send delivers at once
 * there, otherwise posts a copy whose Deliver checks closing and the current window only when it
 * runs. The mutex guards the window pointer, which workers read in SetPendingShelfSelection.
 */
#include "app/MainEventSink.h"

#include "app/HtmlNivoraDlg.h"
#include "platform/ui.h"

CMainEventSink& CMainEventSink::Instance() {
  static CMainEventSink* sink = new CMainEventSink;  // never destroyed: workers may outlive main
  return *sink;
}

void CMainEventSink::Attach(CHtmlNivoraDlg* window) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_window = window;
}

void CMainEventSink::Detach(CHtmlNivoraDlg* window) {
  std::lock_guard<std::mutex> hold(m_lock);
  // A detach by a window that is no longer attached leaves the newer window in place.
  if (m_window == window) m_window = nullptr;
}

void CMainEventSink::Close() { m_closed = true; }

void CMainEventSink::Send(AppEvent event) {
  if (m_closed) return;
  if (platform::ui::IsUiThread()) {
    Deliver(event);
    return;
  }
  platform::ui::PostToUiThread([this, event = std::move(event)] { Deliver(event); });
}

void CMainEventSink::Deliver(const AppEvent& event) {
  // Checked again because Close may run between posting and delivery.
  if (m_closed) return;
  CHtmlNivoraDlg* window = nullptr;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    window = m_window;
  }
  // The window is attached and detached on this thread: it cannot go while it handles this.
  if (window) window->OnAppEvent(event);
}

void CMainEventSink::SetPendingShelfSelection(const std::string& type) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_window) m_window->SetPendingShelfSelection(type);
}
