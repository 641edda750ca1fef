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
#include <charconv>
#include <ctime>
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
  // A path of ASCII alone reads the same in UTF-8: no conversion for the usual cover path.
  const bool ascii = std::all_of(path.begin(), path.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const std::string utf8 = ascii ? path : platform::SystemToUtf8(path);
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

// The cover as the page gets it: a local cover as a file: address, a remote one with its
// separators escaped.
std::string CoverAddress(const std::string& pic1) {
  if (!pic1.empty() && pic1[0] == '/') return FileUrl(pic1);
  return EscapeSeparators(pic1);
}

// The share of the file downloaded, 0 to 100.
int DownloadPercent(const CMagInfo& record) {
  std::int64_t percent = 0;
  if (record.filelen > 0)
    percent = static_cast<std::int64_t>(record.downlen) * 100 / record.filelen;
  return static_cast<int>(std::clamp<std::int64_t>(percent, 0, 100));
}

// `text` as a JSON string, in the system code page: the second byte of a two-byte character
// (which may be a backslash in GBK) is copied with its first.
void AppendJsonString(std::string& out, std::string_view text) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80 && platform::IsLeadByte(c) && i + 1 < text.size()) {
      out += text[i];
      out += text[++i];
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

bool IsSortOrder(std::string_view order) {
  for (const char* known : CMyBooksHtmlView::kSortOrders)
    if (order == known) return true;
  return false;
}

// A text of the source (UTF-8) in the system code page.
std::string Sys(const char* utf8) { return platform::Utf8ToSystem(utf8); }

// What a network failure is to the user.
std::string NetCauseText(NetError cause) {
  switch (cause) {
    case NetError::NameNotResolved: return Sys("找不到书店的服务器");
    case NetError::ConnectionRefused: return Sys("书店的服务器拒绝了连接");
    case NetError::ConnectTimeout: return Sys("连接书店的服务器超时");
    case NetError::ConnectFailed: return Sys("连不上书店的服务器");
    case NetError::ReceiveTimeout: return Sys("书店的服务器长时间没有响应");
    case NetError::BadStatus: return Sys("书店的服务器暂时出错");
    default: return Sys("下载时连接中断");
  }
}

// What a failed write is to the user.
std::string WriteCauseText(platform::fs::WriteError cause) {
  switch (cause) {
    case platform::fs::WriteError::DiskFull: return Sys("磁盘空间不足");
    case platform::fs::WriteError::ReadOnly: return Sys("磁盘是只读的");
    case platform::fs::WriteError::NoAccess: return Sys("没有写入权限");
    case platform::fs::WriteError::NoFolder: return Sys("文件夹不存在");
    default: return Sys("写入出错");
  }
}

// A time of day, local, "14:03:09".
std::string ClockText(std::int64_t secondsSince1970) {
  const std::time_t when = static_cast<std::time_t>(secondsSince1970);
  std::tm local{};
  if (const std::tm* t = std::localtime(&when)) local = *t;
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

// The key of a download's failure: its type and pid.
std::string FailureKey(const std::string& type, const std::string& pid) {
  return type + '\x1f' + pid;
}

// Whether `id` is one of the ","-terminated values of `list` (a whole value, not a tail of one).
bool ListHolds(const std::string& list, const std::string& id) {
  const std::string item = id + ",";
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
      {"C_LoadShelfIndex", &CMyBooksHtmlView::C_LoadShelfIndex},
      {"C_SetShelfSort", &CMyBooksHtmlView::C_SetShelfSort},
      {"C_SearchStore", &CMyBooksHtmlView::C_SearchStore},
  };
  table.Bind(this, kMethods);
}

// ---- Item text -------------------------------------------------------------------------------

std::string CMyBooksHtmlView::FormatItem(const CMagInfo& record) {
  const std::string cover = CoverAddress(record.pic1);
  const int percent = DownloadPercent(record);
  const int state = record.down == kDownWaiting ? kDownNone : record.down;
  // A ";" would end the item early; its full-width form reads the same.
  static const std::string kWideSemicolon = platform::Utf8ToSystem("\xEF\xBC\x9B");
  std::string title;
  for (char c : record.name + " " + record.date) {
    if (c == ';') title += kWideSemicolon;
    else title += c;
  }
  char numbers[32];
  std::snprintf(numbers, sizeof numbers, "%d,%d", state, percent);
  return cover + "," + record.pid + "," + numbers + "," + title + "," + record.pid;
}

std::string CMyBooksHtmlView::FormatIndexRecord(const CMagInfo& record, int added, int read,
                                                const ReadPosition& position) {
  std::string out = "[";
  for (const std::string* text : {&record.pid, &record.name, &record.date, &record.sort_id}) {
    AppendJsonString(out, *text);
    out += ',';
  }
  AppendJsonString(out, CoverAddress(record.pic1));
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, ",%d,%d,%d,%d,%d,%d]", record.down,
                DownloadPercent(record), added, read, position.page, position.pages);
  return out + numbers;
}

