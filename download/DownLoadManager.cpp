#include "download/DownLoadManager.h"

#include "base/AppPaths.h"
#include "base/FileUtil.h"
#include "base/Log.h"
#include "base/SafeName.h"
#include "content/IssueInfo.h"
#include "net/MyHttp.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "store/MagInfo.h"
#include "store/ShelfLists.h"

#include <algorithm>
#include <climits>

namespace fs = platform::fs;

namespace {

constexpr char kTempSuffix[] = ".temp";

// A file name may have 255 bytes once converted to UTF-8 (a GBK character of two bytes becomes
// three); the issue's temporary file, the longest name a download writes, must fit too.
constexpr std::size_t kMaxFileNameBytes = 255;

std::size_t Utf8Length(std::string_view text) { return platform::SystemToUtf8(text).size(); }

// The longest start of `text` (whole characters) that takes at most `room` bytes in UTF-8.
std::string CutToUtf8(std::string_view text, std::size_t room) {
  if (Utf8Length(text) <= room) return std::string(text);
  std::size_t fits = 0;
  std::size_t tooLong = text.size();
  while (fits + 1 < tooLong) {
    const std::size_t mid = fits + (tooLong - fits) / 2;
    if (Utf8Length(CutNameBytes(text, mid)) <= room) {
      fits = mid;
    } else {
      tooLong = mid;
    }
  }
  return CutNameBytes(text, fits);
}

int ClampToInt(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, 0, INT_MAX));
}

std::int64_t TempLength(const std::string& savepath) {
  const std::string temp = savepath + kTempSuffix;
  if (!CFileUtil::FileExists(temp)) return 0;
  return static_cast<std::int64_t>(CFileUtil::GetFileLength(temp));
}

bool IsShelfType(const std::string& type) { return type == "book" || type == "mag"; }

