// Reading records, enums and unions from JSON text and from value trees: accepted forms
// and the exact messages, positions included.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <random>
#include <vector>

#include <string>

#include "core/json/check.hpp"
#include "core/json/declare.hpp"
#include "core/json/json.hpp"
#include "core/json/text_walk.hpp"
#include "core/value_codecs.hpp"
#include "core/json_fixtures.hpp"

namespace corvane::core::json::testing {
namespace {

// Reads T straight from the text and folds the result into "ok" or the error with its position.
template <class T>
std::string text_outcome(std::string_view text) {
  auto r = json::from_text<T>(text);
  return r ? "ok" : r.error().to_string();
}

// Reads T by way of a value tree. A text that does not parse gets the prefix "parse: ", so that
// its error cannot pass for one of the record reader's. Repeated keys are already merged when the
// reader sees the tree, which is why some outcomes differ from the direct reading.
template <class T>
std::string value_outcome(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return "parse: " + v.error().to_string();
  auto r = json::from_value<T>(*v);
  return r ? "ok" : r.error().to_string();
}

// One text with the outcome of both roads to a value: straight from the text, and through a parsed
// tree.
struct Case {
  const char* text;
  const char* from_text;
  const char* from_value;  // nullptr: same message without the position
};

// Cuts the text at the first " at line " and returns a text without a position unchanged, so "ok"
// passes through as it is.
std::string strip_position(std::string s) {
  auto at = s.find(" at line ");
  return at == std::string::npos ? s : s.substr(0, at);
}

// Runs every row along both roads. The direct reading must give the exact message with its
// position; the tree must give the same message without it, unless the row states another one
// because the two readers notice different things first.
template <class T>
void run_cases(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_outcome<T>(c.text), c.from_text);
    // The empty text marks a row that does not parse: there is no tree to read, so only the direct
    // reading is checked.
    std::string parsed = json::parse(c.text) ? value_outcome<T>(c.text) : "";
    if (!parsed.empty()) {
      EXPECT_EQ(parsed, c.from_value ? std::string(c.from_value) : strip_position(c.from_text));
    }
  }
}

// A record reads from an object with its keys in any order, or from an array in declaration order.
// A missing field is reported at the closing brace, column 11 for {"key":"a"}, and an array that
// is too short at its closing bracket. A wrong scalar is placed at its last byte, but a list or an
// object at the byte before its bracket: in {"key":"a","value":[1]} the bracket is column 20 and
// the error says 19.
TEST(JsonRead, RecordForms) {
  run_cases<Offer>({
      {R"({"key":"a","value":"b"})", "ok", nullptr},
      {R"({"value":"b","key":"a"})", "ok", nullptr},
      {R"(["a","b"])", "ok", nullptr},
      {" \n {\"key\":\"a\",\"value\":\"b\"} \n", "ok", nullptr},
      {R"({"key":"a"})", "missing field `value` at line 1 column 11", nullptr},
      {"{\n  \"key\": \"a\"\n}", "missing field `value` at line 3 column 1", nullptr},
      {R"({})", "missing field `key` at line 1 column 2", nullptr},
      {R"(["a"])", "invalid length 1, expected struct Offer with 2 elements at line 1 column 5",
       nullptr},
      {R"([])", "invalid length 0, expected struct Offer with 2 elements at line 1 column 2",
       nullptr},
      {R"(["a","b","c"])", "trailing characters at line 1 column 10",
       "invalid length 3, expected fewer elements in array"},
      {R"(["a","b",])", "trailing comma at line 1 column 10", nullptr},
      {"5", "invalid type: integer `5`, expected struct Offer at line 1 column 1", nullptr},
      {"null", "invalid type: null, expected struct Offer at line 1 column 4", nullptr},
      {"true", "invalid type: boolean `true`, expected struct Offer at line 1 column 4", nullptr},
      {"2.50", "invalid type: floating point `2.5`, expected struct Offer at line 1 column 4",
       nullptr},
      {R"("x")", "invalid type: string \"x\", expected struct Offer at line 1 column 3", nullptr},
      {R"({"key":"a","value":5})",
       "invalid type: integer `5`, expected a string at line 1 column 20", nullptr},
      {R"({"key":"a","value":[1]})",
       "invalid type: sequence, expected a string at line 1 column 19", nullptr},
      {R"({"key":"a","value":{}})", "invalid type: map, expected a string at line 1 column 19",
       nullptr},
      {R"({"key":"a","value":2.0})",
       "invalid type: floating point `2.0`, expected a string at line 1 column 22", nullptr},
      {R"({"key":null,"value":"b"})", "invalid type: null, expected a string at line 1 column 11",
       nullptr},
      // A wrong value is reported before a missing field.
      {R"({"key":5})", "invalid type: integer `5`, expected a string at line 1 column 8", nullptr},
      // Unknown keys are skipped whatever they hold, even nested past the depth limit.
      {R"({"key":"a","foo":{"x":[1,2,{"y":null}]},"value":"b"})", "ok", nullptr},
      {R"({"Key":"a","key":"a","value":"b"})", "ok", nullptr},
      {R"({"foo":1,"foo":2,"key":"a","value":"b"})", "ok", nullptr},
      // Of two bad values, text names the first written, a value the first in key order.
      {R"({"value":5,"key":6})", "invalid type: integer `5`, expected a string at line 1 column 10",
       "invalid type: integer `6`, expected a string"},
  });
  // Missing fields are looked for in declaration order (n, small, signedN, ratio), not in
  // key order.
  run_cases<Counts>({
      {R"({})", "missing field `n` at line 1 column 2", nullptr},
      {R"({"n":1})", "missing field `small` at line 1 column 7", nullptr},
      {R"({"ratio":1,"signedN":1,"small":1})", "missing field `n` at line 1 column 33", nullptr},
  });
  // A record that declares nothing takes only an empty object or array.
  run_cases<NoFields>({
      {"{}", "ok", nullptr},
      {"[]", "ok", nullptr},
      {" { } ", "ok", nullptr},
      {R"({"a":1})", "unknown field `a`, there are no fields at line 1 column 4", nullptr},
      {"[1]", "trailing characters at line 1 column 2", "invalid length 1, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct NoFields at line 1 column 4", nullptr},
  });
  // An element of a list reports its own error, with no index of where it stands.
  run_cases<Forest>({
      {R"({"trees":[{"name":"a"},{}]})", "missing field `name` at line 1 column 25", nullptr},
      {R"({"trees":[{"name":"a","children":[{"name":1}]}]})",
       "invalid type: integer `1`, expected a string at line 1 column 43", nullptr},
  });
}

