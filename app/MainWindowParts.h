// What the main window owns and calls, seen from the main window: the page views, the reader
// window, the toolbar, the dialogs and the program's services (shelf, downloads, server, update
// check). The main window speaks only to these interfaces, so that its page switching and event
// dispatch run the same with the real views (app/PageParts.h) and with the
// recording fakes of the tests.
#pragma once

#include "base/AppMessages.h"
#include "download/DownloadEvents.h"
#include "platform/ui.h"
#include "store/MagInfo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The messages, page commands, event codes and commands are the vocabulary of
// base/AppMessages.h; the events themselves are web/AppEvents.h's.

// Child window id of the four page views (the toolbar's and the reader window's are their own:
// CMyToolBar::kWindowId, CFlashPlayerWnd::kWindowId).
inline constexpr int kPageViewId = 13824;

// One page view as the main window drives it.
class IPageView {
 public:
  virtual ~IPageView() = default;
  // Starts loading `url` (system code page).
  virtual void Navigate(const std::string& url) = 0;
  virtual void Show(bool visible) = 0;
  virtual bool IsVisible() const = 0;
  virtual void SetRect(const platform::ui::Rect& rect) = 0;
  // Gives the page a key press (the Enter rule).
  virtual void SendKey(std::uintptr_t key) = 0;
  // Gives the page the keyboard focus (F6 from the toolbar).
  virtual void Focus() {}
  // The page's js_ReDownLoad(code, sort id, pid).
  virtual void ReDownLoad(const std::string& code, const std::string& sortId,
                          const std::string& pid) = 0;
};

// A store page (magazine store or book store).
class IStoreView : public virtual IPageView {
 public:
  // The page's update after a logoff.
  virtual void LogoffUpdate() = 0;
};

// The bookshelf page.
class IShelfView : public virtual IPageView {
 public:
  virtual void ShowProgress(const std::string& pid, const std::string& type,
                            const std::string& percent) = 0;
  virtual void StartDownload(const std::string& type, const std::string& pid) = 0;
  // `reason` is empty for a stop, else why the download failed (the page shows it).
  virtual void StopDownload(const std::string& type, const std::string& pid,
                            const std::string& reason) = 0;
  virtual void InitUID(const std::string& uid) = 0;
  // Selects the type's tab and the category (either may wait until the page is ready).
  virtual void SelectShelfItem(const std::string& type, const std::string& category) = 0;
  // The type of a record just added; the page rebuilds its category list when it shows it.
  virtual void SetPendingSelection(const std::string& type) = 0;
  // What holds a download (a retry's wait, a full disk, a record not saved).
  virtual void ShowDownloadNote(const std::string& type, const std::string& pid,
                                const DownloadNote& note) {}
};

// The reader: its window and the opening of issues.
class IReader {
 public:
  virtual ~IReader() = default;
  virtual void Show(bool visible) = 0;
  virtual bool IsVisible() const = 0;
  virtual void SetRect(const platform::ui::Rect& rect) = 0;
  virtual void SendKey(std::uintptr_t key) = 0;
  // Gives the movie the keyboard focus (F6 from the toolbar).
  virtual void Focus() {}
  // Opens a downloaded issue file (price may be empty).
  virtual void OpenIssue(const std::string& path, const std::string& price) = 0;
  // Opens an issue of the store online.
  virtual void OpenOnline(const std::string& type, const std::string& pid) = 0;
  // The reader or the read page closed: the open issue's files leave the memory.
  virtual void CloseIssue() = 0;
};

// The toolbar.
class IToolbar {
 public:
  virtual ~IToolbar() = default;
  virtual void SetRect(const platform::ui::Rect& rect) = 0;
  virtual void SelectStoreTab() = 0;
  virtual void SelectBookStoreTab() = 0;
  virtual void SelectShelfTab() = 0;
  virtual void HideReaderTab() = 0;
  // Shows and selects the reader's tab (the opening of an issue).
  virtual void ShowReaderTab() {}
  // Chooses the shown tab after (1) or before (-1) the selected one, as its click would.
  virtual void ChooseNextTab(int step) {}
  // Gives the toolbar the keyboard focus (false when it shows no button); whether it has it.
  virtual bool TakeFocus() { return false; }
  virtual bool HasFocus() const { return false; }
};

