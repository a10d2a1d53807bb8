// Indicator params: reading, checking and completing a layer's params against the
// declaration, and upgrading older stored forms. Messages are what callers show users, so
// they are compared exactly.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "protocol/indicators/builtin_specs.hpp"
#include "protocol/indicators/params.hpp"

namespace corvane::protocol {
namespace {

using json::Value;

// A text that does not parse marks the running test as failed but does not stop it. The caller
// then gets a default Value, so the empty result is never dereferenced.
Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Value();
}

// The member at a dotted path ("inputs.length"), or null.
Value at(const Value& v, std::string_view path) {
  // Walks down by pointer and copies only the member it ends on, so the result does not depend on
  // `v` staying alive.
  const Value* cur = &v;
  while (!path.empty()) {
    const auto dot = path.find('.');
    // With no dot left, `dot` is npos and substr(0, npos) is the whole remaining path.
    // "inputs.length" therefore looks up "inputs" first and then "length".
    cur = cur->find(path.substr(0, dot));
    if (!cur) return Value();
    // Emptying the path after the last segment is what ends the loop. Without the npos test, `dot
    // + 1` would wrap round to 0 and the same segment would be looked up again.
    path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
  }
  return *cur;
}

// A declaration with one input of every type the built-ins lack or leave unbounded.
IndicatorSpec every_type() {
  IndicatorSpec s;
  s.kind = LayerKind::custom;
  s.short_name = "Test";
  // Only a lower bound is set on `ratio` and `count`, so their refusals read "at least 1" and "at
  // least 0" instead of giving a range.
  auto number = IndicatorInput::make("ratio", "Ratio", InputType::number, Value(2.0));
  number.min = 1;
  auto count = IndicatorInput::make("count", "Count", InputType::int_, Value(1));
  count.min = 0;
  // `pick` has a default but no options. Giving it even its own default "a" is refused, yet the
  // other rows on this declaration complete with `pick` left out, so a default is filled in
  // without being checked against the options.
  s.inputs = {number,
              count,
              IndicatorInput::make("hours", "Hours", InputType::session, Value("09:30-16:00")),
              IndicatorInput::make("zone", "Zone", InputType::timezone, Value("America/New_York")),
              IndicatorInput::make("at", "At", InputType::time, Value("")),
              IndicatorInput::make("tint", "Tint", InputType::color, Value("up")),
              IndicatorInput::make("on", "On", InputType::bool_, Value(true)),
              IndicatorInput::make("pick", "Pick", InputType::enum_, Value("a"))};
  return s;
}

// One row of a table: params text to complete for a kind, and what should come of it. The strings
// are borrowed pointers, so text built at run time must outlive the check() call that uses the
// row.
struct Case {
  LayerKind kind;  // custom: the every_type() declaration
  const char* params;
  const char* path;      // empty: the completion is refused
  const char* expected;  // the compact JSON at `path`, or the refusal's message
};

// Returns the refusal's message, or an empty string when the params complete. `out` is written
// only on success.
std::string run(const Case& c, Value& out) {
  // The built-in declaration is dereferenced directly, so a row may name only `custom` or a kind
  // that has a declaration.
  const IndicatorSpec spec = c.kind == LayerKind::custom ? every_type() : *builtin_indicator_spec(c.kind);
  auto r = IndicatorParams::complete(spec, parsed(c.params));
  if (!r) return r.error();
  out = *r;
  return {};
}

// Uses EXPECT throughout, so one wrong row does not hide the rows after it. Each failure prints
// the row's params, which is how to find it in the table.
void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    Value out;
    const std::string refused = run(c, out);
    // An empty path selects the refusal branch. A row that should be refused but completes fails
    // here too, because run() then returns "" and not the expected message.
    if (std::string_view(c.path).empty()) {
      EXPECT_EQ(refused, c.expected) << c.params;
    } else {
      EXPECT_EQ(refused, "") << c.params;
      // Compares printed JSON and not values, so number forms count: 25 and 25.0 are different
      // results here.
      EXPECT_EQ(json::print(at(out, c.path)), c.expected) << c.params << " at " << c.path;
    }
  }
}

