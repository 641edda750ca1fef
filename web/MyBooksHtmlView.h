// The bookshelf page view: the local shelf of the data folder's "Bookshelf2.html" (or
// "Bookshelf.html" in the enterprise mode) inside the main window. The page shows two tabs
// (books, magazines), a category list per tab and the issues of the chosen category; every
// user action comes back through the native methods, and the main window forwards the download
// manager's events through the operations below.
#pragma once

#include "download/DownloadError.h"
#include "store/MagInfo.h"
#include "web/KelvHtmlView.h"

#include <map>
#include <string>

class CShelfLists;
class CDownLoadManager;

class CMyBooksHtmlView : public CKelvHtmlView {
 public:
  // A view on the program's shelf lists and download manager.
  CMyBooksHtmlView();
  // A view on other lists and another manager (tests); both must outlive the view.
  CMyBooksHtmlView(CShelfLists& shelf, CDownLoadManager& downloads);

  // Whether the page has asked for its category list.
  bool IsPageLoaded() const { return m_loaded != 0; }
  // The tab the page shows ("book", "mag"; empty before the first C_InitClassList).
  const std::string& GetCurrentType() const { return m_currentType; }
  // The tab and category item waiting for the page.
  const std::string& GetPendingType() const { return m_pendingType; }
  const std::string& GetPendingItem() const { return m_pendingItem; }

  // Operations of the main window (each only reaches a loaded page).
  // The user id after a login or logoff: InitUID with the id as the account gives it to the
  // bookshelf page (CAccount::ShelfUserId: "-1" for nobody and in the enterprise mode).
  void InitUID(const std::string& userId);
  // Event 6005: selects the tab `type` and the category `categoryId` (stored until the page is
  // ready when it is not loaded yet).
  void SelectShelfItem(const std::string& type, const std::string& categoryId);
  // The shelf is shown again after a new download of `type`: the category list of the current
  // tab is built again when `type` is the current type.
  void RefreshCategories(const std::string& type);
  // Download progress (and a finished download, "100"): ShowProgress(pid, type, percent) for
  // the current tab.
  void ShowProgress(const std::string& pid, const std::string& type, const std::string& percent);
  // A download started or stopped: js_StartDownload / js_StopDownload(type, pid) for the
  // current tab. A download that failed has its reason (FailureText) as a third argument; the
  // view keeps it until the download starts again and gives it to the page again whenever that
  // list is shown, so that a failure while the shelf was not shown is seen later.
  void StartDownload(const std::string& type, const std::string& pid);
  void StopDownload(const std::string& type, const std::string& pid,
                    const std::string& reason = std::string());
  // What the shelf says of a download that ended without its file: empty for a stop, else why
  // in a few words ("网络连接出错", "服务器证书未通过验证", ...), in the system code page.
  static std::string FailureText(const DownloadEnd& end);
  // A download request's answer: js_ReDownLoad(code, sort id, pid).
  void ReDownLoad(const std::string& code, const std::string& sortId, const std::string& pid);

  // The item text of one record: cover (a local cover as an escaped file: address), pid, state
  // (a waiting record shows as stopped), percentage, "name date" and pid, separated by ","; a
  // ";" in the title is replaced so that it cannot split the items.
  static std::string FormatItem(const CMagInfo& record);

  // Native methods.
  // Page start: InitUID when a user id is known; true when no tab is pending.
  bool C_Load(const NativeArgs& args);
  // SelBook / SelMag for the pending tab, then CategoryItemClick for the pending item.
  bool C_Go_Shelf(const NativeArgs& args);
  // (type): the category list of the tab; false when the category file has no categories.
  bool C_InitClassList(const NativeArgs& args);
  // (type, category item id): the issue list; false when nothing was sent.
  bool C_LoadBookShelf(const NativeArgs& args);
  // (type, pid, -): ReadLocalEvent with the shelf record, or ReadOnlineEvent when it is not on
  // the shelf.
  bool C_ReadFile(const NativeArgs& args);
  // (type, pid): ReadLocalEvent when the record is on the shelf.
  bool C_LocalRead(const NativeArgs& args);
  // (type, pid, -): DownloadFileEvent.
  bool C_DownLoadFile(const NativeArgs& args);
  // (type, pid): resumes the download (and forgets its failure).
  bool C_StartDownLoad(const NativeArgs& args);
  // (type, pid): stops the download.
  bool C_StopDownLoad(const NativeArgs& args);
  // (type, category item id, pid): removes the record; outside "new_read" a running download is
  // stopped first (waiting for its worker) and its issue file, ".temp" file and cover are
  // deleted.
  bool C_DeleteFile(const NativeArgs& args);
  // (type, pid): shows the issue file (".temp" while incomplete) in the file manager.
  bool C_OpenFolder(const NativeArgs& args);
  // Shows the login dialog modally.
  bool C_ShowLogin(const NativeArgs& args);
  // (type, category id): GoShelfEvent, then js_dgclose.
  bool C_GoShelf(const NativeArgs& args);

 protected:
  void BindNativeMethods(CNativeTable& table) override;

 private:
  // Whether a file at `path` may be deleted for the record `pid`.
  bool IsDeletableIssueFile(const std::string& path, const std::string& pid) const;
  // Builds the category list of `type` (C_InitClassList's work).
  bool InitClassList(const std::string& type);

  CShelfLists& m_shelf;
  CDownLoadManager& m_downloads;
  int m_loaded = 0;
  std::string m_currentType;
  std::string m_pendingType;
  std::string m_pendingItem;
  // Why downloads failed, by type and pid, until they start again.
  std::map<std::string, std::string> m_failures;
};
