// The vocabulary between the page views and the main window: the private messages, the page
// commands of 11000, the event codes of 20000 that pages raise, the data sent with them, and the
// process-wide address of the main window. Every send is synchronous, so the data may live on
// the sender's stack; the handler must not keep pointers to it.
#pragma once

#include "platform/ui.h"

#include <string>
#include <vector>

// Private messages of the main window.
inline constexpr unsigned WM_APP_NAVIGATE = 11000;  // wParam: a PageCommand; answers 1
inline constexpr unsigned WM_APP_EVENT = 20000;     // wParam: an event code; lParam: its data
inline constexpr unsigned WM_APP_TRAY = 2025;       // the tray icon's callback

// Page commands (wParam of WM_APP_NAVIGATE).
enum PageCommand : int {
  PAGE_MAG_STORE = 11001,   // the magazine store
  PAGE_MAXIMISE = 11002,    // the toolbar's; the main window ignores it
  PAGE_SHELF = 11003,       // the bookshelf
  PAGE_READER = 11004,      // the reader
  PAGE_LOGIN = 11005,       // the login dialog
  PAGE_OTHER = 11006,       // the toolbar's; ignored
  PAGE_BOOK_STORE = 11008,  // the e-book store
};

// Events the page views raise (wParam of WM_APP_EVENT). The download manager's codes (9001,
// 10001-10005) are in download/DownLoadManager.h.
enum PageEventCode : int {
  EVENT_DOWNLOAD_FILE = 6001,   // lParam: EventArgs* (type, pid): RequestDownload
  EVENT_READ_ONLINE = 6002,     // lParam: EventArgs* (type, pid): read the issue online
  EVENT_LOGGED_IN = 6003,       // lParam: 0; the user record holds the new login
  EVENT_LOGGED_OFF = 6004,      // lParam: 0; the user record is empty
  EVENT_GO_SHELF = 6005,        // lParam: EventArgs* (type, category id): show the shelf
  EVENT_CLIENT_MODE = 6007,     // lParam: 1; the client mode flag changed: the main window
                                // reloads its frame skin and toolbar for the new mode
                                // ("WinSkin.xml"/"ToolBar.xml" when set, else the "2" files)
                                // and the loaded bookshelf page
  EVENT_READ_LOCAL = 7001,      // lParam: CMagInfo* of the shelf record to open
  EVENT_READ_PAGE_CLOSE = 8500, // lParam: 0; the read page closes
  EVENT_READER_CLOSE = 8501,    // lParam: 0; the reader closes
  EVENT_SEARCH_STORE = 6010,    // lParam: EventArgs* (type, text): the store of the type shows
                                // its search for the text (the shelf found nothing)
};

// The data of events 6001, 6002 and 6005. A page call (first, second, third) fills the fields
// in the order third, second, first; handlers read them by the page call's names.
struct EventArgs {
  std::string third;
  std::string second;
  std::string first;
  // The record of a page call's arguments (missing ones are empty).
  static EventArgs FromCall(const std::vector<std::string>& args);
};

// The main window every view sends to (null until the main window sets it, and again when it
// goes away). User-interface thread.
void SetAppMainWindow(platform::ui::Window* window);
platform::ui::Window* GetAppMainWindow();
// Sends WM_APP_EVENT to the main window and answers its answer (0 when there is none).
std::intptr_t SendAppEvent(int code, const void* data);
// Sends WM_APP_NAVIGATE to the main window (0 when there is none).
std::intptr_t SendAppNavigate(int command);
