#pragma once
// Strict standard base64 for the files that cross the shell's bridge: the "=" completion
// required, no white space, no non-zero bits left over in the last symbol. Pure; safe
// from any thread.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::desktop {

// The bytes, or the fault: "Invalid symbol {byte}, offset {offset}.", "Invalid input
// length: {length}", "Invalid last symbol {byte}, offset {offset}." or "Invalid padding".
std::expected<std::vector<std::uint8_t>, std::string> strict_b64_decode(std::string_view text);

}  // namespace corvane::desktop
