// The program's services as the main window starts them.
#include "app/ProgramServices.h"
#include "content/MyMemFile.h"
#include "download/DownLoadManager.h"
#include "store/ShelfLists.h"
#include "tests/support/TestSupport.h"
#include "web/KelvHtmlView.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

// A server on a port picked at start (0, as tests and a second copy use) gives its issue pages
// to views that must trust that port, not the production one: otherwise the view pages
// lose the bridge and their close, shelf and login buttons do nothing.
TEST(ProgramServices, TheServerPortItListensOnIsTheOneThePageViewsTrust) {
  testsupport::TempDir dir;
  CShelfLists shelf(ShelfFiles{dir / "BookShelf.xml", dir / "MagShelf.xml",
                               dir / "BookNewRead.xml", dir / "MagNewRead.xml"});
  DownloadTunables downloadTunables;
  downloadTunables.downloadFolder = dir / "down/";
  CDownLoadManager downloads(shelf, downloadTunables);
  ProgramServicesTunables tunables;
  tunables.server.port = 0;
  tunables.server.selfTest = SelfTest::Skip;
  SetHtmlViewTunables({});
  CProgramServices services(shelf, downloads, tunables);
  ASSERT_TRUE(services.StartServer());
  const int port = CMyMemFile::Instance().Server().Port();
  EXPECT_GT(port, 0);
  EXPECT_EQ(GetHtmlViewTunables().loopbackPort, port);
  CMyMemFile::Instance().Server().Stop();
  SetHtmlViewTunables({});
}

// The lists load on a thread of their own, yet nobody sees them half read: the call returns once
// the load holds them, a use right after waits for the load, and a record added then joins the
// whole list instead of being saved over it.
TEST(ProgramServices, TheListsLoadOffTheCallersThreadAndAUseRightAfterWaitsForThem) {
  testsupport::TempDir dir;
  const ShelfFiles files{dir / "BookShelf.xml", dir / "MagShelf.xml", dir / "BookNewRead.xml",
                         dir / "MagNewRead.xml"};
  constexpr int kRecords = 3000;
  {
    MagList list;
    for (int i = 0; i < kRecords; ++i) {
      auto record = std::make_shared<CMagInfo>();
      record->pid = std::to_string(100000 + i);
      record->type = "mag";
      record->name = "Shelf " + std::to_string(i);
      list.push_back(record);
    }
    testsupport::WriteFileOrDie(files.mag, CShelfLists::WriteBooklistXml(list));
  }
  CShelfLists shelf(files);
  DownloadTunables downloadTunables;
  downloadTunables.downloadFolder = dir / "down/";
  CDownLoadManager downloads(shelf, downloadTunables);
  CProgramServices services(shelf, downloads, ProgramServicesTunables{});
  std::atomic<int> loaded{0};
  std::atomic<bool> onOtherThread{false};
  const std::thread::id caller = std::this_thread::get_id();
  services.LoadShelfLists([&] {
    onOtherThread = std::this_thread::get_id() != caller;
    ++loaded;
  });
  auto added = std::make_shared<CMagInfo>();
  added->pid = "999";
  added->type = "mag";
  EXPECT_TRUE(shelf.AddRecord(added, "mag", InsertAt::Front));
  EXPECT_EQ(shelf.GetList("mag").size(), static_cast<std::size_t>(kRecords + 1));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (loaded == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(loaded.load(), 1);
  EXPECT_TRUE(onOtherThread);
  CShelfLists reread(files);
  reread.LoadAllLists();
  EXPECT_EQ(reread.GetList("mag").size(), static_cast<std::size_t>(kRecords + 1));
}

}  // namespace
