#include "download/DownLoadManager.h"
#include "base/AppPaths.h"
#include "base/Log.h"
#include "base/FileUtil.h"

#include "content/FolderPackage.h"
#include "content/IssueInfo.h"
#include "platform/module.h"

#include "platform/fs.h"
#include "platform/text.h"
#include "store/ShelfLists.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using testsupport::ReadFileOrDie;
using testsupport::WriteFileOrDie;

// One event as the window saw it, with its shelf record's fields at that moment.
struct SeenEvent {
  int code = 0;
  std::string pid, type, percent, sortId;
  bool finished = false;    // DownloadFinishedEvent (its code is the progress code)
  bool hasRecord = true;    // false: AlreadyOnShelfEvent for a reply without a record
  DownloadNote note;        // DownloadHeldEvent
  int down = -1, downlen = -1, filelen = -1;
  DownloadEnd end;  // why a download stopped (DownloadStoppedEvent)
  std::thread::id thread;
};

// The fields every event carries, read into a SeenEvent.
struct Fields {
  SeenEvent& e;
  void operator()(const DownloadProgressEvent& p) const {
    e.pid = p.pid, e.type = p.type, e.percent = p.percent;
  }
  void operator()(const DownloadFinishedEvent& f) const {
    e.pid = f.pid, e.type = f.type, e.percent = "100", e.finished = true;
  }
  void operator()(const DownloadStartedEvent& s) const { e.pid = s.pid, e.type = s.type; }
  void operator()(const DownloadStoppedEvent& s) const {
    e.pid = s.pid, e.type = s.type, e.end = s.end;
  }
  void operator()(const RecordRequestFailedEvent& r) const { e.pid = r.pid, e.type = r.type; }
  void operator()(const RecordAddedEvent& r) const {
    e.pid = r.pid, e.type = r.type, e.sortId = r.sortId;
  }
  void operator()(const AlreadyOnShelfEvent& r) const {
    e.pid = r.pid, e.type = r.type, e.sortId = r.sortId, e.hasRecord = r.hasRecord;
  }
  void operator()(const DownloadHeldEvent& h) const { e.pid = h.pid, e.type = h.type, e.note = h.note; }
};

// Records every event; the base of the two sinks below.
class RecordingSink : public CDownloadEventSink {
 public:
  explicit RecordingSink(CShelfLists& shelf) : m_shelf(shelf) {}

  void SendEvent(DownloadEvent event) override { Record(event); }
  void SetPendingShelfSelection(const std::string& type) override {
    std::lock_guard<std::mutex> guard(m_lock);
    m_pending = type;
  }

  void Record(const DownloadEvent& event) {
    SeenEvent e;
    e.code = EventCode(event);
    e.thread = std::this_thread::get_id();
    std::visit(Fields{e}, event);
    // The event's shelf record (none for a failed request), for its state and byte counts.
    if (e.code != EVENT_REQUEST_FAILED && e.hasRecord) {
      if (MagInfoPtr m = m_shelf.FindRecord(e.type, e.pid)) {
        auto lists = m_shelf.LockLists();
        e.down = m->down;
        e.downlen = m->downlen;
        e.filelen = m->filelen;
      }
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_events.push_back(e);
    m_changed.notify_all();
  }

  // Waits until `pred` holds over the events seen so far; false after `timeout`.
  bool WaitFor(const std::function<bool(const std::vector<SeenEvent>&)>& pred,
               std::chrono::milliseconds timeout = 20s) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, timeout, [&] { return pred(m_events); });
  }
  bool WaitForEvent(int code, const std::string& pid, std::chrono::milliseconds timeout = 20s) {
    return WaitFor([&](const auto& events) { return CountOf(events, code, pid) > 0; }, timeout);
  }
  // Waits until a download ended with a complete file.
  bool WaitForFinished(std::chrono::milliseconds timeout = 20s) {
    return WaitFor([](const auto& events) { return !events.empty() && events.back().finished; },
                   timeout);
  }
  std::vector<SeenEvent> Events() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_events;
  }
  int Count(int code, const std::string& pid) { return CountOf(Events(), code, pid); }
  std::string Pending() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pending;
  }
  static int CountOf(const std::vector<SeenEvent>& events, int code, const std::string& pid) {
    return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const SeenEvent& e) {
      return e.code == code && e.pid == pid;
    }));
  }

 protected:
  CShelfLists& m_shelf;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<SeenEvent> m_events;
  std::string m_pending;
};

// Delivers events on one user-interface thread with the sender waiting until the event is
// handled, as a sink may (the program's own posts instead). That thread handles them while it
// pumps, or while it waits for a worker inside the manager (DeliverPending).
class UiThreadSink : public RecordingSink {
 public:
  explicit UiThreadSink(CShelfLists& shelf) : RecordingSink(shelf) {}

  void SendEvent(DownloadEvent event) override {
    if (std::this_thread::get_id() == m_ui) {
      Record(event);
      return;
    }
    const int code = EventCode(event);
    auto job = std::make_shared<Job>(Job{std::move(event), false});
    std::unique_lock<std::mutex> guard(m_queueLock);
    m_queue.push_back(job);
    m_queueChanged.notify_all();
    // Bounded, so that a broken manager fails the test instead of hanging it.
    if (!m_queueChanged.wait_for(guard, 30s, [&] { return job->done; })) {
      ADD_FAILURE() << "event " << code << " was never delivered";
      m_queue.erase(std::remove(m_queue.begin(), m_queue.end(), job), m_queue.end());
    }
  }
  void DeliverPending() override { RunQueued(); }

  // The user-interface loop for a while.
  void Pump(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
      RunQueued();
      std::this_thread::sleep_for(5ms);
    }
  }
  // Whether a worker waits for this thread now.
  bool HasWaitingSender() {
    std::lock_guard<std::mutex> guard(m_queueLock);
    return !m_queue.empty();
  }

 private:
  struct Job {
    DownloadEvent event;
    bool done;
  };
  void RunQueued() {
    while (true) {
      std::shared_ptr<Job> job;
      {
        std::lock_guard<std::mutex> guard(m_queueLock);
        if (m_queue.empty()) return;
        job = m_queue.front();
        m_queue.pop_front();
      }
      Record(job->event);
      std::lock_guard<std::mutex> guard(m_queueLock);
      job->done = true;
      m_queueChanged.notify_all();
    }
  }

  std::thread::id m_ui = std::this_thread::get_id();
  std::mutex m_queueLock;
  std::condition_variable m_queueChanged;
  std::deque<std::shared_ptr<Job>> m_queue;
};

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  return bytes;
}

// An issue file of exactly `size` bytes as the store serves them: a program image followed by a
// resource block whose container holds a page index.
std::string IssueBytes(std::size_t size) {
  const std::vector<platform::module::NewResource> resources = {
      {"MYDATA", issue_resource::kContainer,
       BuildFolderPackage({{"stream", "<XML><pages/></XML>"}, {"p1.jpg", Pattern(777)}})}};
  const std::size_t block = platform::module::BuildResourceBlock(0, resources).size();
  const std::size_t image = size > block ? size - block : 0;
  std::string bytes = Pattern(image);
  bytes += platform::module::BuildResourceBlock(image, resources);
  return bytes;
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// A pid as the test store names its record file: percent-encoded but for A-Z a-z 0-9 _ . - ~.
std::string FileNameOf(const std::string& pid) {
  std::string out;
  for (const char c : pid) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '_' || c == '.' || c == '-' || c == '~') {
      out.push_back(c);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      out += {'%', kHex[byte >> 4], kHex[byte & 15]};
    }
  }
  return out;
}

