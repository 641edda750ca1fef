// Any bytes as a name from outside (a server's record text, an update file name, a package
// entry name), through every rule of base/SafeName.h: each result stays inside its folder.
#include "base/SafeName.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool OnlyDots(std::string_view part) {
  return !part.empty() && part.find_first_not_of('.') == std::string_view::npos;
}

bool HasControl(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// No separator outside two-byte characters, no "..", no control byte.
void CheckNamePart(std::string_view bytes) {
  const std::string part = SafeNamePart(bytes);
  Check(part.size() == bytes.size());
  Check(part.find("..") == std::string::npos);
  Check(part.find('/') == std::string::npos);
  Check(!HasControl(part));
}

void CheckEntryPath(std::string_view name) {
  const std::string path = SafeEntryPath(name);
  if (path.empty()) return;
  Check(path.front() != '/' && path.back() != '/' && !HasControl(path));
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const std::string_view part =
        std::string_view(path).substr(start, slash == std::string::npos ? slash : slash - start);
    Check(!part.empty() && !OnlyDots(part));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // A name that is safe as it is lands where it says.
  if (IsSafePackageName(name) && name.find('\0') == std::string_view::npos &&
      !HasControl(name)) {
    Check(path.size() == name.size());
  }
}

void CheckFileName(std::string_view name) {
  const std::string safe = SafeFileName(name);
  Check(safe.find('/') == std::string::npos && safe.find('=') == std::string::npos);
  Check(!OnlyDots(safe) && !HasControl(safe));
}

void CheckCut(std::string_view bytes) {
  for (std::size_t limit : {std::size_t{0}, std::size_t{1}, bytes.size() / 2, bytes.size()}) {
    const std::string cut = CutNameBytes(bytes, limit);
    Check(cut.size() <= limit && bytes.substr(0, cut.size()) == cut);
    // At most one byte of room stays unused: a two-byte character that did not fit.
    Check(cut.size() == bytes.size() || cut.size() + 1 >= limit);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckNamePart(bytes);
  CheckEntryPath(bytes);
  CheckFileName(bytes);
  CheckCut(bytes);
  return 0;
}
