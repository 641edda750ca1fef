// Bytes from the store as an update list: the list parses, and every file name it gives comes out
// of the file-name rule as one name (the rules themselves meet any bytes in safe_names).
#include "base/SafeName.h"
#include "update/AutoUpdate.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const CUpdateInfo& info : ParseUpdateList(bytes)) {
    const std::string safe = SafeFileName(info.file_name);
    if (safe.find('/') != std::string::npos || safe.find('=') != std::string::npos) std::abort();
  }
  return 0;
}
