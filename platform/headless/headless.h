// Controls of the headless backend, for tests: a user-interface loop on a thread of its own,
// what the scripted user answers, what the program showed, and pages made of C++ functions.
#pragma once

#include "platform/notify.h"
#include "platform/surface.h"
#include "platform/ui.h"
#include "platform/webview.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace platform::headless {

// Runs the user-interface loop on a thread of its own while the object lives; windows and views
// are made there (through ui::InvokeOnUiThread). The end stops the loop and joins the thread.
class UiThread {
 public:
  UiThread();
  ~UiThread();
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

 private:
  std::thread m_thread;
};

// One message box the program showed.
struct ShownMessageBox {
  std::string text;
  std::string caption;
  ui::MessageBoxKind kind;
};

// The answers the next message boxes get, in order; when the script runs out, an OK box is
// answered Ok and a Yes/No box No.
void ScriptMessageBoxAnswers(std::vector<ui::MessageBoxAnswer> answers);
// The message boxes shown since the last call, oldest first.
std::vector<ShownMessageBox> TakeShownMessageBoxes();

// The folder the next folder choosers answer (empty: cancelled).
void ScriptFolderChoice(std::string folder);
// The command the next popup menus choose (0: closed without a choice).
void ScriptMenuChoice(int command);
// Addresses opened in the browser and paths shown in the file manager since the last call.
std::vector<std::string> TakeOpenedUrls();
std::vector<std::string> TakeShownFiles();

// Sets where the pointer is (screen coordinates).
void SetCursorPos(ui::Point point);
// Makes `window`'s top-level the active window (the previous one gets kMsgActivate 0).
void Activate(ui::Window* window);
// Paints `window` into a new surface of its client size (its kMsgPaint) with its shown child
// windows over it, and answers it.
std::unique_ptr<Surface> RenderWindow(ui::Window& window);
// Sets the work area GetWorkArea answers (the screen without panels).
void SetWorkArea(ui::Rect area);
// The desktop the windows live on: a bare X server (the default: no window manager, a window
// minimises by itself), or one whose window manager maximises to the work area, restores and
// runs resize drags, and minimises or (as sway) ignores the request. Reset by each UiThread.
struct Desktop {
  bool windowManager = false;
  bool minimise = true;
};
void SetDesktop(Desktop desktop);
// The resize zones whose drags were handed to the window manager since the last call.
std::vector<int> TakeResizeDrags();
// The pointer moves over `window` to a client point: the hit test is asked, its cursor shown,
// then kMsgMouseMove delivered, as the desktop backend does.
void MoveMouse(ui::Window& window, ui::Point client);
// The cursor `window` shows.
ui::Cursor CursorOf(const ui::Window& window);

// The window drawing its own parts that has the keyboard focus (null when a view or nothing
// has it), and the end of its focus (a click into a page).
ui::Window* FocusedWindow();
void DropWindowFocus();
// What a window told assistive technology about itself and its parts.
struct Accessible {
  ui::AccessRole role = ui::AccessRole::Panel;
  std::string name;
  std::vector<ui::AccessPart> parts;
};
Accessible AccessibleOf(const ui::Window& window);
// Assistive technology presses part `index` (kMsgAccessAction) or moves the focus to it
// (kMsgAccessFocus), as the desktop backend delivers it.
void AccessAction(ui::Window& window, int index, unsigned message = ui::kMsgAccessAction);

// The tray icon as the program set it up.
struct TrayState {
  bool present = false;
  std::string tip;
  std::string iconPath;
  std::vector<ui::MenuItem> menu;
};
TrayState GetTrayState();
// Whether a tray host takes the icon (true at start); what TrayIcon::IsShown answers.
void SetTrayHostAvailable(bool available);
// The desktop's tray goes away while the icon is there: IsShown answers false from now on and
// the owner hears kTrayHostLost (answered).
std::intptr_t LoseTrayHost();
// The user activates the icon / chooses a menu command (sent to the owner, answered).
std::intptr_t ActivateTray();
std::intptr_t ChooseTrayCommand(int command);

