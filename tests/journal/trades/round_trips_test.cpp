// Round trips rebuilt from fills: FIFO matching, reversals, fee shares, open trips, the
// spec that prices a trip and the stable id.
#include <gtest/gtest.h>

#include <vector>

#include "core/calendar.hpp"
#include "journal/specs/contract_specs.hpp"
#include "journal/trades/round_trips.hpp"
#include "journal/journal_fills_fixture.hpp"

namespace corvane::journal {
namespace {

using testing::buy;
using testing::dec;
using testing::sell;

// Feeds small hand-made fill lists to build_trades, with a spec from spec_of, and compares the
// round trips with sums worked by hand. Prices are in points, so the expected gross is price
// difference x quantity x the spec's multiplier, which is 20 for NQ. The number of trips is
// asserted before a trip is indexed, so a wrong count ends the test instead of reading past the
// vector. One test calls apply_fill directly to see its errors, and the ContractSpecs tests check
// the specs and symbols themselves.
core::ContractSpec spec_of(std::string_view instrument) {
  return journal_spec_for({}, core::InstrumentId::from_str(instrument).value());
}

// Keeps the order of the executions, so one comparison checks their number, kinds and order
// together.
std::vector<ExecutionKind> kinds(const RoundTrip& t) {
  std::vector<ExecutionKind> out;
  for (const auto& e : t.executions) out.push_back(e.kind);
  return out;
}

TEST(RoundTrips, FifoMatchesTheOldestHoldingFirst) {
  // NQ: point value 20.
  const std::vector<JournalFill> fills = {buy("b1", "1", "100", 1), buy("b2", "1", "110", 2),
                                          sell("s1", "1", "120", 3), sell("s2", "1", "120", 4)};
  const auto trips = build_trades(fills, spec_of("NQZ6.CME"));
  ASSERT_EQ(trips.size(), 1u);
  const RoundTrip& t = trips[0];
  EXPECT_EQ(kinds(t), (std::vector{ExecutionKind::entry, ExecutionKind::scale_in, ExecutionKind::scale_out,
                                   ExecutionKind::exit}));
  EXPECT_EQ(*t.executions[2].realized, dec("400"));  // (120 - 100) x 1 x 20, not 200
  // The newer lot is left for this sale: (120 - 110) x 1 x 20 = 200, which with the 400 above
  // makes the gross of 600.
  EXPECT_EQ(*t.executions[3].realized, dec("200"));
  EXPECT_EQ(t.qty, dec("2"));
  EXPECT_EQ(t.max_qty, dec("2"));
  EXPECT_EQ(t.gross, dec("600"));
  EXPECT_EQ(t.record.status, TradeStatus::closed);
}

// Selling 5 against a long of 2 takes the position to -3: 2 units finish the first trip and the
// other 3 are the entry of a short. The fee is shared by quantity, so the two parts add up to the
// 5.00 paid and nothing is counted twice.
TEST(RoundTrips, AnUnsplitReversalClosesOneTripAndOpensTheNextWithTheSameFill) {
  const std::vector<JournalFill> fills = {buy("b1", "2", "100", 1), sell("s1", "5", "101", 2, "5.00")};
  const auto trips = build_trades(fills, spec_of("NQZ6.CME"));
  ASSERT_EQ(trips.size(), 2u);
  const RoundTrip& closed = trips[0];
  const RoundTrip& open = trips[1];
  EXPECT_EQ(closed.record.status, TradeStatus::closed);
  EXPECT_EQ(closed.executions.back().kind, ExecutionKind::exit);
  EXPECT_EQ(closed.executions.back().fee, dec("2"));  // 2/5 of 5.00
  EXPECT_EQ(open.record.status, TradeStatus::open);
  EXPECT_EQ(open.record.side, core::Side::sell);
  ASSERT_EQ(open.executions.size(), 1u);
  EXPECT_EQ(open.executions[0].kind, ExecutionKind::entry);
  EXPECT_EQ(open.executions[0].qty, dec("3"));
  EXPECT_EQ(open.executions[0].fee, dec("3"));  // 3/5
  EXPECT_EQ(closed.record.fill_ids, (std::vector<std::string>{"b1", "s1"}));
  EXPECT_EQ(open.record.fill_ids, (std::vector<std::string>{"s1"}));
  // The id rests on the trip's own first fill, here s1, even though s1 is also the last fill of
  // the closed trip.
  EXPECT_EQ(open.record.id, trade_id("acc-1", "NQZ6.CME", "s1"));
}

TEST(RoundTrips, AShortGainsWhenThePriceFalls) {
  const std::vector<JournalFill> fills = {sell("s1", "1", "100", 1), buy("b1", "1", "90", 2)};
  const auto trips = build_trades(fills, spec_of("NQZ6.CME"));
  ASSERT_EQ(trips.size(), 1u);
  EXPECT_EQ(trips[0].gross, dec("200"));  // (90 - 100) x 1 x 20 x -1
  EXPECT_EQ(trips[0].record.side, core::Side::sell);
}

TEST(RoundTrips, AnOpenTripKeepsItsEntryQuantityOpenLotsAndPartialExits) {
  // Wed 2026-12-16 23:30 UTC is 17:30 Chicago: the CME session of Thursday the 17th.
  const std::int64_t evening = 1'797'463'800;
  const std::vector<JournalFill> fills = {buy("b1", "2", "100", evening), buy("b2", "1", "103", evening + 1),
                                          sell("s1", "1", "105", evening + 2)};
  const auto trips = build_trades(fills, spec_of("NQZ6.CME"));
  ASSERT_EQ(trips.size(), 1u);
  const RoundTrip& t = trips[0];
  EXPECT_EQ(t.record.status, TradeStatus::open);
  // What was bought, 2 + 1 = 3, not lowered by the sale of one; open_qty carries what is left, 3 -
  // 1 = 2.
  EXPECT_EQ(t.qty, dec("3"));
  EXPECT_EQ(t.open_qty, dec("2"));
  // The average over the entries, weighted by quantity: (2 x 100 + 1 x 103) / 3 = 101. The sale
  // does not move it, although by FIFO the lots still held are one at 100 and one at 103.
  EXPECT_EQ(t.entry_price, dec("101"));
  ASSERT_TRUE(t.exit_price);
  EXPECT_EQ(*t.exit_price, dec("105"));
  EXPECT_EQ(t.record.trade_date, core::CalendarDate(2026, 12, 17));
  EXPECT_FALSE(t.closed_at);

  const auto held = build_trades(std::vector{buy("b1", "1", "100", evening)}, spec_of("NQZ6.CME"));
  ASSERT_EQ(held.size(), 1u);
  EXPECT_FALSE(held[0].exit_price);
}

TEST(RoundTrips, AnUnknownRootIsPricedAtOnePerPoint) {
  const auto spec = spec_of("XYZ.CME");
  EXPECT_EQ(spec.tick_size, dec("0.01"));
  EXPECT_EQ(spec.multiplier, dec("1"));
  const std::vector<JournalFill> fills = {
      testing::fill("b1", core::Side::buy, "1", "10", 1, "0", "XYZ.CME"),
      testing::fill("s1", core::Side::sell, "1", "12.5", 2, "0", "XYZ.CME")};
  const auto trips = build_trades(fills, spec);
  ASSERT_EQ(trips.size(), 1u);
  EXPECT_EQ(trips[0].gross, dec("2.5"));
}

TEST(RoundTrips, ClosedAveragesKeepPriceDecimalsPlusFourPlaces) {
  struct Case {
    unsigned price_decimals;
    const char* average;
  };
  // The exact average is (3 x 100.125 + 100.25) / 4 = 100.15625. Two price decimals allow six
  // places, so it is kept whole; none allow four, and the tie in the fifth place must give
  // 100.1562, where rounding half up would give 100.1563.
  for (const Case c : {Case{2, "100.15625"}, Case{0, "100.1562"}}) {
    core::ContractSpec spec = spec_of("NQZ6.CME");
    spec.price_decimals = c.price_decimals;
    const std::vector<JournalFill> fills = {buy("b1", "3", "100.125", 1), buy("b2", "1", "100.25", 2),
                                            sell("s1", "4", "101", 3)};
    const auto trips = build_trades(fills, spec);
    ASSERT_EQ(trips.size(), 1u);
    EXPECT_TRUE(trips[0].entry_price.identical(dec(c.average))) << c.price_decimals << ": "
                                                                << trips[0].entry_price.to_string();
  }
}

TEST(RoundTrips, TheSameFillsGiveTheSameIdsAndAZeroFillChangesNothing) {
  const std::vector<JournalFill> fills = {buy("b1", "1", "100", 1), sell("s1", "1", "101", 2),
                                          buy("b2", "0", "100", 3), buy("b3", "1", "102", 4)};
  // b2 arrives when the position is flat, after s1 closed the first trip. If a quantity of 0
  // opened a trip, b2 would be its first fill and the second trip would get another id; b3 has to
  // be the first.
  const auto first = build_trades(fills, spec_of("NQZ6.CME"));
  const auto second = build_trades(fills, spec_of("NQZ6.CME"));
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 2u);
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].record.id, second[i].record.id);
  EXPECT_EQ(first[0].record.id, trade_id("acc-1", "NQZ6.CME", "b1"));
  EXPECT_EQ(first[1].record.fill_ids, (std::vector<std::string>{"b3"}));
}

