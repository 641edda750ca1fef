// The main window's services in the running program: the shelf lists, the download manager, the
// embedded server, the paths object and the update check, each the program's one instance.
#pragma once

#include "app/HtmlNivoraApp.h"
#include "app/MainWindowParts.h"
#include "content/HttpServer.h"
#include "content/IssueInfo.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

class CDownLoadManager;
class CShelfLists;

// Tunables of the services; the defaults are the production values.
struct ProgramServicesTunables {
  std::chrono::milliseconds stopWait{4000};  // the exit's wait for the workers
  ServerSettings server;                     // the embedded server (port 8024)
};

class CProgramServices : public IMainWindowServices {
 public:
  // The application icon's resource.
  static constexpr int kIconResource = 128;
  // On the program's one shelf and download manager.
  CProgramServices();
  // On the given shelf and manager (tests).
  CProgramServices(CShelfLists& shelf, CDownLoadManager& downloads,
                   ProgramServicesTunables tunables = {});
  ~CProgramServices() override;

  // Installs the icon sizes from the program file into ExeFiles/icons/ unless they are there.
  void InstallIcons();
  // Waits up to `timeout` for the update check; true when it is not running.
  bool WaitForUpdateCheck(std::chrono::milliseconds timeout);

  void LoadShelfLists(std::function<void()> loaded) override;
  void CheckDataFolder() override;
  bool StartServer() override;
  void StartQueuedDownloads(int count) override;
  void FetchCategories() override;
  void StartUpdateCheck() override;
  bool RequestDownload(const std::string& type, const std::string& pid,
                       const std::string& extra) override;
  bool StopAllTransfersAndWait() override;
  std::unique_lock<std::recursive_mutex> LockShelf() override;
  void AddRecentRead(const MagInfoPtr& record) override;
  bool FileExists(const std::string& path) override;
  std::string GetConfigValue(const std::string& key) override;
  void OfferShortcuts() override;
  std::string DataFolder() override;
  std::string SkinFolder() override;
  std::string IconPath() override;
  std::vector<std::string> IconPaths() override;
  MagInfoPtr FindShelfRecord(const std::string& type, const std::string& pid) override;

 private:
  std::string IconFolder() const;

  CShelfLists& m_shelf;
  CDownLoadManager& m_downloads;
  ProgramServicesTunables m_tunables;
  std::shared_ptr<std::atomic<bool>> m_updateDone;
  std::thread m_update;
  std::thread m_listsLoader;
};

// The start-up steps of the running program file.
class CProgramStartup : public IAppStartup {
 public:
  explicit CProgramStartup(CProgramServices& services) : m_services(services) {}
  bool CheckReaderVersion() override;
  void ExtractSharedResources() override;
  bool IsFirstOpenOfSelf() override;
  std::string OwnProgramPath() override;

 private:
  CProgramServices& m_services;
  CIssueInfo m_ownIssue;  // the program file's own issue, read by CheckReaderVersion
};
