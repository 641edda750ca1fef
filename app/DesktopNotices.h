// What the main window tells through the desktop's notifications: a download that completed
// ("《title》下载完成", with a "阅读" button that opens the issue) or failed (with its cause), and
// the answer of a purchase in the reader. Each only while the window is not in front (hidden,
// minimised, or another window is active: in front, the shelf and the reader show it already)
// and while the setting is on (config.xml's "notify" is not "0"). User-interface thread only.
#pragma once

#include "download/DownloadError.h"

#include <functional>
#include <string>

class CDesktopNotices {
 public:
  // Whether the main window is in front now, and whether notifications are on.
  using Query = std::function<bool()>;
  // The action of a click on a notification itself: bring the window back.
  static constexpr char kShowAction[] = "show";

  CDesktopNotices(Query windowInFront, Query enabled);

  // Each answers whether a notification was handed to the desktop. Titles and texts are
  // system-code-page bytes.
  bool DownloadComplete(const std::string& type, const std::string& pid, const std::string& title);
  bool DownloadFailed(const std::string& type, const std::string& pid, const std::string& title,
                      const std::string& cause);
  bool PurchaseEnded(const std::string& type, const std::string& pid, const std::string& title,
                     bool bought, const std::string& message);

  // Whether a notification would be shown now (setting on, window not in front).
  bool Wanted() const;

  // Why a download ended without its file, as the user reads it (system code page); empty when
  // it completed or was stopped.
  static std::string CauseText(const DownloadEnd& end);

  // The action of the "阅读" button for the issue (type, pid), and the issue an action names
  // (false for any other action).
  static std::string ReadAction(const std::string& type, const std::string& pid);
  static bool ParseReadAction(const std::string& action, std::string* type, std::string* pid);

 private:
  Query m_windowInFront;
  Query m_enabled;
};