TEST(JsonRead, DuplicateKeys) {
  // Text refuses a repeated key at its closing quote (or the whitespace after it); a parsed
  // value keeps the last occurrence, so reading from it succeeds.
  EXPECT_EQ(text_outcome<Offer>(R"({"key":"a","key":"b","value":"c"})"),
            "duplicate field `key` at line 1 column 16");
  // The two blanks before the colon move the position from 16, the closing quote of the second
  // key, to 18.
  EXPECT_EQ(text_outcome<Offer>(R"({"key":"a","key"  :"b","value":"c"})"),
            "duplicate field `key` at line 1 column 18");
  auto v = json::parse(R"({"key":"a","key":"b","value":"c"})");
  ASSERT_TRUE(v);
  // Printing the tree shows that the merge happens while parsing: a single `key` is left, holding
  // the later text.
  EXPECT_EQ(json::print(*v), R"({"key":"b","value":"c"})");
  auto o = json::from_value<Offer>(*v);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->key, "b");
}

// The reader expects the keys in declaration order and takes a key written just as the
// writer puts it at once: a key written otherwise (escaped, spaced, out of order, a
// longer or shorter key that starts alike, an alias), repeated, or cut short reads and
// fails as any key does.
TEST(JsonRead, AKeyReadsTheSameWhereverItStandsAndHoweverItIsWritten) {
  // The wanted outcome is either spelled out or, for broken text, borrowed from the parser, so the
  // quick way of taking a key cannot drift from the ordinary one.
  struct KeyCase {
    const char* text;
    const char* outcome;  // nullptr: the parser's own error for the text
  };
  const KeyCase offers[] = {
      {R"({"key":"a","value":"b"})", "ok"},
      {R"({"k\u0065y":"a","valu\u0065":"b"})", "ok"},
      {R"({ "key" : "a" , "value" : "b" })", "ok"},
      {"{\n\"key\":\"a\",\n\"value\":\"b\"\n}", "ok"},
      {R"({"value":"b","key":"a"})", "ok"},
      {R"({"keys":"x","ke":"x","key":"a","valu":"x","value":"b","values":"x"})", "ok"},
      {R"({"value":"b","key":"a","value":"c"})", "duplicate field `value` at line 1 column 30"},
      {R"({"key":"a","value":"b","value":"c"})", "duplicate field `value` at line 1 column 30"},
      {R"({"key":"a","valu\u0065":"b","value":"c"})", "duplicate field `value` at line 1 column 35"},
      {R"({"key":"a","valuex":"b"})", "missing field `value` at line 1 column 24"},
      {R"({"key":"a","value)", nullptr},
      {R"({"key":"a","value")", nullptr},
      {R"({"key":"a","value"x"b"})", nullptr},
      {R"({"key":"a","value":})", nullptr},
      {R"({"key":"a""value":"b"})", nullptr},
      {R"({"key":"a",,"value":"b"})", nullptr},
      {R"({"key":"a","value":"b",})", nullptr},
      {R"({"key":"a","value\":"b"})", nullptr},
      {"{\"key\":\"a\",\"val\x01ue\":\"b\"}", nullptr},
  };
  for (const KeyCase& c : offers) {
    SCOPED_TRACE(c.text);
    const auto parsed = json::parse(c.text);
    const std::string expected = c.outcome ? std::string(c.outcome) : parsed.error().to_string();
    ASSERT_TRUE(c.outcome || !parsed);
    EXPECT_EQ(text_outcome<Offer>(c.text), expected);
    // It is not enough that the text is accepted: whichever way the keys were spelled or ordered,
    // the same record has to come out.
    if (expected == "ok") { EXPECT_EQ(json::from_text<Offer>(c.text).value(), (Offer{"a", "b"})); }
  }
  // `symbol` is a second accepted key for `instrument`. Giving both is a repeat, and the error
  // uses the field's own name whichever spelling came first.
  const KeyCase inputs[] = {
      {R"({"tileId":"t","layoutId":"l","symbol":"NQ"})", "ok"},
      {R"({"tileId":"t","symbol":"NQ","layoutId":"l"})", "ok"},
      {R"({"tileId":"t","symbol":"NQ","instrument":"ES"})", "duplicate field `instrument` at line 1 column 40"},
  };
  for (const KeyCase& c : inputs) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_outcome<SetSymbolInput>(c.text), c.outcome);
    // The outcome is a plain pointer, so it is wrapped to compare the characters and not the
    // addresses.
    if (std::string_view(c.outcome) == "ok") {
      EXPECT_EQ(json::from_text<SetSymbolInput>(c.text).value(), (SetSymbolInput{"t", "l", "NQ"}));
    }
  }
}

// This record refuses unknown keys where Offer skips them. From text the first one written is
// named, from a tree the first in byte order. In the array form the first two fields have defaults
// and `instrument`, at index 2, has none, so both [] and ["t"] report length 2, whatever number of
// elements they hold.
TEST(JsonRead, UnknownKeysRefusedOrSkipped) {
  run_cases<SetSymbolInput>({
      {R"({"instrument":"NQ"})", "ok", nullptr},
      {R"({"instrument":"NQ","foo":1})",
       "unknown field `foo`, expected one of `tileId`, `layoutId`, `instrument` at line 1 column 24",
       nullptr},
      // A value walks its keys in byte order: `alpha` before `zeta`.
      {R"({"zeta":1,"alpha":2,"instrument":"NQ"})",
       "unknown field `zeta`, expected one of `tileId`, `layoutId`, `instrument` at line 1 column 7",
       "unknown field `alpha`, expected one of `tileId`, `layoutId`, `instrument`"},
      {"{\"\xc3\xa9\"  :1}",
       "unknown field `\xc3\xa9`, expected one of `tileId`, `layoutId`, `instrument` at line 1 column 7",
       "unknown field `\xc3\xa9`, expected one of `tileId`, `layoutId`, `instrument`"},
      // Capitals sort before small letters.
      {R"({"b":1,"Z":2,"instrument":"NQ"})",
       "unknown field `b`, expected one of `tileId`, `layoutId`, `instrument` at line 1 column 4",
       "unknown field `Z`, expected one of `tileId`, `layoutId`, `instrument`"},
      // Array form: defaulted fields may be left off only at the end; the count is the
      // position of the first missing field that has no default.
      {R"([])", "invalid length 2, expected struct SetSymbolInput with 3 elements at line 1 column 2",
       nullptr},
      {R"(["t"])",
       "invalid length 2, expected struct SetSymbolInput with 3 elements at line 1 column 5",
       nullptr},
      {R"(["t","l","i"])", "ok", nullptr},
      {R"(["t","l","i","x"])", "trailing characters at line 1 column 14",
       "invalid length 4, expected fewer elements in array"},
      // A second accepted key counts as the field's own.
      {R"({"symbol":"NQ"})", "ok", nullptr},
      {R"({"instrument":"NQ","symbol":"ES"})", "duplicate field `instrument` at line 1 column 27",
       nullptr},
  });
  auto in = json::from_text<SetSymbolInput>(R"({"instrument":"NQ"})");
  ASSERT_TRUE(in);
  // The two fields left out get their declared defaults, which need not be empty: the second one
  // is "main".
  EXPECT_EQ(*in, (SetSymbolInput{"", "main", "NQ"}));
}

