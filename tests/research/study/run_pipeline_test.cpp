// A study run over a scripted market connection and a temporary ledger: draft and frozen
// runs stored and counted, the same evaluation for a frozen study run twice, the seed
// from the manifest hash, too few bars, a study deleted during its run, the window that
// flattens, and the price paths read from saved prints.
#include "research/study/run_pipeline.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/decimal.hpp"
#include "core/json/json.hpp"
#include "research/ledger_fixture.hpp"
#include "research/tools/handlers.hpp"
#include "store/levels_repo.hpp"
#include "store/market_stores.hpp"
#include "store/test_dir.hpp"
#include "support/io_loop.hpp"
#include "support/scripted_market_provider.hpp"

namespace corvane::research {
namespace {

using namespace testing;

// Runs studies against scripted bars and a temporary ledger, then checks both the returned run and
// what was stored. The fixture wires a connection serving generated bars through a router into the
// ledger, and its helpers store a study and drive the pipeline coroutine to a result. A test
// changes the study or the connection's answers before it calls run, because the pipeline reads
// them during the run. The last tests call the seed, window and price-path functions directly,
// with no study or ledger behind them.
constexpr std::int64_t kFiveMinutes = 300'000'000'000;
constexpr std::int64_t kMonday = 1'767'571'200'000'000'000;  // Mon 5 Jan 2026 00:00 UTC

// Goes through two-decimal text, so a quarter tick such as 21001.75 reaches the decimal type
// exactly and carries no binary rounding error. Anything finer than a hundredth is rounded.
core::Price price(double p) { return core::Price(*core::parse_decimal_text(fmt::format("{:.2f}", p))); }

// `n` closed 5m bars from Monday 00:00 UTC on a wave that an EMA cross trades.
std::vector<core::Bar> wave(std::size_t n) {
  std::vector<core::Bar> bars;
  for (std::size_t i = 0; i < n; ++i) {
    // Rounding before the multiplication by 0.25 keeps prices on the tick grid, within 20 points
    // of 21000. The sine repeats about every 75 bars, which gives the averages repeated crossings.
    const double o = 21000 + std::round(80 * std::sin(static_cast<double>(i) / 12.0)) * 0.25;
    // The close uses the next bar's phase, so it equals the next open and the series has no gaps.
    // Bar 0 opens at 21000 and closes at 21001.75, since 80 * sin(1/12) is about 6.66 and rounds
    // to 7 ticks.
    const double c = 21000 + std::round(80 * std::sin(static_cast<double>(i + 1) / 12.0)) * 0.25;
    core::Bar b;
    b.t = core::Timestamp{kMonday + static_cast<std::int64_t>(i) * kFiveMinutes};
    b.o = price(o);
    b.c = price(c);
    // One point beyond the body on both sides keeps high and low outside open and close even when
    // those two are equal. Bar 0 spans 20999 to 21002.75.
    b.h = price(std::max(o, c) + 1);
    b.l = price(std::min(o, c) - 1);
    b.v = core::Qty(core::ExactDecimal(100));
    bars.push_back(b);
  }
  return bars;
}

// Adds a market side to the ledger fixture. The default history is long enough for a full
// evaluation, and tests that need a refusal replace it or store a study it cannot serve.
class RunStudy : public LedgerTest {
 protected:
  RunStudy() {
    core::ContractSpec nq;
    nq.instrument = *core::InstrumentId::parse("NQZ6.CME");
    nq.tick_size = price(0.25);
    // With a 0.25 tick worth 5, a full point is worth 20 per contract.
    nq.tick_value = core::Money{core::ExactDecimal(5)};
    nq.sessions = core::SessionCalendar::cme_equity_index;
    conn->contracts = {{"NQZ6.CME", nq}};
    conn->instrument_answer = corvane::testing::nqz6_only;
    // 1440 bars are five times the 288 five-minute bars of a day. The false flag says that the
    // last bar is closed, so all of them count.
    conn->history = market::BarHistory{wave(1440), false};  // five days: six trade dates
    router->add_provider(conn);
    // Replaces the base fixture's ledger with one that can reach the router. This comes after the
    // connection is set up and added, so the ledger starts with a complete market side.
    ledger = ResearchLedger(store, router, clock);
  }

  Study stored(Study s) {
    EXPECT_TRUE(ledger.put_study(s));
    return s;
  }

  // Runs the coroutine on the fixture's io context and returns its outcome, so a test can treat
  // the pipeline as a plain call. A refusal arrives as the error text.
  std::expected<StudyRun, std::string> run(std::string id) {
    return corvane::testing::run_task(io, run_study_pipeline(ledger, pool, std::move(id), core::Origin::user()));
  }

