#pragma once
// Saturating conversions and sums: a float that leaves an integer type's
// range, or a sum that would wrap, ends at the range's edge instead of
// being undefined behaviour. NaN converts to 0. Pure; safe from any thread.
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

namespace corvane::core {

// `v` truncated toward zero, clamped to Int's range; NaN gives 0.
template <std::integral Int>
constexpr Int saturating_cast(double v) {
  using L = std::numeric_limits<Int>;
  if (v != v) return 0;
  // Both bounds are powers of two (or 0), exact as doubles: compare against
  // the first value past each end.
  constexpr double past_max = static_cast<double>(L::max() / 2 + 1) * 2.0;
  if (v >= past_max) return L::max();
  if constexpr (L::is_signed) {
    if (v < static_cast<double>(L::min())) return L::min();
  } else {
    if (v <= -1.0) return 0;
  }
  return static_cast<Int>(v);
}

// `v` rounded to the nearest integer (halves away from zero), then as above.
template <std::integral Int>
Int saturating_round(double v) {
  return saturating_cast<Int>(std::round(v));
}

constexpr std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) return b > 0 ? INT64_MAX : INT64_MIN;
  return out;
}

constexpr std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_mul_overflow(a, b, &out)) return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
  return out;
}

constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) return UINT64_MAX;
  return out;
}

}  // namespace corvane::core
