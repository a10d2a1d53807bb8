#pragma once
// The exponential moving average of the built-in rules. Pure function, safe from any
// thread.
#include <cstdint>
#include <span>
#include <vector>

namespace corvane::research {

// One entry per value: α = 2 / (length + 1), the average starting at the first value
// (entry 0 is values[0]), then e += α × (value − e). A NaN value makes its own entry and
// every later one NaN; an empty input gives an empty result.
std::vector<double> ema_series(std::span<const double> values, std::uint32_t length);

}  // namespace corvane::research
