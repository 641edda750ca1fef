// The saves of the shelf lists: progress coalesced to one write a period, state changes written
// at once, failures kept in memory, told once and written again when writing works (a fault
// -injecting writer, and a real full or read-only folder where the test may mount one), the
// lists readable while a save waits for the disk, and the lookups by pid and of the next waiting
// record on a big shelf.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "store/ShelfLists.h"
#include "tests/store/StoreTestUtil.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using platform::fs::WriteError;
using storetest::MakeRecord;

ShelfFiles FilesIn(const std::string& folder) {
  return {folder + "/BookShelf.xml", folder + "/MagShelf.xml", folder + "/BookNewRead.xml",
          folder + "/MagNewRead.xml"};
}

std::vector<std::string> PidsInFile(const std::string& path) {
  std::string text;
  platform::fs::ReadFile(path, text);
  MagList list;
  CShelfLists::ParseBooklistXml(text, list, InsertAt::Back);
  std::vector<std::string> pids;
  for (const auto& r : list) pids.push_back(r->pid);
  return pids;
}

// Waits (bounded) until `done` holds.
template <class Fn>
bool WaitFor(Fn done, std::chrono::milliseconds timeout = 10s) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A file layer that fails with a chosen cause while told to, and otherwise writes for real.
struct FaultyDisk {
  std::atomic<WriteError> failWith{WriteError::None};
  std::atomic<int> attempts{0};
  ShelfFileWriter Writer() {
    return [this](const std::string& path, std::string_view text, WriteError* why) {
      ++attempts;
      const WriteError cause = failWith.load();
      if (cause != WriteError::None) {
        if (why) *why = cause;
        return false;
      }
      return platform::fs::RewriteFile(path, text, 0644, why);
    };
  }
};

// What the save listener heard.
struct Heard {
  std::mutex lock;
  std::vector<std::pair<ShelfSaveNews, ShelfSaveFailure>> news;
  ShelfSaveListener Listener() {
    return [this](ShelfSaveNews n, const ShelfSaveFailure& f) {
      std::lock_guard<std::mutex> hold(lock);
      news.emplace_back(n, f);
    };
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> hold(lock);
    return news.size();
  }
};

TEST(ShelfSavesTest, ProgressIsWrittenAtMostOnceAPeriodAndStateChangesAtOnce) {
  testsupport::TempDir dir;
  ShelfListsTunables tunables;
  tunables.progressSaveInterval = 400ms;
  CShelfLists lists(FilesIn(dir.path()), tunables);
  auto record = MakeRecord("1");
  ASSERT_TRUE(lists.AddRecord(record, "mag", InsertAt::Back));  // a new record: at once
  EXPECT_EQ(lists.GetSaveStats().writes, 1u);
  EXPECT_EQ(PidsInFile(FilesIn(dir.path()).mag), std::vector<std::string>{"1"});

  // A burst of progress within one period gives one write, of the last value.
  {
    auto hold = lists.LockLists();
    record->down = kDownRunning;
  }
  for (int i = 1; i <= 50; ++i) {
    {
      auto hold = lists.LockLists();
      record->downlen = i * 1000;
    }
    lists.SaveListSoon("mag");
  }
  EXPECT_TRUE(lists.HasUnsavedChanges());
  ASSERT_TRUE(WaitFor([&] { return !lists.HasUnsavedChanges(); }));
  EXPECT_EQ(lists.GetSaveStats().writes, 2u);
  CShelfLists reread(FilesIn(dir.path()));
  reread.LoadAllLists();
  ASSERT_TRUE(reread.FindRecord("mag", "1"));
  EXPECT_EQ(reread.FindRecord("mag", "1")->downlen, 50000);

  // A change of state is written at once, whatever progress waits.
  lists.SaveListSoon("mag");
  {
    auto hold = lists.LockLists();
    record->down = kDownComplete;
  }
  EXPECT_TRUE(lists.SaveList("mag"));
  EXPECT_EQ(lists.GetSaveStats().writes, 3u);
  // The progress that waited is in that write: nothing more is written for it.
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(lists.GetSaveStats().writes, 3u);
  EXPECT_FALSE(lists.HasUnsavedChanges());

  // Progress going on for two seconds is written about once a period, never more often.
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < 2s) {
    lists.SaveListSoon("mag");
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(WaitFor([&] { return !lists.HasUnsavedChanges(); }));
  const auto progressWrites = lists.GetSaveStats().writes - 3;
  EXPECT_GE(progressWrites, 3u);
  EXPECT_LE(progressWrites, 7u);
}

