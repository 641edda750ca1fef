// The page views' tunables, in one place: where the views find their pages, whom they trust,
// the loopback server's port, the pages' message-box title and the script time-out. The
// defaults are the production values; tests set their own.
#pragma once

#include "net/StoreApi.h"

#include <chrono>
#include <string>

struct HtmlViewTunables {
  std::string dataFolder;         // ends with "/"; empty = CAppPaths::GetDataFolderPath()
  StoreHosts hosts = StoreHosts::Configured();
  int loopbackPort = CStoreApi::kLoopbackPort;
  std::string title = "Nivora";   // caption of the pages' message boxes
  std::chrono::milliseconds scriptTimeout{5000};
};
// Replaces the tunables of the views made from now on (tests).
void SetHtmlViewTunables(HtmlViewTunables tunables);
// The tunables in use.
const HtmlViewTunables& GetHtmlViewTunables();
// The data folder the views use (ends with "/").
std::string HtmlDataFolder();
