// A study of journaled trades: the instrument studied, the bars chosen by the span, what
// is left out and said so in the notes, the replay script's rows and what it decides when
// the engine runs it, and the refusal of a script too long to run.
#include "research/replay/study_from_trades.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "host/invoker.hpp"
#include "research/ledger_fixture.hpp"
#include "research/tools/handlers.hpp"
#include "script/engine.hpp"
#include "support/io_loop.hpp"
#include "support/scripted_market_provider.hpp"

namespace corvane::research {
namespace {

using namespace testing;

// Checks how a list of journaled trades becomes a draft study and a replay script. The first tests
// call study_from_trades directly and compare its error, or the fields of the study, with literal
// texts and times. Two more take the code from trades_script: one looks for its rows as text, the
// other runs it in the script engine and compares the position asked for at each bar. The last
// goes through the tool handler and the ledger, to see what is refused and what is stored. Trade
// times are nanoseconds built from the constants here.
constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kDay = 86'400 * kSecond;
constexpr std::int64_t kMonday = 1'767'571'200 * kSecond;  // 5 Jan 2026 00:00 UTC

// `instrument` must be an id that parses, as the result is dereferenced at once. The times go in
// as given, so a test can build a trade that closes the moment it opens.
ReplayTrade trade(std::string_view instrument, std::int64_t opened, std::int64_t closed, double qty = 1,
                  core::Side side = core::Side::buy) {
  return ReplayTrade{*core::InstrumentId::parse(instrument), side, qty, core::Timestamp{opened}, core::Timestamp{closed}};
}

// The spaces around the name are for the trimming check: the study has to come out named
// `Journal`.
StudyTradesInput input(std::vector<ReplayTrade> trades, std::optional<std::string> hypothesis = std::nullopt) {
  return StudyTradesInput{" Journal ", std::move(hypothesis), std::move(trades)};
}

TEST(StudyFromTrades, Refusals) {
  EXPECT_EQ(study_from_trades(input({})).error(), "there are no closed trades to study");
  // A trade that closes at the instant it opens does not count as closed, so it ends in the same
  // error as an empty list.
  EXPECT_EQ(study_from_trades(input({trade("NQZ6.CME", kMonday, kMonday)})).error(),
            "there are no closed trades to study");
  // 09:30:10 plus 40 s is 09:30:50, still inside the 09:30 bar, so entry and exit would share one
  // open.
  const std::int64_t at_0930_10 = kMonday + (9 * 3600 + 30 * 60 + 10) * kSecond;
  EXPECT_EQ(study_from_trades(input({trade("NQZ6.CME", at_0930_10, at_0930_10 + 40 * kSecond)})).error(),
            "every trade opened and closed inside one 1m bar: there is nothing for bars to replay");
}

TEST(StudyFromTrades, TheMostTradedInstrumentOnBarsOfItsSpan) {
  std::vector<ReplayTrade> two;
  for (int i = 0; i < 3; ++i) {
    two.push_back(trade("NQZ6.CME", kMonday + i * kDay, kMonday + i * kDay + 3600 * kSecond));
    two.push_back(trade("ESZ6.CME", kMonday + i * kDay, kMonday + i * kDay + 3600 * kSecond));
  }
  const auto s = study_from_trades(input(two));
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->data.instrument.str(), "NQZ6.CME");  // a tie goes to the later text
  EXPECT_EQ(s->name, "Journal");
  EXPECT_EQ(s->family, "journal/NQZ6");
  EXPECT_EQ(s->data.tf.to_string(), "1m");
  // The range is padded by a day at each end: the first entry is 5 January 00:00, giving 4
  // January; the last exit is 7 January 01:00, giving 8 January 01:00.
  EXPECT_EQ(s->data.from, core::Timestamp{kMonday - kDay});
  EXPECT_EQ(s->data.to, core::Timestamp{kMonday + 2 * kDay + 3600 * kSecond + kDay});
  EXPECT_EQ(s->hypothesis,
            "These 3 journaled trades make money after costs, and more than the same trades placed at random bars.");
  EXPECT_EQ(s->notes,
            "Replays 3 journaled trades of NQZ6.CME, 2026-01-05 to 2026-01-07, on 1m bars: each enters at the open of "
            "the bar its entry fell in and exits at the open of the bar its exit fell in, so its prices differ from the "
            "fills by up to a bar. The placebo places the same trades at random bars. Left out: 3 trades still open or "
            "on other instruments.");
  EXPECT_EQ(s->state, ExperimentState::draft);
  EXPECT_EQ(s->placebo_runs, 100u);
  EXPECT_EQ(s->execution, Execution{});
  EXPECT_FALSE(s->validate()) << *s->validate();

