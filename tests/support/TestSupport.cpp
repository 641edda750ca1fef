/*
 * Implements the test helpers. It provides a mkdtemp folder removed recursively on destruction,
 * guards that put back an environment variable or the system code page, and whole-file reads and
 * writes that record a test failure on error. It also probes loopback ports, runs a forked child
 * in its own process group, which Stop ends with SIGTERM and then SIGKILL, and reads heap and
 * resident memory figures. Every loop that waits polls against a steady_clock deadline, so a wait
 * never runs longer than its timeout plus one sleep.
 */
#include "tests/support/TestSupport.h"

#include "platform/text.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <malloc.h>
#include <sanitizer/allocator_interface.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace testsupport {

// The folder is taken from TMPDIR when that is set and not empty, and from /tmp otherwise. mkdtemp
// rewrites the six X characters in place, so it needs a writable NUL-terminated buffer rather than
// the string's own data. On failure m_path stays empty, and the destructor then removes nothing.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/muravel-test-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) {
    ADD_FAILURE() << "mkdtemp failed";
    return;
  }
  m_path = buf.data();
}

// The error_code overload is used so that a folder that cannot be removed never throws out of a
// destructor.
TempDir::~TempDir() {
  if (m_path.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::operator/(std::string_view name) const {
  return m_path + "/" + std::string(name);
}

// Whether the variable existed is stored apart from its value, so the destructor can tell "was
// unset" from "was set to empty" and restore the right one.
ScopedEnv::ScopedEnv(const char* name, const char* value) : m_name(name) {
  const char* old = std::getenv(name);
  m_hadOld = old != nullptr;
  if (old) m_old = old;
  if (value) ::setenv(name, value, 1);
  else ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (m_hadOld) ::setenv(m_name.c_str(), m_old.c_str(), 1);
  else ::unsetenv(m_name.c_str());
}

// The old code page is captured in the initializer list, before the body changes it, so the
// destructor restores the value that was in force before.
ScopedCodePage::ScopedCodePage(int codePage) : m_old(platform::GetSystemCodePage()) {
  platform::SetSystemCodePage(codePage);
}

ScopedCodePage::~ScopedCodePage() { platform::SetSystemCodePage(m_old); }

// The file is opened in binary mode, so the bytes come back unchanged. The check uses EXPECT
// because gtest's fatal ASSERT cannot return from a function that returns a value. On failure the
// test is marked failed and an empty string is returned.
std::string ReadFileOrDie(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The file is truncated, so it holds exactly `data`. On failure ASSERT returns only from this
// helper: the calling test goes on, already marked failed.
void WriteFileOrDie(const std::string& path, std::string_view data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  ASSERT_TRUE(out.good()) << "cannot write " << path;
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Binding to port 0 lets the kernel pick an unused port, which getsockname reads back before the
// socket is closed. Another process can take the port before the caller binds it. The function
// returns 0 when socket or bind fails.
int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

ChildProcess::~ChildProcess() { Stop(); }

// The argument pointers point into the caller's strings, which is enough because the child calls
// exec at once. setpgid makes the child lead its own process group, so Stop can signal the group
// and reach the processes it starts. Exit code 127 marks an exec that failed.
bool ChildProcess::Start(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::setpgid(0, 0);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  m_pid = pid;
  return true;
}

// waitpid is polled with WNOHANG every 10 ms. An exit gives its status, and a death by signal
// gives 128 plus the signal number, so SIGKILL (9) gives 137. m_pid is reset once the child is
// reaped, which makes a later Stop do nothing. At the deadline the function returns -1 and leaves
// the child running.
int ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (m_pid < 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
      m_pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The signal goes to the group, which reaches the child's own children, and to the pid itself, in
// case the child has not yet run setpgid. If the child is not reaped within a second, SIGKILL
// follows, with up to five more seconds to reap it. m_pid is cleared in any case.
void ChildProcess::Stop() {
  if (m_pid < 0) return;
  ::kill(-m_pid, SIGTERM);
  ::kill(m_pid, SIGTERM);
  if (Wait(std::chrono::milliseconds(1000)) != -1) return;
  ::kill(-m_pid, SIGKILL);
  ::kill(m_pid, SIGKILL);
  Wait(std::chrono::milliseconds(5000));
  m_pid = -1;
}

// A fresh socket is created for each attempt and closed straight away. A refused connect is
// retried every 20 ms until the deadline passes.
bool WaitForPort(int port, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Both folders come from macros set when the tests are built.
std::string SourceDir() { return MURAVEL_SOURCE_DIR; }
std::string BinaryDir() { return MURAVEL_BINARY_DIR; }

}  // namespace testsupport

namespace testsupport {

// In sanitized builds the sanitizer's allocator count is returned. Otherwise glibc's mallinfo2 is
// used, adding bytes in use in the arenas (uordblks) to bytes in mmap'ed blocks (hblkhd).
std::size_t HeapBytesInUse() {
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MURAVEL_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(MURAVEL_TEST_ASAN)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

// VmRSS is given in kB. For a line "VmRSS:   5120 kB", strtoull skips the spaces and stops at "
// kB", which gives 5120 and so 5242880 bytes. The result is 0 when the file cannot be opened or
// has no such line.
std::size_t ResidentBytes() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  std::size_t kib = 0;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "VmRSS:", 6) == 0) {
      kib = static_cast<std::size_t>(std::strtoull(line + 6, nullptr, 10));
      break;
    }
  }
  std::fclose(f);
  return kib * 1024;
}

}  // namespace testsupport
