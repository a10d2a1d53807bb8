// Copy sync: a follower's state from one comparison (the 3 s settling window on the
// monotonic clock and its `since`), the mismatch words, the holdings against the
// leader, the resync steps and the leader's bracket, the recorded copy actions and
// their pruning, the contract cache's bound, what is published, the display names of a
// check, and the JSON form.
#include <gtest/gtest.h>

#include <limits>

#include "broker/copy/copy_fixture.hpp"
#include "broker/copy/sync/holdings.hpp"
#include "broker/copy/sync/name_index.hpp"
#include "broker/copy/sync/sync_store.hpp"
#include "core/json/json.hpp"

namespace corvane::broker::copy::sync {
namespace {

using namespace std::chrono_literals;
using core::Side;
using testing::dec;
using testing::follower;
using testing::group;
using testing::kT0;

// The id must be one that parses, because the result is dereferenced without a check.
core::InstrumentId inst(const char* id) { return *core::InstrumentId::from_str(id); }
core::Qty qty(const char* text) { return core::Qty(dec(text)); }
// Wall time as an offset from kT0. Timestamps count nanoseconds, so at(200ms) is kT0 plus
// 200,000,000.
core::Timestamp at(std::chrono::milliseconds after) {
  return core::Timestamp{kT0.ns + std::chrono::duration_cast<std::chrono::nanoseconds>(after).count()};
}

// A row where leader and follower trade the same contract. The quantities come in the order
// leader, target, held, so "2", "2", "0" is a follower that should hold 2 and holds none. Rows
// with a micro or without a leader contract are built directly.
CopyHolding holding(const char* instrument, const char* leader_qty, const char* target, const char* held) {
  return CopyHolding{inst(instrument), inst(instrument), qty(leader_qty), qty(target), qty(held)};
}

// The monotonic start has its own base, apart from the wall time kT0. The length of a window is
// measured on the first and its since is reported on the second, so a test passes both with the
// same offset.
const async::MonoTime kM0 = async::MonoTime{} + 1000s;

// The window includes its end: at 2900 ms the follower is still settling, at exactly 3000 ms it is
// out of sync. Any answer that is not a difference, in sync or unreadable, forgets the start, so
// the drift at 10000 ms is out of sync only from 13000 ms.
TEST(CopySyncSettle, TheSettlingWindowAndItsSince) {
  CopySync sync;
  const core::AccountId f("paper-3");
  const std::vector<CopyHolding> differs = {holding("ESZ5.CME", "2", "2", "0")};
  const std::vector<CopyHolding> matches = {holding("ESZ5.CME", "2", "2", "2")};
  // Times are offsets from the start, not from the row before. A comparison is either the rows of
  // holdings or the words for why there are none.
  struct Step {
    std::chrono::milliseconds t;
    FollowerComparison comparison;
    SyncState state;
    std::optional<std::chrono::milliseconds> since;
  } steps[] = {
      {0ms, differs, SyncState::settling, 0ms},
      {2900ms, differs, SyncState::settling, 0ms},
      {3000ms, differs, SyncState::out_of_sync, 0ms},
      {9000ms, differs, SyncState::out_of_sync, 0ms},
      // Back in sync clears it; the next drift starts a new window.
      {9500ms, matches, SyncState::in_sync, std::nullopt},
      {10000ms, differs, SyncState::settling, 10000ms},
      {13000ms, differs, SyncState::out_of_sync, 10000ms},
      // Unreadable clears it too.
      {13500ms, std::unexpected(std::string("positions could not be read: not connected")), SyncState::unknown,
       std::nullopt},
      {14000ms, differs, SyncState::settling, 14000ms},
  };
  // The rows share one store and must run in order, since each state depends on the start that an
  // earlier row left.
  for (const auto& s : steps) {
    auto settled = sync.settle("cg1", f, s.comparison, kM0 + s.t, at(s.t));
    SCOPED_TRACE(s.t.count());
    EXPECT_EQ(settled.state, s.state);
    EXPECT_EQ(settled.since, s.since ? std::optional(at(*s.since)) : std::nullopt);
    // A reason goes with each state except in sync, and settling has one from its first check.
    EXPECT_EQ(settled.why.has_value(), s.state != SyncState::in_sync);
    if (s.state == SyncState::unknown) {
      EXPECT_EQ(settled.why, "positions could not be read: not connected");
      EXPECT_TRUE(settled.holdings.empty());
    }
  }
  // Another pair keeps its own window; a first entry from later than now still settles.
  EXPECT_EQ(sync.settle("cg1", core::AccountId("paper-2"), differs, kM0 + 20s, at(20s)).state, SyncState::settling);
  // This call is 10 s before the start stored by the one above, so -10 s have passed. That is less
  // than the window, and the follower must not be taken as out of sync.
  EXPECT_EQ(sync.settle("cg1", core::AccountId("paper-2"), differs, kM0 + 10s, at(10s)).state, SyncState::settling);
}

// Settled against the clock itself: `since` is the wall time at which a follower began to
// differ, kept while it differs; one follower coming back in sync leaves the other's alone.
TEST(CopySyncSettle, SinceFromTheClockForEachFollower) {
  CopySync sync;
  async::FakeClock clock(kT0);
  const std::vector<CopyHolding> differs = {holding("ESZ5.CME", "2", "2", "0")};
  const std::vector<CopyHolding> matches = {holding("ESZ5.CME", "2", "2", "2")};
  struct Step {
    std::chrono::milliseconds advance;
    const char* follower;
    bool differ;
    SyncState state;
    std::optional<std::chrono::milliseconds> since;  // after kT0
  } steps[] = {
      {0ms, "a", false, SyncState::in_sync, std::nullopt},
      {1000ms, "a", true, SyncState::settling, 1000ms},
      {500ms, "b", true, SyncState::settling, 1500ms},
      {2500ms, "a", true, SyncState::out_of_sync, 1000ms},
      {0ms, "a", false, SyncState::in_sync, std::nullopt},
      {0ms, "b", true, SyncState::settling, 1500ms},
      {1000ms, "a", true, SyncState::settling, 5000ms},
      {0ms, "b", false, SyncState::in_sync, std::nullopt},
      {0ms, "a", true, SyncState::settling, 5000ms},
      {0ms, "a", false, SyncState::in_sync, std::nullopt},
      {1000ms, "b", true, SyncState::settling, 6000ms},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const auto& s = steps[i];
    SCOPED_TRACE(i);
    clock.advance(s.advance);
    // This form takes the clock instead of a timestamp. The monotonic time is read by the caller,
    // and the wall time for since comes from the clock.
    auto settled = sync.settle("cg1", core::AccountId(s.follower), s.differ ? differs : matches, clock.now(), clock);
    EXPECT_EQ(settled.state, s.state);
    EXPECT_EQ(settled.since, s.since ? std::optional(at(*s.since)) : std::nullopt);
  }
}

// A check writes each follower's settled state straight into its record: the same
// state, words, holdings and since as settle answers, on the same sequence of checks.
TEST(CopySyncSettle, IntoTheRecordAsSettleAnswers) {
  struct Step {
    const char* name;
    FollowerComparison comparison;
    std::chrono::milliseconds advance;
    SyncState state;
  };
  // Two rows, of which only ESZ5 differs: one matching contract does not put the follower in sync,
  // and the matching row must reach the record too.
  const std::vector<CopyHolding> differs = {holding("ESZ5.CME", "2", "2", "0"), holding("NQZ5.CME", "1", "1", "1")};
  const std::vector<CopyHolding> matches = {holding("ESZ5.CME", "2", "2", "2")};
  const std::vector<Step> steps{
      {"unread", std::unexpected(std::string("positions could not be read: down")), 0ms, SyncState::unknown},
      {"starts to differ", differs, 1000ms, SyncState::settling},
      {"still differs", differs, 2000ms, SyncState::settling},
      {"out of sync", differs, 2000ms, SyncState::out_of_sync},
      {"back in sync", matches, 1000ms, SyncState::in_sync},
      {"unread again", std::unexpected(std::string("gone")), 1000ms, SyncState::unknown},
      {"differs anew", differs, 1000ms, SyncState::settling},
  };
  // Each of the two ways has its own clock and store, advanced in step. With a shared store the
  // first call would open or clear the window and the second would not be tested from the same
  // start.
  async::FakeClock by_settle(kT0), by_record(kT0);
  CopySync one, other;
  const core::AccountId f("paper-3");
  // The record starts with other values, so every field must be written.
  CopyFollowerSync record;
  record.state = SyncState::out_of_sync;
  record.why = "earlier words";
  record.holdings = matches;
  record.since = kT0;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    by_settle.advance(s.advance);
    by_record.advance(s.advance);
    const auto settled = one.settle("cg1", f, s.comparison, by_settle.now(), by_settle);
    // settle_into takes its comparison by move, so it gets a copy here and the table's row stays
    // whole.
    auto comparison = s.comparison;
    other.settle_into("cg1", f, std::move(comparison), by_record.now(), by_record, record);
    EXPECT_EQ(settled.state, s.state);
    EXPECT_EQ(record.state, settled.state);
    // A follower that comes back in sync must lose its old words and start time, so the empty
    // values are compared as well as the set ones.
    EXPECT_EQ(record.why, settled.why);
    EXPECT_EQ(record.holdings, settled.holdings);
    EXPECT_EQ(record.since, settled.since);
  }
}

// Rows that differ are joined with a semicolon, and a row that matches is left out of the words.
// For a contract with no leader row of its own, the text depends on the others: "the leader is
// flat" when no row has a leader contract, "should hold none" when one has.
TEST(CopySyncSettle, MismatchWords) {
  struct Case {
    std::vector<CopyHolding> holdings;
    const char* why;  // nullptr: in sync
  } cases[] = {
      {{CopyHolding{inst("NQZ6.CME"), inst("MNQZ6.CME"), qty("2"), qty("2"), qty("3")}},
       "holds Long 3 MNQZ6, should hold Long 2"},
      {{CopyHolding{std::nullopt, inst("ESZ6.CME"), qty("0"), qty("0"), qty("-1")}},
       "holds Short 1 ESZ6, the leader is flat"},
      {{CopyHolding{inst("NQZ6.CME"), inst("MNQZ6.CME"), qty("-1"), qty("-1"), qty("0")}},
       "holds no MNQZ6, should hold Short 1"},
      // The leader holds another contract: this one should be empty.
      {{holding("NQZ6.CME", "1", "1", "1"), CopyHolding{std::nullopt, inst("ESZ6.CME"), qty("0"), qty("0"), qty("1")}},
       "holds Long 1 ESZ6, should hold none"},
      // A leader long 1 at 0.4x: nothing is the target and nothing differs.
      {{holding("NQZ6.CME", "1", "0", "0")}, nullptr},
      {{holding("NQZ6.CME", "2", "2", "2.0")}, nullptr},
      {{holding("NQZ6.CME", "2", "2", "3"), holding("ESZ6.CME", "-1", "-1", "1")},
       "holds Long 3 NQZ6, should hold Long 2; holds Long 1 ESZ6, should hold Short 1"},
  };
  CopySync sync;
  for (const auto& c : cases) {
    // The time is the same for each case, so no window ever runs out and a difference can only be
    // settling. That lets the cases share one follower.
    auto settled = sync.settle("cg1", core::AccountId("f"), c.holdings, kM0, kT0);
    EXPECT_EQ(settled.why, c.why ? std::optional<std::string>(c.why) : std::nullopt);
    EXPECT_EQ(settled.state, c.why ? SyncState::settling : SyncState::in_sync);
    // The rows come back as given, matching ones and the 2.0 included.
    EXPECT_EQ(settled.holdings, c.holdings);
  }
}

TEST(CopyHoldings, LeaderContractsFirstThenTheFollowersOwn) {
  // A plain follower at 1x in spite of the variable's name. The leader entries below already say
  // which contract it trades for each of the leader's.
  const auto micro = follower("paper-2");
  // Two leader contracts lead to the same MNQZ6 and become one row: 2 and 1 give a leader and
  // target quantity of 3, under NQZ6, the first of the two.
  const std::vector<LeaderEntry> leader = {
      {inst("NQZ6.CME"), inst("MNQZ6.CME"), qty("2")},
      {inst("MNQZ6.CME"), inst("MNQZ6.CME"), qty("1")},
      {inst("ESZ6.CME"), inst("ESZ6.CME"), qty("-1")},
  };
  const std::vector<FollowerPosition> positions = {
      {inst("MNQZ6.CME"), qty("1.00")}, {inst("CLF7.NYMEX"), qty("-2")}, {inst("GCG7.COMEX"), qty("0")}};
  const auto got = copy_holdings(micro, leader, positions);
  // The leader's contracts keep their order, and ESZ6 stays with 0 held because it has a target.
  // The follower's own CLF7 comes after them without a leader contract and with a target of 0.
  // GCG7 has no quantity and no target, so it gets no row.
  const std::vector<CopyHolding> want = {
      {inst("NQZ6.CME"), inst("MNQZ6.CME"), qty("3"), qty("3"), qty("1")},
      {inst("ESZ6.CME"), inst("ESZ6.CME"), qty("-1"), qty("-1"), qty("0")},
      {std::nullopt, inst("CLF7.NYMEX"), qty("0"), qty("0"), qty("-2")},
  };
  EXPECT_EQ(got, want);
  EXPECT_EQ(core::json::to_text(got[0].qty), "1");  // shortest form
  // A half-size follower's targets round per leader contract.
  const auto half = copy_holdings(follower("paper-3", "0.5"), {{inst("NQZ6.CME"), inst("NQZ6.CME"), qty("3")}}, {});
  // 3 at 0.5x is 1.5, which rounds to 2.
  EXPECT_EQ(half.at(0).target_qty, qty("2"));
}

// Sets only what the resync looks at, and leaves the side at its default. The default id o1 is the
// one that the sets of recent and linked ids name in the blocking cases.
core::Order order(const char* instrument, core::OrderType type, core::OrderStatus status, const char* id = "o1") {
  core::Order o;
  o.id = core::OrderId(id);
  o.request.instrument = inst(instrument);
  o.request.order_type = type;
  o.status = status;
  return o;
}

// The follower's rows in any order, some twice, added to a leader part of ES then NQ.
TEST(CopyHoldings, FollowerPositionsAddedToALeaderPart) {
  // A leader part has its targets filled in and 0 held everywhere. It is const and each case
  // starts from it, so quantities from one case cannot add to the next.
  const std::vector<CopyHolding> part = {holding("ESZ6.CME", "1", "1", "0"), holding("NQZ6.CME", "-2", "-2", "0")};
  // Rows are matched by contract and not by position in the list, and a contract listed twice is
  // summed: 1 and 1.50 give 2.5. The two CLF7 rows find no leader contract and become a single
  // added row of 3.
  struct Case {
    std::vector<FollowerPosition> positions;
    std::vector<CopyHolding> want;
  } cases[] = {
      {{{inst("ESZ6.CME"), qty("1")}, {inst("NQZ6.CME"), qty("-2")}},
       {holding("ESZ6.CME", "1", "1", "1"), holding("NQZ6.CME", "-2", "-2", "-2")}},
      {{{inst("NQZ6.CME"), qty("-2")}, {inst("ESZ6.CME"), qty("3")}},
       {holding("ESZ6.CME", "1", "1", "3"), holding("NQZ6.CME", "-2", "-2", "-2")}},
      {{{inst("ESZ6.CME"), qty("1")}, {inst("ESZ6.CME"), qty("1.50")}, {inst("NQZ6.CME"), qty("-1")}},
       {holding("ESZ6.CME", "1", "1", "2.5"), holding("NQZ6.CME", "-2", "-2", "-1")}},
      {{{inst("CLF7.NYMEX"), qty("1")}, {inst("NQZ6.CME"), qty("-2")}, {inst("CLF7.NYMEX"), qty("2")}},
       {holding("ESZ6.CME", "1", "1", "0"), holding("NQZ6.CME", "-2", "-2", "-2"),
        CopyHolding{std::nullopt, inst("CLF7.NYMEX"), qty("0"), qty("0"), qty("3")}}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const auto got = with_positions(part, cases[i].positions);
    EXPECT_EQ(got, cases[i].want);
    // Adding 1 and 1.50 gives 2.50, which equals 2.5 but is written differently. The sum must be
    // brought to its shortest form after the last addition.
    for (const auto& h : got) EXPECT_TRUE(h.qty.identical(h.qty.normalized())) << h.qty.to_string();
  }
}

// Crossing zero takes two steps in order: from -2 to 3 the short is closed first, then 3 are
// bought. On one side a single step covers the gap: 5 to 3 sells 2, and -1 to -3 sells 2 more. A
// target of 0 closes without opening.
TEST(CopyResync, StepsForOneHolding) {
  using K = ResyncStep::Kind;
  // The held quantity comes first here, then the target, the reverse of the order in holding. A
  // close_all step has no quantity, and its side is buy for the short 2 and the long 3 alike, so
  // the side of such a step does not tell which way it closes.
  struct Case {
    const char* held;
    const char* target;
    std::vector<ResyncStep> steps;
  } cases[] = {
      {"-2", "3", {{K::close_all, Side::buy, {}}, {K::open, Side::buy, qty("3")}}},
      {"5", "3", {{K::reduce, Side::sell, qty("2")}}},
      {"0", "-1", {{K::open, Side::sell, qty("1")}}},
      {"-1", "-3", {{K::open, Side::sell, qty("2")}}},
      {"3", "0", {{K::close_all, Side::buy, {}}}},
      {"2", "2", {}},
      {"0", "0", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.held) + " -> " + c.target);
    auto steps = resync_steps(holding("ESZ5.CME", c.target, c.target, c.held), {}, {}, {});
    // A result with an empty list means that nothing needs doing. No result at all means that the
    // resync is held back, which is the case tested further down.
    ASSERT_TRUE(steps);
    EXPECT_EQ(*steps, c.steps);
  }

  // What may still be on its way there holds the resync back.
  using core::OrderStatus;
  using core::OrderType;
  const auto h = holding("ESZ5.CME", "2", "2", "0");
  // A working or pending market order in the same contract blocks. A working limit order may rest
  // for long and does not, unless its id is among the recent ones; if the id is also among the
  // linked ones, it no longer blocks. Filled orders and those in other contracts are left out of
  // account.
  struct Block {
    core::Order order;
    std::set<std::string> recent, linked;
    bool blocked;
  } blocks[] = {
      {order("ESZ5.CME", OrderType::market, OrderStatus::working), {}, {}, true},
      {order("ESZ5.CME", OrderType::market, OrderStatus::pending_submit), {}, {}, true},
      {order("ESZ5.CME", OrderType::market, OrderStatus::filled), {}, {}, false},
      {order("NQZ6.CME", OrderType::market, OrderStatus::working), {}, {}, false},
      {order("ESZ5.CME", OrderType::limit, OrderStatus::working), {}, {}, false},
      {order("ESZ5.CME", OrderType::limit, OrderStatus::working), {"o1"}, {}, true},
      {order("ESZ5.CME", OrderType::limit, OrderStatus::working), {"o1"}, {"o1"}, false},
  };
  // The holding is 2 short of its target, so without a block there would be a step to open 2. A
  // missing result can therefore only come from the order.
  for (const auto& b : blocks) EXPECT_EQ(!resync_steps(h, {b.order}, b.recent, b.linked), b.blocked);
}

// A stop loss is a stop order with a stop price. Any other role becomes a limit order with a limit
// price, so the price lands in the field that belongs to its role.
core::Order leg(core::OrderRole role, Side side, const char* price, core::OrderStatus status = core::OrderStatus::working) {
  auto o = order("NQZ6.CME", role == core::OrderRole::stop_loss ? core::OrderType::stop : core::OrderType::limit, status);
  o.role = role;
  o.request.side = side;
  if (role == core::OrderRole::stop_loss) o.request.stop_price = core::Price(dec(price));
  else o.request.limit_price = core::Price(dec(price));
  return o;
}

TEST(CopyResync, TheLeadersBracket) {
  using core::OrderRole;
  // Each role and side has two working orders, listed so that the wanted price is not first
  // everywhere. Taking simply the first or the last match would fail one of the checks.
  const std::vector<core::Order> orders = {
      leg(OrderRole::stop_loss, Side::sell, "20590.00"), leg(OrderRole::stop_loss, Side::sell, "20595.00"),
      leg(OrderRole::stop_loss, Side::sell, "20600.00", core::OrderStatus::held),
      leg(OrderRole::take_profit, Side::sell, "20640.00"), leg(OrderRole::take_profit, Side::sell, "20630.00"),
      leg(OrderRole::stop_loss, Side::buy, "20700.00"), leg(OrderRole::stop_loss, Side::buy, "20710.00"),
      leg(OrderRole::take_profit, Side::buy, "20500.00"), leg(OrderRole::take_profit, Side::buy, "20510.00"),
  };
  const auto nq = inst("NQZ6.CME");
  // The side is that of the closing orders, so sell stands for a long position. Of several orders
  // the price nearest to the market wins: the higher stop, 20595, and the lower target, 20630. The
  // stop at 20600 would be nearer still, but it is held and not working.
  auto for_long = leader_bracket_prices(orders, nq, Side::sell);
  ASSERT_TRUE(for_long);
  EXPECT_EQ(for_long->stop_loss, core::Price(dec("20595")));
  EXPECT_EQ(for_long->take_profit, core::Price(dec("20630")));
  // For a short both choices turn round: the lower stop, 20700, and the higher target, 20510.
  auto for_short = leader_bracket_prices(orders, nq, Side::buy);
  ASSERT_TRUE(for_short);
  EXPECT_EQ(for_short->stop_loss, core::Price(dec("20700")));
  EXPECT_EQ(for_short->take_profit, core::Price(dec("20510")));
  // No matching orders gives no bracket at all, while a lone stop gives one whose take profit is
  // empty.
  EXPECT_FALSE(leader_bracket_prices(orders, inst("ESZ6.CME"), Side::sell));
  auto stop_only = leader_bracket_prices({orders[0]}, nq, Side::sell);
  ASSERT_TRUE(stop_only);
  EXPECT_FALSE(stop_only->take_profit);
}

// The shown name is built from the id, "Paper 3" for 3, so a test can tell from the words which of
// the two was used.
CopyResult result(const char* account, CopyOutcome outcome, const char* text) {
  return CopyResult{core::AccountId(account), std::string("Paper ") + account, outcome, text, {}};
}

TEST(CopySyncReports, LastActionsActivitiesAndPruning) {
  CopySync sync;
  // The receiver is taken before the report, so that the change the report makes is new to it.
  auto wakes = sync.wakes();
  const CopyReport report{"cg1", "Copy Paper", core::AccountId("paper-main"),
                          {result("2", CopyOutcome::copied, "Buy 1 ESZ5 market · filled"),
                           result("3", CopyOutcome::skipped, "Daily loss limit reached."),
                           result("4", CopyOutcome::nothing, "nothing to copy")}};
  sync.record_report("Buy 2 ESZ5 market", report, kT0);
  EXPECT_TRUE(wakes.has_changed());
  auto last = sync.last("cg1", core::AccountId("3"));
  ASSERT_TRUE(last);
  EXPECT_EQ(*last, (CopyLast{"Buy 2 ESZ5 market", CopyOutcome::skipped, "Daily loss limit reached.", kT0}));
  // A copy that had nothing to do is stored as a last action too.
  EXPECT_TRUE(sync.last("cg1", core::AccountId("4")));
  auto recent = sync.recent("cg1");
  ASSERT_EQ(recent.size(), 1u);
  // One of three was copied. The follower with nothing to copy counts in the total of 3 but not
  // among the copied, and it is not mentioned in the detail.
  EXPECT_EQ(recent[0], (CopyActivity{"Buy 2 ESZ5 market", kT0, 1, 3, "Paper 3 skipped: Daily loss limit reached."}));

  // 20 kept, newest first.
  for (int i = 1; i <= 21; ++i) {
    CopyReport all{"cg1", "Copy Paper", core::AccountId("paper-main"), {result("2", CopyOutcome::copied, "ok")}};
    sync.record_report(fmt::format("action {}", i), all, at(std::chrono::milliseconds(i)));
  }
  recent = sync.recent("cg1");
  ASSERT_EQ(recent.size(), 20u);
  EXPECT_EQ(recent.front().what, "action 21");
  EXPECT_EQ(recent.back().what, "action 2");
  // The detail names only what went wrong, so a report with each follower copied has none.
  EXPECT_EQ(recent.front().detail, std::nullopt);
  EXPECT_TRUE(sync.recent("cg7").empty());

  // A follower that left loses its entries; a deleted group loses its list.
  sync.settle("cg1", core::AccountId("3"), std::vector{holding("ESZ5.CME", "2", "2", "0")}, kM0, kT0);
  // Follower 3 is no longer in the group passed here, so its last action and its settling start
  // go. Follower 2 and the group's list stay, because both still belong to a group that exists.
  sync.retain({group("cg1", "paper-main", {follower("2")})});
  EXPECT_TRUE(sync.last("cg1", core::AccountId("2")));
  EXPECT_FALSE(sync.last("cg1", core::AccountId("3")));
  EXPECT_EQ(sync.recent("cg1").size(), 20u);
  // Its since went with it: differing again starts a new window.
  EXPECT_EQ(sync.settle("cg1", core::AccountId("3"), std::vector{holding("ESZ5.CME", "2", "2", "0")}, kM0 + 5s, at(5s))
                .since,
            at(5s));
  // Without groups nothing is kept. The same report data would have to be recorded again to come
  // back.
  sync.retain({});
  EXPECT_TRUE(sync.recent("cg1").empty());
  EXPECT_FALSE(sync.last("cg1", core::AccountId("2")));
}

TEST(CopySyncReports, Details) {
  // Followers that were copied or had nothing to copy are left out, so a report with only those,
  // or with no results, has no detail. An unknown outcome is written with its text alone and a
  // skipped one with the word. Each part ends in one full stop: the three dots after "15 s" become
  // one, and "locked" gets one.
  struct Case {
    std::vector<CopyResult> results;
    std::optional<std::string> detail;
  } cases[] = {
      {{result("2", CopyOutcome::copied, "x"), result("3", CopyOutcome::nothing, "y")}, std::nullopt},
      {{}, std::nullopt},
      {{result("2", CopyOutcome::unknown, "no answer in 15 s..."), result("3", CopyOutcome::skipped, "locked")},
       "Paper 2: no answer in 15 s. Paper 3 skipped: locked."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(report_detail(CopyReport{"cg1", "G", core::AccountId("l"), c.results}), c.detail);
}

// The bound is looked at before a new entry goes in, so the cache can hold one more than
// kContractCacheMax. The next new entry empties it and is then the only one. A lookup that finds
// nothing adds nothing.
TEST(CopySyncStore, ContractCacheIsEmptiedWholePastItsBound) {
  CopySync sync;
  // The loop runs up to and including the bound, which makes one entry more than it. Each id is
  // different, since a repeated key would not add to the count.
  for (std::size_t i = 0; i <= CopySync::kContractCacheMax; ++i)
    sync.remember_contract(ContractKey{core::AccountId("f"), fmt::format("C{}.CME", i), false}, "X");
  EXPECT_EQ(sync.cached_contracts(), CopySync::kContractCacheMax + 1);
  const ContractKey micro{core::AccountId("f"), "NQZ6.CME", true};
  EXPECT_EQ(sync.cached_contract(micro), std::nullopt);
  sync.remember_contract(micro, "MNQZ6.CME");
  EXPECT_EQ(sync.cached_contracts(), 1u);
  EXPECT_EQ(sync.cached_contract(micro), "MNQZ6.CME");
  // The micro flag is part of the key. The same account and contract without it is another entry,
  // or a full-size follower would be given the micro contract.
  EXPECT_EQ(sync.cached_contract(ContractKey{core::AccountId("f"), "NQZ6.CME", false}), std::nullopt);
}

// Whether an answer is sent depends on its groups and not on its time: a later checked_at alone is
// no change. The comparison is with the last answer sent, so going back to an earlier one counts
// as a change.
TEST(CopySyncStore, AnUnchangedAnswerIsPublishedOnce) {
  CopySync sync;
  auto rx = sync.subscribe();
  CopySyncUpdate first{{}, kT0};
  EXPECT_TRUE(sync.publish(first));  // the first is sent even when nothing is held
  EXPECT_FALSE(sync.publish(CopySyncUpdate{{}, at(1s)}));
  CopyGroupSync g;
  g.group_id = "cg1";
  EXPECT_TRUE(sync.publish(CopySyncUpdate{{g}, at(2s)}));
  EXPECT_FALSE(sync.publish(CopySyncUpdate{{g}, at(3s)}));
  std::vector<core::Timestamp> received;  // each one sent as it was given
  // Empties the channel and keeps the time of each update. The two that were held back, at 1 s and
  // 3 s, must be missing.
  while (auto got = rx.try_recv())
    if (auto* u = std::get_if<UpdatePtr>(&*got)) received.push_back((*u)->checked_at);
  EXPECT_EQ(received, (std::vector<core::Timestamp>{kT0, at(2s)}));
  // Back to the first answer: a change from the last one sent.
  EXPECT_TRUE(sync.publish(CopySyncUpdate{{}, at(4s)}));
  // Offered: one not sent stays with the caller as it was, one sent is taken.
  CopySyncUpdate same{{}, at(5s)};
  EXPECT_FALSE(sync.offer(same));
  // The equality of two updates includes what the caller still holds, so an offer that moved the
  // content out and then declined it would fail here.
  EXPECT_EQ(same, (CopySyncUpdate{{}, at(5s)}));
  CopySyncUpdate changed{{g}, at(6s)};
  EXPECT_TRUE(sync.offer(changed));
  // An accepted offer becomes the last answer sent, just as a published one does, so the same
  // groups a second later are not sent again.
  EXPECT_FALSE(sync.publish(CopySyncUpdate{{g}, at(7s)}));
}

// Names by id over a listing large enough for its table to wrap around and collide:
// every id finds its own name (not a neighbour's that shares its start), one listed twice
// the last name, the empty id its name, an unlisted id itself.
TEST(CopyNameIndex, EachIdFindsItsOwnName) {
  std::vector<core::TradingAccount> listing;
  const auto list = [&](std::string id, std::string name) {
    core::TradingAccount a;
    a.id = core::AccountId(std::move(id));
    a.display_name = std::move(name);
    listing.push_back(std::move(a));
  };
  // The ids share their first letter and often more, as A1, A10 and A100 do, so a match on the
  // start alone would give the wrong name.
  for (int i = 0; i < 300; ++i) list("A" + std::to_string(i), "Name " + std::to_string(i));
  list("twice", "first");
  list("", "nameless");
  list("APEX-1234567890-LONGER-THAN-ANY-SHORT-TEXT", "long");
  list("twice", "second");
  const NameIndex index(listing);
  struct Case {
    std::string id;
    std::string shown;
  };
  // The near misses must come back as they are: A300 is one past the last id listed, a1 differs in
  // case, and "A1 " has a space at the end. Ids are compared exactly, without trimming.
  std::vector<Case> cases{{"twice", "second"},  {"", "nameless"}, {"APEX-1234567890-LONGER-THAN-ANY-SHORT-TEXT", "long"},
                          {"missing", "missing"}, {"A300", "A300"}, {"a1", "a1"}, {"A1 ", "A1 "}};
  for (int i = 0; i < 300; ++i) cases.push_back({"A" + std::to_string(i), "Name " + std::to_string(i)});
  for (const auto& c : cases) EXPECT_EQ(index.shown(c.id), c.shown) << "id '" << c.id << "'";

  // An index over no accounts must still answer, with the id itself. The empty id then gives empty
  // text, where the listing above had a name for it.
  const NameIndex none({});
  EXPECT_EQ(none.shown("A1"), "A1");
  EXPECT_EQ(none.shown(""), "");

  EXPECT_TRUE(index.same_listing(listing));
  // An index may be used again only for the listing it was made from. One changed name, two
  // accounts in another order or one account fewer each make it another listing, even where most
  // lookups would give the same names.
  auto renamed = listing;
  renamed[7].display_name = "Name 7b";
  auto reordered = listing;
  std::swap(reordered[0], reordered[1]);
  auto shorter = listing;
  shorter.pop_back();
  for (const auto* other : {&renamed, &reordered, &shorter}) EXPECT_FALSE(index.same_listing(*other));
}

TEST(CopySyncRecords, JsonForm) {
  // The holding has no leader contract and the follower no last action, so the text must show both
  // as null and not leave the keys out.
  CopyFollowerSync differing{core::AccountId("paper-3"), "Paper 3", SyncState::settling, "holds no ESZ5, should hold Long 2",
                             {CopyHolding{std::nullopt, inst("ESZ6.CME"), qty("0"), qty("0"), qty("-1")}}, kT0,
                             std::nullopt};
  const std::string text = core::json::to_text(differing);
  // Only parts of the text are searched for, but each part spans several keys, so their order is
  // tested with them.
  const auto has = [](const std::string& in, const std::string& part) { return in.find(part) != std::string::npos; };
  EXPECT_TRUE(has(text, R"({"accountId":"paper-3","account":"Paper 3","state":"settling","why":"holds no ESZ5)")) << text;
  EXPECT_TRUE(has(text, R"("holdings":[{"leaderInstrument":null,"instrument":"ESZ6.CME","leaderQty":)")) << text;
  EXPECT_TRUE(has(text, R"("since":)" + core::json::to_text(kT0) + R"(,"last":null})")) << text;
  // An unreadable follower has an empty list for its holdings, not null, while its missing start
  // time is null.
  CopyFollowerSync unknown{core::AccountId("paper-2"), "Paper 2", SyncState::unknown, "not connected", {},
                           std::nullopt, std::nullopt};
  EXPECT_TRUE(has(core::json::to_text(unknown), R"("holdings":[],"since":null,"last":null)"));
  CopySyncUpdate empty{{}, kT0};
  EXPECT_EQ(core::json::to_text(empty), R"({"groups":[],"checkedAt":)" + core::json::to_text(kT0) + "}");
  // Two to the power of 33 is 8,589,934,592, above the largest 32-bit count of 4,294,967,295. It
  // stops at that maximum, where a plain conversion would wrap round to 0.
  EXPECT_EQ(saturated_count(std::size_t(1) << 33), std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(saturated_count(7), 7u);
}

}  // namespace
}  // namespace corvane::broker::copy::sync

namespace corvane::broker::copy::sync {
namespace {

// A follower is judged by its state in the snapshot, by whether it is paused and by whether it was
// asked for by name. Asked for by name, it gets an answer whatever its state. In a resync of the
// whole group, those in sync or settling drop out without a word.
TEST(CopyResync, WhoIsResyncedAndWhatTheOthersHear) {
  CopyFollowerSync in_sync{core::AccountId("in"), "In", SyncState::in_sync, std::nullopt, {}, std::nullopt, std::nullopt};
  // Copies the in-sync follower and changes its id, state and reason, so the followers differ in
  // nothing else.
  auto with = [&](const char* id, SyncState state, std::optional<std::string> why = std::nullopt) {
    auto f = in_sync;
    f.account_id = core::AccountId(id);
    f.state = state;
    f.why = std::move(why);
    return f;
  };
  CopyGroupSync g;
  // "dark" and "blank" are both unknown, but only "dark" has a reason to repeat. "blank" and
  // "absent", which is not in the snapshot at all, get the general words instead.
  g.followers = {with("in", SyncState::in_sync), with("settling", SyncState::settling, "x"),
                 with("out", SyncState::out_of_sync, "x"), with("dark", SyncState::unknown, "not connected"),
                 with("blank", SyncState::unknown)};
  const CopySyncUpdate snapshot{{g}, testing::kT0};
  auto paused = [](const char* id) {
    auto f = testing::follower(id);
    f.paused = true;
    return f;
  };
  // Being paused holds a follower back only in a resync of the whole group; named on its own, it
  // is resynced. An unknown state stops either, since there is no holding to work out the steps
  // from.
  struct Case {
    CopyFollower follower;
    bool named;
    std::optional<std::string> said;  // "resync" when resynced, "-" when it takes no part
  } cases[] = {
      {testing::follower("in"), true, "in sync already"},
      {testing::follower("in"), false, "-"},
      {testing::follower("settling"), true, "copies are on their way; resync once it settles"},
      {testing::follower("settling"), false, "-"},
      {testing::follower("out"), false, "resync"},
      {paused("out"), false, "paused: resync it on its own"},
      {paused("out"), true, "resync"},
      {testing::follower("dark"), false, "not connected; nothing sent"},
      {paused("dark"), true, "not connected; nothing sent"},
      {testing::follower("blank"), false, "its positions could not be read; nothing sent"},
      {testing::follower("absent"), false, "its positions could not be read; nothing sent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.follower.account_id + (c.named ? " named" : ""));
    auto target = resync_target(c.follower, snapshot, c.named);
    // No target at all means that the follower takes no part. That is different from a target with
    // a verdict text, which is reported although nothing is sent.
    if (*c.said == "-") {
      EXPECT_FALSE(target);
      continue;
    }
    ASSERT_TRUE(target);
    EXPECT_EQ(target->follower, c.follower);
    // The text is empty for a follower that will be resynced, and "resync" stands in for it so
    // that one column can hold both results.
    EXPECT_EQ(resync_verdict_text(*target).value_or("resync"), *c.said);
  }
}

}  // namespace
}  // namespace corvane::broker::copy::sync
