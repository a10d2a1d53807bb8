// Indicator runs: bar columns, input values, the shapes of compute()'s result.
#include <cmath>

#include "core/calendar.hpp"
#include "core/saturate.hpp"
#include "script/engine.hpp"
#include "script_calls.hpp"

namespace corvane::script {
namespace {

using Inputs = std::map<std::string, core::json::Value>;

// Four one-minute bars from Wednesday 2026-12-16 22:58 UTC (17:58 New York).
ScriptBars four_bars() {
  // Buy volume is left unset, so by default the scripts see the columns of a feed without it.
  ScriptBars b;
  // Seconds since 1970. The trade date's turn at 23:00 UTC is t0 + 120, so bars 0 and 1 carry one
  // trade date and bars 2 and 3 the next. The bars.day expectations rest on that split.
  const double t0 = 1'797'461'880;
  b.time = {t0, t0 + 60, t0 + 120, t0 + 180};
  b.open = {1, 2, 3, 4};
  // High, low and close differ within a bar, so that the averages can be told apart: bar 0 has hl2
  // (2 + 0) / 2 = 1, and bar 3 has ohlc4 (4 + 5 + 3 + 4.5) / 4 = 4.125.
  b.high = {2, 3, 4, 5};
  b.low = {0, 1, 2, 3};
  b.close = {1.5, 2.5, 3.5, 4.5};
  b.volume = {10, 10, 10, 10};
  b.calendar = core::SessionCalendar::cme_equity_index;
  return b;
}

std::string module(std::string_view decl, std::string_view body) {
  return "export const indicator = " + std::string(decl) + ";\nexport function compute(bars, inputs) {\n" +
         std::string(body) + "\n}\n";
}

// Wraps the two fragments with module() and runs them once. The limits come from roomy(), not
// ScriptLimits::run(), and the default bars are built anew for each call, so no test sees
// another's changes.
std::expected<IndicatorRun, ScriptError> run(std::string_view decl, std::string_view body, const ScriptBars& bars = four_bars(),
                                             const Inputs& inputs = {}) {
  return ScriptEngine::run_indicator(module(decl, body), bars, inputs, testing::roomy());
}

// The one series of a run, NaN shown as "NaN".
std::string series_text(const std::expected<IndicatorRun, ScriptError>& r) {
  // A failure becomes part of the text, so a comparison that expected values shows the reason in
  // its message instead of reading a result that is not there.
  if (!r) return "failed: " + one_line(r.error());
  std::string out;
  // Keeps the order of the run's series, which the tests rely on to see that plots come in
  // declared order. A run without series gives an empty text.
  for (const auto& [key, values] : r->series) {
    out += key + ":";
    // NaN is spelled out here because fmt would write it as "nan", while the expectations use
    // JavaScript's spelling. Other values get their shortest exact form, so 4.0 reads "4".
    for (double v : values) out += " " + (std::isnan(v) ? std::string("NaN") : fmt::format("{}", v));
    out += ";";
  }
  return out;
}

// Success gives "ran", which matches none of the expected messages, so a run that should have
// failed shows up as a plain mismatch.
std::string failure_text(const std::expected<IndicatorRun, ScriptError>& r) {
  return r ? std::string("ran") : one_line(r.error());
}

// The code passed in would not parse. Getting the message about the columns instead of a syntax
// error shows that the lengths are checked first.
TEST(IndicatorRun, ColumnsOfTheWrongLengthAreRefusedBeforeAnyEngine) {
  auto b = four_bars();
  b.close.pop_back();
  auto r = ScriptEngine::run_indicator("this is not even code", b, {}, ScriptLimits::run());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(core::json::to_text(r.error()), R"({"kind":"invalid","message":"bars: close has 3 values, time has 4"})");
  // Starts again from whole columns, or the short close would still be there to be reported in
  // place of buy_volume.
  b = four_bars();
  // An optional column is held to the length of time only once it is set; the other tests run
  // without it.
  b.buy_volume = std::vector<double>{1, 2};
  EXPECT_EQ(failure_text(ScriptEngine::run_indicator("x", b, {}, ScriptLimits::run())),
            "bars: buy_volume has 2 values, time has 4");
}

TEST(IndicatorRun, BarsObject) {
  const char* decl = "{ plots: ['v'] }";
  // hlc3 of bar 1 is (3 + 1 + 2.5) / 3 = 2.1666666666666665, written in full because the
  // comparison is by text.
  EXPECT_EQ(series_text(run(decl, "return [bars.length, bars.hl2[0], bars.hlc3[1], bars.ohlc4[3]];")), "v: 4 1 2.1666666666666665 4.125;");
  // Without buy volume the three columns are undefined rather than filled with NaN. The literal 0
  // at the end is the control: it shows that the mapping does not answer 1 for whatever it is
  // given.
  EXPECT_EQ(series_text(run(decl, "return [bars.buyVolume, bars.sellVolume, bars.delta, 0].map(x => x === undefined ? 1 : 0);")),
            "v: 1 1 1 0;");
  auto b = four_bars();
  // Sell volume is the rest of the bar's volume, 10 - 7 = 3, and delta is buy less sell, 7 - 3 =
  // 4. The NaN in the last bar has to carry through to its delta.
  b.buy_volume = std::vector<double>{7, 7, 7, std::nan("")};
  EXPECT_EQ(series_text(run(decl, "return [bars.sellVolume[0], bars.delta[0], bars.buyVolume[0], bars.delta[3]];", b)),
            "v: 3 4 7 NaN;");
  // Frozen: nothing added or replaced.
  EXPECT_EQ(failure_text(run(decl, "bars.close = [];\nreturn [1, 2, 3, 4];")),
            "line 3: TypeError: 'close' is read-only");
  // The CME trade date turns at 18:00 New York (23:00 UTC in December).
  EXPECT_EQ(series_text(run(decl, "return bars.day;")), "v: 20261216 20261216 20261217 20261217;");
  // Made when first read, from the times as the host gave them, once, in its place among the keys.
  EXPECT_EQ(series_text(run(decl, "bars.time[3] = 0;\nconst d = bars.day;\n"
                                  "return [d === bars.day ? 1 : 0, Object.keys(bars).indexOf('day'), d[3], 0];")),
            "v: 1 7 20261217 0;");
}

// Each bar's day is the look-up of its own hour, whatever the order of the times: on both
// sides of an hour and of the trade date's turn, for NaN, and before 1970.
TEST(IndicatorRun, TradeDaysAreTheLookUpOfEachBarsHour) {
  const double turn = 1'797'462'000;  // 2026-12-16 23:00 UTC, where the CME trade date turns
  // Out of order on purpose, so that a day remembered from the previous bar cannot be reused
  // wrongly. A double near this size still tells steps of about 2.4e-7 apart, so turn - 1e-6
  // really lies in the hour before the turn.
  const std::vector<double> times = {turn - 60, turn - 1e-6, turn,        turn + 3599.999, turn - 3600,    turn + 3600,
                                     std::nan(""), turn - 1,  turn + 7200, -1,              -0.0,           0,
                                     -3600,        -3600.5,   turn - 60,   1e15,            turn + 3600 - 1e-6};
  const auto calendar = core::SessionCalendar::cme_equity_index;
  // Sized before the call, since trade_days() writes one day per time into the range it is handed.
  std::vector<double> got(times.size());
  trade_days(times, calendar, got);
  for (std::size_t i = 0; i < times.size(); ++i) {
    // The expected day is worked out separately for each time. NaN counts as hour 0, which also
    // avoids casting NaN to an integer. Floor matters before 1970: -1 belongs to hour -1 and
    // -3600.5 to hour -2, where truncation would give 0 and -1.
    const double hour = std::isnan(times[i]) ? 0 : std::floor(times[i] / 3600);
    // The time 1e15 is about 2.8e11 hours, or 1e24 nanoseconds, far beyond the 9.2e18 an int64
    // holds. The product therefore has to stop at the limit instead of overflowing.
    const auto ns = core::saturating_mul(static_cast<std::int64_t>(hour), 3'600'000'000'000);
    const auto date = core::trade_date(calendar, core::Timestamp(ns));
    // A day is a number of the form yyyymmdd: 2026 * 10000 + 12 * 100 + 16 = 20261216.
    EXPECT_EQ(got[i], static_cast<double>(date.year()) * 10000 + date.month() * 100 + date.day()) << i;
  }
}

// Covers what compute() may hand back. A bare array will do for a single plot, while several plots
// need an object keyed by name. The hline entry brings its own value, so it is neither expected in
// the result nor accepted there. Each plotted array must have one value per bar.
TEST(IndicatorRun, ResultShapes) {
  struct Case {
    const char* decl;
    const char* body;
    const char* series;  // or the failure's one-line text
  };
  // In plain arrays and array-likes true and false count as 1 and 0, while null, undefined,
  // strings, objects, infinities and missing indexes become NaN. The object with
  // Float64Array.prototype is not a real typed array, so it is read index by index: 7, then three
  // gaps.
  const Case cases[] = {
      {"{ plots: ['v'] }", "return [1, 2, 3, 4];", "v: 1 2 3 4;"},
      {"{ plots: ['v'] }", "return new Float64Array([1, NaN, 3, 4]);", "v: 1 NaN 3 4;"},
      // A Float64Array is read whole: its infinities are NaN, a view reads from its offset.
      {"{ plots: ['v'] }", "return new Float64Array([Infinity, -0.5, -Infinity, 4]);", "v: NaN -0.5 NaN 4;"},
      {"{ plots: ['v'] }", "return new Float64Array([9, 1, 2, 3, 4, 9]).subarray(1, 5);", "v: 1 2 3 4;"},
      {"{ plots: ['v'] }", "return new Int32Array([1, -2, 3, 4]);", "v: 1 -2 3 4;"},
      {"{ plots: ['v'] }", "return { v: Object.setPrototypeOf({ length: 4, 0: 7 }, Float64Array.prototype) };",
       "v: 7 NaN NaN NaN;"},
      {"{ plots: ['v'] }", "return { v: [true, false, null, Infinity] };", "v: 1 0 NaN NaN;"},
      {"{ plots: ['v'] }", "return { v: ['s', undefined, {}, -Infinity] };", "v: NaN NaN NaN NaN;"},
      {"{ plots: ['v'] }", "return { v: { length: 4, 0: 5 } };", "v: 5 NaN NaN NaN;"},
      {"{ plots: ['a', { name: 'g', kind: 'hline', value: 0 }, 'b'] }", "return { b: [1, 1, 1, 1], a: [2, 2, 2, 2] };",
       "a: 2 2 2 2;b: 1 1 1 1;"},
      {"{ plots: [] }", "", ""},
      {"{ plots: [] }", "return null;", ""},
      {"{ plots: [] }", "return { x: [1, 2, 3, 4] };", "compute() returned 'x', which plots does not declare (plots: none)"},
      {"{ plots: ['a', { name: 'g', kind: 'hline', value: 0 }] }", "return { a: [1, 1, 1, 1], g: [0, 0, 0, 0] };",
       "compute() returned 'g', which plots does not declare (plots: a)"},
      {"{ plots: ['a', 'b'] }", "return { a: [1, 1, 1, 1] };", "compute() did not return 'b'"},
      {"{ plots: ['a', 'b'] }", "return [1, 2, 3, 4];", "compute() returned an array of 4; return an object with a, b"},
      {"{ plots: ['v'] }", "return 5;", "compute() returned 5; return an object with v"},
      {"{ plots: [] }", "return 5;", "compute() returned 5; return nothing (plots: [])"},
      {"{ plots: ['v'] }", "return { v: 5 };", "plot 'v': compute() returned one number; return an array with a value per bar"},
      {"{ plots: ['v'] }", "return { v: 'abcd' };", "plot 'v': compute() returned 'abcd', not an array with a value per bar"},
      {"{ plots: ['v'] }", "return { v: [1, 2] };", "plot 'v' has 2 values; there are 4 bars"},
  };
  for (const auto& c : cases) {
    auto r = run(c.decl, c.body);
    // One column serves both outcomes: the series text when the run worked, and otherwise the bare
    // failure, without the "failed: " that series_text() puts in front.
    EXPECT_EQ(r ? series_text(r) : one_line(r.error()), c.series) << c.decl << " / " << c.body;
  }
}

TEST(IndicatorRun, InputValues) {
  // The names length and valueOf are deliberate: objects inherit a valueOf, and the script must
  // read the declared 3 instead. The mode has options but no default, so it starts as the first,
  // 'a'.
  const char* decl = "{ plots: ['v'], inputs: { length: 14, src: 'close', valueOf: 3, mode: { options: ['a', 'b'] } } }";
  // A source input arrives as the column itself, not as its name or a copy, so the script can
  // compare it with === against bars.close or bars.hlc3. The result encodes which one matched: 2
  // for close, 1 for hlc3.
  const char* body = "return [inputs.length, inputs.src === bars.hlc3 ? 1 : inputs.src === bars.close ? 2 : 0, inputs.valueOf,"
                     " inputs.mode === 'b' ? 1 : 0];";
  EXPECT_EQ(series_text(run(decl, body)), "v: 14 2 3 0;");
  // Leaves valueOf out, so the second run also shows that an input not given keeps its default
  // beside others that are.
  Inputs given;
  given["length"] = core::json::Value(20.0);
  given["src"] = core::json::Value(std::string("hlc3"));
  given["mode"] = core::json::Value(std::string("b"));
  EXPECT_EQ(series_text(run(decl, body, four_bars(), given)), "v: 20 1 3 1;");

  struct Case {
    const char* name;
    core::json::Value value;
    const char* message;
  };
  // The default settles what is accepted: 14 is whole, so 2.5 is refused, and text such as '9' is
  // not converted to a number.
  const Case cases[] = {
      {"length", core::json::Value(2.5), "input length must be a whole number, not 2.5"},
      {"length", core::json::Value(std::string("9")), "input length must be a number, not '9'"},
      {"src", core::json::Value(std::string("vwap")), "input src is one of open, high, low, close, hl2, hlc3, ohlc4, not 'vwap'"},
      {"mode", core::json::Value(std::string("c")), "input mode: 'c' is not one of its options"},
      {"foo", core::json::Value(1.0), "no input named foo (inputs: length, src, valueOf, mode)"},
  };
  for (const auto& c : cases) {
    // One bad value per run and the rest at their defaults, so the message can only be about that
    // input.
    Inputs one;
    one[c.name] = c.value;
    EXPECT_EQ(failure_text(run(decl, body, four_bars(), one)), c.message) << c.name;
  }
  Inputs extra;
  extra["foo"] = core::json::Value(1.0);
  EXPECT_EQ(failure_text(run("{ plots: ['v'] }", "return [1, 2, 3, 4];", four_bars(), extra)),
            "no input named foo (inputs: none)");
  // The form of a default also decides the check: false makes a switch, 'UTC' a time zone,
  // '09:30-10:00' a session and '#fff' a colour. Only n states its bounds outright.
  const char* bounded = "{ plots: ['v'], inputs: { n: { default: 5, min: 1, max: 9 }, on: false, z: 'UTC', h: '09:30-10:00', c: '#fff' } }";
  // The numbers 0 and 10 lie one step outside the range 1 to 9 on either side. The switch is given
  // 1, which is not taken for true.
  const std::pair<const char*, core::json::Value> bad[] = {
      {"n", core::json::Value(0.0)}, {"n", core::json::Value(10.0)}, {"on", core::json::Value(1.0)},
      {"z", core::json::Value(std::string("Nowhere"))}, {"h", core::json::Value(std::string("9-10"))},
      {"c", core::json::Value(std::string("red"))}};
  // Paired with the array above by position, and the loop takes its count from that one. A new bad
  // value needs its message at the same index, or the loop reads past the end here.
  const char* messages[] = {
      "input n is 0; it must be at least 1",
      "input n is 10; it must be at most 9",
      "input on is true or false, not 1",
      "input z: 'Nowhere' is not a time zone (an IANA name such as 'America/New_York', 'Europe/London' or 'UTC')",
      "input h: a session is hours of the day as 'HH:MM-HH:MM' ('09:30-11:00'), not '9-10'",
      "input c: 'red' is not a colour (use #rrggbb or one of mist, t1, t2, t3, t4, up, down, brass, teal)"};
  for (std::size_t i = 0; i < std::size(bad); ++i) {
    Inputs one;
    one[bad[i].first] = bad[i].second;
    EXPECT_EQ(failure_text(run(bounded, "return [1, 2, 3, 4];", four_bars(), one)), messages[i]);
  }
}

TEST(IndicatorRun, ZeroBarsAndTheManifestOfTheCodeThatRan) {
  ScriptBars none;
  // With no bars the script still runs and logs, and an empty array is then the right length for a
  // plot.
  auto r = run("{ title: 'Mine', plots: ['v'] }", "console.log('n', bars.length); return [];", none);
  ASSERT_TRUE(r.has_value()) << one_line(r.error());
  EXPECT_EQ(r->manifest.title, "Mine");
  // Asserted, not merely expected, because the next line reads the first series.
  ASSERT_EQ(r->series.size(), 1u);
  EXPECT_TRUE(r->series[0].second.empty());
  EXPECT_EQ(r->logs, "n 0\n");
  EXPECT_TRUE(r->objects.lines.empty());
  // The total covers the compute step as well, so it can equal that time but not fall below it.
  EXPECT_GE(r->total_ms, r->compute_ms);
  EXPECT_EQ(failure_text(run("{ plots: ['v'] }", "return [1];", none)), "plot 'v' has 1 values; there are 0 bars");
}

TEST(IndicatorRun, FailuresOfComputeKeepTheUsersLineAndLogs) {
  auto r = run("{ plots: ['v'] }", "console.log('here');\nreturn ta.sma(bars.close, 0);");
  ASSERT_FALSE(r.has_value());
  auto* c = std::get_if<CodeFailure>(&r.error());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->error.line, 4u);
  EXPECT_EQ(c->error.logs, "here\n");
  EXPECT_EQ(one_line(r.error()), "line 4: ta.sma: the length is a whole number of at least 1, not 0");
}

TEST(IndicatorRun, EmaOverTheBarsMatchesTheLibrary) {
  // With length 2 the weight is 2/3. The first value is the mean of 1.5 and 2.5, which is 2; then
  // 2/3 * 3.5 + 1/3 * 2 = 3 and 2/3 * 4.5 + 1/3 * 3 = 4. The bar before the window fills is NaN.
  EXPECT_EQ(series_text(run("{ plots: ['v'] }", "return ta.ema(bars.close, 2);")), "v: NaN 2 3 4;");
}

}  // namespace
}  // namespace corvane::script
