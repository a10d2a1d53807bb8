// Indicator declarations: the manifest the declaration reader makes, its refusals with
// their lines, and the host's reading of it.
#include "core/json/json.hpp"
#include "script/engine.hpp"
#include "script/indicator.hpp"
#include "script_calls.hpp"

namespace corvane::script {
namespace {

// A module without compute() is refused, so the declarations under test get this one. The leading
// newline keeps it off the declaration's last line.
const std::string kCompute = "\nexport function compute(bars, inputs) { return {}; }\n";

// The manifest's JSON text as the prelude writes it.
std::string manifest_json(std::string_view decl) {
  auto r = ScriptEngine::describe_indicator("export const indicator = " + std::string(decl) + ";" + kCompute,
                                            ScriptLimits::describe());
  // The error is returned as text, so a comparison shows the reason. A caller that parses the
  // result fails too, as "failed: ..." is not JSON.
  if (!r) return "failed: " + one_line(r.error());
  return r->value;
}

// Expects the code to be refused as a CodeFailure, the kind of error that carries a message, a
// line and that line's text. Code that is read, or that fails in another way, records a test
// failure and gives an empty error, so the caller's own comparison fails as well.
ScriptCodeError refusal(std::string_view code) {
  auto r = ScriptEngine::indicator_manifest(code);
  if (r) {
    ADD_FAILURE() << "read: " << core::json::to_text(*r);
    return {};
  }
  auto* c = std::get_if<CodeFailure>(&r.error());
  if (!c) {
    ADD_FAILURE() << core::json::to_text(r.error());
    return {};
  }
  return c->error;
}

// Gives the message alone, without its line; PathsFindTheirLines covers the lines.
std::string refused(std::string_view decl) {
  return refusal("export const indicator = " + std::string(decl) + ";" + kCompute).message;
}

TEST(Declaration, TheDefaultManifest) {
  // Compared as exact text, so the order of the keys and the spelling of the numbers count too.
  // One bare name is enough: 'value' becomes a line plot labelled "Value", and everything else is
  // filled in.
  EXPECT_EQ(manifest_json("{ plots: ['value'] }"),
            R"({"title":"Custom indicator","short":"Custom indicator","description":null,"placement":"pane","format":"number","range":null,"inputs":[],"plots":[{"key":"value","label":"Value","kind":"line","colorBy":null,"value":null,"valueInput":null,"shownBy":null,"default":{"color":"mist","downColor":null,"width":1.5,"line":"solid","opacity":1,"visible":true}}],"fills":[]})");
  // The same declaration again through the host's reading, where words become enum values and a
  // null description becomes an empty optional.
  auto m = ScriptEngine::indicator_manifest("export const indicator = { plots: ['value'] };" + kCompute);
  ASSERT_TRUE(m.has_value()) << one_line(m.error());
  EXPECT_EQ(m->title, "Custom indicator");
  EXPECT_EQ(m->placement, protocol::IndicatorPlacement::pane);
  EXPECT_EQ(m->format, protocol::ValueFormat::number);
  ASSERT_EQ(m->plots.size(), 1u);
  EXPECT_EQ(m->plots[0].key, "value");
  EXPECT_EQ(m->description, std::nullopt);
}

TEST(Declaration, ShapesOfPlotsAndPalette) {
  const std::string one = manifest_json("{ plots: ['value'] }");
  // A single plot may be given without its list, as a name or as an object, and gives the same
  // manifest to the byte.
  EXPECT_EQ(manifest_json("{ plots: 'value' }"), one);
  EXPECT_EQ(manifest_json("{ plots: { name: 'value' } }"), one);
  // An empty list is accepted, unlike a missing `plots`, which Refusals shows being turned down.
  EXPECT_NE(manifest_json("{ plots: [] }").find(R"("plots":[])"), std::string::npos);
  auto m = core::json::parse(manifest_json(
      "{ plots: ['a', { name: 'zero', kind: 'hline', value: 0 }, 'b', 'c', 'd', 'e', 'f'] }"));
  ASSERT_TRUE(m.has_value());
  std::string colours;
  for (auto& p : (*m)["plots"].as_array()) colours += std::string(p["default"]["color"].as_string()) + " ";
  // Lines that name no colour take theirs from a fixed order that starts over: f, the sixth line,
  // is mist again like a. The guide in second place has t3.
  EXPECT_EQ(colours, "mist t3 t2 t3 up down mist ");
  auto hline = (*m)["plots"].as_array()[1]["default"];
  // A guide is drawn thinner, dashed and fainter than a line, whose defaults are width 1.5, solid
  // and opacity 1. Here `width` comes last because the value tree sorts its keys, while the
  // prelude writes it before `line`.
  EXPECT_EQ(core::json::to_text(hline), R"({"color":"t3","downColor":null,"line":"dash","opacity":0.6,"visible":true,"width":1})");
}

TEST(Declaration, InferredInputs) {
  struct Case {
    const char* inputs;
    const char* input;  // the one input's record
  };
  // A bare default decides the type: 14 is an int with step 1, 1.5 a number with no step, 'hlc3' a
  // source, '#0af' a colour. An int without a default gets 1, or its min when it has one, so min 5
  // gives 5. An enum takes its first option. An empty label falls back to the one made from the
  // key, while inLabel: null counts as false although leaving it out of an int gives true.
  const Case cases[] = {
      {"{ length: 14 }",
       R"({"key":"length","label":"Length","type":"int","min":null,"max":null,"step":1,"options":null,"inLabel":true,"default":14})"},
      {"{ k: 1.5 }", R"({"key":"k","label":"K","type":"number","min":null,"max":null,"step":null,"options":null,"inLabel":true,"default":1.5})"},
      {"{ len: { type: 'int' } }", R"({"key":"len","label":"Len","type":"int","min":null,"max":null,"step":1,"options":null,"inLabel":true,"default":1})"},
      {"{ len: { type: 'int', min: 5 } }", R"({"key":"len","label":"Len","type":"int","min":5,"max":null,"step":1,"options":null,"inLabel":true,"default":5})"},
      {"{ src: 'hlc3' }", R"({"key":"src","label":"Src","type":"source","min":null,"max":null,"step":null,"options":null,"inLabel":false,"default":"hlc3"})"},
      {"{ c: '#0af' }", R"({"key":"c","label":"C","type":"color","min":null,"max":null,"step":null,"options":null,"inLabel":false,"default":"#0af"})"},
      {"{ on: true }", R"({"key":"on","label":"On","type":"bool","min":null,"max":null,"step":null,"options":null,"inLabel":false,"default":true})"},
      {"{ hours: '09:30-11:00' }", R"({"key":"hours","label":"Hours","type":"session","min":null,"max":null,"step":null,"options":null,"inLabel":false,"default":"09:30-11:00"})"},
      {"{ zone: 'Europe/London' }", R"({"key":"zone","label":"Zone","type":"timezone","min":null,"max":null,"step":null,"options":null,"inLabel":false,"default":"Europe/London"})"},
      {"{ mode: { options: ['fast', 'slow'] } }", R"({"key":"mode","label":"Mode","type":"enum","min":null,"max":null,"step":null,"options":[{"value":"fast","label":"Fast"},{"value":"slow","label":"Slow"}],"inLabel":false,"default":"fast"})"},
      {"{ fastLength: { default: 3, label: '', inLabel: null } }", R"({"key":"fastLength","label":"Fast length","type":"int","min":null,"max":null,"step":1,"options":null,"inLabel":false,"default":3})"},
      {"{ myVWAP: 1, rsi_len: 2 }", nullptr},
  };
  for (const auto& c : cases) {
    auto m = core::json::parse(manifest_json(std::string("{ plots: ['v'], inputs: ") + c.inputs + " }"));
    ASSERT_TRUE(m.has_value()) << c.inputs;
    auto& inputs = (*m)["inputs"].as_array();
    // The row without a record checks only the labels made from keys: a capital after a small
    // letter or an underscore starts a new word, and only the first word keeps a capital, so
    // myVWAP gives "My vwap".
    if (!c.input) {
      EXPECT_EQ(inputs[0]["label"].as_string(), "My vwap");
      EXPECT_EQ(inputs[1]["label"].as_string(), "Rsi len");
      continue;
    }
    // The value tree orders keys; compare through the prelude's own text instead.
    const std::string text = manifest_json(std::string("{ plots: ['v'], inputs: ") + c.inputs + " }");
    // A substring search is enough, since the record is written whole, from its opening to its
    // closing brace, inside the manifest's text.
    EXPECT_NE(text.find(c.input), std::string::npos) << c.inputs << "\n" << text;
  }
}

TEST(Declaration, Refusals) {
  struct Case {
    std::string decl;
    std::string message;
  };
  // Kept apart because the message would otherwise hide which zone the row is about.
  const std::string zone_note = " is not a time zone (an IANA name such as 'America/New_York', 'Europe/London' or 'UTC')";
  // Some rows sit right at a rule's edge. The refused input name has 33 characters, one over the
  // limit. 'teal' as a bare input is not taken for a colour, so the message asks for a default or
  // a type, whereas '#xyz' is read as a colour because of its # and then refused as one. Unknown
  // fields are reported together, as in "colour, x". A range of [1, 1] fails because low must be
  // strictly below high.
  const Case cases[] = {
      {"{ plots: [{ name: 'zero', kind: 'hline', value: 0 }] }", "plots needs at least one line or histogram besides its guides"},
      {"{ plots: ['v'], inputs: { len: { type: 'int', default: 2.5 } } }", "inputs.len: an int input's default is a whole number, not 2.5"},
      {"{ plots: ['v'], inputs: { hours: '25:00-26:00' } }", "inputs.hours: '25:00-26:00' is not a time of day"},
      {"{ plots: ['v'], inputs: { c: 'teal' } }",
       "inputs.c: give a default (a number, true or false, a price such as 'close', hours such as '09:30-11:00', a time zone such as 'Europe/London') or a type"},
      {"{ plots: ['v'], inputs: { c: '#xyz' } }",
       "inputs.c: '#xyz' is not a colour (use #rrggbb or one of mist, t1, t2, t3, t4, up, down, brass, teal)"},
      {"{ plots: ['v'], inputs: { z: { type: 'timezone', default: 'Mars/Olympus' } } }", "inputs.z: 'Mars/Olympus'" + zone_note},
      {"{ plots: ['v'], inputs: { a_2345678901234567890123456789012: 1 } }",
       "input 'a_2345678901234567890123456789012' is not a valid name (letters, digits and _, up to 32, not starting with a digit)"},
      {"{ plots: ['v'], inputs: { n: { type: 'int', default: 1, min: 2 } } }", "inputs.n: default 1 is below min 2"},
      {"{ plots: ['v'], inputs: { n: { default: 9, max: 5 } } }", "inputs.n: default 9 is above max 5"},
      {"{ plots: ['v'], inputs: { n: { type: 'int', default: null } } }", "inputs.n.default must be a number, not null"},
      {"{ plots: ['v'], inputs: { b: { type: 'bool', default: 1 } } }", "inputs.b: a bool input's default is true or false, not 1"},
      {"{ plots: ['v'], inputs: { s: { type: 'source', default: 'vwap' } } }",
       "inputs.s: a source is one of open, high, low, close, hl2, hlc3, ohlc4, not 'vwap'"},
      {"{ plots: ['v'], inputs: { e: { type: 'enum' } } }", "inputs.e: an enum input lists its options"},
      {"{ plots: ['v'], inputs: { e: { options: [''] } } }", "inputs.e: options are strings, or { value, label }"},
      {"{ plots: ['v'], inputs: { e: { options: ['a'], default: 'b' } } }", "inputs.e: default 'b' is not one of its options"},
      {"{ plots: ['v'], inputs: { e: { type: 'text' } } }",
       "inputs.e.type is 'int', 'number', 'bool', 'source', 'enum', 'color', 'session' or 'timezone', not 'text'"},
      {"{ plots: ['v'], inputs: { e: { deflt: 1 } } }",
       "inputs.e has unknown fields: deflt (it takes type, default, min, max, step, options, label, inLabel)"},
      {"{ plots: ['v'], colour: 1, x: 2 }",
       "indicator has unknown fields: colour, x (it takes title, short, description, placement, format, range, inputs, plots, fills)"},
      {"{ }",
       "declare what compute() returns: plots: ['value'] or plots: [{ name: 'value', … }] (plots: [] for an indicator that only draws lines, labels and boxes)"},
      {"{ plots: 3 }", "plots is a list of plots"},
      {"{ plots: [3] }", "each plot is a name or an object ({ name: 'value' }), not 3"},
      {"{ plots: ['v', 'v'] }", "two plots are named 'v'"},
      {"{ plots: [{ name: 'v', style: 'dotted' }] }", "plot 'v' style is 'solid', 'dash' or 'dot', not 'dotted'"},
      {"{ plots: ['v', { name: 'h', kind: 'hline' }] }", "hline 'h' needs a value or a valueInput"},
      {"{ plots: ['v', { name: 'h', kind: 'hline', valueInput: 'on' }], inputs: { on: true } }",
       "hline 'h': valueInput must name a number input"},
      {"{ plots: [{ name: 'v', shownBy: 'n' }], inputs: { n: 1 } }", "plot 'v': shownBy must name a bool input"},
      {"{ plots: [{ name: 'v', width: 'x' }] }", "plot 'v' width must be a number, not 'x'"},
      {"{ plots: [{ name: 'v', color: 'red' }] }",
       "plot 'v': 'red' is not a colour (use #rrggbb or one of mist, t1, t2, t3, t4, up, down, brass, teal)"},
      {"{ plots: ['v'], fills: {} }", "fills is a list of { from: plot, to: plot }"},
      {"{ plots: ['v'], fills: [{ from: 'v', to: 'w' }] }", "each fill names two plots: { from: 'upper', to: 'lower' }"},
      {"{ plots: ['v'], title: '  ' }", "title is a non-empty string"},
      {"{ plots: ['v'], short: 3 }", "short is a non-empty string"},
      {"{ plots: ['v'], placement: 'top' }", "placement is 'overlay' (on the price) or 'pane' (its own pane), not 'top'"},
      {"{ plots: ['v'], format: 'pct' }", "format is 'price', 'number' or 'volume', not 'pct'"},
      {"{ plots: ['v'], range: [0] }", "range is [low, high]"},
      {"{ plots: ['v'], range: [0, 'x'] }", "range high must be a number, not 'x'"},
      {"{ plots: ['v'], range: [1, 1] }", "range's low must be below its high"},
      {"{ plots: ['v'], inputs: [] }", "inputs is an object of input name to its default or its declaration"},
      {"{ plots: ['v'], description: 3 }", "description is a string"},
      {"[1]", "indicator is an object ({ title, inputs, plots, … }), not an array of 1"},
  };
  // EXPECT rather than ASSERT, so one wrong message does not hide the rows after it.
  for (const auto& c : cases) EXPECT_EQ(refused(c.decl), c.message) << c.decl;

  std::string many = "{ plots: ['v'], inputs: {";
  // Names i0 to i24 make 25 inputs, one over the limit. The trailing comma is legal in a
  // JavaScript object.
  for (int i = 0; i < 25; ++i) many += fmt::format(" i{}: 1,", i);
  EXPECT_EQ(refused(many + " } }"), "at most 24 inputs");
  std::string plots = "{ plots: [";
  // Names p0 to p16 make 17 plots, again one too many.
  for (int i = 0; i < 17; ++i) plots += fmt::format("'p{}',", i);
  EXPECT_EQ(refused(plots + "] }"), "at most 16 plots");
  // These two call refusal() directly, because refused() would supply both the declaration and
  // compute(), and here one of them has to be absent.
  EXPECT_EQ(refusal("export function compute() {}").message,
            "declare the indicator: export const indicator = { title: 'My indicator', plots: ['value'] }");
  EXPECT_EQ(refusal("export const indicator = { plots: ['v'] };").message,
            "define the computation: export function compute(bars, inputs) { return { value: … } }");
}

TEST(Declaration, LimitsOnCountsAndLengths) {
  // 24 inputs, one with a 32-character name, are read.
  std::string inputs = "{";
  // i0 to i22 are 23 inputs, and the long name added below makes the 24th. With Refusals this pins
  // the limit from both sides.
  for (int i = 0; i < 23; ++i) inputs += fmt::format(" i{}: 1,", i);
  inputs += " a_234567890123456789012345678901: 1 }";
  auto m = core::json::parse(manifest_json("{ plots: ['v'], inputs: " + inputs + " }"));
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ((*m)["inputs"].as_array().size(), 24u);
  // Ten fills keep eight; the ninth and tenth are not even checked.
  std::string fills = "[";
  for (int i = 0; i < 8; ++i) fills += "{ from: 'a', to: 'b' },";
  // Neither entry is a valid fill, so reading them at all would refuse the whole declaration.
  fills += "3, { bad: 1 }]";
  auto f = core::json::parse(manifest_json("{ plots: ['a', 'b'], fills: " + fills + " }"));
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ((*f)["fills"].as_array().size(), 8u);
  // Fill keys count from 1, so index 7 is "fill8". The eight identical fills are all kept, and
  // their keys differ by position alone.
  EXPECT_EQ((*f)["fills"].as_array()[7]["key"].as_string(), "fill8");
  EXPECT_EQ((*f)["fills"].as_array()[0]["label"].as_string(), "a to b");
  // Titles cut at 64 UTF-16 units, never inside a surrogate pair; descriptions collapsed.
  auto t = core::json::parse(manifest_json("{ plots: ['v'], title: 'x'.repeat(70), description: '  two \\n  words  ' }"));
  ASSERT_TRUE(t.has_value());
  // 70 characters go in and 64 remain: a long title is shortened, not refused.
  EXPECT_EQ((*t)["title"].as_string(), std::string(64, 'x'));
  EXPECT_EQ((*t)["description"].as_string(), "two words");
  // The emoji takes two UTF-16 units, so the title has 63 + 2 = 65. A cut at 64 would leave half
  // of the pair; the whole emoji is dropped instead and 63 characters remain.
  auto s = ScriptEngine::indicator_manifest("export const indicator = { plots: ['v'], title: 'x'.repeat(63) + '😀' };" + kCompute);
  ASSERT_TRUE(s.has_value()) << one_line(s.error());
  EXPECT_EQ(s->title, std::string(63, 'x'));
  // An empty description reads as none, whereas a blank title is refused.
  auto e = core::json::parse(manifest_json("{ plots: ['v'], description: '' }"));
  EXPECT_TRUE((*e)["description"].is_null());
}

TEST(Declaration, DescriptionFromTheLeadingComment) {
  const std::string comment = "/**\n * Opening range,\n * breakout.\n */\n";
  const std::string body = "export const indicator = { plots: ['v'] };" + kCompute;
  struct Case {
    std::string code;
    std::optional<std::string> description;
  };
  // Only a block comment that comes first, with nothing but white space before it, is used; a
  // statement or a // note ahead of it leaves the description empty. The stars are stripped and
  // the lines joined with single spaces. A blank comment gives no description rather than an empty
  // one.
  const Case cases[] = {
      {comment + body, "Opening range, breakout."},
      {"\n\n  " + comment + body, "Opening range, breakout."},
      {"const x = 1;\n" + comment + body, std::nullopt},
      {"// note\n" + comment + body, std::nullopt},
      {"/*   */\n" + body, std::nullopt},
  };
  for (const auto& c : cases) {
    auto m = ScriptEngine::indicator_manifest(c.code);
    ASSERT_TRUE(m.has_value()) << one_line(m.error());
    EXPECT_EQ(m->description, c.description) << c.code;
  }
  // A description in the declaration wins over the leading comment.
  auto given = ScriptEngine::indicator_manifest(comment + "export const indicator = { plots: ['v'], description: 'mine' };" + kCompute);
  EXPECT_EQ(given->description, "mine");
}

TEST(Declaration, PathsFindTheirLines) {
  const std::string code =
      "// a reader\n"
      "\n"
      "export const indicator = {\n"
      "  plots: ['v'],\n"
      "  inputs: {\n"
      "    fast: { type: 'int', default: 2.5 },\n"
      "  },\n"
      "};\n" + kCompute;
  auto e = refusal(code);
  EXPECT_EQ(e.kind, "CodeError");
  EXPECT_EQ(e.line, 6u);
  // The text of the line comes without its indentation.
  EXPECT_EQ(e.text, "fast: { type: 'int', default: 2.5 },");
  EXPECT_EQ(one_line(CodeFailure{e}), "line 6: inputs.fast: an int input's default is a whole number, not 2.5");
  // A name that is not found leaves the search at the last one that was: there is no `slow`, so
  // the answer is the line of `inputs`.
  EXPECT_EQ(line_of_path(code, {"inputs", "slow"}), 5u);
  // An empty path gives the line of the indicator itself.
  EXPECT_EQ(line_of_path(code, {}), 3u);
  // An empty step is passed over, and the search goes on with the next name.
  EXPECT_EQ(line_of_path(code, {"", "inputs"}), 5u);
  // A quoted key counts as the indicator too, so its line is found even inside another object.
  EXPECT_EQ(line_of_path("const x = {\n  'indicator': 1,\n};", {}), 2u);
  // Without an indicator to start from there is no line, whatever the path says.
  EXPECT_EQ(line_of_path("const x = 1;", {"inputs"}), std::nullopt);
  EXPECT_EQ(line_of_path("", {}), std::nullopt);
  // Limits that fail without a path have no line.
  EXPECT_EQ(refusal("export const indicator = {\n  plots: ['v', 'v'],\n};" + kCompute).line, 2u);
}

TEST(Declaration, DeclaresName) {
  struct Case {
    const char* line;
    bool declares;
  };
  // A name counts when a colon follows it, with or without spaces between, or when it stands in
  // quotes. It must also be a whole identifier: a letter, $ or _ just before it rules it out, as
  // in slowfast, $fast and _fast, while a dot or a space does not.
  const Case cases[] = {{"fast: 1", true},     {"  fast : 1", true},  {"'fast'", true},     {"\"fast\"", true},
                        {"slowfast: 1", false}, {"$fast: 1", false},  {"fast = 1", false},  {"fast", false},
                        {"x, fast:", true},     {"_fast: 1", false}, {"a.fast: 1", true}};
  for (const auto& c : cases) EXPECT_EQ(declares_name(c.line, "fast"), c.declares) << c.line;
}

TEST(Declaration, CodeSizeLimit) {
  // Ends in an open // comment, so the padding added next is part of the comment and cannot change
  // what the code means.
  std::string code = "export const indicator = { plots: ['v'] };" + kCompute + "//";
  // Fills the code to exactly kMaxCodeBytes, which is still accepted; the single extra byte below
  // is what gets it refused.
  code += std::string(kMaxCodeBytes - code.size(), 'x');
  EXPECT_TRUE(ScriptEngine::indicator_manifest(code).has_value());
  auto r = ScriptEngine::indicator_manifest(code + "x");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(one_line(r.error()), "the code is longer than 256 KB");
}

}  // namespace
}  // namespace corvane::script
