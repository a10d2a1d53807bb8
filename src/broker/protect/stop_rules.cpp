/*
 * Moves a protective stop only towards profit, with one set of formulas for both directions: sign
 * turns distances around for a short, and beyond() does the same for comparisons. The breakeven
 * rule proposes a level first, the trailing rule may better it, and a final test decides whether
 * the result is usable.
 */
#include "broker/protect/stop_rules.hpp"

#include "core/tick_math.hpp"

namespace corvane::broker::protect {

namespace {
using core::ExactDecimal;

// An overflowing product becomes zero; an overflowing sum or difference keeps its first operand.
ExactDecimal mul(const ExactDecimal& a, const ExactDecimal& b) { return a.checked_mul(b).value_or(ExactDecimal{}); }
ExactDecimal add(const ExactDecimal& a, const ExactDecimal& b) { return a.checked_add(b).value_or(a); }
ExactDecimal sub(const ExactDecimal& a, const ExactDecimal& b) { return a.checked_sub(b).value_or(a); }
ExactDecimal ticks(std::uint32_t n, const ExactDecimal& tick) { return mul(ExactDecimal::from_u64(n), tick); }
}  // namespace

std::optional<core::Price> apply_stop_rules(core::StopRules& state, const core::ContractSpec& spec,
                                            bool long_position, const core::Price& trade_price,
                                            const core::Price& current_stop) {
  if (!state.entry_price) return std::nullopt;
  const ExactDecimal sign(long_position ? 1 : -1);
  const ExactDecimal& tick = spec.tick_size;
  const auto rounding = long_position ? core::TickRounding::down : core::TickRounding::up;
  // "Beyond" on the protective side: above for a long, below for a short.
  auto beyond = [&](const ExactDecimal& a, const ExactDecimal& b) { return long_position ? a > b : a < b; };

  if (!state.best_price || beyond(trade_price, *state.best_price)) state.best_price = trade_price;
  const ExactDecimal best = *state.best_price;
  const ExactDecimal entry = *state.entry_price;
  // Measured from the best price, so a trigger once reached stays reached when the market falls
  // back.
  const ExactDecimal profit = mul(sub(best, entry), sign);

  std::optional<ExactDecimal> candidate;
  if (state.breakeven && !state.breakeven_done && profit >= ticks(state.breakeven->trigger_ticks, tick)) {
    auto level = core::round_to_tick(add(entry, mul(sign, ticks(state.breakeven->offset_ticks, tick))), tick, rounding);
    // If the trade price is not past the level, the rule stays pending for a later trade.
    if (beyond(trade_price, level)) {
      state.breakeven_done = true;
      candidate = level;
    }
  }

  if (state.trail && tick > ExactDecimal{} && profit >= ticks(state.trail->trigger_ticks, tick)) {
    auto raw = core::round_to_tick(sub(best, mul(sign, ticks(state.trail->distance_ticks, tick))), tick, rounding);
    auto step = ticks(std::max<std::uint32_t>(state.trail->step_ticks, 1), tick);
    auto steps = mul(sub(raw, current_stop), sign).checked_div(step);
    if (steps) {
      auto whole = steps->floor();
      // The stop moves in whole steps from where it stands: for a long with the stop at 99, raw at
      // 102 and a step of 2, 1.5 steps become 1 and the level is 101.
      if (whole >= ExactDecimal(1)) {
        auto level = add(current_stop, mul(sign, mul(whole, step)));
        if (!candidate || beyond(level, *candidate)) candidate = level;
      }
    }
  }

  // A stop at or past the trade price would trigger at once, and one not beyond the current stop
  // would loosen it or change nothing.
  if (candidate && beyond(*candidate, current_stop) && beyond(trade_price, *candidate)) return core::Price(*candidate);
  return std::nullopt;
}

}  // namespace corvane::broker::protect
