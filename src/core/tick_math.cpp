/*
 * Tests a decimal against a step, snaps a price to a tick and words the grid errors. When a
 * checked decimal operation fails, the test answers false and the rounding falls back to the price
 * it was given.
 */
#include "core/tick_math.hpp"

#include <fmt/format.h>

namespace corvane::core {

std::string TickError::message() const {
  switch (kind) {
    case Kind::price_off_tick: return fmt::format("price {} is not a multiple of tick {}", a, b);
    case Kind::quantity_invalid: return fmt::format("quantity {} invalid: min {}, step {}", a, b, c);
    case Kind::tick_not_positive: return fmt::format("tick size must be positive, got {}", a);
    case Kind::off_grid: return fmt::format("{} is not on the {} tick grid", a, b);
    case Kind::tick_count_overflow: return "tick count overflow";
  }
  return "tick count overflow";
}

bool decimal_is_multiple_of(const ExactDecimal& value, const ExactDecimal& step) {
  if (step.is_zero() || step.negative()) return false;
  if (value.is_zero()) return true;
  const auto rem = value.checked_rem(step);
  return rem && rem->is_zero();
}

ExactDecimal round_to_tick(const ExactDecimal& price, const ExactDecimal& tick,
                           TickRounding rounding) {
  if (tick.is_zero() || tick.negative()) return price;
  const auto quotient = price.checked_div(tick);
  if (!quotient) return price;
  RoundingMode mode = RoundingMode::kHalfAwayFromZero;
  if (rounding == TickRounding::down) mode = RoundingMode::kDown;
  if (rounding == TickRounding::up) mode = RoundingMode::kUp;
  // Rounds the number of ticks, not the price: 4500.3 / 0.25 = 18001.2, nearest 18001, times 0.25
  // is 4500.25. If the rescale fails, the product is returned with its own scale, still the same
  // value.
  const auto product = quotient->round_dp(0, mode).checked_mul(tick);
  if (!product) return price;
  return product->rescale(tick.scale()).value_or(*product);
}

}  // namespace corvane::core
