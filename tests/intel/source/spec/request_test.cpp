// Requests, fields and items of a level-source spec as JSON, with the small types inside
// them (time fields, value units, style hints): what reads, what is written back, and the
// words of each refusal.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "intel/source/spec/request.hpp"
#include "support/json_reads.hpp"

namespace corvane::intel {
namespace {

namespace json = core::json;
using corvane::testing::accepted_both;
using corvane::testing::check_value_reads;
using corvane::testing::kAccepted;
using corvane::testing::refusal;
using corvane::testing::value_refusal;

// Only the members without a default have to be given. The others end as an empty optional, an
// empty map or an empty list, and all of them are still written back.
TEST(RequestSpecJson, OnlyIdPackageAndPathWritesTwelveKeys) {
  const auto request = accepted_both<RequestSpec>(R"({"id":"classic","package":"Classic","path":"/x"})");
  // The endpoint stays absent after reading, so code that wants the id as a fallback has to apply
  // it itself.
  EXPECT_FALSE(request.endpoint);  // not filled in with the id
  EXPECT_TRUE(request.query.empty());
  EXPECT_TRUE(request.fields.empty());
  // Printing sorts the keys by name, not in declaration order. An absent optional is written as
  // null, while the empty query and the empty field list keep their own kinds, {} and [].
  EXPECT_EQ(json::print(json::to_value(request)),
            R"({"asOf":null,"endpoint":null,"everySeconds":null,"fields":[],"group":null,"id":"classic",)"
            R"("items":null,"package":"Classic","path":"/x","pool":null,"query":{},"spot":null})");
  // The array form goes by declaration order: id, package, endpoint, path. The null holds the
  // place of the endpoint so that "/x" lands on the path; the eight elements after it may be left
  // off.
  EXPECT_EQ(accepted_both<RequestSpec>(R"(["classic","Classic",null,"/x"])"), request);
  // For an optional member an explicit null reads the same as leaving the key out. The query and
  // the fields are missing from this text because they have defaults but are not optional, and
  // null is refused for them.
  EXPECT_EQ(accepted_both<RequestSpec>(
                R"({"id":"classic","package":"Classic","path":"/x","endpoint":null,"pool":null,)"
                R"("spot":null,"group":null,"everySeconds":null,"asOf":null,"items":null})"),
            request);
}

// The messages are compared word for word, so a change in wording, in the order of the listed
// names or in which fault is met first breaks a row here.
TEST(RequestSpecJson, Refusals) {
  // The length in the first row is not the size of the array. With ["a","b"] the endpoint at index
  // 2 may be absent, but the path at index 3 may not, so the message says 3. For everySeconds the
  // kind of number is checked before its range: 30.0 is a wrong type although it is whole, -30 is
  // an integer with a wrong value, and 0 passes.
  check_value_reads<RequestSpec>({
      {R"(["a","b"])", "invalid length 3, expected struct RequestSpec with 12 elements"},
      {R"({"id":"a","package":"b","path":"/","query":null})", "invalid type: null, expected a map"},
      {R"({"id":"a","package":"b","path":"/","fields":null})", "invalid type: null, expected a sequence"},
      {R"({"id":"a","package":"b","path":"/","query":{"k":1}})", "invalid type: integer `1`, expected a string"},
      {R"({"id":"a","package":"b","path":"/","url":"x"})",
       "unknown field `url`, expected one of `id`, `package`, `endpoint`, `path`, `query`, "
       "`everySeconds`, `pool`, `asOf`, `spot`, `group`, `fields`, `items`"},
      {R"({"id":"a","package":"b","path":"/","everySeconds":30.0})",
       "invalid type: floating point `30.0`, expected u32"},
      {R"({"id":"a","package":"b","path":"/","everySeconds":-30})",
       "invalid value: integer `-30`, expected u32"},
      {R"({"id":"a","package":"b","path":"/","everySeconds":0})", std::string(kAccepted)},
      {R"({"package":"b","path":"/"})", "missing field `id`"},
      // A present member's fault comes before a missing one; of two, the key that sorts first.
      {R"({"fields":5})", "invalid type: integer `5`, expected a sequence"},
      {R"({"spot":1,"everySeconds":"x"})", "invalid type: string \"x\", expected u32"},
      // The first faulty field of the list ends the read, with no index.
      {R"({"id":"a","package":"b","path":"/","fields":[{"field":"ok"},{"field":"zg","desc":"x"}]})",
       "unknown field `desc`, expected one of `field`, `path`, `label`, `short`, `group`, "
       "`description`, `unit`, `scale`, `offset`, `naIf`, `naReason`, `concept`, `style`"},
      {R"({"id":"a","package":"b","path":"/","items":{}})", "missing field `path`"},
      {R"({"id":"a","package":"b","path":"/","asOf":{"path":"ts","format":"x"}})",
       "unknown field `format`, expected `path` or `unit`"},
  });
}

// A unit that is left out becomes price, whereas a scale that is left out stays absent, so later
// code can tell "no scale" from a scale of 1.
TEST(FieldSpecJson, UnitsNumbersAndLists) {
  const auto field = accepted_both<FieldSpec>(R"({"field":"zero_gamma"})");
  EXPECT_EQ(field.unit, ValueUnit::price);
  EXPECT_FALSE(field.scale);
  EXPECT_TRUE(field.na_if.empty());
  // Of the thirteen members only the first, the field name, has to be there; a one-element array
  // gives the same record as the object form.
  EXPECT_EQ(accepted_both<FieldSpec>(R"(["zero_gamma"])"), field);
  EXPECT_EQ(accepted_both<FieldSpec>(R"({"field":"x","unit":"offset"})").unit, ValueUnit::offset);
  // A word of an enum may also come as an object with that word as its single key and null as the
  // value. Both spellings give the same unit.
  EXPECT_EQ(accepted_both<FieldSpec>(R"({"field":"x","unit":{"offset":null}})").unit, ValueUnit::offset);
  // An integer is taken where a double is expected, so 2 becomes 2.0. The reverse does not hold: a
  // u32 member such as everySeconds refuses 30.0.
  EXPECT_EQ(accepted_both<FieldSpec>(R"({"field":"x","scale":2})").scale, 2.0);
  EXPECT_EQ(accepted_both<FieldSpec>(R"({"field":"x","naIf":[0,-1,2.5]})").na_if,
            (std::vector<double>{0.0, -1.0, 2.5}));
  // The unknown member "note" inside the concept is passed over, unlike an unknown key in the
  // field itself or in its style, which ends the read.
  const auto full = accepted_both<FieldSpec>(
      R"({"field":"zg","short":"ZG","concept":{"concept":"gamma_flip","equivalence":"alias","note":1},)"
      R"("style":{"color":"t2","line":"dash"}})");
  // The JSON key is `short`, a reserved word in C++, so the member carries a different name.
  EXPECT_EQ(full.short_tag, "ZG");
  // The next line dereferences the optional, so the test must stop here if the concept was not
  // read.
  ASSERT_TRUE(full.concept_annotation);
  EXPECT_EQ(full.concept_annotation->concept_id, "gamma_flip");
  // What is written must read back as an equal record, including the members that were never
  // given. The ignored "note" is not part of the record and plays no role in the comparison.
  EXPECT_EQ(json::from_value<FieldSpec>(json::to_value(full)), full);

  // A null unit is refused because the unit has a default instead of being optional. In the object
  // form exactly one key is allowed and its value must be null: {"offset":1} fails with "expected
  // unit", where "unit" means an empty value and not the member of that name. Words and keys are
  // case-sensitive, so "Offset", "Alias" and "Field" are unknown. A list stops at its first bad
  // element, as [1,"2"] does at the string.
  check_value_reads<FieldSpec>({
      {R"({"field":"x","unit":null})", "invalid type: null, expected string or map"},
      {R"({"field":"x","unit":"Offset"})", "unknown variant `Offset`, expected `price` or `offset`"},
      {R"({"field":"x","unit":{"price":null,"offset":null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"field":"x","unit":{"offset":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"field":"x","scale":"2"})", "invalid type: string \"2\", expected f64"},
      {R"({"field":"x","naIf":0})", "invalid type: integer `0`, expected a sequence"},
      {R"({"field":"x","naIf":null})", "invalid type: null, expected a sequence"},
      {R"({"field":"x","naIf":[1,"2"]})", "invalid type: string \"2\", expected f64"},
      {R"({"field":"x","concept":{"concept":"gamma_flip"}})", "missing field `equivalence`"},
      {R"({"field":"x","concept":{"concept":"g","equivalence":"Alias"}})",
       "unknown variant `Alias`, expected one of `alias`, `analogous`, `none`"},
      {R"({"field":"x","style":{"colour":"up"}})",
       "unknown field `colour`, expected one of `color`, `line`, `on`"},
      {R"({"Field":"x"})",
       "unknown field `Field`, expected one of `field`, `path`, `label`, `short`, `group`, "
       "`description`, `unit`, `scale`, `offset`, `naIf`, `naReason`, `concept`, `style`"},
  });
}

// JSON has no notation for infinity, so the number itself is lost in writing. The key must still
// be present with null, since a record is written with all its keys.
TEST(FieldSpecJson, ANumberThatIsNotFiniteIsWrittenAsNull) {
  FieldSpec field;
  field.field = "x";
  field.scale = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(json::to_value(field).find("scale")->is_null());
}

// Path, field and price are the first three of eight elements, so a three-element array fills them
// in that order and the other five take their defaults.
TEST(ItemsSpecJson, ThreeSelectorsAreEnough) {
  const auto items = accepted_both<ItemsSpec>(R"(["a","b","c"])");
  EXPECT_EQ(items.path, "a");
  EXPECT_EQ(items.field, "b");
  EXPECT_EQ(items.price, "c");
  EXPECT_EQ(items.unit, ValueUnit::price);
  // The unit shows as "price" and naIf as [] because they have defaults; label, offset and scale
  // are optionals and show as null.
  EXPECT_EQ(json::print(json::to_value(items)),
            R"({"field":"b","label":null,"naIf":[],"offset":null,"path":"a","price":"c","scale":null,"unit":"price"})");
  // For ["a","b"] the 2 is the index of the missing price, which here equals the array's size.
  // When several required keys are missing, as with only a label given, the one declared first is
  // named.
  check_value_reads<ItemsSpec>({
      {R"(["a","b"])", "invalid length 2, expected struct ItemsSpec with 8 elements"},
      {R"({"path":"a","field":"b"})", "missing field `price`"},
      {R"({"label":"x"})", "missing field `path`"},
  });
}

// Leaving the unit out and giving it as null are different things: the first means seconds, the
// second is refused.
TEST(TimeFieldJson, UnitDefaultsToSecondsAndIsNeverNull) {
  EXPECT_EQ(accepted_both<TimeField>(R"({"path":"ts"})"), (TimeField{"ts", TimeUnit::seconds}));
  EXPECT_EQ(accepted_both<TimeField>(R"(["ts"])"), (TimeField{"ts", TimeUnit::seconds}));
  EXPECT_EQ(accepted_both<TimeField>(R"({"path":"ts","unit":"millis"})").unit, TimeUnit::millis);
  // An enum is written as a plain word, although the object form with a null value is also read.
  EXPECT_EQ(json::print(json::to_value(TimeField{"ts", TimeUnit::rfc3339})), R"({"path":"ts","unit":"rfc3339"})");
  // The two length messages count differently. For a short array the number is the index of the
  // first required element that is missing, 0 for []. For a long one it is the real size, 3 for
  // ["ts","seconds",1].
  check_value_reads<TimeField>({
      {R"({"path":"ts","unit":null})", "invalid type: null, expected string or map"},
      {R"({"path":"ts","unit":"minutes"})",
       "unknown variant `minutes`, expected one of `seconds`, `millis`, `nanos`, `rfc3339`"},
      // The member's fault is met before the missing `path`.
      {R"({"unit":"days"})", "unknown variant `days`, expected one of `seconds`, `millis`, `nanos`, `rfc3339`"},
      {R"({"unit":"millis"})", "missing field `path`"},
      {R"({"zzz":1})", "unknown field `zzz`, expected `path` or `unit`"},
      {"[]", "invalid length 0, expected struct TimeField with 2 elements"},
      {R"(["ts","seconds",1])", "invalid length 3, expected fewer elements in array"},
  });
}

// With nothing required, a style can be empty. The three members are optionals without a default
// value, so "not given" stays distinct from any real colour, line or false.
TEST(StyleHintJson, EveryMemberIsOptional) {
  const auto teal = accepted_both<StyleHint>(R"({"color":"teal"})");
  EXPECT_EQ(teal.color, LevelColor::teal);
  EXPECT_FALSE(teal.line);
  EXPECT_FALSE(teal.on);
  EXPECT_EQ(json::print(json::to_value(teal)), R"({"color":"teal","line":null,"on":null})");
  // The elements stand for color, line and on, in that order. The false must be kept as a given
  // value and not be mistaken for an absent one.
  EXPECT_EQ(accepted_both<StyleHint>(R"(["up","dot",false])"), (StyleHint{LevelColor::up, LevelLine::dot, false}));
  EXPECT_EQ(accepted_both<StyleHint>("[]"), StyleHint{});
  EXPECT_EQ(accepted_both<StyleHint>(R"({"color":null,"on":null})"), StyleHint{});
  EXPECT_EQ(accepted_both<StyleHint>(R"({"color":{"mist":null}})").color, LevelColor::mist);
  // The object form works the same for an enum read on its own as for one inside a record.
  EXPECT_EQ(accepted_both<LevelColor>(R"({"mist":null})"), LevelColor::mist);
  // No member is converted from a near match: "yes" is not a boolean and "dotted" is not "dot".
  // With no required element, an array here can only be too long, never too short.
  check_value_reads<StyleHint>({
      {R"({"color":"grey"})",
       "unknown variant `grey`, expected one of `mist`, `t2`, `up`, `down`, `brass`, `teal`"},
      {R"({"line":"dotted"})", "unknown variant `dotted`, expected one of `solid`, `dash`, `dot`"},
      {R"({"on":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"width":1})", "unknown field `width`, expected one of `color`, `line`, `on`"},
      {R"(["up","dash",true,1])", "invalid length 4, expected fewer elements in array"},
  });
  // The words match those for a grey color inside a style above: the enclosing record adds no
  // member name or path to a refusal.
  EXPECT_EQ(value_refusal<LevelColor>(R"("grey")"),
            "unknown variant `grey`, expected one of `mist`, `t2`, `up`, `down`, `brass`, `teal`");
}

// Records and maps treat repeats differently: a second `id` ends the read, while a second name
// inside the query replaces the first.
TEST(RequestSpecJson, ARepeatedKeyInTextIsRefused) {
  EXPECT_EQ(refusal<RequestSpec>(R"({"id":"a","id":"b","package":"p","path":"/"})"), "duplicate field `id`");
  // A query keeps its names in byte order, the last of a repeated name winning.
  const auto request =
      accepted_both<RequestSpec>(R"({"id":"a","package":"p","path":"/","query":{"b":"2","a":"{ticker}"}})");
  // The text gives "b" before "a", so finding "a" first shows that the query is ordered by name
  // and not by arrival.
  EXPECT_EQ(request.query.begin()->first, "a");
  // Here "b" comes twice, first as "1" and then as "2". The read must succeed and keep "2".
  const auto repeated = json::from_text<RequestSpec>(R"({"id":"a","package":"p","path":"/","query":{"b":"1","b":"2"}})");
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->query.at("b"), "2");
}

}  // namespace
}  // namespace corvane::intel
