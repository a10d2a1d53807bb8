// JSON forms of chart anchors, owners and drawing records: what they write, what they
// read and refuse in which words, their array forms, colour texts and list documents.
#include <gtest/gtest.h>

#include <string>

#include "protocol/anchors.hpp"
#include "protocol/colors.hpp"
#include "protocol/drawings.hpp"
#include "protocol/line_dash.hpp"
#include "support/json_reads.hpp"

namespace corvane::protocol {
namespace {

using corvane::testing::read;
using corvane::testing::refusal;
using corvane::testing::value_refusal;
using corvane::testing::written;

// Shared by the refusals of a bare kind and of a whole drawing. The order is the one the reader
// prints, so a new kind has to be inserted at its place in that list.
constexpr const char* kSeventeenKinds =
    "`trend_line`, `ray`, `extended_line`, `trend_angle`, `horizontal_line`, `horizontal_ray`, "
    "`vertical_line`, `cross_line`, `rectangle`, `parallel_channel`, `fib_retracement`, `fib_extension`, "
    "`fib_fan`, `text`, `price_range`, `date_range`, `measure`";

TEST(ChartAnchors, PointsAndOwners) {
  EXPECT_EQ(written(AnchorPoint{std::nullopt, core::Price(21000)}), R"({"t":null,"price":21000})");
  // Both coordinates are optional in the record. Which of them a drawing needs depends on its
  // kind, and that is decided when the drawing is built, not when the anchor is read.
  EXPECT_EQ(read<AnchorPoint>("{}"), AnchorPoint{});
  // A time may be given as text and is held in nanoseconds since the epoch; a price may be text as
  // well. The unknown key is dropped without complaint.
  EXPECT_EQ(read<AnchorPoint>(R"({"t":"2026-12-16T15:00:00Z","price":"21000.25","x":1})").t,
            core::Timestamp{1'797'433'200'000'000'000});
  // The array form has no optional tail here: both positions must be present, although each may be
  // missing in the object form.
  EXPECT_EQ(value_refusal<AnchorPoint>("[5]"), "invalid length 1, expected struct AnchorPoint with 2 elements");

  EXPECT_EQ(read<OverlayNamespace>(R"("agent")"), OverlayNamespace::agent);
  // With two possible words the message says "`user` or `agent`" without "one of". Case matters,
  // as the next line shows.
  EXPECT_EQ(refusal<OverlayNamespace>(R"("system")"), "unknown variant `system`, expected `user` or `agent`");
  EXPECT_EQ(refusal<OverlayNamespace>(R"("User")"), "unknown variant `User`, expected `user` or `agent`");
}

TEST(DrawingEnums, ReadTheirWordsInEitherFormAndListThemInOrder) {
  EXPECT_EQ(refusal<DrawingKind>(R"("fib")"), std::string("unknown variant `fib`, expected one of ") + kSeventeenKinds);
  // An enum word can also be written as an object whose single key is the word and whose value is
  // null. A value other than null or a second key is refused, each with its own message.
  EXPECT_EQ(read<DrawingKind>(R"({"ray":null})"), DrawingKind::ray);
  EXPECT_EQ(value_refusal<DrawingKind>(R"({"ray":1})"), "invalid type: integer `1`, expected unit");
  EXPECT_EQ(value_refusal<DrawingKind>(R"({"ray":null,"text":null})"),
            "invalid value: map, expected map with a single key");
  EXPECT_EQ(refusal<DrawingExtend>(R"("up")"), "unknown variant `up`, expected one of `none`, `left`, `right`, `both`");
  EXPECT_EQ(refusal<LineDash>(R"("dashed")"), "unknown variant `dashed`, expected one of `solid`, `dash`, `dot`");
  EXPECT_EQ(read<LineDash>(R"({"dash":null})"), LineDash::dash);
  // A number fits neither form, so the message names both: string or map.
  EXPECT_EQ(value_refusal<LineDash>("2"), "invalid type: integer `2`, expected string or map");
  // The written word has to agree with name(), which other code can use to put a kind into its
  // messages.
  for (DrawingKind k : {DrawingKind::trend_line, DrawingKind::fib_fan, DrawingKind::measure}) {
    EXPECT_EQ(written(k), "\"" + std::string(name(k)) + "\"");
  }
}

TEST(DrawingEnums, LineDashSchemaListsSolidPlainAndDescribesTheOthers) {
  // `solid` has no description and goes into the plain enum entry; the two described words each
  // become a "const" entry carrying their text.
  EXPECT_EQ(json::print(json::schema_of<LineDash>(json::Direction::output)),
            R"({"description":"A stroke's dash.","oneOf":[{"enum":["solid"],"type":"string"},)"
            R"({"const":"dash","description":"Dashed.","type":"string"},)"
            R"({"const":"dot","description":"Dotted.","type":"string"}]})");
}

TEST(ColorValues, SwatchesAndHexColoursOnly) {
  // The named swatches, or "#" followed by 3, 6 or 8 hex digits in either case.
  for (const char* ok : {"mist", "t1", "t2", "t3", "t4", "up", "down", "brass", "teal", "#abc", "#ABC", "#a1b2c3",
                         "#A1B2C3ff"}) {
    EXPECT_TRUE(is_color_value(ok)) << ok;
  }
  // The lengths in between are refused: 0, 2, 4, 5, 7 and 9 digits. Swatches are matched exactly,
  // so a capital or a space at either end is enough to fail. The empty text is no colour either; a
  // label input that uses "" for the line's colour needs that handled apart from this check.
  for (const char* bad : {"", "red", "Mist", " mist", "mist ", "#", "#ab", "#abcd", "#abcde", "#abcdefg", "#ggg",
                          "abc", "#abcdef0", "#abcdef012"}) {
    EXPECT_FALSE(is_color_value(bad)) << bad;
  }
}

TEST(DrawingLabelJson, ReadsDefaultsAndWritesColourOnlyWhenSet) {
  const auto label = read<DrawingLabel>("{}");
  EXPECT_EQ(label, DrawingLabel{});
  EXPECT_EQ(label.size, 12);
  EXPECT_TRUE(label.show_levels);
  // Every member is written with its default except the colour, which has no key while it is
  // unset. Once set, it appears between text and size.
  EXPECT_EQ(written(label),
            R"({"text":"","size":12,"bold":false,"italic":false,"align":"center","position":"above",)"
            R"("showPrice":false,"showLevels":true})");
  EXPECT_EQ(written(read<DrawingLabel>(R"({"text":"PDH","color":"up"})")),
            R"({"text":"PDH","color":"up","size":12,"bold":false,"italic":false,"align":"center",)"
            R"("position":"above","showPrice":false,"showLevels":true})");
  EXPECT_EQ(read<DrawingLabel>(R"({"color":null,"font":"serif"})"), DrawingLabel{});  // unknown keys dropped
  // Reading checks the type only. A stored size of 0 is accepted although adding a label of that
  // size is refused, so code that draws stored labels cannot assume 8 to 40.
  EXPECT_EQ(read<DrawingLabel>(R"({"size":0})").size, 0);
  // The size is held in one unsigned byte, so 300 does not fit. A number written as 12.0 is
  // refused as well, although its value is whole.
  EXPECT_EQ(refusal<DrawingLabel>(R"({"size":300})"), "invalid value: integer `300`, expected u8");
  EXPECT_EQ(refusal<DrawingLabel>(R"({"size":12.0})"), "invalid type: floating point `12.0`, expected u8");
  // null stands for "none" only where a member can be empty, as the colour can. For a plain
  // boolean it is a type error; leaving the key out gives the default.
  EXPECT_EQ(refusal<DrawingLabel>(R"({"bold":null})"), "invalid type: null, expected a boolean");

  // The input form refuses what the stored form drops.
  EXPECT_EQ(refusal<DrawingLabelInput>(R"({"font":"serif"})"),
            "unknown field `font`, expected one of `text`, `color`, `size`, `bold`, `italic`, `align`, `position`, "
            "`showPrice`, `showLevels`");
  // An empty text is kept as given and stays distinct from a missing one. An update relies on
  // this: "" resets the label's colour to the line's, while a missing colour changes nothing.
  EXPECT_EQ(read<DrawingLabelInput>(R"({"text":"","color":""})"), (DrawingLabelInput{"", ""}));
  // The input form writes its empty colour as null, where the stored label leaves the key out.
  EXPECT_EQ(written(DrawingLabelInput{}),
            R"({"text":null,"color":null,"size":null,"bold":null,"italic":null,"align":null,"position":null,)"
            R"("showPrice":null,"showLevels":null})");
}

TEST(DrawingStyleJson, RequiresColourWidthAndLine) {
  // extend is the one key of the four that may be missing, and it then reads as none. The unknown
  // opacity is dropped, while the input form below refuses it.
  EXPECT_EQ(read<DrawingStyle>(R"({"color":"mist","width":2,"line":"dot","opacity":1})"),
            (DrawingStyle{"mist", 2.0, LineDash::dot, DrawingExtend::none}));
  EXPECT_EQ(refusal<DrawingStyle>(R"({"color":"mist","line":"dot"})"), "missing field `width`");
  // No conversion from text takes place for the width, unlike an anchor's price, which may be a
  // quoted number.
  EXPECT_EQ(refusal<DrawingStyle>(R"({"color":"mist","width":"2","line":"dot"})"),
            "invalid type: string \"2\", expected f64");
  // Leaving extend out is fine but null is not: the default stands in for an absent key only.
  EXPECT_EQ(value_refusal<DrawingStyle>(R"({"color":"mist","width":1,"line":"dot","extend":null})"),
            "invalid type: null, expected string or map");
  // A repeated key is an error; neither the first nor the last value silently wins.
  EXPECT_EQ(refusal<DrawingStyle>(R"({"color":"mist","color":"up","width":1,"line":"dot"})"),
            "duplicate field `color`");
  EXPECT_EQ(refusal<DrawingStyle>("null"), "invalid type: null, expected struct DrawingStyle");
  EXPECT_EQ(written(DrawingStyle{"up", 1.5, LineDash::dash, DrawingExtend::both}),
            R"({"color":"up","width":1.5,"line":"dash","extend":"both"})");

  EXPECT_EQ(refusal<DrawingStyleInput>(R"({"opacity":1})"),
            "unknown field `opacity`, expected one of `color`, `width`, `line`, `extend`");
  EXPECT_EQ(read<DrawingStyleInput>(R"({"color":null})"), DrawingStyleInput{});
  // The width is a floating-point number, so 2 is written as 2.0.
  EXPECT_EQ(written(DrawingStyleInput{.width = 2}), R"({"color":null,"width":2.0,"line":null,"extend":null})");
}

TEST(DrawingArrayForms, ReadFieldsByPosition) {
  // Three elements are enough because only the last position, extend, has a default.
  EXPECT_EQ(read<DrawingStyle>(R"(["mist", 2, "solid"])"), (DrawingStyle{"mist", 2, LineDash::solid, DrawingExtend::none}));
  for (const char* text : {"[]", R"(["mist"])", R"(["mist", 2])"}) {
    // Works out from the text how many elements the array holds: none for "[]", one when there is
    // no comma, otherwise two.
    const auto n = std::string(text) == "[]" ? 0 : std::string(text).find(',') == std::string::npos ? 1 : 2;
    // The message gives the number found and then the full count of 4, even though three would
    // have been enough.
    EXPECT_EQ(value_refusal<DrawingStyle>(text),
              "invalid length " + std::to_string(n) + ", expected struct DrawingStyle with 4 elements")
        << text;
  }
  // Too many elements get a different message from too few, and one that does not name the struct.
  EXPECT_EQ(value_refusal<DrawingStyle>(R"(["mist", 2, "solid", "right", 1])"),
            "invalid length 5, expected fewer elements in array");
  EXPECT_EQ(value_refusal<DrawingStyleInput>("[null, null, null, null, null]"),
            "invalid length 5, expected fewer elements in array");
  // null holds the place of the colour so that 3 lands on the width.
  EXPECT_EQ(read<DrawingStyleInput>(R"([null, 3])"), (DrawingStyleInput{.width = 3}));

  EXPECT_EQ(read<DrawingLabel>("[]"), DrawingLabel{});
  EXPECT_EQ(read<DrawingLabel>(R"(["x", null, 20])"), (DrawingLabel{.text = "x", .size = 20}));
  // A label has nine positions; the tenth element is refused even though the first nine are valid.
  EXPECT_EQ(value_refusal<DrawingLabel>(R"(["", null, 12, false, false, "left", "on", false, true, 1])"),
            "invalid length 10, expected fewer elements in array");
  EXPECT_EQ(read<DrawingLabelInput>("[]"), DrawingLabelInput{});

  // A drawing: text, levels, label and locked may be left off, what follows may not.
  const std::string head = R"(["dr_1", "ray", "NQZ6.CME", [], ["mist", 1, "solid"])";
  EXPECT_EQ(value_refusal<Drawing>(R"(["dr_1", "ray", "NQZ6.CME"])"),
            "invalid length 3, expected struct Drawing with 12 elements");
  // The array holds five elements, yet the message says 9. text, levels, label and locked are
  // passed over with their defaults, 5 + 4 = 9, and the namespace at index 9 is the first that may
  // not be missing. The number is the position where reading stopped, not the length of the array.
  EXPECT_EQ(value_refusal<Drawing>(head + "]"), "invalid length 9, expected struct Drawing with 12 elements");
  EXPECT_EQ(value_refusal<Drawing>(head + R"(, null, null, null, false])"),
            "invalid length 9, expected struct Drawing with 12 elements");
  // sessionId is given as null and accepted, so reading stops at index 11, the creation time.
  EXPECT_EQ(value_refusal<Drawing>(head + R"(, null, null, null, false, "user", null])"),
            "invalid length 11, expected struct Drawing with 12 elements");
  const auto d = read<Drawing>(head + R"(, null, [0.5], null, true, "agent", "ses_1", 5])");
  EXPECT_EQ(d.levels, std::vector<double>{0.5});
  EXPECT_TRUE(d.locked);
  EXPECT_EQ(d.session_id, core::SessionId("ses_1"));
}

// A small valid record for the tests below. Its single anchor has no time, which a horizontal line
// does not need, and it leaves text, levels, label and session empty.
Drawing sample() {
  Drawing d;
  d.id = "dr_0190";
  d.kind = DrawingKind::horizontal_line;
  d.instrument = *core::InstrumentId::from_str("NQZ6.CME");
  d.points = {AnchorPoint{std::nullopt, core::Price(21000)}};
  d.style = DrawingStyle::default_for(DrawingKind::horizontal_line);
  d.created_at = core::Timestamp{42};
  return d;
}

TEST(DrawingJson, WritesItsKeysInOrderAndOmitsOnlyWhatIsNone) {
  Drawing d = sample();
  // text, levels and label leave no key while they are none, but sessionId is written as null and
  // locked as false. A reader has to expect both ways of saying "nothing".
  EXPECT_EQ(written(d),
            R"({"id":"dr_0190","kind":"horizontal_line","instrument":"NQZ6.CME","points":[{"t":null,"price":21000}],)"
            R"("style":{"color":"mist","width":1.0,"line":"solid","extend":"none"},"locked":false,)"
            R"("namespace":"user","sessionId":null,"createdAt":42})");
  EXPECT_EQ(read<Drawing>(written(d)), d);

  d.text = "note";
  // An empty list, not an absent one. Adding a Fibonacci drawing without levels would be refused,
  // but the record form stores what it is given and has to keep the two states apart.
  d.levels = std::vector<double>{};
  d.label = DrawingLabel{};
  d.session_id = core::SessionId("ses_1");
  const std::string full = written(d);
  // Only the stretch from style to the start of the label is searched for, since it shows where
  // the optional keys go; the label's own text is covered elsewhere.
  EXPECT_NE(full.find(R"("style":{"color":"mist","width":1.0,"line":"solid","extend":"none"},"text":"note","levels":[],"label":{)"),
            std::string::npos)
      << full;
  EXPECT_EQ(read<Drawing>(full), d);  // an empty list of levels stays a list

  // Stored before labels: null or absent label, text, levels and sessionId read as none.
  const auto old = read<Drawing>(
      R"({"id":"dr_1","kind":{"ray":null},"instrument":"nqz6.cme","points":[],"style":{"color":"up","width":1,"line":"solid"},)"
      R"("label":null,"text":null,"levels":null,"sessionId":null,"namespace":"user","createdAt":"2026-12-16","extra":[1]})");
  // The kind was given in its object form and reads like the plain word. `locked` is absent in
  // this text and ends up false, whereas a null there would be refused.
  EXPECT_EQ(old.kind, DrawingKind::ray);
  EXPECT_FALSE(old.label || old.text || old.levels || old.session_id || old.locked);
}

TEST(DrawingJson, RefusesWhatItCannotStore) {
  // A complete style shared by the rows, so that none of them fails because of it.
  const std::string style = R"("style":{"color":"up","width":1,"line":"solid"})";
  struct Case {
    std::string text;
    std::string message;
  };
  // The second row lacks both id and kind, and the message names id, the earlier field. In the
  // first row the bad kind is reported on its own, since no key is missing. locked as null is
  // refused in a stored drawing, although an add input reads it as not locked. The last row shows
  // that each level is checked by type: the quoted "1" is not converted.
  for (const Case& c : std::vector<Case>{
           {R"({"kind":"fib","instrument":"NQ","points":[],)" + style + R"(,"namespace":"user","createdAt":1,"id":"x"})",
            std::string("unknown variant `fib`, expected one of ") + kSeventeenKinds},
           {R"({"instrument":"NQ","points":[],)" + style + R"(,"namespace":"user","createdAt":1})", "missing field `id`"},
           {R"({"id":"x","kind":"ray","instrument":"NQ","points":[],)" + style + R"(,"createdAt":1})",
            "missing field `namespace`"},
           {R"({"id":"x","kind":"ray","instrument":"NQ","points":[],)" + style +
                R"(,"namespace":"user","createdAt":1,"locked":null})",
            "invalid type: null, expected a boolean"},
           {R"({"id":"x","kind":"ray","instrument":"N Q","points":[],)" + style + R"(,"namespace":"user","createdAt":1})",
            R"(invalid instrument id "N Q": expected SYMBOL or SYMBOL.VENUE using A-Z 0-9 - _ /)"},
           {R"({"id":"x","kind":"ray","instrument":"NQ","points":[],)" + style +
                R"(,"namespace":"user","createdAt":1,"levels":[0.5,"1"]})",
            R"(invalid type: string "1", expected f64)"},
       }) {
    // Streams the whole text because the rows share one line and carry no label.
    EXPECT_EQ(refusal<Drawing>(c.text), c.message) << c.text;
  }
}

TEST(DrawingSchemas, ListDocumentsAreTitledByTheirElements) {
  const json::Value doc = json::schema_document<std::vector<Drawing>>(json::Direction::output);
  // The title is built from the element's name, so a list gets "Array_of_" in front of it and an
  // optional gets "Nullable_", as the last check shows.
  EXPECT_EQ(doc.find("title")->as_string(), "Array_of_Drawing");
  EXPECT_EQ(doc.find("$schema")->as_string(), json::kSchemaDialect);
  EXPECT_EQ(doc.find("type")->as_string(), "array");
  // A reference into doc, which stays valid because doc is a named local that outlives it.
  const json::Value& item = *doc.find("items");
  EXPECT_EQ(item.find("description")->as_string(), "A drawing on a chart.");
  // Required in the output are the keys that are always written. text, levels and label are
  // missing from the list because they are left out when none, while sessionId is in it because it
  // is written even as null.
  EXPECT_EQ(json::print(*item.find("required")),
            R"(["id","kind","instrument","points","style","locked","namespace","sessionId","createdAt"])");
  EXPECT_EQ(json::schema_document<std::optional<DrawingLabel>>(json::Direction::output).find("title")->as_string(),
            "Nullable_DrawingLabel");
}

}  // namespace
}  // namespace corvane::protocol
