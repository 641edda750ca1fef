/*
 * Drives the bookshelf page. It lists the shelf's downloaded and recently read issues by tab and
 * category, reports download progress and failures, and turns the page's read, download, stop,
 * delete and folder requests into calls on the shelf lists, the download manager or application
 * events. The page announces itself through C_InitClassList, which records the shown tab and sets
 * m_loaded; before that, the main window's calls are dropped, or kept pending for C_Go_Shelf when
 * they are a shelf selection. Failures are kept by type and pid, so a list built later still
 * reports them. Record fields are read under the lists' lock, which is released before each call
 * into the download manager.
 */
#include "web/MyBooksHtmlView.h"

#include "base/AppPaths.h"
#include "base/FileUtil.h"
#include "download/DownLoadManager.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "store/ShelfLists.h"
#include "store/SortInfo.h"
#include "web/Account.h"
#include "web/AppEvents.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

// The recent-read list of a tab.
std::string RecentKey(const std::string& type) { return type == "mag" ? "mag_read" : "book_read"; }

// A local path as a file: address whose every byte outside the plain set is escaped, so that a
// "," or ";" of the path cannot split the item text.
std::string FileUrl(const std::string& path) {
  // Converted to UTF-8 first, so each byte outside letters, digits and "/-_.~" is escaped on its
  // own; in "/a b,c" the space and the comma are escaped and the rest is kept.
  const std::string utf8 = platform::SystemToUtf8(path);
  std::string out = "file://";
  for (unsigned char c : utf8) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
        c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      platform::AppendPercentEscape(out, c);
    }
  }
  return out;
}

// A remote address with its "," and ";" escaped (the same resource for the server).
std::string EscapeSeparators(const std::string& url) {
  std::string out;
  for (char c : url) {
    if (c == ',') out += "%2C";
    else if (c == ';') out += "%3B";
    else out += c;
  }
  return out;
}

// The key of a download's failure: its type and pid.
std::string FailureKey(const std::string& type, const std::string& pid) {
  return type + '\x1f' + pid;
}

// Whether `id` is one of the ","-terminated values of `list` (a whole value, not a tail of one).
bool ListHolds(const std::string& list, const std::string& id) {
  const std::string item = id + ",";
  // The search resumes one byte after each hit, so a tail match is passed over. For example, in
  // "3,12," the id "2" matches inside "12," but is preceded by "1", so the answer is false; the id
  // "12" is preceded by "," and gives true.
  for (std::size_t at = list.find(item); at != std::string::npos; at = list.find(item, at + 1))
    if (at == 0 || list[at - 1] == ',') return true;
  return false;
}

}  // namespace

CMyBooksHtmlView::CMyBooksHtmlView()
    : CMyBooksHtmlView(CShelfLists::Instance(), CDownLoadManager::Instance()) {}

CMyBooksHtmlView::CMyBooksHtmlView(CShelfLists& shelf, CDownLoadManager& downloads)
    : m_shelf(shelf), m_downloads(downloads) {}

void CMyBooksHtmlView::BindNativeMethods(CNativeTable& table) {
  CKelvHtmlView::BindNativeMethods(table);
  static constexpr NativeEntry<CMyBooksHtmlView> kMethods[] = {
      {"C_Load", &CMyBooksHtmlView::C_Load},
      {"C_Go_Shelf", &CMyBooksHtmlView::C_Go_Shelf},
      {"C_InitClassList", &CMyBooksHtmlView::C_InitClassList},
      {"C_LoadBookShelf", &CMyBooksHtmlView::C_LoadBookShelf},
      {"C_ReadFile", &CMyBooksHtmlView::C_ReadFile},
      {"C_LocalRead", &CMyBooksHtmlView::C_LocalRead},
      {"C_DownLoadFile", &CMyBooksHtmlView::C_DownLoadFile},
      {"C_StartDownLoad", &CMyBooksHtmlView::C_StartDownLoad},
      {"C_StopDownLoad", &CMyBooksHtmlView::C_StopDownLoad},
      {"C_DeleteFile", &CMyBooksHtmlView::C_DeleteFile},
      {"C_OpenFolder", &CMyBooksHtmlView::C_OpenFolder},
      {"C_ShowLogin", &CMyBooksHtmlView::C_ShowLogin},
      {"C_GoShelf", &CMyBooksHtmlView::C_GoShelf},
  };
  table.Bind(this, kMethods);
}

