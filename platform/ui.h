// Windows, messages, timers, dialogs and the tray. A window is a target of (message, wParam,
// lParam) handled on the user-interface thread; the message numbers are the vocabulary the rest
// of the program speaks. The desktop backend runs them on the GTK main loop, the headless
// backend on a loop thread of its own. Texts are system-code-page bytes unless said otherwise.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Surface;
}

namespace platform::ui {

// ---- Geometry --------------------------------------------------------------------------------

// A rectangle: left and top inclusive, right and bottom exclusive.
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool operator==(const Rect&) const = default;
};
// A point.
struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// lParam of mouse messages: the point's x in the low 16 bits, y in the next 16, both signed.
inline std::intptr_t MakePointParam(int x, int y) {
  return static_cast<std::intptr_t>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(y))
                                     << 16) |
                                    static_cast<std::uint16_t>(x));
}
// The point of a mouse message's lParam.
inline Point PointFromParam(std::intptr_t lParam) {
  return {static_cast<std::int16_t>(lParam & 0xFFFF),
          static_cast<std::int16_t>((lParam >> 16) & 0xFFFF)};
}

// ---- Messages the backend delivers ----------------------------------------------------------

inline constexpr unsigned kMsgDestroy = 0x0002;       // the window is going away
inline constexpr unsigned kMsgSize = 0x0005;          // lParam: MakePointParam(width, height);
                                                      // also when the window manager maximises
                                                      // or restores without a new size
inline constexpr unsigned kMsgActivate = 0x0006;      // wParam: 1 active, 0 inactive
inline constexpr unsigned kMsgSetFocus = 0x0007;      // the window took the keyboard focus
inline constexpr unsigned kMsgKillFocus = 0x0008;     // the window lost the keyboard focus
inline constexpr unsigned kMsgPaint = 0x000F;         // lParam: Surface* of the window
inline constexpr unsigned kMsgClose = 0x0010;         // the system close command (Alt+F4)
inline constexpr unsigned kMsgCopyData = 0x004A;      // lParam: const CopyData*
inline constexpr unsigned kMsgNcHitTest = 0x0084;     // lParam: client point; answer a kHit code
inline constexpr unsigned kMsgNcLButtonDown = 0x00A1; // wParam: hit code, lParam: client point
inline constexpr unsigned kMsgNcLButtonUp = 0x00A2;   // (not delivered: the release after a
                                                      // resize-zone press is kMsgLButtonUp)
inline constexpr unsigned kMsgNcLButtonDblClk = 0x00A3;
inline constexpr unsigned kMsgKeyDown = 0x0100;       // wParam: virtual key (with kKeyCtrl,
                                                      // kKeyShift for chords); answer nonzero
                                                      // to keep it from the focused view
inline constexpr unsigned kMsgCommand = 0x0111;       // wParam: command id (menus, buttons)
inline constexpr unsigned kMsgSysCommand = 0x0112;    // wParam: kSc... (the caller's own use)
inline constexpr unsigned kMsgTimer = 0x0113;         // wParam: timer id
inline constexpr unsigned kMsgMouseMove = 0x0200;     // lParam: client point (also below)
inline constexpr unsigned kMsgLButtonDown = 0x0201;
inline constexpr unsigned kMsgLButtonUp = 0x0202;
inline constexpr unsigned kMsgLButtonDblClk = 0x0203;
inline constexpr unsigned kMsgRButtonDown = 0x0204;
inline constexpr unsigned kMsgRButtonUp = 0x0205;
inline constexpr unsigned kMsgMouseLeave = 0x02A3;    // the pointer left the window
inline constexpr unsigned kMsgAccessAction = 0x03F0;  // assistive technology pressed the
                                                      // window's part wParam (SetAccessParts)
inline constexpr unsigned kMsgAccessFocus = 0x03F1;   // it moved the focus to part wParam
inline constexpr unsigned kMsgUser = 0x0400;          // first number free for the program
inline constexpr unsigned kMsgApp = 0x8000;

// Hit-test codes answered to kMsgNcHitTest: caption drags move the window, resize codes reach
// the window as kMsgNcLButtonDown so that it can resize itself.
inline constexpr int kHitNowhere = 0, kHitClient = 1, kHitCaption = 2, kHitLeft = 10,
                     kHitRight = 11, kHitTop = 12, kHitTopLeft = 13, kHitTopRight = 14,
                     kHitBottom = 15, kHitBottomLeft = 16, kHitBottomRight = 17;
