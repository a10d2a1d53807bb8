// Drawing objects: the draw library's shapes, checks and handles, and the host's reading.
#include "core/json/json.hpp"
#include "script/engine.hpp"
#include "script_calls.hpp"

namespace corvane::script {
namespace {

ScriptBars two_bars() {
  ScriptBars b;
  // Two bars 60 seconds apart. LineShapes uses the first time as its `t` and a point half a second
  // after the second as its `u`.
  b.time = {1'797'461'880, 1'797'461'940};
  b.open = b.high = b.low = b.close = {1, 2};
  b.volume = {1, 1};
  return b;
}

// Under the run's memory limit; the time limit is generous so that a loaded machine
// cannot turn these into timeouts.
std::expected<IndicatorRun, ScriptError> drawing(std::string_view body) {
  return ScriptEngine::run_indicator("export const indicator = { plots: [] };\nexport function compute(bars) {\n" +
                                         std::string(body) + "\n}\n",
                                     two_bars(), {}, {ScriptLimits::run().memory, std::chrono::seconds(60)});
}

std::string objects_json(std::string_view body) {
  auto r = drawing(body);
  return r ? core::json::to_text(r->objects) : "failed: " + one_line(r.error());
}

std::string failure(std::string_view body) {
  auto r = drawing(body);
  // A script that unexpectedly succeeds gives "ran", which matches no expected message.
  return r ? "ran" : one_line(r.error());
}

TEST(Drawing, LineShapes) {
  const char* t = "const t = 1797461880, u = 1797461940.5;\n";
  struct Case {
    const char* call;
    const char* line;
  };
  // Without an end a line has a null time2, and price2 repeats price1. The options may follow any
  // of the positional arguments and win over them: time2: t replaces u. Widths are held between
  // 0.5 and 4, so 10 becomes 4 and 0.1 becomes 0.5. Times turn from seconds into nanoseconds, so
  // the .5 of u ends as 500000000. An empty label becomes null.
  const Case cases[] = {
      {"draw.line(t, 5)",
       R"({"time1":1797461880000000000,"price1":5.0,"time2":null,"price2":5.0,"color":null,"width":1.0,"line":"solid","extend":"none","label":null})"},
      {"draw.line(t, 5, { price2: 6 })",
       R"({"time1":1797461880000000000,"price1":5.0,"time2":null,"price2":6.0,"color":null,"width":1.0,"line":"solid","extend":"none","label":null})"},
      {"draw.line(t, 5, u, 7, { time2: t, width: 10, style: 'dash', label: '  high  of  day ', labelColor: 'up' })",
       R"({"time1":1797461880000000000,"price1":5.0,"time2":1797461880000000000,"price2":7.0,"color":null,"width":4.0,"line":"dash","extend":"none","label":{"text":"high of day","at":"end","side":"above","color":"up"}})"},
      {"draw.line(t, 5, u)",
       R"({"time1":1797461880000000000,"price1":5.0,"time2":1797461940500000000,"price2":5.0,"color":null,"width":1.0,"line":"solid","extend":"none","label":null})"},
      {"draw.line(t, 5, undefined, { width: 0.1, label: '' })",
       R"({"time1":1797461880000000000,"price1":5.0,"time2":null,"price2":5.0,"color":null,"width":0.5,"line":"solid","extend":"none","label":null})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(objects_json(std::string(t) + c.call + ";"), std::string(R"({"lines":[)") + c.line + R"(],"labels":[],"boxes":[]})")
        << c.call;
  }
}

TEST(Drawing, LabelsAndBoxes) {
  // Boxes and labels differ from lines here: a box keeps width 0, where a line stops at 0.5, and a
  // label with empty text is still an object. Opacity 2 is brought down to 1.
  EXPECT_EQ(objects_json("draw.label(1e8, 2, '  two   words ', { size: 'large', side: 'at' });\n"
                         "draw.label(1e8, 2, '');\n"
                         "draw.box(1e8, 1, null, 2, { width: 0, opacity: 2, fill: '#112233' });"),
            R"({"lines":[],"labels":[{"time":100000000000000000,"price":2.0,"text":"two words","color":null,"size":"large","side":"at"},{"time":100000000000000000,"price":2.0,"text":"","color":null,"size":"normal","side":"above"}],"boxes":[{"time1":100000000000000000,"price1":1.0,"time2":null,"price2":2.0,"color":null,"width":0.0,"line":"solid","fill":"#112233","opacity":1.0,"extend":"none","label":null}]})");
  auto r = drawing("draw.label(1e8, 0, 'x'.repeat(150));");
  ASSERT_TRUE(r.has_value());
  // Label text longer than 100 characters is cut, not refused.
  EXPECT_EQ(r->objects.labels[0].text, std::string(100, 'x'));
}

TEST(Drawing, Refusals) {
  struct Case {
    const char* body;
    const char* text;
  };
  const Case cases[] = {
      {"draw.line(1797461880000, 1);", "line 3: line.time1 is 1797461880000: a time is UTC seconds, as in bars.time (bars.time[i] for bar i)"},
      {"draw.line(1e11, 1);", "line 3: line.time1 is 100000000000: a time is UTC seconds, as in bars.time (bars.time[i] for bar i)"},
      {"draw.line('x', 1);", "line 3: line.time1 is a bar time (bars.time[i], UTC seconds), not 'x'"},
      {"draw.box(1e8, 1, 1e8 + 60);", "line 3: box.price2 must be a number, not undefined"},
      {"draw.line(1e8, 1, { colour: 'up' });",
       "line 3: draw.line: no option 'colour'; the options are time2, price2, color, width, style, extend, label, labelAt, labelSide, labelColor"},
      {"draw.label(1e8, 1, 'a', 3);", "line 3: draw.label: the options are an object ({ color: 'mist' }), not 3"},
      {"draw.line(1e8, 1, 1e8, new Float64Array(1));", "line 3: draw.line: the options are an object ({ color: 'mist' }), not an array of 1"},
      {"draw.label(1e8, 1, 5);", "line 3: label.text is a string, not 5"},
      {"draw.line(1e8, 1, { style: 'dotted' });", "line 3: line.style is 'solid', 'dash' or 'dot', not 'dotted'"},
      {"draw.line(1e8, 1, { color: 'red' });",
       "line 3: line.color: 'red' is not a colour (use #rrggbb or one of mist, t1, t2, t3, t4, up, down, brass, teal)"},
      {"const l = draw.line(1e8, 1);\nl.foo = 1;",
       "line 4: a line has no 'foo'; it has time1, price1, time2, price2, color, style, extend, label, labelAt, labelSide, labelColor, width"},
      {"const l = draw.line(1e8, 1);\ndelete l.color;", "line 4: line.color cannot be deleted; delete() takes the line off the chart"},
      {"const l = draw.line(1e8, 1);\nl.width = 'wide';", "line 4: line.width must be a number, not 'wide'"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.body), c.text) << c.body;
  // Calls the engine directly, because drawing() would put the code inside compute(). Here the
  // call sits at the top level and runs before there are any bars.
  auto outside = ScriptEngine::run_indicator(
      "draw.line(1e8, 1);\nexport const indicator = { plots: [] };\nexport function compute() {}", two_bars(), {},
      ScriptLimits::run());
  ASSERT_FALSE(outside.has_value());
  EXPECT_EQ(one_line(outside.error()), "line 1: draw.line() draws from inside compute(bars, inputs), where the bars are known");
}

TEST(Drawing, Handles) {
  // Writes to a handle after the call still reach the result, as time2 and style show. Reading an
  // unknown name gives undefined, although assigning one is refused. Printing the handle must not
  // disturb it.
  EXPECT_EQ(objects_json("const l = draw.line(1e8, 1);\nl.time2 = 2e8; l.style = 'dash';\n"
                         "if (l.kind !== 'line' || !('delete' in l) || l.foo !== undefined) throw new Error('handle');\n"
                         "console.log(JSON.stringify(l));"),
            R"({"lines":[{"time1":100000000000000000,"price1":1.0,"time2":200000000000000000,"price2":1.0,"color":null,"width":1.0,"line":"dash","extend":"none","label":null}],"labels":[],"boxes":[]})");
  auto r = drawing("const l = draw.line(1e8, 1);\nconsole.log(JSON.stringify({...l}));");
  ASSERT_TRUE(r.has_value());
  // A spread copies the fields as the script knows them: times in seconds, `style` instead of
  // `line`, and the label's settings as separate fields.
  EXPECT_EQ(r->logs,
            R"({"time1":100000000,"price1":1,"time2":null,"price2":1,"color":null,"style":"solid","extend":"none","label":null,"labelAt":"end","labelSide":"above","labelColor":null,"width":1})"
            "\n");
  // Deleting everything leaves no objects.
  EXPECT_EQ(objects_json("const a = draw.line(1e8, 1), b = draw.label(1e8, 1, 'x');\na.delete(); b.delete(); b.delete();"),
            R"({"lines":[],"labels":[],"boxes":[]})");
}

TEST(Drawing, TheNewest500OfAKindAreKept) {
  // Prices run from 0 to 500, so the 501st line pushes out the one at 0. Deleting that line's
  // handle afterwards removes nothing more: 500 remain, from 1 to 500. Labels are counted apart
  // from lines.
  auto r = drawing("const hs = [];\nfor (let i = 0; i < 501; i++) hs.push(draw.line(1e8 + i, i));\nhs[0].delete();\n"
                   "for (let i = 0; i < 10; i++) draw.label(1e8, i, 'l' + i);");
  ASSERT_TRUE(r.has_value()) << one_line(r.error());
  ASSERT_EQ(r->objects.lines.size(), 500u);
  EXPECT_EQ(r->objects.lines.front().price1, 1);
  EXPECT_EQ(r->objects.lines.back().price1, 500);
  EXPECT_EQ(r->objects.labels.size(), 10u);
  // Deleting 10 of 500 and drawing 10 more evicts nothing.
  auto d = drawing("const hs = [];\nfor (let i = 0; i < 500; i++) hs.push(draw.line(1e8, i));\n"
                   "for (let i = 0; i < 10; i++) hs[i].delete();\nfor (let i = 0; i < 10; i++) draw.line(1e8, 1000 + i);");
  ASSERT_TRUE(d.has_value());
  ASSERT_EQ(d->objects.lines.size(), 500u);
  // The lines at 0 to 9 were deleted, so the oldest left is 10; an eviction would have moved the
  // front further.
  EXPECT_EQ(d->objects.lines.front().price1, 10);
  // A line per bar over many bars holds 500 at a time.
  auto many = drawing("for (let i = 0; i < 3000; i++) draw.line(1e8 + i, i);");
  ASSERT_TRUE(many.has_value()) << one_line(many.error());
  // Of prices 0 to 2999 the last 500 stay, which start at 2500.
  EXPECT_EQ(many->objects.lines.front().price1, 2500);
}

TEST(Drawing, HostTimes) {
  // Seconds become whole nanoseconds, so 1.5 gives 1500000000. Null times, absent fields and the
  // entry that is no object stay as they are, and 1e300 is held at the largest 64-bit integer
  // instead of overflowing.
  core::json::Value v = *core::json::parse(R"([{"time1":1.5,"time2":null},{"time1":-0.25},3,{"time1":1e300}])");
  object_times_to_ns(v, {"time1", "time2"});
  EXPECT_EQ(core::json::to_text(v), R"([{"time1":1500000000,"time2":null},{"time1":-250000000},3,{"time1":9223372036854775807}])");
  auto bad = read_objects(R"({"lines":[{"time1":1,"price1":1.0,"price2":1.0,"width":9,"line":"solid","extend":"none"}]})");
  ASSERT_FALSE(bad.has_value());
  // Unreadable objects are reported as a failure of the engine, not as an error on a line of the
  // script.
  EXPECT_TRUE(one_line(bad.error()).starts_with("the script engine failed: the lines, labels and boxes are unreadable: "));
  // Each of the three lists may be absent.
  EXPECT_TRUE(read_objects("{}").has_value());
}

}  // namespace
}  // namespace corvane::script
