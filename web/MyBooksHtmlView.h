// The bookshelf page view: the local shelf of the data folder's "Bookshelf2.html" (or
// "Bookshelf.html" in the enterprise mode) inside the main window. The page shows two tabs
// (books, magazines), a category list per tab and the issues of the chosen category; every
// user action comes back through the native methods, and the main window forwards the download
// manager's events through the operations below.
//
// Beside the calls of the shelf's contract the view offers the shelf as a library: the page
// learns at every load that the library calls are there (InitShelfLibrary with the remembered
// sort order), reads the whole tab as an index in chunks (C_LoadShelfIndex: titles, dates,
// categories, the order of adding and of reading, and how far each issue has been read) to
// search and sort it, remembers the sort order (C_SetShelfSort) and hands a search the shelf
// cannot answer to the store (C_SearchStore).
#pragma once

#include "download/DownloadError.h"
#include "download/DownloadEvents.h"
#include "platform/fs.h"
#include "store/MagInfo.h"
#include "store/ReadProgress.h"
#include "web/KelvHtmlView.h"

#include <cstddef>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

class CShelfLists;
class CDownLoadManager;

// The library's tunables.
struct ShelfLibraryTunables {
  // Records per C_LoadShelfIndex answer: a tab of any size is read in calls that each keep the
  // window busy for a few milliseconds only.
  std::size_t indexChunk = 5000;
};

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
  // The shelf is shown again (the reader closed, a download was added): a loaded page reads its
  // index again, RefreshShelfLibrary().
  void OnShelfShown();
  // What holds a download: js_DownloadNote(type, pid, state, label, tip) for the current tab
  // (an empty label: nothing holds it any more).
  void ShowDownloadNote(const std::string& type, const std::string& pid, const DownloadNote& note);

  // The shelf's words for a held download: the state it shows ("1" a retry waits, "0"
  // stopped), the few words in place of the state's name and the tip that says why and what to
  // do. System code page.
  static std::string NoteState(const DownloadNote& note);
  static std::string NoteLabel(const DownloadNote& note);
  static std::string NoteTip(const DownloadNote& note);
  // The message that the shelf lists cannot be saved in `folder`, and why.
  static std::string ShelfNotSavedText(const std::string& folder, platform::fs::WriteError cause);

  // The item text of one record: cover (a local cover as an escaped file: address), pid, state
  // (a waiting record shows as stopped), percentage, "name date" and pid, separated by ","; a
  // ";" in the title is replaced so that it cannot split the items.
  static std::string FormatItem(const CMagInfo& record);
  // One record of the index, a JSON array: pid, name, date, sort id, cover (as in the item
  // text), state (a waiting record stays 3), percentage, place in the shelf list (0 = added
  // last), place in the recently-read list (-1 = not in it), page read and page count (0 and 0
  // when never read). Texts in the system code page.
  static std::string FormatIndexRecord(const CMagInfo& record, int added, int read,
                                       const ReadPosition& position);
  // The sort orders of the shelf and the config.xml key that remembers the chosen one (absent:
  // "added").
  static constexpr const char* kSortOrders[] = {"read", "added", "title", "date"};
  static constexpr char kSortKey[] = "shelf_sort";
  // The remembered order ("added" when none or an unknown one is stored).
  static std::string RememberedSortOrder();
  void SetLibraryTunables(const ShelfLibraryTunables& tunables) { m_library = tunables; }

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

  // Native methods of the library.
  // (type, first): AddShelfIndex(type, first, total, records) with the records from `first` on,
  // at most one chunk, as a JSON array of FormatIndexRecord arrays. A first of "0" takes a new
  // snapshot of the tab's list, the reading order and the positions, from which the later chunks
  // are cut, so that a list changing meanwhile neither repeats nor skips a record. False (and
  // nothing sent) for another type, a first that is no number, or a first beyond the snapshot.
  bool C_LoadShelfIndex(const NativeArgs& args);
  // (order): remembers one of kSortOrders in config.xml; false for any other text.
  bool C_SetShelfSort(const NativeArgs& args);
  // (type, text): a SearchStoreEvent, so that the store of the type searches for the text;
  // false for an empty text.
  bool C_SearchStore(const NativeArgs& args);

 protected:
  void BindNativeMethods(CNativeTable& table) override;
  // Tells every loaded shelf page that the library calls are there.
  void OnDocumentComplete(const std::string& url) override;

 private:
  // Whether a file at `path` may be deleted for the record `pid`.
  bool IsDeletableIssueFile(const std::string& path, const std::string& pid) const;
  // Builds the category list of `type` (C_InitClassList's work).
  bool InitClassList(const std::string& type);

  // The tab read by C_LoadShelfIndex, as it was at its first chunk.
  struct IndexSnapshot {
    std::string type;
    MagList records;
    std::unordered_map<std::string, int> readOrder;
    std::unordered_map<std::string, ReadPosition> positions;
  };

  CShelfLists& m_shelf;
  CDownLoadManager& m_downloads;
  ShelfLibraryTunables m_library;
  IndexSnapshot m_index;
  int m_loaded = 0;
  std::string m_currentType;
  std::string m_pendingType;
  std::string m_pendingItem;
  // Why downloads failed, by type and pid, until they start again.
  std::map<std::string, std::string> m_failures;
};
