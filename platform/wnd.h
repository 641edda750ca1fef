// A window base for the upper floors: it owns one platform window and maps the message
// vocabulary of platform/ui.h to named handlers (OnSize, OnPaint, OnTimer, OnCommand, ...), so
// that a frame, a toolbar or a dialog overrides only what it handles instead of writing a message
// switch. Private messages (kMsgUser and above) reach OnMessage. User-interface thread only.
#pragma once

#include "platform/ui.h"

#include <cstdint>
#include <memory>

namespace platform {
class Surface;
}

namespace platform::ui {

class CWndBase {
 public:
  CWndBase() = default;
  virtual ~CWndBase();
  CWndBase(const CWndBase&) = delete;
  CWndBase& operator=(const CWndBase&) = delete;

  // Creates the platform window with this object as its handler; false when it failed.
  bool CreateWnd(const WindowOptions& options);
  // Destroys the platform window (OnDestroy runs); safe when there is none.
  void DestroyWnd();
  // The platform window, null before CreateWnd or after DestroyWnd.
  Window* GetWnd() const { return m_wnd.get(); }
  // Sends a message to this window (the answer of its handler; 0 without a window).
  std::intptr_t SendMsg(unsigned message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
  // Dispatches one message to the named handlers (the platform window's handler calls this).
  std::intptr_t Dispatch(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

 protected:
  // The client area got a new size.
  virtual void OnSize(int width, int height) {}
  // Paint the client area onto `surface` (the window's own surface).
  virtual void OnPaint(Surface& surface) {}
  // The top-level window became active or inactive.
  virtual void OnActivate(bool active) {}
  // The system close command (Alt+F4, the window manager's close).
  virtual void OnClose() {}
  // The platform window is going away.
  virtual void OnDestroy() {}
  // Timer `id` fired.
  virtual void OnTimer(std::uintptr_t id) {}
  // A command (menu item, button); true when handled.
  virtual bool OnCommand(int id) { return false; }
  // A system command (kScMinimize...); true when handled.
  virtual bool OnSysCommand(std::uintptr_t command) { return false; }
  // Which part of the window lies under `client` (a kHit... code).
  virtual int OnNcHitTest(Point client) { return kHitClient; }
  // A press or a double click on a non-client part (`hit` is its kHit... code).
  virtual void OnNcLButtonDown(int hit, Point client) {}
  virtual void OnNcLButtonDblClk(int hit, Point client) {}
  // Mouse in the client area.
  virtual void OnMouseMove(Point client) {}
  virtual void OnMouseLeave() {}
  virtual void OnLButtonDown(Point client) {}
  virtual void OnLButtonUp(Point client) {}
  virtual void OnLButtonDblClk(Point client) {}
  virtual void OnRButtonDown(Point client) {}
  virtual void OnRButtonUp(Point client) {}
  // A key (kKeyReturn, kKeyEscape...); true keeps it from the focused view.
  virtual bool OnKeyDown(std::uintptr_t key) { return false; }
  // The window took or lost the keyboard focus.
  virtual void OnSetFocus() {}
  virtual void OnKillFocus() {}
  // Assistive technology pressed part `index` of the window's parts, or moved the focus to it.
  virtual void OnAccessAction(int index) {}
  virtual void OnAccessFocus(int index) {}
  // Data sent by another process (the single-instance hand-over).
  virtual void OnCopyData(const CopyData& data) {}
  // Private messages (kMsgUser and above) and anything without a named handler.
  virtual std::intptr_t OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    return 0;
  }

  std::unique_ptr<Window> m_wnd;

 private:
  // The table that maps each message to its handler.
  struct Routes;
  friend struct Routes;
};

}  // namespace platform::ui