// Ids go into a request line as they are; bytes that would end or split it are refused.
bool IsSafeId(const std::string& id) {
  if (id.empty()) return false;
  return std::none_of(id.begin(), id.end(),
                      [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

// Whether a finished transfer's file may take its final name. An issue file must read as one (its
// resources and container check out): a reply without a length that was cut short, or a range
// spliced at the wrong place, never becomes a "complete" issue. It stays ".temp" instead.
template <class T>
bool IsWhole(const T& transfer, const std::string& temp) {
  return transfer.key.kind != TransferKey::Kind::Record || IsReadableIssueFile(temp);
}

bool SameKey(const TransferKey& a, const TransferKey& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case TransferKey::Kind::Record:
      return a.record && a.record == b.record;
    case TransferKey::Kind::Category:
    case TransferKey::Kind::Cover:
      return !a.tag.empty() && a.tag == b.tag;
    default:
      return false;  // covers without a path and record requests never collide
  }
}

// True when every record the reply holds is the requested pid's (a reply without records passes:
// it is answered with 10005).
bool RepliesForPid(const std::string& reply, const std::string& pid) {
  MagList parsed;
  CShelfLists::ParseBooklistXml(reply, parsed, InsertAt::Back);
  return std::all_of(parsed.begin(), parsed.end(),
                     [&](const MagInfoPtr& r) { return r && r->pid == pid; });
}

// What a transfer or request was for, as a log line names it.
std::string Describe(const TransferKey& key) {
  switch (key.kind) {
    case TransferKey::Kind::Record:
      return key.record ? "issue " + key.record->type + " " + key.record->pid : "issue";
    case TransferKey::Kind::Cover: return "cover " + key.tag;
    case TransferKey::Kind::Category: return "category " + key.tag;
    default: return "transfer";
  }
}

// A request or transfer that ended without its result, in the log (a stop is no failure).
void LogEnd(std::string_view what, const DownloadEnd& end) {
  if (end.error == DownloadError::None || end.error == DownloadError::Stopped) return;
  LogLine("download of " + std::string(what) + " failed: " + to_string(end));
}

void LogRequestEnd(const DownloadRequest& request, DownloadEnd end) {
  LogEnd("the record of " + request.type + " " + request.pid, end);
}

}  // namespace

// One background transfer: shared by the registry (to stop it) and its worker (to run it).
struct CDownLoadManager::Transfer {
  TransferKey key;
  std::string url;
  std::string path;
  std::int64_t offset = 0;
  TransferDoneFn onDone;
  TransferProgressFn onProgress;
  std::function<void()> onStart;  // run by the worker before the transfer begins
  std::atomic<bool> stopRequested{false};
  std::mutex httpLock;     // guards `http` between the worker and a stopping thread
  CMyHttp* http = nullptr; // the worker's client while it runs
  std::chrono::steady_clock::time_point lastReport{};
  bool reported = false;

  void Stop() {
    stopRequested = true;
    std::lock_guard<std::mutex> guard(httpLock);
    if (http) http->Stop();
  }
};

// The download lock, then the lists' lock: every change of a shared record's fields holds both,
// so that no save of the lists reads a half-written field. Always taken in this order.
struct CDownLoadManager::RecordGuard {
  explicit RecordGuard(CDownLoadManager& manager)
      : download(manager.m_downloadLock), lists(manager.m_shelf.LockLists()) {}
  std::lock_guard<std::mutex> download;
  std::unique_lock<std::recursive_mutex> lists;
};

struct CDownLoadManager::Worker {
  std::thread thread;
  bool done = false;
};

CDownLoadManager& CDownLoadManager::Instance() {
  static CDownLoadManager manager(CShelfLists::Instance());
  return manager;
}

CDownLoadManager::CDownLoadManager(CShelfLists& shelf, DownloadTunables tunables)
    : m_shelf(shelf), m_tunables(std::move(tunables)) {}

CDownLoadManager::~CDownLoadManager() {
  m_closed = true;
  StopAllTransfers(StopMode::NoWait);
  m_sink = nullptr;  // the window may be gone; workers still finish their bookkeeping
  {
    std::unique_lock<std::mutex> guard(m_workersLock);
    // Bounded: every transfer was stopped and the client sees a stop within a second.
    m_workersChanged.wait_for(guard, m_tunables.stopWaitTimeout,
                              [this] { return m_runningWorkers == 0; });
  }
  ReapWorkers(true);
}

void CDownLoadManager::SetEventSink(CDownloadEventSink* sink) { m_sink = sink; }

// ---------------------------------------------------------------------------------------------
// Names and numbers

std::string CDownLoadManager::MakeSavePath(std::string_view folder, std::string_view name,
                                           std::string_view date, std::string_view pid) {
  if (folder.empty() || pid.empty()) return std::string();
  std::string safeName = SafeNamePart(name);
  std::string safeDate = SafeNamePart(date);
  std::string safePid = SafeNamePart(pid);
  // Only a name that would not fit is cut: the title first, then the date, then the pid.
  const std::size_t fixed = Utf8Length(std::string("[].exe") + kTempSuffix);
  const std::size_t pidBytes = Utf8Length(safePid);
  const std::size_t dateBytes = Utf8Length(safeDate);
  if (fixed + Utf8Length(safeName) + dateBytes + pidBytes > kMaxFileNameBytes) {
    if (fixed + pidBytes > kMaxFileNameBytes) {
      safePid = CutToUtf8(safePid, kMaxFileNameBytes - fixed);
    }
    const std::size_t room = kMaxFileNameBytes - fixed - Utf8Length(safePid);
    safeDate = CutToUtf8(safeDate, room);
    safeName = CutToUtf8(safeName, room - Utf8Length(safeDate));
  }
  std::string path(folder);
  if (path.back() != '/') path += '/';
  // Again over the joined texts: a name ending in "." and a date beginning with one make "..".
  path += SafeNamePart(safeName + safeDate);
  path += '[';
  path += safePid;
  path += "].exe";
  return path;
}

int CDownLoadManager::Percent(std::int64_t bytes, std::int64_t total, bool complete) {
  if (complete) return 100;
  if (total <= 0 || bytes <= 0) return 0;
  const std::int64_t percent = std::min<std::int64_t>(bytes, total) * 100 / total;
  return static_cast<int>(std::clamp<std::int64_t>(percent, 0, 100));
}

std::string CDownLoadManager::DownloadFolder() const {
  return m_tunables.downloadFolder.empty() ? CAppPaths::Instance().DownloadFolder
                                           : m_tunables.downloadFolder;
}

std::string CDownLoadManager::ImagesFolder() const {
  return m_tunables.imagesFolder.empty() ? CAppPaths::Instance().ImagesFolder
                                         : m_tunables.imagesFolder;
}

CStoreApi CDownLoadManager::StoreApi() const {
  StoreHosts hosts = StoreHosts::Configured();
  if (!m_tunables.apiServer.empty()) hosts.apiServer = m_tunables.apiServer;
  return CStoreApi(hosts);
}

// ---------------------------------------------------------------------------------------------
// Events and saves

void CDownLoadManager::Send(DownloadEvent event) {
  ++m_events;
  if (EventCode(event) == EVENT_DOWNLOAD_PROGRESS) ++m_progressEvents;
  if (CDownloadEventSink* sink = m_sink.load()) sink->SendEvent(std::move(event));
}

void CDownLoadManager::SaveList(const std::string& type) {
  ++m_saves;
  m_shelf.SaveList(type);
}

DownloadStats CDownLoadManager::GetStats() {
  return DownloadStats{m_events.load(), m_progressEvents.load(), m_saves.load()};
}

int CDownLoadManager::GetActiveCount() {
  std::lock_guard<std::mutex> guard(m_downloadLock);
  return m_activeCount;
}

// ---------------------------------------------------------------------------------------------
// Workers and the transfer registry

bool CDownLoadManager::SpawnWorker(std::function<void()> body) {
  ReapWorkers(false);
  auto worker = std::make_shared<Worker>();
  std::lock_guard<std::mutex> guard(m_workersLock);
  try {
    worker->thread = std::thread([this, worker, body = std::move(body)] {
      body();
      std::lock_guard<std::mutex> done(m_workersLock);
      worker->done = true;
      --m_runningWorkers;
      m_workersChanged.notify_all();
    });
  } catch (const std::system_error&) {
    LogLine("download: " + std::string(to_string(DownloadError::NoWorker)));
    return false;
  }
  ++m_runningWorkers;
  m_workers.push_back(std::move(worker));
  return true;
}

void CDownLoadManager::ReapWorkers(bool all) {
  std::list<std::shared_ptr<Worker>> finished;
  {
    std::lock_guard<std::mutex> guard(m_workersLock);
    for (auto it = m_workers.begin(); it != m_workers.end();) {
      if ((*it)->done || all) {
        finished.push_back(*it);
        it = m_workers.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& worker : finished) {
    if (worker->thread.joinable() && worker->thread.get_id() != std::this_thread::get_id()) {
      worker->thread.join();
    } else if (worker->thread.joinable()) {
      worker->thread.detach();
    }
  }
}

bool CDownLoadManager::WaitForIdle(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    {
      std::unique_lock<std::mutex> guard(m_workersLock);
      if (m_runningWorkers == 0) break;
      m_workersChanged.wait_for(guard, std::chrono::milliseconds(20));
    }
    if (CDownloadEventSink* sink = m_sink.load()) sink->DeliverPending();
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
  ReapWorkers(false);
  return true;
}

bool CDownLoadManager::WaitUntil(const std::function<bool()>& done,
                                 std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    {
      std::unique_lock<std::mutex> guard(m_registryLock);
      if (done()) return true;
      m_registryChanged.wait_for(guard, std::chrono::milliseconds(20));
      if (done()) return true;
    }
    // The worker may be blocked delivering an event to this very thread.
    if (CDownloadEventSink* sink = m_sink.load()) sink->DeliverPending();
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
}

std::shared_ptr<CDownLoadManager::Transfer> CDownLoadManager::FindTransfer(const TransferKey& key) {
  std::lock_guard<std::mutex> guard(m_registryLock);
  for (const auto& transfer : m_transfers) {
    if (SameKey(transfer->key, key)) return transfer;
  }
  return nullptr;
}

bool CDownLoadManager::IsTransferRunning(const std::shared_ptr<CMagInfo>& record) {
  return FindTransfer(TransferKey{TransferKey::Kind::Record, record, {}}) != nullptr;
}

bool CDownLoadManager::StartTransfer(TransferKey key, const std::string& url,
                                     const std::string& path, std::int64_t resumeOffset,
                                     TransferDoneFn onDone, TransferProgressFn onProgress) {
  return StartTransferAnnounced(std::move(key), url, path, resumeOffset, std::move(onDone),
                                std::move(onProgress), nullptr);
}

bool CDownLoadManager::StartTransferAnnounced(TransferKey key, const std::string& url,
                                              const std::string& path, std::int64_t resumeOffset,
                                              TransferDoneFn onDone, TransferProgressFn onProgress,
                                              std::function<void()> onStart) {
  if (m_closed || path.empty()) return false;
  auto transfer = std::make_shared<Transfer>();
  transfer->key = std::move(key);
  transfer->url = url;
  transfer->path = path;
  transfer->offset = std::max<std::int64_t>(resumeOffset, 0);
  transfer->onDone = std::move(onDone);
  transfer->onProgress = std::move(onProgress);
  transfer->onStart = std::move(onStart);
  {
    // Registered before the worker runs, so that a second start for the same key is refused
    // at once rather than after the worker got going.
    std::lock_guard<std::mutex> guard(m_registryLock);
    for (const auto& other : m_transfers) {
      if (SameKey(other->key, transfer->key)) return false;
    }
    m_transfers.push_back(transfer);
  }
  if (SpawnWorker([this, transfer] { RunTransfer(transfer); })) return true;
  std::lock_guard<std::mutex> guard(m_registryLock);
  m_transfers.erase(std::remove(m_transfers.begin(), m_transfers.end(), transfer),
                    m_transfers.end());
  m_registryChanged.notify_all();
  return false;
}

void CDownLoadManager::RunTransfer(std::shared_ptr<Transfer> transfer) {
  // The worker announces its own start, so that the announcement comes before any progress.
  if (transfer->onStart) transfer->onStart();
  const std::string temp = transfer->path + kTempSuffix;
  fs::CreateFolders(fs::ParentOf(transfer->path));
  int code = 0;
  NetFailure failure;
  {
    CMyHttp http(m_tunables.http);
    {
      std::lock_guard<std::mutex> guard(transfer->httpLock);
      transfer->http = &http;
    }
    if (transfer->stopRequested) http.Stop();
    if (transfer->onProgress) {
      // The client reports every piece; the owner hears of it at most once per interval,
      // and always of the piece that completes a known length.
      http.SetProgressCallback(
          [this](void* user, int bytes, int reported) {
            auto* t = static_cast<Transfer*>(user);
            if (t->stopRequested) return;
            // Without a Content-Length the client's total is only the resume offset: unknown.
            const std::int64_t total = reported > t->offset ? reported : 0;
            const auto now = std::chrono::steady_clock::now();
            const bool last = total > 0 && bytes >= total;
            if (!last && t->reported && now - t->lastReport < m_tunables.progressInterval) return;
            t->reported = true;
            t->lastReport = now;
            t->onProgress(t->key, bytes, total);
          },
          transfer.get());
    }
    if (transfer->offset > 0) http.SetResumeOffset(ClampToInt(transfer->offset));
    code = http.Download(transfer->url, std::string(), 0, std::string(), temp);
    failure = http.LastError();
    std::lock_guard<std::mutex> guard(transfer->httpLock);
    transfer->http = nullptr;
  }

  DownloadEnd end;
  if (transfer->stopRequested) {
    // A stopped transfer is never complete, even when the client could not tell a short body.
    end.error = DownloadError::Stopped;
  } else if (code != HTTP_OK) {
    end = DownloadEnd{DownloadError::Network, failure};
  } else if (!IsWhole(*transfer, temp)) {
    end.error = DownloadError::NotAnIssueFile;
  } else {
    fs::RemoveFile(transfer->path);
    if (!fs::MoveFile(temp, transfer->path)) end.error = DownloadError::RenameFailed;
    // An issue file is a copy of the program that the user starts to read it.
    if (end.error == DownloadError::None && transfer->key.kind == TransferKey::Kind::Record)
      fs::MakeExecutable(transfer->path);
  }
  LogEnd(Describe(transfer->key), end);
  if (transfer->onDone) transfer->onDone(transfer->key, transfer->path, end);

  std::lock_guard<std::mutex> guard(m_registryLock);
  m_transfers.erase(std::remove(m_transfers.begin(), m_transfers.end(), transfer),
                    m_transfers.end());
  m_registryChanged.notify_all();
}

// ---------------------------------------------------------------------------------------------
// Record requests

bool CDownLoadManager::RequestDownload(const std::string& type, const std::string& pid,
                                       const std::string& extra) {
  DownloadRequest request{pid, type, extra};
  if (m_closed) {
    LogRequestEnd(request, {DownloadError::Closing, {}});
  } else if (!IsShelfType(type) || !IsSafeId(pid)) {
    LogRequestEnd(request, {DownloadError::BadRequest, {}});
  }
  if (!IsShelfType(type) || !IsSafeId(pid) || m_closed) {
    Send(RecordRequestFailedEvent{type, pid});
    return false;
  }
  if (m_shelf.HasRecord(type, pid)) {
    std::shared_ptr<CMagInfo> record = m_shelf.FindRecord(type, pid);
    if (record) {
      AlreadyOnShelfEvent onShelf;
      {
        RecordGuard guard(*this);
        onShelf = {true, record->type, record->pid, record->sort_id};
      }
      Send(std::move(onShelf));
      return true;
    }
  }
  const std::string url = StoreApi().IssueRecordUrl(type, pid);
  if (SpawnWorker([this, request, url] { RunRecordRequest(request, url); })) return true;
  Send(RecordRequestFailedEvent{type, pid});
  return false;
}

void CDownLoadManager::RunRecordRequest(DownloadRequest request, std::string url) {
  auto transfer = std::make_shared<Transfer>();
  transfer->key.kind = TransferKey::Kind::RecordRequest;
  transfer->url = url;
  {
    std::lock_guard<std::mutex> guard(m_registryLock);
    m_transfers.push_back(transfer);
  }
  if (m_closed) transfer->stopRequested = true;  // the program closes: no request goes out
  std::string reply;
  {
    CMyHttp http(m_tunables.http);
    {
      std::lock_guard<std::mutex> guard(transfer->httpLock);
      transfer->http = &http;
    }
    if (transfer->stopRequested) http.Stop();
    std::string body;
    const int code = http.Request(url, std::string(), 0, std::string(), body);
    if (code == HTTP_OK && !transfer->stopRequested) {
      reply = CFileUtil::ConvertCodePage(body, platform::kCodePageUtf8, platform::kCodePageSystem);
    }
    if (transfer->stopRequested) {
      LogRequestEnd(request, {DownloadError::Stopped, {}});
    } else if (code != HTTP_OK) {
      LogRequestEnd(request, {DownloadError::Network, http.LastError()});
    } else if (reply.empty()) {
      LogRequestEnd(request, {DownloadError::EmptyReply, {}});
    }
    std::lock_guard<std::mutex> guard(transfer->httpLock);
    transfer->http = nullptr;
  }
  OnRecordReply(request, reply);
  std::lock_guard<std::mutex> guard(m_registryLock);
  m_transfers.erase(std::remove(m_transfers.begin(), m_transfers.end(), transfer),
                    m_transfers.end());
  m_registryChanged.notify_all();
}

void CDownLoadManager::OnRecordReply(const DownloadRequest& request, const std::string& reply) {
  if (reply.empty()) {
    Send(RecordRequestFailedEvent{request.type, request.pid});
    return;
  }
  if (!RepliesForPid(reply, request.pid)) {
    LogRequestEnd(request, {DownloadError::OtherIssue, {}});
    // A reply about another issue is no answer to this request: nothing of it is merged.
    Send(RecordRequestFailedEvent{request.type, request.pid});
    return;
  }
  std::shared_ptr<CMagInfo> record;
  RecordAddedEvent added;
  {
    // Under the download lock: a merged record is waiting (3) until its fields are set, and no
    // StartNextQueued may take it in between.
    RecordGuard guard(*this);
    record = m_shelf.AddFromBooklistXml(reply, request.type);
    if (record) {
      record->downlen = 0;
      record->filelen = 0;
      record->savepath = MakeSavePath(DownloadFolder(), record->name, record->date, record->pid);
      record->type = request.type;
      record->down = kDownNone;
      added = {record->type, record->pid, record->sort_id};
    }
  }
  // A reply that adds no record (none in it, or only ones on the shelf already) is answered as
  // "already there"; the log tells which.
  if (!record) LogRequestEnd(request, {DownloadError::NoRecord, {}});
  if (!record) {
    Send(AlreadyOnShelfEvent{false, {}, {}, {}});
    return;
  }
  if (CDownloadEventSink* sink = m_sink.load()) sink->SetPendingShelfSelection(request.type);
  Send(std::move(added));
  {
    RecordGuard guard(*this);
    if (m_activeCount < m_tunables.maxActive) StartRecordTransfer(record, 0, StartEvent::None);
  }
  StartCover(record);
  SaveList(request.type);
}

// Called with the download lock held, so that the worker's OnFileDone, which takes that lock,
// always comes after the count went up. Counts the download only when its worker really started.
bool CDownLoadManager::StartRecordTransfer(const std::shared_ptr<CMagInfo>& record,
                                           std::int64_t offset, StartEvent event) {
  if (record->savepath.empty()) {
    record->savepath = MakeSavePath(DownloadFolder(), record->name, record->date, record->pid);
  }
  TransferKey key{TransferKey::Kind::Record, record, {}};
  std::function<void()> onStart;
  if (event == StartEvent::Send) {
    onStart = [this, record] {
      DownloadStartedEvent started;
      {
        RecordGuard guard(*this);
        started = {record->type, record->pid};
      }
      Send(std::move(started));
    };
  }
  const bool started = StartTransferAnnounced(
      key, record->load_url, record->savepath, offset,
      [this](const TransferKey& k, const std::string& path, const DownloadEnd& end) {
        OnFileDone(k.record, path, end);
      },
      [this](const TransferKey& k, std::int64_t bytes, std::int64_t total) {
        OnFileProgress(k.record, bytes, total);
      },
      std::move(onStart));
  if (started) {
    record->down = kDownRunning;
    ++m_activeCount;
  }
  return started;
}

void CDownLoadManager::StartCover(const std::shared_ptr<CMagInfo>& record) {
  std::string url, cover;
  {
    RecordGuard guard(*this);
    url = record->pic1;
    cover = CAppPaths::MakeCoverPath(ImagesFolder(), record->type, record->pid);
  }
  if (url.empty() || cover.empty()) return;
  fs::CreateFolders(fs::ParentOf(cover));
  // The shelf shows the cover on the disk once there is one (there is no browser cache here to
  // keep the picture of the address), so that it still shows when the store cannot be reached.
  if (CFileUtil::FileExists(cover)) {  // an existing cover is kept
    RecordGuard guard(*this);
    record->pic1 = cover;
    return;
  }
  StartTransfer(TransferKey{TransferKey::Kind::Cover, record, cover}, url, cover, 0,
                [this](const TransferKey& key, const std::string& path, const DownloadEnd& end) {
                  if (end.result() != TransferResult::Complete || !key.record) return;
                  std::string type;
                  {
                    RecordGuard guard(*this);
                    key.record->pic1 = path;
                    type = key.record->type;
                  }
                  SaveList(type);
                },
                nullptr);
}

// ---------------------------------------------------------------------------------------------
// Issue downloads

void CDownLoadManager::OnFileProgress(const std::shared_ptr<CMagInfo>& record, std::int64_t bytes,
                                      std::int64_t total) {
  DownloadProgressEvent progress;
  {
    RecordGuard guard(*this);
    record->downlen = ClampToInt(bytes);
    record->filelen = ClampToInt(total);
    progress = {record->pid, record->type, std::to_string(Percent(bytes, total, false))};
  }
  Send(progress);
  SaveList(progress.type);
}

void CDownLoadManager::OnFileDone(const std::shared_ptr<CMagInfo>& record,
                                  const std::string& finalPath, const DownloadEnd& end) {
  const bool complete =
      end.result() == TransferResult::Complete && CFileUtil::FileExists(finalPath);
  std::string type, pid;
  {
    RecordGuard guard(*this);
    type = record->type;
    pid = record->pid;
  }
  if (!complete) Send(DownloadStoppedEvent{type, pid, end});
  {
    RecordGuard guard(*this);
    if (complete) {
      record->down = kDownComplete;
      // The last report of a complete file carries its full size, whatever the server said.
      const int size = ClampToInt(static_cast<std::int64_t>(CFileUtil::GetFileLength(finalPath)));
      record->downlen = size;
      record->filelen = size;
    } else {
      record->down = kDownNone;
      record->downlen = ClampToInt(TempLength(finalPath));
    }
    if (m_activeCount > 0) --m_activeCount;
  }
  if (complete) Send(DownloadFinishedEvent{pid, type});
  SaveList(type);
  StartNextQueued();
}

bool CDownLoadManager::StartNextQueued() {
  std::shared_ptr<CMagInfo> record;
  std::string type;
  bool started = false;
  {
    RecordGuard guard(*this);
    if (m_closed) return false;
    record = m_shelf.FindFirstStopped();
    if (!record) return false;
    type = record->type;
    if (IsTransferRunning(record)) {
      // Already downloading: it is counted since it started; nothing new starts.
      record->down = kDownRunning;
    } else {
      const std::int64_t offset = TempLength(record->savepath);
      record->downlen = ClampToInt(offset);
      // 10001 is sent by the new worker itself, before any of its progress.
      started = StartRecordTransfer(record, offset, StartEvent::Send);
      // A record that could not start stays waiting for the next call.
    }
  }
  SaveList(type);
  return started;
}

bool CDownLoadManager::CancelWaiting(const std::shared_ptr<CMagInfo>& record) {
  if (!record) return false;
  RecordGuard guard(*this);
  if (record->down != kDownWaiting) return false;
  record->down = kDownNone;
  return true;
}

bool CDownLoadManager::ResumeDownload(const std::string& type, const std::string& pid) {
  std::shared_ptr<CMagInfo> record = m_shelf.FindRecord(type, pid);
  if (!record) return false;
  bool started = false;
  {
    RecordGuard guard(*this);
    if (IsTransferRunning(record)) return false;
    if (record->down == kDownComplete && CFileUtil::FileExists(record->savepath)) return false;
    const std::int64_t offset = TempLength(record->savepath);
    record->downlen = ClampToInt(offset);
    started = StartRecordTransfer(record, offset, StartEvent::None);
  }
  SaveList(type);
  return started;
}

bool CDownLoadManager::StopDownload(const std::shared_ptr<CMagInfo>& record, StopMode mode) {
  if (!record) return true;
  std::vector<std::shared_ptr<Transfer>> stopped;
  {
    std::lock_guard<std::mutex> guard(m_registryLock);
    for (const auto& transfer : m_transfers) {
      if (transfer->key.record == record) stopped.push_back(transfer);  // the file and its cover
    }
  }
  for (const auto& transfer : stopped) transfer->Stop();
  if (mode == StopMode::NoWait) return true;
  return WaitUntil(
      [this, &record] {
        return std::none_of(m_transfers.begin(), m_transfers.end(),
                            [&record](const auto& t) { return t->key.record == record; });
      },
      m_tunables.stopWaitTimeout);
}

bool CDownLoadManager::StopAllTransfers(StopMode mode) {
  m_closed = true;
  std::vector<std::shared_ptr<Transfer>> stopped;
  {
    std::lock_guard<std::mutex> guard(m_registryLock);
    stopped = m_transfers;
  }
  for (const auto& transfer : stopped) transfer->Stop();
  if (mode == StopMode::NoWait) return true;
  return WaitForIdle(m_tunables.stopWaitTimeout);
}

void CDownLoadManager::FetchCategories() {
  CAppPaths& paths = CAppPaths::Instance();
  const std::string book =
      m_tunables.bookClassFile.empty() ? paths.BookClassFile : m_tunables.bookClassFile;
  const std::string mag =
      m_tunables.magClassFile.empty() ? paths.MagClassFile : m_tunables.magClassFile;
  // A failed fetch leaves the file of the previous start: the reply is written to ".temp" and
  // renamed only when complete.
  StartTransfer(TransferKey{TransferKey::Kind::Category, nullptr, "BOOK"},
                StoreApi().CategoryUrl("book"), book, 0, nullptr, nullptr);
  StartTransfer(TransferKey{TransferKey::Kind::Category, nullptr, "MAG"},
                StoreApi().CategoryUrl("mag"), mag, 0, nullptr, nullptr);
}
