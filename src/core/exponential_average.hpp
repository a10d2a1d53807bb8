#pragma once
// The arithmetic of the exponential averages, one for the native studies and for the
// scripts' series library, so that a script's average of a column equals the study's
// bit for bit. Header-only so that each caller's loop inlines its way of reading a value.
// Pure functions: safe from any thread.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace corvane::core {

// The mean of value(j) over the n values ending at i: NaN while i + 1 < n, for n 0, or
// when a value in the window is NaN. Summed from -0.0, oldest first.
template <class Value>
double window_mean(const Value& value, std::uint64_t n, std::size_t i) {
  if (n == 0 || i + 1 < n) return std::numeric_limits<double>::quiet_NaN();
  double sum = -0.0;
  for (std::size_t j = i + 1 - n; j < i; ++j) sum += value(j);
  sum += value(i);
  return sum / static_cast<double>(n);
}

// One exponential step at i: NaN for a NaN value; the window mean as the seed when
// `previous` is NaN (at the start, after a missing value, or after a step that overflowed);
// else previous × (1 − alpha) + value(i) × alpha.
template <class Value>
double ema_step(const Value& value, double previous, std::size_t i, std::uint64_t n, double alpha) {
  const double x = value(i);
  if (std::isnan(x)) return std::numeric_limits<double>::quiet_NaN();
  if (std::isnan(previous)) return window_mean(value, n, i);
  return previous * (1 - alpha) + x * alpha;
}

}  // namespace corvane::core
