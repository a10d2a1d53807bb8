#pragma once
// Turning a 32-bit icon bitmap (BGRA, rows top-down) into the window icon's RGBA bytes:
// an icon whose colour pixels carry no alpha at all takes its transparency from the mask
// (opaque where the mask pixel's first byte is 0), over the shorter of the two buffers;
// then blue and red swap places. Pure; safe from any thread.
#include <cstdint>
#include <span>
#include <vector>

namespace corvane::desktop {

std::vector<std::uint8_t> icon_rgba(std::span<const std::uint8_t> bgra, std::span<const std::uint8_t> mask);

}  // namespace corvane::desktop
