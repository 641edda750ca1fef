// The reader protocol: the invoke messages that the reader movie and the program exchange, the
// movie's file locations and the texts the program answers. Pure functions; no window here.
//
//   <invoke name="NAME" returntype="xml"><arguments><string>V1</string>...</arguments></invoke>
//
// The program writes only <string> arguments, their values XML-escaped; the movie may also send
// <number> arguments, which are read after every <string> one.
#pragma once

#include "store/ReadProgress.h"
#include "store/UserInfo.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where the files are reached: through the loopback server, or as virtual paths only.
enum class ServerLocation { Loopback, VirtualFolder };

// One request of the movie.
struct FlashRequest {
  std::string name;               // the function the movie calls
  std::vector<std::string> args;  // strings first, then numbers; "null" read as empty
};

// The name of the page index file.
inline constexpr char kStreamName[] = "stream";

// The invoke text of a call into the movie, every value escaped.
std::string FormatInvoke(std::string_view name, const std::vector<std::string>& args);
// Reads a movie request with the XML engine; nothing when it has no invoke or no arguments.
std::optional<FlashRequest> ParseFlashRequest(std::string_view text);
// The base location of an issue: "http://127.0.0.1:<port>/type/pid/" through the server, else
// the virtual folder "<memory file prefix>type\pid\".
std::string BaseLocation(std::string_view type, std::string_view pid, ServerLocation where,
                         int port);
// C_ShiftPath: the base location followed by the text after the argument's last "/".
std::string ShiftPath(std::string_view baseLocation, std::string_view argument);
// C_ShiftPath's return value: "<string>LOCATION</string>", escaped.
std::string ShiftPathReturn(std::string_view location);
// The 13 arguments of F_SetFlashVars (the account's nobody id when `userid` is empty).
std::vector<std::string> FlashVarsArguments(std::string_view pid, std::string_view type,
                                            std::string_view userid, ClientMode mode);

// Beside the described messages the movie reports where it is, and is told where to open:
//   C_ReportPage (page, pages)  movie to host, after every view: the last page shown (1-based)
//                               and the page count
//   F_OpenAtPage (page)         host to movie, before F_OpenMag: the page to open at
inline constexpr char kReportPage[] = "C_ReportPage";
inline constexpr char kOpenAtPage[] = "F_OpenAtPage";
// The position a C_ReportPage request names; nothing when its arguments are not two numbers.
std::optional<ReadPosition> ReportedPosition(const std::vector<std::string>& args);
// The argument of F_OpenAtPage for a remembered position: its page, or 1 for an issue read to
// its end (it is read again from the start); nothing for an issue never read.
std::optional<std::string> OpenAtPageArgument(const ReadPosition& position);

// The outcome of a purchase as the movie is told it.
struct PurchaseAnswer {
  std::string status;   // "1" bought, "0" not
  std::string message;  // shown by the movie
  bool operator==(const PurchaseAnswer&) const = default;
};
// A purchase reply that is none of the known answers is shown with at most this many characters.
inline constexpr std::size_t kReplyShownCharacters = 300;
// The answer for the HTTP client's result and the reply body (UTF-8), compared exactly; any
// other reply is the message, cut to kReplyShownCharacters characters.
PurchaseAnswer PurchaseAnswerFor(int httpResult, std::string_view replyUtf8);