// The pointer shapes a window shows: the arrow, or a resize shape along one axis or a diagonal.
enum class Cursor { Arrow, ResizeLeftRight, ResizeUpDown, ResizeTopLeft, ResizeTopRight };
// The pointer shape of a hit-test code (the backends ask the hit test on motion and show it).
Cursor CursorOfHit(int hit);
// System commands of kMsgSysCommand.
inline constexpr std::uintptr_t kScMinimize = 0xF020, kScMaximize = 0xF030, kScRestore = 0xF120,
                                kScClose = 0xF060;
// Virtual keys of kMsgKeyDown.
inline constexpr std::uintptr_t kKeyReturn = 13, kKeyEscape = 27, kKeyTab = 9, kKeyPageUp = 33,
                                kKeyPageDown = 34;
inline constexpr std::uintptr_t kKeySpace = 32, kKeyEnd = 35, kKeyHome = 36, kKeyLeft = 37,
                                kKeyUp = 38, kKeyRight = 39, kKeyDown = 40, kKeyF6 = 0x75;
// Modifiers added to a virtual key (Shift+F6, Shift+Tab); Ctrl chords (Ctrl+Tab, Ctrl+PageDown...)
// reach the window before the focused view, so that a window may take them.
inline constexpr std::uintptr_t kKeyCtrl = 0x10000, kKeyShift = 0x20000;

// ---- Keyboard focus and assistive technology -----------------------------------------------
//
// A window that draws its own controls (picture buttons) is one focusable place for the
// keyboard: while it has the focus, its top-level hands it the keys first (kMsgKeyDown) and
// the window moves its own focus between its parts. Assistive technology (a screen reader)
// sees the window's parts as the window describes them (SetAccessParts).

// What a window or a part is to assistive technology.
enum class AccessRole { Frame, Dialog, Panel, ToolBar, PushButton, ToggleButton, Tab, Label };

// One part of a window as assistive technology sees it.
struct AccessPart {
  AccessRole role = AccessRole::PushButton;
  std::string name;        // system code page
  Rect rect;               // client coordinates
  bool shown = true;
  bool enabled = true;
  bool checked = false;    // a chosen tab, a toggle button that is on, a push button held down
  bool focused = false;    // the keyboard focus lies on it while the window has the focus
  bool operator==(const AccessPart&) const = default;
};

// The data of kMsgCopyData (valid while the handler runs).
struct CopyData {
  std::uintptr_t dataWord = 0;
  std::string bytes;
};

// ---- The user-interface thread --------------------------------------------------------------

// Names the program to the desktop by its application id (reverse-DNS, the name of its launcher
// entry), so that its windows, tray icon and notifications belong to that entry. Call once,
// before Initialise.
void SetApplicationId(std::string_view id);
// The id given to SetApplicationId (empty before).
const std::string& ApplicationId();
// Makes the calling thread the user-interface thread. False when there is no display (the
// desktop backend) or when it was already done on another thread.
bool Initialise();
// True on the user-interface thread.
bool IsUiThread();
// Runs the message loop until QuitMessageLoop; answers its code.
int RunMessageLoop();
// Ends the innermost RunMessageLoop with `code` (any thread).
void QuitMessageLoop(int code);
// Runs `task` on the user-interface thread and waits for it (at once when called there).
void InvokeOnUiThread(const std::function<void()>& task);
// Queues `task` for the user-interface thread and returns at once.
void PostToUiThread(std::function<void()> task);
// Runs queued work and events on the user-interface thread until `done` answers true or
// `timeout` passed; true when `done` answered true. Only on the user-interface thread.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
// Modal loops running now, however deeply nested: modal windows (Window::RunModal), message
// boxes and folder choosers. A window's timer asks it to tell whether a dialog is up over it.
int ModalDepth();

// ---- Windows ---------------------------------------------------------------------------------

// Handles one message on the user-interface thread; the answer goes back to the sender.
using MessageHandler =
    std::function<std::intptr_t(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)>;

// How a top-level window is framed.
enum class Frame { System, None };
// How a window is shown.
enum class ShowMode { Hide, Normal, Minimise, Maximise, Restore };
// Whether the user may resize a top-level: a fixed one (a dialog) keeps its size, and a tiling
// compositor lets it float at that size instead of stretching it over a tile.
enum class Sizing { Resizable, Fixed };