// A plain optional field takes null and absence alike. A defaulted field may be absent, but a null
// is a wrong type for it, as with `unsaved` and `tags`. The array form shows the difference by
// position: ["t",null] stops at index 2, a plain optional field, while ["t",null,null] passes over
// the defaulted indexes 3 and 4 and stops at 5.
TEST(JsonRead, OptionalAndDefaultedFields) {
  run_cases<Note>({
      {R"({"title":"t"})", "ok", nullptr},
      {R"({"title":"t","color":null,"author":null,"side":null,"tail":null})", "ok", nullptr},
      {R"({"title":"t","unsaved":null})",
       "invalid type: null, expected a boolean at line 1 column 27", nullptr},
      {R"({"title":"t","tags":null})", "invalid type: null, expected a sequence at line 1 column 24",
       nullptr},
      {R"({"title":"t","tags":["a",3]})",
       "invalid type: integer `3`, expected a string at line 1 column 26", nullptr},
      {R"(["t",null,null,false,[],null,null])", "ok", nullptr},
      // A plain optional field left off the array form is missing; a defaulted one is not.
      {R"(["t",null])", "invalid length 2, expected struct Note with 8 elements at line 1 column 10",
       nullptr},
      {R"(["t",null,null])",
       "invalid length 5, expected struct Note with 8 elements at line 1 column 15", nullptr},
  });
  auto a = json::from_text<Note>(R"({"title":"t"})");
  auto b = json::from_text<Note>(R"({"title":"t","color":null,"side":null})");
  ASSERT_TRUE(a && b);
  // Absent and null leave the same value, so nothing in the record tells later code which of the
  // two was written.
  EXPECT_EQ(*a, *b);
  EXPECT_FALSE(a->color.has_value());
  // An enum field accepts both spellings of a word, here the bare "sell" and the object
  // {"EUR":null}.
  auto c = json::from_text<Note>(R"({"title":"t","side":"sell","currency":{"EUR":null}})");
  ASSERT_TRUE(c) << c.error().to_string();
  EXPECT_EQ(c->side, Side::sell);
  EXPECT_EQ(c->currency, Currency::eur);
}

// An optional value is tested for null first: broken text fails there as it fails
// anywhere, with the parser's message and position, and a value that is no null is
// left for the value's own reader.
TEST(JsonRead, AnOptionalFailsAsTheTextFails) {
  // The texts end or go wrong before, inside and after the letters of null, since the test for
  // null must not swallow bytes that the parser's own error would count.
  const char* broken[] = {"", "  ", "n", "nul", "nulx", "nul l", "x", "}", R"({"title":"t","color":nul})",
                          R"({"title":"t","color" nul})", R"({"title":"t","color":)", R"({"title":"t","color":  )"};
  for (const char* text : broken) {
    const auto parsed = json::parse(text);
    ASSERT_FALSE(parsed) << text;
    const std::string expected = parsed.error().to_string();
    // Texts that open with a brace are read as a record with an optional field, the others as a
    // bare optional. The empty text is covered as well, as its first character is then the
    // terminating zero.
    if (text[0] == '{') {
      EXPECT_EQ(text_outcome<Note>(text), expected) << text;
    } else {
      EXPECT_EQ(text_outcome<std::optional<std::string>>(text), expected) << text;
    }
  }
  const auto none = json::from_text<std::optional<std::string>>(" null ");
  ASSERT_TRUE(none) << none.error().to_string();
  EXPECT_FALSE(*none);
  const auto a = json::from_text<std::optional<std::string>>(R"( "a")");
  ASSERT_TRUE(a) << a.error().to_string();
  EXPECT_EQ(*a, std::optional<std::string>("a"));
  // The null is complete after four letters, so what is left is an extra character at column 5 and
  // not a misspelled word.
  EXPECT_EQ(text_outcome<std::optional<std::string>>("nulls"), "trailing characters at line 1 column 5");
  EXPECT_EQ(text_outcome<std::optional<std::string>>("true"),
            "invalid type: boolean `true`, expected a string at line 1 column 4");
  const auto note = json::from_text<Note>(R"({"title":"t", "color" : null , "author":"me"})");
  ASSERT_TRUE(note) << note.error().to_string();
  EXPECT_FALSE(note->color);
  EXPECT_EQ(note->author, "me");
}

