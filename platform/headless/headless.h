// Controls of the headless backend, for tests: a user-interface loop on a thread of its own,
// what the scripted user answers, what the program showed, and pages made of C++ functions.
#pragma once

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
// The pointer moves over `window` to a client point: the hit test is asked, its cursor shown,
// then kMsgMouseMove delivered, as the desktop backend does.
void MoveMouse(ui::Window& window, ui::Point client);
// The cursor `window` shows.
ui::Cursor CursorOf(const ui::Window& window);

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
// The user activates the icon / chooses a menu command (sent to the owner, answered).
std::intptr_t ActivateTray();
std::intptr_t ChooseTrayCommand(int command);

// The icon files a window was given (SetWindowIcon), empty when none.
std::vector<std::string> GetWindowIcon(ui::Window* window);

// Gives `view` the keyboard focus (null: no view has it).
void FocusView(ui::WebView* view);
// The user presses `key` in `window`'s top-level: the focused view, when it is shown and lies in
// that window, gets it first; otherwise the window gets kMsgKeyDown. Answers true when a view
// took it.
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
// The page asks for a new window with `url` (window.open, a target="_blank" link): the view's
// newWindow handler gets it, or the default browser (TakeOpenedUrls) when it has none.
void PageOpensWindow(ui::WebView* view, const std::string& url);
// The page's web process ends: the view loads its page again, as the desktop view does.
void EndWebProcess(ui::WebView* view);
// The document the view was given by LoadHtml (empty when it navigated since).
std::string LoadedHtml(ui::WebView* view);
// The movie calls `window.external.FlashCall(request)`: answers the return value set.
std::optional<std::string> FlashCall(ui::WebView* view, const std::string& request);

}  // namespace platform::headless
