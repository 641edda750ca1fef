#include "store/ShelfLists.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

#include "base/AppPaths.h"
#include "base/FileUtil.h"
#include "base/Log.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "store/XmlDoc.h"

namespace {

constexpr char kHeader[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<api>\r\n";
constexpr char kFooter[] = "</api>\r\n";

// How one field of a record is written.
enum class Form { Plain, CData, Number };

// The fields in the order of the format; the reader finds them in this order too.
struct FieldDef {
  const char* name;
  Form form;
  std::string CMagInfo::*text;
  std::int32_t CMagInfo::*number;
};

const FieldDef kFields[] = {
    {"id", Form::Plain, &CMagInfo::id, nullptr},
    {"pid", Form::Plain, &CMagInfo::pid, nullptr},
    {"sort_id", Form::Plain, &CMagInfo::sort_id, nullptr},
    {"class_id", Form::Plain, &CMagInfo::class_id, nullptr},
    {"brand_id", Form::Plain, &CMagInfo::brand_id, nullptr},
    {"feature", Form::Plain, &CMagInfo::feature, nullptr},
    {"name", Form::CData, &CMagInfo::name, nullptr},
    {"date", Form::Plain, &CMagInfo::date, nullptr},
    {"isFullSwf", Form::Plain, &CMagInfo::isFullSwf, nullptr},
    {"price", Form::Plain, &CMagInfo::price, nullptr},
    {"exe_size", Form::Plain, &CMagInfo::exe_size, nullptr},
    {"load_url", Form::CData, &CMagInfo::load_url, nullptr},
    {"pic1", Form::Plain, &CMagInfo::pic1, nullptr},
    {"s_pic", Form::Plain, &CMagInfo::s_pic, nullptr},
    {"description", Form::CData, &CMagInfo::description, nullptr},
    {"rec_content", Form::CData, &CMagInfo::rec_content, nullptr},
    {"add_time", Form::Plain, &CMagInfo::add_time, nullptr},
    {"downlen", Form::Number, nullptr, &CMagInfo::downlen},
    {"filelen", Form::Number, nullptr, &CMagInfo::filelen},
    {"down", Form::Number, nullptr, &CMagInfo::down},
    {"type", Form::Plain, &CMagInfo::type, nullptr},
    {"savepath", Form::CData, &CMagInfo::savepath, nullptr},
};

// A lead byte of a two-byte character that no trail byte follows (a character cut in two) would
// make the reader take the markup after it for the character's second byte, and the file would
// be unreadable from there on: such a byte is written as "?", the code page's default character.
// The value itself, or its copy in `fixed` with those bytes replaced.
const std::string& WholeCharacters(const std::string& value, std::string& fixed) {
  const std::string* out = &value;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (!platform::IsLeadByte(static_cast<unsigned char>(value[i]))) continue;
    if (i + 1 < value.size() && static_cast<unsigned char>(value[i + 1]) >= 0x40) {
      ++i;  // a whole character
      continue;
    }
    if (out == &value) {
      fixed = value;
      out = &fixed;
    }
    fixed[i] = '?';
  }
  return *out;
}

// Whether a value is plain ASCII without "<", "&" and "]": most values are, and they are copied
// as they are (the lists are written often, and a big shelf has many records).
bool IsPlainAscii(const std::string& value) {
  unsigned char seen = 0;
  bool special = false;
  for (const char c : value) {
    seen |= static_cast<unsigned char>(c);
    special |= c == '<' || c == '&' || c == ']';
  }
  return seen < 0x80 && !special;
}

// A plain value keeps its bytes except "<" and "&", which would otherwise end the element or
// start a reference; the reader decodes both back. Trail bytes of two-byte characters are never
// either of them, so a byte-wise pass is safe.
void AppendPlain(std::string& out, const std::string& value) {
  if (IsPlainAscii(value)) {
    out += value;
    return;
  }
  std::string fixed;
  for (const char c : WholeCharacters(value, fixed)) {
    if (c == '<') {
      out += "&lt;";
    } else if (c == '&') {
      out += "&amp;";
    } else {
      out.push_back(c);
    }
  }
}

// A CDATA section cannot hold "]]>": such a value is split into two sections between "]]" and
// ">", which the reader joins again.
void AppendCData(std::string& out, const std::string& raw) {
  if (IsPlainAscii(raw)) {
    out += "<![CDATA[";
    out += raw;
    out += "]]>";
    return;
  }
  std::string fixed;
  const std::string& value = WholeCharacters(raw, fixed);
  out += "<![CDATA[";
  std::size_t from = 0;
  for (std::size_t at = value.find("]]>"); at != std::string::npos;
       at = value.find("]]>", from)) {
    out.append(value, from, at + 2 - from);
    out += "]]><![CDATA[";
    from = at + 2;
  }
  out.append(value, from, std::string::npos);
  out += "]]>";
}

// The C conversion of a leading decimal number (leading blanks, a sign, digits); 0 for text
// that is no number, and values beyond 32 bits held at the nearest limit.
std::int32_t LeadingNumber(const std::string& text) {
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

MagInfoPtr ParseRecord(const std::string& markup) {
  CXmlDoc doc;
  doc.SetDocText(markup);
  auto record = std::make_shared<CMagInfo>();
  for (const FieldDef& f : kFields) {
    if (!doc.FindElement(f.name)) continue;  // the cursor stays: later names are still found
    std::string data = doc.GetElementData();
    if (f.form == Form::Number) {
      (*record).*(f.number) = LeadingNumber(data);
    } else {
      (*record).*(f.text) = std::move(data);
    }
  }
  return record;
}

// The records of a booklist text, in text order, that may join a list: records without pid and
// complete ones whose file is gone are dropped; unfinished ones wait to be started again by the
// download manager. Pids listed twice in the text are left for the caller to drop.
MagList ParseRecords(std::string_view text) {
  MagList records;
  if (text.empty()) return records;
  CXmlDoc doc;
  doc.SetDocText(text);
  doc.RewindLevel();
  if (!doc.FindElement("api")) return records;
  const auto takeRecords = [&] {
    while (doc.FindElement("booklist")) {
      const std::string markup = doc.GetInnerMarkup();
      if (markup.empty()) continue;
      MagInfoPtr record = ParseRecord(markup);
      if (record->pid.empty()) continue;
      if (record->down == kDownComplete && !CFileUtil::FileExists(record->savepath)) continue;
      if (record->down != kDownComplete) record->down = kDownWaiting;
      records.push_back(std::move(record));
    }
  };
  doc.IntoElement();
  takeRecords();
  // A file cut short (a full disk, a crash of an earlier version mid-save) leaves `api` unended,
  // and its whole records then stand after it at the top level: they are kept as well, rather
  // than losing the shelf and writing it back empty.
  doc.OutOfElement();
  takeRecords();
  return records;
}

// One record's "booklist" element.
void AppendRecord(std::string& out, const CMagInfo& r) {
  out += "<booklist>";
  for (const FieldDef& f : kFields) {
    out += '<';
    out += f.name;
    out += '>';
    switch (f.form) {
      case Form::Plain:
        AppendPlain(out, r.*(f.text));
        break;
      case Form::CData:
        AppendCData(out, r.*(f.text));
        break;
      case Form::Number: {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%d", static_cast<int>(r.*(f.number)));
        out += digits;
        break;
      }
    }
    out += "</";
    out += f.name;
    out += ">\r\n";
  }
  out += "</booklist>";
}

// Records written per hold of the lists' lock: a big list's text is built in pieces, so that
// nobody waits for all of it.
constexpr std::size_t kRecordsPerHold = 256;

// Whether a list has a lock of its own for its waiting records (the shelf lists have).
bool IsShelfList(std::size_t id) { return id == 0 || id == 1; }

}  // namespace

CShelfLists& CShelfLists::Instance() {
  // Never destroyed: download workers may still use it while the process ends.
  static CShelfLists* const lists = new CShelfLists();
  return *lists;
}

CShelfLists::CShelfLists(ShelfListsTunables tunables) : m_tunables(std::move(tunables)) {}

CShelfLists::CShelfLists(ShelfFiles files, ShelfListsTunables tunables)
    : m_files(std::move(files)), m_tunables(std::move(tunables)) {}

CShelfLists::~CShelfLists() {
  {
    std::lock_guard<std::mutex> hold(m_saveLock);
    m_stopWriter = true;
    m_listener = nullptr;  // nobody is left to be told
  }
  m_saveChanged.notify_all();
  if (m_writer.joinable()) m_writer.join();
  Flush();
}

std::optional<CShelfLists::ListId> CShelfLists::ListOfKey(std::string_view key) {
  if (key == "book") return kBook;
  if (key == "mag") return kMag;
  if (key == "book_read") return kBookRead;
  if (key == "mag_read") return kMagRead;
  return std::nullopt;
}

std::string CShelfLists::FileOf(ListId id) const {
  if (m_files) {
    switch (id) {
      case kBook: return m_files->book;
      case kMag: return m_files->mag;
      case kBookRead: return m_files->bookRead;
      case kMagRead: return m_files->magRead;
      default: return std::string();
    }
  }
  const CAppPaths& paths = CAppPaths::Instance();
  switch (id) {
    case kBook: return paths.BookShelfFile;
    case kMag: return paths.MagShelfFile;
    case kBookRead: return paths.BookNewReadFile;
    case kMagRead: return paths.MagNewReadFile;
    default: return std::string();
  }
}

std::unique_lock<std::recursive_mutex> CShelfLists::LockLists() const {
  return std::unique_lock<std::recursive_mutex>(m_lock);
}

// ---- The index ---------------------------------------------------------------------------------

void CShelfLists::Placing(ListId id, const MagInfoPtr& record, InsertAt where) {
  ListIndex& index = m_index[id];
  const std::int64_t order = where == InsertAt::Front ? --index.front : ++index.back;
  index.byPid[record->pid] = Placed{record, order};
  if (IsShelfList(id) && record->down == kDownWaiting) index.maybeWaiting.emplace(order, record->pid);
}

void CShelfLists::Removing(ListId id, std::string_view pid) {
  // Its entry among the waiting ones goes when it is met: its order is no one's then.
  m_index[id].byPid.erase(std::string(pid));
}

void CShelfLists::RebuildIndex(ListId id) {
  m_index[id] = ListIndex();
  for (const MagInfoPtr& r : m_lists[id]) Placing(id, r, InsertAt::Back);
}

void CShelfLists::CutRecentList(ListId id) {
  MagList& list = m_lists[id];
  if (list.size() <= m_tunables.recentReadLimit) return;
  for (std::size_t i = m_tunables.recentReadLimit; i < list.size(); ++i) Removing(id, list[i]->pid);
  list.resize(m_tunables.recentReadLimit);
}

namespace {

// Removes the pid's record from the list (at most one: pids are unique in a list).
void ErasePid(MagList& list, std::string_view pid) {
  const auto at = std::find_if(list.begin(), list.end(),
                               [&](const MagInfoPtr& r) { return r->pid == pid; });
  if (at != list.end()) list.erase(at);
}

}  // namespace

// ---- Loading -----------------------------------------------------------------------------------

void CShelfLists::LoadAllLists() {
  // Read and parsed outside the lock (the disk may be slow); put in place under it.
  std::array<MagList, kListCount> loaded;
  for (const ListId id : {kBook, kMag, kBookRead, kMagRead}) {
    std::string text;
    if (CFileUtil::ReadWholeFile(FileOf(id), text)) {
      ParseBooklistXml(text, loaded[id], InsertAt::Back);
    }
  }
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  for (const ListId id : {kBook, kMag, kBookRead, kMagRead}) {
    m_lists[id] = std::move(loaded[id]);
    RebuildIndex(id);
    std::lock_guard<std::mutex> saves(m_saveLock);
    m_saves[id].saved = m_saves[id].changes;  // the file holds the list
  }
}

// ---- Saving ------------------------------------------------------------------------------------

void CShelfLists::NoteChange(ListId id) {
  std::lock_guard<std::mutex> hold(m_saveLock);
  ++m_saves[id].changes;
}

bool CShelfLists::WriteFile(const std::string& path, std::string_view text,
                            platform::fs::WriteError* why) {
  if (m_tunables.writeFile) return m_tunables.writeFile(path, text, why);
  // A temporary file renamed over the old one: a crash mid-save leaves the old list whole.
  return platform::fs::RewriteFile(path, text, 0644, why);
}

bool CShelfLists::WriteList(ListId id) {
  std::string path;
  MagList records;
  std::uint64_t version = 0, ticket = 0;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    path = FileOf(id);
    if (path.empty()) return false;  // no application folder: nowhere to save
    records = m_lists[id];  // the list's order now; the fields are read under the lock below
    std::lock_guard<std::mutex> saves(m_saveLock);
    version = m_saves[id].changes;
    ticket = ++m_saves[id].built;
  }
  // A change made while the text is built is noted after `version`: it is written again.
  std::string text = kHeader;
  text.reserve(records.size() * 640 + sizeof kFooter);
  for (std::size_t from = 0; from < records.size(); from += kRecordsPerHold) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    const std::size_t to = std::min(records.size(), from + kRecordsPerHold);
    for (std::size_t i = from; i < to; ++i) {
      if (records[i]) AppendRecord(text, *records[i]);
    }
  }
  text += kFooter;
  records.clear();
  // One writer of the file at a time, taken only once the text is built: a writer never waits
  // for the lists while it holds the file (a caller holding the lists may be saving too). A text
  // older than the one given to the file last is dropped, so that an older text never replaces
  // a newer one; the newer holds every change the older did.
  std::lock_guard<std::mutex> order(m_fileLocks[id]);
  {
    std::lock_guard<std::mutex> saves(m_saveLock);
    if (m_saves[id].written > ticket) return true;
    m_saves[id].written = ticket;
  }
  platform::fs::WriteError why = platform::fs::WriteError::None;
  const bool ok = WriteFile(path, text, &why);

  std::optional<ShelfSaveNews> news;
  ShelfSaveFailure failure;
  ShelfSaveListener listener;
  {
    std::lock_guard<std::mutex> saves(m_saveLock);
    SaveState& state = m_saves[id];
    const Clock::time_point now = Clock::now();
    state.lastWrite = now;
    if (ok) {
      ++m_stats.writes;
      m_stats.bytes += text.size();
      state.saved = std::max(state.saved, version);
      state.failed = false;
      if (state.saved >= state.changes) state.due.reset();
      const bool anyFailed = std::any_of(m_saves.begin(), m_saves.end(),
                                         [](const SaveState& s) { return s.failed; });
      if (m_failing && !anyFailed) {
        m_failing = false;
        news = ShelfSaveNews::Saved;
        failure = ShelfSaveFailure{path, platform::fs::ParentOf(path), why};
      }
    } else {
      ++m_stats.failures;
      state.failed = true;
      state.failure = ShelfSaveFailure{path, platform::fs::ParentOf(path), why};
      // Kept in memory and tried again until writing works.
      state.due = now + m_tunables.retryInterval;
      StartWriter();
      m_saveChanged.notify_all();
      if (!m_failing) {
        m_failing = true;
        news = ShelfSaveNews::Failing;
        failure = state.failure;
      }
    }
    if (news) listener = m_listener;
  }
  if (news == ShelfSaveNews::Failing) {
    LogLine("the shelf list " + path + " cannot be saved: " +
            std::string(platform::fs::to_string(failure.cause)) + "; kept in memory, tried again");
  } else if (news == ShelfSaveNews::Saved) {
    LogLine("the shelf lists are saved again in " + failure.folder);
  }
  if (news && listener) listener(*news, failure);
  return ok;
}