  const struct {
    std::int64_t days;
    const char* tf;
  } spans[] = {{45, "1m"}, {46, "5m"}, {220, "5m"}, {221, "15m"}};
  // The rows sit on both sides of each switch: 45 days still get 1m and 46 get 5m, 220 still get
  // 5m and 221 get 15m. One trade covers the whole span, so its length alone picks the bars.
  for (const auto& c : spans) {
    const auto spanned = study_from_trades(input({trade("NQZ6", kMonday, kMonday + c.days * kDay)}));
    ASSERT_TRUE(spanned);
    EXPECT_EQ(spanned->data.tf.to_string(), c.tf) << c.days;
    EXPECT_EQ(spanned->family, "journal/NQZ6");
  }
}

TEST(StudyFromTrades, NotesAndHypothesisOfOneReplayedTrade) {
  const std::int64_t at_0930_10 = kMonday + (9 * 3600 + 30 * 60 + 10) * kSecond;
  // A blank hypothesis counts as none and is generated, while ` Pays. ` below is kept with its
  // spaces.
  const auto s = study_from_trades(input({trade("NQZ6.CME", at_0930_10, at_0930_10 + 40 * kSecond),
                                          trade("NQZ6.CME", kMonday, kMonday + 600 * kSecond)},
                                         "   "));
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->notes->starts_with("Replays 1 journaled trades of NQZ6.CME, 2026-01-05 to 2026-01-05, on 1m bars"));
  EXPECT_TRUE(s->notes->ends_with(" Left out: 1 trade that opened and closed inside one bar.")) << *s->notes;
  EXPECT_TRUE(s->hypothesis.starts_with("These 1 journaled trades make money"));
  const auto kept = study_from_trades(input({trade("NQZ6.CME", kMonday, kMonday + 600 * kSecond)}, " Pays. "));
  EXPECT_EQ(kept->hypothesis, " Pays. ");
}

TEST(StudyFromTrades, ScriptRowsAreWholeSecondsAndSignedSizes) {
  // Times are floored, not cut toward zero: 1000.9 s gives 1000, but -0.1 s gives -1. The sign of
  // the size carries the side, so a sell of 2 becomes -2.
  const std::string code = trades_script(std::vector<ReplayTrade>{
      trade("NQZ6.CME", 1'000 * kSecond + 900'000'000, 2'000 * kSecond, 2, core::Side::sell),
      trade("NQZ6.CME", -100'000'000, 60 * kSecond, 1.5)});
  EXPECT_NE(code.find("const TRADES = [\n  [1000, 2000, -2],\n  [-1, 60, 1.5],\n];\n"), std::string::npos) << code;
  EXPECT_TRUE(code.starts_with("export const strategy = { inputs: {} };\n\n"));
}

