// The sandbox's limits and failure translation, through a running engine.
#include <atomic>
#include <functional>
#include <thread>

#include "script/sandbox.hpp"
#include "script/messages.hpp"
#include "script_calls.hpp"

namespace corvane::script {
namespace {

using namespace testing;

// 64 * 1024 * 1024 bytes, the figure that memory failures report as their limit.
constexpr std::uint64_t k64Mib = 67'108'864;

// One failing script with both forms of its error. The name becomes part of the test's name, so it
// must be unique and use only letters, digits and underscores.
struct Row {
  const char* name;
  std::string code;
  std::string json;  // the ScriptError's JSON form
  std::string text;  // its one-line text
};

class Refused : public ::testing::TestWithParam<Row> {};

// Runs once per row under the default limits of failure(), which the rows show to be 2000 ms and
// 64 MB. Both forms are taken from the same error, so they cannot come from two different runs.
TEST_P(Refused, UnderRunLimits) {
  const Row& row = GetParam();
  ScriptError e = failure(row.code);
  EXPECT_EQ(core::json::to_text(e), row.json);
  EXPECT_EQ(one_line(e), row.text);
}

// Doubled braces are fmt's way of writing one. The line is passed as text so that it can be a
// number or null without quotes. Nothing is escaped, so a message or source line with a double
// quote in it would give broken JSON.
std::string code_json(std::string_view kind, std::string_view message, std::string_view line,
                      std::string_view text, std::string_view frames = "[]") {
  return fmt::format(R"({{"kind":"code","error":{{"kind":"{}","message":"{}","line":{},"column":null,"text":"{}","frames":{},"logs":""}}}})",
                     kind, message, line, text, frames);
}

const std::string kRecursion = "Maximum call stack size exceeded (a function that calls itself without end?)";
const std::string kTimeout1 = "ran longer than 2 s (the time limit) (line 1); look for a loop that never ends";

// The timeout rows cover a try/catch that would swallow the stop, and work done inside the
// engine's own built-ins, where no script statement runs. The typed arrays take 800,000 bytes
// each, so the 84th passes 64 MB, while 'x'.repeat(2**29) asks for 512 MB at once. A thrown value
// that is no Error has no stack, hence the null line and empty frames; text and numbers are
// quoted, other values only named by type.
INSTANTIATE_TEST_SUITE_P(
    Table, Refused,
    ::testing::Values(
        Row{"endless_loop", reader("for(;;){}"), R"({"kind":"timeout","ms":2000,"line":1})", kTimeout1},
        Row{"loop_catching_everything", reader("for(;;){ try { for(;;){} } catch (e) {} }"),
            R"({"kind":"timeout","ms":2000,"line":1})", kTimeout1},
        Row{"backtracking_regex", reader("/^(a+)+$/.test('a'.repeat(32) + 'b')"),
            R"({"kind":"timeout","ms":2000,"line":1})", kTimeout1},
        Row{"index_of_huge_array_like", reader("new Array(2**32 - 1).indexOf(1)"),
            R"({"kind":"timeout","ms":2000,"line":1})", kTimeout1},
        Row{"includes_over_huge_array_like", reader("Array.prototype.includes.call({length: 2**53 - 1}, 1)"),
            R"({"kind":"timeout","ms":2000,"line":1})", kTimeout1},
        Row{"typed_arrays_without_end", reader("const a = []; for(;;) a.push(new Float64Array(1e5))"),
            R"({"kind":"memory","limit":67108864,"line":1})",
            "used more than 64 MB of memory (the limit) (line 1)"},
        Row{"huge_string", reader("'x'.repeat(2**29)"), R"({"kind":"memory","limit":67108864,"line":1})",
            "used more than 64 MB of memory (the limit) (line 1)"},
        Row{"thrown_string", reader("throw 'bad'"), code_json("Error", "bad", "null", ""), "Error: bad"},
        Row{"thrown_number", reader("throw 42"), code_json("Error", "42", "null", ""), "Error: 42"},
        Row{"thrown_fraction", reader("throw 0.0000001"), code_json("Error", "0.0000001", "null", ""),
            "Error: 0.0000001"},
        Row{"thrown_null", reader("throw null"), code_json("Error", "a null was thrown", "null", ""),
            "Error: a null was thrown"},
        Row{"thrown_object", reader("throw {}"), code_json("Error", "a object was thrown", "null", ""),
            "Error: a object was thrown"},
        Row{"thrown_class", reader("throw class {}"), code_json("Error", "a constructor was thrown", "null", ""),
            "Error: a constructor was thrown"},
        Row{"thrown_array", reader("throw [1]"), code_json("Error", "a array was thrown", "null", ""),
            "Error: a array was thrown"},
        Row{"import", reader("// one\n// two\nimport x from 'y'"),
            code_json("ReferenceError", std::string(msg::kImports), "3", "import x from 'y'"),
            "line 3: ReferenceError: " + std::string(msg::kImports)},
        Row{"atomics_wait", reader("const a = new Int32Array(new SharedArrayBuffer(4));\nAtomics.wait(a, 0, 0)"),
            code_json("TypeError", "cannot block in this thread", "2", "Atomics.wait(a, 0, 0)",
                      R"j([{"line":2,"function":"<anonymous>","text":"Atomics.wait(a, 0, 0)"}])j"),
            "line 2: TypeError: cannot block in this thread"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Sandbox, RecursionPastTheStackIsARangeErrorWithAHint) {
  // Two ways to run out of stack: a script function calling itself, and the engine's JSON parser
  // descending into a million brackets. Both must end as the same RangeError. Each is a single
  // line, so the quoted text equals the whole statement.
  for (std::string top : {"function f(){return f()+1}; f()", "JSON.parse('['.repeat(1e6))"}) {
    SCOPED_TRACE(top);
    auto e = code_failure(reader(top));
    EXPECT_EQ(e.kind, "RangeError");
    EXPECT_EQ(e.message, kRecursion);
    EXPECT_EQ(e.line, 1u);
    EXPECT_EQ(e.text, top);
    // Asserted because front() on an empty list is undefined behaviour.
    ASSERT_FALSE(e.frames.empty());
    EXPECT_EQ(e.frames.front().line, 1u);
    EXPECT_EQ(one_line(CodeFailure{e}), "line 1: RangeError: " + kRecursion);
  }
}

TEST(Sandbox, DeclarationLimitsNameOneSecond) {
  ScriptError e = failure(reader("for(;;){}"), ScriptLimits::describe());
  EXPECT_EQ(core::json::to_text(e), R"({"kind":"timeout","ms":1000,"line":1})");
  EXPECT_EQ(one_line(e), "ran longer than 1 s (the time limit) (line 1); look for a loop that never ends");
}

TEST(Sandbox, CodeSizeLimitBeforeAnyEngine) {
  // Ends in an open comment, so that padding of any length leaves the code valid and only its size
  // changes.
  std::string head = "export function records() { return {ok: 1}; }\n//";
  // Fills the code up to exactly 262,144 bytes, which is 256 * 1024 and still accepted. One byte
  // more is refused, so the limit is inclusive.
  std::string exact = head + std::string(kMaxCodeBytes - head.size(), 'x');
  ASSERT_EQ(exact.size(), 262'144u);
  EXPECT_EQ(core::json::to_text(answer(exact).value), R"({"ok":1})");
  ScriptError e = failure(exact + "x");
  EXPECT_EQ(core::json::to_text(e), R"({"kind":"invalid","message":"the code is longer than 256 KB"})");
  EXPECT_EQ(one_line(e), "the code is longer than 256 KB");
  // Refused before an engine exists: make() answers without one.
  auto sb = Sandbox::make(exact + "x", ScriptLimits::run());
  ASSERT_FALSE(sb.has_value());
}

// The smallest memory limit under which `code` loads with `prelude`.
std::uint64_t smallest_limit(std::string_view code, std::string_view prelude) {
  // The search relies on a limit that works staying enough when raised. The upper end, 64 MB, is
  // never tried itself, so it is also the answer when nothing below it loads.
  std::uint64_t lo = 1, hi = 64ull << 20;
  while (lo < hi) {
    // Rounds down and therefore stays below hi, so the range shrinks each time. From 2^26 that
    // takes about 26 fresh engines.
    std::uint64_t mid = lo + (hi - lo) / 2;
    auto sb = Sandbox::make(code, {mid, std::chrono::seconds(2)}, {}, prelude);
    // Making the sandbox and loading the code can each run out of memory, and both have to
    // succeed.
    bool ok = sb && (*sb)->load().has_value();
    if (ok) hi = mid; else lo = mid + 1;
  }
  return lo;
}

TEST(Sandbox, LimitTheBareEngineFitsButThePreludeDoesNot) {
  const std::string code = reader("");
  std::uint64_t bare = smallest_limit(code, "");
  std::uint64_t full = smallest_limit(code, kPreludeText);
  // Must hold before the next step: the numbers are unsigned, and full - bare would wrap round if
  // bare were larger.
  ASSERT_LT(bare, full);
  // Halfway between the two, so the engine starts but the prelude cannot finish. No user code has
  // run by then, which is why the failure has a null line.
  const std::uint64_t limit = bare + (full - bare) / 2;
  ScriptError e = failure(code, {limit, std::chrono::seconds(2)});
  EXPECT_EQ(core::json::to_text(e), fmt::format(R"({{"kind":"memory","limit":{},"line":null}})", limit));
}

TEST(Sandbox, SyntaxErrorHasItsLineAndAModuleFrame) {
  auto e = code_failure("// 1\n// 2\n// 3\n// 4\nlet x = ;\n");
  EXPECT_EQ(e.kind, "SyntaxError");
  EXPECT_EQ(e.line, 5u);
  // This release writes stack lines without a column.
  EXPECT_EQ(e.column, std::nullopt);
  EXPECT_EQ(e.text, "let x = ;");
  ASSERT_EQ(e.frames.size(), 1u);
  EXPECT_EQ(e.frames[0], (ScriptFrame{"<module>", 5, "let x = ;"}));
}

TEST(Sandbox, FramesRunOutermostFirstWithTheInnermostLine) {
  auto e = code_failure("function inner() {\n  null.x;\n}\nfunction outer() { inner(); }\nouter();\n"
                        "export function records() { return {}; }");
  EXPECT_EQ(e.kind, "TypeError");
  EXPECT_EQ(e.line, 2u);
  EXPECT_EQ(e.text, "null.x;");
  // The indexing below needs all three frames.
  ASSERT_EQ(e.frames.size(), 3u);
  EXPECT_EQ(e.frames[0].line, 5u);
  EXPECT_EQ(e.frames[1], (ScriptFrame{"outer", 4, "function outer() { inner(); }"}));
  EXPECT_EQ(e.frames[2], (ScriptFrame{"inner", 2, "null.x;"}));
  EXPECT_EQ(one_line(CodeFailure{e}), "line 2: TypeError: cannot read property 'x' of null");
}

// A failure's texts are kept to 4 KiB each, whatever size the script made them.
TEST(Sandbox, AnErrorOfAnySizeIsKeptTo4KiB) {
  // The limit counts 4096 bytes of text; the ellipsis comes on top and takes three more.
  const std::string cut = std::string(4096, 'e') + "\u2026";
  // Thirty million characters fit under the 64 MB limit, so this ends as the script's own error
  // and not as a memory failure. The cut then happens when the failure is built.
  auto thrown = code_failure("throw new Error('e'.repeat(30000000));\nexport function records() { return {}; }");
  EXPECT_EQ(thrown.kind, "Error");
  EXPECT_EQ(thrown.message, cut);
  EXPECT_EQ(thrown.line, 1u);
  auto text = code_failure("throw 'e'.repeat(10000);\nexport function records() { return {}; }");
  EXPECT_EQ(text.message, cut);
  // The kind is the error's name, which a script can set to anything, so it needs the same cut as
  // the message.
  auto named = code_failure("const e = new Error('m'); e.name = 'e'.repeat(5000); throw e;\n"
                            "export function records() { return {}; }");
  EXPECT_EQ(named.kind, cut);
  EXPECT_EQ(named.message, "m");
  // The line quoted is kept to 4 KiB as well.
  auto line = code_failure("null.x; // " + std::string(5000, 'c') + "\nexport function records() { return {}; }");
  EXPECT_EQ(line.text.size(), 4096 + std::string("\u2026").size());
  EXPECT_EQ(one_line(CodeFailure{thrown}), "line 1: Error: " + cut);
}

TEST(Sandbox, LogsComeBackOnlyInACodeFailure) {
  // A code failure has a logs field. The timeout below logs the same text first, yet its JSON
  // holds only kind, time and line.
  auto e = code_failure(reader("console.log('before');\nnull.x"));
  EXPECT_EQ(e.logs, "before\n");
  ScriptError t = failure(reader("console.log('before');\nfunction spin(x) {\n  for (;;) x = Math.abs(x);\n}\nspin(0);"),
                          {k64Mib, std::chrono::milliseconds(1500)});
  EXPECT_EQ(core::json::to_text(t), R"({"kind":"timeout","ms":1500,"line":3})");
  EXPECT_EQ(one_line(t), "ran longer than 1.5 s (the time limit) (line 3); look for a loop that never ends");
}

TEST(Sandbox, ManyFailingCallsOnFourThreadsThenAGoodOne) {
  // Long enough for the prelude under a loaded sanitizer build, so that the limit always
  // passes inside the user's line.
  const ScriptLimits quick{k64Mib, std::chrono::milliseconds(250)};
  // The rows that must not time out get a generous time, so that a loaded machine cannot
  // turn them into timeouts; the timeout row's line is checked by the table above.
  const ScriptLimits small{8u << 20, std::chrono::seconds(60)};
  // The full memory with ample time, for rows that must end by their own error.
  const ScriptLimits roomy{k64Mib, std::chrono::seconds(60)};
  struct Case {
    std::string code;
    ScriptLimits limits;
    // Empty accepts any code failure and "timeout" any timeout, whatever its line; anything else
    // is compared as the exact JSON.
    std::string json;
  };
  const std::vector<Case> cases = {
      {reader("const a = []; for(;;) a.push(new Float64Array(1e4))"), small,
       R"({"kind":"memory","limit":8388608,"line":1})"},
      {reader("throw 'bad'"), roomy, code_json("Error", "bad", "null", "")},
      {reader("throw null"), roomy, code_json("Error", "a null was thrown", "null", "")},
      {reader("import x from 'y'"), roomy, code_json("ReferenceError", std::string(msg::kImports), "1", "import x from 'y'")},
      {reader("/^(a+)+$/.test('a'.repeat(32) + 'b')"), quick, "timeout"},
      {reader("null.x"), roomy, ""},
  };
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread takes t by value because the loop goes on changing it. The rest is captured by
    // reference, which is sound only because the threads are joined before those variables go
    // away.
    threads.emplace_back([&, t] {
      // Each thread starts at its own number and steps by 4, so the 1000 runs are shared out 250
      // each without overlap. With six cases, threads 0 and 2 meet the even rows and threads 1 and
      // 3 the odd ones, so each row runs on two threads.
      for (int i = t; i < 1000; i += 4) {
        const Case& c = cases[static_cast<std::size_t>(i) % cases.size()];
        auto r = ScriptEngine::records(c.code, "", "f", c.limits);
        // Success is ruled out first, since error() may only be read on a failure.
        const bool as_expected =
            !r && (c.json.empty()       ? std::holds_alternative<CodeFailure>(r.error())
                   : c.json == "timeout" ? std::holds_alternative<TimeoutFailure>(r.error())
                                         : core::json::to_text(r.error()) == c.json);
        if (!as_expected) {
          // The counter's old value is 0 for just one thread, so only the first surprise is
          // printed and a broken build does not flood the output.
          if (wrong++ == 0) ADD_FAILURE() << (r ? "ran" : core::json::to_text(r.error())) << " for " << c.code;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  // After a thousand failed runs a new engine must still start and answer in the same process.
  EXPECT_EQ(returned("return {a: 1};"), R"({"a":1})");
}

}  // namespace
}  // namespace corvane::script

namespace corvane::script {
namespace {

using namespace testing;

// Every limit from a few bytes up to what the reader needs ends in a memory failure or an
// answer: never a crash, a leak or another kind. (This release cannot undo a half-made
// object after a refused small allocation; the sandbox's allocator keeps it from that.)
// The fine sweep runs under a prelude of a few lines, so that each limit costs a small
// parse and the band where the context, the parse, the run and the answer each meet the
// limit is crossed every few dozen bytes; a coarse sweep does the same through the
// records entry and its library.
TEST(Sandbox, EveryLimitEndsCleanly) {
  const std::string code = reader("const a = [1, 2, 3].map(x => ({x}));", "return {n: a.length};");
  // The least the records call needs: an object under the name the host looks for, whose method
  // calls the reader and returns its result as JSON text.
  const std::string_view small_prelude =
      "globalThis.__corvane = {records(entry, text, name) {\n"
      "  const out = entry(text, name);\n"
      "  return JSON.stringify(out);\n"
      "}};\n";
  struct Sweep {
    std::uint64_t step, end;
    std::function<std::expected<std::string, ScriptError>(const ScriptLimits&)> run;
  };
  // The fine sweep tries 1,238 limits 97 bytes apart, and the coarse one 42 limits. Each end must
  // lie above what its run needs, or no answer would be seen.
  const Sweep sweeps[] = {
      {97, 120'000,
       [&](const ScriptLimits& limits) -> std::expected<std::string, ScriptError> {
         auto sb = Sandbox::make(code, limits, {}, small_prelude);
         if (!sb) return std::unexpected(sb.error());
         if (auto loaded = (*sb)->load(); !loaded) return std::unexpected(loaded.error());
         static constexpr std::string_view kExports[] = {"records"};
         // Passed by position as the reader's text and file name, matching the last two parameters
         // of the small prelude's method.
         const std::string_view texts[] = {"", "f"};
         return (*sb)->call_text("records", kExports, texts);
       }},
      {10'007, 420'000,
       [&](const ScriptLimits& limits) -> std::expected<std::string, ScriptError> {
         auto r = ScriptEngine::records(code, "", "f", limits);
         if (!r) return std::unexpected(r.error());
         return core::json::to_text(r->value);
       }},
  };
  for (const auto& sweep : sweeps) {
    int memory = 0, answered = 0;
    for (std::uint64_t limit = 1; limit < sweep.end; limit += sweep.step) {
      // A minute per run keeps time out of it, so a slow machine cannot turn a memory failure into
      // a timeout.
      auto r = sweep.run({limit, std::chrono::seconds(60)});
      if (r) {
        ++answered;
        // The whole answer is compared, so a limit that merely shortened the result would not pass
        // as a success.
        EXPECT_EQ(*r, R"({"n":3})") << limit;
        continue;
      }
      ++memory;
      ASSERT_TRUE(std::holds_alternative<MemoryFailure>(r.error())) << limit << ": " << core::json::to_text(r.error());
    }
    // Both counts must be above zero, which shows that the sweep really crossed from too little
    // memory to enough.
    EXPECT_GT(memory, 0) << "step " << sweep.step;
    EXPECT_GT(answered, 0) << "step " << sweep.step;
  }
}

TEST(Sandbox, ACaughtMemoryFailureStillEndsTheRun) {
  // The script catches the refused 512 MB string and carries on with a loop. The run must still be
  // reported as out of memory, so a try/catch cannot hide that the limit was hit.
  ScriptError e = failure(reader("let caught = false;\ntry { 'x'.repeat(2**29) } catch (e) { caught = true }\nfor (let i = 0; i < 1e6; i++) {}"));
  ASSERT_TRUE(std::holds_alternative<MemoryFailure>(e)) << core::json::to_text(e);
  EXPECT_EQ(std::get<MemoryFailure>(e).limit, k64Mib);
}

}  // namespace
}  // namespace corvane::script
