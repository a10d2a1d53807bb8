#pragma once
// A decimal's JSON number text as the decimal codecs write it in results and events
// (not the exact digits of stored records): its own digits where they give its nearest
// double's text, an integer when it is whole and fits 64 bits, else its nearest
// double's shortest text. For writers that put a record's text straight into room they
// made, byte for byte what the record writer gives.
//
// Threading: a plain function.
#include <cstddef>

#include "core/decimal.hpp"

namespace corvane::core {

// The most bytes decimal_number_text writes.
inline constexpr std::size_t kDecimalNumberTextMax = 40;
// Writes the text at `out` (room for kDecimalNumberTextMax bytes); answers its length.
std::size_t decimal_number_text(const ExactDecimal& v, char* out);

}  // namespace corvane::core
