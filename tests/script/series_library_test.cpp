// The series library `ta`: values and messages.
#include <chrono>
#include <string>
#include <variant>

#include "script_calls.hpp"

namespace corvane::script {
namespace {

using namespace testing;

// Three bars enough for the bar functions: high, low, close, volume, day and the sources.
const char* kBars =
    "const mk = (o) => Object.freeze(Object.assign({length: o.close.length}, o,"
    " {hlc3: o.close.map((c, i) => (o.high[i] + o.low[i] + c) / 3)}));\n"
    "const bars = mk({open: [1, 2, 3, 4], high: [2, 4, 6, 8], low: [1, 1, 2, 3], close: [1.5, 3, 5, 7],"
    " volume: [10, 0, 30, 40], day: [20260105, 20260105, 20260106, 20260106]});\n"
    "const zero = mk({open: [1, 2], high: [3, 4], low: [1, 2], close: [2, 3], volume: [0, 0], day: [1, 1]});\n";

// Both suites below share this pair. In the values suite json is the JSON text of the result; in
// the refusals suite the same field holds the expected error message.
struct Case {
  const char* expr;
  const char* json;
};

class SeriesLibrary : public ::testing::TestWithParam<Case> {};

// value_of runs the expression with kBars in front, so bars and zero are in scope. NaN comes back
// as null, which is how bars before the first full window appear in the expected texts. A failing
// expression yields its error text, so the comparison shows the reason.
TEST_P(SeriesLibrary, Gives) { EXPECT_EQ(value_of(GetParam().expr, {}, kBars), GetParam().json) << GetParam().expr; }

// The ema starts from the plain mean of a full window, and a gap starts it again: over [1, 2, NaN,
// 4, 5, 6] with length 2 it seeds 1.5, then (4 + 5) / 2 = 4.5, then adds 2/3 of 6 - 4.5 for 5.5.
// For vwap(bars), hlc3 is 1.5, 2.67, 4.33 and 6: the second bar has no volume and keeps 1.5, the
// third starts a day, and the fourth gives (4.33 * 30 + 6 * 40) / 70 = 5.2857. An rsi without
// losses is 100, even when nothing moved.
INSTANTIATE_TEST_SUITE_P(
    Values, SeriesLibrary,
    ::testing::Values(
        Case{"ta.sma([1, 2, 3, 4], 2)", "[null,1.5,2.5,3.5]"}, Case{"ta.sma([1, 2], 3)", "[null,null]"},
        Case{"ta.sma([1, NaN, 3, 4, 5], 2)", "[null,null,null,3.5,4.5]"},
        Case{"ta.ema([1, 2, 3], 2)", "[null,1.5,2.5]"}, Case{"ta.rma([1, 2, 3], 2)", "[null,1.5,2.25]"},
        Case{"ta.ema([1, 2, NaN, 4, 5, 6], 2)", "[null,1.5,null,null,4.5,5.5]"},
        // A step that turns the average into NaN stops it like a missing value; texts count
        // as the numbers they convert to.
        Case{"Array.from(ta.ema([2, Infinity, -Infinity, 4, 6, 8], 1), String).join()", "\"2,Infinity,NaN,4,6,8\""},
        Case{"ta.ema(['1', '3', 'x', '5', '7'], 1)", "[1,3,null,5,7]"},
        // A Float64Array whose length a script redefined is averaged over that length.
        Case{"(() => { const t = new Float64Array([1, 2, 3, 4]); Object.defineProperty(t, 'length', {value: 2});"
             " return ta.ema(t, 1); })()",
             "[1,2]"},
        Case{"ta.wma([1, 2, 3], 3)[2] === 14 / 6", "true"}, Case{"ta.stdev([1, 2, 3, 4], 2)", "[null,0.5,0.5,0.5]"},
        Case{"ta.zscore([2, 2, 2], 2)", "[null,null,null]"}, Case{"ta.zscore([1, 3], 2)", "[null,1]"},
        Case{"ta.sum([1, 2, 3], 2)", "[null,3,5]"},
        Case{"ta.highest([1, 3, 2, NaN, 5, 4], 2)", "[null,3,3,null,null,5]"},
        Case{"ta.lowest([3, 1, 2, NaN, 5, 4], 2)", "[null,1,1,null,null,4]"},
        Case{"ta.shift([1, 2, 3], -1)", "[2,3,null]"}, Case{"ta.shift([1, 2, 3])", "[null,1,2]"},
        Case{"ta.shift([1, 2, 3], 0)", "[1,2,3]"}, Case{"ta.change([1, 4, 9])", "[null,3,5]"},
        Case{"ta.cum([1, NaN, 2])", "[1,1,3]"}, Case{"ta.crossover([1, 3], 2)", "[0,1]"},
        Case{"ta.crossover(1, 2)", "[]"}, Case{"ta.crossunder([3, 1, 1], [2, 2, 0])", "[0,1,0]"},
        Case{"ta.crossover([1, NaN, 3], 2)", "[0,0,0]"},
        Case{"ta.rsi([1, 2, 3, 4, 5], 2)", "[null,null,100,100,100]"},
        Case{"ta.rsi([5, 4, 3, 2], 2)", "[null,null,0,0]"}, Case{"ta.rsi([1, 1, 1], 2)", "[null,null,100]"},
        Case{"ta.rsi([1, 3, 2], 2)", "[null,null,66.66666666666666]"},
        Case{"ta.tr(bars)", "[1,3,4,5]"}, Case{"ta.atr(bars, 2)", "[null,2,3,4]"},
        Case{"ta.atr(bars, 2, 'sma')", "[null,2,3.5,4.5]"},
        // Resets at the first bar of each day; a bar without volume keeps the mean.
        Case{"ta.vwap(bars)", "[1.5,1.5,4.333333333333333,5.285714285714286]"},
        Case{"ta.vwap(bars, {reset: 'none', source: 'close'})", "[1.5,1.5,4.125,5.5625]"},
        Case{"ta.vwap(bars, {reset: [0, 0, 0, 1], source: bars.open})", "[1,1,2.5,4]"},
        Case{"ta.vwap(zero)", "[2,3]"}, Case{"ta.vwapStdev(zero)", "[null,null]"},
        Case{"ta.vwapStdev(bars, {source: 'close'})", "[0,0,0,0.9897433186107858]"},
        // Monday and Tuesday share a week; Sunday closes the week before.
        Case{"ta.vwap(bars, {reset: 'week'})", "[1.5,1.5,3.625,4.8125]"},
        Case{"ta.vwap(Object.assign({}, bars, {day: [20260104, 20260104, 20260105, 20260106]}), {reset: 'week'})",
             "[1.5,1.5,4.333333333333333,5.285714285714286]"},
        Case{"ta.firstAbove([1, 5, 3], 2)", "1"}, Case{"ta.firstAbove([1, 5, 3], 2, 2)", "2"},
        Case{"ta.firstAbove([1, 5, 3], 4, 2)", "-1"}, Case{"ta.firstAbove([1, 5, 3], 2, -5)", "1"},
        Case{"ta.firstAbove([1, 5, 3], NaN)", "-1"}, Case{"ta.firstBelow([5, 1, 3], 2)", "1"},
        Case{"Object.keys(ta).join()",
             "\"sma,ema,rma,wma,stdev,zscore,sum,cum,highest,lowest,shift,change,crossover,crossunder,rsi,tr,atr,"
             "vwap,vwapStdev,firstAbove,firstBelow\""},
        Case{"Object.isFrozen(ta)", "true"}));

// The averages and windowed sums of a Float64Array (the bar columns, made by the host in
// one call) equal those of the same values in a plain array, bit for bit, whole or as a
// view.
TEST(SeriesLibrary, AveragesOfATypedArrayEqualThoseOfAPlainOne) {
  // The lists hold what could tell two code paths apart: leading and inner gaps, negative zeros,
  // infinities that cancel to NaN, no values at all, and 1e308 + 1e308, which overflows to
  // Infinity.
  const char* lists[] = {"[1, 2, 3, 4, 5]", "[NaN, 1, 2, NaN, 4, 5, 6]", "[-0, -0, -0, 1]",
                         "[2, Infinity, -Infinity, 4, 6, 8]", "[]", "[1e308, 1e308, -1e308, 1]"};
  for (const char* list : lists) {
    SCOPED_TRACE(list);
    // same compares with Object.is, so NaN equals NaN while 0 and -0 differ, and it wants a
    // Float64Array back for a typed input. all tries lengths 1, 2, 3 and 10, the last longer than
    // any of the lists, on the whole array and on subarray(1), a view whose data starts 8 bytes
    // into the buffer.
    const std::string top = std::string("const a = ") + list + ";\nconst t = new Float64Array(a);\n" +
                            "const same = (p, q) => p instanceof Float64Array && p.length === q.length &&"
                            " Array.from(p).every((v, i) => Object.is(v, q[i]));\n"
                            "const all = (f) => [1, 2, 3, 10].every((n) => same(f(t, n), f(a, n)) &&"
                            " same(f(t.subarray(1), n), f(a.slice(1), n)));\n";
    EXPECT_EQ(value_of("[all(ta.ema), all(ta.rma), all(ta.sma), all(ta.sum), all(ta.stdev), all(ta.zscore)]", {}, top),
              "[true,true,true,true,true,true]");
  }
  // The sign is tested inside the script because JSON writes -0 as 0. A seed summed from a
  // starting value of 0 would fail, as 0 + -0 is 0.
  EXPECT_EQ(value_of("Object.is(ta.ema(new Float64Array([-0, -0]), 2)[1], -0)"), "true");
}

// A host-made series whose work grows faster than its length (the deviations of every
// window, an average seeded again at every other bar) keeps the run's time limit: the
// run ends as timed out, not when the call is done, however long after the limit.
TEST(SeriesLibrary, AHostMadeSeriesKeepsTheTimeLimit) {
  // gaps holds NaN at the even indices and 0 at the odd ones, so no window of two or more bars is
  // ever full and the average can't get past its seed.
  const std::string top =
      "const n = 100000;\nconst flat = new Float64Array(n);\nconst gaps = new Float64Array(n);\n"
      "for (let i = 0; i < n; i += 2) gaps[i] = NaN;\n";
  const ScriptLimits limits{ScriptLimits::run().memory, std::chrono::milliseconds(500)};
  // With n / 2 = 50,000, flat has 50,001 full windows of 50,000 values, about 2.5 billion
  // deviations when each window is walked.
  for (const char* call : {"ta.stdev(flat, n / 2)", "ta.ema(gaps, n / 2)"}) {
    SCOPED_TRACE(call);
    // The call stands at the top level, so the time must run out before records is reached. If the
    // script finished instead, failure() would add a test failure of its own.
    const ScriptError e = failure(reader(top + "const v = " + call + ";"), limits);
    EXPECT_TRUE(std::holds_alternative<TimeoutFailure>(e)) << core::json::to_text(e);
  }
}

class SeriesLibraryRefuses : public ::testing::TestWithParam<Case> {};

TEST_P(SeriesLibraryRefuses, With) {
  // The expression sits in the body of records, so kBars has already run and the error comes from
  // the call under test. code_failure adds its own test failure when the run answers or fails in
  // another way.
  auto e = code_failure(reader(kBars, std::string("return {v: ") + GetParam().expr + "};"));
  EXPECT_EQ(e.kind, "CodeError");
  EXPECT_EQ(e.message, GetParam().json) << GetParam().expr;
}

// The name in a message is that of the function whose check refuses: zscore(null) is reported as
// ta.sma and change([1], 'x') as ta.shift, while atr({}) is reported as ta.atr. A length must be a
// number, so '14' is refused although texts inside a series are converted. The refused value is
// shown by kind: a text in quotes, an array by its length, a function or an object in words.
INSTANTIATE_TEST_SUITE_P(
    Messages, SeriesLibraryRefuses,
    ::testing::Values(
        Case{"ta.sma(bars.close, 2.5)", "ta.sma: the length is a whole number of at least 1, not 2.5"},
        Case{"ta.sma(bars.close, '14')", "ta.sma: the length is a whole number of at least 1, not '14'"},
        Case{"ta.ema(bars.close, 0)", "ta.ema: the length is a whole number of at least 1, not 0"},
        Case{"ta.rma(bars.close, Infinity)", "ta.rma: the length is a whole number of at least 1, not Infinity"},
        Case{"ta.wma(bars.close, NaN)", "ta.wma: the length is a whole number of at least 1, not NaN"},
        Case{"ta.zscore(null, 5)", "ta.sma takes a series (bars.close, or an array with a value per bar), not null"},
        Case{"ta.cum('abc')", "ta.cum takes a series (bars.close, or an array with a value per bar), not 'abc'"},
        Case{"ta.highest(new Float64Array(3), 0)", "ta.highest: the length is a whole number of at least 1, not 0"},
        Case{"ta.shift([1], 1.5)", "ta.shift: bars to shift by is a whole number, not 1.5"},
        Case{"ta.change([1], 'x')", "ta.shift: bars to shift by is a whole number, not 'x'"},
        Case{"ta.crossover('close', [1])",
             "ta.crossover takes a series (bars.close, or an array with a value per bar), not 'close'"},
        Case{"ta.rsi(() => 1)", "ta.rsi takes a series (bars.close, or an array with a value per bar), not a function"},
        Case{"ta.tr([1, 2])", "ta.tr takes the bars, not an array of 2"},
        Case{"ta.atr({}, 14)", "ta.atr takes the bars, not an object"},
        Case{"ta.atr(bars, 14, 'hma')", "ta.atr smoothing is 'rma', 'sma', 'ema' or 'wma', not 'hma'"},
        Case{"ta.vwap(null)", "ta.vwap takes the bars, not null"},
        Case{"ta.vwap(bars, {source: 'hlc4'})",
             "ta.vwap source is 'open', 'high', 'low', 'close', 'hl2', 'hlc3' or 'ohlc4', not 'hlc4'"},
        Case{"ta.vwapStdev(bars, {source: 3})",
             "ta.vwapStdev takes a series (bars.close, or an array with a value per bar), not 3"},
        Case{"ta.vwap(bars, {reset: [0, 1]})", "ta.vwap reset is 'day', 'week', 'none' or an id per bar, not an array of 2"},
        Case{"ta.firstAbove([1], '2')", "ta.firstAbove: the level is a number, not '2'"},
        Case{"ta.firstBelow([1], 2, 1.5)", "ta.firstBelow: from is a bar index, not 1.5"}));

TEST(SeriesLibrary, ACheckFailureCarriesTheUsersLine) {
  auto e = code_failure("const x = [1, 2];\n\nfunction f() {\n  return ta.sma(x, 0);\n}\nf();\nexport function records() {}");
  EXPECT_EQ(e.kind, "CodeError");
  EXPECT_EQ(e.line, 4u);
  EXPECT_EQ(e.text, "return ta.sma(x, 0);");
  ASSERT_EQ(e.frames.size(), 2u);  // no prelude frames
  EXPECT_EQ(e.frames[0].line, 6u);
  EXPECT_EQ(e.frames[1], (ScriptFrame{"f", 4, "return ta.sma(x, 0);"}));
  EXPECT_EQ(one_line(CodeFailure{e}), "line 4: ta.sma: the length is a whole number of at least 1, not 0");
}

}  // namespace
}  // namespace corvane::script
