/*
 * Exercises the path a JSON input takes through a typed tool: it is read into a handler's input
 * struct, the handler coroutine runs, and the result is written back as JSON or returned as an
 * error. Small handlers defined here count their runs or answer what a test sets, so a test can
 * tell a refusal made while reading from one made by the handler. A helper drives each coroutine
 * to its end on its own event loop, so the tests read as plain synchronous code. The remaining
 * tests cover the specs and descriptors built from a tool's name and risk, the error forms, and
 * the registry that accepts, refuses and lists tools.
 */
#include <atomic>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "host/tool.hpp"
#include "host/tool_registry.hpp"

namespace corvane::host {
namespace {

namespace json = core::json;
using boost::asio::awaitable;

struct CandlesInput {
  std::string instrument;
  std::uint32_t count = 100;
};
// Built once on first call and handed out by reference, so the record lives as long as the
// program. The default of 100 keeps count out of the schema's required list and fills it when the
// input omits it.
const json::Record& json_decl(json::Tag<CandlesInput>) {
  static const json::Record r = json::record<CandlesInput>("CandlesInput")
                                    .field("instrument", &CandlesInput::instrument)
                                    .field("count", &CandlesInput::count)
                                    .defaulted(100);
  return r;
}
struct CandlesOutput {
  std::uint32_t bars = 0;
};
const json::Record& json_decl(json::Tag<CandlesOutput>) {
  static const json::Record r = json::record<CandlesOutput>("CandlesOutput").field("bars", &CandlesOutput::bars);
  return r;
}

// Echoes count back as bars, which lets a test see in the output which value the input reading
// produced.
struct Candles {
  using Input = CandlesInput;
  using Output = CandlesOutput;
  // Tools hold their handlers through a pointer to const and run is const, so the counter has to
  // be mutable to be raised there.
  mutable std::atomic<int> runs{0};
  // The input is taken by value, so it lives in the coroutine frame and does not depend on the
  // caller's copy.
  awaitable<ToolResult<CandlesOutput>> run(CandlesInput in, ToolContext&) const {
    ++runs;
    co_return CandlesOutput{in.count};
  }
};

// An input whose fields are declared out of byte order, with an optional and a default.
struct PlaceInput {
  std::uint32_t qty = 1;
  std::string instrument;
  std::optional<std::string> note;
};
// The order of the field calls is part of what the tests check: an array input is matched by
// position, so [2,"ES",null] gives qty 2, instrument ES and no note. Moving a field here changes
// that meaning and the field list in the unknown-field message.
const json::Record& json_decl(json::Tag<PlaceInput>) {
  static const json::Record r = json::record<PlaceInput>("PlaceInput")
                                    .field("qty", &PlaceInput::qty)
                                    .defaulted(1)
                                    .field("instrument", &PlaceInput::instrument)
                                    .field("note", &PlaceInput::note)
                                    .refuse_unknown();
  return r;
}
struct NoInput {};
// A record without fields that still refuses unknown ones: {} and [] read, while {"a":1} and [1]
// do not.
const json::Record& json_decl(json::Tag<NoInput>) {
  static const json::Record r = json::record<NoInput>("NoInput").refuse_unknown();
  return r;
}

// An output value that its writer refuses.
struct Unwritable {};
}  // namespace
}  // namespace corvane::host

// A specialization has to be declared in a namespace that encloses the primary template, so the
// host namespaces are closed above and reopened below. It also has to come before the PlaceOutput
// record, whose extra field needs this codec.
template <>
struct corvane::core::json::Codec<corvane::host::Unwritable> {
  static Status read(Source&, corvane::host::Unwritable&) { return {}; }
  static void write(Writer& w, const corvane::host::Unwritable&) {
    // This text comes back in the tool's error, behind the prefix "output serialization failed: ".
    w.refuse("a value of this kind cannot be written");
    w.null();
  }
  // In JSON Schema, true accepts every value, so describing the output still works although
  // writing such a value is refused.
  static Value schema(SchemaGen&) { return Value(true); }
};

