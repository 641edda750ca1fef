/*
 * Runs RunUpdateCheck end to end against a local Python file server. UpdatePeer starts the server
 * on a free loopback port, places files and an update.xml list in its root, and counts the
 * requested paths from its log. AutoUpdateTest adds one peer to the install fixture's temporary
 * ExeFiles and Update folders and points the tunables' list URL at it. The tests then check which
 * paths were asked for, which files exist under both folders and what Version.ini records. A last
 * test calls ParseUpdateList directly.
 */
#include "update/AutoUpdate.h"

#include "platform/text.h"

#include "tests/support/TestSupport.h"
#include "tests/update/InstallFixture.h"
#include "tests/update/PackageFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

using testsupport::ChildProcess;
using testsupport::ReadFileOrDie;
using testsupport::WriteFileOrDie;
using updatetest::MakePackage;

namespace {

// One file of a list as the tests write it.
struct ListedFile {
  std::string name;
  // The tests use 1 for a package unpacked into ExeFiles/<name>_<version>, 0 for a single file put
  // in ExeFiles/<version>/<name>, and 2 for a file that is only downloaded into Update.
  std::string type;
  std::string version;
  std::string url;  // relative to the peer's base when it starts with "/"
};

// A certificate and its key, for a peer that speaks HTTPS.
struct TlsPair {
  std::string certificate, key;
};

// The update tests' peer: a Python file server on a free loopback port that logs every path;
// with a certificate pair it speaks HTTPS. `name` tells its folder and log apart in `dir`.
class UpdatePeer {
 public:
  // Members are initialized in declaration order, so m_port exists before the body builds the
  // command line. The log is truncated first, so Hits counts only this peer's requests. started()
  // stays false when the process cannot be forked or nothing listens on the port within 20
  // seconds, for example when the port was taken after FreeLoopbackPort chose it.
  explicit UpdatePeer(const testsupport::TempDir& dir, const std::string& name = "peer",
                      const std::optional<TlsPair>& tls = std::nullopt)
      : m_root(dir / name), m_log(dir / (name + ".log")), m_port(testsupport::FreeLoopbackPort()),
        m_scheme(tls ? "https" : "http") {
    std::filesystem::create_directories(m_root);
    WriteFileOrDie(m_log, "");
    std::vector<std::string> argv = {"python3",
                                     testsupport::SourceDir() + "/tests/peers/update_peer.py",
                                     "--port", std::to_string(m_port), "--root", m_root, "--log",
                                     m_log};
    if (tls) argv.insert(argv.end(), {"--tls-cert", tls->certificate, "--tls-key", tls->key});
    m_started = m_process.Start(argv) && testsupport::WaitForPort(m_port, std::chrono::seconds(20));
  }
  bool started() const { return m_started; }
  std::string base() const { return m_scheme + "://127.0.0.1:" + std::to_string(m_port); }
  void Serve(const std::string& name, std::string_view bytes) const {
    WriteFileOrDie(m_root + "/" + name, bytes);
  }
  // Each entry is written on one CRLF-terminated line with mode 0. A URL that starts with "/" is
  // prefixed with base(); any other URL is written as given.
  void ServeList(const std::vector<ListedFile>& files) const {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<files>\r\n";
    for (const ListedFile& f : files) {
      xml += "<file><file_name>" + f.name + "</file_name><file_type>" + f.type +
             "</file_type><version>" + f.version + "</version><url>" +
             (f.url.starts_with("/") ? base() + f.url : f.url) + "</url><mode>0</mode></file>\r\n";
    }
    Serve("update.xml", xml + "</files>\r\n");
  }
  // How often a path was asked for.
  int Hits(const std::string& path) const {
    const std::string log = ReadFileOrDie(m_log);
    int n = 0;
    for (std::size_t at = log.find(path + "\n"); at != std::string::npos;
         at = log.find(path + "\n", at + 1)) {
      if (at == 0 || log[at - 1] == '\n') ++n;
    }
    return n;
  }

 private:
  std::string m_root;
  std::string m_log;
  int m_port;
  std::string m_scheme;
  ChildProcess m_process;
  bool m_started = false;
};

// The base fixture is built first, so the paths object already points at the temporary folders
// before the peer starts. SetUp fails the test at once when the peer is not running. Both HTTP
// timeouts are five seconds, so a stalled request ends the test instead of hanging it.
class AutoUpdateTest : public updatetest::InstallTest {
 protected:
  AutoUpdateTest() : m_peer(m_dir) {
    m_tunables.listUrl = m_peer.base() + "/update.xml";
    m_tunables.http.connectTimeoutMs = 5000;
    m_tunables.http.receiveIdleTimeoutMs = 5000;
  }
  void SetUp() override { ASSERT_TRUE(m_peer.started()); }