// The parser first settles what sort of number it has, and the field then judges it. A fraction,
// an exponent or a negative zero makes it floating, which an integer field refuses as a wrong type
// even for 5.0; an integer that does not fit is a wrong value. So 9223372036854775808, which still
// fits 64 unsigned bits, is out of range for i64, while -9223372036854775809 fits no integer type
// and arrives as floating. The other way round, `ratio` takes the integer 3.
TEST(JsonRead, Numbers) {
  run_cases<Counts>({
      {R"({"n":4294967295,"small":255,"signedN":-5,"ratio":3})", "ok", nullptr},
      {R"({"n":4294967296,"small":1,"signedN":0,"ratio":0})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 15", nullptr},
      {R"({"n":-1,"small":1,"signedN":0,"ratio":0})",
       "invalid value: integer `-1`, expected u32 at line 1 column 7", nullptr},
      {R"({"n":5.0,"small":1,"signedN":0,"ratio":0})",
       "invalid type: floating point `5.0`, expected u32 at line 1 column 8", nullptr},
      {R"({"n":-0,"small":1,"signedN":0,"ratio":0})",
       "invalid type: floating point `-0.0`, expected u32 at line 1 column 7", nullptr},
      {R"({"n":1e16,"small":1,"signedN":0,"ratio":0})",
       "invalid type: floating point `1e16`, expected u32 at line 1 column 9", nullptr},
      {R"({"n":"5","small":1,"signedN":0,"ratio":0})",
       "invalid type: string \"5\", expected u32 at line 1 column 8", nullptr},
      {R"({"n":1,"small":300,"signedN":0,"ratio":0})",
       "invalid value: integer `300`, expected u8 at line 1 column 18", nullptr},
      {R"({"n":1,"small":3.0,"signedN":0,"ratio":0})",
       "invalid type: floating point `3.0`, expected u8 at line 1 column 18", nullptr},
      {R"({"n":1,"small":1,"signedN":-9223372036854775809,"ratio":0})",
       "invalid type: floating point `-9.223372036854776e18`, expected i64 at line 1 column 47", nullptr},
      {R"({"n":1,"small":1,"signedN":9223372036854775808,"ratio":0})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 46", nullptr},
      {R"({"n":1,"small":1,"signedN":0,"ratio":"x"})",
       "invalid type: string \"x\", expected f64 at line 1 column 40", nullptr},
      {R"({"n":1,"small":1,"signedN":0,"ratio":0,"byName":{"a":1,"b":[]}})",
       "invalid type: sequence, expected u64 at line 1 column 59", nullptr},
      {R"({"n":1,"small":1,"signedN":0,"ratio":0,"byName":[]})",
       "invalid type: sequence, expected a map at line 1 column 48", nullptr},
  });
  // Keys of a map field may repeat, unlike the fields of a record: `b` is given as 2 and then as
  // 3, and the later one stays. The signed field holds the smallest 64-bit value, whose digits
  // without the sign would not fit.
  auto c = json::from_text<Counts>(
      R"({"n":1,"small":2,"signedN":-9223372036854775808,"ratio":3,"byName":{"b":2,"a":1,"b":3}})");
  ASSERT_TRUE(c) << c.error().to_string();
  EXPECT_EQ(c->signed_n, INT64_MIN);
  EXPECT_EQ(c->ratio, 3.0);
  EXPECT_EQ(c->by_name, (std::map<std::string, std::uint64_t>{{"a", 1}, {"b", 3}}));
}

// A word reads from a string or from an object with that word as its single key and null as its
// value. The two roads differ for other shapes: the text reader stops at a byte that can start
// neither form and says "expected value", while the tree reader knows the whole value and names
// its type.
TEST(JsonRead, PlainEnum) {
  run_cases<Side>({
      {R"("buy")", "ok", nullptr},
      {R"({"buy":null})", "ok", nullptr},
      {R"( { "sell" : null } )", "ok", nullptr},
      {R"("Buy")", "unknown variant `Buy`, expected `buy` or `sell` at line 1 column 5", nullptr},
      {"5", "expected value at line 1 column 1", "invalid type: integer `5`, expected string or map"},
      {"null", "expected value at line 1 column 1", "invalid type: null, expected string or map"},
      {"[]", "expected value at line 1 column 1", "invalid type: sequence, expected string or map"},
      {R"({"buy":1})", "invalid type: integer `1`, expected unit at line 1 column 8", nullptr},
      {R"({"buy":{}})", "invalid type: map, expected unit at line 1 column 7", nullptr},
      {"{}", "expected value at line 1 column 2", "invalid value: map, expected map with a single key"},
      {R"({"buy":null,"sell":null})", "expected value at line 1 column 11",
       "invalid value: map, expected map with a single key"},
      {R"({5:null})", "key must be a string at line 1 column 2", nullptr},
      {R"({"hold":null})",
       "unknown variant `hold`, expected `buy` or `sell` at line 1 column 7", nullptr},
      {"true", "expected value at line 1 column 1", "invalid type: boolean `true`, expected string or map"},
      {R"(["buy"])", "expected value at line 1 column 1", "invalid type: sequence, expected string or map"},
      // Words are matched exactly: no trimming.
      {R"(" buy")", "unknown variant ` buy`, expected `buy` or `sell` at line 1 column 6", nullptr},
  });
  // The wording of the choices follows their number: a single one stands alone, two are joined by
  // "or", and longer lists follow "one of".
  run_cases<SessionTemplate>({
      {R"("us_rth")", "ok", nullptr},
      {R"("us_eth")", "unknown variant `us_eth`, expected `us_rth` at line 1 column 8", nullptr},
  });
  run_cases<ChartType>({
      {R"("area")",
       "unknown variant `area`, expected one of `candles`, `bars`, `line`, `none` at line 1 column 6",
       nullptr},
      {R"({"candles":null})", "ok", nullptr},
      {R"({"candles":1})", "invalid type: integer `1`, expected unit at line 1 column 12", nullptr},
  });
  // Matching respects case, so the lower-case form of a known word is still unknown.
  EXPECT_EQ(text_outcome<Currency>(R"("usd")"),
            "unknown variant `usd`, expected one of `USD`, `EUR`, `GBP` at line 1 column 5");
}