TEST(ShelfSavesTest, FlushWritesWhatWaitsAndTheDestructorToo) {
  testsupport::TempDir dir;
  ShelfListsTunables tunables;
  tunables.progressSaveInterval = 1h;  // never by the writer thread within the test
  {
    CShelfLists lists(FilesIn(dir.path()), tunables);
    auto record = MakeRecord("1");
    lists.AddRecord(record, "mag", InsertAt::Back);
    lists.SaveList("mag");  // starts the period
    {
      auto hold = lists.LockLists();
      record->downlen = 777;
    }
    lists.SaveListSoon("mag");
    EXPECT_TRUE(lists.HasUnsavedChanges());
    EXPECT_TRUE(lists.Flush());
    EXPECT_FALSE(lists.HasUnsavedChanges());
    {
      auto hold = lists.LockLists();
      record->downlen = 888;
    }
    lists.SaveListSoon("mag");
  }
  CShelfLists reread(FilesIn(dir.path()));
  reread.LoadAllLists();
  ASSERT_TRUE(reread.FindRecord("mag", "1"));
  EXPECT_EQ(reread.FindRecord("mag", "1")->downlen, 888);
}

TEST(ShelfSavesTest, AFailingSaveKeepsTheListsIsToldOnceAndIsWrittenWhenWritingWorks) {
  const struct {
    WriteError cause;
  } cases[] = {{WriteError::DiskFull}, {WriteError::ReadOnly}, {WriteError::NoAccess}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(platform::fs::to_string(c.cause)));
    testsupport::TempDir dir;
    FaultyDisk disk;
    Heard heard;
    ShelfListsTunables tunables;
    tunables.retryInterval = 100ms;
    tunables.writeFile = disk.Writer();
    CShelfLists lists(FilesIn(dir.path()), tunables);
    lists.SetSaveListener(heard.Listener());

    disk.failWith = c.cause;
    for (const char* pid : {"1", "2", "3"}) {
      EXPECT_TRUE(lists.AddRecord(MakeRecord(pid), "mag", InsertAt::Back));
    }
    EXPECT_TRUE(lists.AddRecord(MakeRecord("b"), "book", InsertAt::Back));
    EXPECT_FALSE(lists.SaveList("mag"));
    // Kept in memory, nothing on disk, the failure known with its folder and cause.
    EXPECT_EQ(lists.GetList("mag").size(), 3u);
    EXPECT_FALSE(platform::fs::Exists(FilesIn(dir.path()).mag));
    EXPECT_TRUE(lists.HasUnsavedChanges());
    const auto failure = lists.GetSaveFailure("mag");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->folder, dir.path());
    EXPECT_EQ(failure->cause, c.cause);
    // Retries go on while the disk refuses; the user was told once, not once per save.
    const int before = disk.attempts;
    ASSERT_TRUE(WaitFor([&] { return disk.attempts >= before + 2; }));
    ASSERT_EQ(heard.Count(), 1u);
    EXPECT_EQ(heard.news[0].first, ShelfSaveNews::Failing);
    EXPECT_EQ(heard.news[0].second.folder, dir.path());
    EXPECT_EQ(heard.news[0].second.cause, c.cause);

    // Writing works again: every list is written by itself, and the recovery is heard.
    disk.failWith = WriteError::None;
    ASSERT_TRUE(WaitFor([&] { return !lists.HasUnsavedChanges(); }));
    EXPECT_EQ(PidsInFile(FilesIn(dir.path()).mag), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(PidsInFile(FilesIn(dir.path()).book), std::vector<std::string>{"b"});
    EXPECT_FALSE(lists.GetSaveFailure("mag"));
    ASSERT_TRUE(WaitFor([&] { return heard.Count() == 2; }));
    EXPECT_EQ(heard.news[1].first, ShelfSaveNews::Saved);

    // A new run of failures is told again, once.
    disk.failWith = c.cause;
    lists.AddRecord(MakeRecord("4"), "mag", InsertAt::Back);
    lists.AddRecord(MakeRecord("5"), "mag", InsertAt::Back);
    EXPECT_EQ(heard.Count(), 3u);
    disk.failWith = WriteError::None;
    ASSERT_TRUE(WaitFor([&] { return !lists.HasUnsavedChanges(); }));
  }
}