// The notifications sent since the last call, oldest first (none while no application id is
// set or the service is switched off).
std::vector<notify::Notification> TakeNotifications();
// The ids of the notifications taken back since the last call.
std::vector<std::string> TakeWithdrawnNotifications();
// Whether a notification service takes notifications (true at start).
void SetNotificationServiceAvailable(bool available);
// The user presses a notification's button (or clicks it): its action reaches the handler.
void PressNotificationAction(const std::string& action);

// The icon files a window was given (SetWindowIcon), empty when none.
std::vector<std::string> GetWindowIcon(ui::Window* window);

// The window `view` was made in (null for a view that is gone).
ui::Window* ParentWindowOf(ui::WebView* view);
// Gives `view` the keyboard focus (null: no view has it); a window that had it loses it.
void FocusView(ui::WebView* view);
// The user presses `key` in `window`'s top-level. A window drawing its own parts that has the
// focus (FocusedWindow) gets it first, then its top-level; F6 and Ctrl chords (kKeyCtrl) go to
// the top-level first; otherwise Escape goes to the top-level first, then to the focused view
// when the top-level left it; otherwise the focused view, when it is shown and lies in that
// window, gets it first, else the window gets kMsgKeyDown. Answers true when a view took it.
bool PressKey(ui::Window* window, std::uintptr_t key);
// The keys a view got (SendKey or PressKey), oldest first.
std::vector<std::uintptr_t> KeysOf(ui::WebView* view);

// A page function: answers the function's value, or nothing when it throws.
using PageFunction = std::function<std::optional<std::string>(const std::vector<std::string>&)>;
// Defines a function of the page shown in `view` (kept across navigations).
void SetPageFunction(ui::WebView* view, const std::string& name, PageFunction function);
// Navigations to addresses starting with `prefix` fail (the view reports navigateError).
void FailNavigationsTo(const std::string& prefix);
// The certificates allowed for hosts (AllowCertificateForHost) since the last call: (host, PEM).
std::vector<std::pair<std::string, std::string>> TakeAllowedCertificates();
// The page calls `window.external[method](args...)`: answers the native result, or nothing
// when the page has no bridge (untrusted page, no document) or the table has no such method.
// Script calls queued during the call run before it returns, as they would in a browser.
std::optional<bool> CallNative(ui::WebView* view, const std::string& method,
                               const std::vector<std::string>& args);
// What the page finds in `window.nativeValues`: nothing for a page without the bridge.
std::optional<std::vector<std::pair<std::string, std::string>>> PageValues(ui::WebView* view);
// The page asks for a new window with `url` (window.open, a target="_blank" link), after a
// user's click unless told otherwise: the view's newWindow handler gets an http or https
// address asked for by a click, or the default browser (TakeOpenedUrls) when it has none;
// anything else is dropped.
void PageOpensWindow(ui::WebView* view, const std::string& url,
                     ui::Gesture gesture = ui::Gesture::User);
// The page (or one of its frames) sends the main frame to `url` by itself (a link, a script):
// the load starts now and is answered through the loop, as the desktop view does. The document
// it brings gets the bridge only when the user's click led to a page the view holds.
void PageNavigates(ui::WebView* view, const std::string& url, ui::Gesture gesture);
// A script of the page posts `message` (JSON, the injected script's form: {"hello":1,"s":..}
// or {"t":..,"m":..,"a":[..]}) to the view's handler itself: answers the handler's reply, empty
// when it answered nothing.
std::string PostToHandler(ui::WebView* view, const std::string& message);
// The page's web process ends: the view loads its page again, as the desktop view does.
void EndWebProcess(ui::WebView* view);
// The document the view was given by LoadHtml (empty when it navigated since).
std::string LoadedHtml(ui::WebView* view);
// The movie calls `window.external.FlashCall(request)`: answers the return value set.
std::optional<std::string> FlashCall(ui::WebView* view, const std::string& request);

}  // namespace platform::headless
