// Quotes and prints from LastTrade, BestBidOffer and TradeStatistics.
#include <limits>

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "rithmic/feeds/quotes.hpp"
#include "rithmic/proto/ticker.pb.h"
#include "rithmic/symbols.hpp"

namespace corvane::rithmic {
namespace {
namespace rp = rprotocol;

// Builds the LastTrade that most tests here start from. Bit 1 in bits marks the trade itself as
// present, and the tests add other bits or fields on top of it.
rp::LastTrade trade(double price, std::int32_t size, std::uint32_t bits = 1, std::int32_t ssboe = 1'765'000'000) {
  rp::LastTrade t;
  t.set_symbol("NQZ5");
  t.set_exchange("CME");
  t.set_presence_bits(bits);
  t.set_trade_price(price);
  t.set_trade_size(size);
  // An ssboe of 0 leaves the field unset instead of writing a zero, which is how the "no time"
  // case gets a message without a time.
  if (ssboe) t.set_ssboe(ssboe);
  return t;
}

// Takes whole numbers only; a fractional expectation has to be written with from_scaled instead.
core::Price px(std::int64_t v) { return core::Price(core::ExactDecimal(v)); }

TEST(RithmicPrints, ConversionAndAggressor) {
  struct Case {
    std::optional<int> aggressor;
    core::Aggressor want;
  };
  // The wire value 1 is a buy and 2 a sell. An unset field must give unknown, not a default side.
  const Case cases[] = {{1, core::Aggressor::buy}, {2, core::Aggressor::sell}, {{}, core::Aggressor::unknown}};
  for (const auto& c : cases) {
    auto t = trade(21000.25, 3);
    // The source time is one second later than the ssboe that trade() sets, so the expected time
    // shows which pair was used: 1'765'000'001 s plus 5 us is 1'765'000'001'000'005'000 ns.
    t.set_source_ssboe(1'765'000'001);
    t.set_source_usecs(5);
    if (c.aggressor) t.set_aggressor(static_cast<rp::LastTrade::TransactionType>(*c.aggressor));
    t.set_aggressor_exchange_order_id("A1");
    const auto p = build_print(t, "NQZ5.CME-RITHMIC", core::ExactDecimal::from_scaled(25, 2));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->aggressor, c.want);
    EXPECT_EQ(p->instrument, "NQZ5.CME-RITHMIC");
    EXPECT_EQ(p->time, 1'765'000'001'000'005'000);
    EXPECT_EQ(p->price, core::ExactDecimal::from_scaled(2100025, 2));
    EXPECT_EQ(p->size, core::Qty(3));
    // The print carries the 32-bit FNV-1a hash of the exchange order id, not the id's text.
    EXPECT_EQ(p->order_key, fnv1a32("A1"));
    EXPECT_FALSE(p->source);
  }
}

TEST(RithmicPrints, WhatGivesNoPrint) {
  auto snapshot = trade(100, 1);
  snapshot.set_is_snapshot(true);
  // Price and size are filled in, but without bit 1 they do not count as a trade.
  auto no_bit = trade(100, 1, 8);
  auto no_time = trade(100, 1, 1, 0);
  auto empty_id = trade(100, 1);
  empty_id.set_aggressor_exchange_order_id("");
  const std::pair<rp::LastTrade, const char*> none[] = {
      {snapshot, "snapshot"}, {trade(100, 0), "size 0"}, {no_bit, "no trade bit"}, {no_time, "no time"}};
  for (const auto& [t, why] : none) EXPECT_FALSE(build_print(t, "X", std::nullopt)) << why;
  // An empty order id does not stop the print; it leaves the key unset, so that such prints do not
  // share the hash of an empty string.
  EXPECT_FALSE(build_print(empty_id, "X", std::nullopt)->order_key);
  // A tick size of 0 cannot place the price.
  EXPECT_FALSE(build_print(trade(100, 1), "X", core::ExactDecimal(0)));
}

TEST(RithmicQuotes, LastTradeMovesTheState) {
  QuoteState s;
  // Bit 2 announces the net change. The previous close is derived from it as last minus change:
  // 100 - (-1.5) = 101.5.
  auto snap = trade(100, 2, 1 | 2);
  snap.set_is_snapshot(true);
  snap.set_net_change(-1.5);
  apply_last_trade(s, snap);
  EXPECT_EQ(s.last, px(100));
  EXPECT_EQ(s.prev_close, core::ExactDecimal::from_scaled(1015, 1));
  EXPECT_FALSE(s.volume) << "an unknown volume stays unknown";
  EXPECT_FALSE(s.high) << "only TradeStatistics fills the extremes first";

  // Bit 8 announces the day's volume, which replaces what the state holds. A later trade without
  // that bit adds its own size: 500 + 4 = 504.
  auto with_volume = trade(101, 1, 1 | 8);
  with_volume.set_volume(500);
  apply_last_trade(s, with_volume);
  EXPECT_EQ(s.volume, core::Qty(500));
  apply_last_trade(s, trade(101, 4));
  EXPECT_EQ(s.volume, core::Qty(504));
  auto snap_again = trade(101, 9);
  snap_again.set_is_snapshot(true);
  apply_last_trade(s, snap_again);
  EXPECT_EQ(s.volume, core::Qty(504)) << "a snapshot trade is not added";

  rp::TradeStatistics stats;
  // The bits mean something else here than in LastTrade: 2 is the high and 4 the low. The open
  // price is set below without its bit and must be ignored.
  stats.set_presence_bits(2 | 4);
  stats.set_high_price(100);
  stats.set_low_price(90);
  stats.set_open_price(95);
  apply_trade_statistics(s, stats);
  EXPECT_FALSE(s.open) << "bit 1 not set";
  // Now that the extremes are known, a trade can widen them: 101 lifts the high from 100, while
  // the low of 90 stays.
  apply_last_trade(s, trade(101, 1));
  EXPECT_EQ(s.high, px(101));
  EXPECT_EQ(s.low, px(90));

  // Without the trade bit the price stays but the time moves.
  apply_last_trade(s, trade(50, 1, 8, 1'765'000'100));
  EXPECT_EQ(s.last, px(101));
  EXPECT_EQ(s.time, (core::Timestamp{1'765'000'100'000'000'000}));
}

TEST(RithmicQuotes, BestBidOfferSetsAndClears) {
  QuoteState s;
  s.bid = px(99);
  s.bid_size = core::Qty(1);
  rp::BestBidOffer b;
  // The bid is both cleared and announced as present with a price of 98. Clearing wins, so neither
  // the old 99 nor the new 98 may remain.
  b.set_clear_bits(1);
  b.set_presence_bits(1 | 2);
  b.set_bid_price(98);
  b.set_bid_size(4);
  b.set_ask_price(101);
  b.set_ask_size(7);
  b.set_ssboe(10);
  b.set_usecs(2);
  apply_best_bid_offer(s, b);
  EXPECT_FALSE(s.bid);
  EXPECT_EQ(s.ask, px(101));
  EXPECT_EQ(s.ask_size, core::Qty(7));
  EXPECT_EQ(s.time, (core::Timestamp{10'000'002'000}));

  // The last argument differs from the state's own time, and the quote must carry the state's
  // time, 10 s and 2 us, rather than these 5 ns.
  const auto q = build_quote(s, core::InstrumentId::from_str("NQZ5.CME-RITHMIC").value(),
                             core::SessionCalendar::cme_equity_index, core::Timestamp{5});
  EXPECT_FALSE(q.bid);
  EXPECT_FALSE(q.bid_size);
  EXPECT_EQ(q.ask, px(101));
  EXPECT_EQ(q.ts, (core::Timestamp{10'000'002'000}));
  EXPECT_FALSE(q.source);
  ASSERT_TRUE(q.session);
}

// The check functions look at a message without touching any state, and return the first fault or
// nothing. Fields whose presence bit is missing are not judged.
TEST(RithmicQuotes, UntrueValuesAreNamedBeforeAnyIsApplied) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    rp::LastTrade message;
    std::optional<PeerFault> want;
  };
  auto snapshot = trade(21000.25, 0);
  snapshot.set_is_snapshot(true);
  // The 32-bit size is a valid 1, so the fault expected for this message can come only from the
  // 64-bit field.
  auto huge = trade(21000.25, 1);
  huge.set_trade_size_64(UINT64_MAX);
  auto no_trade = trade(21000.25, -5, 2);  // no trade present: its size is not read
  const Case trades[] = {
      {"a trade", trade(21000.25, 3), std::nullopt},
      {"a negative price", trade(-1.5, 3), std::nullopt},
      {"NaN", trade(kNan, 3), PeerFault::price_not_finite},
      {"past the decimal's range", trade(1e300, 3), PeerFault::price_not_finite},
      {"size 0", trade(21000.25, 0), PeerFault::size_out_of_range},
      {"size 0 in a snapshot", snapshot, std::nullopt},
      {"negative", trade(21000.25, -1), PeerFault::size_out_of_range},
      {"2^64-1", huge, PeerFault::size_out_of_range},
      {"over a million", trade(21000.25, 1'000'001), PeerFault::size_out_of_range},
      {"no trade", no_trade, std::nullopt},
  };
  for (const auto& c : trades) EXPECT_EQ(check_last_trade(c.message), c.want) << c.what;

  rp::BestBidOffer bbo;
  bbo.set_presence_bits(3);
  bbo.set_bid_price(21000.0);
  bbo.set_bid_size(4);
  bbo.set_ask_price(21000.25);
  // A size of 0 is accepted in a quote, unlike in a trade that is not a snapshot.
  bbo.set_ask_size(0);
  EXPECT_EQ(check_best_bid_offer(bbo), std::nullopt);
  bbo.set_bid_size(-2);
  EXPECT_EQ(check_best_bid_offer(bbo), PeerFault::size_out_of_range);
  // The bid size is made valid again first, so that the infinite ask price is the one fault left
  // to name.
  bbo.set_bid_size(4);
  bbo.set_ask_price(std::numeric_limits<double>::infinity());
  EXPECT_EQ(check_best_bid_offer(bbo), PeerFault::price_not_finite);

  rp::TradeStatistics stats;
  stats.set_presence_bits(7);
  stats.set_high_price(kNan);
  EXPECT_EQ(check_trade_statistics(stats), PeerFault::price_not_finite);
}

// Each kind of fault has its own minute. The first drop of a kind is logged at once, later ones
// within the minute are only counted, and the next line logged reports them together with its own
// drop.
TEST(PeerDropsLog, OnceAKindAMinute) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  sink->set_pattern("%v");
  // The default logger belongs to the whole process, so it is kept here and put back before the
  // lines are compared. Otherwise later tests would write into this sink.
  const auto previous = spdlog::default_logger();
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("test", sink));
  PeerDrops drops("ticker");
  const core::Timestamp t0{1'765'000'000'000'000'000};
  const auto at = [&](std::int64_t seconds) { return core::Timestamp{t0.ns + seconds * 1'000'000'000}; };
  drops.drop(PeerFault::overfill, 352, at(0));
  drops.drop(PeerFault::overfill, 352, at(30));
  drops.drop(PeerFault::price_not_finite, 150, at(30));
  // 61 s after the first overfill a new line is due. It says dropped=2, for the drops at 30 s and
  // 61 s, while count() below gives the total of 3.
  drops.drop(PeerFault::overfill, 352, at(61));
  EXPECT_EQ(drops.count(PeerFault::overfill), 3u);
  EXPECT_EQ(drops.count(PeerFault::price_not_finite), 1u);
  EXPECT_EQ(drops.count(PeerFault::unreadable_frame), 0u);
  spdlog::set_default_logger(previous);
  const std::vector<std::string> want{
      "corvane_rithmic::peer: rithmic value dropped; stream=ticker kind=overfill template=352 dropped=1\n",
      "corvane_rithmic::peer: rithmic value dropped; stream=ticker kind=price not finite template=150 dropped=1\n",
      // The minute after: the second of the minute before counts with it.
      "corvane_rithmic::peer: rithmic value dropped; stream=ticker kind=overfill template=352 dropped=2\n",
  };
  EXPECT_EQ(sink->last_formatted(), want);
}

TEST(RithmicQuotes, LatencySmoothing) {
  const core::Timestamp now{100'000'000'000};
  struct Case {
    std::int64_t previous;
    std::int64_t print_ns;
    std::int64_t want;
  };
  // A previous value of -1 means no sample yet. Otherwise the new sample weighs one eighth: (7 *
  // 8'000 + 16'000) / 8 = 9'000 us. Samples from the future or too old leave the value as it was.
  const Case cases[] = {
      {-1, now.ns - 8'000'000, 8'000},           // the first sample as it is
      {8'000, now.ns - 16'000'000, 9'000},       // an eighth of the new one
      {8'000, now.ns + 1'000'000, 8'000},        // a print in the future changes nothing
      {8'000, now.ns - 60'000'000'000, 8'000},   // a minute old: out of range
  };
  for (const auto& c : cases) EXPECT_EQ(smoothed_latency_us(c.previous, now, core::Timestamp{c.print_ns}), c.want);
}

}  // namespace
}  // namespace corvane::rithmic
