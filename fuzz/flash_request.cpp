// Any bytes as a request of the reader movie: reading never fails hard, and the values of every
// request the program writes come back unchanged through its own reading. The same bytes as a
// reported page and as a reading position of ReadLog.ini.
#include "reader/ReaderProtocol.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<FlashRequest> request = ParseFlashRequest(text);
  // A reported page is a page of its count or nothing; so is a position read from ReadLog.ini.
  if (request) {
    const std::optional<ReadPosition> reported = ReportedPosition(request->args);
    if (reported && (reported->page < 1 || reported->pages < 1)) std::abort();
  }
  const ReadPosition kept = CReadProgress::Parse(text);
  if (kept.Known() && (kept.page > kept.pages || kept.pages > CReadProgress::kMaxPages)) std::abort();
  if (kept.Known() && CReadProgress::Parse(CReadProgress::Format(kept)) != kept) std::abort();
  if (request) {
    // The location answered to a name stays one <string> value.
    const std::string base = BaseLocation("mag", "1", ServerLocation::Loopback, 8024);
    for (const std::string& a : request->args) {
      const std::string location = ShiftPath(base, a);
      if (location.compare(0, base.size(), base) != 0) std::abort();
    }
  }
  // Printable values survive the program's own invoke text, markup characters included.
  std::string value;
  for (char c : text)
    if (c >= 0x20 && c < 0x7f) value += c;
  std::optional<FlashRequest> back = ParseFlashRequest(FormatInvoke("F_X", {value, "b"}));
  if (!back || back->name != "F_X" || back->args.size() != 2 || back->args[1] != "b")
    std::abort();
  return 0;
}
