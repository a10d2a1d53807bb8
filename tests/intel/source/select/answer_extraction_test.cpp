// Reading a vendor answer with its request's declarations: values and their reasons,
// snapshot times, list items, the problem texts, and the level records built from them.
#include <gtest/gtest.h>

#include <string>

#include "core/json/json.hpp"
#include "intel/source/select/answer_extraction.hpp"
#include "intel/source/select/vendor_level.hpp"

namespace corvane::intel {
namespace {

namespace json = core::json;
using core::ExactDecimal;

// The parse result is dereferenced without a check, so `text` has to be valid JSON.
json::Value doc(std::string_view text) { return *json::parse(text); }
// Keys the text leaves out take the spec's defaults, which the cases below rely on for paths,
// labels and groups. The text must read as a RequestSpec, since the result is dereferenced at
// once.
RequestSpec request(std::string_view text) { return *json::from_text<RequestSpec>(text); }
ExactDecimal dec(std::string_view text) { return *core::parse_decimal_text(text); }

// The value's text, or "reason: ..." for a level without one.
std::string shown(const LevelValue& v) { return v ? v->to_string() : "reason: " + v.error(); }

// Each row runs one JSON text through read_level_value. A level without a value carries its reason
// in the error, so `shown` lets one string column check both outcomes.
TEST(AnswerExtraction, ValuesAndTheirReasons) {
  const ValueReading plain;
  ValueReading na;
  // With 0 as the marker, 1e-10 still counts as not applicable but 0.000000001 (1e-9) is a real
  // value, so the match has a tolerance that ends between those two rows.
  na.na_if = {0};
  const struct {
    std::string_view answer;  // the value found, or "" for nothing found
    // Held by reference, so `plain` and `na` must be declared before the table and outlive the
    // loop.
    const ValueReading& reading;
    std::string shown;
  } cases[] = {
      {"", plain, "reason: missing from the response"},
      {"null", plain, "reason: the vendor sent no value"},
      {"\" 1.5e2 \"", plain, "150"},
      {"\"abc\"", plain, "reason: not a number: abc"},
      {"true", plain, "reason: not a number: true"},
      {"[1]", plain, "reason: not a number: [1]"},
      {"0", na, "reason: the vendor marks it not applicable"},
      {"1e-10", na, "reason: the vendor marks it not applicable"},
      {"0.000000001", na, "0.000000001"},
      {"21000.25", plain, "21000.25"},
      {"18446744073709551615", plain, "18446744073709551615"},
      {"-12", plain, "-12"},
  };
  for (const auto& c : cases) {
    // An empty `answer` is passed as a null pointer, meaning the path found nothing. That gives a
    // different reason from the JSON text null, which is a value that was found.
    const auto value = c.answer.empty() ? json::Value() : doc(c.answer);
    EXPECT_EQ(shown(read_level_value(c.reading, c.answer.empty() ? nullptr : &value, std::nullopt)), c.shown)
        << c.answer;
  }
  // A reading's own `na_reason` replaces the standard sentence; what counts as not applicable
  // stays the same.
  ValueReading said = na;
  said.na_reason = "no gamma flip today";
  const auto zero = doc("0");
  EXPECT_EQ(shown(read_level_value(said, &zero, std::nullopt)), "reason: no gamma flip today");
}

// The order matters: 10 * 2 + 1 = 21, and only then the spot, 5000 + 21 = 5021. Adding the offset
// before scaling would give 22 and 5022.
TEST(AnswerExtraction, ScaleThenOffsetThenSpot) {
  ValueReading reading;
  reading.unit = ValueUnit::offset;
  reading.scale = 2;
  reading.offset = 1;
  const auto ten = doc("10");
  // An offset without a spot gives a reason instead of the bare 21, which could pass for a price.
  EXPECT_EQ(shown(read_level_value(reading, &ten, std::nullopt)),
            "reason: no spot in the response to count the offset from");
  EXPECT_EQ(shown(read_level_value(reading, &ten, dec("5000"))), "5021");
  // A price needs no spot, so the same call without one now gives a value: 10 * 0.1 + 1 = 2.0. The
  // trailing zero stays at this stage.
  reading.unit = ValueUnit::price;
  reading.scale = 0.1;  // exactly 0.1, not the double's expansion
  EXPECT_EQ(shown(read_level_value(reading, &ten, std::nullopt)), "2.0");
  // 1e10 * 1e28 = 1e38 does not fit the decimal, and the overflow comes back as a reason like any
  // other missing value.
  reading.scale = 1e28;
  const auto huge = doc("1e10");
  EXPECT_EQ(shown(read_level_value(reading, &huge, std::nullopt)), "reason: the value leaves the decimal range");
}

TEST(AnswerExtraction, SnapshotTimes) {
  // `value` is pasted into the JSON as it stands, so a text value has to bring its own quotes. A
  // time that cannot be read comes back as nullopt.
  const auto at = [](std::string_view unit, std::string_view value) -> std::optional<std::int64_t> {
    const auto field = *json::from_text<TimeField>(fmt::format(R"({{"path":"t","unit":"{}"}})", unit));
    auto t = read_snapshot_time(field, doc(fmt::format(R"({{"t":{}}})", value)));
    if (!t) return std::nullopt;
    return t->ns;
  };
  // The fraction counts down to the nanosecond: 2.5 ms is 2,500,000 ns.
  EXPECT_EQ(at("millis", "2.5"), 2'500'000);
  EXPECT_EQ(at("seconds", "\"1700000000\""), 1'700'000'000'000'000'000);
  // What is left below a nanosecond is cut off, not rounded: 1.9 gives 1.
  EXPECT_EQ(at("nanos", "1.9"), 1);
  EXPECT_EQ(at("seconds", "1e20"), std::nullopt);  // beyond 64-bit nanoseconds
  // The same instant as the number 1772721000 in the next check, which is refused because rfc3339
  // takes only text, while the numeric units also take a number in quotes.
  EXPECT_EQ(at("rfc3339", "\"2026-03-05T14:30:00Z\""), 1'772'721'000'000'000'000);
  EXPECT_EQ(at("rfc3339", "1772721000"), std::nullopt);
  EXPECT_EQ(at("seconds", "\"soon\""), std::nullopt);

  // An unreadable time does not fail the extraction: `as_of` stays empty and one problem names the
  // request id and the path.
  const auto extraction = extract_answer_levels(
      request(R"({"id":"main","package":"Classic","path":"/","asOf":{"path":"t","unit":"rfc3339"}})"),
      doc(R"({"t":1772721000})"));
  EXPECT_EQ(extraction.problems, std::vector<std::string>{"main: no snapshot time at t"});
  EXPECT_FALSE(extraction.as_of);
}

TEST(AnswerExtraction, NamedFieldsAndTheirProblems) {
  EXPECT_TRUE(extract_answer_levels(request(R"({"id":"a","package":"P","path":"/"})"), doc("{}")).levels.empty());
  // The four fields cover the defaults: `zero_gamma` and `put_wall` have no path and are looked up
  // by field name, `put_wall` has a group of its own, and the path of `vol_trigger` does not
  // parse.
  const auto spec = request(R"({"id":"main","package":"Classic","path":"/","group":"gamma",
    "spot":"spot","fields":[
      {"field":"zero_gamma","label":"Zero gamma","short":"ZG","concept":{"concept":"gamma_flip","equivalence":"alias"}},
      {"field":"call_wall","path":"walls.call"},
      {"field":"put_wall","group":"walls"},
      {"field":"vol_trigger","path":"levels[","unit":"offset"}]})");
  const auto got = extract_answer_levels(spec, doc(R"({"zero_gamma":21000.5,"walls":{"call":null},"spot":"19800"})"));
  EXPECT_EQ(got.spot, dec("19800"));
  // Only paths that found nothing are problems. `walls.call` was found holding null, so
  // `call_wall` is not listed although it has no value either. The brackets show the path that was
  // used.
  EXPECT_EQ(got.problems, (std::vector<std::string>{"main.put_wall: missing from the response (put_wall)",
                                                    "main.vol_trigger: missing from the response (levels[)"}));
  // Fields without a value keep their place in the list, in the order of the spec, so the indexes
  // below follow the declarations.
  ASSERT_EQ(got.levels.size(), 4u);
  EXPECT_EQ(got.levels[0], (ExtractedLevel{"Classic", "main", "zero_gamma", "Zero gamma", "gamma", "ZG",
                                           dec("21000.5"),
                                           core::ConceptAnnotation{"gamma_flip", core::Equivalence::alias}}));
  EXPECT_EQ(shown(got.levels[1].value), "reason: the vendor sent no value");
  // No label was declared, so the field name stands in.
  EXPECT_EQ(got.levels[1].label, "call_wall");
  EXPECT_EQ(got.levels[2].group, "walls");
  // A selector that does not parse finds nothing and reads as missing. This reason comes before
  // any question of the spot, although the unit is offset.
  EXPECT_EQ(shown(got.levels[3].value), "reason: missing from the response");
}

TEST(AnswerExtraction, ListItems) {
  // `zero_gamma` is both a named field and an item type below, to show which of the two is kept.
  const auto spec = request(R"({"id":"gex","package":"Gex Full","endpoint":"classic/gex_full","path":"/",
    "fields":[{"field":"zero_gamma"}],
    "items":{"path":"levels","field":"type","price":"price","label":"name","naIf":[0]}})");
  // Of the seven items three become levels. The second `call_wall` and the item `zero_gamma` are
  // dropped without a problem because their field is already taken; the blank type and the absent
  // type are each reported.
  const auto got = extract_answer_levels(spec, doc(R"({"zero_gamma":1,"levels":[
      {"type":"call_wall","price":21500,"name":"Call wall"},
      {"type":"call_wall","price":1},
      {"type":"zero_gamma","price":2},
      {"type":3,"price":0,"name":null},
      {"type":"  ","price":4},
      {"price":5},
      {"type":"put_wall","price":"x"}]})"));
  EXPECT_EQ(got.problems,
            (std::vector<std::string>{"gex: an item with no type", "gex: an item with no type"}));
  // One named field, then `call_wall`, `3` and `put_wall`.
  ASSERT_EQ(got.levels.size(), 4u);
  EXPECT_EQ(got.levels[1].field, "call_wall");
  EXPECT_EQ(got.levels[1].label, "Call wall");
  // The declared endpoint is used here, not the request id `gex`; a request without one gives its
  // id, as `main` in the test above.
  EXPECT_EQ(got.levels[1].endpoint, "classic/gex_full");
  EXPECT_EQ(got.levels[1].group, "levels");
  EXPECT_EQ(shown(got.levels[1].value), "21500");
  // A numeric type is taken as its text, so it can still name a field.
  EXPECT_EQ(got.levels[2].field, "3");
  // A null name leaves the label empty; the type does not stand in for it.
  EXPECT_EQ(got.levels[2].label, "");
  EXPECT_EQ(shown(got.levels[2].value), "reason: the vendor marks it not applicable");
  EXPECT_EQ(shown(got.levels[3].value), "reason: not a number: x");

  // An object where the list should be costs only the items: the named field is still read.
  const auto not_a_list = extract_answer_levels(spec, doc(R"({"zero_gamma":1,"levels":{"type":"a"}})"));
  EXPECT_EQ(not_a_list.problems, std::vector<std::string>{"gex: no list at levels"});
  EXPECT_EQ(not_a_list.levels.size(), 1u);
}

