// Strategy runs: input declarations and positions over all bars.
#include <cmath>

#include "script/engine.hpp"
#include "script_calls.hpp"

namespace corvane::script {
namespace {

using Inputs = std::map<std::string, core::json::Value>;

ScriptBars bars_of(std::size_t n) {
  ScriptBars b;
  for (std::size_t i = 0; i < n; ++i) {
    b.time.push_back(1'797'461'880 + 60.0 * static_cast<double>(i));
    b.open.push_back(1);
    b.high.push_back(2);
    b.low.push_back(0);
    b.close.push_back(1.0 + static_cast<double>(i));
    b.volume.push_back(1);
  }
  return b;
}

// Each bar gets the session id 7 and there are no levels; the log line "s 7" further down comes
// from this value.
StrategyContext context_of(std::size_t n) { return {std::vector<double>(n, 7), {}}; }

// Unless a test passes its own context, the context gets as many sessions as there are bars,
// because the engine refuses a run with too few.
std::expected<StrategyRun, ScriptError> run(std::string_view code, std::size_t n = 3, const Inputs& inputs = {},
                                            std::optional<StrategyContext> context = std::nullopt) {
  return ScriptEngine::run_strategy(code, bars_of(n), context ? *context : context_of(n), inputs, testing::roomy());
}

std::string text(const std::vector<double>& v) {
  std::string out;
  for (double x : v) out += (out.empty() ? "" : " ") + (std::isnan(x) ? std::string("NaN") : fmt::format("{}", x));
  return out;
}

// A run that succeeds gives "ran", which matches none of the expected messages, so an unexpected
// success shows up as a plain mismatch.
std::string failure(const std::expected<StrategyRun, ScriptError>& r) { return r ? "ran" : one_line(r.error()); }

TEST(Strategy, Describe) {
  auto none = ScriptEngine::describe_strategy("export function positions(bars) { return bars.close; }");
  ASSERT_TRUE(none.has_value()) << one_line(none.error());
  EXPECT_TRUE(none->empty());
  // The type follows from the default: 9 makes an int input, and 'close', the name of a bar
  // column, makes a source. The list keeps the order of the declaration.
  auto two = ScriptEngine::describe_strategy(
      "export const strategy = { description: 'x', inputs: { fast: 9, source: 'close' } };\n"
      "export function positions(bars, inputs) { return inputs.source; }");
  ASSERT_TRUE(two.has_value()) << one_line(two.error());
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[0].key, "fast");
  EXPECT_EQ((*two)[0].type, protocol::InputType::int_);
  EXPECT_EQ(core::json::to_text((*two)[0].default_value), "9");
  EXPECT_EQ((*two)[1].type, protocol::InputType::source);
  struct Case {
    const char* code;
    const char* text;
  };
  const Case cases[] = {
      {"export const strategy = { inputs: {} };",
       "define the rules: export function positions(bars, inputs) { return position } (a target position per bar)"},
      {"export const strategy = {\n  name: 'x' };\nexport function positions() {}",
       "line 1: strategy has unknown fields: name (it takes description, inputs)"},
      {"export const strategy = [1];\nexport function positions() {}", "line 1: strategy is an object ({ inputs }), not an array of 1"},
      {"export const strategy = {\n  inputs: 3 };\nexport function positions() {}",
       "line 2: inputs is an object of input name to its default or its declaration"},
  };
  for (const auto& c : cases) {
    auto r = ScriptEngine::describe_strategy(c.code);
    EXPECT_EQ(r ? "read" : one_line(r.error()), c.text) << c.code;
  }
}

TEST(Strategy, Positions) {
  auto a = run("export function positions(bars) { return new Float64Array([1, -1, NaN]); }");
  ASSERT_TRUE(a.has_value()) << failure(a);
  EXPECT_EQ(text(a->position), "1 -1 NaN");
  EXPECT_TRUE(a->stop_distance.empty());
  EXPECT_TRUE(a->target_distance.empty());
  // true counts as 1 and false as 0; null, Infinity and the text 'x' become NaN. A field the
  // script leaves out gives an empty vector, not one filled with NaN.
  auto b = run("export function positions(bars) { console.log('s', bars.session[0]); return { position: [true, false, null],"
               " stopDistance: [2, Infinity, 'x'] }; }");
  ASSERT_TRUE(b.has_value()) << failure(b);
  EXPECT_EQ(text(b->position), "1 0 NaN");
  EXPECT_EQ(text(b->stop_distance), "2 NaN NaN");
  EXPECT_TRUE(b->target_distance.empty());
  EXPECT_EQ(b->logs, "s 7\n");
  Inputs given;
  // The given 'close' replaces the declared default 'open', and fast keeps its 9. The script
  // compares with ===, so the source must arrive as the very array bars.close; a copy with equal
  // values would give 0 0 0.
  given["source"] = core::json::Value(std::string("close"));
  auto c = run("export const strategy = { inputs: { source: 'open', fast: 9 } };\n"
               "export function positions(bars, inputs) { return inputs.source === bars.close ? [inputs.fast, 0, 0] : [0, 0, 0]; }",
               3, given);
  ASSERT_TRUE(c.has_value()) << failure(c);
  EXPECT_EQ(text(c->position), "9 0 0");

  struct Case {
    const char* body;
    const char* text;
  };
  const Case cases[] = {
      {"return { position: [1, 1, 1], size: [1, 1, 1] };",
       "what positions() returned has unknown fields: size (it takes position, stopDistance, targetDistance)"},
      {"return { stopDistance: [1, 1, 1] };", "positions() returned no position"},
      {"return [1, 1];", "position has 2 values; there are 3 bars"},
      {"return { position: 3 };", "positions() returned 3 for position, not an array with a value per bar"},
      {"draw.line(1e8, 1); return [1, 1, 1];",
       "line 1: draw.line() draws from inside compute(bars, inputs), where the bars are known"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(failure(run(std::string("export function positions(bars, inputs) { ") + k.body + " }")), k.text) << k.body;
  }
  Inputs extra;
  extra["slow"] = core::json::Value(1.0);
  EXPECT_EQ(failure(run("export function positions() { return [0, 0, 0]; }", 3, extra)), "no input named slow (inputs: none)");
}

TEST(Strategy, LevelsAndTheirChecksBeforeAnyEngine) {
  StrategyContext ctx = context_of(3);
  // A level is a name, a value per bar and an as-of value per bar. The script sees them as
  // bars.levels.poc and bars.levelsAsOf.poc, so the first bar gives 1 * 100 + 10 = 110.
  ctx.levels.push_back({"poc", {1, 2, 3}, {10, 20, 30}});
  auto r = run("export function positions(bars) {\n  if (!Object.isFrozen(bars.levels)) throw new Error('thawed');\n"
               "  return bars.levels.poc.map((v, i) => v * 100 + bars.levelsAsOf.poc[i]);\n}",
               3, {}, ctx);
  ASSERT_TRUE(r.has_value()) << failure(r);
  EXPECT_EQ(text(r->position), "110 220 330");
  // Without levels both objects still exist and are empty, so a script can ask for their keys.
  auto empty = run("export function positions(bars) { return [Object.keys(bars.levels).length, Object.keys(bars.levelsAsOf).length, 0]; }");
  ASSERT_TRUE(empty.has_value()) << failure(empty);
  EXPECT_EQ(text(empty->position), "0 0 0");

  StrategyContext short_sessions = context_of(2);
  // The text isn't valid script, so a syntax error would come back if the code were compiled
  // before the context is checked.
  EXPECT_EQ(failure(run("not code", 3, {}, short_sessions)), "every bar needs its session and its levels");
  StrategyContext short_level = context_of(3);
  short_level.levels.push_back({"poc", {1, 2, 3}, {10, 20}});
  EXPECT_EQ(failure(run("not code", 3, {}, short_level)), "every bar needs its session and its levels");
  // Too long a code is reported first, then the columns.
  auto b = bars_of(3);
  // From here on the bars and the sessions are both too short. The two calls pin the order of the
  // checks: the code's length first, then the bar columns, whose message wins over the one about
  // sessions.
  b.close.pop_back();
  EXPECT_EQ(failure(ScriptEngine::run_strategy(std::string(kMaxCodeBytes + 1, ' '), b, short_sessions, {}, ScriptLimits::run())),
            "the code is longer than 256 KB");
  EXPECT_EQ(failure(ScriptEngine::run_strategy("x", b, short_sessions, {}, ScriptLimits::run())),
            "bars: close has 2 values, time has 3");
}

TEST(Strategy, AStrategyThatNeverEndsTimesOut) {
  auto r = ScriptEngine::run_strategy("export function positions() {\n  for (;;) Math.abs(1);\n}", bars_of(3), context_of(3), {},
                                      {536'870'912, std::chrono::milliseconds(300)});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(core::json::to_text(r.error()), R"({"kind":"timeout","ms":300,"line":2})");
}

}  // namespace
}  // namespace corvane::script