TEST(IndicatorParams, NothingGivenCompletesTheDefaults) {
  // The printer writes members in alphabetical order, so `downColor` comes before `line` whatever
  // the declaration's order. `height` is absent because this kind draws on the price pane.
  const std::string sma_defaults =
      R"({"inputs":{"length":20,"source":"close"},"style":{"fills":{},"labels":{"name":false,"priceScale":false,"value":false},)"
      R"("plots":{"ma":{"color":"t2","downColor":null,"line":"solid","opacity":1.0,"visible":true,"width":1.0}}}})";
  const auto sma = *builtin_indicator_spec(LayerKind::sma);
  // Null sections count as not given, and at the top level an array is read as well: an empty one
  // and one of three nulls both give the defaults. Inside the params the rule is stricter, since
  // `"inputs":[]` is refused in the next test.
  for (const char* given : {"null", "{}", R"({"inputs":null,"style":null,"height":null})", "[]", "[null,null,null]"}) {
    auto r = IndicatorParams::complete(sma, parsed(given));
    // This must be ASSERT, because the next line dereferences the result.
    ASSERT_TRUE(r) << given << ": " << r.error();
    EXPECT_EQ(json::print(*r), sma_defaults) << given;
  }
}

TEST(IndicatorParams, InputsAreCheckedByTheirType) {
  using K = LayerKind;
  // Bounds are inclusive: 500 and 5 pass, 501 and 5.01 do not. A whole-number input takes 25.0 and
  // stores 25, but refuses 20.5, the string "25" and an explicit null, which does not stand for
  // the default. A number input given 5 stores 5.0. Of two unknown names, `lenght` is reported
  // although `zz` is written first. A non-string `source` gets the list of choices, while a
  // non-string `period` gets "must be a string".
  check({
      {K::sma, R"({"input":{}})", "", "unknown field `input`, expected one of `inputs`, `style`, `height`"},
      {K::sma, R"({"inputs":[]})", "", "invalid type: sequence, expected a map"},
      {K::sma, R"({"inputs":{"lenght":5}})", "", "SMA has no input lenght (inputs: length, source)"},
      {K::sma, R"({"inputs":{"zz":1,"lenght":5}})", "", "SMA has no input lenght (inputs: length, source)"},
      {K::sma, R"({"inputs":{"length":0}})", "", "inputs.length must be 1–500"},
      {K::sma, R"({"inputs":{"length":501}})", "", "inputs.length must be 1–500"},
      {K::sma, R"({"inputs":{"length":20.5}})", "", "inputs.length must be a whole number"},
      {K::sma, R"({"inputs":{"length":"25"}})", "", "inputs.length must be a whole number"},
      {K::sma, R"({"inputs":{"length":null}})", "", "inputs.length must be a whole number"},
      {K::sma, R"({"inputs":{"length":25.0}})", "inputs.length", "25"},
      {K::sma, R"({"inputs":{"length":500}})", "inputs.length", "500"},
      {K::sma, R"({"inputs":{"source":"Close"}})", "", "inputs.source must be one of open, high, low, close, hl2, hlc3, ohlc4"},
      {K::sma, R"({"inputs":{"source":3}})", "", "inputs.source must be one of open, high, low, close, hl2, hlc3, ohlc4"},
      {K::sma, R"({"inputs":{"source":"hlc3"}})", "inputs.source", R"("hlc3")"},
      // The first problem in declaration order is the one reported.
      {K::sma, R"({"inputs":{"source":"x","length":0}})", "", "inputs.length must be 1–500"},
      {K::vwap, R"({"inputs":{"mult1":5.01}})", "", "inputs.mult1 must be 0.1–5"},
      {K::vwap, R"({"inputs":{"mult1":5}})", "inputs.mult1", "5.0"},
      {K::vwap, R"({"inputs":{"mult1":"2"}})", "", "inputs.mult1 must be a number"},
      {K::vwap, R"({"inputs":{"period":"day"}})", "", "inputs.period must be one of session, week, month"},
      {K::vwap, R"({"inputs":{"period":1}})", "", "inputs.period must be a string"},
      {K::vwap, R"({"inputs":{"band1":"yes"}})", "", "inputs.band1 must be true or false"},
      // An input that its choice does not show is still checked and kept.
      {K::volume_profile, R"({"inputs":{"from":true}})", "",
       "inputs.from must be a time as RFC 3339 (2026-09-08T09:30:00-04:00) or nanoseconds, not true"},
      {K::volume_profile, R"({"inputs":{"from":"2026-09-08"}})", "inputs.from", R"("2026-09-08T00:00:00+00:00")"},
  });
}