namespace corvane::host {
namespace {
// The extra field stays empty in ordinary runs and is written as null; giving it a value is what
// makes the whole output fail to write.
struct PlaceOutput {
  std::string id;
  std::optional<Unwritable> extra;
};
const json::Record& json_decl(json::Tag<PlaceOutput>) {
  static const json::Record r =
      json::record<PlaceOutput>("PlaceOutput").field("id", &PlaceOutput::id).field("extra", &PlaceOutput::extra);
  return r;
}

// Answers what the test sets: an output (with a summary worded from it) or an error.
struct Place {
  using Input = PlaceInput;
  using Output = PlaceOutput;
  // Raised before the error check in run, so a call that answers with an error counts as a run
  // too.
  mutable std::atomic<int> runs{0};
  // A test sets this and the flag below through its own non-const pointer to the handler that the
  // tool holds as const.
  std::optional<ToolErrorInfo> fail;
  bool unwritable = false;
  awaitable<ToolResult<PlaceOutput>> run(PlaceInput in, ToolContext&) const {
    ++runs;
    // The error is copied out, so fail stays set for later calls until the test resets it.
    if (fail) co_return std::unexpected(*fail);
    // Joins instrument and quantity: ES with qty 2 gives the id "ES-2".
    PlaceOutput out{in.instrument + "-" + std::to_string(in.qty), std::nullopt};
    if (unwritable) out.extra = Unwritable{};
    co_return out;
  }
  // Only ids that start with ES get a summary: "ES-1" becomes "placed ES-1", while "NQ-1" gives
  // none. That covers both the worded and the absent case with one handler.
  std::optional<std::string> summary(const PlaceOutput& out) const {
    if (out.id.starts_with("ES")) return "placed " + out.id;
    return std::nullopt;
  }
};

// Uses the same empty record for input and output, to cover tools that take and return no fields.
struct Nothing {
  using Input = NoInput;
  using Output = NoInput;
  mutable std::atomic<int> runs{0};
  awaitable<ToolResult<NoInput>> run(NoInput, ToolContext&) const {
    ++runs;
    co_return NoInput{};
  }
};

// Refuses every call in words that quote its input whole.
struct Echo {
  using Input = PlaceInput;
  using Output = PlaceOutput;
  // An absent note is quoted as empty text, leaving "()" in the message. Quoting the input whole
  // leaves any shortening to the code that calls the handler.
  awaitable<ToolResult<PlaceOutput>> run(PlaceInput in, ToolContext&) const {
    co_return std::unexpected(ToolErrorInfo(ToolErrorCode::not_found,
                                            "no " + in.instrument + " here (" + in.note.value_or("") + ")"));
  }
};

// For tests that look only at the spec, the descriptor or the registry, where any handler will do.
std::shared_ptr<Tool> tool(ToolSpec spec) { return make_tool(std::move(spec), std::make_shared<const Candles>()); }
// Fixes the title and a read risk so that only the name varies; the category then follows from the
// name.
std::shared_ptr<Tool> tool(std::string name) { return tool(ToolSpec::make(std::move(name), "T", ToolRisk::read)); }

// The adapter hands the context to the handler and never touches it; these handlers do
// not either, so any address will do.
ToolContext& no_context() {
  static int storage;
  return *reinterpret_cast<ToolContext*>(&storage);
}

// Runs one coroutine to its end on a private io_context. The lambda refers to the argument and the
// result slot by reference, which holds because both outlive io.run(), and that call returns once
// no work is left. The optional lets T be a type without a default constructor.
template <class T>
T run_sync(awaitable<T> a) {
  boost::asio::io_context io;
  std::optional<T> out;
  boost::asio::co_spawn(io, [&]() -> awaitable<void> { out.emplace(co_await std::move(a)); }, boost::asio::detached);
  io.run();
  return std::move(*out);
}

// The category is the part of the name before the dot. Idempotent starts out true for the read
// risk and false for modify and financial, and with_idempotent overrides that.
TEST(ToolSpec, DefaultsFollowTheNameAndTheRisk) {
  auto s = ToolSpec::make("journal.save_day", "Save day", ToolRisk::read);
  EXPECT_EQ(s.category, "journal");
  EXPECT_EQ(s.description, "");
  EXPECT_EQ(s.timeout_ms, 30000u);
  EXPECT_TRUE(s.idempotent);
  EXPECT_FALSE(s.user_only || s.always_confirm || s.confirm_changes || s.quiet || s.hidden);
  EXPECT_FALSE(s.rate_limit || s.icon || s.result_view || s.activity_label);
  EXPECT_TRUE(s.invalidates.empty() && s.redact.empty());
  EXPECT_FALSE(ToolSpec::make("alerts.create", "x", ToolRisk::modify).idempotent);
  EXPECT_FALSE(ToolSpec::make("orders.submit", "x", ToolRisk::financial).idempotent);
  EXPECT_TRUE(ToolSpec::make("alerts.pause", "x", ToolRisk::modify).with_idempotent(true).idempotent);
}

// Dots turn into underscores, so two different tool names can map to one MCP name; the registry
// test on refusals builds on this. A name without a dot is its own category.
TEST(ToolSpec, McpNameAndCategory) {
  EXPECT_EQ(mcp_tool_name("chart.set_symbol"), "chart_set_symbol");
  EXPECT_EQ(mcp_tool_name("orders.submit"), "orders_submit");
  EXPECT_EQ(mcp_tool_name("plain"), "plain");
  EXPECT_EQ(tool_category("market.get_candles"), "market");
  EXPECT_EQ(tool_category("plain"), "plain");
}

TEST(ToolDescriptor, WritesAllElevenKeysAndEveryHint) {
  auto t = tool("market.get_candles");
  json::Value v = json::to_value(t->descriptor());
  std::vector<std::string> keys;
  for (const auto& [k, _] : v.as_object()) keys.push_back(k);
  // The keys are expected in byte order, which is the order the object is iterated in, not the
  // order a descriptor's fields are declared in.
  EXPECT_EQ(keys, (std::vector<std::string>{"category", "description", "idempotent", "inputSchema", "mcpName", "name",
                                            "outputSchema", "risk", "title", "uiHints", "userOnly"}));
  // Hints that were not set are written as null rather than left out, so a reader finds the same
  // four keys each time.
  EXPECT_EQ(json::print(*v.find("uiHints")), R"({"activityLabel":null,"hidden":false,"icon":null,"resultView":null})");
  EXPECT_EQ(v.find("mcpName")->as_string(), "market_get_candles");
  EXPECT_EQ(v.find("risk")->as_string(), "read");
  const json::Value* required = v.find("inputSchema")->find("required");
  ASSERT_TRUE(required);
  EXPECT_EQ(json::print(*required), R"(["instrument"])");  // count has a default
}

TEST(ToolErrorInfo, JsonAndTextForms) {
  EXPECT_EQ(json::to_text(ToolErrorInfo(ToolErrorCode::stale, "gone")),
            R"({"code":"stale","message":"gone","details":null,"retryable":false})");
  // Details are set twice on purpose: the second call replaces the first, so the 1 is gone and
  // only {"a":2} is written.
  EXPECT_EQ(json::to_text(ToolErrorInfo(ToolErrorCode::rejected, "no").with_retryable(true).with_details(json::Value(1)).with_details(
                json::Object{{"a", 2}})),
            R"({"code":"rejected","message":"no","details":{"a":2},"retryable":true})");
  EXPECT_EQ(ToolErrorInfo(ToolErrorCode::outcome_unknown, "check orders").to_string(), "OutcomeUnknown: check orders");
  // Walks the codes by number from 0 to 13 and reads each text back. A code numbered above 13 is
  // not covered until this bound is raised.
  for (int c = 0; c <= 13; ++c) {
    auto code = static_cast<ToolErrorCode>(c);
    // The bare text is wrapped in quotes because a code is read from a JSON string.
    auto back = json::from_text<ToolErrorCode>("\"" + std::string(tool_error_code_text(code)) + "\"");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, code);
  }
  auto positioned = ToolErrorInfo::from_json_error(json::Error("missing field `x`", 1, 7));
  EXPECT_EQ(positioned.code, ToolErrorCode::invalid_input);
  EXPECT_FALSE(positioned.retryable);
  EXPECT_EQ(positioned.message, "missing field `x` at line 1 column 7");
  EXPECT_EQ(ToolErrorInfo::from_json_error(json::Error("missing field `x`")).message, "missing field `x`");
}

TEST(TypedTool, BadInputIsRefusedBeforeTheHandlerRuns) {
  auto handler = std::make_shared<const Candles>();
  auto t = make_tool(ToolSpec::make("market.get_candles", "Candles", ToolRisk::read), handler);
  // A number where a string is expected: well-formed JSON that does not fit the input record.
  json::Value wrong = json::Object{{"instrument", 5}};
  auto parsed = t->parse_input(wrong);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().code, ToolErrorCode::invalid_input);
  auto ran = run_sync(t->run(wrong, no_context()));
  ASSERT_FALSE(ran);
  // Running must give the very error that parsing alone gives, so a caller can validate first and
  // rely on the same answer.
  EXPECT_EQ(ran.error(), parsed.error());
  EXPECT_EQ(handler->runs.load(), 0);

