// The program's main window: it owns the page views, the reader window, the toolbar, the tray
// icon and the dialogs, and it is where events meet. The toolbar and the pages switch pages with
// message 11000 and the tray calls back with 2025; the events of the pages, the reader and the
// download workers arrive typed through the program's event sink (app/MainEventSink.h), each in
// its named handler, on the user-interface thread.
#pragma once

#include "app/DesktopNotices.h"
#include "app/MainWindowParts.h"
#include "app/TrayIcon.h"
#include "platform/wnd.h"
#include "skin/SkinDlg.h"
#include "web/AppEvents.h"

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

// Tunables of the main window; the defaults are the production values.
struct MainWindowTunables {
  std::chrono::milliseconds shelfTimerPeriod{60000};  // timer 2: the shortcut offer
  std::string commandLine;                            // "-p <path>" or empty
  std::string skinFile = "WinSkin.xml";               // the frame skin of the client mode
};

class CHtmlNivoraDlg : public CSkinDlg, private IAppEventHandler {
 public:
  // The window of the running program (set by the initialisation), null before and after.
  static CHtmlNivoraDlg* MainWindow();

  // Construction makes no window.
  CHtmlNivoraDlg(IMainWindowParts& parts, IMainWindowServices& services,
                 MainWindowTunables tunables = {});
  ~CHtmlNivoraDlg() override;

  // Creates the window, runs the initialisation and the modal loop; answers the end code
  // (1 exit from the tray, 2 system close).
  int DoModal();
  // Creates the window and runs the initialisation without a loop (tests).
  bool Create();
  // The initialisation in its order; true when done.
  bool OnInitDialog();

  // Operation of the download manager: the type of a record just added (any thread).
  void SetPendingShelfSelection(const std::string& type);
  // One event, on the user-interface thread: to its handler, unless the program is ending.
  void OnAppEvent(const AppEvent& event);
  // Opens a forwarded "-p <path>" later, on the loop (never inside the hand-over).
  void PostOpenForwarded(const std::string& commandText);
  // Raises the window: restores a minimised or hidden one and brings it to the front.
  void Raise();

  // The frame skin, before Create ("WinSkin.xml" or "WinSkin2.xml").
  void SetSkinFile(std::string file) { m_tunables.skinFile = std::move(file); }
  // Set by the opening of an issue: 1 Flash reader, 0 HTML reader.
  void SetReaderKind(int kind) { m_readerKind = kind; }
  // The toolbar's reader tab shown and selected: an issue or an online page opens for reading.
  void MarkReaderTab();
  // A purchase in the reader ended: notified while the window is not in front.
  void NoticePurchase(const std::string& type, const std::string& pid, const std::string& title,
                      bool bought, const std::string& message);
  // Whether the window is in front: shown, not minimised, the active window.
  bool IsInFront() const;
  // 1 while the login dialog of an issue's opening is up.
  void SetModalFlag(int flag) { m_modalFlag = flag; }
  int GetModalFlag() const { return m_modalFlag; }
  // The page last chosen: "mag", "book", "shelf" or empty.
  const std::string& SectionName() const { return m_sectionName; }
  // How the window ended: 0 still running, 1 exit, 2 system close.
  int EndCode() const { return m_endCode; }
  bool ExitFlag() const { return m_exitFlag != 0; }
  // Page-loaded flags (magazine store, book store, bookshelf, read page).
  bool MagStoreLoaded() const { return m_magLoaded; }
  bool BookStoreLoaded() const { return m_bookLoaded; }
  bool ShelfLoaded() const { return m_shelfLoaded; }
  // Whether the shelf lists are in (they load on a thread of their own from the start).
  bool ShelfListsLoaded() const { return m_listsLoaded; }
  bool ShelfTimerStarted() const { return m_shelfTimerStarted; }
  // The tray icon.
  CTrayIcon& TrayIcon() { return m_trayIcon; }
  // The toolbar (null before the initialisation).
  IToolbar* Toolbar() { return m_toolbar.get(); }
  // The layout margins read from MainSkin.xml.
  const platform::ui::Rect& HtmlViewMargins() const { return m_htmlViewRect; }
  const platform::ui::Rect& ToolBarMargins() const { return m_toolBarRect; }

  // The cancel operation (also the frame's close button): with the exit flag, stop every
  // transfer and end; otherwise hide.
  void OnCancel() override;
  // The default button: Enter to the first visible reader, read page or store page.
  void OnOK();

 protected:
  void OnSize(int width, int height) override;
  void OnPaint(platform::Surface& surface) override;
  void OnClose() override;
  bool OnSysCommand(std::uintptr_t command) override;
  void OnDestroy() override;
  void OnTimer(std::uintptr_t id) override;
  bool OnCommand(int id) override;
  bool OnKeyDown(std::uintptr_t key) override;
  void OnCopyData(const platform::ui::CopyData& data) override;
  std::intptr_t OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

 private:
  std::intptr_t OnNavigate(std::uintptr_t command);
  // The shelf lists are in: the waiting downloads start, a shelf shown meanwhile shows them.
  void OnShelfListsLoaded();
  // The bookshelf page, or the page saying the lists are loading while they are not in.
  std::string ShelfPageUrl() const;