// Where the parts are made, and the modal dialogs the main window shows.
class IMainWindowParts {
 public:
  virtual ~IMainWindowParts() = default;
  // Which of the two store pages.
  enum class Store { Magazine, Book };
  virtual std::unique_ptr<IStoreView> CreateStoreView(platform::ui::Window& parent,
                                                      const platform::ui::Rect& rect,
                                                      Store which) = 0;
  virtual std::unique_ptr<IShelfView> CreateShelfView(platform::ui::Window& parent,
                                                      const platform::ui::Rect& rect) = 0;
  virtual std::unique_ptr<IPageView> CreateReadView(platform::ui::Window& parent,
                                                    const platform::ui::Rect& rect) = 0;
  virtual std::unique_ptr<IReader> CreateReader(platform::ui::Window& parent,
                                                const platform::ui::Rect& rect,
                                                IPageView& readView) = 0;
  // `skinFile` is "ToolBar.xml" or "ToolBar2.xml".
  virtual std::unique_ptr<IToolbar> CreateToolbar(platform::ui::Window& parent,
                                                  const platform::ui::Rect& rect,
                                                  const std::string& skinFile) = 0;
  // The login dialog, modal; its end code (1 OK).
  virtual int RunLoginDialog(platform::ui::Window* owner) = 0;
  // The settings dialog, modal.
  virtual int RunSettingsDialog(platform::ui::Window* owner) = 0;
  // Brings a dialog that is up now to the front (a later start asks while the login is up).
  virtual void RaiseDialogs() {}
};

// The program's services the main window starts and calls.
class IMainWindowServices {
 public:
  virtual ~IMainWindowServices() = default;
  // Loads the shelf lists on a thread of their own and calls `loaded` there once they are in.
  // Returns as soon as the load holds the lists: any other use of them waits for the load, so
  // nothing is added to or saved over lists not yet read.
  virtual void LoadShelfLists(std::function<void()> loaded) = 0;
  // Tries a write in the data folder; a folder that cannot be written is told to the user (as
  // a failing save of the shelf lists, once).
  virtual void CheckDataFolder() {}
  virtual bool StartServer() = 0;
  // Starts up to `count` waiting downloads.
  virtual void StartQueuedDownloads(int count) = 0;
  // The two category transfers ("BOOK", "MAG").
  virtual void FetchCategories() = 0;
  virtual void StartUpdateCheck() = 0;
  virtual bool RequestDownload(const std::string& type, const std::string& pid,
                               const std::string& extra) = 0;
  // Stops every transfer and waits (bounded) for the workers; false after the time-out.
  virtual bool StopAllTransfersAndWait() = 0;
  // Holds the shelf lock while the answer lives.
  virtual std::unique_lock<std::recursive_mutex> LockShelf() = 0;
  // Records the shelf record as recently read.
  virtual void AddRecentRead(const MagInfoPtr& record) = 0;
  virtual bool FileExists(const std::string& path) = 0;
  virtual std::string GetConfigValue(const std::string& key) = 0;
  // Offers the desktop shortcut once.
  virtual void OfferShortcuts() = 0;
  // The folder of the program's own pages (ends with the separator).
  virtual std::string DataFolder() = 0;
  // The skin folder (ends with the separator).
  virtual std::string SkinFolder() = 0;
  // The application icon (a PNG path, may be empty).
  virtual std::string IconPath() = 0;
  // Every size of the application icon (PNG paths).
  virtual std::vector<std::string> IconPaths() = 0;
  // The shelf record (type, pid), null when the shelf has none; its fields are read under
  // LockShelf.
  virtual MagInfoPtr FindShelfRecord(const std::string& type, const std::string& pid) {
    return nullptr;
  }
};
