// One run of the download manager with its production settings: the issues named on the command
// line are requested at once from a store on loopback and downloaded into a fresh folder (the
// manager runs five and queues the rest). Prints one line of key=value figures for
// bench/download_manager.sh: CPU, bytes written other than the issue files (the shelf lists), and
// the longest wait of a thread that takes the lists' lock every 20 ms as the window does.
//
//   bench_download_manager SERVER FOLDER TYPE PID...
//   bench_download_manager --queue N FOLDER URL...
//                          (one issue a URL waiting on the shelf, in front of N finished ones,
//                           started as the program starts them: five, then one as one ends)
//   bench_download_manager --client FOLDER URL...   (the HTTP client alone, one thread a URL)
#include "download/DownLoadManager.h"
#include "store/ShelfLists.h"

#include "platform/fs.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Takes the events the way the window would, without any work of its own.
class NullSink : public CDownloadEventSink {
 public:
  void SendEvent(DownloadEvent) override {}
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Bytes this process has written through system calls so far (/proc/self/io "wchar").
long long BytesWritten() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "wchar:") return value;
  }
  return 0;
}

// A shelf file of `count` finished issues, all of them the file at `issuePath`.
std::string LibraryText(int count, const std::string& issuePath) {
  MagList records;
  for (int i = 0; i < count; ++i) {
    auto r = std::make_shared<CMagInfo>();
    r->id = std::to_string(i);
    r->pid = "lib" + std::to_string(i);
    r->sort_id = std::to_string(i % 40);
    r->name = "Library issue " + std::to_string(i);
    r->date = "2025-" + std::to_string(i % 12 + 1);
    r->load_url = "http://127.0.0.1/files/lib" + std::to_string(i) + ".bin";
    r->pic1 = "/images/mag/lib" + std::to_string(i) + ".jpg";
    r->description = "A finished issue of the library, kept on the shelf.";
    r->type = "mag";
    r->down = kDownComplete;
    r->downlen = r->filelen = 2700000;
    r->savepath = issuePath;
    records.push_back(std::move(r));
  }
  return CShelfLists::WriteBooklistXml(records);
}

}  // namespace

