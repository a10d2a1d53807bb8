// The prelude's frame: natives gone, hidden globals, the log formatting, and its own
// references to the built-ins.
#include "script_calls.hpp"

namespace corvane::script {
namespace {

using namespace testing;

TEST(Prelude, NativesAreGoneAndTheGlobalsHidden) {
  // In JavaScript typeof answers "undefined" for a name that does not exist instead of throwing,
  // so one script can probe them all. The empty keys list shows that the remaining globals are
  // there but not enumerable. The answer's JSON has its keys in sorted order, not in the order the
  // script wrote them.
  EXPECT_EQ(returned("return {log: typeof __log, zone: typeof __zoneOffset, bars: typeof __barOffsets,"
                     " smooth: typeof __smooth, days: typeof __days, window: typeof __window, ta: typeof ta, session: typeof session, draw: typeof draw,"
                     " console: typeof console, corvane: typeof __corvane, keys: Object.keys(globalThis)};"),
            R"({"bars":"undefined","console":"object","corvane":"object","days":"undefined","draw":"object","keys":[],"log":"undefined","session":"object","smooth":"undefined","ta":"object","window":"undefined","zone":"undefined"})");
  // Strict module code cannot replace or delete them.
  for (std::string stmt : {"console = 1", "ta = 1", "delete globalThis.draw", "__corvane.records = null",
                           "console.log = null"}) {
    SCOPED_TRACE(stmt);
    auto e = code_failure(reader(stmt));
    EXPECT_EQ(e.kind, "TypeError");
    EXPECT_EQ(e.line, 1u);
  }
  // Catching the TypeError gains the script nothing: the assignment did not happen, and
  // console.log is still a function.
  EXPECT_EQ(returned("try { console = 1 } catch (e) {} return {same: typeof console.log};"), R"({"same":"function"})");
}

TEST(Prelude, ConsoleFormatsEachValue) {
  struct Case {
    const char* args;
    const char* line;
  };
  // A string is bare as an argument but quoted inside an array. Three levels of nesting are
  // written out and the fourth becomes an ellipsis. Arrays and objects both stop after 20 entries,
  // but only the array counts the rest: 25 items leave "5 more".
  const Case cases[] = {
      {"'a', 1, 'b'", "a 1 b"},
      {"['x']", R"(["x"])"},
      {"{a: {b: {c: {d: 1}}}}", "{ a: { b: { c: {…} } } }"},
      {"[[[[1]]]]", "[[[[…]]]]"},
      {"Array.from({length: 25}, (_, i) => i)",
       "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, … 5 more]"},
      {"{}", "{  }"},
      {"new TypeError('m')", "TypeError: m"},
      {"() => 1", "[function anonymous]"},
      {"function named() {}", "[function named]"},
      {"new Float64Array([1.5, NaN])", "[1.5, NaN]"},
      {"null, undefined, true, 10n", "null undefined true 10"},
      {"Symbol('s')", "{  }"},
      {"Object.fromEntries(Array.from({length: 21}, (_, i) => ['k' + i, i]))",
       "{ k0: 0, k1: 1, k2: 2, k3: 3, k4: 4, k5: 5, k6: 6, k7: 7, k8: 8, k9: 9, k10: 10, k11: 11, k12: 12, k13: "
       "13, k14: 14, k15: 15, k16: 16, k17: 17, k18: 18, k19: 19, … }"},
      {"", ""},
  };
  for (const auto& c : cases) {
    // The arguments are pasted into the call as source text, so the empty row is a call without
    // arguments, which still logs a line break.
    auto a = answer(reader(std::string("console.info(") + c.args + ");"));
    EXPECT_EQ(a.logs, std::string(c.line) + "\n") << c.args;
  }
}

TEST(Prelude, ALongMessageIsCutAndMarked) {
  // Each é takes two bytes in UTF-8, so the message is 70,000 bytes although it has only 35,000
  // characters. The limit counts bytes.
  auto a = answer(reader("console.log('é'.repeat(35000)); console.log('dropped');"));
  EXPECT_TRUE(a.logs.ends_with("\n… (output cut)"));
  // That is 65,536 bytes of text, one line break and the marker. Nothing may follow the marker, so
  // the second message is lost.
  EXPECT_EQ(a.logs.size(), 65'537u + std::string_view("… (output cut)").size());
  EXPECT_EQ(a.logs.find("dropped"), std::string::npos);
}

TEST(Prelude, KeepsItsOwnBuiltIns) {
  // A module that breaks the built-ins the prelude uses breaks only itself.
  const std::string top =
      "JSON.stringify = () => { throw new Error('mine') };\n"
      "Array.prototype.join = () => 'mine';\n"
      "Array.prototype.push = () => 0;\n"
      "Object.freeze = (x) => x;\n"
      "Reflect.apply = () => 'mine';\n"
      "ArrayBuffer.isView = () => false;\n";
  // The replacements run while the module loads, before records() is called, so the prelude must
  // have taken its references earlier. With the module's own join the log would contain 'mine',
  // and with its isView the typed array would not be recognised.
  auto a = answer(reader(top, "console.log('a', [1, 2]); return {v: new Float64Array([1, NaN]), file};"), "", "n.csv");
  EXPECT_EQ(core::json::to_text(a.value), R"({"file":{"name":"n.csv"},"v":[1,null]})");
  EXPECT_EQ(a.logs, "a [1, 2]\n");
}

}  // namespace
}  // namespace corvane::script
