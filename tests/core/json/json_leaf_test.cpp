// Hand-written leaf codecs and untagged choices.
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "core/json/unread.hpp"
#include "core/json_fixtures.hpp"

namespace corvane::core::json::testing {
namespace {

// Folds a reading into one text, "ok" or the full error with its position, so that tables can
// compare outcomes as plain strings. The value read is dropped.
template <class T>
std::string outcome(std::string_view text) {
  auto r = json::from_text<T>(text);
  return r ? "ok" : r.error().to_string();
}

TEST(JsonLeafCodec, ErrorsArePlacedLikeBuiltInReaders) {
  EXPECT_EQ(outcome<Event>(R"({"name":"n","at":"12"})"), "ok");
  // A refused value: just past it.
  EXPECT_EQ(outcome<Event>(R"({"name":"n","at":"bad","x":1})"),
            "invalid timestamp \"bad\" at line 1 column 22");
  // This number is one above the largest signed 64-bit value. It is still an integer to the
  // parser, so the complaint is about the range and not about the type.
  EXPECT_EQ(outcome<Event>(R"({"name":"n","at":9223372036854775808})"),
            "timestamp out of range at line 1 column 36");
  EXPECT_EQ(outcome<Event>(R"({"name":"n","at":true})"),
            "invalid type: boolean `true`, expected integer nanoseconds at line 1 column 21");
  // An array or object: just inside it.
  EXPECT_EQ(outcome<Event>(R"({"name":"n","at":[ 1]})"),
            "invalid type: sequence, expected integer nanoseconds at line 1 column 19");
  EXPECT_EQ(outcome<Event>(R"({"name":"n","at":{}})"),
            "invalid type: map, expected integer nanoseconds at line 1 column 19");
  // A value tree keeps no positions, so the same refusal comes without the line and column.
  auto v = json::parse(R"({"name":"n","at":"bad"})");
  ASSERT_TRUE(v);
  EXPECT_EQ(json::from_value<Event>(*v).error().to_string(), "invalid timestamp \"bad\"");
  // The field's description replaces the type's.
  EXPECT_EQ(json::print(json::schema_of<Event>(json::Direction::input)),
            R"({"properties":{"at":{"description":"When.","type":"integer"},"name":{"type":"string"}},"required":["name","at"],"type":"object"})");
}

// The alternatives are tried in order and their own errors are dropped: when none reads, one
// message names the choice as a whole. Inside a record it is placed at the byte after the value,
// so for "AUTO" in columns 12 to 17 it says 18. Read at the top of a text it has no position.
TEST(JsonUntagged, FirstAlternativeThatReadsWins) {
  struct Case {
    const char* text;
    const char* outcome;
  };
  const Case cases[] = {
      {R"({"minSize":"auto"})", "ok"},
      {R"({"minSize":{"auto":null}})", "ok"},
      {R"({"minSize":25})", "ok"},
      {R"({"minSize":null})", "ok"},
      {R"({})", "ok"},
      {R"({"minSize":"AUTO"})",
       "data did not match any variant of untagged enum MinSize at line 1 column 18"},
      {R"({"minSize":{"auto":5}})",
       "data did not match any variant of untagged enum MinSize at line 1 column 22"},
      {R"({"minSize":{"auto":{}}})",
       "data did not match any variant of untagged enum MinSize at line 1 column 23"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(outcome<Filter>(c.text), c.outcome);
  }
  auto f = json::from_text<Filter>(R"({"minSize":2.5})");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->min_size, MinSize(2.5));
  EXPECT_EQ(json::to_text(*f), R"({"minSize":2.5})");
  // The word has two accepted spellings, "auto" and {"auto":null}, but is written as the plain
  // word.
  EXPECT_EQ(json::to_text(Filter{MinSize(AutoSize::auto_)}), R"({"minSize":"auto"})");

  EXPECT_EQ(outcome<RequestId>("7"), "ok");
  EXPECT_EQ(outcome<RequestId>(R"("a")"), "ok");
  // Neither alternative takes a fraction, nor an integer beyond the signed 64-bit range.
  EXPECT_EQ(outcome<RequestId>("1.5"), "data did not match any variant of untagged enum RequestId");
  EXPECT_EQ(outcome<RequestId>("18446744073709551615"),
            "data did not match any variant of untagged enum RequestId");
  // Index 0 is the integer alternative, which comes before the text one.
  EXPECT_EQ(json::from_text<RequestId>("-3")->index(), 0u);

  // A record alternative takes only its object form.
  auto offer = json::from_text<OfferOrTags>(R"({"key":"a","value":"b"})");
  ASSERT_TRUE(offer);
  EXPECT_EQ(*offer, OfferOrTags(Offer{"a", "b"}));
  // Read on its own, Offer also accepts the array ["a","b"]. If it did so here, it would capture
  // this list of two tags before the list alternative was tried.
  auto tags = json::from_value<OfferOrTags>(*json::parse(R"(["a","b"])"));
  ASSERT_TRUE(tags);
  EXPECT_EQ(*tags, OfferOrTags(std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(outcome<OfferOrTags>(R"(["a",1])"), "data did not match any variant of untagged enum OfferOrTags");

  // The comparison is between value trees, so spacing and the order of keys in the expected text
  // do not matter.
  EXPECT_EQ(json::schema_of<MinSize>(json::Direction::input), *json::parse(R"({"anyOf":[
      {"oneOf":[{"type":"string","const":"auto","description":"Big trades."}]},
      {"type":"number","format":"double","description":"At least this many."}],
      "description":"A size filter."})"));
}

// A pair is an array of exactly two. One that is too short is reported at its closing bracket,
// column 6 here, and one that is too long at the first byte of the third element, column 11.
TEST(JsonPair, TwoElementArray) {
  using Row = std::vector<std::pair<std::string, std::string>>;
  auto rows = json::from_text<Row>(R"([["a","b"],["c","d"]])");
  ASSERT_TRUE(rows);
  EXPECT_EQ(json::to_text(*rows), R"([["a","b"],["c","d"]])");
  EXPECT_EQ(outcome<Row>(R"([["a"]])"), "invalid length 1, expected a tuple of size 2 at line 1 column 6");
  EXPECT_EQ(outcome<Row>(R"([["a","b","c"]])"), "trailing characters at line 1 column 11");
  EXPECT_EQ(outcome<Row>(R"(["ab"])"),
            "invalid type: string \"ab\", expected a tuple of size 2 at line 1 column 5");
  EXPECT_EQ(json::schema_of<Row>(json::Direction::input), *json::parse(R"({"type":"array","items":
      {"type":"array","prefixItems":[{"type":"string"},{"type":"string"}],"minItems":2,"maxItems":2}})"));
}

// Each element is read past and nothing of it is kept, so the list preserves the count and is
// written back as nulls.
TEST(JsonUnread, AnyValueIsSteppedOverButTextMustStillBeJson) {
  using Row = std::vector<Unread>;
  auto rows = json::from_text<Row>(R"([1, "x", [{"a": [null, 2.5]}], {}, true])");
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), 5u);
  EXPECT_EQ(json::to_text(*rows), "[null,null,null,null,null]");
  // A stepped-over value fails as the reading of it would, at the same place.
  for (const char* bad : {"[[1,]]", R"([{"a":1,}])", "[[1,", R"([{"a":1,)", R"([{"a":1,2}])", R"([{"a" 1}])",
                          "[[1 2]]", R"([{"a":1 "b":2}])", "[{1:2}]", "[[,1]]", "[[1,}]", R"([{"a":1,]])", "[nulx]",
                          "[[01]]", R"([{"a":"x)"}) {
    // The full parser supplies the expected error, which ties skipping to parsing without a second
    // list of messages to maintain.
    auto whole = json::parse(bad);
    ASSERT_FALSE(whole) << bad;
    EXPECT_EQ(outcome<Row>(bad), whole.error().to_string()) << bad;
  }
  EXPECT_EQ(outcome<Row>(R"([[1,]])"), "trailing comma at line 1 column 5");
  auto v = json::parse(R"([[1, 2], "x"])");
  ASSERT_TRUE(v);
  // Reading from a tree must count the elements in the same way.
  EXPECT_EQ(json::from_value<Row>(*v)->size(), 2u);
}

}  // namespace
}  // namespace corvane::core::json::testing
