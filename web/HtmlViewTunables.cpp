/*
 * Keeps the view tunables in one function-local static and derives the data folder from them.
 */
#include "web/HtmlViewTunables.h"

#include "base/AppPaths.h"

namespace {

HtmlViewTunables& Tunables() {
  static HtmlViewTunables tunables;
  return tunables;
}

}  // namespace

void SetHtmlViewTunables(HtmlViewTunables tunables) { Tunables() = std::move(tunables); }
const HtmlViewTunables& GetHtmlViewTunables() { return Tunables(); }

// Example: an unset tunable and an app path "C:/d" give "C:/d/". An empty result stays empty.
std::string HtmlDataFolder() {
  std::string folder = Tunables().dataFolder;
  if (folder.empty()) folder = CAppPaths::Instance().GetDataFolderPath();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}
