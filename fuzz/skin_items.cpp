// Skin files arrive in update packages: reading one never fails hard, every picture path stays
// in the skin folder, and every number stays in its clamped range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "skin/SkinItems.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  platform::SetSystemCodePage(936);
  const std::string folder = "/skin-folder/";
  CSkinItems items(folder);
  items.LoadText(text);
  for (const SkinItem& item : items.Items()) {
    if (!item.image.empty()) {
      const std::string_view name = std::string_view(item.image).substr(folder.size());
      if (item.image.compare(0, folder.size(), folder) != 0 || !IsSafeImageName(name))
        std::abort();
    }
    for (int v : {item.rect.left, item.rect.top, item.rect.right, item.rect.bottom,
                  item.maxRect.left, item.maxRect.top, item.maxRect.right, item.maxRect.bottom})
      if (v < -1 || v > SkinLimits{}.maxMargin) std::abort();
    AnchorRect(item.rect, 100, 100, {0, 0, 1127, 735});
  }
  ParseSkinRect(text);
  return 0;
}