// The tag may stand anywhere in the object, so the object is held back until the tag is known and
// the variant is then read from what was kept. That is why errors in the body have lost their
// position while errors about the tag still have one. In the array form the tag comes first and is
// not counted: ["agent","S15"] reports length 1 of the 2 elements the variant needs.
TEST(JsonRead, TaggedUnion) {
  run_cases<Origin>({
      {R"({"kind":"user"})", "ok", nullptr},
      {R"({"kind":"user","sessionId":"S15"})", "ok", nullptr},
      {R"({"sessionId":"S15","provider":"codex","kind":"agent"})", "ok", nullptr},
      {R"(["agent","S15","codex"])", "ok", nullptr},
      {R"(["user"])", "ok", nullptr},
      // Body errors of a union read at the top of a text carry no position.
      {R"({"kind":"agent","sessionId":"S15"})", "missing field `provider`", nullptr},
      {R"({"kind":"agent","sessionId":"S15","sessionId":"S16","provider":"p"})",
       "duplicate field `sessionId`", "ok"},
      {R"({"kind":"agent","sessionId":5,"provider":"p"})",
       "invalid type: integer `5`, expected a string", nullptr},
      {R"(["user","x"])", "invalid length 1, expected 0 elements in sequence", nullptr},
      {R"(["agent","S15"])", "invalid length 1, expected struct variant Origin::Agent with 2 elements",
       nullptr},
      {R"(["agent","S15","codex","x"])", "invalid length 3, expected 2 elements in sequence",
       nullptr},
      {R"(["external"])",
       "invalid length 0, expected struct variant Origin::External with 1 element", nullptr},
      // Errors met while finding the tag carry one.
      {R"({"kind":"User"})",
       "unknown variant `User`, expected one of `user`, `agent`, `external` at line 1 column 14",
       nullptr},
      {R"({"kind":3})", "invalid type: integer `3`, expected variant identifier at line 1 column 9",
       nullptr},
      // A variant index stands for a word only inside a buffered body.
      {R"({"kind":0})", "invalid type: integer `0`, expected variant identifier at line 1 column 9",
       nullptr},
      {R"({})", "missing field `kind` at line 1 column 2", nullptr},
      {R"([])", "missing field `kind` at line 1 column 2", nullptr},
      {R"({"kind":"user","kind":"user"})", "duplicate field `kind` at line 1 column 21",
       "ok"},
      {"null", "invalid type: null, expected internally tagged enum Origin at line 1 column 4",
       nullptr},
      {R"("user")",
       "invalid type: string \"user\", expected internally tagged enum Origin at line 1 column 6",
       nullptr},
  });
  // With the tag written last, both fields must already have been kept when the variant is chosen.
  auto o = json::from_text<Origin>(R"({"sessionId":"S15","provider":"codex","kind":"agent"})");
  ASSERT_TRUE(o);
  EXPECT_EQ(*o, Origin(AgentOrigin{"S15", "codex"}));
}

// The record that holds the union supplies the position which the body error lacks. With more
// fields to follow, it is the closing brace of the tagged object: `origin` opens at column 22 and
// closes at 37.
TEST(JsonRead, UnionInsideARecordGetsTheRecordsPosition) {
  std::string mid = R"({"tool":"t","origin":{"kind":"agent"},"onBehalf":null,"input":{}})";
  EXPECT_EQ(text_outcome<Call>(mid), "missing field `sessionId` at line 1 column 37");
  // With the union as the last field the position falls one byte later, on the record's own
  // closing brace, which is the last byte of the text. Hence the size serves as the column.
  std::string last = R"({"tool":"t","onBehalf":null,"input":{},"origin":{"kind":"agent"}})";
  EXPECT_EQ(text_outcome<Call>(last),
            "missing field `sessionId` at line 1 column " + std::to_string(last.size()));
  // Finding the tag happens in the text, so its errors stand where they were met; what
  // the variant meets in its body is placed just past the tagged object.
  EXPECT_EQ(text_outcome<Call>(R"({"tool":"t","origin":{"kind":"x"},"onBehalf":null,"input":{}})"),
            "unknown variant `x`, expected one of `user`, `agent`, `external` at line 1 column 32");
  EXPECT_EQ(text_outcome<Call>(R"({"tool":"t","origin":{"kind":"agent","sessionId":"a","sessionId":"b","provider":"p"},"input":1})"),
            "duplicate field `sessionId` at line 1 column 84");
  EXPECT_EQ(text_outcome<Call>(R"({"tool":"t","origin":{"provider":"p"},"input":1})"),
            "missing field `kind` at line 1 column 37");
  // A unit word inside a buffered body also accepts {}.
  auto c = json::from_text<Call>(
      R"({"tool":"t","origin":{"kind":"user"},"onBehalf":{"kind":"external","clientId":"c"},"input":[1,{"b":1,"a":2}]})");
  ASSERT_TRUE(c) << c.error().to_string();
  EXPECT_EQ(c->on_behalf, Origin(ExternalOrigin{"c"}));
  // Free JSON is kept as a value tree, so its keys come back in byte order and not as written.
  EXPECT_EQ(json::print(c->input), R"([1,{"a":2,"b":1}])");
}

// Indexes count the variants from 0 in declaration order, so 1 stands for the agent and 3 is past
// the end; a negative number is no index at all and fails by type. Lengths leave the tag out: the
// array with "extra" has three elements after its tag where the variant takes two. For ["symbol"]
// the 2 is again the index of the first field without a default.
TEST(JsonRead, BufferedBodyRules) {
  // Inside a union's body a nested union's tag may be a variant index, and a unit word
  // may hold {}; a too long array form counts the elements read.
  run_cases<Envelope>({
      {R"({"type":"holder","inner":{"kind":1,"sessionId":"s","provider":"p"}})", "ok", nullptr},
      {R"({"type":"holder","inner":{"kind":3}})",
       "invalid value: integer `3`, expected variant index 0 <= i < 3", nullptr},
      {R"({"type":"holder","inner":{"kind":-1}})",
       "invalid type: integer `-1`, expected variant identifier", nullptr},
      {R"({"type":"holder","inner":{"kind":"user"},"side":{"sell":{}}})", "ok", nullptr},
      {R"({"type":"holder","inner":["user"],"side":"sell","x":1})", "ok", nullptr},
      {R"(["holder",["user"],"sell","extra"])", "invalid length 3, expected 2 elements in sequence",
       nullptr},
      {R"(["holder",["external","c","d"]])", "invalid length 2, expected 1 element in sequence",
       nullptr},
      // A variant holding a record: the record's rules over the body, the tag unseen.
      {R"({"instrument":"NQ","type":"symbol"})", "ok", nullptr},
      {R"({"type":"symbol","instrument":"NQ","x":1})",
       "unknown field `x`, expected one of `tileId`, `layoutId`, `instrument`", nullptr},
      {R"(["symbol"])", "invalid length 2, expected struct SetSymbolInput with 3 elements", nullptr},
      {R"(["symbol","t","l","i"])", "ok", nullptr},
      {R"(["symbol","t","l","i","x"])", "invalid length 4, expected 3 elements in sequence", nullptr},
      {R"({"type":"symbol","instrument":"NQ","instrument":"ES"})", "duplicate field `instrument`", "ok"},
  });
  // The inner object comes before the outer tag here. Its index must still be understood once the
  // outer variant is known, so the order of the keys makes no difference.
  auto e = json::from_text<Envelope>(R"({"inner":{"kind":1,"sessionId":"s","provider":"p"},"type":"holder"})");
  ASSERT_TRUE(e);
  EXPECT_EQ(std::get<Holder>(*e).inner, Origin(AgentOrigin{"s", "p"}));
}

