// The drawing tools' inputs and output: what they read and refuse, how they write back,
// and the input schema that callers read.
#include <gtest/gtest.h>

#include <string>

#include "protocol/drawing_tools.hpp"
#include "support/json_reads.hpp"

namespace corvane::protocol {
namespace {

using corvane::testing::read;
using corvane::testing::refusal;
using corvane::testing::value_refusal;
using corvane::testing::written;

// The keys in field order, as the refusal lists them. The array form reads its elements in this
// same order, so moving a field changes what a positional input means.
constexpr const char* kAddKeys =
    "`tileId`, `layoutId`, `kind`, `points`, `style`, `text`, `levels`, `label`, `locked`";

TEST(DrawingToolInputs, AddReadsWhatItNeedsAndRefusesTheRest) {
  // Both required fields are missing here, and the one that comes first in field order is
  // reported.
  EXPECT_EQ(refusal<ChartAddDrawingInput>("{}"), "missing field `kind`");
  EXPECT_EQ(refusal<ChartAddDrawingInput>(R"({"kind":"ray"})"), "missing field `points`");
  // For a required field null is not the same as absence: it is refused as a wrong type instead of
  // being called missing.
  EXPECT_EQ(refusal<ChartAddDrawingInput>(R"({"kind":"ray","points":null})"),
            "invalid type: null, expected a sequence");
  EXPECT_EQ(refusal<ChartAddDrawingInput>(R"({"kind":"ray","points":[],"color":"up"})"),
            std::string("unknown field `color`, expected one of ") + kAddKeys);
  EXPECT_EQ(refusal<ChartAddDrawingInput>(R"({"kind":"ray","points":[],"label":{"font":"serif"}})"),
            "unknown field `font`, expected one of `text`, `color`, `size`, `bold`, `italic`, `align`, `position`, "
            "`showPrice`, `showLevels`");
  // A string is not converted to a list, even when its text would read as a number.
  EXPECT_EQ(refusal<ChartAddDrawingInput>(R"({"kind":"ray","points":[],"levels":"0.5"})"),
            "invalid type: string \"0.5\", expected a sequence");
  // The length reported is the position where reading stopped, not the size of the array. The
  // optional tileId and layoutId may be left out, so an empty array gets as far as kind at
  // position 2. With three elements, points at position 3 is the one missing.
  EXPECT_EQ(value_refusal<ChartAddDrawingInput>("[]"),
            "invalid length 2, expected struct ChartAddDrawingInput with 9 elements");
  EXPECT_EQ(value_refusal<ChartAddDrawingInput>(R"([null, null, "ray"])"),
            "invalid length 3, expected struct ChartAddDrawingInput with 9 elements");
  EXPECT_EQ(refusal<ChartAddDrawingInput>("null"), "invalid type: null, expected struct ChartAddDrawingInput");
  // Four elements are enough: they reach points, the last required field, and the five optional
  // ones after it count as not given.
  EXPECT_EQ(read<ChartAddDrawingInput>(R"([null, "L1", "ray", []])").layout_id, "L1");

  // null and absence mean the same: not given.
  const auto in = read<ChartAddDrawingInput>(R"({"kind":"ray","points":[{"t":1,"price":2}],"style":null,"locked":null,"label":{}})");
  EXPECT_FALSE(in.style || in.locked || in.text || in.levels);
  // An empty object is a label that was given with nothing set in it, unlike null, which would
  // leave the label itself unset.
  EXPECT_EQ(in.label, DrawingLabelInput{});
  // Fields that were not given are written as null and not left out, inside the label too. The
  // price comes back as 2, without a decimal part.
  EXPECT_EQ(written(in),
            R"({"tileId":null,"layoutId":null,"kind":"ray","points":[{"t":1,"price":2}],"style":null,"text":null,)"
            R"("levels":null,"label":{"text":null,"color":null,"size":null,"bold":null,"italic":null,"align":null,)"
            R"("position":null,"showPrice":null,"showLevels":null},"locked":null})");
}

TEST(DrawingToolInputs, UpdateRemoveAndHistory) {
  EXPECT_EQ(refusal<ChartUpdateDrawingInput>("{}"), "missing field `drawingId`");
  EXPECT_EQ(refusal<ChartUpdateDrawingInput>(R"({"drawingId":"dr_1","color":"up"})"),
            "unknown field `color`, expected one of `tileId`, `layoutId`, `drawingId`, `points`, `style`, `text`, "
            "`levels`, `label`, `locked`");
  // The third position is drawingId. It is required, so the null that does for the two fields
  // before it is refused here.
  EXPECT_EQ(value_refusal<ChartUpdateDrawingInput>(R"([null, null, null])"),
            "invalid type: null, expected a string");
  const auto up = read<ChartUpdateDrawingInput>(R"({"drawingId":"dr_1","points":null,"text":null})");
  EXPECT_EQ(up.drawing_id, "dr_1");
  // A null text cannot be told from an absent one, so an update cannot use null to ask for a
  // change.
  EXPECT_FALSE(up.points || up.text || up.style || up.label || up.levels || up.locked);

  // No field is required, so an empty object is accepted and the caller gets every choice back as
  // null.
  EXPECT_EQ(written(read<ChartRemoveDrawingInput>("{}")),
            R"({"tileId":null,"layoutId":null,"drawingId":null,"all":null,"includeUser":null})");
  // The struct has five fields. A sixth element is refused instead of being ignored.
  EXPECT_EQ(value_refusal<ChartRemoveDrawingInput>("[null, null, null, true, true, 1]"),
            "invalid length 6, expected fewer elements in array");
  // With just two known fields the message reads "expected a or b", not the "one of" list that
  // longer structs give.
  EXPECT_EQ(refusal<ChartDrawingHistoryInput>(R"({"drawingId":"dr_1"})"),
            "unknown field `drawingId`, expected `tileId` or `layoutId`");
}

TEST(DrawingToolInputs, AddSchemaDocumentsEveryField) {
  const json::Value doc = json::schema_document<ChartAddDrawingInput>(json::Direction::input);
  EXPECT_EQ(doc.find("title")->as_string(), "ChartAddDrawingInput");
  EXPECT_EQ(doc.find("description"), nullptr);  // no type description
  EXPECT_FALSE(doc.find("additionalProperties")->as_bool());
  EXPECT_EQ(json::print(*doc.find("required")), R"(["kind","points"])");
  // A reference into `doc`, which therefore has to stay a named variable for as long as `props` is
  // used.
  const json::Object& props = doc.find("properties")->as_object();
  // These seven and the two required keys make up the nine fields of the input.
  for (const char* key : {"tileId", "layoutId", "style", "text", "levels", "label", "locked"}) {
    // A missing default gives a null pointer, while a default of null gives a pointer to a null
    // value. The fatal check separates the two before the pointer is followed.
    const json::Value* dflt = props.find(key)->find("default");
    ASSERT_NE(dflt, nullptr) << key;
    EXPECT_TRUE(dflt->is_null()) << key;
  }
  EXPECT_EQ(props.find("kind")->find("description")->as_string(),
            "What to draw. Anchors: horizontal_line 1 (price), vertical_line 1 (time), horizontal_ray,\n"
            "cross_line and text 1 (time and price), parallel_channel 3 (the line's two, then one whose\n"
            "price sets the parallel), fib_extension 3 (the move's start and end, then the pullback's\n"
            "end), every other kind 2 (time and price each).");
  EXPECT_EQ(props.find("points")->find("description")->as_string(),
            "Anchors: `{\"t\": a bar time (RFC 3339 or ns), \"price\": …}`.");
  EXPECT_EQ(props.find("text")->find("description")->as_string(),
            "A note's text (required for text). A line's or shape's words go in its `label`.");
  EXPECT_EQ(props.find("locked")->find("description")->as_string(), "Lock it against moves.");
  // The nested inputs refuse unknown keys in the schema as well.
  const json::Value& label = *props.find("label");
  // An optional struct may appear in the schema directly or as the first alternative of an anyOf.
  // Both forms are accepted, so the checks below do not depend on the wrapping.
  const json::Value* inner = label.find("anyOf") ? &label.find("anyOf")->as_array()[0] : &label;
  EXPECT_FALSE(inner->find("additionalProperties")->as_bool()) << json::print(label);
  // The doubled backslash is a literal backslash and n in the description, while the single \n is
  // a real line break. Both are part of the compared text.
  EXPECT_EQ(inner->find("properties")->find("text")->find("description")->as_string(),
            "The words (`\\n` breaks lines, up to 500 characters); \"\" removes them. A Fibonacci drawing\n"
            "takes none.");
}

TEST(DrawingToolOutput, WritesTheStoredDrawingAfterTheRevision) {
  ChartDrawingOutput out;
  out.layout_id = "default";
  out.tile_id = "t1";
  out.revision = 7;
  out.drawing.id = "dr_1";
  out.drawing.kind = DrawingKind::ray;
  out.drawing.instrument = *core::InstrumentId::from_str("ESZ6.CME");
  out.drawing.style = DrawingStyle::default_for(DrawingKind::ray);
  // Compares the start alone: it fixes the order of the keys and that the drawing is nested, and
  // leaves the drawing's other fields to change freely.
  EXPECT_TRUE(written(out).starts_with(R"({"layoutId":"default","tileId":"t1","revision":7,"drawing":{"id":"dr_1")")) << written(out);
  // The pointer that find returns points into a temporary document. That is fine within one
  // expression, because the temporary lives until the whole expression ends.
  EXPECT_EQ(json::print(*json::schema_document<ChartDrawingOutput>(json::Direction::output).find("required")),
            R"(["layoutId","tileId","revision","drawing"])");
}

}  // namespace
}  // namespace corvane::protocol