// ---- Item text -------------------------------------------------------------------------------

std::string CMyBooksHtmlView::FormatItem(const CMagInfo& record) {
  std::string cover = record.pic1;
  // A cover beginning with "/" is a local file and becomes a file: address; anything else is taken
  // as remote and only has its separators escaped.
  if (!cover.empty() && cover[0] == '/') cover = FileUrl(cover);
  else cover = EscapeSeparators(cover);
  std::int64_t percent = 0;
  // With downlen 50 and filelen 200 the percent is 5000 / 200 = 25. A zero or negative length
  // gives 0, and the clamp keeps a downlen beyond filelen at 100.
  if (record.filelen > 0)
    percent = static_cast<std::int64_t>(record.downlen) * 100 / record.filelen;
  percent = std::clamp<std::int64_t>(percent, 0, 100);
  // A waiting download is shown as not started, matching C_LoadBookShelf, which cancels the wait.
  const int state = record.down == kDownWaiting ? kDownNone : record.down;
  // A ";" would end the item early; its full-width form reads the same.
  static const std::string kWideSemicolon = platform::Utf8ToSystem("\xEF\xBC\x9B");
  std::string title;
  for (char c : record.name + " " + record.date) {
    if (c == ';') title += kWideSemicolon;
    else title += c;
  }
  char numbers[32];
  std::snprintf(numbers, sizeof numbers, "%d,%d", state, static_cast<int>(percent));
  // The pid appears twice, second and last: cover,pid,state,percent,title,pid.
  return cover + "," + record.pid + "," + numbers + "," + title + "," + record.pid;
}

// ---- Operations of the main window ----------------------------------------------------------

void CMyBooksHtmlView::InitUID(const std::string& userId) {
  // The account maps the id to the one the shelf page uses. Before the page has loaded nothing is
  // sent, since C_Load sends the account's own id then.
  if (m_loaded) CallScript("InitUID", CAccount::Instance().ShelfUserId(userId));
}

void CMyBooksHtmlView::SelectShelfItem(const std::string& type, const std::string& categoryId) {
  m_pendingType = type;
  m_pendingItem = "id_" + categoryId;
  if (!m_loaded) return;  // C_Go_Shelf applies them once the page is ready
  // A tab switch is requested only when the asked tab is not the one shown. The pending type is
  // cleared once the page is told, and an unknown type sends nothing.
  if (type != m_currentType) {
    if (m_pendingType == "book") {
      m_pendingType.clear();
      CallScript("SelBook");
    } else if (m_pendingType == "mag") {
      m_pendingType.clear();
      CallScript("SelMag");
    }
  }
  if (!m_pendingItem.empty()) {
    const std::string item = m_pendingItem;
    m_pendingItem.clear();
    CallScript("CategoryItemClick", item);
  }
}

void CMyBooksHtmlView::RefreshCategories(const std::string& type) {
  // Only the tab currently shown is rebuilt: the page's list is emptied and refilled, starting
  // with the recent-read entry.
  if (!m_loaded || type != m_currentType) return;
  CallScript("ClearCategoryItem");
  InitClassList(m_currentType);
}

void CMyBooksHtmlView::ShowProgress(const std::string& pid, const std::string& type,
                                    const std::string& percent) {
  if (m_loaded && type == m_currentType) CallScript("ShowProgress", pid, type, percent);
}

