// How far each issue has been read: the last page the reader showed and the page count,
// kept with the reading log, ReadLog.ini (section type + "_" + pid, key "page", value
// "12/24"). The reader reports every turn; the file is written at once when the last write is
// older than the save interval, otherwise the position waits in memory for the next write or
// Flush, so that a key held down does not rewrite the file many times a second. The positions
// are read from the file once and kept in memory; the bookshelf shows them on the covers.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

// One issue's position; page 0 means not read.
struct ReadPosition {
  int page = 0;
  int pages = 0;
  // Whether the issue has been opened in the reader.
  bool Known() const { return page > 0 && pages > 0; }
  // Whether its last page has been shown.
  bool Finished() const { return Known() && page >= pages; }
  bool operator==(const ReadPosition&) const = default;
};

struct ReadProgressTunables {
  // At most one write of the file in this time; what comes meanwhile waits for the next write.
  std::chrono::milliseconds saveInterval{1000};
};

class CReadProgress {
 public:
  // The program's positions, in the application paths' ReadLog.ini (followed when the paths
  // change, as they do between tests).
  static CReadProgress& Instance();

  // Positions kept in `file`; an empty file name follows the application paths.
  explicit CReadProgress(std::string file = {}, ReadProgressTunables tunables = {});
  ~CReadProgress();
  CReadProgress(const CReadProgress&) = delete;
  CReadProgress& operator=(const CReadProgress&) = delete;

  // The position of an issue (zeros when it was never read).
  ReadPosition Get(std::string_view type, std::string_view pid);
  // Takes a report of the reader: page `page` of `pages` is shown. False when it is no position
  // (page or pages below 1, more pages than a page index can hold) or the section name
  // could not be written (type not "mag" or "book", a pid with INI syntax in it). A page beyond
  // the count counts as the last page.
  bool Set(std::string_view type, std::string_view pid, int page, int pages);
  // Whether a position waits to be written.
  bool HasUnsaved();
  // How long a position may wait for its write.
  std::chrono::milliseconds SaveInterval() const { return m_tunables.saveInterval; }
  // Writes every position that waits.
  void Flush();
  // Every known position by section name ("mag_55435"); the bookshelf's one reading.
  std::unordered_map<std::string, ReadPosition> All();
  // Counts the changes, so that a reader of All can tell whether it is still current.
  std::uint64_t Generation();

  // "12/24" -> {12, 24}; anything else reads as not read.
  static ReadPosition Parse(std::string_view text);
  static std::string Format(const ReadPosition& position);
  // The INI key of the position.
  static constexpr char kKey[] = "page";
  // The most pages a position may name (the reader's page index holds fewer).
  static constexpr int kMaxPages = 100000;

 private:
  // Loads the file when it is not loaded or its name changed; lock held.
  void EnsureLoaded();
  // Writes one waiting position; lock held.
  bool Write(const std::string& section);

  std::mutex m_lock;
  std::string m_fixedFile;
  std::optional<std::string> m_loadedFile;
  ReadProgressTunables m_tunables;
  std::unordered_map<std::string, ReadPosition> m_positions;
  std::set<std::string> m_unsaved;
  std::optional<std::chrono::steady_clock::time_point> m_lastWrite;  // none before the first
  std::uint64_t m_generation = 0;
};