// A fresh download folder, shelf and test store for every test.
class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = m_dir / "peer";
    std::filesystem::create_directories(m_root + "/records");
    std::filesystem::create_directories(m_root + "/files");
    std::filesystem::create_directories(m_dir / "down");
    m_port = testsupport::FreeLoopbackPort();
    ASSERT_TRUE(m_peer.Start({"python3", testsupport::SourceDir() + "/tests/peers/download_peer.py",
                              "--port", std::to_string(m_port), "--root", m_root}));
    ASSERT_TRUE(testsupport::WaitForPort(m_port, 15s));
    m_base = "http://127.0.0.1:" + std::to_string(m_port);
    m_shelf = std::make_unique<CShelfLists>(ShelfFiles{m_dir / "BookShelf.xml",
                                                       m_dir / "MagShelf.xml",
                                                       m_dir / "BookNewRead.xml",
                                                       m_dir / "MagNewRead.xml"});
    m_tunables.apiServer = m_base;
    m_tunables.downloadFolder = m_dir / "down/";
    m_tunables.imagesFolder = m_dir / "Images";
    m_tunables.bookClassFile = m_dir / "BookClass.xml";
    m_tunables.magClassFile = m_dir / "MagClass.xml";
    m_tunables.stopWaitTimeout = 10s;
    m_tunables.http.connectTimeoutMs = 5000;
    m_tunables.http.receiveIdleTimeoutMs = 10000;
    m_tunables.http.progressDelayMs = 0;  // the production delay only slows the tests down
  }

  void TearDown() override {
    if (m_manager) {
      EXPECT_TRUE(m_manager->StopAllTransfers(StopMode::Wait));
    }
    m_manager.reset();
  }

  template <class Sink = RecordingSink>
  Sink& Start() {
    auto sink = std::make_unique<Sink>(*m_shelf);
    Sink& ref = *sink;
    m_sink = std::move(sink);
    m_manager = std::make_unique<CDownLoadManager>(*m_shelf, m_tunables);
    m_manager->SetEventSink(m_sink.get());
    return ref;
  }

  // The store's booklist reply for one issue; `query` is added to the file's URL.
  void ServeRecord(const std::string& type, const std::string& pid, const std::string& name,
                   const std::string& date, const std::string& file, const std::string& cover = {},
                   const std::string& replyPid = {}) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<api>\r\n<booklist>";
    xml += "<id>1</id>\r\n<pid>" + (replyPid.empty() ? pid : replyPid) + "</pid>\r\n";
    xml += "<sort_id>7</sort_id>\r\n<name><![CDATA[" + name + "]]></name>\r\n";
    xml += "<date>" + date + "</date>\r\n";
    xml += "<load_url><![CDATA[" + m_base + "/files/" + file + "]]></load_url>\r\n";
    if (!cover.empty()) xml += "<pic1>" + m_base + "/files/" + cover + "</pic1>\r\n";
    xml += "<type>" + type + "</type>\r\n</booklist></api>\r\n";
    WriteFileOrDie(m_root + "/records/" + type + "_" + FileNameOf(pid) + ".xml", xml);
  }
  // A file that is no issue (a cover, a page).
  std::string ServeFile(const std::string& name, std::size_t size) {
    std::string bytes = Pattern(size);
    WriteFileOrDie(m_root + "/files/" + name, bytes);
    return bytes;
  }
  // A readable issue file of `size` bytes.
  std::string ServeIssue(const std::string& name, std::size_t size) {
    std::string bytes = IssueBytes(size);
    WriteFileOrDie(m_root + "/files/" + name, bytes);
    EXPECT_TRUE(IsReadableIssueFile(m_root + "/files/" + name));
    return bytes;
  }
  // A record already on the shelf, as the lists give it after loading (waiting, state 3).
  MagInfoPtr ShelfRecord(const std::string& type, const std::string& pid, const std::string& file,
                         int down = kDownWaiting) {
    auto record = std::make_shared<CMagInfo>();
    record->pid = pid;
    record->type = type;
    record->name = "Issue";
    record->date = "2026";
    record->load_url = m_base + "/files/" + file;
    record->savepath = CDownLoadManager::MakeSavePath(m_tunables.downloadFolder, record->name,
                                                      record->date, pid);
    record->down = down;
    EXPECT_TRUE(m_shelf->AddRecord(record, type, InsertAt::Back));
    return record;
  }
  std::vector<std::string> RequestLog() {
    std::vector<std::string> lines;
    std::ifstream in(m_root + "/requests.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  int RequestsFor(const std::string& text) {
    auto lines = RequestLog();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(text) != std::string::npos;
    }));
  }
  int Down(const MagInfoPtr& record) {
    auto lists = m_shelf->LockLists();
    return record->down;
  }

  testsupport::TempDir m_dir;
  std::string m_root;
  int m_port = 0;
  std::string m_base;
  testsupport::ChildProcess m_peer;
  std::unique_ptr<CShelfLists> m_shelf;
  DownloadTunables m_tunables;
  std::unique_ptr<RecordingSink> m_sink;
  std::unique_ptr<CDownLoadManager> m_manager;
};

// ---------------------------------------------------------------------------------------------
// Names and numbers

TEST(DownloadNamesTest, ServerTextsStayInsideTheirFolder) {
  const struct {
    std::string name, date, pid, expected;
  } cases[] = {
      {"Weekly", "2026-01", "55435", "/d/Weekly2026-01[55435].exe"},
      {"../../etc/passwd", "", "1", "/d/______etc_passwd[1].exe"},
      {"a\\b", "c/d", "2", "/d/a_bc_d[2].exe"},
      {std::string("x\0y", 3), "\r\n", "3", "/d/x_y__[3].exe"},
      {"...", "..", "..", "/d/_____[__].exe"},
      {"v1.5", "", "4", "/d/v1.5[4].exe"},
      // A GBK character whose second byte is 0x5C ("\") stays whole.
      {"\xB1\x5C", "", "5", "/d/\xB1\x5C[5].exe"},
      // A lead byte before "/" or "." is a stray byte, not a character hiding the separator.
      {"\xC7/..\xC7.", "", "\xC7/6", "/d/_____.[__6].exe"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CDownLoadManager::MakeSavePath("/d/", c.name, c.date, c.pid), c.expected) << c.name;
  }
  EXPECT_EQ(CDownLoadManager::MakeSavePath("/d", "n", "", "1"), "/d/n[1].exe");
  EXPECT_EQ(CDownLoadManager::MakeSavePath("/d/", "n", "", ""), "");  // an empty pid is refused
  EXPECT_EQ(CDownLoadManager::MakeSavePath("", "n", "", "1"), "");

  EXPECT_EQ(CAppPaths::MakeCoverPath("/i", "mag", "55435"), "/i/mag/55435.jpg");
  EXPECT_EQ(CAppPaths::MakeCoverPath("/i", "../x", "../../y"), "/i/___x/______y.jpg");
  EXPECT_EQ(CAppPaths::MakeCoverPath("/i", "mag", ""), "");

  // Long titles are cut so that the file name fits a file system's 255 bytes after conversion
  // to UTF-8, never in the middle of a two-byte character.
  std::string longName;
  for (int i = 0; i < 200; ++i) longName += "\xD6\xD0";
  const std::string path = CDownLoadManager::MakeSavePath("/d/", "x" + longName, "2026", "9");
  const std::string file = platform::fs::NameOf(path);
  EXPECT_LT(platform::SystemToUtf8(file + ".temp").size(), 255u);
  EXPECT_NE(platform::SystemToUtf8(file).find("[9].exe"), std::string::npos);
  EXPECT_EQ(platform::SystemToUtf8(file).find('?'), std::string::npos);
}

TEST(DownloadNamesTest, ANameIsCutOnlyWhenItWouldPass255BytesInUtf8) {
  // "中" is two bytes in GBK and three in UTF-8; "[1].exe.temp" takes 12 bytes.
  const auto chinese = [](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "\xD6\xD0";
    return text;
  };
  const struct {
    std::string name, date;
    std::size_t keptNameBytes;  // of the name, in GBK
  } cases[] = {
      {std::string(120, 'a'), "2026", 120},   // longer than the old cut of 96, fits whole
      {std::string(239, 'b'), "2026", 239},   // 239 + 4 + 12 = 255 bytes: still whole
      {std::string(240, 'c'), "2026", 239},   // one byte too many: one byte cut
      {chinese(60), "2026", 120},             // 180 bytes in UTF-8: whole, though 120 > 96
      {chinese(79) + "d", "2026", 159},       // 237 + 1 + 4 + 12 = 254: whole
      {chinese(80), "2026", 158},             // 240 + 4 + 12 = 256: one character cut, not split
  };
  for (const auto& c : cases) {
    const std::string path = CDownLoadManager::MakeSavePath("/d/", c.name, c.date, "1");
    EXPECT_EQ(path, "/d/" + c.name.substr(0, c.keptNameBytes) + c.date + "[1].exe")
        << c.name.size();
    EXPECT_LE(platform::SystemToUtf8(platform::fs::NameOf(path) + ".temp").size(), 255u);
  }
  // A pid that alone would not fit is cut to what fits; title and date then give way to it.
  const std::string longPid(300, '7');
  const std::string path = CDownLoadManager::MakeSavePath("/d/", "title", "2026", longPid);
  EXPECT_EQ(path, "/d/[" + longPid.substr(0, 244) + "].exe");
}

