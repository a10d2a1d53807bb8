/*
 * Keeps the running quote of one instrument and derives quotes and prints from it and from single
 * trades. Last trades, best bid/offer and trade statistics each update their part of a QuoteState,
 * guided by presence bits that say which fields count; build_quote then takes a picture of that
 * state. build_print works from one trade message alone, without the state. The check functions
 * report impossible values and are not called by the apply functions, and smoothed_latency_us
 * averages how late prints arrive.
 */
#include "rithmic/feeds/quotes.hpp"

#include "core/calendar.hpp"
#include "rithmic/feeds/order_book.hpp"
#include "rithmic/price.hpp"
#include "rithmic/proto/ticker.pb.h"
#include "rithmic/symbols.hpp"

namespace corvane::rithmic {
namespace {

template <class T>
std::optional<T> opt(bool has, T value) {
  return has ? std::optional<T>(value) : std::nullopt;
}

bool has_bit(bool has, std::uint32_t bits, std::uint32_t bit) { return has && (bits & bit) != 0; }

// The 64-bit size when the plant sends it, else the older 32-bit one.
std::optional<std::int64_t> size_of(bool has64, std::uint64_t v64, bool has32, std::int32_t v32) {
  // The 64-bit value is compared while still unsigned and capped at INT64_MAX, so it cannot come
  // out negative.
  if (has64) return v64 > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(v64);
  if (has32) return v32;
  return std::nullopt;
}

std::optional<std::int64_t> trade_size(const rprotocol::LastTrade& t) {
  return size_of(t.has_trade_size_64(), t.trade_size_64(), t.has_trade_size(), t.trade_size());
}

}  // namespace

std::optional<PeerFault> check_last_trade(const rprotocol::LastTrade& t) {
  // Prices are checked whatever the presence bits say; the size is checked further down if bit 1
  // marks a trade as present.
  if (untrue_price(t.has_trade_price(), t.trade_price()) || untrue_price(t.has_net_change(), t.net_change()))
    return PeerFault::price_not_finite;
  if (!has_bit(t.has_presence_bits(), t.presence_bits(), 1)) return std::nullopt;
  const bool snapshot = t.has_is_snapshot() && t.is_snapshot();
  // A live trade must have at least one contract, while a snapshot may report a size of zero.
  if (untrue_size(t.has_trade_size_64(), t.trade_size_64(), t.has_trade_size(), t.trade_size(), snapshot ? 0 : 1))
    return PeerFault::size_out_of_range;
  return std::nullopt;
}

std::optional<PeerFault> check_best_bid_offer(const rprotocol::BestBidOffer& b) {
  if (untrue_price(b.has_bid_price(), b.bid_price()) || untrue_price(b.has_ask_price(), b.ask_price()))
    return PeerFault::price_not_finite;
  if (untrue_size(b.has_bid_size_64(), b.bid_size_64(), b.has_bid_size(), b.bid_size(), 0) ||
      untrue_size(b.has_ask_size_64(), b.ask_size_64(), b.has_ask_size(), b.ask_size(), 0))
    return PeerFault::size_out_of_range;
  return std::nullopt;
}

std::optional<PeerFault> check_trade_statistics(const rprotocol::TradeStatistics& t) {
  if (untrue_price(t.has_open_price(), t.open_price()) || untrue_price(t.has_high_price(), t.high_price()) ||
      untrue_price(t.has_low_price(), t.low_price()))
    return PeerFault::price_not_finite;
  return std::nullopt;
}

std::optional<core::Timestamp> trade_time(const rprotocol::LastTrade& t) {
  // The same time rules as the order book, so trades and depth updates can be compared.
  return market_event_time(opt(t.has_ssboe(), t.ssboe()), opt(t.has_usecs(), t.usecs()),
                           opt(t.has_source_ssboe(), t.source_ssboe()), opt(t.has_source_usecs(), t.source_usecs()),
                           opt(t.has_source_nsecs(), t.source_nsecs()));
}

void apply_last_trade(QuoteState& s, const rprotocol::LastTrade& t) {
  const auto size = trade_size(t);
  const auto price = rithmic_price(opt(t.has_trade_price(), t.trade_price()), s.tick_size);
  // Bit 1, a size and a usable price are needed together. If one is missing, the trade fields stay
  // as they were and just the time may move.
  if (has_bit(t.has_presence_bits(), t.presence_bits(), 1) && size && price) {
    s.last = *price;
    s.last_size = core::Qty(*size);
    // The previous close is worked back from the net change: a trade at 5010.25 with a change of
    // 10.25 gives 5000.
    if (t.has_net_change())
      if (const auto change = rithmic_f64_decimal(t.net_change()))
        if (const auto prev = price->checked_sub(*change)) s.prev_close = prev->normalized();
    // A total sent with bit 8 replaces ours. Otherwise a live trade is added to a known total,
    // 1000 and a trade of 3 giving 1003. An unknown total stays unknown, since a sum begun
    // mid-session would be too small.
    if (has_bit(t.has_presence_bits(), t.presence_bits(), 8) && t.has_volume() &&
        t.volume() <= static_cast<std::uint64_t>(INT64_MAX)) {
      s.volume = core::Qty(static_cast<std::int64_t>(t.volume()));
    } else if (!(t.has_is_snapshot() && t.is_snapshot()) && s.volume) {
      if (const auto grown = s.volume->checked_add(core::ExactDecimal(*size))) s.volume = *grown;
    }
    // A trade widens a known range but does not start one, as the first trade seen need not be the
    // session's high or low.
    if (s.high && *price > *s.high) s.high = *price;
    if (s.low && *price < *s.low) s.low = *price;
  }
  if (const auto at = trade_time(t)) s.time = *at;
}

void apply_best_bid_offer(QuoteState& s, const rprotocol::BestBidOffer& b) {
  // One side: cleared by its clear bit, else set when its presence bit, size and price are there.
  const auto side = [&](std::uint32_t bit, std::optional<core::Price>& price, std::optional<core::Qty>& size,
                        std::optional<std::int64_t> new_size, std::optional<double> new_price) {
    // The clear bit wins when a message sets both bits for a side.
    if (has_bit(b.has_clear_bits(), b.clear_bits(), bit)) {
      price.reset();
      size.reset();
      return;
    }
    if (!has_bit(b.has_presence_bits(), b.presence_bits(), bit)) return;
    const auto p = rithmic_price(new_price, s.tick_size);
    // An incomplete side leaves the old pair in place, so a new price is not shown with an old
    // size.
    if (!new_size || !p) return;
    price = *p;
    size = core::Qty(*new_size);
  };
  side(1, s.bid, s.bid_size, size_of(b.has_bid_size_64(), b.bid_size_64(), b.has_bid_size(), b.bid_size()),
       opt(b.has_bid_price(), b.bid_price()));
  side(2, s.ask, s.ask_size, size_of(b.has_ask_size_64(), b.ask_size_64(), b.has_ask_size(), b.ask_size()),
       opt(b.has_ask_price(), b.ask_price()));
  // Only ssboe and usecs are read here, not the source times that trades use. The time moves even
  // if neither side changed.
  if (b.has_ssboe() && b.ssboe() > 0)
    s.time = core::Timestamp{std::int64_t{b.ssboe()} * 1'000'000'000 + (b.has_usecs() ? std::int64_t{b.usecs()} * 1000 : 0)};
}

void apply_trade_statistics(QuoteState& s, const rprotocol::TradeStatistics& t) {
  if (!t.has_presence_bits()) return;
  const auto bits = t.presence_bits();
  // Each bit guards one field: bits of 5 set open and low and leave high alone. Unlike a trade, a
  // statistic replaces the high or low outright, so it can also narrow the range.
  if (bits & 1)
    if (auto p = rithmic_price(opt(t.has_open_price(), t.open_price()), s.tick_size)) s.open = *p;
  if (bits & 2)
    if (auto p = rithmic_price(opt(t.has_high_price(), t.high_price()), s.tick_size)) s.high = *p;
  if (bits & 4)
    if (auto p = rithmic_price(opt(t.has_low_price(), t.low_price()), s.tick_size)) s.low = *p;
}

core::Quote build_quote(const QuoteState& s, const core::InstrumentId& instrument, core::SessionCalendar calendar,
                        core::Timestamp now) {
  core::Quote q;
  q.instrument = instrument;
  // Until a message has brought a time, the caller's `now` stands in; the trade date below follows
  // from this same time.
  q.ts = s.time.value_or(now);
  // Price and size go out as a pair or not at all, here and for the ask and the last trade.
  if (s.bid && s.bid_size) {
    q.bid = s.bid;
    q.bid_size = s.bid_size;
  }
  if (s.ask && s.ask_size) {
    q.ask = s.ask;
    q.ask_size = s.ask_size;
  }
  if (s.last && s.last_size) {
    q.last = s.last;
    q.last_size = s.last_size;
  }
  core::SessionStats stats;
  stats.trade_date = s.trade_dates.get(calendar, q.ts);
  stats.open = s.open;
  stats.high = s.high;
  stats.low = s.low;
  stats.prev_close = s.prev_close;
  stats.volume = s.volume;
  q.session = std::move(stats);
  return q;
}

std::optional<core::Print> build_print(const rprotocol::LastTrade& t, const std::string& instrument,
                                       const std::optional<core::ExactDecimal>& tick_size) {
  // A snapshot describes an earlier trade, so it updates the quote but makes no print.
  if (t.has_is_snapshot() && t.is_snapshot()) return std::nullopt;
  if (!has_bit(t.has_presence_bits(), t.presence_bits(), 1)) return std::nullopt;
  const auto size = trade_size(t);
  if (!size || *size <= 0) return std::nullopt;
  const auto at = trade_time(t);
  // No fallback to the current time, unlike build_quote: a print without an exchange time is
  // dropped.
  if (!at) return std::nullopt;
  const auto price = rithmic_price(opt(t.has_trade_price(), t.trade_price()), tick_size);
  if (!price) return std::nullopt;
  core::Print p;
  p.instrument = instrument;
  p.time = at->ns;
  p.price = *price;
  p.size = core::Qty(*size);
  p.aggressor = !t.has_aggressor()       ? core::Aggressor::unknown
                : t.aggressor() == 1     ? core::Aggressor::buy
                : t.aggressor() == 2     ? core::Aggressor::sell
                                         : core::Aggressor::unknown;
  p.aggressor_source = core::AggressorSource::exchange;
  // The key is a 32-bit hash of the order id, so two different ids can share one. It is left unset
  // when the id is missing or empty.
  if (t.has_aggressor_exchange_order_id() && !t.aggressor_exchange_order_id().empty())
    p.order_key = fnv1a32(t.aggressor_exchange_order_id());
  return p;
}

std::int64_t smoothed_latency_us(std::int64_t previous, core::Timestamp now, core::Timestamp print_time) {
  const std::int64_t sample = (now.ns - print_time.ns) / 1000;
  // Samples below zero or of a minute and more are ignored, so a clock running behind or a stale
  // print does not distort the average.
  if (sample < 0 || sample > 59'999'999) return previous;
  // A negative `previous` means no sample yet, and the first one is taken whole. After that each
  // new sample weighs one eighth: 800 followed by 1600 gives (1600 + 5600) / 8 = 900.
  if (previous < 0) return sample;
  return (sample + 7 * previous) / 8;
}

}  // namespace corvane::rithmic
