#pragma once
// An instrument's big-trade feed: its prints joined into aggressor events (one order's
// prints, and same-side orders that continue it within 5 ms without retreating and
// within two ticks of its range) by the order-flow joiner, both of its switches on; a
// joined trade is handed on as a big_trade event when the next print does not join it,
// or when the feed is flushed after a quiet spell.
//
// Owned by one engine task; not shared.
#include <optional>

#include "alerts/io/step_values.hpp"
#include "core/money.hpp"
#include "core/print.hpp"
#include "market/orderflow/big_trades.hpp"

namespace corvane::alerts {

class BigTradeFeed {
 public:
  // `tick_size` as the contract gives it; trailing zeros do not count as places.
  explicit BigTradeFeed(core::Price tick_size);

  struct Pushed {
    io::EvalEvent print;
    std::optional<io::EvalEvent> closed;  // the big trade this print ended
  };
  Pushed push_print(const core::Print& print);
  // The pending big trade, taken out; none when nothing is pending.
  std::optional<io::EvalEvent> flush();

  unsigned decimals() const { return decimals_; }

 private:
  io::EvalEvent event_of(const market::AggressorEvent& trade) const;

  market::EventJoiner joiner_;
  unsigned decimals_ = 0;
};

}  // namespace corvane::alerts
