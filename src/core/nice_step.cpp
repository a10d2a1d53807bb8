/*
 * Rounds the units needed per part up to the next round number.
 */
#include "core/nice_step.hpp"

#include <algorithm>
#include <limits>

namespace corvane::core {

std::uint32_t nice_step(std::uint64_t span, std::uint64_t parts) {
  const std::uint64_t s = std::max<std::uint64_t>(span, 1);
  const std::uint64_t p = std::max<std::uint64_t>(parts, 1);
  // Rounds up through the remainder, since adding `p - 1` to `s` first could overflow. A span of
  // 1000 in 30 parts gives 33 and a remainder, so 34, and the step becomes 40.
  const std::uint64_t n = s / p + (s % p != 0 ? 1 : 0);
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  for (const std::uint64_t small : {1u, 2u, 4u, 5u}) {
    if (small >= n) return static_cast<std::uint32_t>(small);
  }
  // From 10 on each decade holds 1, 2, 2.5, 4 and 5 times its base (10 x base closes it).
  for (std::uint64_t base = 10; base <= kMax; base *= 10) {
    for (const std::uint64_t candidate : {base, base * 2, base * 5 / 2, base * 4, base * 5}) {
      // In the last decade 5 times the base is 5,000,000,000, beyond 32 bits, hence the cap.
      if (candidate >= n) return candidate > kMax ? static_cast<std::uint32_t>(kMax)
                                                  : static_cast<std::uint32_t>(candidate);
    }
  }
  return static_cast<std::uint32_t>(kMax);
}

}  // namespace corvane::core
