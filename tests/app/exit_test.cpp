// The tray's exit while five transfers flood the window with progress: it ends in bounded time,
// every worker has ended, and every partial file stays ".temp" for the next start.
#include "app/HtmlNivoraDlg.h"
#include "app/MainEventSink.h"
#include "app/ProgramServices.h"
#include "download/DownLoadManager.h"
#include "platform/headless/headless.h"
#include "store/ShelfLists.h"
#include "store/UserInfo.h"
#include "tests/app/AppFakes.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace apptest;
using namespace platform;
using namespace std::chrono_literals;

// The services of the program, without the update check (it would ask the real store).
class QuietServices : public CProgramServices {
 public:
  using CProgramServices::CProgramServices;
  void StartUpdateCheck() override {}
};

TEST(ExitDuringDownloads, TheTrayExitEndsWithinFiveSecondsAndKeepsEveryTempFile) {
  testsupport::TempDir dir;
  std::filesystem::create_directories(dir / "peer/files");
  std::filesystem::create_directories(dir / "down");
  // Five files that take far longer than the test to arrive.
  const std::string piece(4 << 20, 'x');
  for (int i = 1; i <= 5; ++i) testsupport::WriteFileOrDie(dir / ("peer/files/f" + std::to_string(i)), piece);
  const int port = testsupport::FreeLoopbackPort();
  testsupport::ChildProcess peer;
  ASSERT_TRUE(peer.Start({"python3", testsupport::SourceDir() + "/tests/peers/download_peer.py",
                          "--port", std::to_string(port), "--root", dir / "peer"}));
  ASSERT_TRUE(testsupport::WaitForPort(port, 20s));

  CShelfLists shelf(ShelfFiles{dir / "BookShelf.xml", dir / "MagShelf.xml",
                               dir / "BookNewRead.xml", dir / "MagNewRead.xml"});
  DownloadTunables tunables;
  tunables.apiServer = "http://127.0.0.1:" + std::to_string(port);
  tunables.downloadFolder = dir / "down/";
  tunables.imagesFolder = dir / "Images";
  tunables.bookClassFile = dir / "BookClass.xml";
  tunables.magClassFile = dir / "MagClass.xml";
  tunables.progressInterval = 1ms;  // a flood of progress events
  tunables.http.progressDelayMs = 0;
  std::vector<MagInfoPtr> records;
  for (int i = 1; i <= 5; ++i) {
    auto record = std::make_shared<CMagInfo>();
    record->pid = "7" + std::to_string(i);
    record->type = "mag";
    record->name = "Flood";
    record->date = "2026";
    record->load_url = tunables.apiServer + "/files/f" + std::to_string(i) + "?rate=300000";
    record->savepath =
        CDownLoadManager::MakeSavePath(tunables.downloadFolder, record->name, record->date, record->pid);
    record->down = kDownWaiting;
    ASSERT_TRUE(shelf.AddRecord(record, "mag", InsertAt::Back));
    records.push_back(record);
  }
  shelf.SaveList("mag");

  CMainEventSink::Instance().Reopen();
  auto downloads = std::make_unique<CDownLoadManager>(shelf, tunables);
  downloads->SetEventSink(&CMainEventSink::Instance());
  ProgramServicesTunables serviceTunables;
  serviceTunables.server.port = 0;
  QuietServices services(shelf, *downloads, serviceTunables);
  Journal journal;
  FakeParts parts(journal);
  CUserInfo::Instance().ClearUser();  // no account: the bookshelf is shown, progress reaches it

  headless::UiThread loop;
  std::unique_ptr<CHtmlNivoraDlg> dlg;
  ui::InvokeOnUiThread([&] {
    dlg = std::make_unique<CHtmlNivoraDlg>(parts, services);
    ASSERT_TRUE(dlg->Create());
  });
  ASSERT_TRUE(dlg);
  // The lists load on a thread of their own; the waiting downloads start once they are in.
  bool listsIn = false;
  for (const auto listsDeadline = std::chrono::steady_clock::now() + 30s;
       !listsIn && std::chrono::steady_clock::now() < listsDeadline;
       std::this_thread::sleep_for(10ms)) {
    ui::InvokeOnUiThread([&] { listsIn = dlg->ShelfListsLoaded(); });
  }
  ASSERT_TRUE(listsIn);
  EXPECT_EQ(downloads->GetActiveCount(), 5);
  // Wait until the flood is on: progress of every transfer has reached the bookshelf.
  const auto floodDeadline = std::chrono::steady_clock::now() + 30s;
  std::size_t progress = 0;
  while (std::chrono::steady_clock::now() < floodDeadline) {
    ui::InvokeOnUiThread([&] {
      progress = static_cast<std::size_t>(std::count_if(journal.begin(), journal.end(), [](const std::string& e) {
        return e.rfind("shelf.ShowProgress(", 0) == 0;
      }));
    });
    if (progress >= 100) break;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_GE(progress, 100u);

  const auto start = std::chrono::steady_clock::now();
  headless::ChooseTrayCommand(CMD_TRAY_EXIT);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, 5s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  ui::InvokeOnUiThread([&] { EXPECT_EQ(dlg->EndCode(), 1); });
  EXPECT_TRUE(downloads->WaitForIdle(0ms)) << "a worker still runs after the exit";
  for (const MagInfoPtr& record : records) {
    EXPECT_TRUE(std::filesystem::exists(record->savepath + ".temp")) << record->pid;
    EXPECT_FALSE(std::filesystem::exists(record->savepath)) << record->pid;
  }
  // Events after the end are dropped, never delivered to a window.
  std::size_t before = 0, after = 0;
  ui::InvokeOnUiThread([&] { before = journal.size(); });
  std::thread late([] {
    CMainEventSink::Instance().SendEvent(DownloadProgressEvent{"71", "mag", "50"});
  });
  late.join();
  ui::InvokeOnUiThread([&] { after = journal.size(); });
  EXPECT_EQ(after, before);
  ui::InvokeOnUiThread([&] { dlg.reset(); });
  downloads.reset();
  CMainEventSink::Instance().Reopen();
}

}  // namespace
