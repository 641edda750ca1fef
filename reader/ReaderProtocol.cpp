/*
 * Builds and parses the invoke texts, builds the movie's file locations, and turns store replies
 * into purchase answers. The functions share no state. XML escaping and parsing are done through
 * CXmlDoc, and purchase messages are converted to the system code page.
 */
#include "reader/ReaderProtocol.h"

#include "base/FileUtil.h"
#include "content/MyMemFile.h"
#include "net/MyHttp.h"
#include "platform/text.h"
#include "store/XmlDoc.h"
#include "web/Account.h"

namespace {

// Messages of the purchase, UTF-8 here and given to the movie in the system code page.
constexpr char kBoughtBefore[] = "证明已经购买过";
constexpr char kBought[] = "购买成功";
constexpr char kBalanceLow[] = "余额不足";
constexpr char kFailed[] = "购买失败";
constexpr char kNetworkError[] = "网络连接出错";

std::string Escape(std::string_view value) { return CXmlDoc::EscapeText(value); }

}  // namespace

std::string FormatInvoke(std::string_view name, const std::vector<std::string>& args) {
  std::string text = "<invoke name=\"";
  // The name is escaped with its quotes, since it sits inside an attribute; argument values are
  // only text-escaped.
  text += CXmlDoc::EscapeText(name, XmlQuotes::Escape);
  text += "\" returntype=\"xml\"><arguments>";
  for (const std::string& a : args) {
    text += "<string>";
    text += Escape(a);
    text += "</string>";
  }
  text += "</arguments></invoke>";
  return text;
}

std::optional<FlashRequest> ParseFlashRequest(std::string_view text) {
  CXmlDoc doc;
  doc.SetDocText(text);
  // A text with no invoke element, or with no arguments element, gives nothing rather than an
  // empty request.
  if (!doc.FindElement("invoke")) return std::nullopt;
  FlashRequest request;
  request.name = doc.GetAttribute("name");
  doc.IntoElement();
  if (!doc.FindElement("arguments")) return std::nullopt;
  doc.IntoElement();
  auto take = [&] {
    std::string value = doc.GetElementData();
    // A value "null" becomes an empty string.
    request.args.push_back(value == "null" ? std::string() : std::move(value));
  };
  // Each pass takes the next <string> element while one remains, then the <number> elements, which
  // is why numbers follow the strings in args.
  for (;;) {
    if (doc.FindElement("string")) {
      take();
    } else if (doc.FindElement("number")) {
      take();
    } else {
      break;
    }
  }
  return request;
}

std::string BaseLocation(std::string_view type, std::string_view pid, ServerLocation where,
                         int port) {
  std::string base;
  if (where == ServerLocation::Loopback) {
    base = "http://127.0.0.1:" + std::to_string(port) + "/";
    base += type;
    base += "/";
    base += pid;
    base += "/";
  } else {
    base = kMemoryFilePrefix;
    base += type;
    base += "\\";
    base += pid;
    base += "\\";
  }
  return base;
}

std::string ShiftPath(std::string_view baseLocation, std::string_view argument) {
  const std::size_t slash = argument.rfind('/');
  if (slash != std::string_view::npos) argument.remove_prefix(slash + 1);
  return std::string(baseLocation) + std::string(argument);
}

std::string ShiftPathReturn(std::string_view location) {
  return "<string>" + Escape(location) + "</string>";
}

std::vector<std::string> FlashVarsArguments(std::string_view pid, std::string_view type,
                                            std::string_view userid, ClientMode mode) {
  // There are 13 entries: the pid is Base64-encoded, the third entry is the user id or
  // kNobodyUserId, the seventh is the type, and the last is "1" only in Enterprise mode.
  return {CFileUtil::EncodeBase64(pid),
          "0",
          userid.empty() ? std::string(kNobodyUserId) : std::string(userid),
          "",
          "",
          "",
          std::string(type),
          "0",
          "",
          "",
          "",
          "",
          mode == ClientMode::Enterprise ? "1" : "0"};
}

std::optional<ReadPosition> ReportedPosition(const std::vector<std::string>& args) {
  if (args.size() < 2) return std::nullopt;
  int values[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    const std::string& text = args[static_cast<std::size_t>(i)];
    // A number argument may come as "5.0".
    const std::size_t end = text.find_first_not_of("0123456789");
    if (text.empty() || end == 0 || text.size() > 9) return std::nullopt;
    if (end != std::string::npos && text.find_first_not_of('0', end + 1) != std::string::npos)
      return std::nullopt;
    if (end != std::string::npos && text[end] != '.') return std::nullopt;
    values[i] = std::stoi(text.substr(0, end));
  }
  // Both the page and the page count must be at least 1.
  if (values[0] < 1 || values[1] < 1) return std::nullopt;
  return ReadPosition{values[0], values[1]};
}

std::optional<std::string> OpenAtPageArgument(const ReadPosition& position) {
  if (!position.Known()) return std::nullopt;
  // An issue read to its end opens at page 1; otherwise it opens at the remembered page.
  return std::to_string(position.Finished() ? 1 : position.page);
}

PurchaseAnswer PurchaseAnswerFor(int httpResult, std::string_view replyUtf8) {
  auto sys = [](const char* utf8) { return platform::Utf8ToSystem(utf8); };
  // Any HTTP failure gives status "0" and the network error message, whatever the body holds.
  if (httpResult != HTTP_OK) return {"0", sys(kNetworkError)};
  const std::string reply = CFileUtil::ConvertCodePage(replyUtf8, platform::kCodePageUtf8,
                                                       platform::kCodePageSystem);
  // Both "exist" and "1" count as bought (status "1"), each with its own message.
  if (reply == "exist") return {"1", sys(kBoughtBefore)};
  if (reply == "1") return {"1", sys(kBought)};
  if (reply == "lack") return {"0", sys(kBalanceLow)};
  if (reply == "error") return {"0", sys(kFailed)};
  // Any other reply is shown as it came, but never more of it than the panel can hold.
  return {"0", platform::CutCharacters(reply, kReplyShownCharacters)};
}
