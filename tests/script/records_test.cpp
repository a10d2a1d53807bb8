// Record runs: a level-file reader over one file's text.
#include "script_calls.hpp"

namespace corvane::script {
namespace {

using namespace testing;

TEST(Records, ReadsColumnsAndLogs) {
  auto a = answer("export function records(text, file) {\n  console.log('reading', file.name);\n"
                  "  return { time: [1, 2], level: text.split(','), value: new Float64Array([1, NaN]),"
                  " instrument: 'ESH7', skip: undefined, f: () => 1 };\n}",
                  "a,b", "levels.csv");
  // Keys come out sorted. The undefined column and the function are left out without an error, and
  // NaN in a typed array becomes null.
  EXPECT_EQ(core::json::to_text(a.value),
            R"({"instrument":"ESH7","level":["a","b"],"time":[1,2],"value":[1,null]})");
  EXPECT_EQ(a.logs, "reading levels.csv\n");
}

TEST(Records, RefusesWhatIsNotAReader) {
  struct Case {
    std::string code;
    std::string message;
  };
  // A missing export and an export that is no function get the same advice. The other rows do run,
  // and are refused for their result: arrays, typed arrays and null need checks of their own,
  // since typeof calls each of them an object.
  const Case cases[] = {
      {"export const x = 1;",
       "define the reader: export function records(text, file) { return { time, instrument, level, value } }"},
      {"export const records = 3;",
       "define the reader: export function records(text, file) { return { time, instrument, level, value } }"},
      {"export function records() { return [1, 2, 3]; }", "records() returned an array of 3, not an object of columns"},
      {"export function records() { return null; }", "records() returned null, not an object of columns"},
      {"export function records() { return 'x'; }", "records() returned 'x', not an object of columns"},
      {"export function records() { return new Float64Array(3); }",
       "records() returned an array of 3, not an object of columns"},
  };
  for (const auto& c : cases) {
    auto e = code_failure(c.code);
    EXPECT_EQ(e.kind, "CodeError") << c.code;
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(one_line(CodeFailure{e}), c.message);  // thrown by the prelude: no user line
  }
}

TEST(Records, FileIsFrozen) {
  auto e = code_failure("export function records(text, file) {\n  file.name = 'x';\n  return {};\n}");
  EXPECT_EQ(e.kind, "TypeError");
  EXPECT_EQ(e.line, 2u);
}

TEST(Records, NestingLimitOfTheResult) {
  // Builds a script whose loop wraps the number 1 in the given number of arrays, which keeps the
  // source short at any depth.
  auto nested = [](int depth) {
    return "export function records() { let v = 1; for (let i = 0; i < " + std::to_string(depth) +
           "; i++) v = [v]; return {v}; }";
  };
  // The outer object and 126 arrays inside it: 127 levels read.
  auto ok = ScriptEngine::records(nested(126), "", "f", ScriptLimits::research());
  ASSERT_TRUE(ok.has_value()) << one_line(ok.error());
  // One array more makes 128 levels, the first depth to be refused.
  auto refused = ScriptEngine::records(nested(127), "", "f", ScriptLimits::research());
  ASSERT_FALSE(refused.has_value());
  // The script itself ran to its end; what failed was reading its result on the host's side. That
  // is why this is an internal failure and not a CodeFailure with a user line.
  const auto* internal = std::get_if<InternalFailure>(&refused.error());
  ASSERT_NE(internal, nullptr);
  // Only the start is compared, so the test does not depend on the position the JSON reader adds
  // after the line.
  EXPECT_TRUE(internal->message.starts_with("records() returned something unreadable: recursion limit exceeded at line 1"))
      << internal->message;
}

// The time limit runs from the engine's start, the prelude's setup included: a limit
// far above what that setup takes on a loaded machine, so the stop lands in the loop.
TEST(Records, AReaderThatNeverReturnsTimesOut) {
  ScriptError e = failure("export function records() {\n  for (;;) Math.abs(1);\n}",
                          {67'108'864, std::chrono::milliseconds(2000)});
  EXPECT_EQ(core::json::to_text(e), R"({"kind":"timeout","ms":2000,"line":2})");
}

TEST(Records, SandboxDescriptionAndEngineName) {
  auto d = ScriptEngine::sandbox_description();
  EXPECT_EQ(d[0], "JavaScript in an embedded QuickJS engine, inside Corvane's runtime: nothing to install");
  EXPECT_EQ(d[1], "only the language and the indicator API: no imports, files, network, timers or processes");
  // The numbers are those of the run limits, 67,108,864 bytes and 2000 ms, written out as text.
  // Changing those limits means changing this sentence too.
  EXPECT_EQ(d[2], "each run in a fresh engine with 64 MB of memory and 2 s of time");
  // Names the engine's release exactly, so moving to another one fails here. Other expectations,
  // such as the error wording and the missing column, hang on that release as well.
  EXPECT_EQ(ScriptEngine::engine_name(), "QuickJS 2021-03-27");
}

}  // namespace
}  // namespace corvane::script
