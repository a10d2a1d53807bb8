/*
 * Turns prints into evaluation events and joins them into big trades: a push gives the print's own
 * event plus any trade the joiner closed, a flush the one still open.
 */
#include "alerts/engine/big_trade_feed.hpp"

namespace corvane::alerts {

namespace {
std::int8_t side_of(core::Aggressor a) {
  return a == core::Aggressor::buy ? 1 : a == core::Aggressor::sell ? -1 : 0;
}
}  // namespace

// Normalizing drops trailing zeros before the scale is read, so a tick of 0.250 gives 2 decimals.
BigTradeFeed::BigTradeFeed(core::Price tick_size)
    : joiner_(tick_size.normalized(), true, true), decimals_(tick_size.normalized().scale()) {}

io::EvalEvent BigTradeFeed::event_of(const market::AggressorEvent& trade) const {
  io::EvalEvent e;
  e.at = core::Timestamp{trade.first_time};
  e.size = trade.size.to_f64();
  const bool sized = trade.size != core::ExactDecimal();
  // A zero size has no average, so the last price stands in. Rounding is to the tick's decimals,
  // not its multiples: with tick 0.25, 100.125 becomes 100.12.
  e.price = sized ? trade.average_price().round_dp(decimals_, core::RoundingMode::kHalfEven).to_f64()
                  : trade.last_price.to_f64();
  e.kind = io::EvalEventKind::big_trade;
  e.side = side_of(trade.side);
  return e;
}

BigTradeFeed::Pushed BigTradeFeed::push_print(const core::Print& print) {
  Pushed out;
  out.print.at = core::Timestamp{print.time};
  out.print.price = print.price.to_f64();
  out.print.size = print.size.to_f64();
  out.print.kind = io::EvalEventKind::print;
  out.print.side = side_of(print.aggressor);
  if (auto closed = joiner_.push(print)) out.closed = event_of(*closed);
  return out;
}

std::optional<io::EvalEvent> BigTradeFeed::flush() {
  auto pending = joiner_.take_open();
  if (!pending) return std::nullopt;
  return event_of(*pending);
}

}  // namespace corvane::alerts