void CMyBooksHtmlView::StartDownload(const std::string& type, const std::string& pid) {
  // A new start forgets the stored failure for this issue, so the shelf will not report it again.
  m_failures.erase(FailureKey(type, pid));
  if (m_loaded && type == m_currentType) CallScript("js_StartDownload", type, pid);
}

void CMyBooksHtmlView::StopDownload(const std::string& type, const std::string& pid,
                                    const std::string& reason) {
  // A failure is stored even when its tab is not shown, so C_LoadBookShelf can report it when that
  // list is next built. An empty reason records nothing and sends the plain two-argument stop.
  if (!reason.empty()) m_failures[FailureKey(type, pid)] = reason;
  if (!m_loaded || type != m_currentType) return;
  if (reason.empty()) {
    CallScript("js_StopDownload", type, pid);
  } else {
    CallScript("js_StopDownload", type, pid, reason);
  }
}

std::string CMyBooksHtmlView::FailureText(const DownloadEnd& end) {
  const char* utf8 = nullptr;
  // None and Stopped give an empty text, which StopDownload treats as a stop without failure.
  // Network errors pick a text by their cause, and other errors get a general text.
  switch (end.error) {
    case DownloadError::None:
    case DownloadError::Stopped: return std::string();
    case DownloadError::Network:
      switch (end.net.error) {
        case NetError::CertificateNotVerified: utf8 = "服务器证书未通过验证"; break;
        case NetError::TlsHandshakeFailed: utf8 = "无法建立安全连接"; break;
        case NetError::InsecureRedirect: utf8 = "服务器转向了不安全的地址"; break;
        case NetError::FileError: utf8 = "文件无法保存"; break;
        default: utf8 = "网络连接出错"; break;
      }
      break;
    case DownloadError::NotAnIssueFile: utf8 = "下载的文件不完整"; break;
    case DownloadError::RenameFailed: utf8 = "文件无法保存"; break;
    default: utf8 = "下载未能完成"; break;
  }
  return platform::Utf8ToSystem(utf8);
}

void CMyBooksHtmlView::ReDownLoad(const std::string& code, const std::string& sortId,
                                  const std::string& pid) {
  if (m_loaded) CallScript("js_ReDownLoad", code, sortId, pid);
}

// ---- Native methods --------------------------------------------------------------------------

bool CMyBooksHtmlView::C_Load(const NativeArgs&) {
  const CAccount& account = CAccount::Instance();
  // The user id is sent only when someone is logged in. The answer is true when no shelf selection
  // is pending.
  if (!account.UserId().empty()) CallScript("InitUID", account.ShelfUserId(account.UserId()));
  return m_pendingType.empty();
}

bool CMyBooksHtmlView::C_Go_Shelf(const NativeArgs&) {
  // Any pending type other than "book", including none, selects the magazine tab.
  CallScript(m_pendingType == "book" ? "SelBook" : "SelMag");
  if (!m_pendingItem.empty()) {
    const std::string item = m_pendingItem;
    m_pendingItem.clear();
    CallScript("CategoryItemClick", item);
  }
  return true;
}

bool CMyBooksHtmlView::InitClassList(const std::string& type) {
  // The categories are loaded first. The recent-read entry is added and the page counted as loaded
  // even when no category exists; in that case the answer is false.
  const std::vector<CSortInfo> categories = LoadCategoryList(type);
  m_currentType = type;
  static const std::string kRecent = platform::Utf8ToSystem("最近阅读");
  CallScript("AddCategoryItem", "new_read", kRecent);
  m_loaded = 1;
  if (categories.empty()) return false;
  const std::string sortIds = m_shelf.GetSortIdList(type);
  for (const CSortInfo& category : categories) {
    // A category is listed only when its id is a whole value of the shelf's sort-id list for this
    // tab.
    if (ListHolds(sortIds, category.id))
      CallScript("AddCategoryItem", "id_" + category.id, category.sort_name);
  }
  return true;
}