// Ids and texts with a byte limit: read up to it, refused past it (in both forms and
// from a value tree), and the limit shows in the schema.
struct BoundedIds {
  std::string account;
  std::optional<std::string> note;
  // The limit also holds for an id type, not just for plain strings, and is measured on the id's
  // text.
  core::OrderId order;
};

// A limit belongs to the field declared just before it, so the order of these calls matters: 4
// bytes for the account, 3 for the note and 2 for the order. The closing call lets a text leave
// the order out. The record is built on the first call and lives until the program ends, so the
// returned reference stays valid.
const json::Record& json_decl(json::Tag<BoundedIds>) {
  static const json::Record r = json::record<BoundedIds>("BoundedIds")
                                    .field("account", &BoundedIds::account)
                                    .max_bytes(4)
                                    .field("note", &BoundedIds::note)
                                    .max_bytes(3)
                                    .field("order", &BoundedIds::order)
                                    .max_bytes(2)
                                    .defaulted();
  return r;
}

// A text of exactly the limit is accepted and one byte more is refused. The limit applies in the
// object form, in the array form, to an optional that holds a text, and to an id; a null note has
// nothing to measure.
TEST(JsonRead, TextsPastTheirByteLimitAreRefused) {
  const std::string too_long_account = "invalid value: a text of 5 bytes, expected at most 4 bytes";
  struct Bounded {
    const char* text;
    std::string outcome;  // without the position
  } cases[] = {
      {R"({"account":"abcd","note":"xyz","order":"o1"})", "ok"},
      {R"({"account":"","note":null})", "ok"},
      {R"({"account":"abcde"})", too_long_account},
      {R"(["abcde"])", too_long_account},
      {R"({"account":"a","note":"wxyz"})", "invalid value: a text of 4 bytes, expected at most 3 bytes"},
      {R"({"account":"a","order":"o12"})", "invalid value: a text of 3 bytes, expected at most 2 bytes"},
      // Bytes, not characters: "é" is two.
      {"{\"account\":\"\u00e9\u00e9\u00e9\"}", "invalid value: a text of 6 bytes, expected at most 4 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Only the direct reading is stripped: the outcome from the tree must match as it stands,
    // which also shows that it brings no position.
    EXPECT_EQ(strip_position(text_outcome<BoundedIds>(c.text)), c.outcome);
    EXPECT_EQ(value_outcome<BoundedIds>(c.text), c.outcome);
  }
  auto schema = json::schema_document<BoundedIds>(json::Direction::input);
  const auto* props = schema.find("properties");
  ASSERT_TRUE(props);
  // The schema states the same numbers as the declaration, so a client can see a limit before it
  // sends a text.
  EXPECT_EQ(json::to_text(*props->find("account")->find("maxLength")), "4");
  EXPECT_EQ(json::to_text(*props->find("order")->find("maxLength")), "2");
}

// Up to 127 open levels are accepted, and the 128th opening bracket is refused where it stands, at
// column 128. The check that builds no value keeps the same limit.
TEST(JsonRead, NestingLimit) {
  auto nest = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_TRUE(json::parse(nest(127)));
  auto deep = json::parse(nest(128));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().to_string(), "recursion limit exceeded at line 1 column 128");
  EXPECT_TRUE(json::check(nest(127)));
  EXPECT_EQ(json::check(nest(128)).error().to_string(), "recursion limit exceeded at line 1 column 128");
  // A record counts as a level too.
  std::string in_field = R"({"tool":"t","origin":{"kind":"user"},"onBehalf":null,"input":)" +
                         nest(126) + "}";
  // The record's own brace uses up one level, so its free-JSON field has room for 126 more. One
  // bracket more, as in the next text, goes past the limit.
  EXPECT_TRUE(json::from_text<Call>(in_field));
  in_field = R"({"tool":"t","origin":{"kind":"user"},"onBehalf":null,"input":)" + nest(127) + "}";
  EXPECT_EQ(strip_position(text_outcome<Call>(in_field)), "recursion limit exceeded");
  // 200 levels: skipped under an unknown key, refused under the free-JSON field.
  EXPECT_EQ(text_outcome<Call>(R"({"tool":"t","origin":{"kind":"user"},"onBehalf":null,"deep":)" + nest(200) +
                               R"(,"input":1})"),
            "ok");
  EXPECT_EQ(strip_position(text_outcome<Call>(R"({"tool":"t","origin":{"kind":"user"},"onBehalf":null,"input":)" +
                                              nest(200) + "}")),
            "recursion limit exceeded");
  // Skipped values have no depth limit; inside a union's object everything counts.
  std::string skipped = R"({"key":"a","deep":)" + nest(300) + R"(,"value":"b"})";
  EXPECT_EQ(text_outcome<Offer>(skipped), "ok");
  // The key is unknown to the variant, but that is not settled until the tag has picked one, and
  // the object has to be kept until then. So its depth counts, unlike that of a value a record can
  // skip at once.
  std::string in_union = R"({"kind":"user","deep":)" + nest(200) + "}";
  EXPECT_EQ(strip_position(text_outcome<Origin>(in_union)), "recursion limit exceeded");
}

TEST(JsonRead, SyntaxErrors) {
  struct SyntaxCase {
    const char* text;
    const char* message;
  };
  const SyntaxCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"("abc)", "EOF while parsing a string at line 1 column 4"},
      {"1 2", "trailing characters at line 1 column 3"},
      {R"({"a":1}{"b":2})", "trailing characters at line 1 column 8"},
      {"\t\r\n", "EOF while parsing a value at line 2 column 0"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.a", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {R"("\q")", "invalid escape at line 1 column 3"},
      {R"("\u12")", "EOF while parsing a string at line 1 column 6"},
      {R"("\u12zz")", "invalid escape at line 1 column 7"},
      {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\ud800x")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\xff\"", "invalid unicode code point at line 1 column 4"},
      {"[\n1,\n\n  x]", "expected value at line 4 column 3"},
      // Only space, tab, line feed and carriage return are blanks; columns count bytes,
      // and only a line feed starts a line.
      {"\f[]", "expected value at line 1 column 1"},
      {"[\r\n\u00a0]", "expected value at line 2 column 1"},
      {"[\"\xc3\xa9\" x]", "expected `,` or `]` at line 1 column 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = json::parse(c.text);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().to_string(), c.message);
    // The check without a value refuses the same texts with the same errors.
    auto checked = json::check(c.text);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().to_string(), c.message);
  }
  // Forms that look doubtful but are valid: a repeated key, an empty key, a negative zero, and
  // 1e-400, which is too small for a double and becomes zero, whereas 1e400 is refused as out of
  // range.
  for (const char* good : {R"({"a":1,"a":[true,null,-0,1e-400,"\u00e9"]})", " [ ] ", R"({"":{}})"}) {
    EXPECT_TRUE(json::parse(good)) << good;
    EXPECT_TRUE(json::check(good)) << good;
  }
}