TEST(VendorLevel, BuiltFromAnExtractedValue) {
  const auto instrument = *core::InstrumentId::parse("NDX");
  const ExtractedLevel value{"Gex Full", "classic", "zero_gamma", "Zero gamma", "gamma", "ZG", dec("21000.50"), {}};
  const auto level = level_from_extracted("acme", "Acme", "NDX", instrument, core::Timestamp(7), value);
  // The key joins source id, package and field with dots, the package in lower case with a hyphen
  // for its space.
  EXPECT_EQ(level.key, "acme.gex-full.zero_gamma");
  // Trailing zeros go when the level is built: 21000.50 becomes 21000.5, and 0.000 below becomes
  // 0.
  EXPECT_EQ(level.price->to_string(), "21000.5");
  EXPECT_FALSE(level.unavailable_reason);
  EXPECT_EQ(level.source, (core::VendorRef{"Acme", "Gex Full", "zero_gamma", "NDX", "classic", core::Timestamp(7), {}}));

  ExtractedLevel missing = value;
  // The reason moves into `unavailable_reason` and the price stays empty, so a level has one or
  // the other.
  missing.value = LevelValue(std::unexpect, "missing from the response");
  const auto without = level_from_extracted("acme", "Acme", "NDX", instrument, core::Timestamp(7), missing);
  EXPECT_FALSE(without.price);
  EXPECT_EQ(without.unavailable_reason, "missing from the response");
  ExtractedLevel zero = value;
  // Zero is a price like any other here; only a missing value makes a level unavailable.
  zero.value = dec("0.000");
  EXPECT_EQ(level_from_extracted("acme", "Acme", "NDX", instrument, {}, zero).price->to_string(), "0");
}

