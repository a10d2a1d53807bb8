// Quotes and prints from LastTrade, BestBidOffer and TradeStatistics.
#include <gtest/gtest.h>

#include "rithmic/feeds/quotes.hpp"
#include "rithmic/proto/ticker.pb.h"
#include "rithmic/symbols.hpp"

namespace corvane::rithmic {
namespace {
namespace rp = rprotocol;

// By default only bit 1, the trade bit, is set. Passing 0 for ssboe leaves the field unset, which
// makes a message without a time.
rp::LastTrade trade(double price, std::int32_t size, std::uint32_t bits = 1, std::int32_t ssboe = 1'765'000'000) {
  rp::LastTrade t;
  t.set_symbol("NQZ5");
  t.set_exchange("CME");
  t.set_presence_bits(bits);
  t.set_trade_price(price);
  t.set_trade_size(size);
  if (ssboe) t.set_ssboe(ssboe);
  return t;
}

core::Price px(std::int64_t v) { return core::Price(core::ExactDecimal(v)); }

TEST(RithmicPrints, ConversionAndAggressor) {
  struct Case {
    std::optional<int> aggressor;
    core::Aggressor want;
  };
  // The third case leaves the aggressor field unset; it doesn't send a zero.
  const Case cases[] = {{1, core::Aggressor::buy}, {2, core::Aggressor::sell}, {{}, core::Aggressor::unknown}};
  for (const auto& c : cases) {
    auto t = trade(21000.25, 3);
    // The source time wins over the ssboe that trade() sets: 1'765'000'001 s and 5 µs give
    // 1'765'000'001'000'005'000 ns, one second later than the other.
    t.set_source_ssboe(1'765'000'001);
    t.set_source_usecs(5);
    if (c.aggressor) t.set_aggressor(static_cast<rp::LastTrade::TransactionType>(*c.aggressor));
    t.set_aggressor_exchange_order_id("A1");
    const auto p = build_print(t, "NQZ5.CME-RITHMIC", core::ExactDecimal::from_scaled(25, 2));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->aggressor, c.want);
    EXPECT_EQ(p->instrument, "NQZ5.CME-RITHMIC");
    EXPECT_EQ(p->time, 1'765'000'001'000'005'000);
    // 2100025 with two decimals is 21000.25, exactly 84001 ticks of 0.25, so the double becomes an
    // exact price.
    EXPECT_EQ(p->price, core::ExactDecimal::from_scaled(2100025, 2));
    EXPECT_EQ(p->size, core::Qty(3));
    EXPECT_EQ(p->order_key, fnv1a32("A1"));
    EXPECT_FALSE(p->source);
  }
}

TEST(RithmicPrints, WhatGivesNoPrint) {
  auto snapshot = trade(100, 1);
  snapshot.set_is_snapshot(true);
  // Bit 8 is set without bit 1, so the price and size don't count as a trade.
  auto no_bit = trade(100, 1, 8);
  auto no_time = trade(100, 1, 1, 0);
  auto empty_id = trade(100, 1);
  // An id that is present but empty must give a print without an order key, not the hash of an
  // empty string.
  empty_id.set_aggressor_exchange_order_id("");
  const std::pair<rp::LastTrade, const char*> none[] = {
      {snapshot, "snapshot"}, {trade(100, 0), "size 0"}, {no_bit, "no trade bit"}, {no_time, "no time"}};
  // No tick size is passed and the print below succeeds the same way, so each refusal comes from
  // the one field changed.
  for (const auto& [t, why] : none) EXPECT_FALSE(build_print(t, "X", std::nullopt)) << why;
  EXPECT_FALSE(build_print(empty_id, "X", std::nullopt)->order_key);
  // A tick size of 0 cannot place the price.
  EXPECT_FALSE(build_print(trade(100, 1), "X", core::ExactDecimal(0)));
}

TEST(RithmicQuotes, LastTradeMovesTheState) {
  // One state goes through all the steps below, so each expectation depends on the messages before
  // it.
  QuoteState s;
  auto snap = trade(100, 2, 1 | 2);
  snap.set_is_snapshot(true);
  // Bit 2 makes the net change count. The previous close is the price less the change: 100 -
  // (-1.5) = 101.5.
  snap.set_net_change(-1.5);
  apply_last_trade(s, snap);
  EXPECT_EQ(s.last, px(100));
  EXPECT_EQ(s.prev_close, core::ExactDecimal::from_scaled(1015, 1));
  EXPECT_FALSE(s.volume) << "an unknown volume stays unknown";
  EXPECT_FALSE(s.high) << "only TradeStatistics fills the extremes first";

  // Bit 8 marks a total volume, which replaces the state's volume; the trade's own size of 1 is
  // not added to the 500.
  auto with_volume = trade(101, 1, 1 | 8);
  with_volume.set_volume(500);
  apply_last_trade(s, with_volume);
  EXPECT_EQ(s.volume, core::Qty(500));
  // Without bit 8 the size is added to the known total: 500 + 4 = 504.
  apply_last_trade(s, trade(101, 4));
  EXPECT_EQ(s.volume, core::Qty(504));
  auto snap_again = trade(101, 9);
  snap_again.set_is_snapshot(true);
  apply_last_trade(s, snap_again);
  EXPECT_EQ(s.volume, core::Qty(504)) << "a snapshot trade is not added";

  rp::TradeStatistics stats;
  // Bits 2 and 4 admit the high and the low. The open price is filled in below but its bit is
  // missing, so it must be ignored.
  stats.set_presence_bits(2 | 4);
  stats.set_high_price(100);
  stats.set_low_price(90);
  stats.set_open_price(95);
  apply_trade_statistics(s, stats);
  EXPECT_FALSE(s.open) << "bit 1 not set";
  // Once the extremes are known a trade can widen them: 101 lifts the high from 100, while the low
  // stays at 90.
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
  // An old bid is in place so that the clearing can be seen.
  s.bid = px(99);
  s.bid_size = core::Qty(1);
  rp::BestBidOffer b;
  // Bit 1 is both cleared and present, and clearing wins: the new bid of 98 must not appear.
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

  // The time of 5 ns passed here must not show in the quote, as the state has a time of its own:
  // 10 s and 2 µs.
  const auto q = build_quote(s, core::InstrumentId::from_str("NQZ5.CME-RITHMIC").value(),
                             core::SessionCalendar::cme_equity_index, core::Timestamp{5});
  EXPECT_FALSE(q.bid);
  // The size goes with the price, although the message carried a bid size of 4.
  EXPECT_FALSE(q.bid_size);
  EXPECT_EQ(q.ask, px(101));
  EXPECT_EQ(q.ts, (core::Timestamp{10'000'002'000}));
  EXPECT_FALSE(q.source);
  ASSERT_TRUE(q.session);
}

TEST(RithmicQuotes, LatencySmoothing) {
  const core::Timestamp now{100'000'000'000};
  struct Case {
    std::int64_t previous;
    std::int64_t print_ns;
    std::int64_t want;
  };
  // Times are in ns, results in µs, and -1 means no sample yet. In the second row the print is
  // 16'000 µs old: 8'000 + (16'000 - 8'000) / 8 = 9'000.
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