  auto ok = run_sync(t->run(json::Object{{"instrument", "ES"}}, no_context()));
  ASSERT_TRUE(ok);
  // The input left count out, so 100 bars shows that the default reached the handler.
  EXPECT_EQ(json::print(ok->output), R"({"bars":100})");
  EXPECT_EQ(ok->summary, std::nullopt) << "a handler that words nothing leaves no summary";
  EXPECT_EQ(handler->runs.load(), 1);
}

// Every operation reads the input the same way, so one table covers validation and the
// three hooks; the handler never runs on input that does not read.
TEST(TypedTool, InputReading) {
  // The test keeps its own pointer to each handler besides the one given to the tool, to read the
  // run counters at the end.
  auto place = std::make_shared<Place>();
  auto nothing = std::make_shared<Nothing>();
  auto place_tool = make_tool(ToolSpec::make("orders.place", "Place", ToolRisk::modify), std::shared_ptr<const Place>(place));
  auto nothing_tool = make_tool(ToolSpec::make("x.nothing", "N", ToolRisk::read), std::shared_ptr<const Nothing>(nothing));
  struct Case {
    // Not owned: the shared pointers above keep the tools alive for as long as the table is used.
    const Tool* tool;
    std::string input;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {place_tool.get(), "null", "invalid input: invalid type: null, expected struct PlaceInput"},
      {place_tool.get(), "true", "invalid input: invalid type: boolean `true`, expected struct PlaceInput"},
      {place_tool.get(), "5", "invalid input: invalid type: integer `5`, expected struct PlaceInput"},
      {place_tool.get(), R"("x")", "invalid input: invalid type: string \"x\", expected struct PlaceInput"},
      {place_tool.get(), R"({"qty":2})", "invalid input: missing field `instrument`"},
      {place_tool.get(), R"({"instrument":"ES","side":"buy"})",
       "invalid input: unknown field `side`, expected one of `qty`, `instrument`, `note`"},
      {place_tool.get(), "[2]", "invalid input: invalid length 1, expected struct PlaceInput with 3 elements"},
      {place_tool.get(), R"([2,"ES",null])", ""},
      {nothing_tool.get(), "{}", ""},
      {nothing_tool.get(), "[]", ""},
      {nothing_tool.get(), R"({"a":1})", "invalid input: unknown field `a`, there are no fields"},
      {nothing_tool.get(), "[1]", "invalid input: invalid length 1, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // The parse result is used unchecked, so each input in the table has to be well-formed JSON.
    // The rows test the shape of a value, not its syntax.
    const json::Value input = *json::parse(c.input);
    auto parsed = c.tool->parse_input(input);
    auto preview = run_sync(c.tool->preview(input, no_context()));
    auto recheck = run_sync(c.tool->recheck(input, no_context()));
    auto target = run_sync(c.tool->target(input, no_context()));
    // Accepted rows stop before run is called, which is what lets both run counters be expected as
    // zero after the loop.
    if (c.error.empty()) {
      EXPECT_TRUE(parsed && preview && recheck && target);
      continue;
    }
    ASSERT_FALSE(parsed);
    const ToolErrorInfo expected(ToolErrorCode::invalid_input, c.error);
    EXPECT_EQ(parsed.error().message, c.error);
    EXPECT_EQ(parsed.error(), expected) << "no details, not retryable";
    ASSERT_FALSE(preview || recheck || target);
    EXPECT_EQ(preview.error(), expected);
    EXPECT_EQ(recheck.error(), expected);
    EXPECT_EQ(target.error(), expected);
    auto ran = run_sync(c.tool->run(input, no_context()));
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error(), expected);
  }
  // Zero means that validating, previewing, rechecking and targeting accepted inputs did not run
  // the handler, nor did running refused ones.
  EXPECT_EQ(place->runs.load(), 0);
  EXPECT_EQ(nothing->runs.load(), 0);

  // The array form fills the fields in declaration order.
  auto ran = run_sync(place_tool->run(*json::parse(R"([2,"ES",null])"), no_context()));
  ASSERT_TRUE(ran);
  EXPECT_EQ(json::print(ran->output), R"({"extra":null,"id":"ES-2"})");
}

