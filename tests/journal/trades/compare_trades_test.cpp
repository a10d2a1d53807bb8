// The trades list order: every key both ways, missing values (smallest for the plain keys,
// last both ways for the measured ones), the tie-breaks by `openedAt` and id, and the
// incoming order kept under a stable sort for the measured keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "journal/trades/compare_trades.hpp"

namespace corvane::journal {
namespace {

JournalTrade trade(std::string id, std::int64_t opened) {
  JournalTrade t;
  t.id = std::move(id);
  t.opened_at = core::Timestamp{opened};
  t.activity = ActivitySummary{};
  return t;
}

std::vector<std::string> sorted_ids(std::vector<JournalTrade> trades, TradeSortKey key,
                                    bool ascending) {
  std::vector<std::reference_wrapper<const JournalTrade>> refs(trades.begin(), trades.end());
  std::stable_sort(refs.begin(), refs.end(), [&](const JournalTrade& a, const JournalTrade& b) {
    return compare_trades(key, ascending, a, b);
  });
  std::vector<std::string> ids;
  for (const JournalTrade& t : refs) ids.push_back(t.id);
  return ids;
}

using Ids = std::vector<std::string>;

// For every key: "lo" holds the smaller value, "hi" the larger; "hi" is opened earlier so
// that the tie-break by `openedAt` would give the other answer.
TEST(CompareTrades, EveryKeyBothWays) {
  struct Case {
    TradeSortKey key;
    std::function<void(JournalTrade& lo, JournalTrade& hi)> set;
  };
  const std::vector<Case> cases = {
      {TradeSortKey::opened, [](auto& lo, auto& hi) { lo.opened_at.ns = 1; hi.opened_at.ns = 2; }},
      {TradeSortKey::closed,
       [](auto& lo, auto& hi) { lo.closed_at = core::Timestamp{5}; hi.closed_at = core::Timestamp{6}; }},
      {TradeSortKey::symbol, [](auto& lo, auto& hi) { lo.symbol = "NQ"; hi.symbol = "es"; }},
      {TradeSortKey::side, [](auto& lo, auto& hi) { lo.side = core::Side::sell; hi.side = core::Side::buy; }},
      {TradeSortKey::qty, [](auto& lo, auto& hi) { lo.qty = 1; hi.qty = 2; }},
      {TradeSortKey::pnl,
       [](auto& lo, auto& hi) { lo.net_pnl = -0.0; hi.net_pnl = 0.0; lo.gross_pnl = 9; }},
      {TradeSortKey::r, [](auto& lo, auto& hi) { lo.r_multiple = -1; hi.r_multiple = 0.5; }},
      {TradeSortKey::initial_risk,
       [](auto& lo, auto& hi) { lo.activity->initial_risk = 10; hi.activity->initial_risk = 20; }},
      {TradeSortKey::r_initial,
       [](auto& lo, auto& hi) { lo.activity->r_initial = 1; hi.activity->r_initial = 2; }},
      {TradeSortKey::stop_moves,
       [](auto& lo, auto& hi) { lo.activity->stop_moves = 0; hi.activity->stop_moves = 3; }},
      {TradeSortKey::unprotected,
       [](auto& lo, auto& hi) { lo.activity->unprotected_secs = 1.5; hi.activity->unprotected_secs = 2; }},
      {TradeSortKey::hold, [](auto& lo, auto& hi) { lo.hold_secs = 30; hi.hold_secs = 31; }},
      {TradeSortKey::rating, [](auto& lo, auto& hi) { lo.rating = 0; hi.rating = 255; }},
      {TradeSortKey::setup, [](auto& lo, auto& hi) { lo.setup_name = "Fade"; hi.setup_name = "Fade2"; }},
      {TradeSortKey::account,
       [](auto& lo, auto& hi) { lo.account_name = "B"; hi.account_name = "a"; lo.account_id = "z"; }},
      {TradeSortKey::fees, [](auto& lo, auto& hi) { lo.fees = 1.1; hi.fees = 1.2; }},
  };
  ASSERT_EQ(cases.size(), 16u);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.key));
    JournalTrade lo = trade("a", 20);
    JournalTrade hi = trade("b", 10);
    c.set(lo, hi);
    EXPECT_TRUE(compare_trades(c.key, true, lo, hi));
    EXPECT_FALSE(compare_trades(c.key, true, hi, lo));
    EXPECT_TRUE(compare_trades(c.key, false, hi, lo));
    EXPECT_FALSE(compare_trades(c.key, false, lo, hi));
    EXPECT_FALSE(compare_trades(c.key, true, lo, lo));
  }
}