void CShelfLists::StartWriter() {
  if (!m_writer.joinable() && !m_stopWriter) m_writer = std::thread([this] { RunWriter(); });
}

void CShelfLists::RunWriter() {
  std::unique_lock<std::mutex> hold(m_saveLock);
  while (!m_stopWriter) {
    std::optional<Clock::time_point> next;
    for (const SaveState& state : m_saves) {
      if (state.due && (!next || *state.due < *next)) next = state.due;
    }
    if (!next) {
      m_saveChanged.wait(hold);
      continue;
    }
    Clock::time_point now = Clock::now();
    if (now < *next) {
      m_saveChanged.wait_until(hold, *next);
      continue;
    }
    for (const ListId id : {kBook, kMag, kBookRead, kMagRead}) {
      SaveState& state = m_saves[id];
      now = Clock::now();
      if (!state.due || *state.due > now || m_stopWriter) continue;
      if (state.saved >= state.changes && !state.failed) {
        state.due.reset();
        continue;
      }
      // A write of the list meanwhile (a change of state is written at once) starts the period
      // again: progress waits for its end.
      if (!state.failed && state.lastWrite + m_tunables.progressSaveInterval > now) {
        state.due = state.lastWrite + m_tunables.progressSaveInterval;
        continue;
      }
      state.due.reset();
      hold.unlock();
      WriteList(id);
      hold.lock();
    }
  }
}