TEST(DownloadNamesTest, PercentNeverDividesByZero) {
  const struct {
    std::int64_t bytes, total;
    bool complete;
    int expected;
  } cases[] = {
      {0, 0, false, 0},           {5000, 0, false, 0},     {5000, 0, true, 100},
      {50, 100, false, 50},       {150, 100, false, 100},  {-1, 100, false, 0},
      {99, 100, false, 99},       {100, 100, false, 100},
      {3000000000LL, 6000000000LL, false, 50},  // beyond 32 bits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CDownLoadManager::Percent(c.bytes, c.total, c.complete), c.expected)
        << c.bytes << "/" << c.total;
  }
}

// ---------------------------------------------------------------------------------------------
// Requests

TEST_F(DownloadTest, AnIssueAlreadyOnTheShelfOnlySends10005) {
  MagInfoPtr record = ShelfRecord("mag", "11", "none.bin", kDownComplete);
  RecordingSink& sink = Start();
  EXPECT_TRUE(m_manager->RequestDownload("mag", "11"));
  auto events = sink.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, EVENT_ALREADY_ON_SHELF);
  EXPECT_TRUE(events[0].hasRecord);
  EXPECT_EQ(events[0].pid, record->pid);
  EXPECT_EQ(events[0].type, "mag");
  EXPECT_TRUE(m_manager->WaitForIdle(5s));
  EXPECT_TRUE(RequestLog().empty());
}

TEST_F(DownloadTest, ANewRequestAddsDownloadsRenamesAndCompletes) {
  const std::string bytes = ServeIssue("issue21.bin", 300000);
  ServeFile("cover21.jpg", 2000);
  ServeRecord("mag", "21", "Weekly", "2026-01", "issue21.bin?rate=400000", "cover21.jpg");
  RecordingSink& sink = Start();
  ASSERT_TRUE(m_manager->RequestDownload("mag", "21"));
  ASSERT_TRUE(sink.WaitForFinished());
  ASSERT_TRUE(m_manager->WaitForIdle(10s));

  const std::string savepath = m_tunables.downloadFolder + "Weekly2026-01[21].exe";
  auto events = sink.Events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front().code, EVENT_RECORD_ADDED);
  EXPECT_EQ(events.front().down, kDownNone);  // set up, not yet started when 10004 is sent
  EXPECT_EQ(events.front().sortId, "7");
  EXPECT_EQ(events.back().code, EVENT_DOWNLOAD_PROGRESS);  // the page's progress of 100
  EXPECT_TRUE(events.back().finished);
  EXPECT_EQ(sink.Count(EVENT_DOWNLOAD_STOPPED, "21"), 0);
  int last = -1;
  for (const auto& e : events) {
    if (e.code != EVENT_DOWNLOAD_PROGRESS) continue;
    EXPECT_GE(std::stoi(e.percent), last);
    last = std::stoi(e.percent);
  }
  EXPECT_EQ(sink.Pending(), "mag");

  MagInfoPtr record = m_shelf->FindRecord("mag", "21");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->down, kDownComplete);
  EXPECT_EQ(record->savepath, savepath);
  EXPECT_EQ(record->downlen, 300000);
  EXPECT_EQ(record->filelen, 300000);
  EXPECT_EQ(ReadFileOrDie(savepath), bytes);
  EXPECT_FALSE(Exists(savepath + ".temp"));
  EXPECT_EQ(ReadFileOrDie(m_tunables.imagesFolder + "/mag/21.jpg").size(), 2000u);
  // The issue file is a program copy the user starts from the file manager; the cover is not.
  EXPECT_EQ(::access(savepath.c_str(), X_OK), 0);
  struct stat cover {};
  ASSERT_EQ(::stat((m_tunables.imagesFolder + "/mag/21.jpg").c_str(), &cover), 0);
  EXPECT_EQ(cover.st_mode & 0111, 0u);
  EXPECT_EQ(m_manager->GetActiveCount(), 0);
  EXPECT_NE(ReadFileOrDie(m_dir / "MagShelf.xml").find("<down>2</down>"), std::string::npos);
}

TEST_F(DownloadTest, FailedAndEmptyRecordRequests) {
  RecordingSink& sink = Start();
  // No record on the store: the request fails (404).
  EXPECT_TRUE(m_manager->RequestDownload("mag", "404"));
  ASSERT_TRUE(sink.WaitForEvent(EVENT_REQUEST_FAILED, "404"));
  // A reply without a record.
  WriteFileOrDie(m_root + "/records/book_31.xml", "<?xml version=\"1.0\"?><api></api>");
  EXPECT_TRUE(m_manager->RequestDownload("book", "31"));
  ASSERT_TRUE(sink.WaitFor([](const auto& events) {
    return std::any_of(events.begin(), events.end(), [](const SeenEvent& e) {
      return e.code == EVENT_ALREADY_ON_SHELF && !e.hasRecord;
    });
  }));
  // Requests that never reach the network.
  EXPECT_FALSE(m_manager->RequestDownload("mag", ""));
  EXPECT_FALSE(m_manager->RequestDownload("comic", "5"));
  EXPECT_FALSE(m_manager->RequestDownload("mag", "5\r\nX-Injected: 1"));
  ASSERT_TRUE(m_manager->WaitForIdle(10s));

  auto events = sink.Events();
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(RecordingSink::CountOf(events, EVENT_REQUEST_FAILED, "404"), 1);
  EXPECT_EQ(RecordingSink::CountOf(events, EVENT_REQUEST_FAILED, ""), 1);
  EXPECT_EQ(RecordingSink::CountOf(events, EVENT_REQUEST_FAILED, "5"), 1);
  EXPECT_EQ(RequestLog().size(), 2u);
  EXPECT_TRUE(m_shelf->GetList("mag").empty());
  EXPECT_TRUE(m_shelf->GetList("book").empty());
}

TEST_F(DownloadTest, TheSixthNewRequestWaitsStoppedAndGetsNoProgress) {
  for (int i = 1; i <= 6; ++i) {
    const std::string pid = "6" + std::to_string(i);
    ServeIssue("slow" + pid + ".bin", 400000);
    ServeRecord("mag", pid, "Slow", "", "slow" + pid + ".bin?rate=40000");
  }
  RecordingSink& sink = Start();
  for (int i = 1; i <= 5; ++i) {
    const std::string pid = "6" + std::to_string(i);
    ASSERT_TRUE(m_manager->RequestDownload("mag", pid));
    ASSERT_TRUE(sink.WaitForEvent(EVENT_RECORD_ADDED, pid));
  }
  EXPECT_TRUE(sink.WaitFor([](const auto& events) {
    return std::count_if(events.begin(), events.end(), [](const SeenEvent& e) {
             return e.code == EVENT_DOWNLOAD_PROGRESS;
           }) >= 5;
  }));
  ASSERT_TRUE(m_manager->RequestDownload("mag", "66"));
  ASSERT_TRUE(sink.WaitForEvent(EVENT_RECORD_ADDED, "66"));
  std::this_thread::sleep_for(700ms);

  MagInfoPtr sixth = m_shelf->FindRecord("mag", "66");
  ASSERT_TRUE(sixth);
  EXPECT_EQ(Down(sixth), kDownNone);
  EXPECT_FALSE(m_manager->IsTransferRunning(sixth));
  EXPECT_EQ(m_manager->GetActiveCount(), 5);
  EXPECT_EQ(sink.Count(EVENT_DOWNLOAD_PROGRESS, "66"), 0);
  EXPECT_EQ(RequestsFor("slow66"), 0);

  ASSERT_TRUE(m_manager->StopAllTransfers(StopMode::Wait));
  EXPECT_EQ(m_manager->GetActiveCount(), 0);
  for (int i = 1; i <= 5; ++i) {
    const std::string pid = "6" + std::to_string(i);
    EXPECT_EQ(sink.Count(EVENT_DOWNLOAD_STOPPED, pid), 1) << pid;
    EXPECT_TRUE(Exists(m_tunables.downloadFolder + "Slow[" + pid + "].exe.temp")) << pid;
    EXPECT_FALSE(Exists(m_tunables.downloadFolder + "Slow[" + pid + "].exe")) << pid;
  }
}