// What a window is made of.
struct WindowOptions {
  class Window* parent = nullptr;  // a child window is placed in its parent's client area
  Rect rect{0, 0, 640, 480};       // screen position of a top-level, client position of a child
  std::string title;               // caption text (system code page)
  Frame frame = Frame::System;     // top-level only
  Sizing sizing = Sizing::Resizable;  // top-level only
  bool visible = false;
  int id = 0;                      // control id of a child (the caller's own use)
};

// A window: the target of messages, placed and shown by the program. Every operation except
// the message senders belongs to the user-interface thread.
class Window {
 public:
  virtual ~Window() = default;
  // The control id given at creation.
  virtual int Id() const = 0;
  // The parent of a child window, nullptr for a top-level.
  virtual Window* Parent() const = 0;
  // Shows, hides, minimises, maximises or restores the window.
  virtual void Show(ShowMode mode) = 0;
  // Whether the window itself is shown (a child may still lie in a hidden parent).
  virtual bool IsVisible() const = 0;
  virtual bool IsMinimised() const = 0;
  virtual bool IsMaximised() const = 0;
  // Whether the top-level window that holds this one is the active window.
  virtual bool IsActive() const = 0;
  // Brings the top-level window to the front and gives it the focus.
  virtual void SetForeground() = 0;
  virtual void SetTitle(std::string_view title) = 0;
  // Screen rectangle of a top-level, parent-client rectangle of a child.
  virtual Rect GetRect() const = 0;
  // Moves and sizes the window (same coordinates as GetRect).
  virtual void SetRect(const Rect& rect) = 0;
  // The client area's size as (0, 0, width, height).
  virtual Rect GetClientRect() const = 0;
  // Client point to screen point.
  virtual Point ClientToScreen(Point point) const = 0;
  // Asks for a kMsgPaint of the area (the whole client area when `area` is null).
  virtual void Invalidate(const Rect* area = nullptr) = 0;
  // Delivers pending kMsgPaint at once.
  virtual void Update() = 0;
  // Starts (or restarts) timer `id`: kMsgTimer with wParam id every `period` until KillTimer.
  virtual void SetTimer(std::uintptr_t id, std::chrono::milliseconds period) = 0;
  virtual void KillTimer(std::uintptr_t id) = 0;
  // Mouse messages go to this window until ReleaseCapture, wherever the pointer is.
  virtual void SetCapture() = 0;
  virtual void ReleaseCapture() = 0;
  virtual bool HasCapture() const = 0;
  // Runs the window as a modal dialog with a nested message loop: shows it, keeps the other
  // top-level windows from input, and answers the code given to EndModal.
  virtual int RunModal() = 0;
  // Ends RunModal with `code` and hides the window.
  virtual void EndModal(int code) = 0;
  // Replaces the message handler.
  virtual void SetHandler(MessageHandler handler) = 0;
  // The smallest size the window system may give a top-level (0 for none).
  virtual void SetMinSize(int width, int height) {}
  // Shows `cursor` while the pointer is over the window.
  virtual void SetCursor(Cursor cursor) {}
  // Hands the press being delivered now (a kMsgNcLButtonDown on the resize zone `hit`) to the
  // window manager, which resizes the top-level by that edge or corner until the button is
  // released; false when there is none to run it (the window resizes itself then).
  virtual bool BeginResizeDrag(int hit) { return false; }
  // Lets the window take the keyboard focus (a child window too); it then hears of it by
  // kMsgSetFocus and kMsgKillFocus, and gets the keys first while it has it.
  virtual void SetFocusable(bool focusable) {}
  // Gives the window the keyboard focus of its top-level (when it is focusable).
  virtual void TakeFocus() {}
  // Whether the window has the keyboard focus (its top-level being active).
  virtual bool HasFocus() const { return false; }
  // The role and name assistive technology knows the window by; a top-level keeps its title.
  virtual void SetAccessible(AccessRole role, std::string_view name) {}
  // The window's own parts, in reading order; the action of part i reaches the window as
  // kMsgAccessAction with wParam i.
  virtual void SetAccessParts(const std::vector<AccessPart>& parts) {}
};