bool CShelfLists::SaveList(std::string_view key) {
  if (key == "all") {
    bool ok = true;
    for (const ListId id : {kBook, kMag, kBookRead, kMagRead}) {
      NoteChange(id);
      ok = WriteList(id) && ok;
    }
    return ok;
  }
  const auto id = ListOfKey(key);
  if (!id) return false;
  NoteChange(*id);
  return WriteList(*id);
}

void CShelfLists::SaveListSoon(std::string_view key) {
  const auto id = ListOfKey(key);
  if (!id) return;
  std::lock_guard<std::mutex> hold(m_saveLock);
  SaveState& state = m_saves[*id];
  ++state.changes;
  if (state.due) return;  // written with the change already waiting (or the retry)
  state.due = std::max(Clock::now(), state.lastWrite + m_tunables.progressSaveInterval);
  StartWriter();
  m_saveChanged.notify_all();
}

bool CShelfLists::Flush() {
  bool ok = true;
  for (const ListId id : {kBook, kMag, kBookRead, kMagRead}) {
    bool unsaved;
    {
      std::lock_guard<std::mutex> hold(m_saveLock);
      unsaved = m_saves[id].saved < m_saves[id].changes;
    }
    if (unsaved) ok = WriteList(id) && ok;
  }
  return ok;
}