TEST(RoundTrips, ApplyFillRefusesAnotherInstrumentOrCurrencyAndLeavesTheTrips) {
  OpenTrips trips;
  const auto spec = spec_of("NQZ6.CME");
  auto other = testing::fill("x1", core::Side::buy, "1", "1", 1, "0", "ESZ6.CME");
  EXPECT_EQ(apply_fill(trips, other.fill, spec).error(), "no spec for ESZ6.CME");
  auto euro = buy("e1", "1", "1", 1, "1");
  euro.fill.fee.currency = core::Currency::kEur;
  EXPECT_EQ(apply_fill(trips, euro.fill, spec).error(), "fee currency mismatch on fill e1");
  // A refused fill must not leave an empty or half-made trip behind, so the errors have to come
  // before anything is stored.
  EXPECT_TRUE(trips.empty());
}

// Fills of several accounts taken together: each account's trips apart, the open ones
// in account order; a fill whose sums leave the decimal range (here after it closed the
// trip and began the reversal) is left out whole, the trip carrying on as before it.
TEST(RoundTrips, AccountsKeepTheirOwnTripsAndAnOutOfRangeFillIsLeftOutWhole) {
  const auto on = [](std::string account, JournalFill f) {
    f.fill.account_id = core::AccountId(std::move(account));
    return f;
  };
  const std::vector<JournalFill> fills = {
      on("acc-3", buy("c1", "1", "100", 1)),
      on("acc-2", buy("b1", "1", "100", 2)),
      on("acc-1", buy("a1", "2", "100", 3)),
      on("acc-2", sell("huge", "1000000000000000", "1000000000000000", 4)),
      on("acc-2", sell("b2", "1", "110", 5)),
      on("acc-1", sell("a2", "1", "105", 6)),
  };
  const auto trips = build_trades(fills, spec_of("NQZ6.CME"));
  // The closed trip comes first, then the open ones by account: acc-1 before acc-3, although c1
  // was the earliest fill.
  ASSERT_EQ(trips.size(), 3u);
  EXPECT_EQ(trips[0].record.account_id, "acc-2");
  EXPECT_EQ(trips[0].record.status, TradeStatus::closed);
  // Applied in part, huge would have closed the long of 1 and left a short behind. As it is
  // dropped whole, b2 still finds the lot from b1 and closes it: (110 - 100) x 1 x 20 = 200.
  EXPECT_EQ(trips[0].record.fill_ids, (std::vector<std::string>{"b1", "b2"}));
  EXPECT_EQ(kinds(trips[0]), (std::vector{ExecutionKind::entry, ExecutionKind::exit}));
  EXPECT_EQ(trips[0].gross, dec("200"));
  EXPECT_EQ(trips[1].record.account_id, "acc-1");
  EXPECT_EQ(trips[1].record.status, TradeStatus::open);
  EXPECT_EQ(trips[1].open_qty, dec("1"));
  EXPECT_EQ(trips[1].record.fill_ids, (std::vector<std::string>{"a1", "a2"}));
  EXPECT_EQ(trips[2].record.account_id, "acc-3");
  EXPECT_EQ(trips[2].record.fill_ids, (std::vector<std::string>{"c1"}));
}

