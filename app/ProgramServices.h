// The main window's services in the running program: the shelf lists, the download manager, the
// embedded server, the paths object and the update check, each the program's one instance.
#pragma once

#include "app/HtmlNivoraApp.h"
#include "app/MainWindowParts.h"
#include "content/IssueInfo.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

class CProgramServices : public IMainWindowServices {
 public:
  // The application icon's resource and the sizes made of it.
  static constexpr int kIconResource = 128;
  // `stopWait` bounds the wait for the workers at exit.
  explicit CProgramServices(std::chrono::milliseconds stopWait = std::chrono::milliseconds(4000));
  ~CProgramServices() override;

  // Installs the icon sizes from the program file into ExeFiles/icons/ unless they are there.
  void InstallIcons();
  // Waits up to `timeout` for the update check; true when it is not running.
  bool WaitForUpdateCheck(std::chrono::milliseconds timeout);

  void LoadShelfLists() override;
  bool StartServer() override;
  void StartQueuedDownloads(int count) override;
  void FetchCategories() override;
  void StartUpdateCheck() override;
  bool RequestDownload(const std::string& type, const std::string& pid,
                       const std::string& extra) override;
  bool StopAllTransfersAndWait() override;
  std::unique_lock<std::recursive_mutex> LockShelf() override;
  void AddRecentRead(const CMagInfo& record) override;
  bool FileExists(const std::string& path) override;
  std::string GetConfigValue(const std::string& key) override;
  void OfferShortcuts() override;
  std::string DataFolder() override;
  std::string SkinFolder() override;
  std::string IconPath() override;
  std::vector<std::string> IconPaths() override;

 private:
  std::string IconFolder() const;

  std::chrono::milliseconds m_stopWait;
  std::shared_ptr<std::atomic<bool>> m_updateDone;
  std::thread m_update;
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