std::string CMyBooksHtmlView::RememberedSortOrder() {
  const std::string order = CAppPaths::Instance().GetConfigValue(kSortKey);
  return IsSortOrder(order) ? order : "added";
}

// ---- Operations of the main window ----------------------------------------------------------

void CMyBooksHtmlView::InitUID(const std::string& userId) {
  if (m_loaded) CallScript("InitUID", CAccount::Instance().ShelfUserId(userId));
}

void CMyBooksHtmlView::SelectShelfItem(const std::string& type, const std::string& categoryId) {
  m_pendingType = type;
  m_pendingItem = "id_" + categoryId;
  if (!m_loaded) return;  // C_Go_Shelf applies them once the page is ready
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
  if (!m_loaded || type != m_currentType) return;
  CallScript("ClearCategoryItem");
  InitClassList(m_currentType);
}

void CMyBooksHtmlView::ShowProgress(const std::string& pid, const std::string& type,
                                    const std::string& percent) {
  if (m_loaded && type == m_currentType) CallScript("ShowProgress", pid, type, percent);
}

void CMyBooksHtmlView::StartDownload(const std::string& type, const std::string& pid) {
  m_failures.erase(FailureKey(type, pid));
  if (m_loaded && type == m_currentType) CallScript("js_StartDownload", type, pid);
}

