/*
 * Builds desktop notifications for downloads that completed or failed and for purchase answers,
 * each sent only when Wanted() agrees, which asks the two queries given at construction. A
 * download's complete and failed notices get the same id, "download-type-pid". The read button
 * carries an action text made by ReadAction, and ParseReadAction turns that text back into type
 * and pid when the desktop reports the click. CauseText turns how a download ended into the
 * sentence a failure notice shows.
 */
#include "app/DesktopNotices.h"

#include "platform/notify.h"
#include "platform/text.h"

namespace {

// ParseReadAction skips sizeof - 1 characters, which leaves out the terminating NUL.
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
  // An empty query counts as permission: with no m_enabled notifications are on, and with no
  // m_windowInFront the window is treated as not in front.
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
  // A purchase's read button only brings the window back, while a download's names the issue.
  if (bought) n.buttons.push_back({platform::Utf8ToSystem("阅读"), kShowAction});
  return platform::notify::Send(n);
}

std::string CDesktopNotices::CauseText(const DownloadEnd& end) {
  const char* text = "";
  // None and Stopped give an empty text, and NoticeDownloadFailed sends no notice for an empty
  // cause.
  switch (end.error) {
    case DownloadError::None:
    case DownloadError::Stopped:
      return {};
    case DownloadError::Network:
      // Network errors are grouped into connecting, secure connection, the server's answer and the
      // local file; any other network error gets the broken-connection text.
      switch (end.net.error) {
        case NetError::NoHost:
        case NetError::NameNotResolved:
        case NetError::ConnectionRefused:
        case NetError::ConnectTimeout:
        case NetError::ConnectFailed:
        case NetError::ProxyUnsupported:
        case NetError::ProxyRefused:
          text = "连不上书店的服务器，请检查网络后在书架上继续下载";
          break;
        case NetError::TlsHandshakeFailed:
        case NetError::CertificateNotVerified:
        case NetError::InsecureRedirect:
          text = "与书店服务器的安全连接没有建立起来，下载没有继续";
          break;
        case NetError::BadStatus:
        case NetError::TooManyRedirects:
          text = "书店的服务器没有给出这个文件，请稍后在书架上再试";
          break;
        case NetError::FileError:
          text = "文件无法写入下载文件夹，请检查文件夹是否可写";
          break;
        default:
          text = "下载时连接中断，可以在书架上继续下载";
          break;
      }
      break;
    case DownloadError::NotAnIssueFile:
      text = "下载到的文件不是完整的书刊文件，可以在书架上继续下载";
      break;
    case DownloadError::RenameFailed:
      text = "下载完的文件无法存入下载文件夹，请检查文件夹是否可写";
      break;
    default:
      text = "下载没能进行，请稍后在书架上再试";
      break;
  }
  return platform::Utf8ToSystem(text);
}

std::string CDesktopNotices::ReadAction(const std::string& type, const std::string& pid) {
  // For example, type "mag" and pid "42" give "read:mag:42".
  return kReadPrefix + type + ":" + pid;
}

bool CDesktopNotices::ParseReadAction(const std::string& action, std::string* type,
                                      std::string* pid) {
  // rfind from position 0 only tests whether the prefix starts the text.
  if (action.rfind(kReadPrefix, 0) != 0) return false;
  const std::string rest = action.substr(sizeof kReadPrefix - 1);
  const std::size_t colon = rest.find(':');
  // An empty type or pid is refused. Only the first colon splits, so the pid may hold more colons:
  // "read:mag:4:2" gives type "mag" and pid "4:2".
  if (colon == std::string::npos || colon == 0 || colon + 1 == rest.size()) return false;
  // Either output may be null, which lets a caller only check the action.
  if (type) *type = rest.substr(0, colon);
  if (pid) *pid = rest.substr(colon + 1);
  return true;
}