TEST(ShelfSavesTest, CheckFolderTellsAnUnwritableFolderWithItsPath) {
  testsupport::TempDir dir;
  FaultyDisk disk;
  Heard heard;
  ShelfListsTunables tunables;
  tunables.writeFile = disk.Writer();
  CShelfLists lists(FilesIn(dir.path()), tunables);
  lists.SetSaveListener(heard.Listener());
  EXPECT_FALSE(lists.CheckFolder());
  EXPECT_EQ(heard.Count(), 0u);
  EXPECT_EQ(platform::fs::ListFolder(dir.path()).size(), 0u);  // the probe is gone

  disk.failWith = WriteError::ReadOnly;
  const auto failure = lists.CheckFolder();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->folder, dir.path());
  EXPECT_EQ(failure->cause, WriteError::ReadOnly);
  ASSERT_EQ(heard.Count(), 1u);
  EXPECT_EQ(heard.news[0].second.folder, dir.path());
}

// A folder of a real file system that is full, or mounted read-only: only as root.
class MountedFolder {
 public:
  enum class Kind { Full, ReadOnly };
  MountedFolder(const std::string& path, Kind kind) : m_path(path) {
    if (::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") != 0) return;
    m_mounted = true;
    if (kind == Kind::Full) {
      // Filled to the last block.
      std::string block(4096, 'x');
      const std::string filler = path + "/filler";
      std::FILE* f = std::fopen(filler.c_str(), "wb");
      while (f && std::fwrite(block.data(), 1, block.size(), f) == block.size() &&
             std::fflush(f) == 0) {
      }
      if (f) std::fclose(f);
    } else {
      ::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
    }
  }
  ~MountedFolder() {
    if (m_mounted) ::umount2(m_path.c_str(), MNT_DETACH);
  }
  bool mounted() const { return m_mounted; }

 private:
  std::string m_path;
  bool m_mounted = false;
};

TEST(ShelfSavesTest, ARealFullOrReadOnlyFolderIsToldAndNothingIsForgotten) {
  for (const auto kind : {MountedFolder::Kind::Full, MountedFolder::Kind::ReadOnly}) {
    testsupport::TempDir dir;
    const std::string data = dir / "data";
    ASSERT_TRUE(platform::fs::CreateFolders(data));
    std::optional<MountedFolder> mount;
    mount.emplace(data, kind);
    if (!mount->mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (not root)";
    const WriteError want =
        kind == MountedFolder::Kind::Full ? WriteError::DiskFull : WriteError::ReadOnly;
    Heard heard;
    ShelfListsTunables tunables;
    tunables.retryInterval = 100ms;
    CShelfLists lists(FilesIn(data), tunables);
    lists.SetSaveListener(heard.Listener());
    const auto failure = lists.CheckFolder();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause, want);
    EXPECT_EQ(failure->folder, data);
    EXPECT_TRUE(lists.AddRecord(MakeRecord("1"), "mag", InsertAt::Back));
    EXPECT_FALSE(lists.SaveList("mag"));
    EXPECT_EQ(heard.Count(), 1u);  // the start's check told it; the failing saves add nothing
    // Room again (the mount goes): the list reaches the disk by itself.
    mount.reset();
    ASSERT_TRUE(WaitFor([&] { return !lists.HasUnsavedChanges(); }));
    EXPECT_EQ(PidsInFile(FilesIn(data).mag), std::vector<std::string>{"1"});
  }
}

TEST(ShelfSavesTest, TheListsStayReadableWhileASaveWaitsForTheDisk) {
  testsupport::TempDir dir;
  std::mutex lock;
  std::condition_variable changed;
  bool inWrite = false;
  bool release = false;
  ShelfListsTunables tunables;
  tunables.writeFile = [&](const std::string& path, std::string_view text, WriteError* why) {
    std::unique_lock<std::mutex> hold(lock);
    inWrite = true;
    changed.notify_all();
    changed.wait_for(hold, 20s, [&] { return release; });
    return platform::fs::RewriteFile(path, text, 0644, why);
  };
  CShelfLists lists(FilesIn(dir.path()), tunables);
  std::thread saver([&] { lists.AddRecord(MakeRecord("1"), "mag", InsertAt::Back); });
  {
    std::unique_lock<std::mutex> hold(lock);
    ASSERT_TRUE(changed.wait_for(hold, 10s, [&] { return inWrite; }));
  }
  // The disk holds the save: lookups and changes of the lists go on meanwhile.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(lists.FindRecord("mag", "1"));
  EXPECT_EQ(lists.GetList("mag").size(), 1u);
  {
    auto hold = lists.LockLists();
    lists.FindRecord("mag", "1")->downlen = 5;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  {
    std::lock_guard<std::mutex> hold(lock);
    release = true;
  }
  changed.notify_all();
  saver.join();
  EXPECT_EQ(PidsInFile(FilesIn(dir.path()).mag), std::vector<std::string>{"1"});
}

TEST(ShelfSavesTest, TheNextWaitingRecordFollowsTheListsOrderOnABigShelf) {
  testsupport::TempDir dir;
  CShelfLists lists(FilesIn(dir.path()));
  // 10,000 records loaded from a file: complete ones (whose files exist) and a few waiting.
  const std::string issue = dir / "issue.bin";
  testsupport::WriteFileOrDie(issue, "x");
  MagList records;
  for (int i = 0; i < 10000; ++i) {
    auto r = MakeRecord("p" + std::to_string(i));
    r->down = i % 2500 == 1234 ? kDownNone : kDownComplete;  // not complete: waiting when loaded
    r->savepath = issue;
    records.push_back(r);
  }
  testsupport::WriteFileOrDie(FilesIn(dir.path()).mag, CShelfLists::WriteBooklistXml(records));
  lists.LoadAllLists();
  ASSERT_EQ(lists.GetList("mag").size(), 10000u);
  EXPECT_EQ(lists.FindRecord("mag", "p9999")->pid, "p9999");
  EXPECT_EQ(lists.FindRecord("mag", "p10000"), nullptr);

  // Started one after the other, in list order; a merged record at the front comes first.
  std::vector<std::string> order;
  lists.AddFromBooklistXml(
      "<api><booklist><pid>front</pid><type>mag</type><down>0</down></booklist></api>", "mag");
  lists.AddRecord(MakeRecord("book1", "book"), "book", InsertAt::Back);
  lists.DeleteRecord("mag", "p3734");  // removed while waiting: never found
  const auto start = std::chrono::steady_clock::now();
  while (MagInfoPtr next = lists.FindFirstStopped()) {
    order.push_back(next->pid);
    auto hold = lists.LockLists();
    next->down = kDownRunning;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(order, (std::vector<std::string>{"front", "p1234", "p6234", "p8734", "book1"}));
}

}  // namespace