TEST(IndicatorParams, HoursZonesMomentsAndColours) {
  using K = LayerKind;
  // Shared middle of the refusal. The refused value follows as JSON, so a string keeps its quotes
  // and the number 930 has none.
  const char* kHours = "must be hours of the day as HH:MM-HH:MM (09:30-11:00), not ";
  const std::string zone = ": is not a time zone";
  // Accepted hours are stored exactly as typed, including a one-digit hour and stray spaces. A
  // range may run past midnight (18:00-00:00), and 24:00 is allowed as an end.
  check({
      {K::custom, R"({"inputs":{"hours":"9:30-16:00"}})", "inputs.hours", R"("9:30-16:00")"},
      {K::custom, R"({"inputs":{"hours":"18:00-00:00"}})", "inputs.hours", R"("18:00-00:00")"},
      {K::custom, R"({"inputs":{"hours":" 09:30 - 16:00 "}})", "inputs.hours", R"(" 09:30 - 16:00 ")"},
      {K::custom, R"({"inputs":{"hours":"23:59-24:00"}})", "inputs.hours", R"("23:59-24:00")"},
  });
  // In turn: 24:00 as a start, no end, no minutes, minute 60, an end past 24:00, and a number
  // where a string is needed.
  for (const char* bad : {R"("24:00-01:00")", R"("09:30")", R"("9-5")", R"("09:60-10:00")", R"("09:30-24:01")", "930"}) {
    // Kept in a named string because the row stores only a pointer to its characters.
    const std::string params = std::string(R"({"inputs":{"hours":)") + bad + "}}";
    // The message is a temporary, which lives until the end of this whole statement. The pointer
    // taken from it is therefore still valid while check() runs.
    check({{K::custom, params.c_str(), "", (std::string("inputs.hours ") + kHours + bad).c_str()}});
  }
  // Names are matched by exact case, so "europe/london" is refused while the alias "US/Eastern" is
  // accepted and kept as written. An empty zone is refused, unlike an empty time in the next
  // table.
  check({
      {K::custom, R"({"inputs":{"zone":"Europe/London"}})", "inputs.zone", R"("Europe/London")"},
      {K::custom, R"({"inputs":{"zone":"UTC"}})", "inputs.zone", R"("UTC")"},
      {K::custom, R"({"inputs":{"zone":"US/Eastern"}})", "inputs.zone", R"("US/Eastern")"},
      {K::custom, R"({"inputs":{"zone":"europe/london"}})", "",
       R"(inputs.zone: "europe/london" is not a time zone (an IANA name such as America/New_York, Europe/London or UTC))"},
      {K::custom, R"({"inputs":{"zone":""}})", "",
       R"(inputs.zone: "" is not a time zone (an IANA name such as America/New_York, Europe/London or UTC))"},
      {K::custom, R"({"inputs":{"zone":5}})", "",
       "inputs.zone: 5 is not a time zone (an IANA name such as America/New_York, Europe/London or UTC)"},
  });
  const char* kTime = "inputs.at must be a time as RFC 3339 (2026-09-08T09:30:00-04:00) or nanoseconds, not ";
  // Moments are stored as UTC text: 09:30 at -04:00 becomes 13:30+00:00. Integers, whole floats
  // and strings of digits count nanoseconds from 1970, so "1500000000" is 1.5 seconds and prints
  // as 01.500, and -1 is the last nanosecond of 1969. An empty string stays empty, but two blanks
  // are refused. 9223372036854775808 is one more than a signed 64-bit integer holds, so it is
  // refused and not wrapped.
  check({
      {K::custom, R"({"inputs":{"at":""}})", "inputs.at", R"("")"},
      {K::custom, R"({"inputs":{"at":0}})", "inputs.at", R"("1970-01-01T00:00:00+00:00")"},
      {K::custom, R"({"inputs":{"at":"2026-09-08T09:30:00-04:00"}})", "inputs.at", R"("2026-09-08T13:30:00+00:00")"},
      {K::custom, R"({"inputs":{"at":"2026-09-08"}})", "inputs.at", R"("2026-09-08T00:00:00+00:00")"},
      {K::custom, R"({"inputs":{"at":"1500000000"}})", "inputs.at", R"("1970-01-01T00:00:01.500+00:00")"},
      {K::custom, R"({"inputs":{"at":-1}})", "inputs.at", R"("1969-12-31T23:59:59.999999999+00:00")"},
      {K::custom, R"({"inputs":{"at":1000.0}})", "inputs.at", R"("1970-01-01T00:00:00.000001+00:00")"},
      {K::custom, R"({"inputs":{"at":1.5}})", "", (std::string(kTime) + "1.5").c_str()},
      {K::custom, R"({"inputs":{"at":true}})", "", (std::string(kTime) + "true").c_str()},
      {K::custom, R"({"inputs":{"at":"  "}})", "", (std::string(kTime) + R"("  ")").c_str()},
      {K::custom, R"({"inputs":{"at":9223372036854775808}})", "", (std::string(kTime) + "9223372036854775808").c_str()},
      {K::custom, R"({"inputs":{"at":9.3e18}})", "", (std::string(kTime) + "9.3e18").c_str()},
  });
  // A colour keeps the case it was typed in. Without an upper bound 1e300 is accepted as a number,
  // while an integer input stops at the largest signed 64-bit value: both 18446744073709551615 and
  // 1e19 become 9223372036854775807. This differs from times, where a value that large is refused.
  check({
      {K::custom, R"({"inputs":{"tint":"#AABBCC"}})", "inputs.tint", R"("#AABBCC")"},
      {K::custom, R"({"inputs":{"tint":1}})", "", "inputs.tint must be a colour"},
      {K::custom, R"({"inputs":{"tint":"red"}})", "",
       R"(inputs.tint: "red" is not a colour (a swatch: mist, t1, t2, t3, t4, up, down, brass, teal, or #rrggbb))"},
      // One-sided bounds, and an enum input without options.
      {K::custom, R"({"inputs":{"ratio":0.5}})", "", "inputs.ratio must be at least 1"},
      {K::custom, R"({"inputs":{"ratio":1e300}})", "inputs.ratio", "1e300"},
      {K::custom, R"({"inputs":{"count":-1}})", "", "inputs.count must be at least 0"},
      {K::custom, R"({"inputs":{"count":18446744073709551615}})", "inputs.count", "9223372036854775807"},
      {K::custom, R"({"inputs":{"count":1e19}})", "inputs.count", "9223372036854775807"},
      {K::custom, R"({"inputs":{"pick":"a"}})", "", "inputs.pick must be one of "},
  });
}

TEST(IndicatorParams, StylesLabelsAndHeights) {
  using K = LayerKind;
  // A given style is laid over the declared one field by field: setting `width` and `line` leaves
  // `color` at t2 and `opacity` at 1.0. In the second row the width 0.5 sits on its bound and
  // passes, so the opacity is what gets reported. Footprint refuses even an empty `labels` object,
  // but completes without labels when none is given. A height of 0.3 is within range yet refused
  // for SMA, because it has no pane of its own.
  check({
      {K::sma, R"({"style":{"plots":{"ma":{"width":5}}}})", "", "style.plots.ma.width must be 0.5–4"},
      {K::sma, R"({"style":{"plots":{"ma":{"width":0.5,"opacity":-0.1}}}})", "", "style.plots.ma.opacity must be 0–1"},
      {K::sma, R"({"style":{"plots":{"ma":{"color":"red"}}}})", "",
       R"(style.plots.ma.color: "red" is not a colour (a swatch: mist, t1, t2, t3, t4, up, down, brass, teal, or #rrggbb))"},
      {K::sma, R"({"style":{"plots":{"ma":{"width":2,"line":"dot"}}}})", "style.plots.ma",
       R"({"color":"t2","downColor":null,"line":"dot","opacity":1.0,"visible":true,"width":2.0})"},
      {K::sma, R"({"style":{"plots":{"foo":{}}}})", "", "SMA has no plot foo (plots: ma)"},
      {K::sma, R"({"style":{"fills":{"foo":{}}}})", "", "SMA has no fill foo"},
      {K::sma, R"({"style":{"plots":{"ma":{"colour":"up"}}}})", "",
       "unknown field `colour`, expected one of `color`, `downColor`, `width`, `line`, `opacity`, `visible`"},
      {K::volume, R"({"style":{"plots":{"volume":{"downColor":"nope"}}}})", "",
       R"(style.plots.volume.downColor: "nope" is not a colour (a swatch: mist, t1, t2, t3, t4, up, down, brass, teal, or #rrggbb))"},
      {K::vwap, R"({"style":{"fills":{"band1":{"opacity":2}}}})", "", "style.fills.band1.opacity must be 0–1"},
      {K::vwap, R"({"style":{"fills":{"band1":{"visible":true}}}})", "style.fills.band1.visible", "true"},
      // Every plot and fill completes, whether or not its switch shows it.
      {K::vwap, R"({"inputs":{"band1":false}})", "style.plots.upper1.line", R"("dash")"},
      {K::vwap, R"({})", "style.fills.band1.visible", "false"},
      {K::rsi, "{}", "style.labels.priceScale", "true"},
      {K::sma, "{}", "style.labels.priceScale", "false"},
      {K::sma, R"({"style":{"labels":{"name":true}}})", "style.labels", R"({"name":true,"priceScale":false,"value":false})"},
      {K::footprint, R"({"style":{"labels":{}}})", "", "Footprint has no line to label"},
      {K::footprint, "{}", "style", R"({"fills":{},"plots":{}})"},
      {K::volume, "{}", "height", "0.1"},
      {K::volume, R"({"height":0.8})", "height", "0.8"},
      {K::volume, R"({"height":0.9})", "", "height must be 0.05–0.8"},
      {K::volume, R"({"height":"0.3"})", "", "invalid type: string \"0.3\", expected f64"},
      {K::sma, R"({"height":0.3})", "", "SMA draws on the price pane: no height"},
      // Reading comes first, then inputs, then styles, then the height.
      {K::sma, R"({"height":0.3,"style":{"plots":{"foo":{}}},"inputs":{"length":0}})", "", "inputs.length must be 1–500"},
      {K::sma, R"({"height":0.3,"style":{"plots":{"foo":{}}}})", "", "SMA has no plot foo (plots: ma)"},
  });
}

TEST(IndicatorParams, OlderFormsAreUpgradedFirst) {
  using K = LayerKind;
  // The old `period` becomes `inputs.length`, but a `source` stored beside it is not carried over
  // and is refused as an unknown field. Old VWAP bands are sorted and then held to 0.1–5: [8,0.05]
  // gives mult1 0.1 and mult2 5.0, and mult3 takes its default 3.0. From [3,1,2,4] the multipliers
  // run from 1.0 to 3.0, and the fourth number has no input to go to.
  check({
      {K::sma, R"({"period":14})", "inputs.length", "14"},
      {K::ema, R"({"period":9})", "inputs.length", "9"},
      {K::sma, R"({"period":14,"source":"open"})", "",
       "unknown field `source`, expected one of `inputs`, `style`, `height`"},
      {K::volume, R"({"mode":"split"})", "inputs.maLength", "20"},
      {K::vwap, R"({"bands":[8,0.05]})", "inputs",
       R"({"band1":false,"band2":false,"band3":false,"mult1":0.1,"mult2":5.0,"mult3":3.0,"period":"session"})"},
      {K::vwap, R"({"bands":[3,1,2,4]})", "inputs.mult3", "3.0"},
      {K::vwap, R"({"bands":[3,1,2,4]})", "inputs.mult1", "1.0"},
      {K::big_trades, R"({"inputs":{"mode":"manual","minSize":150}})", "inputs.size", R"("fixed")"},
      {K::big_trades, R"({"inputs":{"mode":"manual","minSize":150}})", "inputs.minSize", "150"},
  });

  // Runs the upgrade alone, so the text shows what was rewritten before any default is filled in
  // or any check is made.
  const auto upgraded = [](LayerKind kind, std::string_view text) {
    return json::print(IndicatorParams::upgrade(kind, parsed(text)));
  };
  // Bands that are not a list give no multipliers, but the old key is still removed, so completion
  // would use the defaults.
  EXPECT_EQ(upgraded(K::vwap, R"({"bands":"wide"})"), R"({"inputs":{}})");
  // Entries that are not numbers are dropped before the rest are sorted: 1, 2.5 and 0.5 remain and
  // become 0.5, 1.0 and 2.5.
  EXPECT_EQ(upgraded(K::vwap, R"({"bands":[1,"2",null,2.5,0.5]})"),
            R"({"inputs":{"mult1":0.5,"mult2":1.0,"mult3":2.5}})");
  // The `period` rewrite applies to SMA and EMA; RSI params with the same key pass through
  // unchanged.
  EXPECT_EQ(upgraded(K::rsi, R"({"period":14})"), R"({"period":14})");
  // The presence of `inputs` marks the newer form, so a `period` beside it is not moved.
  EXPECT_EQ(upgraded(K::sma, R"({"inputs":{},"period":14})"), R"({"inputs":{},"period":14})");
  EXPECT_EQ(upgraded(K::sma, "[14]"), "[14]");

  // The big-trades size switches.
  EXPECT_EQ(upgraded(K::big_trades, R"({"inputs":{"mode":"manual","minSize":150},"height":1})"),
            R"({"height":1,"inputs":{"minSize":150,"size":"fixed"}})");
  // The separate on/off switches become one `tier`: with low off and medium on, the tier is
  // medium.
  EXPECT_EQ(upgraded(K::big_trades, R"({"inputs":{"low":false,"medium":true}})"),
            R"({"inputs":{"size":"auto","tier":"medium"}})");
  // With all three switches off there is no tier to pick, so it falls back to low.
  EXPECT_EQ(upgraded(K::big_trades, R"({"inputs":{"low":false,"medium":false,"high":false,"mode":"auto"}})"),
            R"({"inputs":{"size":"auto","tier":"low"}})");
  // A `minSize` of 0 does not count as a fixed size: it is dropped and the size becomes auto.
  EXPECT_EQ(upgraded(K::big_trades, R"({"inputs":{"minSize":0}})"), R"({"inputs":{"size":"auto","tier":"low"}})");
  // Without a `mode`, a `minSize` above 0 is enough to choose the fixed size. Inputs that are not
  // size switches, such as `zones`, stay.
  EXPECT_EQ(upgraded(K::big_trades, R"({"inputs":{"minSize":40,"zones":true}})"),
            R"({"inputs":{"minSize":40,"size":"fixed","zones":true}})");
  // An existing `size` marks the newer form, so the leftover `mode` is not translated or removed.
  EXPECT_EQ(upgraded(K::big_trades, R"({"inputs":{"size":"auto","mode":"manual"}})"),
            R"({"inputs":{"mode":"manual","size":"auto"}})");
  // A `minSize` given as a string is not taken as an old size switch, so the params stay as they
  // were and the input checks see the wrong type.
  EXPECT_EQ(upgraded(K::big_trades, R"({"inputs":{"minSize":"40"}})"), R"({"inputs":{"minSize":"40"}})");
}

}  // namespace
}  // namespace corvane::protocol
