// The open issue served from its own file: the container is mapped, not copied; the server's
// answers are the same as from bytes in memory; and an issue file cut shorter or replaced while
// it is open never brings the program down.
#include "content/FolderPackage.h"
#include "content/IssueLoader.h"
#include "content/MyMemFile.h"

#include "platform/module.h"
#include "platform/socket.h"
#include "tests/content/ContentTestUtil.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <regex>
#include <thread>

using contenttest::Body;
using contenttest::Get;
using contenttest::Header;
using contenttest::StatusLine;
using testsupport::TempDir;
using namespace std::chrono_literals;

// Whether this build runs under the thread checker.
#if defined(__SANITIZE_THREAD__)
#define MURAVEL_THREAD_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MURAVEL_THREAD_CHECKER 1
#endif
#endif
#ifndef MURAVEL_THREAD_CHECKER
#define MURAVEL_THREAD_CHECKER 0
#endif

namespace {

// A server of a fresh store on a free port, stopped at the end of the scope.
class RunningServer {
 public:
  RunningServer() {
    ServerSettings settings;
    settings.port = 0;
    settings.selfTest = SelfTest::Skip;
    m_ok = store.StartServer(settings);
    port = store.Server().Port();
  }
  ~RunningServer() { store.Server().Stop(); }
  bool ok() const { return m_ok; }
  CMyMemFile store;
  int port = 0;

 private:
  bool m_ok = false;
};

std::string Pattern(std::size_t size, int seed) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * (seed + 3) + i / 251) & 0xff);
  return out;
}

// The files of a test issue: a page index, an empty file, and pages around the server's chunk
// of 64 KiB.
std::vector<PackageFile> IssueFiles() {
  return {{"stream", "<XML><configs><config RW=\"0\"/></configs></XML>"},
          {"empty.rct", ""},
          {"one.jpg", "x"},
          {"chunk.jpg", Pattern(64 * 1024, 1)},
          {"p1.jpg", Pattern(64 * 1024 + 1, 2)},
          {"p2.jpg", Pattern(1 << 20, 3)},
          {"view2.html", "<html>view</html>"}};
}

// An issue file: an ELF-looking program image followed by the container resource.
std::string WriteIssue(const std::string& path, const std::vector<PackageFile>& files) {
  const std::string image = std::string("\x7F" "ELF", 4) + std::string(3000, '\1');
  const std::string container = BuildFolderPackage(files);
  testsupport::WriteFileOrDie(
      path, image + platform::module::BuildResourceBlock(image.size(),
                                                         {{"MYDATA", 188, container}}));
  return container;
}

// Where the container starts in the file WriteIssue made.
constexpr std::size_t kContainerStart = 3004;

std::string WithoutDate(const std::string& reply) {
  return std::regex_replace(reply, std::regex("Date: [^\r]*\r\n"), "");
}

std::string Request(const std::string& name) {
  return "GET /mag/7/" + name + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
}

TEST(OpenIssueTest, TheContainerIsMappedAndServedExactlyAsFromMemory) {
  TempDir dir;
  const std::vector<PackageFile> files = IssueFiles();
  const std::string container = WriteIssue(dir / "issue.exe", files);
  RunningServer mapped, memory;
  ASSERT_TRUE(mapped.ok() && memory.ok());
  ASSERT_TRUE(LoadIssueContainer(mapped.store, dir / "issue.exe", IssueFolder("mag", "7"), "0",
                                 Ownership::Owned, "", ""));
  ASSERT_TRUE(LoadContainerBytes(memory.store, container, IssueFolder("mag", "7"), "0",
                                 Ownership::Owned, "", ""));
  ASSERT_NE(mapped.store.ContainerBlock(), nullptr);
  for (const PackageFile& f : files) {
    SCOPED_TRACE(f.name);
    // Every file but the page index (the store's own copy) lies in the mapping of the file.
    const ByteSource want = f.name == "stream" ? ByteSource::Memory : ByteSource::FileMapping;
    EXPECT_TRUE(mapped.store.WithFile(IssueFolder("mag", "7") + WidenBytes(f.name),
                                      [&](const MemFileEntry& e) { EXPECT_EQ(e.source, want); }));
    const std::string fromMapping = Get(mapped.port, Request(f.name));
    EXPECT_EQ(StatusLine(fromMapping), "HTTP/1.0 200 OK");
    EXPECT_EQ(Body(fromMapping), f.data);
    EXPECT_EQ(WithoutDate(fromMapping), WithoutDate(Get(memory.port, Request(f.name))));
    std::string read;
    EXPECT_TRUE(mapped.store.ReadFile(IssueFolder("mag", "7") + WidenBytes(f.name), read));
    EXPECT_EQ(read, f.data);
  }
  // Clearing lets the mapping go.
  mapped.store.Clear();
  EXPECT_EQ(mapped.store.ContainerBlock(), nullptr);
  EXPECT_EQ(StatusLine(Get(mapped.port, Request("p2.jpg"))), "HTTP/1.0 404 Not Found");
}