// ---------------------------------------------------------------------------------------------
// Waiting records, resume and stop

TEST_F(DownloadTest, ATempFileOf5000BytesResumesFromThere) {
  const std::string bytes = ServeIssue("resume.bin", 200000);
  MagInfoPtr record = ShelfRecord("book", "41", "resume.bin?rate=150000");
  WriteFileOrDie(record->savepath + ".temp", bytes.substr(0, 5000));
  RecordingSink& sink = Start();
  ASSERT_TRUE(m_manager->StartNextQueued());
  EXPECT_EQ(m_manager->GetActiveCount(), 1);
  ASSERT_TRUE(sink.WaitForFinished());
  ASSERT_TRUE(m_manager->WaitForIdle(10s));

  auto log = RequestLog();
  ASSERT_EQ(log.size(), 1u);
  // The start is announced before any progress, however fast the first piece comes.
  EXPECT_NE(log[0].find("range=bytes=5000-"), std::string::npos) << log[0];
  auto events = sink.Events();
  ASSERT_EQ(events.front().code, EVENT_DOWNLOAD_STARTED);
  EXPECT_EQ(events.front().downlen, 5000);
  const auto first = std::find_if(events.begin(), events.end(), [](const SeenEvent& e) {
    return e.code == EVENT_DOWNLOAD_PROGRESS;
  });
  ASSERT_NE(first, events.end());
  EXPECT_GE(first->downlen, 5000);
  EXPECT_EQ(first->filelen, 200000);
  EXPECT_EQ(Down(record), kDownComplete);
  EXPECT_EQ(ReadFileOrDie(record->savepath), bytes);
  EXPECT_FALSE(Exists(record->savepath + ".temp"));
}

TEST_F(DownloadTest, AStopKeepsTheTempSends10002AndStartsTheNextWaitingRecord) {
  ServeIssue("stopme.bin", 1000000);
  ServeIssue("next.bin", 1000000);
  MagInfoPtr running = ShelfRecord("mag", "51", "stopme.bin?rate=50000", kDownNone);
  RecordingSink& sink = Start();
  ASSERT_TRUE(m_manager->ResumeDownload("mag", "51"));
  EXPECT_FALSE(m_manager->ResumeDownload("mag", "51"));  // no second transfer for the record
  EXPECT_EQ(m_manager->GetActiveCount(), 1);             // and no count for the refused one
  MagInfoPtr waiting = ShelfRecord("book", "52", "next.bin?rate=50000");
  ASSERT_TRUE(sink.WaitForEvent(EVENT_DOWNLOAD_PROGRESS, "51"));

  ASSERT_TRUE(m_manager->StopDownload(running, StopMode::Wait));
  EXPECT_FALSE(m_manager->IsTransferRunning(running));
  EXPECT_EQ(Down(running), kDownNone);
  EXPECT_TRUE(Exists(running->savepath + ".temp"));
  EXPECT_FALSE(Exists(running->savepath));
  EXPECT_EQ(sink.Count(EVENT_DOWNLOAD_STOPPED, "51"), 1);
  for (const auto& e : sink.Events()) {
    if (e.code == EVENT_DOWNLOAD_STOPPED) EXPECT_EQ(e.end.error, DownloadError::Stopped);
  }
  EXPECT_TRUE(sink.WaitForEvent(EVENT_DOWNLOAD_STARTED, "52"));
  EXPECT_EQ(Down(waiting), kDownRunning);
  EXPECT_TRUE(m_manager->IsTransferRunning(waiting));
  EXPECT_EQ(m_manager->GetActiveCount(), 1);
}

TEST_F(DownloadTest, AStoppedDownloadOfUnknownLengthIsNotTakenForComplete) {
  const std::string bytes = ServeIssue("nolen.bin", 1000000);
  MagInfoPtr record = ShelfRecord("mag", "53", "nolen.bin?rate=50000&nolength=1");
  // Resumed: the client's total is then the resume offset, which is no total at all.
  WriteFileOrDie(record->savepath + ".temp", bytes.substr(0, 5000));
  RecordingSink& sink = Start();
  ASSERT_TRUE(m_manager->StartNextQueued());
  ASSERT_TRUE(sink.WaitForEvent(EVENT_DOWNLOAD_PROGRESS, "53"));
  ASSERT_TRUE(m_manager->StopDownload(record, StopMode::Wait));
  EXPECT_FALSE(Exists(record->savepath));
  EXPECT_TRUE(Exists(record->savepath + ".temp"));
  EXPECT_EQ(Down(record), kDownNone);
  EXPECT_EQ(sink.Count(EVENT_DOWNLOAD_STOPPED, "53"), 1);
  for (const auto& e : sink.Events()) {
    if (e.code == EVENT_DOWNLOAD_PROGRESS) {
      EXPECT_EQ(e.percent, "0");  // no total, no division
    }
  }
}

TEST_F(DownloadTest, ACompleteDownloadOfUnknownLengthEndsAt100WithItsSize) {
  const std::string bytes = ServeIssue("nolen2.bin", 50000);
  MagInfoPtr record = ShelfRecord("mag", "54", "nolen2.bin?nolength=1");
  RecordingSink& sink = Start();
  ASSERT_TRUE(m_manager->StartNextQueued());
  ASSERT_TRUE(sink.WaitForFinished());
  ASSERT_TRUE(m_manager->WaitForIdle(10s));
  EXPECT_EQ(ReadFileOrDie(record->savepath), bytes);
  auto lists = m_shelf->LockLists();
  EXPECT_EQ(record->down, kDownComplete);
  EXPECT_EQ(record->downlen, 50000);
  EXPECT_EQ(record->filelen, 50000);
}

// Issue files are renamed only when they read as issue files. Each case ends the same way: no
// final file, the bytes kept in ".temp", 10002 and state 0.
TEST_F(DownloadTest, AFileThatIsNoWholeIssueIsNeverRenamed) {
  ServeIssue("cut.bin", 400000);
  ServeFile("page.bin", 5000);
  const struct {
    std::string pid, url;
    std::size_t tempSize;
    DownloadError error;  // the cause the stop event carries (the shelf says it)
  } cases[] = {
      // No Content-Length and the connection cut: the close looks like the end.
      {"301", "cut.bin?nolength=1&cut=120000", 120000, DownloadError::NotAnIssueFile},
      // A whole reply of the announced length that is no issue file (a page in its place).
      {"302", "page.bin", 5000, DownloadError::NotAnIssueFile},
  };
  RecordingSink& sink = Start();
  for (const auto& c : cases) {
    MagInfoPtr record = ShelfRecord("mag", c.pid, c.url, kDownNone);
    ASSERT_TRUE(m_manager->ResumeDownload("mag", c.pid));
    ASSERT_TRUE(sink.WaitForEvent(EVENT_DOWNLOAD_STOPPED, c.pid)) << c.pid;
    ASSERT_TRUE(m_manager->WaitForIdle(10s));
    EXPECT_FALSE(Exists(record->savepath)) << c.pid;
    EXPECT_EQ(std::filesystem::file_size(record->savepath + ".temp"), c.tempSize) << c.pid;
    EXPECT_EQ(Down(record), kDownNone) << c.pid;
    EXPECT_EQ(sink.Count(EVENT_DOWNLOAD_STOPPED, c.pid), 1) << c.pid;
    for (const auto& e : sink.Events()) {
      if (e.code == EVENT_DOWNLOAD_STOPPED && e.pid == c.pid) EXPECT_EQ(e.end.error, c.error);
    }
  }
  // Without a length nothing ever claimed the cut file whole.
  for (const auto& e : sink.Events()) {
    if (e.code == EVENT_DOWNLOAD_PROGRESS && e.pid == "301") EXPECT_EQ(e.percent, "0");
  }
  EXPECT_EQ(ReadFileOrDie(m_dir / "MagShelf.xml").find("<down>2</down>"), std::string::npos);
}

