// The open issue's memory for bench/reader_memory.sh: bench_reader_memory SMALL PAGES BIG PAGES.
// Each issue file (made by muravel-pack, pages named p0001.jpg...) is opened into the memory
// store as the reader opens it, every page is fetched from the embedded server over loopback by
// four connections at once as the reader's page view does, and the issue is closed as the reader
// closes it. Prints the program's resident memory at each step and the RATIO lines against the
// cost of the earlier store, which held a copy of the whole container while an issue was open
// (+302 MB for an issue of 295 MB, +592 MB at the peak of loading).
#include "content/IssueLoader.h"
#include "content/MyMemFile.h"
#include "platform/fs.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
// The earlier store's cost per byte of issue file: 302 MB while open, 592 MB at the peak, for
// 295 MB of issue.
constexpr double kEarlierOpenPerByte = 302.0 / 295.0;
constexpr double kEarlierPeakPerByte = 592.0 / 295.0;
constexpr int kConnections = 4;

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
double StatusBytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string want = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.compare(0, want.size(), want) == 0) return std::atof(line.c_str() + want.size()) * 1024.0;
  }
  return 0;
}

// The peak so far starts again from the present resident memory.
void ResetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
}

// Fetches a page to its end and drops it; the number of body bytes, or -1.
long long Fetch(int port, const std::string& path) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  long long got = -1;
  const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
    static thread_local std::vector<char> buffer(256 * 1024);
    std::string head;
    long long total = 0;
    bool ok = false;
    for (;;) {
      const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      if (head.size() < 4096) head.append(buffer.data(), static_cast<std::size_t>(std::min<ssize_t>(n, 4096)));
      total += n;
    }
    const std::size_t end = head.find("\r\n\r\n");
    ok = head.compare(0, 15, "HTTP/1.0 200 OK") == 0 && end != std::string::npos;
    if (ok) got = total - static_cast<long long>(end + 4);
  }
  ::close(fd);
  return got;
}

struct Reading {
  double open = 0;   // resident after every page was fetched, the issue still open
  double openFile = 0;  // of which pages of files (the issue file's mapping among them)
  double peak = 0;   // the highest resident memory from before the opening to the close
  double closed = 0; // resident after the close
  double before = 0; // resident before the opening
  long long bytes = 0;
  bool ok = false;
};

Reading ReadIssue(CMyMemFile& store, int port, const std::string& path, int pages) {
  Reading r;
  r.before = StatusBytes("VmRSS");
  ResetPeak();
  if (!LoadIssueContainer(store, path, IssueFolder("mag", "7001"), "0", Ownership::Owned, "",
                          "")) {
    std::fprintf(stderr, "reader_memory: %s does not open\n", path.c_str());
    return r;
  }
  std::atomic<int> next{1};
  std::atomic<long long> bytes{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> readers;
  for (int c = 0; c < kConnections; ++c) {
    readers.emplace_back([&] {
      for (int n = next++; n <= pages; n = next++) {
        char name[32];
        std::snprintf(name, sizeof name, "p%04d.jpg", n);
        const long long got = Fetch(port, std::string("/mag/7001/") + name);
        if (got <= 0) failed = true;
        else bytes += got;
      }
    });
  }
  for (std::thread& t : readers) t.join();
  r.open = StatusBytes("VmRSS");
  r.openFile = StatusBytes("RssFile");
  // The reader closes: the store lets the issue go.
  store.Clear();
  r.closed = StatusBytes("VmRSS");
  r.peak = StatusBytes("VmHWM");
  r.bytes = bytes;
  r.ok = !failed;
  if (failed) std::fprintf(stderr, "reader_memory: a page of %s was not served whole\n", path.c_str());
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: bench_reader_memory SMALL_ISSUE PAGES BIG_ISSUE PAGES\n");
    return 2;
  }
  ServerSettings settings;
  settings.port = 0;
  settings.selfTest = SelfTest::Skip;
  CMyMemFile& store = CMyMemFile::Instance();
  if (!store.StartServer(settings)) {
    std::fprintf(stderr, "reader_memory: the server does not start\n");
    return 1;
  }
  const int port = store.Server().Port();
  const Reading small = ReadIssue(store, port, argv[1], std::atoi(argv[2]));
  const Reading big = ReadIssue(store, port, argv[3], std::atoi(argv[4]));
  store.Server().Stop();
  if (!small.ok || !big.ok) return 1;
  const double bigFile = static_cast<double>(platform::fs::FileSize(argv[3]).value_or(0));

  std::printf("%-22s %10s %10s %12s %10s %10s\n", "issue", "MB read", "open MB", "of it files", "peak MB",
              "closed MB");
  const auto row = [](const char* name, const Reading& r) {
    std::printf("%-22s %10.1f %10.1f %12.1f %10.1f %10.1f\n", name,
                static_cast<double>(r.bytes) / kMiB, r.open / kMiB, r.openFile / kMiB,
                r.peak / kMiB, r.closed / kMiB);
  };
  row("small issue", small);
  row("big issue", big);
  const double earlierOpen = small.open + bigFile * kEarlierOpenPerByte;
  const double earlierPeak = small.open + bigFile * kEarlierPeakPerByte;
  std::printf("big issue open, against the small one: %+.1f MB (the copy of the container cost "
              "%+.1f MB)\n", (big.open - small.open) / kMiB, bigFile * kEarlierOpenPerByte / kMiB);
  std::printf("big issue peak, against the small one open: %+.1f MB (the copy cost %+.1f MB)\n",
              (big.peak - small.open) / kMiB, bigFile * kEarlierPeakPerByte / kMiB);
  std::printf("after closing the big issue, against before opening it: %+.1f MB (goal: within "
              "20 MB)\n", (big.closed - big.before) / kMiB);
  std::printf("RATIO reader_issue_memory %.3f\n", earlierOpen / big.open);
  std::printf("RATIO reader_issue_memory_peak %.3f\n", earlierPeak / big.peak);
  return 0;
}