// A connection that reads its reply slowly: the server still has most of a page to send when
// the test acts.
class SlowClient {
 public:
  bool Start(int port, const std::string& request) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    timeval t{10, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    return ::send(m_fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size());
  }
  // Reads up to `size` bytes (all when 0) until the server closes.
  std::string Read(std::size_t size = 0) {
    std::string out;
    char piece[4096];
    while (size == 0 || out.size() < size) {
      const std::size_t want = size ? std::min(sizeof piece, size - out.size()) : sizeof piece;
      const ssize_t n = ::recv(m_fd, piece, want, 0);
      if (n <= 0) break;
      out.append(piece, static_cast<std::size_t>(n));
    }
    return out;
  }
  ~SlowClient() {
    if (m_fd >= 0) ::close(m_fd);
  }

 private:
  int m_fd = -1;
};

// The issue file is cut shorter while it is open and while the server sends one of its pages:
// that reply ends short of its announced length, later requests for lost pages get their
// header and no body, the bytes still in the file and the page index go on being served, and
// the server keeps answering.
TEST(OpenIssueTest, AnIssueFileCutShorterWhileOpenEndsRepliesShortAndNothingCrashes) {
#if MURAVEL_THREAD_CHECKER
  // The thread checker holds back the bus error of a lost page until the thread next enters it,
  // so the copy cannot turn it into a failed read there; the other builds run this test.
  GTEST_SKIP() << "a lost page's bus error is deferred under the thread checker";
#endif
  TempDir dir;
  std::vector<PackageFile> files = IssueFiles();
  files.push_back({"big.jpg", Pattern(16 << 20, 4)});
  const std::string path = dir / "issue.exe";
  const std::string container = WriteIssue(path, files);
  RunningServer server;
  ASSERT_TRUE(server.ok());
  ASSERT_TRUE(LoadIssueContainer(server.store, path, IssueFolder("mag", "7"), "0",
                                 Ownership::Owned, "", ""));
  std::vector<PackageEntry> entries;
  ASSERT_EQ(ReadFolderPackage(container, entries), PackageStatus::Ok);
  std::map<std::string, PackageEntry> at;
  for (const PackageEntry& e : entries) at[e.name] = e;

  SlowClient slow;
  ASSERT_TRUE(slow.Start(server.port, Request("big.jpg")));
  const std::string head = slow.Read(64 * 1024);
  ASSERT_EQ(StatusLine(head), "HTTP/1.0 200 OK");
  ASSERT_EQ(Header(head, "Content-length"), std::to_string(16 << 20));

  // Cut the file inside p2.jpg: the files before it stay whole.
  const std::size_t cut = kContainerStart + at["p2.jpg"].offset + 100 * 1024;
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(cut)), 0);
  const std::string rest = slow.Read();
  const std::size_t got = Body(head + rest).size();
  EXPECT_LT(got, std::size_t{16} << 20);
  EXPECT_GE(got, std::size_t{60} * 1024);
  EXPECT_EQ(Body(head + rest), files.back().data.substr(0, got));

  for (const PackageFile& f : files) {
    SCOPED_TRACE(f.name);
    const std::string reply = Get(server.port, Request(f.name));
    EXPECT_EQ(StatusLine(reply), "HTTP/1.0 200 OK");
    EXPECT_EQ(Header(reply, "Content-length"), std::to_string(f.data.size()));
    const bool kept = f.name == "stream" || kContainerStart + at[f.name].offset + f.data.size() <= cut;
    std::string read;
    const bool readWhole = server.store.ReadFile(IssueFolder("mag", "7") + WidenBytes(f.name), read);
    if (kept) {
      EXPECT_EQ(Body(reply), f.data);
      EXPECT_TRUE(readWhole);
    } else {
      // What arrives is the file's own bytes as far as they go, never anything else.
      EXPECT_LT(Body(reply).size(), f.data.size());
      EXPECT_EQ(Body(reply), f.data.substr(0, Body(reply).size()));
      EXPECT_FALSE(readWhole);
    }
  }
  EXPECT_EQ(StatusLine(Get(server.port, "GET /test_http/ HTTP/1.0\r\n\r\n")), "HTTP/1.0 200 OK");

  // Loading the cut file again refuses it: its directory is gone.
  server.store.Clear();
  EXPECT_FALSE(LoadIssueContainer(server.store, path, IssueFolder("mag", "7"), "0",
                                  Ownership::Owned, "", ""));
  EXPECT_EQ(server.store.EntryCount(), 0u);
}

