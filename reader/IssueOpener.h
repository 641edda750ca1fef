// Opening an issue for reading: a downloaded issue file through the memory file store and the
// loopback server, in the reader window or, for issues read as HTML, in the read page view with
// the issue's own view pages; an issue not on the disk online, in the read page view. A paid
// issue shows its preview to a reader who does not own it. These are operations of the main
// window; the main window's own state reaches them through hooks. User-interface thread only.
#pragma once

#include "content/IssueInfo.h"
#include "content/MyMemFile.h"
#include "reader/FlashPlayerWnd.h"
#include "reader/ReadHtmlView.h"

#include <functional>
#include <string>

// Whether an opening may ask for a login (a reopen after a login dialog does not ask again).
enum class LoginPrompt { Ask, Skip };

// What the read page view shows.
enum class ReadViewContent { Nothing, IssuePage, OnlinePage };

// The main window's part in an opening; unset hooks do nothing. Login dialogs are the
// account's (web/Account.h).
struct IssueOpenerHooks {
  // Reader kind: 1 the reader window, 0 the read page view.
  std::function<void(int kind)> setReaderKind;
  // Marks the toolbar's reader button as the selected one.
  std::function<void()> markReaderTab;
  // 1 while the login dialog of an opening is up, 0 after.
  std::function<void(int flag)> setModalFlag;
  // A purchase in the reader ended: the issue (type, pid, its title) and the store's answer.
  std::function<void(const std::string& type, const std::string& pid, const std::string& title,
                     bool bought, const std::string& message)>
      purchaseEnded;
};

// The window the reader parts send their messages and events to (the main window; null: none).
void SetReaderMainWindow(platform::ui::Window* window);

class CIssueOpener {
 public:
  // Drives `reader` and `readView`, which outlive it; sets their login and purchase hooks.
  CIssueOpener(CFlashPlayerWnd& reader, CReadHtmlView& readView, IssueOpenerHooks hooks = {});
  CIssueOpener(const CIssueOpener&) = delete;
  CIssueOpener& operator=(const CIssueOpener&) = delete;

  // Opens the issue file at `path` (price may be empty: the issue's own).
  void OpenIssue(const std::string& path, const std::string& price,
                 LoginPrompt prompt = LoginPrompt::Ask);
  // The two display paths.
  void OpenIssueInView(const std::string& path, const std::string& type, const std::string& pid,
                       const std::string& priceFlag, Ownership owned, const std::string& price);
  void OpenIssueInReader(const std::string& path, const std::string& type,
                         const std::string& pid, const std::string& priceFlag, Ownership owned,
                         const std::string& price);
  // OpenIssue with the issue last opened; nothing before the first.
  void ReopenIssue(LoginPrompt prompt = LoginPrompt::Ask);
  // Reads an issue of the store online.
  void OpenOnline(const std::string& type, const std::string& pid);
  // OpenOnline with the last online read; nothing before the first.
  void ReopenOnline();
  // The reader or the read page closed: the issue's files leave the memory file store (a reply
  // still being sent keeps its bytes until it ends) and the reader drops its movie.
  void CloseIssue();

  // Whether the current user may read the whole issue: asked of the store for price flag "1"
  // only (short time-out; a failure is "not owned"); other issues are never "owned".
  static Ownership DetermineOwnership(const std::string& priceFlag, const std::string& type,
                                      const std::string& pid);
  // The view page of an issue: "view2.html" for a free issue or an owned paid one, else
  // "view1.html".
  static const char* ViewPage(const std::string& priceFlag, Ownership owned);

  // The issue being opened (path, price) and the last online read (type, pid).
  const std::string& OpeningPath() const { return m_openingPath; }
  const std::string& OpeningPrice() const { return m_openingPrice; }
  const std::string& LastOnlineType() const { return m_onlineType; }
  const std::string& LastOnlinePid() const { return m_onlinePid; }
  ReadViewContent ReadViewShows() const { return m_readViewShows; }

 private:
  void ShowReader(int kind);
  std::string ViewerBase(const std::string& type, const std::string& pid) const;
  void LoadIntoStore(const std::string& path, const std::string& type, const std::string& pid,
                     const std::string& priceFlag, Ownership owned, const std::string& price);
  bool ReloadOwned(const std::string& type, const std::string& pid);

  CFlashPlayerWnd& m_reader;
  CReadHtmlView& m_readView;
  IssueOpenerHooks m_hooks;
  std::string m_openingPath, m_openingPrice;
  std::string m_openingName;  // the title of the issue last opened
  std::string m_onlineType, m_onlinePid;
  ReadViewContent m_readViewShows = ReadViewContent::Nothing;
  // The issue in the reader window, for its purchase: loaded again as owned when bought.
  struct ReaderIssue {
    std::string path, type, pid, priceFlag, price;
  } m_readerIssue;
};