bool CShelfLists::HasUnsavedChanges() {
  std::lock_guard<std::mutex> hold(m_saveLock);
  return std::any_of(m_saves.begin(), m_saves.end(),
                     [](const SaveState& s) { return s.saved < s.changes; });
}

std::optional<ShelfSaveFailure> CShelfLists::GetSaveFailure(std::string_view key) {
  const auto id = ListOfKey(key);
  if (!id) return std::nullopt;
  std::lock_guard<std::mutex> hold(m_saveLock);
  if (!m_saves[*id].failed) return std::nullopt;
  return m_saves[*id].failure;
}

std::optional<ShelfSaveFailure> CShelfLists::CheckFolder() {
  const std::string folder = platform::fs::ParentOf(FileOf(kMag));
  if (folder.empty()) return std::nullopt;
  // A page of bytes, written and flushed like a list: a full disk refuses it, a read-only one
  // refuses the file.
  const std::string probe = platform::fs::JoinPath(folder, ".muravel-write-probe");
  platform::fs::WriteError why = platform::fs::WriteError::None;
  if (WriteFile(probe, std::string(4096, '\n'), &why)) {
    platform::fs::RemoveFile(probe);
    return std::nullopt;
  }
  ShelfSaveFailure failure{probe, folder, why};
  LogLine("the data folder " + folder + " cannot be written: " +
          std::string(platform::fs::to_string(why)));
  ShelfSaveListener listener;
  {
    std::lock_guard<std::mutex> hold(m_saveLock);
    if (!m_failing) {
      m_failing = true;
      listener = m_listener;
    }
  }
  if (listener) listener(ShelfSaveNews::Failing, failure);
  return failure;
}