// The same downloads with the client alone: what the manager adds is the difference.
int RunClientAlone(const std::string& folder, const std::vector<std::string>& urls) {
  std::atomic<long long> bytes{0};
  std::atomic<int> failures{0};
  const double cpuBefore = CpuSeconds();
  const auto began = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < urls.size(); ++i) {
    threads.emplace_back([&, i] {
      const std::string path = folder + "/client" + std::to_string(i) + ".bin";
      CMyHttp http;
      http.SetProgressCallback([](void*, int, int) {}, nullptr);
      if (http.Download(urls[i], "", 0, "", path) != HTTP_OK) ++failures;
      bytes += static_cast<long long>(platform::fs::FileSize(path).value_or(0));
    });
  }
  for (auto& t : threads) t.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf("ok=%d bytes=%lld seconds=%.3f cpu=%.3f\n", failures == 0 ? 1 : 0, bytes.load(),
              seconds, CpuSeconds() - cpuBefore);
  return failures == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--client") {
    return RunClientAlone(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  }
  // The queue: records waiting on the shelf, started as at the program's start.
  int library = 0;
  std::vector<std::string> queueUrls;
  if (argc >= 5 && std::string(argv[1]) == "--queue") {
    library = std::atoi(argv[2]);
    queueUrls.assign(argv + 4, argv + argc);
    argv += 2;
    argc -= 2;
  }
  if (argc < 5 && queueUrls.empty()) {
    std::fprintf(stderr, "usage: %s SERVER FOLDER TYPE PID... | --queue N FOLDER URL...\n",
                 argv[0]);
    return 2;
  }
  const std::string server = queueUrls.empty() ? argv[1] : std::string();
  const std::string folder = queueUrls.empty() ? argv[2] : argv[1];
  const std::string type = queueUrls.empty() ? argv[3] : "mag";
  std::vector<std::string> pids;
  if (queueUrls.empty()) pids.assign(argv + 4, argv + argc);
  for (std::size_t i = 0; i < queueUrls.size(); ++i) pids.push_back("q" + std::to_string(i + 1));

  const ShelfFiles files{folder + "/BookShelf.xml", folder + "/MagShelf.xml",
                         folder + "/BookNewRead.xml", folder + "/MagNewRead.xml"};
  if (!queueUrls.empty()) {
    const std::string issue = folder + "/library.bin";
    std::ofstream(issue) << "issue";
    MagList queue;
    for (std::size_t i = 0; i < queueUrls.size(); ++i) {
      auto r = std::make_shared<CMagInfo>();
      r->id = std::to_string(i + 1);
      r->pid = pids[i];
      r->sort_id = "1";
      r->name = "Queue";
      r->date = "2026";
      r->load_url = queueUrls[i];
      r->type = "mag";
      queue.push_back(std::move(r));
    }
    std::string text = CShelfLists::WriteBooklistXml(queue);
    if (library > 0) {
      // The library after the queue (new downloads go to the front of the list).
      const std::string more = LibraryText(library, issue);
      const std::size_t from = more.find("<booklist>");
      text.insert(text.rfind("</api>"), more.substr(from, more.rfind("</api>") - from));
    }
    std::ofstream(files.mag, std::ios::binary) << text;
  }
  CShelfLists shelf(files);
  shelf.LoadAllLists();
  DownloadTunables tunables;  // production values, apart from where things go
  tunables.apiServer = server;
  tunables.downloadFolder = folder + "/down/";
  tunables.imagesFolder = folder + "/Images";
  NullSink sink;
  CDownLoadManager manager(shelf, tunables);
  manager.SetEventSink(&sink);

  // The window's thread looks at the lists now and then (the shelf page, the tray).
  std::atomic<bool> done{false};
  std::atomic<long long> longestWaitUs{0};
  std::thread window([&] {
    while (!done) {
      const auto asked = std::chrono::steady_clock::now();
      {
        auto hold = shelf.LockLists();
      }
      const long long waited = std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now() - asked)
                                   .count();
      if (waited > longestWaitUs) longestWaitUs = waited;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });

  const double cpuBefore = CpuSeconds();
  const long long writtenBefore = BytesWritten();
  const auto began = std::chrono::steady_clock::now();
  if (queueUrls.empty()) {
    for (const auto& pid : pids) manager.RequestDownload(type, pid);
  } else {
    for (int i = 0; i < 5; ++i) manager.StartNextQueued();
  }
  // Every record request and transfer has ended (renames included) when no worker runs.
  bool ok = manager.WaitForIdle(std::chrono::seconds(1800));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const double cpu = CpuSeconds() - cpuBefore;
  const long long written = BytesWritten() - writtenBefore;
  done = true;
  window.join();

  long long bytes = 0;
  for (const auto& pid : pids) {
    MagInfoPtr record = shelf.FindRecord(type, pid);
    auto lists = shelf.LockLists();
    if (!record || record->down != kDownComplete) {
      ok = false;
      continue;
    }
    bytes += static_cast<long long>(platform::fs::FileSize(record->savepath).value_or(0));
  }
  const DownloadStats stats = manager.GetStats();
  // What was written besides the issue files (and their covers, none here): the shelf lists.
  const long long shelfBytes = std::max(0LL, written - bytes);
  std::printf(
      "ok=%d bytes=%lld seconds=%.3f cpu=%.3f saves=%llu events=%llu progress=%llu "
      "shelfbytes=%lld lockwait=%.3f\n",
      ok ? 1 : 0, bytes, seconds, cpu, static_cast<unsigned long long>(stats.shelfSaves),
      static_cast<unsigned long long>(stats.events),
      static_cast<unsigned long long>(stats.progressEvents), shelfBytes,
      static_cast<double>(longestWaitUs.load()) / 1000.0);
  return ok ? 0 : 1;
}
