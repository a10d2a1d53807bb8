// The selector language: what parses (and to which steps), the five refusals with their
// display, and what a parsed selector picks out of a value.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/json/json.hpp"
#include "intel/source/select/selector.hpp"

namespace corvane::intel {
namespace {

namespace json = core::json;

json::Value doc(std::string_view text) { return *json::parse(text); }

// The compact text of what `selector` picks from `value`, or none.
std::optional<std::string> picked(std::string_view selector, const json::Value& value) {
  // `found` points into `value`, so it is printed before `value` can go away. A null pointer means
  // nothing was picked, unlike a found JSON null, which prints as "null".
  const auto* found = select_path(selector, value);
  if (!found) return std::nullopt;
  return json::print(*found);
}

// Gives the message alone, without the quoted selector. An unexpected success shows up as "parsed"
// in the failed comparison.
std::string refusal(std::string_view selector) {
  auto parsed = Selector::parse(selector);
  return parsed ? "parsed" : parsed.error().message;
}

TEST(Selector, RefusalsNameTheFault) {
  const std::string empty_step = "an empty step";
  const std::string unclosed = "an unclosed [";
  const std::string stray = "a ] without [";
  const std::string bracket = "[\u2026] holds an index, a \"key\" or key=value";
  const std::string filter_key = "a filter needs a key: [name=value]";
  // In `a["]` the open quote swallows the bracket, so the fault is the unclosed [. The
  // twenty-digit index does not fit a signed 64-bit integer and is refused, not wrapped. Spaces
  // alone do not make a filter key, so `[ = 1]` fails like `[=1]`.
  const struct {
    std::string_view text;
    std::string message;
  } cases[] = {
      {"$..a", empty_step},  {".a", empty_step},    {"a.", empty_step},   {"a..b", empty_step},
      {"a[0].", empty_step}, {"a[", unclosed},      {"a[\"]", unclosed},  {"a]", stray},
      {"a[]", bracket},      {"a[x]", bracket},     {"a[12345678901234567890]", bracket},
      {"a[=1]", filter_key}, {"a[ = 1]", filter_key},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.text), c.message) << c.text;
}

// The error quotes the text before trimming, with quotes and control characters escaped, so a
// stray space or tab can be seen.
TEST(Selector, TheDisplayShowsTheTextAsPassed) {
  auto parsed = Selector::parse(" levels[0 ");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().to_string(), "selector \" levels[0 \": an unclosed [");
  EXPECT_EQ(Selector::parse("a\"]\t").error().to_string(), "selector \"a\\\"]\\t\": a ] without [");
}

TEST(Selector, StepsOfTheForms) {
  // Returns a copy of the steps, because the parsed selector is a temporary that ends with the
  // call.
  const auto steps = [](std::string_view text) { return Selector::parse(text)->steps(); };
  EXPECT_TRUE(steps("").empty());
  EXPECT_TRUE(steps("$").empty());
  // A dot straight after $ belongs to the prefix and may end the text, while the dot in `a.` must
  // be followed by a step.
  EXPECT_TRUE(steps("$.").empty());
  EXPECT_EQ(steps("$.a"), steps("a"));
  EXPECT_EQ(steps("$a"), steps("a"));
  EXPECT_EQ(steps("$[0]"), steps("[0]"));
  EXPECT_EQ(steps("a[0]b"), steps("a[0].b"));
  EXPECT_EQ(steps("a.[0]"), steps("a[0]"));
  EXPECT_EQ(steps("open interest.value"),
            (std::vector<SelectorStep>{KeyStep{"open interest"}, KeyStep{"value"}}));
  // Inside quotes a ] is part of the value and does not close the filter.
  EXPECT_EQ(steps("a[k=\"x]\"]"), (std::vector<SelectorStep>{KeyStep{"a"}, FilterStep{"k", "x]"}}));
  // Spaces around the key and the value are dropped, either quote works, and +1 is a plain index.
  // An empty filter value is allowed; an empty key is not.
  EXPECT_EQ(steps("[ 'a.b' ][+1][ key = 'v' ][note=]"),
            (std::vector<SelectorStep>{KeyStep{"a.b"}, IndexStep{1}, FilterStep{"key", "v"}, FilterStep{"note", ""}}));
  // Once parsed, the text is kept trimmed but with its `$.` prefix.
  EXPECT_EQ(Selector::parse("  $.a ")->text(), "$.a");
}

TEST(Selector, EvaluationPicksOneValueOrNothing) {
  const auto numbers = doc("[1,2,3]");
  // A negative index counts from the end: -1 is the third of three, and -4 falls before the first
  // and finds nothing.
  EXPECT_EQ(picked("[-1]", numbers), "3");
  EXPECT_EQ(picked("[-4]", numbers), std::nullopt);
  EXPECT_EQ(picked("[3]", numbers), std::nullopt);
  EXPECT_EQ(picked("[+1]", numbers), "2");
  EXPECT_EQ(picked("[ 2 ]", numbers), "3");
  EXPECT_EQ(picked("", numbers), "[1,2,3]");

  const auto dotted = doc(R"({"a.b":1,"a":{"b":2},"n":null,"levels":[{"x":1}]})");
  // Quotes make the dot part of one key; without them, as in `a.b` below, it separates two steps.
  EXPECT_EQ(picked("['a.b']", dotted), "1");
  EXPECT_EQ(picked("[\"a.b\"]", dotted), "1");
  EXPECT_EQ(picked("a.b", dotted), "2");
  EXPECT_EQ(picked("n", dotted), "null");  // a member holding null is found
  EXPECT_EQ(picked("missing", dotted), std::nullopt);
  EXPECT_EQ(picked("levels.0", dotted), std::nullopt);  // a key on a list
  EXPECT_EQ(picked("a[0]", dotted), std::nullopt);      // an index on an object
  EXPECT_EQ(picked("a[", dotted), std::nullopt);        // unparsed finds nothing

  // The number and the string at the front are passed over by the filters, since they have no
  // members to compare.
  const auto rows = doc(R"({"rows":[5,"s",{"type":"zero_gamma","price":1},{"strike":5000.0},{"strike":5000},)"
                        R"({"active":true},{"note":null,"id":"n"},{"note":"","id":"e"}]})");
  EXPECT_EQ(picked("rows[type=zero_gamma].price", rows), "1");
  // Filters compare the number as written, so 5000 skips the row holding 5000.0 and takes the next
  // one.
  EXPECT_EQ(picked("rows[strike=5000]", rows), R"({"strike":5000})");
  EXPECT_EQ(picked("rows[active=true]", rows), R"({"active":true})");
  // Null compares as empty text, so the null row matches before the row with "". Rows without
  // `note` do not match, or an earlier row without an `id` would have ended the search.
  EXPECT_EQ(picked("rows[note=].id", rows), "\"n\"");
  EXPECT_EQ(picked("rows[type=nothing]", rows), std::nullopt);
}

TEST(Selector, ValueTextsCompareAsWritten) {
  EXPECT_EQ(json_value_text(doc("null")), "");
  EXPECT_EQ(json_value_text(doc("\"zero gamma\"")), "zero gamma");
  EXPECT_EQ(json_value_text(doc("5000.0")), "5000.0");
  EXPECT_EQ(json_value_text(doc("true")), "true");
  // Objects and lists compare as compact JSON with sorted keys, whatever order and spacing the
  // text had.
  EXPECT_EQ(json_value_text(doc(R"({"b": [1, 2], "a": "x"})")), R"({"a":"x","b":[1,2]})");
}

}  // namespace
}  // namespace corvane::intel
