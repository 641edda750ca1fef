/*
 * CWndBase owns a platform Window whose message callback calls Dispatch on the object. Dispatch
 * handles the copy-data message first, then searches a fixed table of adapters that unpack wParam
 * and lParam into calls to the matching On handler, and passes any other message to OnMessage.
 * Most adapters return 0. Command, SysCommand and KeyDown return 1 when their handler reports the
 * message handled, NcHitTest returns its handler's hit code, and copy-data always returns 1.
 * Because the callback captures this, the window must be gone before the object, which the
 * destructor ensures through DestroyWnd.
 */
#include "platform/wnd.h"

#include "platform/surface.h"

#include <array>

namespace platform::ui {

namespace {

using Handler = std::intptr_t (*)(CWndBase& w, std::uintptr_t wParam, std::intptr_t lParam);

// Pairs a message number with the adapter that unpacks it.
struct Route {
  unsigned message;
  Handler handler;
};

}  // namespace

// One adapter per message: it unpacks wParam and lParam for the named handler.
struct CWndBase::Routes {
  static std::intptr_t Size(CWndBase& w, std::uintptr_t, std::intptr_t l) {
    // The new size arrives packed as a point in lParam: x is the width, y the height.
    const Point p = PointFromParam(l);
    w.OnSize(p.x, p.y);
    return 0;
  }
  static std::intptr_t Paint(CWndBase& w, std::uintptr_t, std::intptr_t l) {
    // lParam carries the Surface to draw on; a null one skips OnPaint.
    if (auto* surface = reinterpret_cast<Surface*>(l)) w.OnPaint(*surface);
    return 0;
  }
  static std::intptr_t Activate(CWndBase& w, std::uintptr_t wp, std::intptr_t) {
    // A nonzero wParam means the window is being activated.
    w.OnActivate(wp != 0);
    return 0;
  }
  static std::intptr_t Close(CWndBase& w, std::uintptr_t, std::intptr_t) {
    w.OnClose();
    return 0;
  }
  static std::intptr_t Destroy(CWndBase& w, std::uintptr_t, std::intptr_t) {
    w.OnDestroy();
    return 0;
  }
  static std::intptr_t Timer(CWndBase& w, std::uintptr_t wp, std::intptr_t) {
    w.OnTimer(wp);
    return 0;
  }
  static std::intptr_t Command(CWndBase& w, std::uintptr_t wp, std::intptr_t) {
    // 1 tells the sender the command was handled; wParam is narrowed to int for the handler.
    return w.OnCommand(static_cast<int>(wp)) ? 1 : 0;
  }
  static std::intptr_t SysCommand(CWndBase& w, std::uintptr_t wp, std::intptr_t) {
    return w.OnSysCommand(wp) ? 1 : 0;
  }
  static std::intptr_t NcHitTest(CWndBase& w, std::uintptr_t, std::intptr_t l) {
    // The handler's hit code is the result itself; CursorOfHit maps such codes to resize cursors.
    return w.OnNcHitTest(PointFromParam(l));
  }
  static std::intptr_t NcLButtonDown(CWndBase& w, std::uintptr_t wp, std::intptr_t l) {
    w.OnNcLButtonDown(static_cast<int>(wp), PointFromParam(l));
    return 0;
  }
  static std::intptr_t NcLButtonDblClk(CWndBase& w, std::uintptr_t wp, std::intptr_t l) {
    w.OnNcLButtonDblClk(static_cast<int>(wp), PointFromParam(l));
    return 0;
  }
  static std::intptr_t MouseMove(CWndBase& w, std::uintptr_t, std::intptr_t l) {
    w.OnMouseMove(PointFromParam(l));
    return 0;
  }
  static std::intptr_t MouseLeave(CWndBase& w, std::uintptr_t, std::intptr_t) {
    w.OnMouseLeave();
    return 0;
  }
  static std::intptr_t LButtonDown(CWndBase& w, std::uintptr_t, std::intptr_t l) {
    w.OnLButtonDown(PointFromParam(l));
    return 0;
  }
  static std::intptr_t LButtonUp(CWndBase& w, std::uintptr_t, std::intptr_t l) {
    w.OnLButtonUp(PointFromParam(l));
    return 0;
  }
  static std::intptr_t LButtonDblClk(CWndBase& w, std::uintptr_t, std::intptr_t l) {
    w.OnLButtonDblClk(PointFromParam(l));
    return 0;
  }
  static std::intptr_t RButtonDown(CWndBase& w, std::uintptr_t, std::intptr_t l) {
    w.OnRButtonDown(PointFromParam(l));
    return 0;
  }
  static std::intptr_t RButtonUp(CWndBase& w, std::uintptr_t, std::intptr_t l) {
    w.OnRButtonUp(PointFromParam(l));
    return 0;
  }
  static std::intptr_t KeyDown(CWndBase& w, std::uintptr_t wp, std::intptr_t) {
    return w.OnKeyDown(wp) ? 1 : 0;
  }
  static std::intptr_t SetFocus(CWndBase& w, std::uintptr_t, std::intptr_t) {
    w.OnSetFocus();
    return 0;
  }
  static std::intptr_t KillFocus(CWndBase& w, std::uintptr_t, std::intptr_t) {
    w.OnKillFocus();
    return 0;
  }
  static std::intptr_t AccessAction(CWndBase& w, std::uintptr_t wp, std::intptr_t) {
    w.OnAccessAction(static_cast<int>(wp));
    return 0;
  }
  static std::intptr_t AccessFocus(CWndBase& w, std::uintptr_t wp, std::intptr_t) {
    w.OnAccessFocus(static_cast<int>(wp));
    return 0;
  }
  static std::intptr_t CopyDataMsg(CWndBase& w, std::uintptr_t, std::intptr_t l) {
    if (const auto* data = reinterpret_cast<const CopyData*>(l))
      w.OnCopyData(*data);
    // Reports 1 even when lParam held no data.
    return 1;
  }

