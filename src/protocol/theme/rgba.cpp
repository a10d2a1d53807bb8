/*
 * Parses and prints hex colours and does the alpha, luminance and contrast arithmetic on them.
 * Fractional results become bytes again through round_channel, which keeps them within 0 to 255.
 */
#include "protocol/theme/rgba.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/unicode_space.hpp"

namespace corvane::protocol {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

double linear_channel(std::uint8_t channel) {
  const double c = channel / 255.0;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

std::optional<Rgba> parse_color(std::string_view text) {
  text = core::trim_unicode_space(text);
  if (text.empty() || text.front() != '#') return std::nullopt;
  const std::string_view digits = text.substr(1);
  const std::size_t n = digits.size();
  // Three or six digits give an opaque colour; four or eight carry alpha last.
  if (n != 3 && n != 4 && n != 6 && n != 8) return std::nullopt;
  int values[8] = {};
  for (std::size_t i = 0; i < n; ++i) {
    values[i] = hex_digit(digits[i]);
    if (values[i] < 0) return std::nullopt;
  }
  auto channel = [&](std::size_t i) -> std::uint8_t {
    // Multiplying by 17 doubles the digit: f is 15 * 17 = 255, so #abc equals #aabbcc.
    if (n <= 4) return static_cast<std::uint8_t>(values[i] * 17);
    return static_cast<std::uint8_t>(values[2 * i] * 16 + values[2 * i + 1]);
  };
  Rgba out{channel(0), channel(1), channel(2), 255};
  if (n == 4 || n == 8) out.a = channel(3);
  return out;
}

std::string format_color(Rgba c) {
  if (c.a == 255) return fmt::format("#{:02x}{:02x}{:02x}", c.r, c.g, c.b);
  return fmt::format("#{:02x}{:02x}{:02x}{:02x}", c.r, c.g, c.b, c.a);
}

std::uint8_t round_channel(double value) {
  // std::round rounds halves away from zero; NaN counts as 0.
  const double r = std::round(value);
  // Written as a negated test because NaN fails every comparison, and converting it to an integer
  // would be undefined.
  if (!(r > 0)) return 0;
  return static_cast<std::uint8_t>(std::min(r, 255.0));
}

Rgba scale_alpha(Rgba color, double factor) {
  // Scales the alpha already there: 128 at factor 0.5 becomes 64.
  color.a = round_channel(std::clamp(factor, 0.0, 1.0) * color.a);
  return color;
}

double relative_luminance(Rgba c) {
  return 0.2126 * linear_channel(c.r) + 0.7152 * linear_channel(c.g) + 0.0722 * linear_channel(c.b);
}

double contrast_ratio(Rgba color, Rgba ground) {
  const double a = color.a / 255.0;
  // Lays the colour over the ground first, so a faint colour scores low; the ground's own alpha is
  // ignored.
  auto over = [a](std::uint8_t fg, std::uint8_t bg) { return round_channel((1 - a) * bg + a * fg); };
  const Rgba laid{over(color.r, ground.r), over(color.g, ground.g), over(color.b, ground.b), 255};
  const double l1 = relative_luminance(laid);
  const double l2 = relative_luminance(ground);
  // Ranges from 1 for equal luminance to 1.05 / 0.05 = 21 for black against white.
  return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

}  // namespace corvane::protocol
