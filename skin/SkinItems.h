// Skin files: small XML files of named items (`items` holding `item` elements with the attributes
// name, image, rect, max_rect) that give every skinned piece its picture and its anchor margins,
// and the anchor rule that places a piece inside its container. Skins arrive in update packages,
// so a picture name that could leave the skin folder is refused and numbers are clamped.
#pragma once

#include "platform/ui.h"

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Tunables of the skin reader.
struct SkinLimits {
  int maxMargin = 4096;              // anchor margins and widths are clamped to [-1, maxMargin]
  std::size_t maxFileBytes = 1 << 20;  // a larger skin file is not read
};

// One named piece of a skin file.
struct SkinItem {
  platform::ui::Rect rect;      // `rect`: anchor margins (left, top, right, bottom)
  platform::ui::Rect maxRect;   // `max_rect`: second rectangle (the frame's resize widths)
  std::string name;             // `name`
  std::string image;            // skin folder + `image`, empty when there is none or it was refused
};

// The rectangle text rule: parts between commas, trimmed, empty parts dropped; exactly four parts
// give left, top, right, bottom (leading sign and digits of each, 0 when none), anything else
// 0, 0, 0, 0. Values are not clamped here.
platform::ui::Rect ParseSkinRect(std::string_view text);

// Whether `image` (an `image` attribute) may name a picture: not empty, no separator, no "..".
bool IsSafeImageName(std::string_view image);

// Places a piece of `width` x `height` inside `container` by `margins`; -1 leaves a side
// unanchored (the piece keeps its size there), two anchored sides stretch it with the container.
platform::ui::Rect AnchorRect(const platform::ui::Rect& margins, int width, int height,
                              const platform::ui::Rect& container);

// The items of one skin file by name (a later item of the same name wins) and in file order.
class CSkinItems {
 public:
  // Items are read from `folder` (ending with a separator); empty means the program's skin folder.
  explicit CSkinItems(std::string folder = {}, SkinLimits limits = {});

  // Reads folder + `fileName`; true when an `items` element was found. Earlier items are dropped.
  bool LoadItems(std::string_view fileName);
  // Reads a skin file's text (UTF-8, byte order mark and declaration optional); same answer.
  bool LoadText(std::string_view text);

  // The item's `rect`, 0, 0, 0, 0 when there is no such item.
  platform::ui::Rect GetItemRect(std::string_view name) const;
  // The item's `max_rect`, 0, 0, 0, 0 when there is no such item.
  platform::ui::Rect GetItemMaxRect(std::string_view name) const;
  // The item's picture path, empty when there is none.
  std::string GetItemImage(std::string_view name) const;
  // Every item in file order.
  const std::vector<SkinItem>& Items() const { return m_list; }
  // The folder pictures are read from.
  const std::string& Folder() const { return m_folder; }

 private:
  std::string m_folder;
  SkinLimits m_limits;
  std::vector<SkinItem> m_list;
  std::map<std::string, std::size_t, std::less<>> m_byName;
};

// The program's skin folder (from the application paths), ending with a separator.
std::string DefaultSkinFolder();

