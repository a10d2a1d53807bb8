// Which trades keep the activity computed earlier, and one order event as a row of a
// trade's activity.
#include <gtest/gtest.h>

#include "journal/activity/trade_activity_links.hpp"
#include "journal/journal_fills_fixture.hpp"
#include "journal/specs/contract_specs.hpp"
#include "journal/trades/round_trips.hpp"

namespace corvane::journal {
namespace {

constexpr std::int64_t kSec = 1'000'000'000;

// Takes whole seconds and sets only what settling looks at, plus the id.
RoundTrip closed_at(std::string id, std::int64_t second) {
  RoundTrip t;
  t.record.id = std::move(id);
  t.record.status = TradeStatus::closed;
  t.closed_at = core::Timestamp{second * kSec};
  return t;
}

// The margin is strict. With `since` at 100 the limit is 95: the trade closed at 94 is settled,
// the one at exactly 95 is not, nor is the one at 96.
TEST(TradeActivityLinks, TradesClosedMoreThanFiveSecondsBeforeSinceAreSettled) {
  std::vector<RoundTrip> trades = {closed_at("four", 96), closed_at("six", 94), closed_at("five", 95)};
  // Without a close time the trade cannot be settled, whatever `since` is.
  RoundTrip open;
  open.record.id = "open";
  trades.push_back(open);
  EXPECT_EQ(settled_trade_ids(trades, core::Timestamp{100 * kSec}), (std::set<std::string>{"six"}));
  // Without a `since` nothing counts as settled, so no trade keeps its earlier activity.
  EXPECT_TRUE(settled_trade_ids(trades, std::nullopt).empty());
  std::vector<std::string> ids = {"four", "six", "open"};
  // Edits the vector in place: "four" goes and the other two keep their order.
  keep_listed_ids(ids, {"six", "open"});
  EXPECT_EQ(ids, (std::vector<std::string>{"six", "open"}));
}

// The size is the distance in ticks, (102.5 - 100) / 0.25 = 10, and is the same for long and
// short. The direction depends on the trade's side: a higher stop is closer to the price for a
// long and further away for a short.
TEST(TradeActivityLinks, RowsCarryTheMoveDirectionAndSize) {
  struct Case {
    const char* name;
    OrderEventKind kind;
    std::optional<double> from, to;
    std::optional<Leg> leg;
    // The side of the trade, not of the order: buy is a long, though its stop sells.
    core::Side side;
    // A tick of 0 cannot divide the distance, so the row has no size; the direction needs only the
    // two prices and remains.
    double tick;
    std::optional<MoveDirection> direction;
    std::optional<double> ticks;
  };
  const Case cases[] = {
      {"a long's stop up", OrderEventKind::stop_moved, 100.0, 102.5, Leg::stop, core::Side::buy, 0.25,
       MoveDirection::tightened, 10.0},
      {"a short's stop up", OrderEventKind::stop_moved, 100.0, 102.5, Leg::stop, core::Side::sell, 0.25,
       MoveDirection::widened, 10.0},
      {"an order that is no stop of the trade", OrderEventKind::stop_moved, 100.0, 102.5, Leg::target,
       core::Side::buy, 0.25, std::nullopt, 10.0},
      {"no move", OrderEventKind::stop_moved, 100.0, 100.0, Leg::stop, core::Side::buy, 0.25, std::nullopt,
       std::nullopt},
      {"a limit moved", OrderEventKind::limit_moved, 100.0, 101.0, Leg::target, core::Side::buy, 0.25, std::nullopt,
       4.0},
      {"a limit moved, tick size 0", OrderEventKind::limit_moved, 100.0, 101.0, Leg::target, core::Side::buy, 0.0,
       std::nullopt, std::nullopt},
      {"a stop moved, tick size 0", OrderEventKind::stop_moved, 100.0, 101.0, Leg::stop, core::Side::buy, 0.0,
       MoveDirection::tightened, std::nullopt},
      {"a fill", OrderEventKind::filled, 100.0, 101.0, Leg::entry, core::Side::buy, 0.25, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    OrderEvent e;
    e.kind = c.kind;
    e.from = c.from;
    e.to = c.to;
    const ActivityRow row = activity_row(e, "t1", c.leg, Actor{}, c.side, c.tick);
    EXPECT_EQ(row.direction, c.direction) << c.name;
    EXPECT_EQ(row.ticks, c.ticks) << c.name;
    EXPECT_EQ(row.trade_id, "t1");
  }
}

// The two maps have to change together: `activity` is keyed by trade id, and `activity_ids` lists
// the ids that belong to a key. An entry left in either would outlive its trade.
TEST(TradeActivityLinks, AKeyWithoutTradesLosesItsUnsettledActivity) {
  JournalState state;
  const TradeKey key{"acc", "NQZ6.CME"};
  state.activity["t-old"] = std::make_shared<const TradeActivityBasis>();
  state.activity_ids[key] = {"t-old"};
  EXPECT_TRUE(refresh_trade_activity(state, key, std::nullopt).empty());
  EXPECT_TRUE(state.activity.empty());
  EXPECT_FALSE(state.activity_ids.contains(key));
}

// No order of the key is known: only the account's recording can give a trade activity,
// from the instant the trade opened on.
TEST(TradeActivityLinks, WithoutOrdersATradeHasActivityOnlyWhenItsAccountWasRecordedByItsOpen) {
  // The boundary is inclusive: live from second 10 covers a trade opened at 10, live from 11 does
  // not. Being recorded is not enough without a live_since.
  struct Case {
    const char* name;
    bool covered;
    std::optional<std::int64_t> live_since;  // seconds; the trade opens at 10
    bool has_activity;
  };
  const Case cases[] = {
      {"an account never recorded", false, std::nullopt, false},
      {"a recorded account not live", true, std::nullopt, false},
      {"live from after the open", true, 11, false},
      {"live from the open", true, 10, true},
      {"live from before the open", true, 9, true},
  };
  for (const Case& c : cases) {
    JournalState state;
    const TradeKey key{"acc-1", "NQZ6.CME"};
    // One contract bought at second 10 and sold at 20 makes a single closed trade, opened at 10.
    state.fills[key] = {testing::buy("f1", "1", "100", 10), testing::sell("f2", "1", "101", 20)};
    const core::ContractSpec spec = journal_spec_for(state.specs, state.fills[key].front().fill.instrument);
    // The trades have to be in the state before the refresh, which is given only the state and the
    // key.
    state.trades[key] = build_trades(state.fills[key], spec);
    ASSERT_EQ(state.trades[key].size(), 1u);
    if (c.covered) {
      ActivityAccount account;
      account.account_id = "acc-1";
      if (c.live_since) account.live_since = core::Timestamp{*c.live_since * kSec};
      state.activity_accounts.emplace("acc-1", account);
    }
    // The returned ids, the stored activity and the key's id list have to agree, both when the
    // trade has activity and when it has none.
    const std::vector<std::string> ids = refresh_trade_activity(state, key, std::nullopt);
    EXPECT_EQ(ids.size(), c.has_activity ? 1u : 0u) << c.name;
    EXPECT_EQ(state.activity.contains(state.trades[key].front().record.id), c.has_activity) << c.name;
    EXPECT_EQ(state.activity_ids.contains(key), c.has_activity) << c.name;
  }
}

}  // namespace
}  // namespace corvane::journal