  UpdatePeer m_peer;
  UpdateTunables m_tunables;
};

// data is listed at 2005 and recorded at 2005, so it is neither fetched nor installed. skin has no
// record, which counts as 0, so 2006 is newer. The backslash in "img\\bg.png" becomes a subfolder.
// The single file is expected under the spelling Read.Swf as well. Update keeps each download as
// name.version. The second run fetches nothing again.
TEST_F(AutoUpdateTest, InstallsWhatIsNewerAndLeavesTheRest) {
  m_peer.Serve("skin.pkg", MakePackage({{"MainSkin.xml", "<skin v2/>"}, {"img\\bg.png", "BG"}}));
  m_peer.Serve("data.pkg", MakePackage({{"Bookshelf.html", "old"}}));
  m_peer.Serve("movie", "movie v7");
  m_peer.ServeList({{"skin", "1", "2006", "/skin.pkg"},
                    {"data", "1", "2005", "/data.pkg"},
                    {"read.swf", "0", "7", "/movie"}});
  record("data", 2005);  // equal: neither downloaded nor installed; "skin" is missing: 0

  EXPECT_EQ(RunUpdateCheck(m_tunables), 1);
  EXPECT_EQ(m_peer.Hits("/data.pkg"), 0);
  EXPECT_EQ(m_peer.Hits("/skin.pkg"), 1);
  EXPECT_EQ(FilesBelow(exeFiles("skin_2006")),
            (std::vector<std::string>{"MainSkin.xml", "img/bg.png"}));
  EXPECT_EQ(ReadFileOrDie(exeFiles("skin_2006/img/bg.png")), "BG");
  EXPECT_EQ(recorded("skin"), "2006");
  EXPECT_EQ(recorded("data"), "2005");
  EXPECT_FALSE(std::filesystem::exists(exeFiles("data_2005")));
  EXPECT_EQ(ReadFileOrDie(exeFiles("7/read.swf")), "movie v7");
  EXPECT_EQ(ReadFileOrDie(exeFiles("7/Read.Swf")), "movie v7");
  EXPECT_EQ(recorded("read.swf"), "7");
  EXPECT_EQ(FilesBelow(updateFolder()), (std::vector<std::string>{"read.swf.7", "skin.2006"}));

  // The next start finds everything installed and downloads nothing.
  EXPECT_EQ(RunUpdateCheck(m_tunables), 1);
  EXPECT_EQ(m_peer.Hits("/skin.pkg"), 1);
  EXPECT_EQ(m_peer.Hits("/movie"), 1);
}

// A file already in ExeFiles/8 keeps its content, yet the listed version 8 is still recorded over
// the older 5.
TEST_F(AutoUpdateTest, ASingleFileNeverOverwritesButIsRecorded) {
  std::filesystem::create_directories(exeFiles("8"));
  WriteFileOrDie(exeFiles("8/read.swf"), "the movie in use");
  m_peer.Serve("movie", "movie v8");
  m_peer.ServeList({{"read.swf", "0", "8", "/movie"}});
  record("read.swf", 5);
  EXPECT_EQ(RunUpdateCheck(m_tunables), 1);
  EXPECT_EQ(ReadFileOrDie(exeFiles("8/read.swf")), "the movie in use");
  EXPECT_EQ(recorded("read.swf"), "8");
}

// The downloaded program must carry the owner execute bit.
TEST_F(AutoUpdateTest, AProgramCopyIsInstalledStartable) {
  m_peer.Serve("program", "#!/bin/sh\nexit 0\n");
  m_peer.ServeList({{"muravel.exe", "0", "2100", "/program"}});
  EXPECT_EQ(RunUpdateCheck(m_tunables), 1);
  EXPECT_EQ(recorded("muravel.exe"), "2100");
  EXPECT_NE(std::filesystem::status(exeFiles("2100/muravel.exe")).permissions() &
                std::filesystem::perms::owner_exec,
            std::filesystem::perms::none);
}

// The refused package leaves the recorded version at 2005 and unpacks nothing under data_2007.
TEST_F(AutoUpdateTest, APackageOutOfRangeIsRefusedAndTheVersionKept) {
  m_peer.Serve("bad.pkg", MakePackage({{"Bookshelf.html", "x"}}, 5001));
  m_peer.ServeList({{"data", "1", "2007", "/bad.pkg"}});
  record("data", 2005);
  EXPECT_EQ(RunUpdateCheck(m_tunables), 1);
  EXPECT_EQ(recorded("data"), "2005");
  EXPECT_EQ(FilesBelow(exeFiles("data_2007")), std::vector<std::string>{});
}

TEST_F(AutoUpdateTest, OtherTypesAreDownloadedButNeverInstalled) {
  m_peer.Serve("tool", "tool bytes");
  m_peer.ServeList({{"AutoUpdate.exe", "2", "3", "/tool"}});
  EXPECT_EQ(RunUpdateCheck(m_tunables), 1);
  EXPECT_EQ(m_peer.Hits("/tool"), 1);
  EXPECT_EQ(ReadFileOrDie(updateFolder("AutoUpdate.exe.3")), "tool bytes");
  EXPECT_EQ(FilesBelow(exeFiles()), std::vector<std::string>{});  // not even Version.ini
}

// The missing file is requested 11 times, and then the whole check ends. The entry after it is
// never requested. Nothing is installed, not even skin: its package stays in Update as skin.2006.
// The return value is still 1.
TEST_F(AutoUpdateTest, ElevenFailedAttemptsEndTheCheckAndInstallNothing) {
  m_peer.Serve("skin.pkg", MakePackage({{"MainSkin.xml", "<skin/>"}}));
  m_peer.Serve("movie", "movie bytes");
  m_peer.ServeList({{"skin", "1", "2006", "/skin.pkg"},
                    {"read.swf", "0", "9", "/missing"},
                    {"data", "1", "2006", "/data.pkg"}});
  EXPECT_EQ(RunUpdateCheck(m_tunables), 1);
  EXPECT_EQ(m_peer.Hits("/skin.pkg"), 1);
  EXPECT_EQ(m_peer.Hits("/missing"), 11);
  EXPECT_EQ(m_peer.Hits("/data.pkg"), 0);  // the check ended before it
  EXPECT_EQ(FilesBelow(exeFiles()), std::vector<std::string>{});
  EXPECT_EQ(FilesBelow(updateFolder()), std::vector<std::string>{"skin.2006"});
}

// The path is requested 11 times and the version is still recorded. The download therefore
// succeeded on the eleventh and last allowed request.
TEST_F(AutoUpdateTest, TheEleventhAttemptStillCounts) {
  m_peer.Serve("movie", "movie bytes");
  m_peer.ServeList({{"read.swf", "0", "9", "/flaky/10/movie"}});
  EXPECT_EQ(RunUpdateCheck(m_tunables), 1);
  EXPECT_EQ(m_peer.Hits("/flaky/10/movie"), 11);
  EXPECT_EQ(recorded("read.swf"), "9");
}

// After all 11 attempts fail, nothing is left in Update and nothing is installed.
TEST_F(AutoUpdateTest, AHalfDownloadedFileIsNeverInstalled) {
  m_peer.Serve("skin.pkg", MakePackage({{"MainSkin.xml", std::string(4000, 's')}}));
  m_peer.ServeList({{"skin", "1", "2006", "/short/skin.pkg"}});
  EXPECT_EQ(RunUpdateCheck(m_tunables), 1);
  EXPECT_EQ(m_peer.Hits("/short/skin.pkg"), 11);
  EXPECT_EQ(FilesBelow(updateFolder()), std::vector<std::string>{});  // no partial file left
  EXPECT_EQ(FilesBelow(exeFiles()), std::vector<std::string>{});
}

// The expected listing shows how names are kept inside their folders. "/" in list names becomes
// "_", a ".." entry in a package becomes "__", and a leading "/" is dropped. Listing the whole
// temporary folder shows that nothing was written beside ExeFiles, Update and the peer's own
// files. The Version.ini key uses the changed name too.
TEST_F(AutoUpdateTest, NamesFromTheListStayInsideTheirFolders) {
  m_peer.Serve("evil.pkg", MakePackage({{"..\\..\\..\\outside.txt", "1"}, {"/etc/x", "2"}}));
  m_peer.Serve("evil", "3");
  m_peer.ServeList({{"../../pkg", "1", "4", "/evil.pkg"}, {"../../file", "0", "5", "/evil"}});
  EXPECT_EQ(RunUpdateCheck(m_tunables), 1);
  EXPECT_EQ(FilesBelow(m_dir.path()),
            (std::vector<std::string>{
                "ExeFiles/.._.._pkg_4/__/__/__/outside.txt", "ExeFiles/.._.._pkg_4/etc/x",
                "ExeFiles/5/.._.._file", "ExeFiles/Version.ini", "Update/.._.._file.5",
                "Update/.._.._pkg.4", "peer.log", "peer/evil", "peer/evil.pkg",
                "peer/update.xml"}));
  EXPECT_EQ(recorded(".._.._pkg"), "4");
}

// Over https the list and its packages come the same way, with the system's authorities and
// the one the tunables name (the environment's, in the program) trusted; from a server whose certificate does not verify
// nothing is asked for and nothing installed.
TEST_F(AutoUpdateTest, TheListAndItsPackagesComeOverHttps) {
  // A script writes the certificates into their own temporary folder and must exit with 0 within a
  // minute.
  testsupport::TempDir certificates;
  ChildProcess maker;
  ASSERT_TRUE(maker.Start({"python3",
                           testsupport::SourceDir() + "/tools/demo-store/demostore/authority.py",
                           "--out", certificates.path()}) &&
              maker.Wait(std::chrono::seconds(60)) == 0);
  // "server" comes last on purpose. The earlier, failing rounds expect no skin record, which would
  // be wrong once the server round has recorded 2006. Each round uses its own peer name, so its
  // log and its Hits are separate.
  for (const std::string certificate : {"unknown", "expired", "server"}) {
    SCOPED_TRACE(certificate);
    const bool verifies = certificate == "server";
    UpdatePeer peer(m_dir, "tls-" + certificate,
                    TlsPair{certificates / (certificate + ".pem"),
                            certificates / (certificate + ".key")});
    ASSERT_TRUE(peer.started());
    peer.Serve("skin.pkg", MakePackage({{"MainSkin.xml", "<skin over tls/>"}}));
    peer.ServeList({{"skin", "1", "2006", "/skin.pkg"}});
    UpdateTunables tunables = m_tunables;
    tunables.listUrl = peer.base() + "/update.xml";
    tunables.http.trust.extraAuthorityFile = certificates / "ca.pem";
    // With an unknown or expired certificate, no path is ever requested, so the log has no
    // update.xml line. The check returns 0, and skin stays unrecorded.
    EXPECT_EQ(RunUpdateCheck(tunables), verifies ? 1 : 0);
    EXPECT_EQ(peer.Hits("/update.xml"), verifies ? 1 : 0);
    EXPECT_EQ(peer.Hits("/skin.pkg"), verifies ? 1 : 0);
    EXPECT_EQ(recorded("skin"), verifies ? "2006" : "");
  }
  EXPECT_EQ(ReadFileOrDie(exeFiles("skin_2006/MainSkin.xml")), "<skin over tls/>");
}

// A list that cannot be fetched (404) gives 0. An empty list or text that is not XML gives 1 and
// does nothing. Entries named "" or " " count as nameless, so their URL is never requested.
TEST_F(AutoUpdateTest, NoListAnEmptyOneOrNamelessFilesEndQuietly) {
  EXPECT_EQ(RunUpdateCheck(m_tunables), 0);  // no update.xml: 404
  m_peer.Serve("update.xml", "<files></files>");
  EXPECT_EQ(RunUpdateCheck(m_tunables), 1);
  m_peer.Serve("update.xml", "not xml at all");
  EXPECT_EQ(RunUpdateCheck(m_tunables), 1);
  m_peer.Serve("nameless", "bytes");
  m_peer.ServeList({{"", "0", "3", "/nameless"}, {" ", "1", "3", "/nameless"}});
  EXPECT_EQ(RunUpdateCheck(m_tunables), 1);
  EXPECT_EQ(m_peer.Hits("/nameless"), 0);
  EXPECT_EQ(FilesBelow(exeFiles()), std::vector<std::string>{});
  EXPECT_EQ(FilesBelow(updateFolder()), std::vector<std::string>{});
}

TEST(ParseUpdateList, ReadsEveryFileInOrder) {
  // The name is converted to the system code page, so the test checks that the parser keeps those
  // bytes unchanged.
  const std::string gbkName = platform::Utf8ToSystem("皮肤");
  const std::string doc =
      "<?xml version=\"1.0\"?><files>"
      "<file><file_name> data </file_name><file_type>1</file_type><version>2006</version>"
      "<url>http://h/d.pkg</url><mode>1</mode></file>"
      "<other/>"
      "<file><version>12abc</version><file_name>" + gbkName + "</file_name></file>"
      "<file><file_name>big</file_name><version>99999999999</version></file>"
      "</files>";
  // Three entries are expected. The <other/> element is skipped, file_name is trimmed, and the
  // elements of a file may come in any order. A missing element gives "". version takes the
  // leading digits, so "12abc" gives 12, and 99999999999 stops at 2147483647.
  const std::vector<CUpdateInfo> list = ParseUpdateList(doc);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].file_name, "data");
  EXPECT_EQ(list[0].file_type, "1");
  EXPECT_EQ(list[0].version, 2006);
  EXPECT_EQ(list[0].url, "http://h/d.pkg");
  EXPECT_EQ(list[0].mode, "1");
  EXPECT_EQ(list[0].state, CUpdateInfo::kListed);
  EXPECT_EQ(list[1].file_name, gbkName);
  EXPECT_EQ(list[1].file_type, "");
  EXPECT_EQ(list[1].url, "");
  EXPECT_EQ(list[1].version, 12);
  EXPECT_EQ(list[2].version, 2147483647);
  EXPECT_TRUE(ParseUpdateList("<list><file/></list>").empty());
  EXPECT_TRUE(ParseUpdateList("").empty());
}

}  // namespace
