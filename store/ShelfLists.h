// The local bookshelf: four ordered lists of shared shelf records (the magazines and books on the
// shelf and the recently read ones), each stored in its own booklist file and written back after
// every change. One lock guards every list change and lookup, because download workers and the
// user-interface thread use the lists at once; a save builds its text under that lock and writes
// it outside, so that nobody waits for the disk to read a list. Progress alone is saved at most
// once a period by a writer thread; a save that fails keeps the lists in memory and is tried
// again until writing works, and the first failure of a run of them is told to a listener.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "platform/fs.h"
#include "store/MagInfo.h"

// Where a new record goes in its list.
enum class InsertAt { Back, Front };

// The four list files.
struct ShelfFiles {
  std::string book;      // BookShelf.xml
  std::string mag;       // MagShelf.xml
  std::string bookRead;  // BookNewRead.xml
  std::string magRead;   // MagNewRead.xml
};

// Writes one list file: replaces `path` by `text` atomically; false with the cause in `why`.
using ShelfFileWriter =
    std::function<bool(const std::string& path, std::string_view text, platform::fs::WriteError* why)>;

// Limits of the lists and of their saves; the defaults are the production values.
struct ShelfListsTunables {
  std::size_t recentReadLimit = 100;  // records kept in a recent-read list, newest first
  // A list changed by progress alone is written at most once in this period.
  std::chrono::milliseconds progressSaveInterval{1000};
  // A list whose save failed is tried again after this.
  std::chrono::milliseconds retryInterval{5000};
  // The file writer; empty: platform::fs::RewriteFile (tests put a failing one in).
  ShelfFileWriter writeFile;
};

// A save of the lists that failed: which file, its folder and why.
struct ShelfSaveFailure {
  std::string file;
  std::string folder;
  platform::fs::WriteError cause = platform::fs::WriteError::None;
};

// What the save listener hears.
enum class ShelfSaveNews {
  Failing,  // a save failed while none was failing: the first of a run of failures
  Saved,    // every list that had failed is on disk again
};
// The save listener: called on the thread that saved, with no lock of the lists held.
using ShelfSaveListener = std::function<void(ShelfSaveNews news, const ShelfSaveFailure& failure)>;

// Whether an operation that adds records saves the list itself.
enum class ListSave {
  Now,       // the list is written before the operation returns
  ByCaller,  // the caller sets the new records up and saves the list once (SaveList)
};

// Counters of the saves since construction.
struct ShelfSaveStats {
  std::uint64_t writes = 0;    // list files written
  std::uint64_t bytes = 0;     // bytes of those files
  std::uint64_t failures = 0;  // writes that failed
};

class CShelfLists {
 public:
  // The one instance of the process; its files are the application paths' list files.
  static CShelfLists& Instance();

  // Lists whose files are taken from the application paths at every load and save.
  explicit CShelfLists(ShelfListsTunables tunables = {});
  // Lists stored in the given files (tests, tools).
  explicit CShelfLists(ShelfFiles files, ShelfListsTunables tunables = {});
  // Writes what is not saved yet (one attempt) and ends the writer thread.
  virtual ~CShelfLists();
  CShelfLists(const CShelfLists&) = delete;
  CShelfLists& operator=(const CShelfLists&) = delete;

