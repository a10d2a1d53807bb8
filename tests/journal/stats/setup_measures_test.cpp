// Setups measured over their trades (stats of closed ones, adherence never above the closed
// count), tag rows with uses and cents, and rule compliance: ratios to four places, null
// categories, missed rules ordered and cut to ten.
#include <gtest/gtest.h>

#include "journal/stats/setup_measures.hpp"

namespace corvane::journal {
namespace {

// Small builders make trades and setups in memory, and the tests pass them to measure_setups,
// tag_catalog_rows and measure_compliance and compare the returned rows by value. Trades refer to
// setups by id, and ticks are found by trade id and then rule id, so which ids match decides each
// case. The trade builder sets net to 0 for an open trade whatever net it is given, and marks a
// closed trade with net 0 as a loss. Compliance also takes positions into the trade list, which
// choose the trades it looks at.
JournalTrade trade(std::string id, std::optional<std::string> setup, TradeStatus status = TradeStatus::closed,
                   double net = 10) {
  JournalTrade t;
  t.id = std::move(id);
  t.setup_id = std::move(setup);
  t.status = status;
  t.net_pnl = status == TradeStatus::closed ? net : 0;
  t.outcome = status == TradeStatus::closed ? (net > 0 ? Outcome::win : Outcome::loss) : Outcome::open;
  return t;
}

// Each rule is written id, name, category: the id ties it to the ticks, the category picks the
// compliance ratio it enters.
StoredSetup setup(std::string id, std::string name, std::vector<SetupRule> rules) {
  StoredSetup s;
  s.id = std::move(id);
  s.body.name = std::move(name);
  s.body.rules = std::move(rules);
  return s;
}

// Gives positions 0 to n-1, so the compliance filter keeps the whole list; three trades give 0, 1,
// 2.
std::vector<std::size_t> all(const std::vector<JournalTrade>& trades) {
  std::vector<std::size_t> out(trades.size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = i;
  return out;
}

TEST(SetupMeasures, SetupsWithStatsAndAdherence) {
  const std::vector<StoredSetup> setups = {setup("s-b", "Breakout", {{"r1", "Volume", "entry"}, {"r2", "Stop", "risk"}}),
                                           setup("s-a", "Absorption", {{"r3", "Delta", "entry"}}),
                                           setup("s-empty", "Unused", {{"r4", "Any", "exit"}})};
  // t5 names a setup that is not in the list and t6 names none, so neither may raise a count in
  // any row.
  const std::vector<JournalTrade> trades = {trade("t1", "s-b", TradeStatus::closed, 50),
                                            trade("t2", "s-b", TradeStatus::closed, -20),
                                            trade("t3", "s-b", TradeStatus::open),
                                            trade("t4", "s-a"), trade("t5", "s-nothing"), trade("t6", std::nullopt)};
  // The open trade's tick does not count: followed stays within the closed trades.
  const RuleTicks ticks = {{"t1", {{"r1", true}, {"r2", false}}}, {"t3", {{"r1", true}, {"r2", true}}},
                           {"t2", {{"r1", true}}}};
  const auto out = measure_setups(setups, trades, ticks);
  ASSERT_EQ(out.size(), 3u);
  // Rows keep the order of the setups passed in; sorting by name would put Absorption first.
  EXPECT_EQ(out[0].id, "s-b");
  EXPECT_EQ(out[1].id, "s-a");
  EXPECT_EQ(out[0].stats.n, 2u);
  EXPECT_EQ(out[0].stats.net, 30.0);
  EXPECT_EQ(out[0].stats.label, "Breakout");
  // The closed trades t1 and t2 make both totals 2. r1 is ticked on both; r2 is ticked false on t1
  // and has no tick on t2, and either way it counts as not followed.
  EXPECT_EQ(out[0].adherence, (std::vector<RuleAdherence>{{"r1", 2, 2}, {"r2", 0, 2}}));
  EXPECT_EQ(out[1].adherence, (std::vector<RuleAdherence>{{"r3", 0, 1}}));
  EXPECT_EQ(out[2].stats.n, 0u);
  // A setup without trades still gets its row, with 0 of 0 for each rule.
  EXPECT_EQ(out[2].adherence, (std::vector<RuleAdherence>{{"r4", 0, 0}}));
}

TEST(SetupMeasures, TagRows) {
  JournalTrade a = trade("a", std::nullopt, TradeStatus::closed, 12.345);
  a.tags = {{"tag-late", "Late", "", "Mistake"}};
  JournalTrade b = trade("b", std::nullopt, TradeStatus::open);
  b.net_pnl = 99;  // an open trade adds a use, not its net
  b.tags = {{"tag-late", "Late", "", "Mistake"}};
  const std::vector<Tag> tags = {{"tag-unused", "Unused", "#7f9fbf", "", 0, 0},
                                 {"tag-late", "Late", "#a597cf", "Mistake", 0, 0}};
  const auto rows = tag_catalog_rows(tags, tag_uses({a, b}));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (Tag{"tag-unused", "Unused", "#7f9fbf", "", 0, 0}));
  // Both trades carry the tag, hence 2 uses, and the closed one's 12.345 becomes 12.35. The colour
  // comes from the catalog, as the trades' own copy has it empty.
  EXPECT_EQ(rows[1], (Tag{"tag-late", "Late", "#a597cf", "Mistake", 2, 12.35}));
}

TEST(SetupMeasures, ComplianceRatiosAndCategories) {
  struct Case {
    const char* what;
    std::map<std::string, bool> ticks;
    std::optional<double> overall;
    std::optional<double> entry;
    std::optional<double> risk;
  };
  // Two entry rules and one risk rule: overall is out of 3, entry out of 2, risk out of 1. Ticking
  // r1 alone gives 1/3, 1/2 and 0/1.
  const StoredSetup s = setup("s1", "Pullback", {{"r1", "Wait", "entry"}, {"r2", "Size", "risk"}, {"r3", "Trail", "entry"}});
  const std::vector<Case> cases = {
      {"one of three", {{"r1", true}}, 0.3333, 0.5, 0.0},
      {"two of three", {{"r1", true}, {"r2", true}}, 0.6667, 0.5, 1.0},
      {"a tick marked not followed is missed", {{"r1", false}, {"r2", true}}, 0.3333, 0.0, 1.0},
      {"ticks of other rules count nowhere", {{"r9", true}}, 0.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<JournalTrade> trades = {trade("t1", "s1")};
    const auto out = measure_compliance(trades, all(trades), {s}, {{"t1", c.ticks}});
    EXPECT_EQ(out.trades_with_setups, 1u);
    EXPECT_EQ(out.overall, c.overall);
    EXPECT_EQ(out.by_category.entry, c.entry);
    EXPECT_EQ(out.by_category.risk, c.risk);
    // No rule has these categories, so the ratio must be null; 0.0 would say that rules existed
    // and were all missed.
    EXPECT_FALSE(out.by_category.exit);
    EXPECT_FALSE(out.by_category.management);
  }
}

TEST(SetupMeasures, ComplianceLeavesOutTradesWithoutARuledSetup) {
  const std::vector<StoredSetup> setups = {setup("s1", "Pullback", {{"r1", "Wait", "entry"}}),
                                           setup("s-bare", "Bare", {})};
  const std::vector<JournalTrade> trades = {trade("open", "s1", TradeStatus::open), trade("bare", "s-bare"),
                                            trade("gone", "s-gone"), trade("none", std::nullopt),
                                            trade("kept", "s1")};
  EXPECT_EQ(measure_compliance(trades, {}, setups, {}), ComplianceOutput{});  // over no trades
  // One reason for exclusion per position: still open, setup without rules, setup not in the list,
  // no setup. The tick on the open trade must not bring it back in.
  auto out = measure_compliance(trades, {0, 1, 2, 3}, setups, {{"open", {{"r1", true}}}});
  EXPECT_EQ(out.trades_with_setups, 0u);
  EXPECT_FALSE(out.overall);
  EXPECT_TRUE(out.missed.empty());
  // The filter's positions decide: the kept trade counts, missed once.
  out = measure_compliance(trades, {4}, setups, {});
  // Zero here, not null: one rule was due and was not followed, 0 of 1.
  EXPECT_EQ(out.overall, 0.0);
  ASSERT_EQ(out.missed.size(), 1u);
  EXPECT_EQ(out.missed[0], (MissedRule{"r1", "Wait", "entry", "s1", "Pullback", 1}));
}

TEST(SetupMeasures, MissedRulesMostFirstThenSetupAndRuleNames) {
  std::vector<SetupRule> rules_b, rules_a;
  // Names run against the ids (rb0 is "B rule 5", rb5 is "B rule 0"), so an order by id or by
  // insertion would fail the checks below.
  for (int i = 0; i < 6; ++i) rules_b.push_back({"rb" + std::to_string(i), "B rule " + std::to_string(5 - i), "exit"});
  for (int i = 0; i < 6; ++i) rules_a.push_back({"ra" + std::to_string(i), "A rule " + std::to_string(5 - i), "exit"});
  const std::vector<StoredSetup> setups = {setup("sb", "Zeta", rules_b), setup("sa", "Alpha", rules_a)};
  std::vector<JournalTrade> trades = {trade("t1", "sb"), trade("t2", "sa"), trade("t3", "sb")};
  // On t3 every rule of Zeta but rb0 is followed: rb0 is missed twice, the rest once.
  std::map<std::string, bool> t3;
  for (int i = 1; i < 6; ++i) t3["rb" + std::to_string(i)] = true;
  const auto out = measure_compliance(trades, all(trades), setups, {{"t3", t3}});
  ASSERT_EQ(out.missed.size(), 10u);
  EXPECT_EQ(out.missed[0].rule_id, "rb0");
  EXPECT_EQ(out.missed[0].count, 2u);
  // Among rules missed once the setup name decides first: Alpha's six take places 1 to 6, although
  // Zeta was passed in first.
  EXPECT_EQ(out.missed[1].setup_name, "Alpha");
  EXPECT_EQ(out.missed[1].rule_name, "A rule 0");
  EXPECT_EQ(out.missed[6].rule_name, "A rule 5");
  EXPECT_EQ(out.missed[7].rule_name, "B rule 0");
  // Twelve rules were missed and ten are kept, so "B rule 3" and "B rule 4" fall off the end.
  EXPECT_EQ(out.missed[9].rule_name, "B rule 2");
  // Three trades with six rules each make 18, and only t3 has ticks, five of them. The ratio
  // covers every rule, not just the ten listed.
  EXPECT_EQ(out.by_category.exit, 0.2778);  // 5 of 18
}

}  // namespace
}  // namespace corvane::journal
