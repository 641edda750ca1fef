// The main window's vocabulary, every number of it in one place: its private messages, the page
// commands of 11000, the codes that name the events it handles, and the commands of the tray menu
// and the frame. Events travel typed (web/AppEvents.h, download/DownloadEvents.h); these codes
// are their identity. The journeys read this file too (tests/journeys/vocabulary.py), so a name
// keeps the form NAME = number.
#pragma once

// Private messages of the main window.
inline constexpr unsigned WM_APP_NAVIGATE = 11000;  // wParam: a PageCommand; answers 1
inline constexpr unsigned WM_APP_EVENT = 20000;     // the events' message: their codes below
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

// The codes of the events, raised by the page views and the reader (6001-8501), by the download
// manager (9001-10006) and by the shelf lists' saves (10007).
enum AppEventCode : int {
  EVENT_DOWNLOAD_FILE = 6001,     // a page asks for a download
  EVENT_READ_ONLINE = 6002,       // read an issue of the store online
  EVENT_LOGGED_IN = 6003,         // the user record holds a new login
  EVENT_LOGGED_OFF = 6004,        // the user record was emptied
  EVENT_GO_SHELF = 6005,          // show the bookshelf (and a tab and category)
  EVENT_CLIENT_MODE = 6007,       // the client mode changed
  EVENT_SEARCH_STORE = 6010,      // the store of a tab searches for what the shelf did not find
  EVENT_READ_LOCAL = 7001,        // read a shelf record
  EVENT_READ_PAGE_CLOSE = 8500,   // the read page closes
  EVENT_READER_CLOSE = 8501,      // the reader closes
  EVENT_DOWNLOAD_PROGRESS = 9001, // progress of an issue download (a finished one shows 100)
  EVENT_DOWNLOAD_STARTED = 10001, // a waiting record's download started
  EVENT_DOWNLOAD_STOPPED = 10002, // a download ended without a complete file
  EVENT_REQUEST_FAILED = 10003,   // the record request of a download gave nothing
  EVENT_RECORD_ADDED = 10004,     // a record was added to the shelf
  EVENT_ALREADY_ON_SHELF = 10005, // the issue is on the shelf already (or the reply held none)
  EVENT_DOWNLOAD_HELD = 10006,    // a download waits for its next attempt, or stopped for a reason
  EVENT_SHELF_NOT_SAVED = 10007,  // the shelf lists cannot be written to their folder
};

// Commands of the tray menu and of the skinned frame (kMsgCommand).
enum MainCommand : int {
  CMD_TRAY_OPEN = 32771,  // "打开主界面"
  CMD_TRAY_EXIT = 32772,  // "退出"
  CMD_SETTINGS = 11005,   // the frame's settings button
  CMD_CLOSE_BUTTON = 11001,  // the frame's close button, which a page's MyClose gives too: the
                             // window goes to the tray, is minimised, or the program ends
};