void CMyBooksHtmlView::StopDownload(const std::string& type, const std::string& pid,
                                    const std::string& reason) {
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
    case DownloadError::DiskFull: utf8 = "磁盘空间不足"; break;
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

void CMyBooksHtmlView::OnShelfShown() {
  if (m_loaded) CallScript("RefreshShelfLibrary");
}

void CMyBooksHtmlView::OnDocumentComplete(const std::string& url) {
  CKelvHtmlView::OnDocumentComplete(url);
  m_index = {};
  // The error page has no such function; the call then does nothing.
  CallScript("InitShelfLibrary", RememberedSortOrder());
}

void CMyBooksHtmlView::ShowDownloadNote(const std::string& type, const std::string& pid,
                                        const DownloadNote& note) {
  if (m_loaded && type == m_currentType)
    CallScript("js_DownloadNote", {type, pid, NoteState(note), NoteLabel(note), NoteTip(note)});
}

std::string CMyBooksHtmlView::NoteState(const DownloadNote& note) {
  return note.hold == DownloadHold::Retrying ? "1" : "0";
}

std::string CMyBooksHtmlView::NoteLabel(const DownloadNote& note) {
  switch (note.hold) {
    case DownloadHold::Retrying: return Sys("等待重试 ") + ClockText(note.nextAttempt);
    case DownloadHold::DiskFull: return Sys("磁盘空间不足");
    case DownloadHold::NotSaved: return Sys("书架未能保存");
    case DownloadHold::None: break;
  }
  return std::string();
}

std::string CMyBooksHtmlView::NoteTip(const DownloadNote& note) {
  switch (note.hold) {
    case DownloadHold::Retrying:
      return NetCauseText(note.cause) + Sys("，") + ClockText(note.nextAttempt) + Sys(" 第 ") +
             std::to_string(note.retry) + Sys(" 次重试（最多 ") + std::to_string(note.retries) +
             Sys(" 次）。点“停止下载”可以取消。");
    case DownloadHold::DiskFull:
      return Sys("下载文件夹“") + note.folder +
             Sys("”所在的磁盘已满，下载已停止。腾出空间后点“开始下载”继续。");
    case DownloadHold::NotSaved:
      return Sys("书刊已下载完，但书架记录无法保存到“") + note.folder + Sys("”（") +
             WriteCauseText(note.saveCause) + Sys("）。能够保存后点“开始下载”即可完成。");
    case DownloadHold::None: break;
  }
  return std::string();
}

std::string CMyBooksHtmlView::ShelfNotSavedText(const std::string& folder,
                                                platform::fs::WriteError cause) {
  return Sys("书架记录无法保存到文件夹“") + folder + Sys("”：") + WriteCauseText(cause) +
         Sys("。\n\n书架的变化先留在内存中，能够写入后会自动保存；在此之前退出程序，"
             "这些变化会丢失。");
}

// ---- Native methods --------------------------------------------------------------------------

bool CMyBooksHtmlView::C_Load(const NativeArgs&) {
  const CAccount& account = CAccount::Instance();
  if (!account.UserId().empty()) CallScript("InitUID", account.ShelfUserId(account.UserId()));
  return m_pendingType.empty();
}

bool CMyBooksHtmlView::C_Go_Shelf(const NativeArgs&) {
  CallScript(m_pendingType == "book" ? "SelBook" : "SelMag");
  if (!m_pendingItem.empty()) {
    const std::string item = m_pendingItem;
    m_pendingItem.clear();
    CallScript("CategoryItemClick", item);
  }
  return true;
}

bool CMyBooksHtmlView::InitClassList(const std::string& type) {
  const std::vector<CSortInfo> categories = LoadCategoryList(type);
  m_currentType = type;
  static const std::string kRecent = platform::Utf8ToSystem("最近阅读");
  CallScript("AddCategoryItem", "new_read", kRecent);
  m_loaded = 1;
  if (categories.empty()) return false;
  const std::string sortIds = m_shelf.GetSortIdList(type);
  for (const CSortInfo& category : categories) {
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
  if (item == "new_read") {
    key = RecentKey(type);
    item.clear();
  }
  if (key != "book" && key != "mag" && key != "book_read" && key != "mag_read") return false;
  const MagList list = m_shelf.GetList(key);
  if (list.empty()) {
    CallScript("ClearBookShelf");
    return false;
  }
  std::string categoryId;
  bool byCategory = false;
  if (!item.empty()) {
    const std::vector<std::string> parts = CFileUtil::SplitTerminated(item, "_");
    if (parts.size() != 2) return false;
    categoryId = parts[1];
    byCategory = true;
  }
  std::string text;
  std::vector<std::pair<std::string, std::string>> failed;  // (pid, reason) told after the list
  std::vector<std::pair<std::string, DownloadNote>> notes;  // by pid, for the records shown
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
    auto hold = m_shelf.LockLists();
    if (!text.empty()) text += ";";
    text += FormatItem(*record);
    const std::string pid = record->pid;
    const std::string recordType = record->type.empty() ? type : record->type;
    hold.unlock();
    DownloadNote note = m_downloads.NoteOf(recordType, pid);
    if (note.hold != DownloadHold::None) notes.emplace_back(pid, std::move(note));
  }
  CallScript("ClearBookShelf");
  if (!text.empty()) CallScript("InitBooksData", text);
  // Failures seen while this list was not shown are told now.
  for (const auto& [pid, reason] : failed) CallScript("js_StopDownload", type, pid, reason);
  // What holds a download is shown on its cover again (the page knows only the states).
  for (const auto& [pid, note] : notes)
    CallScript("js_DownloadNote", {type, pid, NoteState(note), NoteLabel(note), NoteTip(note)});
  return true;
}

bool CMyBooksHtmlView::C_ReadFile(const NativeArgs& args) {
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
  const bool recent = category == "new_read";
  const std::string key = recent ? RecentKey(type) : type;
  MagInfoPtr record = m_shelf.FindRecord(key, pid);
  if (!record) return true;
  if (!recent) {
    // The worker must be gone before its files go, or it would write them again.
    m_downloads.StopDownload(record, StopMode::Wait);
    std::string savepath, coverType;
    {
      auto hold = m_shelf.LockLists();
      savepath = record->savepath;
      coverType = record->type.empty() ? type : record->type;
    }
    for (const std::string& file : {savepath, savepath + ".temp"}) {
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

// ---- The library -------------------------------------------------------------------------------

bool CMyBooksHtmlView::C_LoadShelfIndex(const NativeArgs& args) {
  const std::string& type = NativeArg(args, 0);
  const std::string& firstText = NativeArg(args, 1);
  if (type != "book" && type != "mag") return false;
  std::size_t first = 0;
  const auto [end, error] =
      std::from_chars(firstText.data(), firstText.data() + firstText.size(), first);
  if (firstText.empty() || error != std::errc() || end != firstText.data() + firstText.size())
    return false;
  if (first == 0) {
    m_index = {};
    m_index.type = type;
    m_index.records = m_shelf.GetList(type);
    const MagList recent = m_shelf.GetList(RecentKey(type));
    auto hold = m_shelf.LockLists();
    for (std::size_t i = 0; i < recent.size(); ++i)
      m_index.readOrder.emplace(recent[i]->pid, static_cast<int>(i));
  }
  if (first == 0) m_index.positions = CReadProgress::Instance().All();
  if (m_index.type != type || first > m_index.records.size()) return false;
  const std::size_t last = std::min(m_index.records.size(), first + std::max<std::size_t>(1, m_library.indexChunk));
  std::string records = "[";
  {
    auto hold = m_shelf.LockLists();
    for (std::size_t i = first; i < last; ++i) {
      const CMagInfo& record = *m_index.records[i];
      const auto read = m_index.readOrder.find(record.pid);
      const auto position = m_index.positions.find(type + "_" + record.pid);
      if (i > first) records += ',';
      records += FormatIndexRecord(record, static_cast<int>(i),
                                   read == m_index.readOrder.end() ? -1 : read->second,
                                   position == m_index.positions.end() ? ReadPosition{}
                                                                        : position->second);
    }
  }
  records += ']';
  CallScript("AddShelfIndex", {type, std::to_string(first), std::to_string(m_index.records.size()),
                               records});
  return true;
}

bool CMyBooksHtmlView::C_SetShelfSort(const NativeArgs& args) {
  const std::string& order = NativeArg(args, 0);
  if (!IsSortOrder(order)) return false;
  return CAppPaths::Instance().SetConfigValue(kSortKey, order);
}

bool CMyBooksHtmlView::C_SearchStore(const NativeArgs& args) {
  const std::string& text = NativeArg(args, 1);
  if (text.find_first_not_of(" \t") == std::string::npos) return false;
  SendAppEvent(SearchStoreEvent{EventArgs::FromCall(args)});
  return true;
}
