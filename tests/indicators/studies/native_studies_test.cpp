// The native study factory, every built-in kind's reading of its inputs (seen through the
// description text, which names every setting), the texts themselves, and what the
// studies answer besides their values.
#include <gtest/gtest.h>

#include <string>

#include "core/json/json.hpp"
#include "indicators/studies/debug_text.hpp"
#include "indicators/studies/effort.hpp"
#include "indicators/studies/native_study.hpp"

namespace corvane::indicators {
namespace {

// Builds studies from small JSON input objects through the native study factory and checks how
// each one reads its settings. Most checks go through the debug text: a JSON literal is parsed,
// handed to the factory, and the resulting text is compared whole against a default record or
// searched for one fragment. Later checks ask the study objects directly for their print need,
// period, opening rule, plot names and scratch columns. The last test covers the number and quote
// formatting that those texts depend on. The parse result is dereferenced unchecked, so each
// literal has to be a valid JSON object.
core::json::Object inputs(std::string_view json) { return core::json::parse(json)->as_object(); }

// A kind the factory does not build comes back as "none", so a missing study shows up as a
// readable text mismatch instead of a null dereference.
std::string text_of(std::string_view kind, std::string_view json) {
  auto s = native_study(kind, inputs(json));
  return s ? s->debug_text() : "none";
}

// The comparison is exact, so a renamed field, a changed default, or a different order of fields
// or columns fails here. The fallback cases in the next test lean on the same defaults, for
// example rma smoothing and length 9 for ema.
TEST(NativeStudy, DefaultsPrintTheirWholeRecord) {
  struct Case {
    const char* kind;
    const char* text;
  };
  const Case cases[] = {
      {"sma", R"(Sma { columns: ["ma"], source: Close, n: 20 })"},
      {"ema", R"(Ema { columns: ["ma"], source: Close, n: 9 })"},
      {"wma", R"(Wma { columns: ["ma"], source: Close, n: 20 })"},
      {"volume", R"(Volume { columns: ["volume", "ma"], n: 20 })"},
      {"rsi", R"(Rsi { columns: ["rsi"], source: Close, n: 14 })"},
      {"atr", R"(Atr { columns: ["atr"], n: 14, smoothing: Rma })"},
      {"bollinger", R"(Bollinger { columns: ["basis", "upper", "lower"], source: Close, n: 20, k: 2.0 })"},
      {"macd", R"(Macd { columns: ["hist", "macd", "signal"], source: Close, fast: 12, slow: 26, signal: 9 })"},
      {"stochastic", R"(Stochastic { columns: ["k", "d"], n: 14, smooth_k: 1, smooth_d: 3 })"},
      {"vwap",
       R"(Vwap { columns: ["vwap", "upper1", "lower1", "upper2", "lower2", "upper3", "lower3"], period: Session, bands: [None, None, None] })"},
      {"delta",
       R"(Delta { columns: ["delta", "volume", "open", "high", "low", "close", "candle"], reset: Session, days_to_load: 2 })"},
      {"opening_range",
       R"(OpeningRange { columns: ["orHigh", "orLow", "ibHigh", "ibLow", "ibMid", "up50", "up100", "down50", "down100"], opening: Opening { opens_at: Regular, minutes: [15, 60] }, extends: Balance })"},
      {"effort",
       R"(Effort { columns: [], config: Config { min_delta_percent: 10.0, max_delta_percent: 40.0, max_delta_per_tick: 14.0, max_bar_seconds: 45.0, min_bars: 2, full_range_bars: 1, keep_percent: 50.0, extend_bars: 20, tick_size: 0.25, opacity: 0.18, buy_color: "#26a69a", sell_color: "#ef5350" } })"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(c.kind, "{}"), c.text) << c.kind;
  // These kinds must yield a null study. "Sma" is refused while "sma" is built above, so the match
  // on the kind is case-sensitive.
  for (const char* kind : {"levels", "volume_profile", "market_profile", "footprint", "big_trades", "sessions",
                           "stacked_imbalance", "custom", "Sma", ""})
    EXPECT_EQ(native_study(kind, {}), nullptr) << kind;
}

// An input of the wrong type or an unknown word falls back to the default, while a number out of
// range is pulled to the nearest limit: daysToLoad "5" gives 2, but 61 gives 60. Rounding differs
// by input: minBars 2.5 rounds to 3, whereas fullRangeBars 2.9 and daysToLoad 2.9 are cut to 2.
// Some values pass through unchanged, such as negative band multipliers and a macd fast length
// above the slow one.
TEST(NativeStudy, ReadsEachInputByItsOwnRule) {
  struct Case {
    const char* kind;
    const char* inputs;
    const char* fragment;  // the part of the text the input decides
  };
  // Many fragments carry the delimiter after the number, because the search accepts a match
  // anywhere: "n: 1 }" cannot match "n: 14 }", while a bare "n: 1" would. The tickSize 0 row
  // expects the smallest positive normal double, so the stored tick size stays above zero.
  const Case cases[] = {
      // VWAP period and bands
      {"vwap", R"({"period":"week"})", "period: Week"},
      {"vwap", R"({"period":"month"})", "period: Month"},
      {"vwap", R"({"period":"Week"})", "period: Session"},
      {"vwap", R"({"period":1})", "period: Session"},
      {"vwap", R"({"band1":true})", "bands: [Some(1.0), None, None]"},
      {"vwap", R"({"band2":true})", "bands: [None, Some(2.0), None]"},
      {"vwap", R"({"band2":true,"mult2":0.5})", "bands: [None, Some(0.5), None]"},
      {"vwap", R"({"band2":true,"mult2":-3})", "bands: [None, Some(-3.0), None]"},
      {"vwap", R"({"band2":"true","mult2":4})", "bands: [None, None, None]"},
      {"vwap", R"({"band3":true,"mult3":"2"})", "bands: [None, None, Some(3.0)]"},
      {"vwap", R"({"band1":true,"mult1":1e-5})", "bands: [Some(1e-5), None, None]"},
      {"vwap", R"({"band1":true,"mult1":1e16})", "bands: [Some(1e16), None, None]"},
      {"vwap", R"({"band1":true,"mult1":0.0001})", "bands: [Some(0.0001), None, None]"},
      // delta
      {"delta", R"({"daysToLoad":0})", "days_to_load: 1 }"},
      {"delta", R"({"daysToLoad":2.9})", "days_to_load: 2 }"},
      {"delta", R"({"daysToLoad":61})", "days_to_load: 60 }"},
      {"delta", R"({"daysToLoad":"5"})", "days_to_load: 2 }"},
      {"delta", R"({"reset":"chart"})", "reset: Chart"},
      {"delta", R"({"reset":"Chart"})", "reset: Session"},
      // opening range
      {"opening_range", R"({"minutes":0.4})", "minutes: [1, 60]"},
      {"opening_range", R"({"minutes":14.5})", "minutes: [15, 60]"},
      {"opening_range", R"({"minutes":1e9})", "minutes: [1440, 60]"},
      {"opening_range", R"({"minutes":-5,"ib":-30})", "minutes: [1, 1]"},
      {"opening_range", R"({"ib":"60","minutes":2000})", "minutes: [1440, 60]"},
      {"opening_range", R"({"extensions":"range"})", "extends: Range"},
      {"opening_range", R"({"extensions":"Range"})", "extends: Balance"},
      {"opening_range", R"({"open":"rth"})", "opens_at: Regular"},
      {"opening_range", R"({"open":"session"})", "opens_at: Session"},
      // counts: rounded half away from zero, floors, text values
      {"sma", R"({"length":2.5})", "n: 3 }"},
      {"sma", R"({"length":0})", "n: 1 }"},
      {"sma", R"({"length":-3})", "n: 1 }"},
      {"sma", R"({"length":14.5,"source":"hl2"})", "source: Hl2, n: 15 }"},
      {"ema", R"({"length":14.4})", "n: 14 }"},
      {"ema", R"({"length":"14"})", "n: 9 }"},
      {"wma", R"({"length":5})", "Wma { columns: [\"ma\"], source: Close, n: 5 }"},
      {"rsi", R"({"length":1})", "n: 2 }"},
      {"bollinger", R"({"length":1})", "n: 2, k: 2.0"},
      {"bollinger", R"({"mult":-1})", "k: -1.0"},
      {"bollinger", R"({"mult":0.5})", "k: 0.5"},
      {"bollinger", R"({"mult":0})", "k: 0.0"},
      {"atr", R"({"smoothing":"SMA"})", "smoothing: Rma"},
      {"atr", R"({"smoothing":"rma"})", "smoothing: Rma"},
      {"atr", R"({"smoothing":3})", "smoothing: Rma"},
      {"atr", R"({"smoothing":"ema"})", "smoothing: Ema"},
      {"atr", R"({"smoothing":"wma","length":0})", "n: 1, smoothing: Wma"},
      {"macd", R"({"fast":26,"slow":12,"signal":0})", "fast: 26, slow: 12, signal: 1"},
      {"stochastic", R"({"length":5,"smoothK":3,"smoothD":0})", "n: 5, smooth_k: 3, smooth_d: 1"},
      // effort
      {"effort", R"({"minBars":"3"})", "min_bars: 2,"},
      {"effort", R"({"minBars":2.5})", "min_bars: 3,"},
      {"effort", R"({"minBars":0})", "min_bars: 1,"},
      {"effort", R"({"fullRangeBars":2.9})", "full_range_bars: 2,"},
      {"effort", R"({"fullRangeBars":-1})", "full_range_bars: 0,"},
      {"effort", R"({"tickSize":0})", "tick_size: 2.2250738585072014e-308,"},
      {"effort", R"({"opacity":1.5})", "opacity: 1.0,"},
      {"effort", R"({"opacity":-0.2})", "opacity: 0.0,"},
      {"effort", R"({"buyColor":""})", "buy_color: \"\","},
      {"effort", R"({"buyColor":5})", "buy_color: \"#26a69a\","},
      {"effort", R"({"sellColor":"a\"b"})", "sell_color: \"a\\\"b\" }"},
      {"effort", R"({"extendBars":0.5,"maxDeltaPercent":-2})", "max_delta_percent: -2.0,"},
  };
  for (const auto& c : cases) {
    // Kept in a variable so that a failed search can print the whole text beside the inputs.
    const std::string text = text_of(c.kind, c.inputs);
    EXPECT_NE(text.find(c.fragment), std::string::npos) << c.kind << " " << c.inputs << "\n  " << text;
  }
}

TEST(NativeStudy, InputsNoReaderLooksAtLeaveTheTextAlone) {
  for (const char* kind : {"vwap", "delta", "opening_range", "rsi", "effort", "bollinger"}) {
    // Each kind is compared with its own default text, so this holds when defaults change. mult2
    // is a real vwap input, but it counts only when band2 is true; without it the band stays None.
    // Bollinger reads mult, not mult2.
    EXPECT_EQ(text_of(kind, "{}"), text_of(kind, R"({"color":"#fff","upper":70,"mult2":9,"showCandles":false})"))
        << kind;
  }
}

// Print needs are ordered: none is below prints, and prints is below a count of newest sessions.
// Delta takes its count from daysToLoad, here 3, while effort with default inputs asks for 5.
TEST(NativeStudy, NeedsPeriodsAndPlotNames) {
  const auto vwap = native_study("vwap", {});
  const auto week = native_study("vwap", inputs(R"({"period":"week"})"));
  const auto delta = native_study("delta", inputs(R"({"daysToLoad":3})"));
  const auto effort = native_study("effort", {});
  const auto opening = native_study("opening_range", inputs(R"({"open":"session","minutes":30})"));
  const auto sma = native_study("sma", {});
  EXPECT_EQ(vwap->print_need(), PrintNeed::prints());
  EXPECT_EQ(delta->print_need(), PrintNeed::newest_sessions(3));
  EXPECT_EQ(effort->print_need(), PrintNeed::newest_sessions(5));
  EXPECT_EQ(sma->print_need(), PrintNeed::none());
  // The frame asks for the largest need of its studies.
  EXPECT_EQ(std::max(delta->print_need(), vwap->print_need()), PrintNeed::newest_sessions(3));
  EXPECT_EQ(std::max(sma->print_need(), vwap->print_need()), PrintNeed::prints());

  EXPECT_EQ(week->period(), Period::week);
  EXPECT_EQ(opening->period(), Period::session);
  EXPECT_EQ(sma->period(), std::nullopt);
  // The first number is the minutes input, the second is the balance length, which stays at its
  // default 60 because ib is not given.
  EXPECT_EQ(opening->opening_rule(), (Opening{30, 60, OpensAt::session}));
  EXPECT_EQ(vwap->opening_rule(), std::nullopt);

  // Delta renames only some columns: "close" is shown as "cvd" but "candle" keeps its name. Vwap
  // has no "close" column and still returns the name unchanged.
  EXPECT_EQ(delta->plot_name("close"), "cvd");
  EXPECT_EQ(delta->plot_name("candle"), "candle");
  EXPECT_EQ(vwap->plot_name("close"), "close");

  // Scratch columns are working columns beyond the named ones. Rsi names one column and needs two
  // more, for its average gain and average loss.
  const struct {
    const char* kind;
    std::size_t scratch;
  } scratch[] = {{"rsi", 2}, {"macd", 2}, {"stochastic", 1}, {"delta", 1}, {"vwap", 4}, {"atr", 0}, {"effort", 0}};
  for (const auto& c : scratch) EXPECT_EQ(native_study(c.kind, {})->scratch_columns(), c.scratch) << c.kind;
  // Effort answers with box objects rather than a value per row, so it has no columns to name.
  EXPECT_TRUE(effort->columns().empty());
}

TEST(DebugText, FloatsInTheirShortestForm) {
  struct Case {
    double v;
    const char* text;
  };
  // The pairs sit on both sides of the switch to exponent form: 1e16 uses it, while
  // 9999999999999998, the next double below, is written out with ".0"; 1e-4 is written out and
  // 1e-5 is not. Whole numbers keep ".0".
  const Case cases[] = {{2, "2.0"},       {0.25, "0.25"},  {1e16, "1e16"},     {9999999999999998, "9999999999999998.0"},
                        {1e-5, "1e-5"},   {1e-4, "0.0001"}, {0, "0.0"},        {-3, "-3.0"},
                        {1.5e20, "1.5e20"}, {0.1, "0.1"}};
  for (const auto& c : cases) EXPECT_EQ(debug::number(c.v), c.text) << c.v;
  // The input holds four characters, one a backslash and one a real newline. Both are escaped and
  // quotes are added, giving eight characters; the expected side is a raw string, so its
  // backslashes are literal.
  EXPECT_EQ(debug::quote("a\\b\n"), R"("a\\b\n")");
}

}  // namespace
}  // namespace corvane::indicators