// A download whose server cannot be reached stops with the client's failure in its event, so
// that the shelf can say why.
TEST_F(DownloadTest, AFailedDownloadsStopEventCarriesTheClientsFailure) {
  MagInfoPtr record = ShelfRecord("mag", "311", "x.bin", kDownNone);
  {
    auto lists = m_shelf->LockLists();
    record->load_url =
        "http://127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort()) + "/x.bin";
  }
  // The stop comes after the last retry: none here, so that it comes at once.
  m_tunables.maxRetries = 0;
  RecordingSink& sink = Start();
  ASSERT_TRUE(m_manager->ResumeDownload("mag", "311"));
  ASSERT_TRUE(sink.WaitForEvent(EVENT_DOWNLOAD_STOPPED, "311"));
  ASSERT_TRUE(m_manager->WaitForIdle(10s));
  for (const auto& e : sink.Events()) {
    if (e.code != EVENT_DOWNLOAD_STOPPED) continue;
    EXPECT_EQ(e.end.error, DownloadError::Network);
    EXPECT_EQ(e.end.net.error, NetError::ConnectionRefused);
    EXPECT_EQ(e.end.result(), TransferResult::Failed);
  }
  EXPECT_EQ(Down(record), kDownNone);
}

// A download that does not get its file stops with why: a file the server does not have is the
// server's status, not a lost connection; a whole file is no failure and has no stop.
TEST_F(DownloadTest, TheStopEventSaysWhyTheFileWasNotGot) {
  ServeIssue("whole.bin", 50000);
  RecordingSink& sink = Start();
  ShelfRecord("mag", "321", "missing.bin", kDownNone);
  ShelfRecord("mag", "322", "whole.bin", kDownNone);
  for (const char* pid : {"321", "322"}) {
    ASSERT_TRUE(m_manager->ResumeDownload("mag", pid));
    ASSERT_TRUE(m_manager->WaitForIdle(10s));
  }
  EXPECT_EQ(sink.Count(EVENT_DOWNLOAD_STOPPED, "321"), 1);
  EXPECT_EQ(sink.Count(EVENT_DOWNLOAD_STOPPED, "322"), 0);
  for (const auto& e : sink.Events()) {
    if (e.code != EVENT_DOWNLOAD_STOPPED || e.pid != "321") continue;
    EXPECT_EQ(e.end.error, DownloadError::Network);
    EXPECT_EQ(e.end.net.error, NetError::BadStatus);
  }
}

// Resumed from 3000 bytes, the server answers with a range from byte 100: the file is asked for
// again without a range and written from its start, never spliced.
TEST_F(DownloadTest, A206FromTheWrongOffsetStartsTheFileOver) {
  const std::string bytes = ServeIssue("range.bin", 8000);
  MagInfoPtr record = ShelfRecord("mag", "303", "range.bin?rangefrom=100", kDownNone);
  WriteFileOrDie(record->savepath + ".temp", bytes.substr(0, 3000));
  RecordingSink& sink = Start();
  ASSERT_TRUE(m_manager->ResumeDownload("mag", "303"));
  ASSERT_TRUE(sink.WaitForFinished());
  ASSERT_TRUE(m_manager->WaitForIdle(10s));
  EXPECT_EQ(ReadFileOrDie(record->savepath), bytes);
  EXPECT_FALSE(Exists(record->savepath + ".temp"));
  EXPECT_EQ(Down(record), kDownComplete);
  const auto log = RequestLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].find("range=bytes=3000-"), std::string::npos) << log[0];
  EXPECT_NE(log[1].find("range=-"), std::string::npos) << log[1];
}

// The store answering a request for one issue with the record of another is no answer: nothing
// is merged, nothing downloaded, the page hears 10003.
TEST_F(DownloadTest, ARecordReplyForAnotherPidIsRefused) {
  ServeIssue("other.bin", 4000);
  ServeRecord("mag", "304", "Other", "", "other.bin", {}, "305");
  RecordingSink& sink = Start();
  ASSERT_TRUE(m_manager->RequestDownload("mag", "304"));
  ASSERT_TRUE(sink.WaitForEvent(EVENT_REQUEST_FAILED, "304"));
  ASSERT_TRUE(m_manager->WaitForIdle(10s));
  EXPECT_EQ(sink.Events().size(), 1u);
  EXPECT_TRUE(m_shelf->GetList("mag").empty());
  EXPECT_EQ(RequestsFor("/files/"), 0);
}

TEST_F(DownloadTest, StartUpStartsAtMostFiveWaitingRecords) {
  std::vector<MagInfoPtr> records;
  for (int i = 1; i <= 7; ++i) {
    const std::string pid = "7" + std::to_string(i);
    ServeIssue("wait" + pid + ".bin", 400000);
    records.push_back(ShelfRecord(i % 2 ? "mag" : "book", pid, "wait" + pid + ".bin?rate=40000"));
  }
  RecordingSink& sink = Start();
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(m_manager->StartNextQueued());
  EXPECT_EQ(m_manager->GetActiveCount(), 5);
  int running = 0, waiting = 0;
  for (const auto& r : records) {
    running += Down(r) == kDownRunning;
    waiting += Down(r) == kDownWaiting;
  }
  EXPECT_EQ(running, 5);
  EXPECT_EQ(waiting, 2);
  // Magazines are taken first: the four magazines (71, 73, 75, 77) and the first book.
  for (const char* pid : {"71", "73", "75", "77", "72"}) {
    EXPECT_TRUE(sink.WaitForEvent(EVENT_DOWNLOAD_STARTED, pid)) << pid;
    EXPECT_EQ(sink.Count(EVENT_DOWNLOAD_STARTED, pid), 1) << pid;
  }
  ASSERT_TRUE(m_manager->StopAllTransfers(StopMode::Wait));
  EXPECT_EQ(m_manager->GetActiveCount(), 0);
  EXPECT_FALSE(m_manager->StartNextQueued());  // the program is closing: nothing new starts
}

// The window's thread waits for a worker that is itself blocked delivering an event to that
// thread: the waited stop still ends, and the events reach the window on its own thread.
TEST_F(DownloadTest, AWaitedStopOnTheWindowThreadNeverDeadlocks) {
  ServeIssue("ui.bin", 2000000);
  MagInfoPtr record = ShelfRecord("mag", "81", "ui.bin?rate=100000");
  ServeIssue("ui2.bin", 2000000);
  ShelfRecord("mag", "82", "ui2.bin?rate=100000");
  UiThreadSink& sink = Start<UiThreadSink>();
  ASSERT_TRUE(m_manager->StartNextQueued());
  sink.Pump(800ms);
  // Stop pumping until a worker is blocked sending progress to this thread.
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (!sink.HasWaitingSender() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(sink.HasWaitingSender());
  const auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(m_manager->StopDownload(record, StopMode::Wait));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  EXPECT_FALSE(m_manager->IsTransferRunning(record));
  EXPECT_EQ(sink.Count(EVENT_DOWNLOAD_STOPPED, "81"), 1);
  // The next waiting record's worker announces itself; the window hears it when it pumps.
  for (int i = 0; i < 100 && sink.Count(EVENT_DOWNLOAD_STARTED, "82") == 0; ++i) sink.Pump(50ms);
  EXPECT_EQ(sink.Count(EVENT_DOWNLOAD_STARTED, "82"), 1);
  for (const auto& e : sink.Events()) EXPECT_EQ(e.thread, std::this_thread::get_id());
  // Closing waits the same way.
  ASSERT_TRUE(m_manager->StopAllTransfers(StopMode::Wait));
}

TEST_F(DownloadTest, ProgressAndSavesComeAtMostEvery200ms) {
  ServeIssue("fast.bin", 1500000);
  MagInfoPtr record = ShelfRecord("mag", "91", "fast.bin?rate=1000000");
  RecordingSink& sink = Start();
  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(m_manager->StartNextQueued());
  ASSERT_TRUE(sink.WaitForFinished());
  ASSERT_TRUE(m_manager->WaitForIdle(10s));
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began)
          .count();
  const DownloadStats stats = m_manager->GetStats();
  // About 1500 pieces of 1 KiB were received; reports: one per 200 ms, the piece that completes
  // the length and the completion itself.
  const std::uint64_t allowed = static_cast<std::uint64_t>(ms / 200) + 3;
  EXPECT_LE(stats.progressEvents, allowed) << ms << " ms";
  EXPECT_GE(stats.progressEvents, 3u);
  EXPECT_LE(stats.shelfSaves, allowed + 3);  // plus the start and the end
  EXPECT_EQ(Down(record), kDownComplete);
}

