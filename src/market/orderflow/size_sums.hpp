#pragma once
// Sums of market sizes as order flow keeps them: exact decimals, which stay far inside
// their range (a sum that left it keeps the value it had). Sizes of one scale, neither
// negative and both below 2^63 (nearly every print) are added, subtracted and compared
// in place, with the results the exact operations give; anything else takes those.
// Pure functions, safe from any thread.
#include <cstdint>

#include "core/decimal.hpp"

namespace corvane::market {

[[gnu::always_inline]] inline bool small_alike(const core::ExactDecimal& a, const core::ExactDecimal& b) {
  return a.scale() == b.scale() && !a.negative() && !b.negative() && ((a.magnitude() | b.magnitude()) >> 63) == 0;
}

[[gnu::always_inline]] inline core::ExactDecimal add_sizes(const core::ExactDecimal& a, const core::ExactDecimal& b) {
  if (small_alike(a, b)) [[likely]]
    return *core::ExactDecimal::from_parts(a.magnitude() + b.magnitude(), false, a.scale());
  return a.checked_add(b).value_or(a);
}

[[gnu::always_inline]] inline core::ExactDecimal subtract_sizes(const core::ExactDecimal& a,
                                                                const core::ExactDecimal& b) {
  if (small_alike(a, b)) [[likely]] {
    const auto ma = a.magnitude(), mb = b.magnitude();
    return ma >= mb ? *core::ExactDecimal::from_parts(ma - mb, false, a.scale())
                    : *core::ExactDecimal::from_parts(mb - ma, true, a.scale());
  }
  return a.checked_sub(b).value_or(a);
}

// a < b, the signed values compared directly where both are of one scale and below 2^63.
[[gnu::always_inline]] inline bool size_below(const core::ExactDecimal& a, const core::ExactDecimal& b) {
  if (a.scale() == b.scale() && ((a.magnitude() | b.magnitude()) >> 63) == 0) [[likely]] {
    const auto sa = static_cast<std::int64_t>(a.magnitude()), sb = static_cast<std::int64_t>(b.magnitude());
    return (a.negative() ? -sa : sa) < (b.negative() ? -sb : sb);
  }
  return a < b;
}

}  // namespace corvane::market
