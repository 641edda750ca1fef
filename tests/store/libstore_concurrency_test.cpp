// Download workers and the user-interface thread use the shelf lists at once: several threads
// add, delete, read recently and save while another reads, and the files end up consistent with
// the lists.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "store/ShelfLists.h"
#include "tests/store/StoreTestUtil.h"
#include "tests/support/TestSupport.h"

namespace {

using storetest::MakeRecord;

// Collects the pids in list order, for comparing a list with its reloaded copy and for spotting
// duplicates.
std::vector<std::string> Pids(const MagList& list) {
  std::vector<std::string> pids;
  for (const auto& r : list) pids.push_back(r->pid);
  return pids;
}

TEST(ShelfConcurrencyTest, WritersAndAReaderKeepListsAndFilesConsistent) {
  testsupport::TempDir dir;
  const ShelfFiles files{dir / "BookShelf.xml", dir / "MagShelf.xml", dir / "BookNewRead.xml",
                         dir / "MagNewRead.xml"};
  // recentReadLimit caps the two recent-read lists. The checks at the end rely on this cap of 20,
  // even though 120 recent reads are added.
  CShelfLists lists(files, ShelfListsTunables{.recentReadLimit = 20});
  constexpr int kWriters = 4;
  constexpr int kRounds = 30;
  std::atomic<bool> done{false};
  // The reader adds up what it reads, so the final check can show that it actually saw records.
  std::atomic<long> seen{0};

  std::thread reader([&] {
    // The 60-second deadline stops the reader even if done is never set.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done.load() && std::chrono::steady_clock::now() < until) {
      for (const char* key : {"book", "mag", "book_read", "mag_read"}) {
        for (const MagInfoPtr& r : lists.GetList(key)) seen += static_cast<long>(r->name.size());
      }
      {
        // Fields that workers change are read under the lists' lock.
        auto hold = lists.LockLists();
        // Writers change downlen only while holding LockLists, so the reader takes the same lock
        // before reading it.
        if (MagInfoPtr r = lists.FindRecord("book", "w0-1")) seen += r->downlen;
      }
      if (MagInfoPtr r = lists.FindFirstStopped()) seen += static_cast<long>(r->pid.size());
      seen += static_cast<long>(lists.GetSortIdList("mag").size());
    }
  });

  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    // Each writer uses its own prefix, such as "w0-", so pids never collide between threads. Odd
    // rounds add books and even rounds add magazines.
    writers.emplace_back([&, w] {
      const std::string prefix = "w" + std::to_string(w) + "-";
      for (int i = 0; i < kRounds; ++i) {
        const std::string pid = prefix + std::to_string(i);
        const char* type = i % 2 ? "book" : "mag";
        lists.AddRecord(MakeRecord(pid, type, std::to_string(i % 5)), type, InsertAt::Front);
        lists.AddRecentRead(lists.FindRecord(type, pid));
        // Every round also merges one reply record of type mag whose pid is the round's pid plus
        // "x".
        lists.AddFromBooklistXml("<api><booklist><pid>" + pid + "x</pid><type>mag</type>"
                                 "<name><![CDATA[reply]]></name></booklist></api>",
                                 "mag");
        {
          // A download worker changes a shared record's state, then saves.
          auto hold = lists.LockLists();
          if (MagInfoPtr r = lists.FindRecord(type, pid)) {
            r->down = kDownRunning;
            r->downlen = i;
          }
        }
        // Rounds divisible by 3 delete their own record, and rounds divisible by 7 delete the
        // reply record.
        if (i % 3 == 0) lists.DeleteRecord(type, pid);
        if (i % 7 == 0) lists.DeleteRecord("mag", prefix + std::to_string(i) + "x");
        // Saves of all lists run at rounds 0, 10 and 20, while other writers are still changing
        // the lists.
        if (i % 10 == 0) lists.SaveList("all");
      }
    });
  }
  for (auto& t : writers) t.join();
  // done is set only after every writer has joined, so the reader overlaps the whole run of
  // writes.
  done = true;
  reader.join();
  EXPECT_GT(seen.load(), 0);

  // After a final save, a fresh instance reading the same files must show the same pids in the
  // same order for all four lists.
  ASSERT_TRUE(lists.SaveList("all"));
  CShelfLists reloaded(files, ShelfListsTunables{.recentReadLimit = 20});
  reloaded.LoadAllLists();
  for (const char* key : {"book", "mag", "book_read", "mag_read"}) {
    const std::vector<std::string> inMemory = Pids(lists.GetList(key));
    EXPECT_EQ(Pids(reloaded.GetList(key)), inMemory) << key;
    EXPECT_EQ(std::set<std::string>(inMemory.begin(), inMemory.end()).size(), inMemory.size())
        << key << " holds a pid twice";
  }
  // What each writer leaves: its books and magazines not deleted, and the replies not deleted.
  std::size_t books = 0;
  std::size_t mags = 0;
  // Worked count for 30 rounds: own records survive in 20 rounds, split into 10 books (odd rounds)
  // and 10 magazines. Replies survive in 25 rounds, since rounds 0, 7, 14, 21 and 28 delete
  // theirs. That gives 40 books and 140 magazines across 4 writers.
  for (int i = 0; i < kRounds; ++i) {
    if (i % 3 != 0) (i % 2 ? books : mags) += 1;
    if (i % 7 != 0) mags += 1;
  }
  EXPECT_EQ(lists.GetList("book").size(), kWriters * books);
  EXPECT_EQ(lists.GetList("mag").size(), kWriters * mags);
  EXPECT_LE(lists.GetList("mag_read").size(), 20u);
  EXPECT_LE(lists.GetList("book_read").size(), 20u);
}

}  // namespace
