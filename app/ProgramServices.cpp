#include "app/ProgramServices.h"
#include "app/DesktopNotices.h"
#include "app/Shortcuts.h"

#include "base/AppPaths.h"
#include "base/FileUtil.h"
#include "content/MyMemFile.h"
#include "download/DownLoadManager.h"
#include "platform/fs.h"
#include "platform/shell.h"
#include "platform/text.h"
#include "store/ShelfLists.h"
#include "update/AutoUpdate.h"
#include "update/ProgramCopy.h"
#include "platform/ui.h"
#include "web/AppEvents.h"
#include "web/KelvHtmlView.h"

#include <future>

namespace {

// The icon sizes the build makes; the largest is the one launchers name.
constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

}  // namespace

CProgramServices::CProgramServices()
    : CProgramServices(CShelfLists::Instance(), CDownLoadManager::Instance()) {}

CProgramServices::CProgramServices(CShelfLists& shelf, CDownLoadManager& downloads,
                                   ProgramServicesTunables tunables)
    : m_shelf(shelf),
      m_downloads(downloads),
      m_tunables(std::move(tunables)),
      m_updateDone(std::make_shared<std::atomic<bool>>(true)) {
  // The first failure of a run of failing saves is told to the user, from the loop: a failure
  // at start shows once the window is up, and a worker never waits for the window.
  m_shelf.SetSaveListener([](ShelfSaveNews news, const ShelfSaveFailure& failure) {
    if (news != ShelfSaveNews::Failing) return;
    ShelfNotSavedEvent event{failure.folder, failure.cause};
    platform::ui::PostToUiThread([event] { SendAppEvent(event); });
  });
}

CProgramServices::~CProgramServices() {
  m_shelf.SetSaveListener(nullptr);
  // A load of the lists ends by itself: it waits for nobody.
  if (m_listsLoader.joinable()) m_listsLoader.join();
  // A check still running after the bounded waits is left to the end of the process.
  if (m_update.joinable()) {
    if (*m_updateDone)
      m_update.join();
    else
      m_update.detach();
  }
}

std::string CProgramServices::IconFolder() const {
  return CAppPaths::Instance().ExeFilesFolder + "/icons/";
}

void CProgramServices::InstallIcons() {
  const std::string largest = IconFolder() + "muravel-256.png";
  if (!CFileUtil::FileExists(largest)) {
    platform::fs::CreateFolders(IconFolder());
    ExtractResource(kIconResource, IconFolder(), ResourceKind::Package);
  }
  // An installed program's icon is in the icon theme under the application id: entries name it
  // there, so that they keep working when the program file moves with an update.
  if (platform::shell::HasThemeIcon(kApplicationId))
    platform::shell::SetEntryIcon(kApplicationId);
  else if (CFileUtil::FileExists(largest))
    platform::shell::SetEntryIcon(largest);
}

std::string CProgramServices::IconPath() {
  const std::string path = IconFolder() + "muravel-64.png";
  return CFileUtil::FileExists(path) ? path : std::string();
}

std::vector<std::string> CProgramServices::IconPaths() {
  std::vector<std::string> paths;
  for (int size : kIconSizes) {
    const std::string path = IconFolder() + "muravel-" + std::to_string(size) + ".png";
    if (CFileUtil::FileExists(path)) paths.push_back(path);
  }
  return paths;
}

void CProgramServices::LoadShelfLists(std::function<void()> loaded) {
  if (m_listsLoader.joinable()) m_listsLoader.join();
  std::promise<void> holding;
  std::future<void> held = holding.get_future();
  // A big shelf takes a while to read: the window is made and paints meanwhile.
  m_listsLoader = std::thread([this, holding = std::move(holding),
                               loaded = std::move(loaded)]() mutable {
    std::unique_lock<std::recursive_mutex> hold = m_shelf.LockLists();
    holding.set_value();
    m_shelf.LoadAllLists();
    hold.unlock();
    if (loaded) loaded();
  });
  held.wait();
}

void CProgramServices::CheckDataFolder() { m_shelf.CheckFolder(); }

bool CProgramServices::StartServer() {
  CMyMemFile& server = CMyMemFile::Instance();
  if (!server.StartServer(m_tunables.server)) return false;
  // The issue pages the server gives get the bridge at the port it really listens on (a
  // configured port of 0 picks a free one); the page views are made after this.
  HtmlViewTunables views = GetHtmlViewTunables();
  views.loopbackPort = server.Server().Port();
  SetHtmlViewTunables(std::move(views));
  return true;
}

void CProgramServices::StartQueuedDownloads(int count) {
  for (int i = 0; i < count && m_downloads.StartNextQueued(); ++i) {
  }
}

void CProgramServices::FetchCategories() { m_downloads.FetchCategories(); }

void CProgramServices::StartUpdateCheck() {
  if (m_update.joinable()) return;
  // Owned here (not detached), so that the end of the program knows whether it still runs.
  m_updateDone = std::make_shared<std::atomic<bool>>(false);
  m_update = std::thread([done = m_updateDone] {
    RunUpdateCheck();
    *done = true;
  });
}

bool CProgramServices::WaitForUpdateCheck(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!*m_updateDone && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (*m_updateDone && m_update.joinable()) m_update.join();
  return *m_updateDone;
}

bool CProgramServices::RequestDownload(const std::string& type, const std::string& pid,
                                       const std::string& extra) {
  return m_downloads.RequestDownload(type, pid, extra);
}

bool CProgramServices::StopAllTransfersAndWait() {
  m_downloads.StopAllTransfers(StopMode::NoWait);
  // No worker waits for the window's thread (its events are posted): a plain bounded wait.
  return m_downloads.WaitForIdle(m_tunables.stopWait);
}

std::unique_lock<std::recursive_mutex> CProgramServices::LockShelf() {
  return m_shelf.LockLists();
}

void CProgramServices::AddRecentRead(const MagInfoPtr& record) {
  if (record) m_shelf.AddRecentRead(record);
}

bool CProgramServices::FileExists(const std::string& path) { return CFileUtil::FileExists(path); }

MagInfoPtr CProgramServices::FindShelfRecord(const std::string& type, const std::string& pid) {
  return m_shelf.FindRecord(type, pid);
}

std::string CProgramServices::GetConfigValue(const std::string& key) {
  return CAppPaths::Instance().GetConfigValue(key);
}

void CProgramServices::OfferShortcuts() {
  ::OfferShortcuts(CAppPaths::Instance(), CAppPaths::Instance().ModuleFolder);
}

std::string CProgramServices::DataFolder() { return CAppPaths::Instance().GetDataFolderPath(); }

std::string CProgramServices::SkinFolder() { return CAppPaths::Instance().GetSkinFolderPath(); }

bool CProgramStartup::CheckReaderVersion() { return ::CheckReaderVersion(m_ownIssue); }

void CProgramStartup::ExtractSharedResources() {
  ::ExtractSharedResources();
  m_services.InstallIcons();
}

bool CProgramStartup::IsFirstOpenOfSelf() { return m_ownIssue.IsFirstOpenOfSelf(); }

std::string CProgramStartup::OwnProgramPath() { return CFileUtil::GetModulePath(); }