// A new download renamed over the open issue's file, or the file deleted: the open issue goes
// on being served from the file it was opened from.
TEST(OpenIssueTest, AnIssueFileReplacedOrDeletedWhileOpenIsStillServedWhole) {
  TempDir dir;
  const std::vector<PackageFile> files = IssueFiles();
  const std::string path = dir / "issue.exe";
  WriteIssue(path, files);
  RunningServer server;
  ASSERT_TRUE(server.ok());
  ASSERT_TRUE(LoadIssueContainer(server.store, path, IssueFolder("mag", "7"), "0",
                                 Ownership::Owned, "", ""));
  std::vector<PackageFile> other = files;
  for (PackageFile& f : other) f.data = std::string(f.data.size() + 5, 'z');
  WriteIssue(dir / "new.exe", other);
  ASSERT_EQ(std::rename((dir / "new.exe").c_str(), path.c_str()), 0);
  EXPECT_EQ(Body(Get(server.port, Request("p2.jpg"))), files[5].data);
  ASSERT_EQ(::unlink(path.c_str()), 0);
  EXPECT_EQ(Body(Get(server.port, Request("p1.jpg"))), files[4].data);
}

// The opening of another issue clears the store while mapped pages are on their way: each reply
// is the whole page or "404", never bytes of a mapping already gone (the sanitizer build
// reports any read of unmapped memory as a crash).
TEST(OpenIssueTest, AClearDuringSendsFromTheMappingNeverUnmapsBytesBeingSent) {
  TempDir dir;
  const std::vector<PackageFile> files = IssueFiles();
  const std::string path = dir / "issue.exe";
  WriteIssue(path, files);
  RunningServer server;
  ASSERT_TRUE(server.ok());
  const auto load = [&] {
    return LoadIssueContainer(server.store, path, IssueFolder("mag", "7"), "0", Ownership::Owned,
                              "", "");
  };
  ASSERT_TRUE(load());
  std::atomic<bool> done{false};
  std::atomic<int> clears{0};
  std::thread opener([&] {
    while (!done) {
      server.store.Clear();
      ++clears;
      load();
      std::this_thread::yield();
    }
  });
  std::atomic<int> whole{0}, missing{0}, wrong{0};
  std::vector<std::thread> clients;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  for (int t = 0; t < 3; ++t) {
    clients.emplace_back([&] {
      for (int i = 0; i < 100 || (clears < 20 && std::chrono::steady_clock::now() < deadline); ++i) {
        const std::string reply = Get(server.port, Request("p2.jpg"));
        const std::string status = StatusLine(reply);
        if (status == "HTTP/1.0 200 OK" && Body(reply) == files[5].data) {
          ++whole;
        } else if (status == "HTTP/1.0 404 Not Found") {
          ++missing;
        } else {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& c : clients) c.join();
  done = true;
  opener.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(whole.load(), 0);
  EXPECT_GT(clears.load(), 10);
}

// The directory is read through a reader: only its trailer and entries, and a reader that fails
// (a file that shrank under it) refuses the package.
TEST(OpenIssueTest, ThePackageDirectoryIsReadThroughAReader) {
  const std::string package = BuildFolderPackage(IssueFiles());
  std::vector<std::pair<std::uint64_t, std::size_t>> reads;
  const PackageReader reader = [&](std::uint64_t offset, std::size_t size, char* out) {
    reads.emplace_back(offset, size);
    if (offset > package.size() || size > package.size() - offset) return false;
    std::memcpy(out, package.data() + offset, size);
    return true;
  };
  std::vector<PackageEntry> viaReader, viaMemory;
  ASSERT_EQ(ReadFolderPackage(package.size(), reader, viaReader), PackageStatus::Ok);
  ASSERT_EQ(ReadFolderPackage(package, viaMemory), PackageStatus::Ok);
  ASSERT_EQ(viaReader.size(), viaMemory.size());
  for (std::size_t i = 0; i < viaReader.size(); ++i) {
    EXPECT_EQ(viaReader[i].name, viaMemory[i].name);
    EXPECT_EQ(viaReader[i].offset, viaMemory[i].offset);
    EXPECT_EQ(viaReader[i].size, viaMemory[i].size);
  }
  // The trailer, then the directory: 12 + 7 x 264 bytes of a package of more than a megabyte.
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].second, kPackageTrailerSize);
  EXPECT_EQ(reads[1].second, 7 * kPackageEntrySize);

  for (int failing : {0, 1}) {
    SCOPED_TRACE(failing);
    int call = 0;
    const PackageReader shrinking = [&](std::uint64_t offset, std::size_t size, char* out) {
      if (call++ == failing) return false;
      return reader(offset, size, out);
    };
    std::vector<PackageEntry> entries;
    EXPECT_EQ(ReadFolderPackage(package.size(), shrinking, entries), PackageStatus::ReadFailed);
    EXPECT_TRUE(entries.empty());
  }
}

}  // namespace