TEST(VendorLevel, ConvertedIntoTheTargetsPriceSpace) {
  const auto ndx = *core::InstrumentId::parse("NDX");
  const auto nq = *core::InstrumentId::parse("NQZ6.CME");
  const ExtractedLevel value{"Classic", "main", "zero_gamma", "ZG", "levels", {}, dec("21000"), {}};
  const auto level = level_from_extracted("acme", "Acme", "NDX", ndx, core::Timestamp(1), value);
  // Ratio 1.0052 and additive 0: 21000 * 1.0052 = 21109.2.
  const auto record = *core::ConversionRecord::fixed_model({"acme-ndx-nqz6", "NDX", nq, "acme", core::Timestamp(2)},
                                                           {dec("1.0052"), ExactDecimal()}, "ratio");
  const auto moved = convert_level(level, record, std::nullopt);
  EXPECT_EQ(*moved.price, dec("21109.2"));
  // The vendor's own number stays beside the converted one, while `instrument` now names the
  // target.
  EXPECT_EQ(*moved.native_price, dec("21000"));
  EXPECT_EQ(moved.instrument, nq);
  ASSERT_TRUE(moved.source.conversion);
  EXPECT_EQ(moved.source.conversion->id, "acme-ndx-nqz6");

  // With the contract, the record's own conversion rounds to its tick.
  core::ContractSpec contract;
  contract.instrument = nq;
  // 21109.2 lies between the ticks 21109.00 and 21109.25 and goes to the nearer one, 21109.25.
  contract.tick_size = core::Price(dec("0.25"));
  EXPECT_EQ(*convert_level(level, record, contract).price, dec("21109.25"));

  std::vector<core::Level> levels{level};
  // Without a conversion the level already moves to the target instrument, so its price has to be
  // cleared; the native price keeps the vendor's number.
  mark_unconverted_levels(levels, nq, "NDX", "not asked yet");
  EXPECT_EQ(levels[0].unavailable_reason, "no NDX \u2192 NQZ6 conversion yet: not asked yet");
  EXPECT_FALSE(levels[0].price);  // an NDX price is no NQ price
  EXPECT_EQ(*levels[0].native_price, dec("21000"));
  EXPECT_EQ(levels[0].instrument, nq);
}

}  // namespace
}  // namespace corvane::intel
