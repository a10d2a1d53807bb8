#pragma once
// Quotes and prints from the ticker plant's LastTrade, BestBidOffer and TradeStatistics
// messages: the quote state an instrument's feed keeps, how each message moves it, and
// the Quote and Print records built from it.
// Pure functions over plain values; the feed registry calls them under its records lock.
#include <cstdint>
#include <optional>
#include <string>

#include "core/calendar.hpp"
#include "core/market.hpp"
#include "core/print.hpp"
#include "core/session_calendar.hpp"
#include "rithmic/peer_values.hpp"

namespace corvane::rprotocol {
class LastTrade;
class BestBidOffer;
class TradeStatistics;
}  // namespace corvane::rprotocol

namespace corvane::rithmic {

// What an instrument's quotes are built from; everything empty until a message tells.
struct QuoteState {
  std::optional<core::Timestamp> time;
  std::optional<core::Price> bid;
  std::optional<core::Qty> bid_size;
  std::optional<core::Price> ask;
  std::optional<core::Qty> ask_size;
  std::optional<core::Price> last;
  std::optional<core::Qty> last_size;
  std::optional<core::Price> open;
  std::optional<core::Price> high;
  std::optional<core::Price> low;
  std::optional<core::Price> prev_close;
  std::optional<core::Qty> volume;
  std::optional<core::ExactDecimal> tick_size;
  // The quotes' trade dates, kept beside the state they are built from (and under its lock).
  mutable core::TradeDateCache trade_dates;

  bool has_market() const { return bid || ask || last; }
};

// The first value of a message that cannot be true (peer_values.hpp): a price that is
// not finite, a trade size of no trade (a snapshot may say 0), a quote size below 0 or
// past the contracts' limit. None when the message may be applied.
std::optional<PeerFault> check_last_trade(const rprotocol::LastTrade& trade);
std::optional<PeerFault> check_best_bid_offer(const rprotocol::BestBidOffer& bbo);
std::optional<PeerFault> check_trade_statistics(const rprotocol::TradeStatistics& stats);

// The trade's event time (source time first), when it carries one.
std::optional<core::Timestamp> trade_time(const rprotocol::LastTrade& trade);

// Last price and size, previous close, volume and the session's extremes; the quote's
// time follows the trade's event time.
void apply_last_trade(QuoteState& state, const rprotocol::LastTrade& trade);
// Bid and ask (set or cleared by the bits); the quote's time from ssboe and usecs.
void apply_best_bid_offer(QuoteState& state, const rprotocol::BestBidOffer& bbo);
// Open, high and low by the presence bits.
void apply_trade_statistics(QuoteState& state, const rprotocol::TradeStatistics& stats);

// The quote of the state at its own time, or at `now` when it has none; the trade date
// under the instrument's calendar. The source is left for the market router.
core::Quote build_quote(const QuoteState& state, const core::InstrumentId& instrument, core::SessionCalendar calendar,
                        core::Timestamp now);

// The print of a real trade (not a snapshot, with a size above 0, a time and a price);
// none otherwise. The aggressor order key is the FNV-1a hash of its exchange order id.
std::optional<core::Print> build_print(const rprotocol::LastTrade& trade, const std::string& instrument,
                                       const std::optional<core::ExactDecimal>& tick_size);

// The smoothed feed latency after a print seen at `now`: the first sample as it is, then
// an eighth of each new one; a sample outside 0 .. 59,999,999 µs leaves it as it was.
std::int64_t smoothed_latency_us(std::int64_t previous, core::Timestamp now, core::Timestamp print_time);

}  // namespace corvane::rithmic