// Strings are scanned many bytes at a time up to the first byte that needs a look: each
// such byte, escape and UTF-8 sequence reads the same, and fails at the same column,
// wherever it falls against those steps, in a value, a key, a skipped value and a check.
TEST(JsonRead, StringBytesReadTheSameWhereverTheyFall) {
  // A stretch of bytes to place inside a string, with either the text it decodes to or the error
  // it causes. A null message means that it reads.
  struct Piece {
    const char* name;
    std::string text;     // as written between the quotes
    std::string decoded;  // the string read, when it reads
    int column = 0;       // else the error's column with no bytes before the piece; 0: past the closing quote
    const char* message = nullptr;
  };
  // Two groups of errors behave differently. Control characters and bad escapes are reported where
  // they stand, so their column moves with the bytes before them. Broken UTF-8 is reported at the
  // closing quote, wherever in the string it lies.
  const Piece pieces[] = {
      {"quote", R"(\")", "\""},
      {"backslash", R"(\\)", "\\"},
      {"line feed", R"(\n)", "\n"},
      {"two escapes", R"(\t\/)", "\t/"},
      {"BMP escape", R"(\u00e9)", "\xc3\xa9"},
      {"surrogate pair", R"(\ud83d\ude00)", "\xf0\x9f\x98\x80"},
      {"two bytes", "\xc3\xa9", "\xc3\xa9"},
      {"three bytes", "\xe2\x82\xac", "\xe2\x82\xac"},
      {"four bytes", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"DEL", "\x7f", "\x7f"},
      {"control", "\x01", "", 2, "control character (\\u0000-\\u001F) found while parsing a string"},
      {"unit separator", "\x1f", "", 2, "control character (\\u0000-\\u001F) found while parsing a string"},
      {"bad byte", "\xff", "", 0, "invalid unicode code point"},
      {"cut sequence", "\xc3x", "", 0, "invalid unicode code point"},
      {"overlong", "\xc0\xaf", "", 0, "invalid unicode code point"},
      {"encoded surrogate", "\xed\xa0\x80", "", 0, "invalid unicode code point"},
      {"lone trailing surrogate", R"(\udc00)", "", 7, "lone leading surrogate in hex escape"},
      {"leading surrogate alone", R"(\ud800x)", "", 8, "unexpected end of hex escape"},
      {"bad escape", R"(\q)", "", 3, "invalid escape"},
  };
  for (const auto& piece : pieces) {
    // Sliding the piece over 41 consecutive places puts it at every offset within any step of up
    // to 41 bytes. The nine letters behind it leave more text to scan, so the scan has to pick up
    // again after the piece.
    for (std::size_t before = 0; before <= 40; ++before) {
      SCOPED_TRACE(std::string(piece.name) + ", bytes before: " + std::to_string(before));
      const std::string content = std::string(before, 'a') + piece.text + "bcdefghij";
      const std::string quoted = "\"" + content + "\"";
      // The same string stands as the whole document, as a key and as an element of a list. In the
      // last two a bracket comes first, which shifts the columns by one.
      const std::string texts[] = {quoted, "{" + quoted + ":1}", "[" + quoted + ",2]"};
      for (const std::string& text : texts) {
        auto v = json::parse(text);
        auto checked = json::check(text);
        if (!piece.message) {
          ASSERT_TRUE(v) << v.error().to_string();
          EXPECT_TRUE(checked);
          const std::string want = std::string(before, 'a') + piece.decoded + "bcdefghij";
          // The shape of the value tells which of the three texts was read, and so where the
          // decoded string has to be looked for.
          if (v->is_string()) {
            EXPECT_EQ(v->as_string(), want);
          } else if (v->is_object()) {
            EXPECT_TRUE(v->as_object().contains(want));
          } else {
            ASSERT_TRUE(v->is_array());
            EXPECT_EQ(v->as_array().at(0).as_string(), want);
          }
          continue;
        }
        ASSERT_FALSE(v);
        const std::size_t lead = text.front() == '"' ? 0 : 1;
        // An error that stands at the piece adds up the leading bracket, its column without a
        // prefix, and the prefix. A control character has column 2, so after five letters in the
        // bare string it is at 0 + 2 + 5 = 7. For broken UTF-8 the column is that of the closing
        // quote, which is the length of the quoted text plus the bracket.
        const std::size_t column = piece.column == 0 ? lead + quoted.size()
                                                     : lead + static_cast<std::size_t>(piece.column) + before;
        const std::string want = std::string(piece.message) + " at line 1 column " + std::to_string(column);
        EXPECT_EQ(v.error().to_string(), want);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().to_string(), want);
      }
    }
  }
}

