// The program's entry: the application object runs the start-up and the main window; when it
// returns, the process ends without waiting long for anything that still runs.
//
//   muravel                  start (a second start raises the running window)
//   muravel -p ISSUE_FILE    also open that issue file ("-p" and the path may be one argument)
#include "app/HtmlNivoraApp.h"
#include "app/MainEventSink.h"
#include "app/ProgramServices.h"
#include "app/PageParts.h"
#include "base/AppPaths.h"
#include "download/DownLoadManager.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "store/ConfigFile.h"
#include "store/ShelfLists.h"
#include "update/ProgramCopy.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// How long the end waits for workers before the process simply ends.
constexpr auto kEndWait = std::chrono::seconds(2);

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(platform::Utf8ToSystem(argv[i]));
  platform::ui::SetApplicationId(kApplicationId);
  if (!platform::ui::Initialise()) {
    std::fprintf(stderr, "muravel: no display to show the window on (is DISPLAY set?)\n");
    return 1;
  }
  CAppPaths::Instance().SetConfigStore(&CConfigFile::Instance());
  // The sink outlives every worker: once the window ends it drops their events.
  CDownLoadManager& downloads = CDownLoadManager::Instance();
  downloads.SetEventSink(&CMainEventSink::Instance());

  // The embedded server's port: 8024, or MURAVEL_LOOPBACK_PORT (0: a free one) so that tests
  // and a second copy under test do not meet on the production port.
  ProgramServicesTunables serviceTunables;
  if (const char* port = std::getenv("MURAVEL_LOOPBACK_PORT"); port && *port)
    serviceTunables.server.port = std::atoi(port);
  CProgramServices services(CShelfLists::Instance(), downloads, serviceTunables);
  CPageParts parts;
  CProgramStartup startup(services);
  CHtmlNivoraApp app(parts, services, startup);
  app.InitInstance(args);

  // The end never hangs: workers still running (the system close does not stop transfers,
  // whose ".temp" files resume at the next start) are left to the end of the process.
  CMainEventSink::Instance().Close();
  bool idle = downloads.WaitForIdle(std::chrono::milliseconds(0));
  if (!idle) {
    downloads.StopAllTransfers(StopMode::NoWait);
    idle = downloads.WaitForIdle(kEndWait);
  }
  idle = services.WaitForUpdateCheck(kEndWait) && idle;
  idle = WaitForProgramCopy(kEndWait) && idle;
  // Progress not written yet (it is written at most once a second) goes to disk now.
  CShelfLists::Instance().Flush();
  if (!idle) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}
