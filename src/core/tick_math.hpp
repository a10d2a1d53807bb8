#pragma once
// Prices and quantities against a contract's grid: is a value on a step, round a
// price to a tick, and the error of a value off the grid.
// Pure functions, safe from any thread.
#include <cstdint>
#include <string>

#include "core/decimal.hpp"

namespace corvane::core {

// A price or quantity that does not fit a contract's grid. Decimals print with
// their scale kept ("487.25", "1.50").
struct TickError {
  enum class Kind : std::uint8_t {
    price_off_tick,    // a: price, b: tick
    quantity_invalid,  // a: quantity, b: minimum, c: step
    tick_not_positive, // a: tick
    off_grid,          // a: price, b: tick
    tick_count_overflow,
  };
  Kind kind = Kind::price_off_tick;
  ExactDecimal a;
  ExactDecimal b;
  ExactDecimal c;

  static TickError price_off_tick(ExactDecimal price, ExactDecimal tick) {
    return {Kind::price_off_tick, price, tick, {}};
  }
  static TickError quantity_invalid(ExactDecimal qty, ExactDecimal min, ExactDecimal step) {
    return {Kind::quantity_invalid, qty, min, step};
  }
  // "price 100.10 is not a multiple of tick 0.25" and the like.
  std::string message() const;
  friend bool operator==(const TickError& x, const TickError& y) {
    return x.kind == y.kind && x.a.identical(y.a) && x.b.identical(y.b) && x.c.identical(y.c);
  }
};

enum class TickRounding : std::uint8_t {
  nearest,  // halves away from zero
  down,     // toward negative infinity
  up,       // toward positive infinity
};

// True when `value` is a whole multiple of `step` (exact, at any scale). A step of
// zero or below is never passed, not even by zero.
bool decimal_is_multiple_of(const ExactDecimal& value, const ExactDecimal& step);

// The price on the tick grid, carrying the tick's decimal places (4500.3 on 0.25 is
// 4500.25 nearest, 4500.50 up). A tick of zero or below returns the price unchanged.
ExactDecimal round_to_tick(const ExactDecimal& price, const ExactDecimal& tick,
                           TickRounding rounding);

}  // namespace corvane::core
