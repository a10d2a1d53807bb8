#pragma once
// The colour value of themes: four 8-bit channels, its text forms, its luminance and the
// contrast of one colour over another. Pure functions, safe from any thread.
//
// `parse_color` is the theme rule (trimmed; "#" and 3, 4, 6 or 8 hex digits). Drawing and
// plot styles keep their own narrower rule, `is_color_value` in protocol/colors.hpp.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::protocol {

struct Rgba {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;  // 0 fully transparent, 255 opaque
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa", either case, with Unicode white space around
// it trimmed; none for anything else.
std::optional<Rgba> parse_color(std::string_view text);

// "#rrggbb" when opaque, else "#rrggbbaa"; lower case.
std::string format_color(Rgba color);

// `value` rounded half away from zero and clamped to 0…255.
std::uint8_t round_channel(double value);

// The colour with its alpha multiplied by `factor` (clamped to 0…1 first).
Rgba scale_alpha(Rgba color, double factor);

// WCAG relative luminance of the red, green and blue channels; alpha plays no part.
double relative_luminance(Rgba color);

// The contrast (1…21) of `color` laid over `ground` against the ground; the ground's
// alpha is ignored.
double contrast_ratio(Rgba color, Rgba ground);

}  // namespace corvane::protocol
