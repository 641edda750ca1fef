#include "app/DesktopNotices.h"

#include "platform/notify.h"
#include "platform/text.h"

namespace {

constexpr char kReadPrefix[] = "read:";

// "《title》" + what happened, in the system code page; an issue without a title is named by its
// id.
std::string Headline(const std::string& title, const std::string& pid, const char* utf8What) {
  return platform::Utf8ToSystem("《") + (title.empty() ? pid : title) +
         platform::Utf8ToSystem("》") + platform::Utf8ToSystem(utf8What);
}

}  // namespace

CDesktopNotices::CDesktopNotices(Query windowInFront, Query enabled)
    : m_windowInFront(std::move(windowInFront)), m_enabled(std::move(enabled)) {}

bool CDesktopNotices::Wanted() const {
  if (m_enabled && !m_enabled()) return false;
  return !(m_windowInFront && m_windowInFront());
}

bool CDesktopNotices::DownloadComplete(const std::string& type, const std::string& pid,
                                       const std::string& title) {
  if (!Wanted()) return false;
  platform::notify::Notification n;
  n.id = "download-" + type + "-" + pid;
  n.title = Headline(title, pid, "下载完成");
  n.clickAction = kShowAction;
  n.buttons.push_back({platform::Utf8ToSystem("阅读"), ReadAction(type, pid)});
  return platform::notify::Send(n);
}

bool CDesktopNotices::DownloadFailed(const std::string& type, const std::string& pid,
                                     const std::string& title, const std::string& cause) {
  if (!Wanted()) return false;
  platform::notify::Notification n;
  n.id = "download-" + type + "-" + pid;
  n.title = Headline(title, pid, "下载失败");
  n.body = cause;
  n.clickAction = kShowAction;
  return platform::notify::Send(n);
}

bool CDesktopNotices::PurchaseEnded(const std::string& type, const std::string& pid,
                                    const std::string& title, bool bought,
                                    const std::string& message) {
  if (!Wanted()) return false;
  platform::notify::Notification n;
  n.id = "purchase-" + type + "-" + pid;
  n.title = Headline(title, pid, bought ? "购买成功" : "没有买成");
  // The store's own answer, as the reader shows it.
  n.body = message;
  n.clickAction = kShowAction;
  if (bought) n.buttons.push_back({platform::Utf8ToSystem("阅读"), kShowAction});
  return platform::notify::Send(n);
}

std::string CDesktopNotices::ReadAction(const std::string& type, const std::string& pid) {
  return kReadPrefix + type + ":" + pid;
}

bool CDesktopNotices::ParseReadAction(const std::string& action, std::string* type,
                                      std::string* pid) {
  if (action.rfind(kReadPrefix, 0) != 0) return false;
  const std::string rest = action.substr(sizeof kReadPrefix - 1);
  const std::size_t colon = rest.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == rest.size()) return false;
  if (type) *type = rest.substr(0, colon);
  if (pid) *pid = rest.substr(colon + 1);
  return true;
}
