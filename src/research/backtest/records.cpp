/*
 * Ties the fields of the backtest records to their JSON keys and help texts. Each `json_decl`
 * overload is picked by its empty tag argument, builds its declaration on the first call and hands
 * out a reference to that same object afterwards. The order of the `field` calls is part of the
 * format, because the array form of a record has no keys and goes by position. Reordering fields,
 * or inserting one in the middle, therefore changes the meaning of arrays already written.
 */
#include "research/backtest/records.hpp"

#include "core/json/declare.hpp"

namespace corvane::research {

namespace json = core::json;

// The quoted words are the JSON form, so an enumerator can be renamed without touching stored
// data, while changing a word makes older data unreadable under the new one.
const json::Enum& json_decl(json::Tag<ExitReason>) {
  // A function-local static is initialised once even when several threads make the first call
  // together, and the returned reference stays valid until the program shuts down.
  static const json::Enum e =
      json::enumeration<ExitReason>("ExitReason", "Why a trade ended.")
          .word(ExitReason::signal, "signal", "The strategy's target position changed.")
          .word(ExitReason::stop, "stop", "The bracket's stop.")
          .word(ExitReason::target, "target", "The bracket's target.")
          .word(ExitReason::end_of_data, "end_of_data",
                "The data ended with the position open (closed at the last close).");
  return e;
}

// `defaulted()` marks the field just before it. Here these are the last three of 14, so an array
// may end after `exit` with 11 values. A new field belongs at the end and defaulted, or shorter
// arrays are refused.
const json::Record& json_decl(json::Tag<Trade>) {
  using T = Trade;
  static const json::Record r =
      json::record<T>("Trade", "One round trip.")
          .field("qty", &T::qty, "Contracts, positive long, negative short.")
          .field("entryTime", &T::entry_time, "The entry bar's open time.")
          .field("entryPrice", &T::entry_price, "The entry's fill, slippage included.")
          .field("exitTime", &T::exit_time, "The exit bar's open time.")
          .field("exitPrice", &T::exit_price, "The exit's fill, slippage included.")
          .field("pnl", &T::pnl, "Net of costs.")
          .field("costs", &T::costs, "Commission and slippage paid.")
          .field("bars", &T::bars, "Bars from the entry bar to the exit bar.")
          .field("mae", &T::mae, "Most adverse excursion while open, in money (\u2264 0).")
          .field("mfe", &T::mfe, "Most favourable excursion while open, in money (\u2265 0).")
          .field("exit", &T::exit, "Why it ended.")
          .field("stop", &T::stop, "Its stop, as placed at the entry.")
          .defaulted()
          .field("target", &T::target, "Its target, the same.")
          .defaulted()
          .field("approximate", &T::approximate,
                 "Its stop or target exit was found on the bar's high and low because the session "
                 "has no\nsaved prints: which of the two came first in that bar, and the fill, are "
                 "approximate.")
          .defaulted();
  return r;
}

// Neither field is defaulted, so the array form needs both, time first.
const json::Record& json_decl(json::Tag<EquityPoint>) {
  using E = EquityPoint;
  static const json::Record r =
      json::record<E>("EquityPoint", "A point of the equity curve: at a bar's close.")
          .field("time", &E::time, "The bar's open time.")
          .field("equity", &E::equity, "Starting equity plus realized and open P&L at the bar's close.");
  return r;
}

// Of the 21 fields just the last is defaulted, so arrays of 20 values still read. Optional
// measures keep their place as null, which is what the help texts call None; dropping them would
// shift the later positions.
const json::Record& json_decl(json::Tag<Metrics>) {
  using M = Metrics;
  static const json::Record r =
      json::record<M>("Metrics", "What a run measured.")
          .field("trades", &M::trades, "Round trips.")
          .field("wins", &M::wins, "Trades with a positive net P&L.")
          .field("losses", &M::losses, "Trades with a net P&L of zero or less.")
          .field("winRate", &M::win_rate, "Fraction of trades with a positive net P&L.")
          .field("winRateCi", &M::win_rate_ci, "Wilson 95% interval of the win rate.")
          .field("netPnl", &M::net_pnl, "The sum of every trade's net P&L.")
          .field("avgTrade", &M::avg_trade, "Mean net P&L per trade.")
          .field("avgTradeCi", &M::avg_trade_ci,
                 "Normal 95% interval of the mean trade (None under 2 trades).")
          .field("avgWin", &M::avg_win, "Mean of the winning trades.")
          .field("avgLoss", &M::avg_loss, "Mean of the losing trades.")
          .field("profitFactor", &M::profit_factor, "Gross wins over gross losses (None without a loss).")
          .field("maxDrawdown", &M::max_drawdown,
                 "The deepest fall of the equity curve from a high, in money (\u2264 0).")
          .field("maxDrawdownPct", &M::max_drawdown_pct,
                 "The same, as a fraction of the high it fell from (\u2264 0).")
          .field("largestWin", &M::largest_win, "The best trade.")
          .field("largestLoss", &M::largest_loss, "The worst trade.")
          .field("avgBars", &M::avg_bars, "Mean bars held.")
          .field("exposure", &M::exposure, "Fraction of bars with a position open.")
          .field("longTrades", &M::long_trades, "Long round trips.")
          .field("shortTrades", &M::short_trades, "Short round trips.")
          .field("costs", &M::costs, "Commission and slippage paid over the run.")
          .field("approximateExits", &M::approximate_exits,
                 "Stop and target exits found on the bars' highs and lows, not on prints "
                 "(approximate).")
          .defaulted();
  return r;
}

}  // namespace corvane::research
