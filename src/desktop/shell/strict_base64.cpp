/*
 * Decodes base64 in two passes. The first checks the symbols, the length and the number of "=";
 * the second shifts six bits per symbol into an accumulator and takes out whole bytes. The second
 * pass can therefore rely on valid symbols, and the order of the checks decides which message a
 * text with several faults gets.
 */
#include "desktop/shell/strict_base64.hpp"

#include <fmt/format.h>

#include "core/base64.hpp"

namespace corvane::desktop {
namespace {
int symbol_value(unsigned char c) { return core::b64_symbol_value(static_cast<char>(c)); }
}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> strict_b64_decode(std::string_view text) {
  // The symbols end where the completion begins; nothing but "=" may follow it.
  std::size_t symbols = text.find('=');
  if (symbols == std::string_view::npos) symbols = text.size();
  for (std::size_t i = 0; i < symbols; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (symbol_value(c) < 0) return std::unexpected(fmt::format("Invalid symbol {}, offset {}.", c, i));
  }
  for (std::size_t i = symbols; i < text.size(); ++i)
    if (text[i] != '=') {
      const auto c = static_cast<unsigned char>(text[i]);
      // A symbol after the completion: the "=" before it stands where a symbol belongs.
      if (symbol_value(c) >= 0) return std::unexpected(fmt::format("Invalid symbol {}, offset {}.", 61, symbols));
      return std::unexpected(fmt::format("Invalid symbol {}, offset {}.", c, i));
    }
  // A single symbol left over holds six bits, less than a byte, so no padding can complete it.
  if (symbols % 4 == 1) return std::unexpected(fmt::format("Invalid input length: {}", symbols));
  const std::size_t pads = text.size() - symbols;
  // Two symbols left over need two "=", three need one; the outer remainder turns 4 into 0 for
  // full groups.
  if (pads != (4 - symbols % 4) % 4) return std::unexpected(std::string("Invalid padding"));

  std::vector<std::uint8_t> out;
  out.reserve(symbols / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < symbols; ++i) {
    acc = (acc << 6) | static_cast<std::uint32_t>(symbol_value(static_cast<unsigned char>(text[i])));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  // "QQ==" leaves four zero bits and gives one byte, 0x41; "QR==" leaves the value 1 and is
  // refused at offset 1. Empty text leaves 0, so symbols - 1 is not reached.
  if (acc != 0)
    return std::unexpected(
        fmt::format("Invalid last symbol {}, offset {}.", static_cast<unsigned char>(text[symbols - 1]), symbols - 1));
  return out;
}

}  // namespace corvane::desktop
