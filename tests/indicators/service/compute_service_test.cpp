// The indicators service's compute and preview over a scripted market provider (lookups and
// bar reads counted), and the series answer they are made into: the limit, the order of
// refusals, a preview's one-off study, `tail`, plot labels, and script failures as tool
// errors.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/json/json.hpp"
#include "indicators/frame_fixture.hpp"
#include "indicators/service/indicator_service.hpp"
#include "indicators/service/series_result.hpp"
#include "market/market_router.hpp"
#include "support/io_loop.hpp"
#include "support/scripted_market_provider.hpp"

namespace corvane::indicators {
namespace {

using corvane::testing::run_task;
using host::ToolErrorCode;

// All four prices equal the close, so an expected plot value can be worked out from the bar's
// position alone.
core::Bar market_bar(std::int64_t t, int close) {
  const core::Price p{core::ExactDecimal(close)};
  return core::Bar{core::Timestamp{t}, p, p, p, p, core::Qty(core::ExactDecimal(3)), std::nullopt};
}

// The script scales each close by n, which makes the effect of an input visible in the numbers.
// Its compute returns only v: the second plot is a fixed horizontal line and needs no column.
const std::string kLineAndGuide =
    "export const indicator = { title: 'Close', short: 'C', placement: 'pane',\n"
    "  inputs: { n: { type: 'int', default: 3, min: 1, max: 50 } },\n"
    "  plots: [{ name: 'v' }, { name: 'zero', kind: 'hline', value: 0 }] };\n"
    "export function compute(bars, inputs) { return { v: bars.close.map((c) => c * inputs.n) }; }\n";

struct ComputeService : ::testing::Test {
  boost::asio::io_context io;
  async::BlockingPool pool{2};
  store::Store db = *store::Store::open_temp();
  std::shared_ptr<host::Bus> bus = std::make_shared<host::Bus>();
  std::shared_ptr<corvane::testing::ScriptedMarketProvider> conn =
      std::make_shared<corvane::testing::ScriptedMarketProvider>("conn-a");
  std::shared_ptr<market::MarketRouter> router = std::make_shared<market::MarketRouter>();
  // Raised on each instrument lookup, known or not, so a test can show that a refusal came before
  // the market was asked.
  int lookups = 0;
  std::shared_ptr<IndicatorService> service;

  ComputeService() {
    // Only NQZ6.CME exists here. Any other id gets the unknown instrument error, which the tests
    // see as not_found. The callback captures this, so it relies on the fixture staying where it
    // is.
    conn->instrument_answer = [this](core::InstrumentId id) -> market::MarketResult<core::Instrument> {
      ++lookups;
      if (id.str() != "NQZ6.CME") return std::unexpected(market::MarketError::unknown_instrument(id.str()));
      core::Instrument i;
      i.id = id;
      i.symbol = "NQZ6";
      i.exchange = "CME";
      i.asset_class = core::AssetClass::future;
      return i;
    };
    std::vector<core::Bar> history;
    // Forty bars one minute apart, closes 100 to 139, so the newest bar is at minute 39 and closes
    // at 139.
    for (int i = 0; i < 40; ++i) history.push_back(market_bar(testing::t0 + i * testing::kMin, 100 + i));
    conn->history = market::BarHistory{std::move(history), false};
    router->add_provider(conn);
    // Minute 60 is well past the last bar at minute 39, so the whole scripted history lies in the
    // past.
    auto clock = std::make_shared<async::FakeClock>(core::Timestamp{testing::t0 + 60 * testing::kMin});
    service = *IndicatorService::start(db, bus, pool, router, SeriesSources{nullptr, std::move(clock)});
  }