TEST(ContractSpecs, BuiltFromTheFuturesTableOrTheDefault) {
  // The root is passed in lower case and still finds its row; the spec then carries it in upper
  // case.
  const auto nq = spec_for_root(core::InstrumentId::from_str("NQZ5.CME").value(), "nq");
  EXPECT_TRUE(nq.known);
  EXPECT_EQ(nq.spec.root, "NQ");
  EXPECT_EQ(nq.spec.tick_size, dec("0.25"));
  EXPECT_EQ(nq.spec.multiplier, dec("20"));
  // Tick size x multiplier, 0.25 x 20 = 5; for the unknown root below it is 0.01 x 1 = 0.01.
  EXPECT_EQ(nq.spec.tick_value.amount, dec("5"));
  EXPECT_EQ(nq.spec.price_decimals, 2u);
  EXPECT_EQ(nq.spec.tz.name(), "America/Chicago");
  EXPECT_EQ(nq.spec.asset_class, core::AssetClass::future);
  EXPECT_FALSE(nq.spec.micro_of);
  EXPECT_FALSE(spec_for_root(core::InstrumentId::from_str("MNQZ5.CME").value(), "MNQ").spec.micro_of);

  // An unknown root is no error: a usable spec comes back on US equity defaults, with known false
  // and no root. A caller that must tell the two apart has to look at known.
  const auto unknown = spec_for_root(core::InstrumentId::from_str("XYZ.CME").value(), "XYZ");
  EXPECT_FALSE(unknown.known);
  EXPECT_FALSE(unknown.spec.root);
  EXPECT_EQ(unknown.spec.tick_value.amount, dec("0.01"));
  EXPECT_EQ(unknown.spec.tz.name(), "America/New_York");
  EXPECT_EQ(unknown.spec.sessions, core::SessionCalendar::us_equities);
  EXPECT_EQ(unknown.spec.asset_class, core::AssetClass::equity);
}

TEST(ContractSpecs, TradeSymbols) {
  const auto nq = spec_for_root(core::InstrumentId::from_str("NQZ5.CME").value(), "NQ").spec;
  core::ContractSpec rootless;
  struct Case {
    const char* instrument;
    const core::ContractSpec* spec;
    const char* symbol;
  };
  // The spec's root is used when it has one. Otherwise the symbol is read from the instrument:
  // ESH6.CME gives ES, while XYZZ5.CME, whose root XYZ is not in the table, loses only the .CME. A
  // null spec is accepted too.
  for (const Case c : {Case{"NQZ5.CME", &nq, "NQ"}, Case{"ESH6.CME", &rootless, "ES"},
                       Case{"XYZZ5.CME", &rootless, "XYZZ5"}, Case{"AAPL", nullptr, "AAPL"}})
    EXPECT_EQ(trade_symbol(c.instrument, c.spec), c.symbol) << c.instrument;
}

}  // namespace
}  // namespace corvane::journal