bool CMyBooksHtmlView::C_InitClassList(const NativeArgs& args) {
  return InitClassList(NativeArg(args, 0));
}

bool CMyBooksHtmlView::C_LoadBookShelf(const NativeArgs& args) {
  const std::string& type = NativeArg(args, 0);
  std::string item = NativeArg(args, 1);
  std::string key = type;
  // The recent-read entry switches to the tab's recent list, "mag_read" for "mag" and "book_read"
  // for any other type, with no category filter.
  if (item == "new_read") {
    key = RecentKey(type);
    item.clear();
  }
  if (key != "book" && key != "mag" && key != "book_read" && key != "mag_read") return false;
  const MagList list = m_shelf.GetList(key);
  if (list.empty()) {
    // An empty list still clears the page, so earlier items do not stay shown.
    CallScript("ClearBookShelf");
    return false;
  }
  std::string categoryId;
  bool byCategory = false;
  if (!item.empty()) {
    // An item such as "id_12" gives the category "12"; any other number of parts refuses the
    // request without touching the page.
    const std::vector<std::string> parts = CFileUtil::SplitTerminated(item, "_");
    if (parts.size() != 2) return false;
    categoryId = parts[1];
    byCategory = true;
  }
  std::string text;
  std::vector<std::pair<std::string, std::string>> failed;  // (pid, reason) told after the list
  for (const MagInfoPtr& record : list) {
    bool waiting = false;
    {
      auto hold = m_shelf.LockLists();
      if (byCategory && record->sort_id != categoryId) continue;
      // A pid holding a separator cannot be told apart on the page.
      if (record->pid.find_first_of(",;") != std::string::npos) continue;
      waiting = record->down == kDownWaiting;
      // A failure is told while its record stays stopped; one that started again since (from
      // the store page, while the shelf was not shown) has left it behind.
      const auto failure = m_failures.find(FailureKey(type, record->pid));
      if (failure != m_failures.end()) {
        if (record->down == kDownNone) failed.emplace_back(record->pid, failure->second);
        else m_failures.erase(failure);
      }
    }
    // Shown as stopped, and no longer started by itself: the download manager decides under
    // its lock (taken before the lists' lock), so a start that is under way wins.
    if (waiting) m_downloads.CancelWaiting(record);
    // The lists' lock is taken again only after CancelWaiting, since holding it while the manager
    // takes its own lock would reverse their order. FormatItem then reads the record under it.
    auto hold = m_shelf.LockLists();
    // Items are joined by ";", which is why FormatItem and the pid check keep that character out
    // of each item.
    if (!text.empty()) text += ";";
    text += FormatItem(*record);
  }
  CallScript("ClearBookShelf");
  if (!text.empty()) CallScript("InitBooksData", text);
  // Failures seen while this list was not shown are told now.
  for (const auto& [pid, reason] : failed) CallScript("js_StopDownload", type, pid, reason);
  return true;
}

bool CMyBooksHtmlView::C_ReadFile(const NativeArgs& args) {
  // A record on the shelf opens the local copy; otherwise the request goes on for online reading.
  if (MagInfoPtr record = m_shelf.FindRecord(NativeArg(args, 0), NativeArg(args, 1))) {
    SendAppEvent(ReadLocalEvent{std::move(record)});
  } else {
    SendAppEvent(ReadOnlineEvent{EventArgs::FromCall(args)});
  }
  return true;
}

bool CMyBooksHtmlView::C_LocalRead(const NativeArgs& args) {
  if (MagInfoPtr record = m_shelf.FindRecord(NativeArg(args, 0), NativeArg(args, 1)))
    SendAppEvent(ReadLocalEvent{std::move(record)});
  return true;
}

bool CMyBooksHtmlView::C_DownLoadFile(const NativeArgs& args) {
  SendAppEvent(DownloadFileEvent{EventArgs::FromCall(args)});
  return true;
}