  template <class T>
  T run(boost::asio::awaitable<T> op) {
    return run_task(io, std::move(op));
  }
  // Leaves limit and inputs unset, so a test that needs them sets them on the returned value.
  PreviewInput preview_of(std::string code) {
    PreviewInput in;
    in.code = std::move(code);
    in.instrument = "NQZ6.CME";
    in.tf = core::Timeframe{1, core::TimeUnit::minutes};
    return in;
  }
  ComputeInput compute_of(std::string indicator, std::string instrument = "NQZ6.CME") {
    ComputeInput in;
    in.indicator = std::move(indicator);
    in.instrument = std::move(instrument);
    in.tf = core::Timeframe{1, core::TimeUnit::minutes};
    return in;
  }
};

// Zero is raised to 1 and not treated as absent: only a missing limit takes the default of 500.
// The largest 32-bit value checks that the upper clamp holds at the edge of the type.
TEST(ComputeLimit, AbsentIs500AndTheRestIsClampedTo1Through20000) {
  struct Case {
    std::optional<std::uint32_t> limit;
    std::uint64_t effective;
  } cases[] = {{std::nullopt, 500}, {0, 1}, {1, 1}, {5000, 5000}, {20'000, 20'000}, {50'000, 20'000},
               {std::numeric_limits<std::uint32_t>::max(), 20'000}};
  for (const auto& c : cases) EXPECT_EQ(IndicatorService::effective_limit(c.limit), c.effective) << c.limit.value_or(0);
}

// The code is wrong in each case of the table while the instrument is a good one, so a lookup
// count of zero shows that the check of the code alone decided the answer.
TEST_F(ComputeService, APreviewChecksTheCodeBeforeAnyMarketLookup) {
  struct Case {
    const char* what;
    std::string code;
    const char* message;  // nullptr: only the code is checked
    std::optional<std::uint64_t> line;
  } cases[] = {
      {"262,145 bytes", std::string(262'145, ' '), "the code is longer than 256 KB", std::nullopt},
      {"a syntax error on line 7", "export const indicator = { plots: ['v'] };\n\n\n\n\n\nlet x = ;\n", nullptr, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto out = run(service->preview(preview_of(c.code)));
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().code, ToolErrorCode::invalid_input);
    if (c.message) { EXPECT_EQ(out.error().message, c.message); }
    if (c.line) {
      ASSERT_TRUE(out.error().details) << out.error().message;
      EXPECT_EQ(out.error().details->find("line")->as_uint(), *c.line);
    }
    // The counter is never reset, so this covers the earlier cases as well as the current one.
    EXPECT_EQ(lookups, 0);
  }
  // Valid code on an unknown instrument: the declaration was read, then the lookup failed.
  auto in = preview_of(kLineAndGuide);
  in.instrument = "ZZZ";
  auto unknown = run(service->preview(in));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, ToolErrorCode::not_found);
  EXPECT_EQ(unknown.error().message, "unknown instrument ZZZ; try market.search_instruments");
}

TEST_F(ComputeService, APreviewAnswersItsDrawnPlotsAndDeclaredInputsOnly) {
  auto in = preview_of(kLineAndGuide);
  // n is declared and replaces its default of 3. zeta is not declared, so it must be missing from
  // the answer and must not cause a refusal.
  in.inputs = InputValues{{"n", core::json::Value(std::uint64_t{2})}, {"zeta", core::json::Value(1.0)}};
  in.limit = 10;
  auto out = run(service->preview(in));
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(out->indicator, "");
  EXPECT_FALSE(out->version);
  EXPECT_EQ(out->instrument.str(), "NQZ6.CME");
  ASSERT_EQ(out->plots.size(), 1u) << "the hline is a guide";
  EXPECT_EQ(out->plots[0].key, "v");
  // The spec still carries both declared plots, so the guide can be drawn from it although it has
  // no values of its own.
  EXPECT_EQ(out->spec.plots.size(), 2u);
  EXPECT_EQ(out->inputs.size(), 1u);
  EXPECT_EQ(out->inputs.at("n"), core::json::Value(std::uint64_t{2}));
  ASSERT_EQ(out->time.size(), out->plots[0].values.values.size());
  ASSERT_FALSE(out->time.empty());
  EXPECT_LE(out->time.size(), 10u);
  // The newest bar closes at 139 and n is 2, so the last value is 278. With the default n it would
  // be 417, so this also shows that the given input reached the script.
  EXPECT_EQ(out->plots[0].values.values.back(), 2.0 * 139);
  EXPECT_EQ(out->provider, "conn-a");
  EXPECT_EQ(service->series()->store_totals().second, 0u) << "a preview caches no frame";
}

// The first case is wrong twice over: an unknown instrument and an indicator that cannot be
// computed. Answering with the instrument's error fixes the order of the two checks. The other
// cases use the known instrument, so the indicator decides.
TEST_F(ComputeService, ComputeLooksTheInstrumentUpFirstAndAnswersTheResolveErrors) {
  struct Case {
    const char* indicator;
    const char* instrument;
    ToolErrorCode code;
    const char* message;
  } cases[] = {
      {"footprint", "ZZZ", ToolErrorCode::not_found, "unknown instrument ZZZ; try market.search_instruments"},
      {"levels", "NQZ6.CME", ToolErrorCode::unsupported, "levels is not an indicator"},
      {"footprint", "NQZ6.CME", ToolErrorCode::unsupported,
       "footprint is drawn on the chart from data it reads itself; read it with the market and concepts tools "
       "(market.get_footprint, market.get_volume_profile, market.get_big_trades, concepts.get_levels)"},
      {"ci_nope", "NQZ6.CME", ToolErrorCode::not_found, "no custom indicator ci_nope; indicators.list lists them"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.indicator);
    auto out = run(service->compute(compute_of(c.indicator, c.instrument)));
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().code, c.code);
    EXPECT_EQ(out.error().message, c.message);
  }
  // A built-in computes over the cached frame, which stays.
  auto in = compute_of("sma");
  // With forty bars on offer, a limit of 5 leaves earlier bars for warming up the average.
  in.limit = 5;
  auto sma = run(service->compute(in));
  ASSERT_TRUE(sma) << sma.error().message;
  EXPECT_EQ(sma->indicator, "sma");
  EXPECT_FALSE(sma->version);
  EXPECT_EQ(sma->time.size(), 5u);
  ASSERT_EQ(sma->plots.size(), 1u);
  EXPECT_EQ(sma->plots[0].key, "ma");
  ASSERT_TRUE(sma->computed_from);
  // The calculation starts before the first time in the answer, so the limit trims what is
  // returned and not what the average is computed from.
  EXPECT_LT(sma->computed_from->ns, sma->time.front().ns) << "warm from the frame's first bar";
  // One frame is now held, where a preview leaves none. The refused cases above added nothing to
  // the count either.
  EXPECT_EQ(service->series()->store_totals().second, 1u);
}

// A study's output made by hand, with bar i at minute i + 1: n = 3 gives minutes 1, 2 and 3. With
// n = 0 there is no first time. Column lengths are not checked against n, so the caller must pass
// columns that match.
StudyOutput output_of(std::size_t n, std::vector<std::pair<std::string, std::vector<double>>> columns) {
  StudyOutput out;
  for (std::size_t i = 0; i < n; ++i) out.times.push_back(static_cast<std::int64_t>(i + 1) * testing::kMin);
  out.first_time = out.times.empty() ? std::nullopt : std::optional(out.times.front());
  out.columns = std::move(columns);
  out.row_count = n;
  return out;
}

// Calls series_result directly, with no service or market, so each rule of the answer's shape can
// be checked on ten known bars.
TEST(SeriesResult, TailLabelsAndValues) {
  ResolvedStudy resolved;
  protocol::IndicatorPlot average;
  average.key = "ma";
  average.label = "Average";
  resolved.spec.plots.push_back(average);
  resolved.inputs = core::json::Value::object();
  const SeriesRequest request{"sma", std::nullopt, core::InstrumentId(), core::Timeframe{5, core::TimeUnit::minutes}};
  std::vector<double> ten(10);
  for (int i = 0; i < 10; ++i) ten[i] = i;
  // The infinity sits on the last bar because every tail keeps that bar, so each case of the table
  // can check that it comes back as NaN.
  ten[9] = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    std::optional<std::uint32_t> tail;
    // Keys are paired with columns by position, and the shorter of the two lists sets how many
    // plots come out. The last two cases have one extra on either side and still expect a single
    // plot.
    std::vector<std::string> keys;
    std::size_t columns;
    std::size_t times;
    std::size_t plots;
  } cases[] = {
      {"tail 3 of 10", 3, {"ma"}, 1, 3, 1},
      {"tail 20 of 10", 20, {"ma"}, 1, 10, 1},
      {"no tail", std::nullopt, {"ma"}, 1, 10, 1},
      {"more keys than columns", std::nullopt, {"ma", "x"}, 1, 10, 1},
      {"more columns than keys", std::nullopt, {"ma"}, 2, 10, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<std::string, std::vector<double>>> cols;
    for (std::size_t i = 0; i < c.columns; ++i) cols.emplace_back("c" + std::to_string(i), ten);
    auto out = series_result(request, resolved, output_of(10, cols), c.keys, "conn-a", c.tail);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->time.size(), c.times);
    ASSERT_EQ(out->plots.size(), c.plots);
    EXPECT_EQ(out->plots[0].label, "Average");
    EXPECT_EQ(out->plots[0].values.values.size(), c.times);
    EXPECT_TRUE(std::isnan(out->plots[0].values.values.back())) << "+inf is no value";
    // A tail cuts from the front, so the newest bar, at minute 10, is there in every case.
    EXPECT_EQ(out->time.back().ns, 10 * testing::kMin);
    // Counts the bars computed over and not those returned: it stays 10 when a tail of 3 leaves
    // only three times.
    EXPECT_EQ(out->bars, 10u);
    EXPECT_EQ(out->tf.count, 5u);
  }
  // A key the declaration does not list is its own label.
  auto own = series_result(request, resolved, output_of(2, {{"c", {1, 2}}}), {"hist"}, "", std::nullopt);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->plots[0].label, "hist");

  // With a tail, only the objects reaching the first kept bar stay.
  auto drawn = output_of(10, {{"c", ten}});
  protocol::IndicatorObjects objects;
  protocol::IndicatorLineObject early;
  early.time1 = core::Timestamp(1 * testing::kMin);
  early.time2 = core::Timestamp(2 * testing::kMin);
  protocol::IndicatorLineObject late = early;
  // Ten bars with a tail of 3 keep minutes 8, 9 and 10. The early line ends at minute 2 and is
  // dropped. This one also starts at minute 1 but reaches minute 9, so it stays: its end decides,
  // not its start, and its start is left uncut.
  late.time2 = core::Timestamp(9 * testing::kMin);
  objects.lines = {early, late};
  drawn.objects = std::make_shared<const ObjectsResult>(ObjectsResult::make(objects, "log line"));
  auto cut = series_result(request, resolved, drawn, {"ma"}, "", 3);
  ASSERT_TRUE(cut);
  ASSERT_EQ(cut->objects.lines.size(), 1u);
  EXPECT_EQ(cut->objects.lines[0], late);
  // Logs describe the whole run, so the tail does not touch them.
  EXPECT_EQ(cut->logs, "log line");
}

// A fault in the script is reported as invalid input with details to act on, while a fault of the
// engine is internal and carries none. None of them is retryable.
TEST(ScriptErrorToToolError, CodesAndDetails) {
  script::ScriptCodeError code;
  code.kind = "TypeError";
  code.message = "x is not a function";
  code.line = 12;
  code.column = 5;
  code.text = "x();";
  code.frames = {{"compute", 12, "x();"}};
  code.logs = "hello\n";
  auto coded = script_error_to_tool_error(script::CodeFailure{code});
  EXPECT_EQ(coded.code, ToolErrorCode::invalid_input);
  EXPECT_FALSE(coded.retryable);
  ASSERT_TRUE(coded.details);
  // Compared as exact text, so a renamed, added or lost field fails the test. The error's message
  // is not among the details.
  EXPECT_EQ(core::json::to_text(*coded.details),
            R"({"column":5,"frames":[{"function":"compute","line":12,"text":"x();"}],"kind":"TypeError","line":12,)"
            R"("logs":"hello\n","text":"x();"})");
  struct Case {
    script::ScriptError error;
    ToolErrorCode code;
    // A failure without a known line still has the line key, set to null, so a reader of the
    // details can count on it. Only the timeout here knows its line, 3.
    const char* details;  // nullptr: none
  } cases[] = {
      {script::TimeoutFailure{2000, 3}, ToolErrorCode::invalid_input, R"({"kind":"timeout","line":3})"},
      {script::MemoryFailure{67'108'864, std::nullopt}, ToolErrorCode::invalid_input, R"({"kind":"memory","line":null})"},
      {script::InvalidFailure{"compute returned 3"}, ToolErrorCode::invalid_input, R"({"kind":"invalid","line":null})"},
      {script::InternalFailure{"engine gone"}, ToolErrorCode::internal, nullptr},
  };
  for (const auto& c : cases) {
    auto e = script_error_to_tool_error(c.error);
    EXPECT_EQ(e.code, c.code);
    // The message is the script layer's own one-line form, so both layers describe a failure in
    // the same words.
    EXPECT_EQ(e.message, script::one_line(c.error));
    EXPECT_FALSE(e.retryable);
    if (c.details) {
      ASSERT_TRUE(e.details);
      EXPECT_EQ(core::json::to_text(*e.details), c.details);
    } else {
      EXPECT_FALSE(e.details);
    }
  }
}

}  // namespace
}  // namespace corvane::indicators