// ---------------------------------------------------------------------------------------------
// Retries, a full download disk and a record that cannot be saved

// The Held events of a pid, in order.
std::vector<DownloadNote> HeldNotes(RecordingSink& sink, const std::string& pid) {
  std::vector<DownloadNote> notes;
  for (const SeenEvent& e : sink.Events()) {
    if (e.code == EVENT_DOWNLOAD_HELD && e.pid == pid) notes.push_back(e.note);
  }
  return notes;
}

TEST_F(DownloadTest, ANetworkFailureIsRetriedWithBackOffUntilTheStoreAnswers) {
  // The store refuses at first: nothing listens on its port until the second retry waits.
  const std::string bytes = ServeIssue("later.bin", 120000);
  const int port = testsupport::FreeLoopbackPort();
  auto record = ShelfRecord("mag", "601", "later.bin");
  record->load_url = "http://127.0.0.1:" + std::to_string(port) + "/files/later.bin";
  m_tunables.retryFirstDelay = 300ms;
  m_tunables.retryMaxDelay = 500ms;
  RecordingSink& sink = Start();
  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(m_manager->StartNextQueued());
  ASSERT_TRUE(sink.WaitFor([](const auto& events) {
    return std::count_if(events.begin(), events.end(), [](const SeenEvent& e) {
             return e.code == EVENT_DOWNLOAD_HELD && e.note.retry == 2;
           }) > 0;
  }));
  // Waiting for its next attempt it still runs and counts, and the shelf knows when and why.
  EXPECT_TRUE(m_manager->IsTransferRunning(record));
  EXPECT_EQ(m_manager->GetActiveCount(), 1);
  EXPECT_EQ(Down(record), kDownRunning);
  const std::vector<DownloadNote> notes = HeldNotes(sink, "601");
  ASSERT_EQ(notes.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(notes[i].hold, DownloadHold::Retrying);
    EXPECT_EQ(notes[i].retry, i + 1);
    EXPECT_EQ(notes[i].retries, 6);
    EXPECT_EQ(notes[i].cause, NetError::ConnectionRefused);
  }
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  EXPECT_GE(notes[1].nextAttempt, now - 1);
  EXPECT_LE(notes[1].nextAttempt, now + 2);
  EXPECT_EQ(m_manager->NoteOf("mag", "601").hold, DownloadHold::Retrying);
  // The second wait is twice the first: 300 + 500 (at most) ms since the start at the least.
  EXPECT_GE(std::chrono::steady_clock::now() - began, 300ms);

  testsupport::ChildProcess store;
  ASSERT_TRUE(store.Start({"python3", testsupport::SourceDir() + "/tests/peers/download_peer.py",
                           "--port", std::to_string(port), "--root", m_root}));
  ASSERT_TRUE(sink.WaitForFinished(30s));
  ASSERT_TRUE(m_manager->WaitForIdle(10s));
  EXPECT_EQ(Down(record), kDownComplete);
  EXPECT_EQ(ReadFileOrDie(record->savepath), bytes);
  EXPECT_GE(m_manager->GetStats().retries, 2u);
  EXPECT_EQ(m_manager->NoteOf("mag", "601").hold, DownloadHold::None);
  EXPECT_EQ(sink.Count(EVENT_DOWNLOAD_STOPPED, "601"), 0);
  // Each attempt is announced, so that the shelf shows it running again.
  EXPECT_GE(sink.Count(EVENT_DOWNLOAD_STARTED, "601"), 2);
}

TEST_F(DownloadTest, ACutTransferResumesWithRangeOnEachRetry) {
  // Every reply stops after 50,000 bytes: the file is whole after three attempts.
  const std::string bytes = ServeIssue("cut.bin", 130000);
  auto record = ShelfRecord("book", "602", "cut.bin?cut=50000");
  m_tunables.retryFirstDelay = 100ms;
  RecordingSink& sink = Start();
  ASSERT_TRUE(m_manager->StartNextQueued());
  ASSERT_TRUE(sink.WaitForFinished(30s));
  ASSERT_TRUE(m_manager->WaitForIdle(10s));
  EXPECT_EQ(ReadFileOrDie(record->savepath), bytes);
  const auto log = RequestLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_NE(log[0].find("range=-"), std::string::npos) << log[0];
  EXPECT_NE(log[1].find("range=bytes=50000-"), std::string::npos) << log[1];
  EXPECT_NE(log[2].find("range=bytes=100000-"), std::string::npos) << log[2];
  const auto notes = HeldNotes(sink, "602");
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].cause, NetError::BodyIncomplete);
}

TEST_F(DownloadTest, RetriesEndAfterTheLastOneAndNeverFollowARefusal) {
  ServeIssue("x.bin", 6000);
  const std::string closed = "http://127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort());
  const struct {
    std::string pid, url;
    int attempts;  // requests the test store sees
    int held;      // Held events
  } cases[] = {
      {"611", closed + "/files/x.bin", 0, 3},           // refused: the first try and three retries
      {"612", m_base + "/files/missing.bin", 1, 0},     // 404: the store said no, no retry
  };
  m_tunables.retryFirstDelay = 50ms;
  m_tunables.maxRetries = 3;
  RecordingSink& sink = Start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pid);
    auto record = ShelfRecord("mag", c.pid, "x.bin", kDownNone);
    record->load_url = c.url;
    const int before = static_cast<int>(RequestLog().size());
    ASSERT_TRUE(m_manager->ResumeDownload("mag", c.pid));
    ASSERT_TRUE(sink.WaitForEvent(EVENT_DOWNLOAD_STOPPED, c.pid));
    ASSERT_TRUE(m_manager->WaitForIdle(10s));
    EXPECT_EQ(static_cast<int>(RequestLog().size()) - before, c.attempts);
    EXPECT_EQ(static_cast<int>(HeldNotes(sink, c.pid).size()), c.held);
    EXPECT_EQ(Down(record), kDownNone);
    EXPECT_EQ(m_manager->NoteOf("mag", c.pid).hold, DownloadHold::None);
  }
  EXPECT_EQ(m_manager->GetStats().retries, 3u);
}

TEST_F(DownloadTest, TheUsersStopCancelsAWaitingRetry) {
  const std::string closed = "http://127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort());
  auto record = ShelfRecord("mag", "621", "x.bin");
  record->load_url = closed + "/files/x.bin";
  m_tunables.retryFirstDelay = 30s;
  RecordingSink& sink = Start();
  ASSERT_TRUE(m_manager->StartNextQueued());
  ASSERT_TRUE(sink.WaitForEvent(EVENT_DOWNLOAD_HELD, "621"));
  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(m_manager->StopDownload(record, StopMode::Wait));
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
  EXPECT_FALSE(m_manager->IsTransferRunning(record));
  EXPECT_EQ(Down(record), kDownNone);
  EXPECT_EQ(sink.Count(EVENT_DOWNLOAD_STOPPED, "621"), 1);
  EXPECT_EQ(m_manager->GetStats().retries, 0u);
  EXPECT_EQ(m_manager->GetActiveCount(), 0);
}