// Creates a window. Its handler gets kMsgSize once it has a size. User-interface thread only.
std::unique_ptr<Window> CreateWindow(const WindowOptions& options, MessageHandler handler);

// Delivers a message to `window` and waits for its handler's answer: directly on the
// user-interface thread, from any other thread through the loop. A destroyed window answers 0.
std::intptr_t SendMessage(Window* window, unsigned message, std::uintptr_t wParam,
                          std::intptr_t lParam);
// Queues a message for `window` and returns at once; false when the window is gone.
bool PostMessage(Window* window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
// Whether `window` is a live window (a pointer of a destroyed one answers false).
bool IsWindow(const Window* window);

// ---- The desktop ---------------------------------------------------------------------------

// Whether a window manager or compositor runs the top-level windows: it maximises, restores,
// minimises and resizes them by their edges when asked (Window::Show, BeginResizeDrag), and
// reports their state. False on a bare X server, where a frame does those things itself.
bool HasWindowManager();
// Whether Show(Minimise) takes a window off the screen: the window manager honours it (a bare X
// server's window is unmapped, as its own minimised state). False where the desktop has no
// minimised state at all (sway ignores the request).
bool CanMinimise();

// Pointer position on the screen.
Point GetCursorPos();
// Size of the screen as (0, 0, width, height).
Rect GetScreenRect();
// The work area of the screen (the screen without panels).
Rect GetWorkArea();
// Gives a top-level window its icon in every size of `pngPaths` (PNG files, system code page);
// false when none could be read.
bool SetWindowIcon(Window& window, const std::vector<std::string>& pngPaths);
// Writes a PNG of `window`'s client area as it is shown (views included); false on failure.
bool SaveScreenshot(Window& window, std::string_view path);
// Writes a PNG of the whole screen (every window on it); false on failure or without a screen.
bool SaveScreenScreenshot(std::string_view path);

// ---- Menus and the tray ----------------------------------------------------------------------

// One item of a menu; the chosen item reaches the owner as kMsgCommand with `command`.
struct MenuItem {
  std::string text;
  int command = 0;
  bool isDefault = false;  // shown bold
};

// Shows a popup menu at the pointer; the chosen command is sent to `owner` as kMsgCommand and
// answered (0 when the menu was closed without a choice).
int ShowPopupMenu(Window& owner, const std::vector<MenuItem>& items);

// The icon of the program in the notification area.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // Replaces the tip text (cut to 127 characters).
  virtual bool SetTooltip(std::string_view tip) = 0;
  // Whether a desktop really shows the icon (false where no tray host took it).
  virtual bool IsShown() const { return true; }
};

// The callback lParam values the tray sends to its owner with the callback message.
inline constexpr std::intptr_t kTrayActivate = 0x203;  // the icon was activated (double click)
inline constexpr std::intptr_t kTrayMenu = 0x205;      // the menu was asked for
inline constexpr std::intptr_t kTrayHostLost = 0x400;  // the desktop's tray went away: the
                                                       // icon is no longer shown

// Adds the tray icon of `owner`: activation sends `callbackMessage` with kTrayActivate; the
// menu's choices reach `owner` as kMsgCommand. `iconPath` is a PNG file (may be empty). Null
// when there is no notification area.
std::unique_ptr<TrayIcon> CreateTrayIcon(Window& owner, unsigned callbackMessage,
                                         std::string_view tip, std::string_view iconPath,
                                         const std::vector<MenuItem>& menu);

// ---- Dialogs and the shell ---------------------------------------------------------------

// The buttons of a message box.
enum class MessageBoxKind { Ok, YesNo };
// The button the user chose (closing a Yes/No box counts as No).
enum class MessageBoxAnswer { Ok, Yes, No };

// Shows a modal message box and answers the chosen button. Texts are system-code-page bytes.
MessageBoxAnswer ShowMessageBox(std::string_view text, std::string_view caption,
                                MessageBoxKind kind);

// Lets the user choose a folder, starting at `initialFolder`; the folder, or empty when the
// user cancelled.
std::string ChooseFolder(Window* owner, std::string_view title, std::string_view initialFolder);

// Opens `url` in the user's default browser; false when nothing could be started.
bool OpenUrl(std::string_view url);
// Shows `path` selected in the file manager (or its folder when that cannot be done).
bool ShowInFileManager(std::string_view path);

}  // namespace platform::ui
