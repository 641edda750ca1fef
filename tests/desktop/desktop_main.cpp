// The desktop tests' main: the process's main thread is the user-interface thread.
#include "platform/instance.h"
#include "tests/desktop/DesktopTest.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace desktoptest {

// Uses MURAVEL_TEST_OUTPUT if set, else the build folder's test-output. The mkdir result is
// ignored, so an existing folder is fine; if it cannot be made, the later file writes fail
// instead.
std::string OutputPath(const std::string& name) {
  const char* dir = std::getenv("MURAVEL_TEST_OUTPUT");
  std::string base = dir ? dir : MURAVEL_BINARY_DIR "/test-output";
  ::mkdir(base.c_str(), 0755);
  return base + "/" + name;
}

std::string WritePage(const testsupport::TempDir& dir, const std::string& name,
                      const std::string& html) {
  testsupport::WriteFileOrDie(dir / name, html);
  return FolderPrefix(dir) + name;
}

// The trailing slash lets a page name be appended directly, as WritePage does.
std::string FolderPrefix(const testsupport::TempDir& dir) { return "file://" + dir.path() + "/"; }

AutomationClient::AutomationClient(const std::string& path) {
  m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // At most size-1 bytes are copied, and the zeroed address keeps the last byte zero, so a longer
  // path is cut short.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  // m_ok reflects only the connect; if the socket call failed, connect on -1 fails too.
  m_ok = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  // A 10-second receive timeout stops Ask from waiting forever on a silent server.
  timeval tv{10, 0};
  ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

AutomationClient::~AutomationClient() { ::close(m_fd); }

std::string AutomationClient::Ask(const std::string& line) {
  const std::string out = line + "\n";
  // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. A failed send yields
  // an empty answer.
  if (::send(m_fd, out.data(), out.size(), MSG_NOSIGNAL) < 0) return {};
  std::string answer;
  char c;
  while (::recv(m_fd, &c, 1, 0) == 1 && c != '\n') answer += c;
  return answer;
}

bool Screenshot(platform::ui::Window& window, const std::string& path) {
  return platform::ui::SaveScreenshot(window, path);
}

}  // namespace desktoptest

// The second start of the instance test: 0 when the running instance took the raise request and
// the text, 2 when the lock was free, 3 when nobody listened.
int InstanceClient(const char* text) {
  const auto lock = platform::instance::AcquireInstanceLock("muravel3.0");
  if (!lock.alreadyHeld) return 2;
  if (!platform::instance::RaiseRunningInstance("muravel3.0")) return 3;
  // 4 means the lock was held and the raise succeeded, but the text could not be sent.
  if (!platform::instance::SendCopyDataToRunningInstance("muravel3.0", 0, text)) return 4;
  return 0;
}

int main(int argc, char** argv) {
  // The instance test starts this binary again with these two arguments. That run needs neither
  // gtest nor a display, so it is handled first.
  if (argc == 3 && std::strcmp(argv[1], "--instance-client") == 0) return InstanceClient(argv[2]);
  testing::InitGoogleTest(&argc, argv);
  if (!platform::ui::Initialise()) {
    fprintf(stderr, "desktop tests: no display\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