// The kind follows from the spelling and the size: whole numbers stay integers while 64 bits hold
// them, and one step past either end they turn floating. A fraction, an exponent or the sign of a
// negative zero makes them floating as well, and printing keeps that visible, as 3.0 does not
// shrink to 3.
TEST(JsonRead, ParsedNumbersAndStrings) {
  struct NumCase {
    const char* text;
    Kind kind;
    const char* printed;
  };
  const NumCase cases[] = {
      {"0", Kind::unsigned_int, "0"},
      {"18446744073709551615", Kind::unsigned_int, "18446744073709551615"},
      {"18446744073709551616", Kind::floating, "1.8446744073709552e19"},
      {"-9223372036854775808", Kind::signed_int, "-9223372036854775808"},
      {"-9223372036854775809", Kind::floating, "-9.223372036854776e18"},
      {"-0", Kind::floating, "-0.0"},
      {"3.0", Kind::floating, "3.0"},
      {"1e3", Kind::floating, "1000.0"},
      {"1E-7", Kind::floating, "1e-7"},
      {"1e-400", Kind::floating, "0.0"},
      {"0.1", Kind::floating, "0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = json::parse(c.text);
    ASSERT_TRUE(v) << v.error().to_string();
    EXPECT_EQ(v->kind(), c.kind);
    EXPECT_EQ(json::print(*v), c.printed);
  }
  // Decimals of up to 19 digits, with and without a sign, a fraction or an exponent: the
  // double read is the correctly rounded one, bit for bit.
  std::mt19937_64 rng(7);
  for (int n = 0; n < 5000; ++n) {
    std::string text = rng() % 2 ? "-" : "";
    const int digits = 1 + static_cast<int>(rng() % 19);
    // The count of digits after the point stays below the total, so at least one digit is left
    // before it, as JSON requires.
    const int point = static_cast<int>(rng() % static_cast<std::uint64_t>(digits));
    std::string body;
    for (int d = 0; d < digits; ++d) body += static_cast<char>('0' + rng() % 10);
    std::string whole = body.substr(0, static_cast<std::size_t>(digits - point));
    // JSON allows no leading zeros, but a lone zero has to stay. For "000" the search finds
    // nothing and the smaller bound, 2, applies, which leaves "0".
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
    text += whole + "." + body.substr(static_cast<std::size_t>(digits - point));
    // With no digits after the point, the point itself has to go, since JSON does not allow a
    // number to end in one.
    if (point == 0) text.pop_back();
    // About one text in eight gets an exponent, from -20 to 19.
    if (rng() % 8 == 0) text += "e" + std::to_string(static_cast<int>(rng() % 40) - 20);
    SCOPED_TRACE(text);
    auto v = json::parse(text);
    ASSERT_TRUE(v) << v.error().to_string();
    // Without a fraction or an exponent most of these texts are integers, which have no double to
    // compare.
    if (v->kind() != Kind::floating) continue;
    double expected = 0;
    std::from_chars(text.data(), text.data() + text.size(), expected);
    // Comparing the bits is stricter than comparing the numbers: a zero with the wrong sign would
    // pass as equal otherwise.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(v->as_double()), std::bit_cast<std::uint64_t>(expected));
  }
  // Short decimals take a quicker road than from_chars; they read the same to the bit,
  // the sign of a negative zero included.
  std::uint64_t seed = 88172645463325252ull;
  // A shift-and-xor generator. Its state must not be zero, because it would then stay zero and
  // yield the same number for good; the capture by reference carries the state from call to call.
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  // Chosen edges for the quick road. The digits of 999999999999999.9 taken as a whole number are
  // above 2^53, or 9007199254740992, beyond which a double no longer holds every integer.
  // 1.0000000000000002 reads as the next double after 1, so an error in the last bit would show.
  std::vector<std::string> texts{"-0.0", "0.000000000000001", "999999999999999.9", "9999999999999999.9",
                                 "21000.25", "-4093.1", "0.1", "0.3", "1.0000000000000002"};
  for (int i = 0; i < 20000; ++i) {
    const int digits = 2 + static_cast<int>(next() % 16);  // 2 to 17
    std::string d;
    for (int k = 0; k < digits; ++k) d.push_back(static_cast<char>('0' + next() % 10));
    // The point goes after the first digit at the earliest and before the last at the latest. With
    // the smallest count, two digits, the remainder is taken by 1 and the only place is between
    // them.
    d.insert(1 + next() % (d.size() - 1), ".");
    while (d[0] == '0' && d[1] != '.') d.erase(0, 1);  // JSON has no leading zeros
    if (next() % 2) d.insert(0, "-");
    texts.push_back(d);
  }
  for (const auto& t : texts) {
    auto v = json::parse(t);
    ASSERT_TRUE(v) << t << ": " << v.error().to_string();
    double want = 0;
    std::from_chars(t.data(), t.data() + t.size(), want);
    // The test stops at the first difference, which keeps one systematic error from filling the
    // log with thousands of lines.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(v->as_double()), std::bit_cast<std::uint64_t>(want)) << t;
  }

  // Escaped and raw characters are mixed in one string: the surrogate pair becomes a single
  // character, the escaped slash a plain one, and the written-out é the same bytes as the escaped
  // one.
  auto s = json::parse(R"("\u00e9\t\"\/\ud83d\ude00 é")");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->as_string(), "é\t\"/😀 é");
}

// A walk of the caller's own over the text: the source's syntax and UTF-8 checks and the
// end of the document hold for it as for every reader, with the same messages.
TEST(JsonTextWalk, SeesTheSourcesChecksAndTheEndOfTheDocument) {
  // An object of one member whose value is a text, kept.
  const TextWalk one_text = [](Source& src, void* out) -> Status {
    CORVANE_JSON_TRY(src.begin_object());
    std::string_view key;
    auto more = src.next_key(key);
    if (!more) return std::unexpected(std::move(more.error()));
    // An empty object has no key, so the walk goes straight to its end and leaves the caller's
    // string as it was.
    if (*more) {
      auto s = src.scalar();
      if (!s) return std::unexpected(std::move(s.error()));
      // The walk checks the kind itself, and the source words the error and supplies the position,
      // so the message matches that of the built-in readers.
      if (s->kind != Kind::string) return std::unexpected(src.invalid_type(*s, "a string"));
      *static_cast<std::string*>(out) = s->text;
      // A next key is asked for again after the value, so the source gets to look at what follows
      // the member before the object is closed.
      more = src.next_key(key);
      if (!more) return std::unexpected(std::move(more.error()));
    }
    return src.end_object();
  };
  struct Case {
    std::string_view text;
    std::string_view outcome;
  };
  // The walk looks at nothing beyond its own object, yet the second row fails at column 11, where
  // another object starts: the end of the document is checked outside the walk. The bad byte in
  // the fourth row is found by the source too, at the closing quote.
  for (const Case& c : std::initializer_list<Case>{
           {R"( {"a":"x\u00e9"} )", "xé"},
           {R"({"a":"x"} {})", "trailing characters at line 1 column 11"},
           {R"({"a":"x")", "EOF while parsing an object at line 1 column 8"},
           {"{\"a\":\"\xff\"}", "invalid unicode code point at line 1 column 8"},
           {R"({"a":1})", "invalid type: integer `1`, expected a string at line 1 column 6"},
       }) {
    std::string got;
    // The target travels as an untyped pointer and the walk casts it back to a string, so what is
    // passed here has to be a std::string.
    auto st = read_text_with(c.text, &got, one_text);
    EXPECT_EQ(st ? got : st.error().to_string(), c.outcome) << c.text;
  }
}

}  // namespace
}  // namespace corvane::core::json::testing
