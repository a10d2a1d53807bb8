/*
 * Smooths a list of values into an exponential moving average in one forward pass.
 */
#include "research/rules/ema.hpp"

namespace corvane::research {

std::vector<double> ema_series(std::span<const double> values, std::uint32_t length) {
  std::vector<double> out(values.size());
  if (values.empty()) return out;
  const double alpha = 2.0 / (static_cast<double>(length) + 1.0);
  double e = values[0];
  for (std::size_t i = 0; i < values.size(); ++i) {
    // With length 3 alpha is 0.5, so the values 10, 14 give 10, 12.
    e = e + alpha * (values[i] - e);
    out[i] = e;
  }
  return out;
}

}  // namespace corvane::research