TEST_F(DownloadTest, AFullDownloadDiskStopsTheTransferAndSaysWhy) {
  // A download folder of 64 KiB on its own file system (only as root).
  const std::string down = m_dir / "small";
  ASSERT_TRUE(platform::fs::CreateFolders(down));
  if (::mount("tmpfs", down.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here (not root)";
  }
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{down};
  m_tunables.downloadFolder = down + "/";
  ServeIssue("big.bin", 300000);
  auto record = ShelfRecord("mag", "631", "big.bin");
  auto next = ShelfRecord("mag", "632", "big.bin");
  RecordingSink& sink = Start();
  ASSERT_TRUE(m_manager->StartNextQueued());
  ASSERT_TRUE(sink.WaitForEvent(EVENT_DOWNLOAD_HELD, "631"));
  ASSERT_TRUE(m_manager->WaitForIdle(10s));
  const auto notes = HeldNotes(sink, "631");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].hold, DownloadHold::DiskFull);
  EXPECT_EQ(notes[0].cause, NetError::DiskFull);
  EXPECT_EQ(notes[0].folder, down);
  EXPECT_EQ(sink.Count(EVENT_DOWNLOAD_STOPPED, "631"), 1);
  EXPECT_EQ(Down(record), kDownNone);
  EXPECT_EQ(m_manager->NoteOf("mag", "631").hold, DownloadHold::DiskFull);
  EXPECT_EQ(RequestLog().size(), 1u);  // a full disk is not retried
  // The bytes that fit stay for a resume; the queue waits for the user.
  EXPECT_GT(CFileUtil::GetFileLength(record->savepath + ".temp"), 0);
  EXPECT_FALSE(m_manager->IsTransferRunning(next));
  EXPECT_EQ(Down(next), kDownWaiting);
}

TEST_F(DownloadTest, AnIssueWhoseRecordCannotBeSavedIsNotReportedComplete) {
  std::atomic<bool> failing{false};
  ShelfListsTunables shelfTunables;
  shelfTunables.retryInterval = 1h;  // the test says when writing works again
  shelfTunables.writeFile = [&](const std::string& path, std::string_view text,
                                platform::fs::WriteError* why) {
    if (failing) {
      if (why) *why = platform::fs::WriteError::DiskFull;
      return false;
    }
    return platform::fs::RewriteFile(path, text, 0644, why);
  };
  m_shelf = std::make_unique<CShelfLists>(ShelfFiles{m_dir / "BookShelf.xml", m_dir / "MagShelf.xml",
                                                     m_dir / "BookNewRead.xml",
                                                     m_dir / "MagNewRead.xml"},
                                          shelfTunables);
  const std::string bytes = ServeIssue("unsaved.bin", 60000);
  auto record = ShelfRecord("mag", "641", "unsaved.bin");
  failing = true;
  RecordingSink& sink = Start();
  ASSERT_TRUE(m_manager->StartNextQueued());
  ASSERT_TRUE(sink.WaitForEvent(EVENT_DOWNLOAD_HELD, "641"));
  ASSERT_TRUE(m_manager->WaitForIdle(10s));
  EXPECT_EQ(sink.Count(EVENT_DOWNLOAD_STOPPED, "641"), 1);
  for (const SeenEvent& e : sink.Events()) EXPECT_FALSE(e.finished);
  const auto notes = HeldNotes(sink, "641");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].hold, DownloadHold::NotSaved);
  EXPECT_EQ(notes[0].folder, m_dir.path());
  EXPECT_EQ(notes[0].saveCause, platform::fs::WriteError::DiskFull);
  EXPECT_EQ(Down(record), kDownNone);
  EXPECT_EQ(ReadFileOrDie(record->savepath), bytes);  // the file is kept

  // Writing works again: started once more, it completes without a second transfer.
  failing = false;
  ASSERT_TRUE(m_manager->ResumeDownload("mag", "641"));
  ASSERT_TRUE(sink.WaitForFinished());
  ASSERT_TRUE(m_manager->WaitForIdle(10s));
  EXPECT_EQ(Down(record), kDownComplete);
  EXPECT_EQ(RequestLog().size(), 1u);
  EXPECT_NE(ReadFileOrDie(m_dir / "MagShelf.xml").find("<down>2</down>"), std::string::npos);
  EXPECT_EQ(m_manager->NoteOf("mag", "641").hold, DownloadHold::None);
}

TEST_F(DownloadTest, AProcessKilledMidDownloadResumesFromTheTempFile) {
  // The shelf is saved with the record; a child process (the program) downloads it slowly and is
  // killed without warning: what it wrote must be enough for the next start to resume.
  const std::string bytes = ServeIssue("killed.bin", 600000);
  auto record = ShelfRecord("mag", "651", "killed.bin?rate=100000");
  const std::string temp = record->savepath + ".temp";
  const ShelfFiles files{m_dir / "BookShelf.xml", m_dir / "MagShelf.xml", m_dir / "BookNewRead.xml",
                         m_dir / "MagNewRead.xml"};
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CShelfLists shelf(files);
    shelf.LoadAllLists();
    CDownLoadManager manager(shelf, m_tunables);
    manager.StartNextQueued();
    for (;;) ::pause();
  }
  // Killed after more than a second of progress, half way through.
  const auto began = std::chrono::steady_clock::now();
  bool halfway = false;
  while (std::chrono::steady_clock::now() - began < 20s) {
    if (CFileUtil::GetFileLength(temp) > 250000 && std::chrono::steady_clock::now() - began > 1500ms) {
      halfway = true;
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(halfway);
  const std::int64_t kept = CFileUtil::GetFileLength(temp);
  ASSERT_GT(kept, 0);
  ASSERT_LT(kept, 600000);

  // The next start: the record waits, with progress at most a second old, and resumes from the
  // temporary file's size whatever the list says.
  m_shelf = std::make_unique<CShelfLists>(files);
  m_shelf->LoadAllLists();
  MagInfoPtr again = m_shelf->FindRecord("mag", "651");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->down, kDownWaiting);
  EXPECT_GT(again->downlen, 0);
  EXPECT_LE(again->downlen, kept);
  RecordingSink& sink = Start();
  ASSERT_TRUE(m_manager->StartNextQueued());
  ASSERT_TRUE(sink.WaitForFinished(30s));
  ASSERT_TRUE(m_manager->WaitForIdle(10s));
  const auto log = RequestLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[1].find("range=bytes=" + std::to_string(kept) + "-"), std::string::npos) << log[1];
  EXPECT_EQ(ReadFileOrDie(again->savepath), bytes);
  EXPECT_EQ(Down(again), kDownComplete);
}

// ---------------------------------------------------------------------------------------------
// Covers, names and categories

