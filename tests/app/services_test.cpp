// The program's services as the main window starts them.
#include "app/ProgramServices.h"
#include "content/MyMemFile.h"
#include "download/DownLoadManager.h"
#include "store/ShelfLists.h"
#include "tests/support/TestSupport.h"
#include "web/KelvHtmlView.h"

#include <gtest/gtest.h>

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

}  // namespace