// Every text of an input is bounded (256 bytes for an id, 64 KiB for any other text) as
// the input schema says, and an error quotes at most 200 characters of any of them.
TEST(TypedTool, InputTextsAreBoundedAndErrorsQuoteThemBriefly) {
  auto t = make_tool(ToolSpec::make("orders.place", "Place", ToolRisk::modify), std::make_shared<const Echo>());
  const auto& props = *t->descriptor().input_schema.find("properties");
  EXPECT_EQ(json::to_text(*props.find("instrument")->find("maxLength")), "256");
  EXPECT_EQ(json::to_text(*props.find("note")->find("maxLength")), "65536");

  // Builds texts of exact lengths. Different letters tell the two fields apart in a clipped
  // message, and qty is left out because it has a default.
  const auto input = [](std::size_t instrument, std::size_t note) {
    return json::Value(json::Object{{"instrument", std::string(instrument, 'i')}, {"note", std::string(note, 'n')}});
  };
  // One byte over the bound of 256. The message is the one from reading, not the handler's "no ...
  // here", so the input was stopped before the handler.
  const auto refused = run_sync(t->run(input(257, 1), no_context()));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "invalid input: invalid value: a text of 257 bytes, expected at most 256 bytes");
  // 65,537 is one byte past the note's bound; the next line sits exactly on both bounds and is
  // accepted.
  EXPECT_FALSE(t->parse_input(input(1, 65'537)));
  ASSERT_TRUE(t->parse_input(input(256, 65'536)));

  const std::string i200(200, 'i');
  struct Case {
    std::size_t instrument, note;
    std::string message;
  };
  // The rows sit around the limit of 200: a text of 200 is quoted whole, and one of 201 is cut to
  // 200 characters followed by an ellipsis. In the last row both texts are too long and each is
  // clipped on its own, leaving the handler's words between them whole.
  const Case cases[] = {
      {200, 3, "no " + i200 + " here (nnn)"},
      {201, 3, "no " + i200 + "\u2026 here (nnn)"},
      {256, 300, "no " + std::string(200, 'i') + "\u2026 here (" + std::string(200, 'n') + "\u2026)"},
  };
  for (const auto& c : cases) {
    auto ran = run_sync(t->run(input(c.instrument, c.note), no_context()));
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().code, ToolErrorCode::not_found);
    EXPECT_EQ(ran.error().message, c.message);
  }
}

TEST(ToolErrorInfo, QuotesOfTheInputAreClippedAndTheMessageKeptTo4KiB) {
  const std::string text(500, 't');
  // The same long text appears as an array element inside a field and as a key of the object.
  const json::Value input(json::Object{{"a", json::Value(json::Value::Array{json::Value(text)})}, {text, 1}});
  // The message quotes the text twice, and both quotes have to be clipped while the words around
  // them, the code and the retryable flag stay as they were.
  const auto brief = detail::quoting_input_briefly(
      ToolErrorInfo(ToolErrorCode::rejected, "first " + text + ", then " + text).with_retryable(true), input);
  const std::string clipped = std::string(200, 't') + "\u2026";
  EXPECT_EQ(brief.message, "first " + clipped + ", then " + clipped);
  EXPECT_EQ(brief.code, ToolErrorCode::rejected);
  EXPECT_TRUE(brief.retryable);
  // A message that quotes no input is kept whole up to 4 KiB, and cut past it.
  EXPECT_EQ(detail::quoting_input_briefly(ToolErrorInfo(ToolErrorCode::internal, std::string(4096, 'm')), input).message,
            std::string(4096, 'm'));
  // The ellipsis comes on top of the 4096 characters kept, so a cut message ends up slightly
  // longer than the limit.
  EXPECT_EQ(detail::quoting_input_briefly(ToolErrorInfo(ToolErrorCode::internal, std::string(5000, 'm')), input).message,
            std::string(4096, 'm') + "\u2026");
}

// One handler is taken through four calls in turn: a summary, no summary, a handler error and an
// output that cannot be written. Its settings change between calls, so the order of the steps
// matters.
TEST(TypedTool, CallAnswersOutputAndSummary) {
  auto place = std::make_shared<Place>();
  auto t = make_tool(ToolSpec::make("orders.place", "Place", ToolRisk::modify), std::shared_ptr<const Place>(place));
  auto es = run_sync(t->run(json::Object{{"instrument", "ES"}}, no_context()));
  ASSERT_TRUE(es);
  // The input has no qty, so the default of 1 gives the id "ES-1" and from it this summary.
  EXPECT_EQ(es->summary, std::optional<std::string>("placed ES-1"));
  auto nq = run_sync(t->run(json::Object{{"instrument", "NQ"}}, no_context()));
  ASSERT_TRUE(nq);
  EXPECT_EQ(nq->summary, std::nullopt) << "a summary left out stays absent";

  // A handler's error passes through as it was made.
  place->fail = ToolErrorInfo(ToolErrorCode::not_found, "no such account").with_retryable(true).with_details(json::Value(7));
  auto failed = run_sync(t->run(json::Object{{"instrument", "ES"}}, no_context()));
  ASSERT_FALSE(failed);
  // Compared with the handler's own copy, so this has to come before fail is reset.
  EXPECT_EQ(failed.error(), *place->fail);

  // The handler ran, but its output does not write: internal, and no summary.
  place->fail.reset();
  place->unwritable = true;
  auto unwritten = run_sync(t->run(json::Object{{"instrument", "ES"}}, no_context()));
  ASSERT_FALSE(unwritten);
  EXPECT_EQ(unwritten.error(), ToolErrorInfo(ToolErrorCode::internal,
                                             "output serialization failed: a value of this kind cannot be written"));
  // All four calls got as far as the handler, including the two that ended in an error.
  EXPECT_EQ(place->runs.load(), 4);
}

TEST(TypedTool, DefaultHooks) {
  auto t = make_tool(ToolSpec::make("orders.place", "Place", ToolRisk::modify), std::make_shared<const Place>());
  // The record as read: every field written, an absent optional as null, a default
  // filled in, keys in byte order; an array input comes back as the same object.
  for (const char* input : {R"({"instrument":"ES"})", R"([1,"ES",null])"}) {
    auto preview = run_sync(t->preview(*json::parse(input), no_context()));
    ASSERT_TRUE(preview) << input;
    EXPECT_EQ(json::print(*preview), R"({"instrument":"ES","note":null,"qty":1})") << input;
  }
  auto none = make_tool(ToolSpec::make("x.nothing", "N", ToolRisk::read), std::make_shared<const Nothing>());
  // An empty array is a valid input for a record without fields, and the preview turns it into an
  // empty object.
  auto empty = run_sync(none->preview(json::Value::array(), no_context()));
  ASSERT_TRUE(empty);
  EXPECT_EQ(json::print(*empty), "{}");

  // Place defines no hooks of its own, so the default recheck passes any input that reads.
  EXPECT_TRUE(run_sync(t->recheck(json::Object{{"instrument", "ES"}}, no_context())));
  auto target = run_sync(t->target(json::Object{{"instrument", "ES"}}, no_context()));
  ASSERT_TRUE(target);
  // The call succeeds but holds no target; the check above is about the call, this one about the
  // value inside.
  EXPECT_FALSE(*target);
}

TEST(ToolRegistry, NameRule) {
  // "a." plus 62 letters makes 64 characters, the longest name accepted; the table adds one more
  // letter to get the refused 65.
  const std::string at64 = "a." + std::string(62, 'b');
  struct Case {
    std::string name;
    bool valid;
  };
  // A valid name has at least two segments separated by single dots, and each begins with a
  // lower-case letter. Digits and underscores may follow, as in "market.x2_y", but "market.2x" is
  // refused for its leading digit, and hyphens, spaces, capitals and non-ASCII letters are refused
  // too.
  const Case cases[] = {
      {"market.get_candles", true}, {"Market.get_candles", false}, {"market", false},
      {".market.x", false},         {"market.x.", false},          {"market..x", false},
      {"market.get-candles", false}, {"market.2x", false},         {"market.x2_y", true},
      {"a.b.c", true},              {at64, true},                  {at64 + "b", false},
      {"market.get candles", false}, {"märket.x", false},          {"", false},
  };
  for (const auto& c : cases) {
    // A fresh registry for each case, so a refusal can come only from the name itself and not from
    // a clash with an earlier row.
    ToolRegistry reg;
    auto r = reg.register_tool(tool(c.name));
    EXPECT_EQ(r.has_value(), c.valid) << c.name;
    if (!c.valid && c.name == "Market.get_candles") {
      EXPECT_EQ(r.error().message(),
                "invalid tool name Market.get_candles: expected lower-case dotted segments like market.get_candles");
    }
  }
}

TEST(ToolRegistry, RefusalsLeaveTheRegistryAsItWas) {
  ToolRegistry reg;
  ASSERT_TRUE(reg.register_tool(tool("a.b_c")));
  // Both names map to a_b_c, so the second one is refused even though the dotted names differ.
  auto collide = reg.register_tool(tool("a.b.c"));
  ASSERT_FALSE(collide);
  EXPECT_EQ(collide.error().message(), "tool a.b.c collides with a.b_c after MCP name mapping");
  EXPECT_EQ(reg.size(), 1u);
  EXPECT_FALSE(reg.get("a.b.c"));

  ASSERT_TRUE(reg.register_tool(tool("orders.submit")));
  // Kept to compare after the duplicate is refused: the same pointer shows that the second tool
  // did not replace the first.
  auto first = reg.get("orders.submit");
  auto twice = reg.register_tool(tool("orders.submit"));
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message(), "tool orders.submit is already registered");
  EXPECT_EQ(reg.get("orders.submit"), first);

  auto approvals = reg.register_tool(tool("approvals.resolve"));
  ASSERT_FALSE(approvals);
  EXPECT_EQ(approvals.error().message(), "tool approvals.resolve is in the approvals namespace but not user-only");
  // The name refused just above now registers, since the tool is user-only; the refusal had not
  // reserved it.
  EXPECT_TRUE(reg.register_tool(tool(ToolSpec::make("approvals.resolve", "R", ToolRisk::modify).with_user_only())));
  // The approvals rule applies to the whole first segment, so a name that merely starts with
  // similar letters needs no user-only mark.
  EXPECT_TRUE(reg.register_tool(tool("approvalsx.list")));
  EXPECT_TRUE(reg.register_tool(tool("approval.list")));
  EXPECT_FALSE(reg.get("Orders.submit"));
}

// Five tools mix the two filters: one is hidden, two are user-only and two are plain, spread over
// three categories.
TEST(ToolRegistry, DescriptorListings) {
  ToolRegistry reg;
  ASSERT_TRUE(reg.register_tool(tool("orders.submit")));
  ASSERT_TRUE(reg.register_tool(tool(ToolSpec::make("orders.cancel_all", "C", ToolRisk::financial).with_hidden())));
  ASSERT_TRUE(reg.register_tool(tool(ToolSpec::make("orders.a_user", "U", ToolRisk::read).with_user_only())));
  ASSERT_TRUE(reg.register_tool(tool("market.get_candles")));
  ASSERT_TRUE(reg.register_tool(tool(ToolSpec::make("approvals.resolve", "R", ToolRisk::modify).with_user_only())));
  auto names = [](const std::vector<ToolDescriptor>& ds) {
    std::vector<std::string> out;
    for (const auto& d : ds) out.push_back(d.name);
    return out;
  };
  using V = std::vector<std::string>;
  // The arguments are exclude user-only, category, include hidden. The hidden orders.cancel_all
  // drops out, and orders.a_user comes first although it was registered after orders.submit,
  // because listings are sorted by name.
  EXPECT_EQ(names(reg.descriptors(false, "orders", false)), (V{"orders.a_user", "orders.submit"}));
  // With user-only tools excluded and hidden ones included, orders.a_user and approvals.resolve
  // drop out and orders.cancel_all appears.
  EXPECT_EQ(names(reg.descriptors(true, std::nullopt, true)), (V{"market.get_candles", "orders.cancel_all", "orders.submit"}));
  EXPECT_EQ(reg.descriptors(false, std::nullopt, true).size(), 5u);
  // The count (read from the specs, no schema written) keeps what the listing keeps.
  for (bool exclude_user_only : {false, true})
    for (bool include_hidden : {false, true})
      for (const std::optional<std::string>& category :
           {std::optional<std::string>{}, std::optional<std::string>{"orders"}, std::optional<std::string>{"x"}})
        EXPECT_EQ(reg.count(exclude_user_only, category, include_hidden),
                  reg.descriptors(exclude_user_only, category, include_hidden).size())
            << exclude_user_only << include_hidden << category.value_or("-");
}

}  // namespace
}  // namespace corvane::host