TEST_F(DownloadTest, CoversAreFetchedOnceAndAnExistingCoverIsKept) {
  ServeIssue("c1.bin", 1000);
  ServeFile("c1.jpg", 3000);
  ServeIssue("c2.bin", 1000);
  ServeFile("c2.jpg", 3000);
  ServeRecord("mag", "101", "Cover", "", "c1.bin", "c1.jpg");
  ServeRecord("mag", "102", "Kept", "", "c2.bin", "c2.jpg");
  std::filesystem::create_directories(m_tunables.imagesFolder + "/mag");
  WriteFileOrDie(m_tunables.imagesFolder + "/mag/102.jpg", "old cover");
  RecordingSink& sink = Start();
  ASSERT_TRUE(m_manager->RequestDownload("mag", "101"));
  ASSERT_TRUE(m_manager->RequestDownload("mag", "102"));
  ASSERT_TRUE(sink.WaitForEvent(EVENT_RECORD_ADDED, "101"));
  ASSERT_TRUE(sink.WaitForEvent(EVENT_RECORD_ADDED, "102"));
  ASSERT_TRUE(m_manager->WaitForIdle(10s));
  EXPECT_EQ(ReadFileOrDie(m_tunables.imagesFolder + "/mag/101.jpg").size(), 3000u);
  EXPECT_EQ(ReadFileOrDie(m_tunables.imagesFolder + "/mag/102.jpg"), "old cover");
  EXPECT_EQ(RequestsFor("/files/c1.jpg"), 1);
  EXPECT_EQ(RequestsFor("/files/c2.jpg"), 0);
  // The records name their covers on the disk, also in the saved shelf list, so that the shelf
  // shows them without the store.
  for (const char* pid : {"101", "102"}) {
    MagInfoPtr record = m_shelf->FindRecord("mag", pid);
    ASSERT_TRUE(record);
    auto lists = m_shelf->LockLists();
    EXPECT_EQ(record->pic1, m_tunables.imagesFolder + "/mag/" + pid + ".jpg");
  }
  // A cover is saved with the list's next write, at most a progress period later.
  const std::string coverEntry = "<pic1>" + m_tunables.imagesFolder + "/mag/101.jpg</pic1>";
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (ReadFileOrDie(m_dir / "MagShelf.xml").find(coverEntry) == std::string::npos &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_NE(ReadFileOrDie(m_dir / "MagShelf.xml").find(coverEntry), std::string::npos);

  // Taken off the shelf and asked for again: the cover on disk is used.
  ASSERT_TRUE(m_shelf->DeleteRecord("mag", "101"));
  ASSERT_TRUE(m_manager->RequestDownload("mag", "101"));
  ASSERT_TRUE(sink.WaitFor([](const auto& events) {
    return RecordingSink::CountOf(events, EVENT_RECORD_ADDED, "101") == 2;
  }));
  ASSERT_TRUE(m_manager->WaitForIdle(10s));
  EXPECT_EQ(RequestsFor("/files/c1.jpg"), 1);
}

TEST_F(DownloadTest, AMaliciousNameCannotWriteOutsideTheDownloadFolder) {
  ServeIssue("evil.bin", 4000);
  ServeFile("evil.jpg", 100);
  ServeRecord("mag", "../../666", "../../escaped", "/..", "evil.bin", "evil.jpg");
  RecordingSink& sink = Start();
  ASSERT_TRUE(m_manager->RequestDownload("mag", "../../666"));
  ASSERT_TRUE(sink.WaitForFinished());
  ASSERT_TRUE(m_manager->WaitForIdle(10s));

  MagInfoPtr record = m_shelf->FindRecord("mag", "../../666");
  ASSERT_TRUE(record);
  EXPECT_EQ(platform::fs::ParentOf(record->savepath) + "/", m_tunables.downloadFolder);
  EXPECT_TRUE(Exists(record->savepath));
  // Every file the download wrote lies in the download folder or the images folder.
  const std::string above = platform::fs::ParentOf(m_dir.path());
  for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir.path())) {
    const std::string path = entry.path().string();
    if (entry.is_regular_file() && path.find("escaped") != std::string::npos) {
      EXPECT_EQ(path.rfind(m_tunables.downloadFolder, 0), 0u) << path;
    }
  }
  for (const auto& entry : std::filesystem::directory_iterator(above)) {
    EXPECT_EQ(entry.path().filename().string().find("escaped"), std::string::npos);
  }
  EXPECT_TRUE(Exists(m_tunables.imagesFolder + "/mag/______666.jpg"));
  EXPECT_FALSE(Exists(m_dir / "escaped[______666].exe"));
}

TEST_F(DownloadTest, CategoryFilesAreFetchedAndAFailedFetchKeepsTheOldFile) {
  const std::string reply =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><api><sort id=\"1\" sort_name=\"A\"/></api>";
  WriteFileOrDie(m_root + "/class_book.xml", reply);  // no class_mag.xml: that fetch fails
  WriteFileOrDie(m_tunables.magClassFile, "previous");
  Start();
  m_manager->FetchCategories();
  ASSERT_TRUE(m_manager->WaitForIdle(10s));
  EXPECT_EQ(ReadFileOrDie(m_tunables.bookClassFile), reply);
  EXPECT_EQ(ReadFileOrDie(m_tunables.magClassFile), "previous");
  EXPECT_EQ(RequestsFor("act=sortClass&class=book&source="), 1);
  EXPECT_EQ(RequestsFor("act=sortClass&class=mag&source="), 1);
}

// The program's log lines while it lives.
class LogCapture {
 public:
  LogCapture() {
    SetLogSink([this](const std::string& line) {
      std::lock_guard<std::mutex> hold(m_lock);
      m_lines.push_back(line);
    });
  }
  ~LogCapture() { SetLogSink(nullptr); }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_lines;
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_lines;
};

// Every transfer tells its owner how it ended and why; the pages still hear only complete or
// not (10002).
TEST_F(DownloadTest, EachTransferEndCarriesItsCause) {
  ServeIssue("whole.bin", 6000);
  ServeFile("page.bin", 5000);
  const std::string closed = "http://127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort());
  const struct {
    std::string pid, url;
    bool stop;  // stopped at once, before the worker gets going
    DownloadError error;
    NetError net;
    TransferResult result;
  } cases[] = {
      {"401", m_base + "/files/whole.bin", false, DownloadError::None, NetError::None,
       TransferResult::Complete},
      {"402", m_base + "/files/page.bin", false, DownloadError::NotAnIssueFile, NetError::None,
       TransferResult::Failed},
      {"403", m_base + "/files/missing.bin", false, DownloadError::Network, NetError::BadStatus,
       TransferResult::Failed},
      {"404", closed + "/files/whole.bin", false, DownloadError::Network,
       NetError::ConnectionRefused, TransferResult::Failed},
      {"405", m_base + "/files/whole.bin?wait=3000", true, DownloadError::Stopped, NetError::None,
       TransferResult::Stopped},
  };
  LogCapture log;
  Start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pid);
    auto record = std::make_shared<CMagInfo>();
    record->pid = c.pid;
    record->type = "mag";
    const std::string path = m_dir / ("down/" + c.pid + ".exe");
    std::mutex lock;
    std::condition_variable ended;
    std::optional<DownloadEnd> end;
    ASSERT_TRUE(m_manager->StartTransfer(
        TransferKey{TransferKey::Kind::Record, record, {}}, c.url, path, 0,
        [&](const TransferKey&, const std::string&, const DownloadEnd& e) {
          std::lock_guard<std::mutex> hold(lock);
          end = e;
          ended.notify_all();
        },
        nullptr));
    if (c.stop) m_manager->StopDownload(record);
    std::unique_lock<std::mutex> hold(lock);
    ASSERT_TRUE(ended.wait_for(hold, 20s, [&] { return end.has_value(); }));
    EXPECT_EQ(end->error, c.error) << to_string(*end);
    EXPECT_EQ(end->net.error, c.net) << to_string(*end);
    EXPECT_EQ(end->result(), c.result) << to_string(*end);
    EXPECT_EQ(Exists(path), c.result == TransferResult::Complete);
  }
  ASSERT_TRUE(m_manager->WaitForIdle(10s));
  // The failures are in the log with their causes; a success and a stop are not.
  const std::vector<std::string> logged = log.Lines();
  const std::vector<std::string> want = {
      "download of issue mag 402 failed: not an issue file",
      "download of issue mag 403 failed: network: reply: unexpected status (404)",
      "download of issue mag 404 failed: network: connect: connection refused (127.0.0.1:",
  };
  ASSERT_EQ(logged.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(logged[i].rfind(want[i], 0), 0u) << logged[i];
  }
}

// A record request that gives nothing to add says why in the log.
TEST_F(DownloadTest, FailedRecordRequestsLogTheirCause) {
  ServeIssue("other.bin", 4000);
  ServeRecord("mag", "504", "Other", "", "other.bin", {}, "505");
  WriteFileOrDie(m_root + "/records/book_31.xml", "<?xml version=\"1.0\"?><api></api>");
  LogCapture log;
  Start();
  EXPECT_TRUE(m_manager->RequestDownload("mag", "404"));
  ASSERT_TRUE(m_manager->WaitForIdle(10s));
  EXPECT_TRUE(m_manager->RequestDownload("mag", "504"));
  ASSERT_TRUE(m_manager->WaitForIdle(10s));
  EXPECT_TRUE(m_manager->RequestDownload("book", "31"));
  ASSERT_TRUE(m_manager->WaitForIdle(10s));
  EXPECT_FALSE(m_manager->RequestDownload("comic", "5"));
  m_manager->StopAllTransfers(StopMode::Wait);
  EXPECT_FALSE(m_manager->RequestDownload("mag", "6"));
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                        "download of the record of mag 404 failed: network: reply: unexpected "
                        "status (404)",
                        "download of the record of mag 504 failed: reply about another issue",
                        "download of the record of book 31 failed: no record in the reply",
                        "download of the record of comic 5 failed: bad request",
                        "download of the record of mag 6 failed: program closing",
                    }));
}

}  // namespace