  // The events' handlers.
  void OnDownloadFile(const DownloadFileEvent& event) override;
  void OnReadOnline(const ReadOnlineEvent& event) override;
  void OnLoggedIn(const LoggedInEvent& event) override;
  void OnLoggedOff(const LoggedOffEvent& event) override;
  void OnGoShelf(const GoShelfEvent& event) override;
  // The frame skin, the toolbar and the loaded bookshelf page of the new mode, and the loaded
  // store pages not shown.
  void OnClientMode(const ClientModeEvent& event) override;
  void OnReadLocal(const ReadLocalEvent& event) override;
  void OnReadPageClose(const ReadPageCloseEvent& event) override;
  void OnReaderClose(const ReaderCloseEvent& event) override;
  // The store of the event's type ("book" or "mag") shows its search for the event's text.
  void OnSearchStore(const SearchStoreEvent& event) override;
  void OnDownloadProgress(const DownloadProgressEvent& event) override;
  void OnDownloadFinished(const DownloadFinishedEvent& event) override;
  void OnDownloadStarted(const DownloadStartedEvent& event) override;
  void OnDownloadStopped(const DownloadStoppedEvent& event) override;
  void OnRecordRequestFailed(const RecordRequestFailedEvent& event) override;
  void OnRecordAdded(const RecordAddedEvent& event) override;
  void OnAlreadyOnShelf(const AlreadyOnShelfEvent& event) override;
  void OnDownloadHeld(const DownloadHeldEvent& event) override;
  // A message naming the folder and the reason (the lists tell each run of failures once).
  void OnShelfNotSaved(const ShelfNotSavedEvent& event) override;

  // The frame skin, the toolbar and the loaded bookshelf page of the client mode.
  void ShowClientMode();
  void ShowOnly(IPageView* view, bool reader);
  // Whether a modal dialog is up over the window (any dialog, from anywhere).
  bool DialogIsUp() const;
  std::string StoreUrl(IMainWindowParts::Store which) const;
  void ReturnToSection();
  void RouteReDownLoad(const std::string& type, const std::string& code,
                       const std::string& sortId, const std::string& pid);
  bool ShelfVisible() const;
  void LoadLayoutMargins();
  // Places the views and the toolbar in the client area `client` (the window's own, by default).
  void Layout();
  void Layout(const platform::ui::Rect& client);
  // Where the toolbar goes in `client`: its skin anchor, ending left of the caption buttons.
  platform::ui::Rect ToolbarRect(const platform::ui::Rect& client) const;
  // The toolbar of the client mode, made again on the section shown (posted by a mode switch).
  void RebuildToolbar();
  void EndProgram(int code);
  // F6 and Shift+F6: the keyboard focus goes round the toolbar, the caption buttons and the
  // page shown (step 1 forward, -1 back).
  void MoveFocusRound(int step);
  // Gives the page shown (the reader, the read page or a store or shelf page) the focus.
  void FocusPage();
  void OpenCommandLine(const std::string& commandText, bool* opened);
  // A download reached 100 %: notified when its record is complete and the window not in front.
  // The title of the shelf record (type, pid), read under the shelf lock; false when none.
  bool ShelfTitle(const std::string& type, const std::string& pid, std::string* title);
  void NoticeDownloadComplete(const std::string& type, const std::string& pid);
  void NoticeDownloadFailed(const std::string& type, const std::string& pid, const DownloadEnd& end);
  // A notification's action: the window comes back, a read action opens its issue.
  void OnNotificationAction(const std::string& action);

  IMainWindowParts& m_parts;
  IMainWindowServices& m_services;
  MainWindowTunables m_tunables;

  std::string m_dataFolder;
  CTrayIcon m_trayIcon;
  std::unique_ptr<CDesktopNotices> m_notices;
  std::string m_iconPath;
  std::unique_ptr<IReader> m_reader;
  std::unique_ptr<IStoreView> m_magStore;
  std::unique_ptr<IStoreView> m_bookStore;
  std::unique_ptr<IShelfView> m_shelf;
  std::unique_ptr<IPageView> m_readView;
  bool m_magLoaded = false, m_bookLoaded = false, m_shelfLoaded = false, m_readShown = false;
  int m_readerKind = 1;
  bool m_enterpriseShown = false;  // the frame, toolbar and shelf are those of the enterprise mode
  bool m_toolbarRebuildPosted = false;
  std::unique_ptr<IToolbar> m_toolbar;
  platform::ui::Rect m_htmlViewRect;
  platform::ui::Rect m_toolBarRect;
  int m_exitFlag = 0;
  bool m_shelfTimerStarted = false;
  int m_modalFlag = 0;
  int m_ownModalDepth = 0;  // the platform's modal depth of the window's own loop
  std::mutex m_pendingLock;
  std::string m_pendingShelfSelection;
  std::string m_sectionName;
  std::deque<std::string> m_forwarded;  // "-p" texts waiting to be opened
  int m_endCode = 0;
  bool m_modalRunning = false;
  bool m_initialised = false;
  bool m_listsLoaded = false;
};