void CShelfLists::SetSaveListener(ShelfSaveListener listener) {
  std::lock_guard<std::mutex> hold(m_saveLock);
  m_listener = std::move(listener);
}

ShelfSaveStats CShelfLists::GetSaveStats() {
  std::lock_guard<std::mutex> hold(m_saveLock);
  return m_stats;
}

// ---- Lookups and changes -----------------------------------------------------------------------

MagList CShelfLists::GetList(std::string_view key) const {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  const auto id = ListOfKey(key);
  return id ? m_lists[*id] : MagList();
}

MagInfoPtr CShelfLists::FindRecord(std::string_view key, std::string_view pid) const {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  const auto id = ListOfKey(key);
  if (!id) return nullptr;
  const auto& byPid = m_index[*id].byPid;
  const auto at = byPid.find(std::string(pid));
  return at == byPid.end() ? nullptr : at->second.record;
}

bool CShelfLists::HasRecord(std::string_view key, std::string_view pid) const {
  return FindRecord(key, pid) != nullptr;
}

bool CShelfLists::AddRecord(const MagInfoPtr& record, std::string_view key, InsertAt where) {
  if (!record) return false;
  const auto id = ListOfKey(key);
  if (!id) return false;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    MagList& list = m_lists[*id];
    if (m_index[*id].byPid.count(record->pid) != 0) return false;
    if (where == InsertAt::Front) {
      list.insert(list.begin(), record);
    } else {
      list.push_back(record);
    }
    Placing(*id, record, where);
    if (*id == kBookRead || *id == kMagRead) CutRecentList(*id);
  }
  NoteChange(*id);
  WriteList(*id);
  return true;
}

