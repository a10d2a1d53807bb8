// The picks made before measuring: rule adherence from true ticks only, setup ids byte for
// byte, excursion candidates (closed, unmeasured, not marked missing, the first n), window
// ends included, event times with the activation last, and NaN left out of the negatives.
#include <gtest/gtest.h>

#include <cmath>

#include "journal/trades/selections.hpp"

namespace corvane::journal {
namespace {

// Checks the small selection functions that narrow trades, order events and plain numbers before
// anything is computed from them. The trades come from a helper that sets only id and status, so
// each test fills in just the fields its selection reads and the optional ones stay empty. Most
// expectations turn on what must be left out and on the input order being kept.
JournalTrade trade(std::string id, TradeStatus status = TradeStatus::closed) {
  JournalTrade t;
  t.id = std::move(id);
  t.status = status;
  return t;
}

TEST(Selections, SetupTradesAndRuleAdherence) {
  journal::Setup setup;
  setup.id = "setup-a";
  setup.rules = {{"r1", "Wait for the retest", "entry"}, {"r2", "", ""}, {"r3", "", ""}};
  std::vector<JournalTrade> trades;
  for (int i = 0; i < 5; ++i) {
    trades.push_back(trade("t" + std::to_string(i)));
    trades.back().setup_id = "setup-a";
  }
  trades.push_back(trade("other"));
  trades.back().setup_id = "SETUP-A";  // differs in case only: not the setup's
  trades.push_back(trade("none"));

  const TradeRefs mine = trades_of_setup(trades, setup);
  ASSERT_EQ(mine.size(), 5u);
  EXPECT_EQ(mine.front()->id, "t0");

  // For r1, t0 and t3 count and the false tick of t4 does not, giving 2 of 5. The true tick for r2
  // belongs to a trade outside the setup, so r2 stays at 0. Trades without ticks still count in
  // the 5, and a rule nobody ticked keeps its row.
  const RuleTicks ticks = {{"t0", {{"r1", true}}}, {"t3", {{"r1", true}, {"r2", false}}},
                           {"t4", {{"r1", false}}}, {"other", {{"r2", true}}}};
  EXPECT_EQ(rule_adherence(setup.rules, mine, 5, ticks),
            (std::vector<RuleAdherence>{{"r1", 2, 5}, {"r2", 0, 5}, {"r3", 0, 5}}));
  EXPECT_EQ(rule_adherence(setup.rules, mine, 5, {}),
            (std::vector<RuleAdherence>{{"r1", 0, 5}, {"r2", 0, 5}, {"r3", 0, 5}}));
}

TEST(Selections, ExcursionCandidates) {
  std::vector<JournalTrade> list = {trade("open", TradeStatus::open), trade("measured"), trade("missing"),
                                    trade("a"), trade("b"), trade("c")};
  // One measured side is enough to leave the trade out: mfe is still empty here.
  list[1].mae = -25;
  std::map<std::string, TradeMeta, std::less<>> meta;
  meta["missing"].excursion_missing = true;
  // Having a meta entry does not exclude a trade, only the mark does; a and c have no entry at
  // all.
  meta["b"].notes = "meta without the mark";
  EXPECT_EQ(excursion_candidates(list, meta, 20), (std::vector<std::string>{"a", "b", "c"}));
  // The limit applies after the filtering and in list order: the three trades left out at the
  // front use up none of the 2.
  EXPECT_EQ(excursion_candidates(list, meta, 2), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(excursion_candidates(list, meta, 0).empty());
}

TEST(Selections, EventsAndTimes) {
  std::vector<OrderEvent> events(4);
  const std::int64_t ts[] = {100, 50, 200, 201};
  const char* ids[] = {"o1", "o1", "o2", "o1"};
  for (int i = 0; i < 4; ++i) {
    events[i].order_id = ids[i];
    events[i].ts = core::Timestamp{ts[i]};
  }
  // The results point into events, so the vector must neither grow nor go away while they are
  // used. The order is that of the input, 100 before 50.
  const auto in = events_in_window(events, {"o1", "o2"}, core::Timestamp{50}, core::Timestamp{200});
  ASSERT_EQ(in.size(), 3u);  // both ends kept, 201 is out
  EXPECT_EQ(in[0], &events[0]);
  EXPECT_EQ(in[1], &events[1]);
  EXPECT_EQ(in[2], &events[2]);
  EXPECT_EQ(events_in_window(events, {"o2"}, core::Timestamp{0}, core::Timestamp{1000}).size(), 1u);

  // Event order kept (not sorted), strictly after t, activation last.
  EXPECT_EQ(event_times_after(events, core::Timestamp{60}, core::Timestamp{50}),
            (std::vector<core::Timestamp>{core::Timestamp{100}, core::Timestamp{200}, core::Timestamp{201},
                                          core::Timestamp{60}}));
  // The activation obeys the same strict bound: at 200 it is not after 200, so it is dropped along
  // with the event at 200.
  EXPECT_EQ(event_times_after(events, core::Timestamp{200}, core::Timestamp{200}),
            (std::vector<core::Timestamp>{core::Timestamp{201}}));
}

TEST(Selections, ValuesOfTrades) {
  std::vector<JournalTrade> list = {trade("w"), trade("l"), trade("o", TradeStatus::open)};
  list[0].outcome = Outcome::win;
  list[0].r_multiple = 2;
  list[0].mae = -10;
  list[0].hold_secs = 30;
  list[1].outcome = Outcome::loss;
  list[1].mfe = 5;
  list[1].hold_secs = 60;
  list[1].activity = ActivitySummary{};
  list[1].activity->initial_stop = 99;
  list[1].activity->initial_risk = 100;
  // The open trade falls out here, so the selections below see only w and l. Each value is set on
  // one of them or on neither, which shows that an empty optional is skipped and not read as 0.
  const TradeRefs closed = closed_trades(list);
  ASSERT_EQ(closed.size(), 2u);
  EXPECT_EQ(r_of_outcome(closed, Outcome::win), (std::vector<double>{2}));
  EXPECT_TRUE(r_of_outcome(closed, Outcome::loss).empty());
  EXPECT_EQ(mae_values(closed), (std::vector<double>{-10}));
  EXPECT_EQ(mfe_values(closed), (std::vector<double>{5}));
  EXPECT_EQ(hold_times_where(closed, [](const JournalTrade& t) { return t.outcome == Outcome::loss; }),
            (std::vector<std::int64_t>{60}));
  const auto pairs = trades_with_activity(closed);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(with_initial_stop(pairs).size(), 1u);
  EXPECT_EQ(initial_risk_values(pairs), (std::vector<double>{100}));
  EXPECT_TRUE(initial_risk_tick_values(pairs).empty());
  // NaN compares false with everything and -0.0 equals 0, so neither is below zero.
  EXPECT_EQ(negative_values({-1, 0, std::nan(""), -0.0, -2}), (std::vector<double>{-1, -2}));
  Tag tag;
  tag.id = "tag-1";
  tag.name = "FOMC";
  EXPECT_EQ(tag_id_names({tag}), (std::vector<std::pair<std::string, std::string>>{{"tag-1", "FOMC"}}));
}

}  // namespace
}  // namespace corvane::journal