  // The array size must equal the entry count. Dispatch searches the entries in order and the
  // first matching message wins. Copy-data is absent because Dispatch handles it before the
  // search.
  static constexpr std::array<Route, 23> kTable{{
      {kMsgSize, &Size},
      {kMsgPaint, &Paint},
      {kMsgActivate, &Activate},
      {kMsgClose, &Close},
      {kMsgDestroy, &Destroy},
      {kMsgTimer, &Timer},
      {kMsgCommand, &Command},
      {kMsgSysCommand, &SysCommand},
      {kMsgNcHitTest, &NcHitTest},
      {kMsgNcLButtonDown, &NcLButtonDown},
      {kMsgNcLButtonDblClk, &NcLButtonDblClk},
      {kMsgMouseMove, &MouseMove},
      {kMsgMouseLeave, &MouseLeave},
      {kMsgLButtonDown, &LButtonDown},
      {kMsgLButtonUp, &LButtonUp},
      {kMsgLButtonDblClk, &LButtonDblClk},
      {kMsgRButtonDown, &RButtonDown},
      {kMsgRButtonUp, &RButtonUp},
      {kMsgKeyDown, &KeyDown},
      {kMsgSetFocus, &SetFocus},
      {kMsgKillFocus, &KillFocus},
      {kMsgAccessAction, &AccessAction},
      {kMsgAccessFocus, &AccessFocus},
  }};
};


// Destroys the window while the object is whole, so no message reaches Dispatch on a destroyed
// object.
CWndBase::~CWndBase() { DestroyWnd(); }

bool CWndBase::CreateWnd(const WindowOptions& options) {
  // Any earlier window goes first, so one object owns at most one window.
  DestroyWnd();
  m_wnd = CreateWindow(options, [this](unsigned message, std::uintptr_t wParam,
                                       std::intptr_t lParam) {
    return Dispatch(message, wParam, lParam);
  });
  // False when the platform could not create the window; m_wnd then stays empty.
  return m_wnd != nullptr;
}

void CWndBase::DestroyWnd() {
  // The window's destroy message may still reach Dispatch while it goes; m_wnd is cleared first
  // so that handlers see no half-destroyed window.
  std::unique_ptr<Window> going = std::move(m_wnd);
  going.reset();
}

std::intptr_t CWndBase::SendMsg(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  // Without a window nothing is sent and the result is 0; otherwise SendMessage delivers on the
  // user-interface thread.
  return m_wnd ? SendMessage(m_wnd.get(), message, wParam, lParam) : 0;
}

std::intptr_t CWndBase::Dispatch(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  if (message == kMsgCopyData) return CWndBase::Routes::CopyDataMsg(*this, wParam, lParam);
  for (const Route& route : Routes::kTable)
    if (route.message == message) return route.handler(*this, wParam, lParam);
  // Messages without a table entry go to OnMessage, whose result is returned unchanged.
  return OnMessage(message, wParam, lParam);
}

}  // namespace platform::ui