bool CMyBooksHtmlView::C_StartDownLoad(const NativeArgs& args) {
  // The arguments are type and pid. The stored failure is dropped before resuming, so a later stop
  // can record a fresh one.
  m_failures.erase(FailureKey(NativeArg(args, 0), NativeArg(args, 1)));
  m_downloads.ResumeDownload(NativeArg(args, 0), NativeArg(args, 1));
  return true;
}

bool CMyBooksHtmlView::C_StopDownLoad(const NativeArgs& args) {
  if (MagInfoPtr record = m_shelf.FindRecord(NativeArg(args, 0), NativeArg(args, 1)))
    m_downloads.StopDownload(record);
  return true;
}

bool CMyBooksHtmlView::IsDeletableIssueFile(const std::string& path,
                                            const std::string& pid) const {
  std::string folder = CAppPaths::Instance().DownloadFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // A path containing "/../" is refused outright. Otherwise only a regular file directly in the
  // download folder whose name ends with "[pid].exe", or that plus ".temp", passes; for pid "77"
  // the ending is "[77].exe".
  if (pid.empty() || folder.empty() || path.find("/../") != std::string::npos) return false;
  if (platform::fs::ParentOf(path) != folder) return false;
  if (platform::fs::GetKind(path) != platform::fs::Kind::File) return false;
  const std::string name = platform::fs::NameOf(path);
  const std::string ending = "[" + pid + "].exe";
  return name.ends_with(ending) || name.ends_with(ending + ".temp");
}

bool CMyBooksHtmlView::C_DeleteFile(const NativeArgs& args) {
  const std::string& type = NativeArg(args, 0);
  const std::string& category = NativeArg(args, 1);
  const std::string& pid = NativeArg(args, 2);
  // Files and cover are removed only when deleting from the tab itself; from the recent list, only
  // the record goes.
  const bool recent = category == "new_read";
  const std::string key = recent ? RecentKey(type) : type;
  MagInfoPtr record = m_shelf.FindRecord(key, pid);
  // An unknown record answers true with nothing changed.
  if (!record) return true;
  if (!recent) {
    // The worker must be gone before its files go, or it would write them again.
    m_downloads.StopDownload(record, StopMode::Wait);
    std::string savepath, coverType;
    {
      // The path and type are copied under the lock, so the file work below runs without it. An
      // empty record type falls back to the tab's type.
      auto hold = m_shelf.LockLists();
      savepath = record->savepath;
      coverType = record->type.empty() ? type : record->type;
    }
    for (const std::string& file : {savepath, savepath + ".temp"}) {
      // The finished file and its partial file are each removed only if they pass the folder and
      // name check.
      if (IsDeletableIssueFile(file, record->pid)) platform::fs::RemoveFile(file);
    }
    const std::string cover = CAppPaths::MakeCoverPath(CAppPaths::Instance().ImagesFolder, coverType, record->pid);
    if (platform::fs::GetKind(cover) == platform::fs::Kind::File) platform::fs::RemoveFile(cover);
  }
  m_shelf.DeleteRecord(key, pid);
  return true;
}

bool CMyBooksHtmlView::C_OpenFolder(const NativeArgs& args) {
  MagInfoPtr record = m_shelf.FindRecord(NativeArg(args, 0), NativeArg(args, 1));
  if (!record) return true;
  std::string path;
  {
    auto hold = m_shelf.LockLists();
    // A finished issue shows its file; any other state shows the partial ".temp" file.
    path = record->down == kDownComplete ? record->savepath : record->savepath + ".temp";
  }
  platform::ui::ShowInFileManager(path);
  return true;
}

bool CMyBooksHtmlView::C_ShowLogin(const NativeArgs&) {
  CAccount::Instance().ShowLoginDialog();
  return true;
}

bool CMyBooksHtmlView::C_GoShelf(const NativeArgs& args) {
  SendAppEvent(GoShelfEvent{EventArgs::FromCall(args)});
  CallScript("js_dgclose");
  return true;
}