MagInfoPtr CShelfLists::AddFromBooklistXml(std::string_view text, std::string_view key,
                                           ListSave save) {
  const auto id = ListOfKey(key);
  if (!id) return nullptr;
  MagList parsed = ParseRecords(text);  // outside the lock: it looks for files
  MagInfoPtr last;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    MagList& list = m_lists[*id];
    for (MagInfoPtr& record : parsed) {
      if (m_index[*id].byPid.count(record->pid) != 0) continue;  // also a pid twice in the text
      list.insert(list.begin(), record);
      Placing(*id, record, InsertAt::Front);
      last = std::move(record);
    }
    if (*id == kBookRead || *id == kMagRead) CutRecentList(*id);
  }
  if (!last) return nullptr;
  NoteChange(*id);
  if (save == ListSave::Now) WriteList(*id);
  return last;
}

bool CShelfLists::DeleteRecord(std::string_view key, std::string_view pid) {
  std::optional<ListId> shelf;
  std::optional<ListId> recent;
  if (key == "book") {
    shelf = kBook;
    recent = kBookRead;
  } else if (key == "mag") {
    shelf = kMag;
    recent = kMagRead;
  } else if (key == "book_read") {
    recent = kBookRead;
  } else if (key == "mag_read") {
    recent = kMagRead;
  }
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    for (const auto& id : {shelf, recent}) {
      if (!id || m_index[*id].byPid.count(std::string(pid)) == 0) continue;
      ErasePid(m_lists[*id], pid);
      Removing(*id, pid);
    }
  }
  for (const auto& id : {shelf, recent}) {
    if (!id) continue;
    NoteChange(*id);
    WriteList(*id);
  }
  return true;
}

bool CShelfLists::AddRecentRead(const MagInfoPtr& record) {
  if (!record) return true;
  ListId id;
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (record->type == "book") {
      id = kBookRead;
    } else if (record->type == "mag") {
      id = kMagRead;
    } else {
      return true;
    }
    MagList& list = m_lists[id];
    if (m_index[id].byPid.count(record->pid) != 0) {
      ErasePid(list, record->pid);
      Removing(id, record->pid);
    }
    list.insert(list.begin(), record);
    Placing(id, record, InsertAt::Front);
    CutRecentList(id);
  }
  NoteChange(id);
  WriteList(id);
  return true;
}

MagInfoPtr CShelfLists::FindFirstStopped() const {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  for (const ListId id : {kMag, kBook}) {
    ListIndex& index = m_index[id];
    for (auto it = index.maybeWaiting.begin(); it != index.maybeWaiting.end();) {
      const auto placed = index.byPid.find(it->second);
      const bool waiting = placed != index.byPid.end() && placed->second.order == it->first &&
                           placed->second.record->down == kDownWaiting;
      if (waiting) return placed->second.record;
      // Started, stopped or removed since: no longer a candidate (each record is met once).
      it = index.maybeWaiting.erase(it);
    }
  }
  return nullptr;
}

std::string CShelfLists::GetSortIdList(std::string_view key) const {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (key != "book" && key != "mag") return std::string();
  std::vector<std::string_view> seen;
  std::string out;
  for (const MagInfoPtr& r : m_lists[key == "book" ? kBook : kMag]) {
    if (std::find(seen.begin(), seen.end(), r->sort_id) != seen.end()) continue;
    seen.push_back(r->sort_id);
    out += r->sort_id;
    out += ',';
  }
  return out;
}

MagInfoPtr CShelfLists::ParseBooklistXml(std::string_view text, MagList& list, InsertAt where) {
  MagList parsed = ParseRecords(text);
  if (parsed.empty()) return nullptr;
  std::unordered_set<std::string> listed;
  for (const MagInfoPtr& r : list) listed.insert(r->pid);
  MagInfoPtr last;
  for (MagInfoPtr& record : parsed) {
    if (!listed.insert(record->pid).second) continue;
    if (where == InsertAt::Front) {
      list.insert(list.begin(), record);
    } else {
      list.push_back(record);
    }
    last = std::move(record);
  }
  return last;
}

std::string CShelfLists::WriteBooklistXml(const MagList& list) {
  std::string out = kHeader;
  out.reserve(list.size() * 640);
  for (const MagInfoPtr& r : list) {
    if (r) AppendRecord(out, *r);
  }
  out += kFooter;
  return out;
}
