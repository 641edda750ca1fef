// Helpers of the skin tests: pictures whose every state frame and row has a colour of its own,
// skin files in a fresh folder, windows on the headless loop.
#pragma once

#include "platform/surface.h"
#include "tests/support/TestSupport.h"

#include <cstdint>
#include <string>

namespace skintest {

// The colour of frame `k` (0..3) in row `row` (0 active, 1 inactive) of a strip picture.
inline platform::Argb FrameColour(int k, int row) {
  return 0xFF000000u | (static_cast<std::uint32_t>(0x40 + row * 0x80) << 16) |
         (static_cast<std::uint32_t>(0x20 + k * 0x30) << 8) | 0x10u;
}

// Writes a strip picture of four frames of `w` x `h` in two rows to `path`.
inline void WriteStrip(const std::string& path, int w, int h) {
  auto s = platform::Surface::Create(4 * w, 2 * h);
  for (int row = 0; row < 2; ++row)
    for (int k = 0; k < 4; ++k) s->Fill({k * w, row * h, k * w + w, row * h + h}, FrameColour(k, row));
  s->SavePng(path);
}

// Writes a picture of one colour.
inline void WriteSolid(const std::string& path, int w, int h, platform::Argb colour) {
  auto s = platform::Surface::Create(w, h, colour);
  s->SavePng(path);
}

// A skin file with the byte order mark and the declaration the program's skins carry.
inline std::string SkinText(const std::string& items) {
  return "\xEF\xBB\xBF<?xml version=\"1.0\"encoding=\"UTF-8\"?>\r\n<items>\r\n" + items +
         "</items>\r\n";
}

}  // namespace skintest