TEST(CompareTrades, MissingValues) {
  // Plain keys: missing is smallest, so last not ascending and first ascending.
  JournalTrade open = trade("open", 50);
  open.closed_at.reset();
  JournalTrade shut = trade("shut", 10);
  shut.closed_at = core::Timestamp{100};
  EXPECT_EQ(sorted_ids({open, shut}, TradeSortKey::closed, false), (Ids{"shut", "open"}));
  EXPECT_EQ(sorted_ids({shut, open}, TradeSortKey::closed, true), (Ids{"open", "shut"}));

  JournalTrade none = trade("none", 50);
  JournalTrade fade = trade("fade", 10);
  fade.setup_name = "Fade";
  EXPECT_EQ(sorted_ids({none, fade}, TradeSortKey::setup, false), (Ids{"fade", "none"}));
  EXPECT_EQ(sorted_ids({fade, none}, TradeSortKey::setup, true), (Ids{"none", "fade"}));

  // Measured keys: missing last in both directions, newest first among themselves.
  JournalTrade r1 = trade("r1", 1);
  r1.r_multiple = 1;
  JournalTrade r2 = trade("r2", 2);
  r2.r_multiple = 2;
  JournalTrade old_none = trade("old", 3);
  JournalTrade new_none = trade("new", 4);
  for (const bool asc : {true, false}) {
    const Ids got = sorted_ids({old_none, r1, new_none, r2}, TradeSortKey::r, asc);
    EXPECT_EQ(got, asc ? (Ids{"r1", "r2", "new", "old"}) : (Ids{"r2", "r1", "new", "old"}));
  }

  // No activity: last both ways under stop_moves / unprotected; zero moves sorts as 0.
  JournalTrade zero = trade("zero", 1);
  JournalTrade bare = trade("bare", 2);
  bare.activity.reset();
  JournalTrade three = trade("three", 3);
  three.activity->stop_moves = 3;
  three.activity->unprotected_secs = 3;
  for (const TradeSortKey k : {TradeSortKey::stop_moves, TradeSortKey::unprotected}) {
    EXPECT_EQ(sorted_ids({bare, three, zero}, k, true), (Ids{"zero", "three", "bare"}));
    EXPECT_EQ(sorted_ids({bare, zero, three}, k, false), (Ids{"three", "zero", "bare"}));
  }
  for (const TradeSortKey k : {TradeSortKey::initial_risk, TradeSortKey::r_initial}) {
    JournalTrade with = trade("with", 1);
    with.activity->initial_risk = 1;
    with.activity->r_initial = 1;
    EXPECT_EQ(sorted_ids({bare, zero, with}, k, true), (Ids{"with", "bare", "zero"}));
    EXPECT_EQ(sorted_ids({bare, zero, with}, k, false), (Ids{"with", "bare", "zero"}));
  }
}

TEST(CompareTrades, TieBreaks) {
  // Equal value: later openedAt first, then id in byte order, both directions.
  JournalTrade b = trade("b", 5);
  JournalTrade a = trade("a", 5);
  JournalTrade late = trade("c", 9);
  for (const bool asc : {true, false}) {
    EXPECT_EQ(sorted_ids({b, a, late}, TradeSortKey::opened, asc),
              asc ? (Ids{"a", "b", "c"}) : (Ids{"c", "a", "b"}));
    EXPECT_EQ(sorted_ids({b, a, late}, TradeSortKey::pnl, asc), (Ids{"c", "a", "b"}));
    // Under a measured key equal values and openedAt keep the incoming order.
    JournalTrade rb = b, ra = a, rl = late;
    rb.r_multiple = ra.r_multiple = rl.r_multiple = 1.0;
    EXPECT_EQ(sorted_ids({rb, ra, rl}, TradeSortKey::r, asc), (Ids{"c", "b", "a"}));
  }
  // Total order for doubles: a NaN after every number.
  JournalTrade nan = trade("nan", 1);
  nan.net_pnl = std::nan("");
  JournalTrade big = trade("big", 2);
  big.net_pnl = 1e300;
  EXPECT_EQ(sorted_ids({nan, big}, TradeSortKey::pnl, true), (Ids{"big", "nan"}));
}

// The listing sorts positions through copied keys: for every key and direction it must
// give the order the comparison gives, over a list with ties, missing values, both zeros,
// a NaN, negative and huge values, trades without activity, and a subset of the positions.
TEST(CompareTrades, PositionsSortAsTheComparisonDoes) {
  std::vector<JournalTrade> trades;
  const double values[] = {3, -0.0, 0.0, std::nan(""), -1e300, 3, 2.5, -7, 3, 0.0, 1e300, -0.0};
  for (int i = 0; i < 12; ++i) {
    JournalTrade t = trade("t" + std::to_string(i % 5), 100 - (i % 4) * 10);
    const double v = values[i];
    t.net_pnl = v, t.fees = -v, t.qty = v;
    t.side = i % 3 ? core::Side::buy : core::Side::sell;
    if (i % 3) t.closed_at = core::Timestamp{static_cast<std::int64_t>(i % 4)};
    if (i % 4) t.hold_secs = i % 2 ? -5 : 7;
    if (i % 5) t.rating = static_cast<std::uint8_t>(i % 3);
    if (i % 2) t.r_multiple = v;
    if (i % 6 == 5) t.activity.reset();
    if (t.activity && i % 4) {
      t.activity->initial_risk = v;
      t.activity->r_initial = -v;
      t.activity->stop_moves = static_cast<std::uint32_t>(i % 3);
      t.activity->unprotected_secs = i % 2 ? v : 1;
    }
    t.symbol = i % 2 ? "NQ" : "ES";
    if (i % 3) t.setup_name = i % 2 ? "b" : "a";
    t.account_name = i % 4 ? "x" : "y";
    trades.push_back(std::move(t));
  }
  const MeasuredTrades list(trades);
  const std::vector<std::size_t> kept = {11, 0, 3, 2, 9, 1, 4, 8, 6, 5, 10};  // not 7
  for (int k = 0; k <= static_cast<int>(TradeSortKey::fees); ++k) {
    const auto key = static_cast<TradeSortKey>(k);
    for (const bool asc : {true, false}) {
      std::vector<std::size_t> expected = kept;
      std::stable_sort(expected.begin(), expected.end(),
                       [&](std::size_t a, std::size_t b) { return compare_trades(key, asc, list[a], list[b]); });
      std::vector<std::size_t> got = kept;
      sort_positions(key, asc, list, got);
      EXPECT_EQ(got, expected) << "key " << k << (asc ? " ascending" : " descending");
    }
  }
}

}  // namespace
}  // namespace corvane::journal