  boost::asio::io_context io;
  async::BlockingPool pool{2};
  std::shared_ptr<corvane::testing::ScriptedMarketProvider> conn =
      std::make_shared<corvane::testing::ScriptedMarketProvider>("conn-a");
  std::shared_ptr<market::MarketRouter> router = std::make_shared<market::MarketRouter>();
};

TEST_F(RunStudy, ADraftRunIsExploratoryAndCounted) {
  Study s = ema_study();
  // Eight ticks of 0.25 put the stop two points from the entry, close enough for this wave to hit
  // it.
  s.execution.stop_ticks = 8;
  s.placebo_runs = 2'000;  // run as 500
  stored(s);
  const auto first = run(s.id);
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(first->exploratory);
  EXPECT_FALSE(first->manifest_hash);
  EXPECT_EQ(first->budget.trials, 1u);
  EXPECT_EQ(first->from.ns, kMonday);
  // The end is the open time of the last bar, not its close: bar 1439 opens 1439 steps after the
  // first.
  EXPECT_EQ(first->to.ns, kMonday + 1439 * kFiveMinutes);
  EXPECT_EQ(first->origin, core::Origin::user());
  EXPECT_EQ(first->evaluation.bars, 1440u);
  ASSERT_TRUE(first->evaluation.placebo);
  EXPECT_LE(first->evaluation.placebo->runs, 500u);
  // The count may fall a little short of the cap, so 401 to 500 is accepted in place of an exact
  // number.
  EXPECT_GT(first->evaluation.placebo->runs, 400u);
  // Without a tick store every stop exit is found on the bar's range.
  std::uint32_t stops = 0;
  for (const Trade& t : first->evaluation.cases[0].trades)
    if (t.exit == ExitReason::stop) {
      ++stops;
      EXPECT_TRUE(t.approximate);
    }
  EXPECT_GT(stops, 0u);
  EXPECT_EQ(ledger.load_run(first->id), *first);
  const auto again = run(s.id);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->budget.trials, 2u);
  // Just the evaluations are compared, because the budgets differ: the second run has counted
  // another trial.
  EXPECT_EQ(again->evaluation, first->evaluation);  // a draft's seed is 1
  const auto now = ledger.get_study(s.id);
  ASSERT_TRUE(now);
  // A draft run leaves the state alone but still writes its verdict to the study, so the study is
  // read again from the ledger here.
  EXPECT_EQ(now->state, ExperimentState::draft);
  EXPECT_EQ(now->last_verdict, first->evaluation.verdict);
}

TEST_F(RunStudy, AFrozenRunRecordsTheVerdictWithTheSeedOfItsHash) {
  stored(ema_study());
  const auto frozen = ledger.freeze_study("study-1");
  ASSERT_TRUE(frozen) << frozen.error();
  ASSERT_TRUE(frozen->manifest_hash);
  // Pins the start of the hash, so a change to what is hashed or how it is written shows up here.
  // These 15 digits are also the ones the seed is made from.
  EXPECT_TRUE(frozen->manifest_hash->starts_with("d0f543fa03f9a44"));
  EXPECT_EQ(run_seed(frozen->manifest_hash), 941063479391918660ULL);
  const auto a = run("study-1");
  const auto b = run("study-1");
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(a->exploratory);
  EXPECT_EQ(a->manifest_hash, frozen->manifest_hash);
  // Compares the printed text, so the two runs must agree in key order and number formatting as
  // well as in value.
  EXPECT_EQ(json::print(json::to_value(a->evaluation)), json::print(json::to_value(b->evaluation)));
  EXPECT_EQ(ledger.get_study("study-1")->state, ExperimentState::recorded);
  RunStudyHandler handler(std::make_shared<const ResearchState>(ledger, pool));
  // The digest is built from the run alone, and its summary must close with the evaluation's own
  // reason.
  const std::string summary = *handler.summary(RunDigest::from_run(*a));
  EXPECT_TRUE(summary.ends_with(": " + a->evaluation.reason)) << summary;
}

TEST_F(RunStudy, RefusalsStoreNothing) {
  auto bars = wave(50);
  // The true flag marks the last bar as still forming. It is dropped before counting, which is why
  // the message says 49 and not 50.
  conn->history = market::BarHistory{bars, true};  // the forming bar goes: 49 closed
  stored(ema_study());
  EXPECT_EQ(run("study-1").error(), "only 49 closed bars of NQZ6.CME at 5m in that range; widen the dates");
  EXPECT_EQ(run("study-9").error(), "no study study-9");
  Study other = ema_study();
  other.id = "study-2";
  // The scripted connection lists NQZ6.CME alone, so this study can be stored but its instrument
  // cannot be resolved when it runs.
  other.data.instrument = *core::InstrumentId::parse("ESZ6.CME");
  stored(other);
  EXPECT_EQ(run("study-2").error(), "unknown instrument ESZ6.CME");
  auto runs = ledger.list_runs(std::nullopt);
  ASSERT_TRUE(runs);
  EXPECT_TRUE(runs->empty());
  // These refusals use up no trial either: no family has a budget entry afterwards.
  EXPECT_TRUE(ledger.list_budgets()->empty());
}

TEST_F(RunStudy, AStudyDeletedDuringItsRunLeavesNoRunButItsTrial) {
  stored(ema_study());
  // The hook runs while the pipeline waits for its bars, after the study was first loaded. The
  // deletion therefore falls between loading the study and storing the run.
  conn->history_wait = [this]() -> boost::asio::awaitable<void> {
    EXPECT_TRUE(ledger.delete_study("study-1"));
    co_return;
  };
  EXPECT_EQ(run("study-1").error(), "no study study-1");
  EXPECT_TRUE(ledger.list_runs(std::nullopt)->empty());
  const auto budgets = ledger.list_budgets();
  ASSERT_TRUE(budgets);
  ASSERT_EQ(budgets->size(), 1u);
  // The trial stays counted although no run was stored, so deleting a study in mid-run does not
  // give its family a free look at the data.
  EXPECT_EQ((*budgets)[0].trials, 1u);
}

TEST_F(RunStudy, LevelInputsCutTheRunToTheSessionsTheyCover) {
  // A zero-gamma value known at noon UTC of each of the first `days` trade dates.
  const store::LevelsRepo levels(store);
  const auto id = levels.ensure_series({"Acme", "state", "zero_gamma", "NQZ6.CME", std::nullopt, std::nullopt,
                                        std::nullopt, std::nullopt},
                                       1);
  ASSERT_TRUE(id);
  const auto known_on = [&](int day) {
    store::LevelObservationRow o;
    // Day 0 gives Monday 12:00 UTC: the whole days are added first, then 43,200 seconds for the
    // half day.
    o.known_at = o.as_of = kMonday + day * 86'400'000'000'000LL + 43'200'000'000'000LL;
    o.value = 21'000;
    o.origin = "import";
    o.batch = "imp-1";
    ASSERT_TRUE(levels.insert_series_observations(*id, std::vector{o}));
  };
  for (int day : {0, 1, 2}) known_on(day);
  Study s = ema_study();
  // The first input has values for the chosen days alone, while the second is worked out from the
  // bars. A session counts when both are available, so the zero-gamma series sets the limit.
  s.data.levels = {"acme.zero_gamma", "corvane.ib.high"};
  stored(s);
  EXPECT_EQ(run(s.id).error(),
            "only 3 of 6 sessions (2026-01-05 to 2026-01-07) have history of every level input; a study needs at "
            "least 4. Import or backfill more history, or let recording run longer");
  EXPECT_TRUE(ledger.list_runs(std::nullopt)->empty());

  // A fourth day brings coverage to exactly the minimum of 4 sessions, so the same study now runs.
  known_on(3);
  // Fixes the initial balance at 60 minutes, the length that the input's label must show below.
  ledger = std::move(ledger).with_initial_balance_minutes([] { return 60u; });
  const auto ran = run(s.id);
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_TRUE(ran->levels);
  EXPECT_EQ(ran->levels->sessions_read, 6u);
  EXPECT_EQ(ran->levels->sessions_used, 4u);
  EXPECT_EQ(ran->levels->used_to, "2026-01-08");
  ASSERT_EQ(ran->levels->inputs.size(), 2u);
  // The short name from the study is reported under its full name, with the middle part filled in.
  EXPECT_EQ(ran->levels->inputs[0].series, "acme.state.zero_gamma");
  EXPECT_EQ(ran->levels->inputs[1].series, "corvane.ib.high (60 min)");
  EXPECT_EQ(ran->levels->inputs[1].sessions, 4u);
  // The cut takes sessions off the end, so the start is still Monday while the bar count falls
  // below 1440.
  EXPECT_EQ(ran->from.ns, kMonday);
  EXPECT_LT(ran->evaluation.bars, 1440u);
  EXPECT_EQ(ledger.load_run(ran->id)->levels, ran->levels);

  // Initial-balance lines alone are covered over every session.
  s.data.levels = {"corvane.ib.low"};
  stored(s);
  const auto alone = run(s.id);
  ASSERT_TRUE(alone) << alone.error();
  ASSERT_TRUE(alone->levels);
  EXPECT_EQ(alone->levels->sessions_used, 6u);
  EXPECT_EQ(alone->levels->used_from, "2026-01-05");
  EXPECT_EQ(alone->evaluation.bars, 1440u);
}

// Reads at most 15 hex digits, which is 60 bits and fits the unsigned result. Longer text is cut
// and shorter text is accepted, so ff gives 255. A missing hash, a sign or a non-hex character
// among the digits read gives 1, the seed of a draft.
TEST(RunSeed, FirstFifteenHexDigits) {
  const struct {
    std::optional<std::string> hash;
    std::uint64_t seed;
  } cases[] = {{std::nullopt, 1},
               {"d0f543fa03f9a44ffff", 941063479391918660ULL},
               {"d0f543fa03f9a44", 941063479391918660ULL},
               {"ff", 255},
               {"d0f543fa03f9a4z0", 1},
               {"+f", 1},
               {"", 1}};
  for (const auto& c : cases) EXPECT_EQ(run_seed(c.hash), c.seed) << c.hash.value_or("none");
}

// A decision made on one bar acts at the open of the next, so the window is tested against that
// later time. The 11:28 decision acts at 11:29 and keeps its position, while the one from 11:29
// acts at 11:30, where the window has already ended.
TEST(RunWindow, DecisionsActingOutsideAreFlat) {
  // 1m bars from 11:27 to 11:31 New York (16:27 UTC on 5 Jan 2026).
  const std::int64_t open_1127 = 1'767'630'420'000'000'000;
  std::vector<core::Timestamp> times;
  for (int i = 0; i < 5; ++i) times.push_back(core::Timestamp{open_1127 + i * 60'000'000'000LL});
  const auto window = TimeWindow{"9:30", "11:30", std::nullopt}.resolve();
  ASSERT_TRUE(window);
  std::vector<double> positions(5, 1.0);
  flatten_outside(positions, times, *window);
  EXPECT_EQ(positions, (std::vector<double>{1, 1, 0, 0, 0}));  // the 11:29 decision acts at 11:30
}

// Separates two cases that look alike: a bar not wholly covered by saved prints has no path at
// all, while a covered bar in which nothing traded has an empty one.
TEST(BarPaths, OnlyBarsInsideOneCoveredSpan) {
  store::testing::TestDir dir;
  auto ticks = store::TickStore::open(dir.path());
  ASSERT_TRUE(ticks) << ticks.error().to_string();
  const store::TickKey key{"conn-a", "NQZ6.CME"};
  const std::int64_t minute = 60'000'000'000;
  const std::int64_t t0 = 1'767'630'420'000'000'000;
  auto at = [](std::int64_t t, int p) {
    return store::StoredPrint{t, core::ExactDecimal(p), core::ExactDecimal(1), core::Aggressor::buy,
                              core::AggressorSource::exchange, {}};
  };
  // Covered from the middle of bar 0 to the end of bar 2: bars 1 and 2 lie inside.
  const std::vector<store::StoredPrint> prints{at(t0 + minute / 2, 99), at(t0 + minute + 1, 100),
                                               at(t0 + minute + 2, 98), at(t0 + minute + 3, 101)};
  ASSERT_TRUE(ticks->save_prints(key, core::CalendarDate{2026, 1, 5}, prints, t0 + minute / 2, t0 + 3 * minute));
  const std::vector<core::Timestamp> times{core::Timestamp{t0}, core::Timestamp{t0 + minute},
                                           core::Timestamp{t0 + 2 * minute}, core::Timestamp{t0 + 3 * minute}};
  const std::vector<BarPath> paths = read_bar_paths(times, *ticks, key, minute);
  ASSERT_EQ(paths.size(), 4u);
  // Bar 0 holds a print at its middle, but coverage starts there too, so its first half is unknown
  // and it gets no path.
  EXPECT_FALSE(paths[0]);
  // The first print sets both extremes, hence two marks at 100. After that a mark is added when a
  // print makes a new low or high: 98, then 101.
  EXPECT_EQ(paths[1], (std::vector<PathMark>{{MarkKind::low, 100}, {MarkKind::high, 100}, {MarkKind::low, 98},
                                             {MarkKind::high, 101}}));
  EXPECT_EQ(paths[2], std::vector<PathMark>{});  // covered, without prints
  // Coverage ends at the moment bar 3 opens, so nothing is known about that bar.
  EXPECT_FALSE(paths[3]);
}

}  // namespace
}  // namespace corvane::research
