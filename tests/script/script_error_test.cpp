// The pure parts of the failure translation: one-line texts, stack parsing, source lines,
// thrown numbers, the log's cap and zone offsets.
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "script/sandbox.hpp"
#include "script/script_error.hpp"

namespace corvane::script {
namespace {

TEST(ScriptError, OneLineTexts) {
  struct Case {
    ScriptError e;
    std::string text;
  };
  auto code = [](std::string kind, std::string message, std::optional<std::uint32_t> line) {
    ScriptCodeError c;
    c.kind = std::move(kind);
    c.message = std::move(message);
    c.line = line;
    return ScriptError(CodeFailure{c});
  };
  // An empty message falls back to the kind, so the third case ends in "Error". Milliseconds
  // become seconds without needless decimals (1500 is 1.5 s, 30000 is 30 s), and 536,870,912 bytes
  // divided by 1,048,576 is 512 MB.
  const Case cases[] = {
      {code("CodeError", "ta.sma: the length is …", 4), "line 4: ta.sma: the length is …"},
      {code("TypeError", "x is not a function", std::nullopt), "TypeError: x is not a function"},
      {code("Error", "", 2), "line 2: Error"},
      {TimeoutFailure{1500, std::nullopt}, "ran longer than 1.5 s (the time limit); look for a loop that never ends"},
      {TimeoutFailure{30000, 7}, "ran longer than 30 s (the time limit) (line 7); look for a loop that never ends"},
      {MemoryFailure{536'870'912, std::nullopt}, "used more than 512 MB of memory (the limit)"},
      {InvalidFailure{"the code is longer than 256 KB"}, "the code is longer than 256 KB"},
      {InternalFailure{"boom"}, "the script engine failed: boom"},
  };
  for (const auto& c : cases) EXPECT_EQ(one_line(c.e), c.text);
}

TEST(ScriptError, JsonFormsWriteNullForMissingLines) {
  EXPECT_EQ(core::json::to_text(ScriptError(TimeoutFailure{2000, std::nullopt})),
            R"({"kind":"timeout","ms":2000,"line":null})");
  // The initialiser gives a frame as function, line, text, while its JSON form writes the line
  // before the function. The column is missing here and must show as null, not drop out of the
  // object.
  ScriptCodeError c{"TypeError", "m", 3, std::nullopt, "x()", {{"f", 3, "x()"}}, "log\n"};
  const std::string text = core::json::to_text(ScriptError(CodeFailure{c}));
  EXPECT_EQ(text,
            R"j({"kind":"code","error":{"kind":"TypeError","message":"m","line":3,"column":null,"text":"x()","frames":[{"line":3,"function":"f","text":"x()"}],"logs":"log\n"}})j");
  auto back = core::json::from_text<ScriptError>(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, ScriptError(CodeFailure{c}));
}

// Logs that are already there win: they are neither replaced nor extended. A timeout comes back
// unchanged, since its JSON form has no place for logs.
TEST(ScriptError, AttachLogsOnlyToACodeFailureWithoutLogs) {
  auto with = attach_logs(CodeFailure{}, "a\n");
  EXPECT_EQ(std::get<CodeFailure>(with).error.logs, "a\n");
  ScriptCodeError kept;
  kept.logs = "first\n";
  EXPECT_EQ(std::get<CodeFailure>(attach_logs(CodeFailure{kept}, "b\n")).error.logs, "first\n");
  EXPECT_EQ(attach_logs(TimeoutFailure{1000, 1}, "a\n"), ScriptError(TimeoutFailure{1000, 1}));
}

// parse_stack keeps the frames that name indicator.js with a line the script really has, in the
// order of the stack. A frame without brackets is called <module>, and the location is read from
// the last pair of brackets, so "a (b)" survives as a function name.
TEST(ScriptError, StackParsing) {
  const std::string code = "a\nb\nc\n";  // three lines: the final line feed starts none
  struct Case {
    std::string stack;
    std::vector<ParsedFrame> frames;
  };
  const Case cases[] = {
      {"    at f (indicator.js:2:5)\n    at <anonymous> (indicator.js:3)\n",
       {{"f", 2, 5}, {"<anonymous>", 3, std::nullopt}}},
      {"    at indicator.js:1:10", {{"<module>", 1, 10}}},
      {"    at ta.sma (corvane.js:120)\n    at g (indicator.js:+2:x)\n", {{"g", 2, std::nullopt}}},
      {"    at native (native)\n    at h (indicator.js:0)\n    at h (indicator.js:4)\n", {}},
      {"    at h (indicator.js:)\n    at h (indicator.js:4294967296)\n    at h (indicator.js:1a)\n", {}},
      {"at f (other.js:1)\nnot a frame\n", {}},
      {"    at a (b) (indicator.js:1)", {{"a (b)", 1, std::nullopt}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_stack(c.stack, code), c.frames) << c.stack;
  // An empty script still has a line 1.
  EXPECT_EQ(parse_stack("at indicator.js:1", ""), (std::vector<ParsedFrame>{{"<module>", 1, std::nullopt}}));
}

TEST(ScriptError, LineText) {
  const std::string code = "first\r\n   second  \n\n\tlast";
  EXPECT_EQ(line_text(code, 1), "first");
  EXPECT_EQ(line_text(code, 2), "second");
  EXPECT_EQ(line_text(code, 3), "");
  EXPECT_EQ(line_text(code, 4), "last");
  EXPECT_EQ(line_text(code, 5), "");
  EXPECT_EQ(line_text(code, std::nullopt), "");
  EXPECT_EQ(script_lines("a\r\nb\n").size(), 2u);
  EXPECT_EQ(script_lines("a\r\nb\n")[0], "a");
}

TEST(ScriptError, PlainNumbers) {
  EXPECT_EQ(plain_number(42), "42");
  EXPECT_EQ(plain_number(1.5), "1.5");
  EXPECT_EQ(plain_number(0.0000001), "0.0000001");
  EXPECT_EQ(plain_number(1e21), "1000000000000000000000");
  EXPECT_EQ(plain_number(std::nan("")), "NaN");
  EXPECT_EQ(plain_number(-INFINITY), "-inf");
  EXPECT_EQ(plain_number(INFINITY), "inf");
}

// The cap is 65,536 bytes of text, with the closing line feed on top. An é takes two bytes in
// UTF-8, so 32,768 of the 35,000 fit. Once cut is set, a later append adds nothing, and finish
// puts the note at the end.
TEST(ScriptLog, CapsAtACharacterBoundary) {
  ScriptLog log;
  std::string big;
  for (int i = 0; i < 35'000; ++i) big += "é";  // 70,000 bytes
  log.append(big);
  EXPECT_TRUE(log.cut);
  EXPECT_LE(log.text.size(), 65'537u);
  EXPECT_EQ(log.text.back(), '\n');
  EXPECT_EQ(log.text.size(), 65'537u);  // 32,768 whole characters and the line feed
  log.append("later");
  EXPECT_EQ(log.text.size(), 65'537u);
  EXPECT_TRUE(log.finish().ends_with("\n… (output cut)"));

  ScriptLog small;
  // An empty append still writes its line feed, so it shows as a blank line and is not a cut.
  small.append("");
  small.append("a");
  EXPECT_EQ(small.finish(), "\na\n");
  EXPECT_FALSE(small.cut);
}

TEST(ScriptLog, ACutThatWouldSplitTheFirstCharacterTakesNothing) {
  ScriptLog log;
  log.append(std::string(65'535, 'a'));  // 65,536 bytes with its line feed
  EXPECT_FALSE(log.cut);
  log.append("x");  // the log is now over 65,535 bytes: dropped
  EXPECT_TRUE(log.cut);
  EXPECT_EQ(log.text.size(), 65'536u);

  ScriptLog edge;
  edge.append(std::string(65'534, 'a'));  // 65,535 bytes: one more byte may go in
  edge.append("é");                       // two bytes: the cut falls inside it
  EXPECT_EQ(edge.text.size(), 65'536u);   // nothing of it, only the line feed
  EXPECT_TRUE(edge.cut);
}

TEST(ZoneOffset, ExactNamesWithDaylightSaving) {
  const double january = 1'767'268'800;  // 2026-01-01 12:00 UTC
  const double july = 1'783'080'000;     // 2026-07-03 12:00 UTC
  // The offset is local time minus UTC in seconds: five hours behind in winter, four in summer.
  EXPECT_EQ(zone_offset("America/New_York", january), -18'000);
  EXPECT_EQ(zone_offset("America/New_York", july), -14'400);
  EXPECT_EQ(zone_offset("UTC", july), 0);
  // Names must match in case too. An unknown name gives no value, which a caller can tell apart
  // from the 0 of UTC.
  EXPECT_EQ(zone_offset("america/new_york", july), std::nullopt);
  EXPECT_EQ(zone_offset("Mars/Olympus", july), std::nullopt);
  // NaN is second 0; times past the calendar give 0.
  EXPECT_EQ(zone_offset("America/New_York", std::nan("")), -18'000);
  EXPECT_EQ(zone_offset("America/New_York", 1e300), 0);
  EXPECT_EQ(zone_offset("America/New_York", -1e300), 0);
}

}  // namespace
}  // namespace corvane::script