TEST(StudyFromTrades, TheScriptEntersAndExitsAtTheOpensOfTheTradesBars) {
  // Bars a minute apart from 0 s; a long from 61 s (bar 1) to 200 s (bar 3), a short of 2
  // from 200 s to 300 s (bar 5) beginning as it ends, and one entered in the first bar.
  const std::string code =
      trades_script(std::vector<ReplayTrade>{trade("NQZ6.CME", 61 * kSecond, 200 * kSecond),
                                             trade("NQZ6.CME", 200 * kSecond, 300 * kSecond, 2, core::Side::sell),
                                             trade("NQZ6.CME", 10 * kSecond, 400 * kSecond)});
  script::ScriptBars bars;
  for (int i = 0; i < 7; ++i) {
    bars.time.push_back(60.0 * i);
    bars.open.push_back(100);
    bars.high.push_back(101);
    bars.low.push_back(99);
    bars.close.push_back(100);
    bars.volume.push_back(1);
  }
  script::StrategyContext context;
  context.sessions.assign(7, 0);
  const auto ran = script::ScriptEngine::run_strategy(code, bars, context, {}, script::ScriptLimits::research());
  ASSERT_TRUE(ran) << script::one_line(ran.error());
  ASSERT_EQ(ran->position.size(), 7u);
  // The value at bar i is the position wanted from the open of bar i+1, and NaN asks for no
  // change. So 1 at bar 0 is long from bar 1, -2 at bar 2 turns straight to short at bar 3, and 0
  // at bar 4 is flat from bar 5. The trade entered in bar 0 has no earlier bar to decide on, so it
  // leaves no entry and no exit.
  const std::vector<double> want{1, std::nan(""), -2, std::nan(""), 0, std::nan(""), std::nan("")};
  for (std::size_t i = 0; i < want.size(); ++i) {
    // NaN is unequal to itself, so EXPECT_EQ would fail even where both sides are NaN.
    if (std::isnan(want[i]))
      EXPECT_TRUE(std::isnan(ran->position[i])) << i;
    else
      EXPECT_EQ(ran->position[i], want[i]) << i;
  }
}

class StudyTrades : public LedgerTest {
 protected:
  StudyTrades() {
    auto conn = std::make_shared<corvane::testing::ScriptedMarketProvider>("conn-a");
    conn->contracts = {{"NQZ6.CME", core::ContractSpec{}}};
    conn->instrument_answer = corvane::testing::nqz6_only;
    router->add_provider(conn);
    // Members are initialised before this body runs, so the router exists by now; the inherited
    // ledger is replaced by one that uses it.
    ledger = ResearchLedger(store, router, clock);
  }
  host::ToolResult<Study> call(StudyTradesInput in) {
    StudyTradesHandler handler(std::make_shared<const ResearchState>(ledger, pool));
    host::ToolContext ctx;
    ctx.origin = core::Origin::external("client-7");
    // The task runs to its end on `io` before this returns, while the local handler and context
    // still exist.
    return corvane::testing::run_task(io, handler.run(std::move(in), ctx));
  }
  boost::asio::io_context io;
  async::BlockingPool pool{1};
  std::shared_ptr<market::MarketRouter> router = std::make_shared<market::MarketRouter>();
};

TEST_F(StudyTrades, AScriptTooLongToRunIsRefusedAndNothingStored) {
  std::vector<ReplayTrade> many;
  // A row such as `  [1767571200, 1767571500, 1],` takes 31 bytes with its newline, so 10,000 rows
  // come to 310,000, above 262,144. The span of about 69 days selects 5m bars, and each trade
  // enters at one bar's start and exits at the next one's, so none is dropped as lying inside one
  // bar.
  for (int i = 0; i < 10'000; ++i) many.push_back(trade("NQZ6.CME", kMonday + i * 600 * kSecond, kMonday + (i * 600 + 300) * kSecond));
  const auto refused = call(input(many));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, host::ToolErrorCode::invalid_input);
  EXPECT_EQ(refused.error().message, "the code is longer than 256 KB");
  EXPECT_TRUE(ledger.list_studies()->empty());

  // `input` took a copy, so `many` is still whole; its first three trades are accepted once the
  // script is short.
  many.resize(3);
  const auto saved = call(input(many));
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->origin, core::Origin::external("client-7"));
  EXPECT_EQ(ledger.get_study(saved->id), *saved);
}

}  // namespace
}  // namespace corvane::research