  // Replaces the four lists by the contents of their files; a missing file gives an empty list.
  void LoadAllLists();
  // Writes the list of "book", "mag", "book_read", "mag_read", or all four for "all", before
  // returning; false when a file could not be replaced (the old file then stays whole, the list
  // is tried again later) or the key is unknown. Never call it holding LockLists().
  bool SaveList(std::string_view key);
  // The list of the key changed by progress only: it is written by the writer thread once the
  // period since its last write has passed, together with every change of that time.
  void SaveListSoon(std::string_view key);
  // Writes every list with changes not on disk yet (the program's exit); true when all are.
  bool Flush();
  // Tries a small write in the folder of the list files; a failure is told to the listener as
  // a failing save. The failure, or nullopt when writing works.
  std::optional<ShelfSaveFailure> CheckFolder();
  // Who hears of failing and recovered saves (empty: nobody).
  void SetSaveListener(ShelfSaveListener listener);
  // Whether a list has changes that are not on disk.
  bool HasUnsavedChanges();
  // The failure of the key's list's last write, nullopt when it succeeded (or none was made).
  std::optional<ShelfSaveFailure> GetSaveFailure(std::string_view key);
  // Counters of the writes.
  ShelfSaveStats GetSaveStats();
  // A copy of the key's list; the records stay alive while the copy holds them. Empty for an
  // unknown key.
  MagList GetList(std::string_view key) const;
  // The first record of the key's list with this pid (exact), or null.
  MagInfoPtr FindRecord(std::string_view key, std::string_view pid) const;
  // Whether FindRecord finds one.
  bool HasRecord(std::string_view key, std::string_view pid) const;
  // Adds the record and saves the list; false when its pid is already listed, the record is
  // null or the key unknown. Never call the operations that save holding LockLists().
  bool AddRecord(const MagInfoPtr& record, std::string_view key, InsertAt where);
  // Merges a booklist text at the front of the key's list (a recent-read list is then cut) and
  // saves it when a record was added; the last record added, or null.
  MagInfoPtr AddFromBooklistXml(std::string_view text, std::string_view key,
                                ListSave save = ListSave::Now);
  // Removes the pid from the shelf list and the recent-read list the key names and saves them.
  bool DeleteRecord(std::string_view key, std::string_view pid);
  // Puts the record at the front of the recent-read list of its type, once, and saves it.
  bool AddRecentRead(const MagInfoPtr& record);
  // The first record waiting to be started, magazines before books, or null. Records become
  // waiting only where the lists put them (loading, merging, adding).
  MagInfoPtr FindFirstStopped() const;
  // The distinct sort ids of the "book" or "mag" list, each followed by ",".
  std::string GetSortIdList(std::string_view key) const;
  // Holds the lists' lock; hold it while changing fields of a shared record so that no save
  // reads a half-written field. The lock is recursive: the holder may call every operation, but
  // must not wait for another thread while holding it.
  std::unique_lock<std::recursive_mutex> LockLists() const;

  // Parses a booklist text into `list`: records without pid, with a pid already listed, or
  // complete with their file gone are dropped; unfinished ones become waiting. The last record
  // added, or null.
  static MagInfoPtr ParseBooklistXml(std::string_view text, MagList& list, InsertAt where);
  // The booklist text of a list.
  static std::string WriteBooklistXml(const MagList& list);

 private:
  enum ListId : std::size_t { kBook, kMag, kBookRead, kMagRead, kListCount };
  using Clock = std::chrono::steady_clock;

  // Where a record stands in its list: its place in the list's order (front insertions count
  // down, back insertions up, so the keys keep the list's order).
  struct Placed {
    MagInfoPtr record;
    std::int64_t order = 0;
  };
  // The pid index of one list and the records that may be waiting (by order; a record no
  // longer waiting is dropped when met).
  struct ListIndex {
    std::unordered_map<std::string, Placed> byPid;
    std::map<std::int64_t, std::string> maybeWaiting;
    std::int64_t front = 0;
    std::int64_t back = 0;
  };
  // The save state of one list (under m_saveLock).
  struct SaveState {
    std::uint64_t changes = 0;  // changes noted so far
    std::uint64_t saved = 0;    // the changes the file on disk holds
    std::uint64_t built = 0;    // texts of the list begun so far (their order)
    std::uint64_t written = 0;  // the newest of them given to the file
    Clock::time_point lastWrite{};
    std::optional<Clock::time_point> due;  // when the writer thread writes it
    bool failed = false;                   // its last write failed
    ShelfSaveFailure failure;
  };

  static std::optional<ListId> ListOfKey(std::string_view key);
  std::string FileOf(ListId id) const;
  void CutRecentList(ListId id);
  // Index upkeep, under m_lock.
  void Placing(ListId id, const MagInfoPtr& record, InsertAt where);
  void Removing(ListId id, std::string_view pid);
  void RebuildIndex(ListId id);
  // Notes a change of the list (under m_lock or not).
  void NoteChange(ListId id);
  // Builds the list's text under m_lock (in pieces, so that no one waits for a big list) and
  // writes it outside it; writers of one file write in the order their texts were built.
  bool WriteList(ListId id);
  bool WriteFile(const std::string& path, std::string_view text, platform::fs::WriteError* why);
  void StartWriter();  // under m_saveLock
  void RunWriter();

  mutable std::recursive_mutex m_lock;
  std::array<MagList, kListCount> m_lists;
  mutable std::array<ListIndex, kListCount> m_index;
  std::optional<ShelfFiles> m_files;
  ShelfListsTunables m_tunables;

  std::array<std::mutex, kListCount> m_fileLocks;  // one writer of a file at a time
  std::mutex m_saveLock;                           // m_saves, the writer thread, the stats
  std::condition_variable m_saveChanged;
  std::array<SaveState, kListCount> m_saves;
  bool m_failing = false;  // told to the listener, not recovered yet
  ShelfSaveListener m_listener;
  ShelfSaveStats m_stats;
  std::thread m_writer;
  bool m_stopWriter = false;
};
