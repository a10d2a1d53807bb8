/*
 * Works on a copy of the colour pixels, settling alpha before reordering the channels.
 */
#include "desktop/shell/icon_pixels.hpp"

#include <algorithm>
#include <utility>

namespace corvane::desktop {

std::vector<std::uint8_t> icon_rgba(std::span<const std::uint8_t> bgra, std::span<const std::uint8_t> mask) {
  std::vector<std::uint8_t> px(bgra.begin(), bgra.end());
  bool any_alpha = false;
  for (std::size_t i = 3; i < px.size(); i += 4) any_alpha |= px[i] != 0;
  if (!any_alpha) {
    // Counts whole pixels: with 16 colour bytes and 12 mask bytes, three are set and the fourth
    // keeps alpha 0.
    const std::size_t n = std::min(px.size(), mask.size()) / 4;
    for (std::size_t p = 0; p < n; ++p) px[4 * p + 3] = mask[4 * p] == 0 ? 255 : 0;
  }
  for (std::size_t i = 0; i + 3 < px.size(); i += 4) std::swap(px[i], px[i + 2]);
  return px;
}

}  // namespace corvane::desktop
