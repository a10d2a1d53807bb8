// The drawing-template document: its lenient reader, the lookup and replace rules, and the
// looks it gives drawings and the new-drawings styles.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "protocol/drawing_templates.hpp"

namespace corvane::protocol {
namespace {

using json::Value;

// The parse failure goes through EXPECT_TRUE because gtest's fatal ASSERT macros need a function
// that returns void. The test therefore carries on with a default Value after a bad text, and
// later checks may fail as well.
Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Value();
}

// Keeps document order, so comparing the result checks both which templates were kept and where
// they stand.
std::vector<std::string> ids(const DrawingTemplates& doc) {
  std::vector<std::string> out;
  for (const auto& t : doc.templates) out.push_back(t.id);
  return out;
}

// A bare member without outer braces or a trailing comma. It is spliced into larger objects, and
// each format string has to supply the comma before it.
constexpr const char* kStyle = R"("style":{"color":"up","width":1,"line":"solid"})";

TEST(DrawingTemplatesReader, KeepsWhatReadsAndDropsTheRest) {
  // Doubled braces are fmt's escape for literal ones. `extra` lands directly after the style, so
  // it must bring its own leading comma, as `,"extra":1` does.
  const auto t = [](std::string id, std::string name, std::string kind, std::string extra = "") {
    return fmt::format(R"({{"id":"{}","name":"{}","kind":"{}",{}{}}})", id, name, kind, kStyle, extra);
  };
  // One reader input with the ids expected to survive, in document order. An empty `kept` means
  // the reader still returns a document, just one without templates.
  struct Case {
    const char* what;
    std::string doc;
    std::vector<std::string> kept;
  } cases[] = {
      {"not an object", "[1]", {}},
      {"templates a string", R"({"templates":"x"})", {}},
      {"null", "null", {}},
      {"an extra member is ignored", "{\"templates\":[" + t("a", "A", "ray", R"(,"extra":1)") + "]}", {"a"}},
      {"a repeated id: the first wins",
       "{\"templates\":[" + t("a", "A", "ray") + "," + t("a", "B", "ray") + "]}", {"a"}},
      {"Blue and \" blue\" of one kind: the first wins; a ray named Blue stays",
       "{\"templates\":[" + t("a", "Blue", "trend_line") + "," + t("b", " blue", "trend_line") + "," +
           t("c", "Blue", "ray") + "]}",
       {"a", "c"}},
      {"an empty id, a blank name, an unknown kind",
       "{\"templates\":[" + t("", "A", "ray") + "," + t("b", "  ", "ray") + "," + t("c", "C", "spiral") + "]}", {}},
      {"a style that does not check",
       R"({"templates":[{"id":"a","name":"A","kind":"ray","style":{"color":"purple","width":1,"line":"solid"}},
                        {"id":"b","name":"B","kind":"ray","style":{"color":"up","width":9,"line":"solid"}}]})",
       {}},
  };
  for (const auto& c : cases) {
    // Every row shares the one expectation below, so the trace is what tells a failing row from
    // the others.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ids(DrawingTemplates::from_json(parsed(c.doc))), c.kept);
  }
}

TEST(DrawingTemplatesReader, LabelsAndLevelsFitTheirKind) {
  const auto doc = DrawingTemplates::from_json(parsed(R"({"templates":[
      {"id":"note","name":"Note","kind":"text","style":{"color":"up","width":1,"line":"solid"},"label":{"size":14}},
      {"id":"line","name":"Line","kind":"trend_line","style":{"color":"up","width":1,"line":"solid"},"levels":[0.5],
       "label":{"text":"words","size":14}},
      {"id":"fib","name":"Fib","kind":"fib_retracement","style":{"color":"up","width":1,"line":"solid"},
       "levels":[0.5,0.5,0.382]},
      {"id":"bad","name":"Bad","kind":"fib_retracement","style":{"color":"up","width":1,"line":"solid"},
       "levels":[99]}]})"));
  // Fatal on purpose, since the lines below index up to 3. Four also shows that a part which does
  // not fit its kind costs a template that part and not its place.
  ASSERT_EQ(doc.templates.size(), 4u);
  EXPECT_FALSE(doc.templates[0].label) << "a note takes no label";
  // The level 0.5 would do for a Fibonacci drawing. It goes because a trend line has no levels.
  EXPECT_FALSE(doc.templates[1].levels);
  ASSERT_TRUE(doc.templates[1].label);
  EXPECT_EQ(doc.templates[1].label->text, "") << "a template keeps no words";
  EXPECT_EQ(doc.templates[1].label->size, 14);
  // Levels come back ascending with repeats merged: 0.5, 0.5, 0.382 becomes 0.382, 0.5.
  EXPECT_EQ(doc.templates[2].levels, (std::vector<double>{0.382, 0.5}));
  EXPECT_FALSE(doc.templates[3].levels) << "levels that do not check go, the template stays";
}

TEST(DrawingTemplatesReader, KeepsTwoHundred) {
  Value doc = parsed(R"({"templates":[]})");
  // Ids and names are all distinct, so no duplicate rule can drop an entry and the cap alone
  // brings 250 down to 200.
  for (int i = 0; i < 250; ++i)
    doc["templates"].push_back(parsed(fmt::format(R"({{"id":"t{}","name":"T{}","kind":"ray",{}}})", i, i, kStyle)));
  const auto read = DrawingTemplates::from_json(doc);
  ASSERT_EQ(read.templates.size(), 200u);
  // Counting starts at t0, so t199 is the 200th entry: the reader keeps the first 200 and drops
  // the tail.
  EXPECT_EQ(read.templates.back().id, "t199");
}

TEST(DrawingTemplatesFind, ByIdThenNameWithinTheKind) {
  // The numbered {0} puts the single style argument into all three templates. The first one's id
  // is the second one's name, which sets the two lookup rules against each other.
  const auto doc = DrawingTemplates::from_json(parsed(fmt::format(R"({{"templates":[
      {{"id":"slow","name":"Level","kind":"horizontal_line",{0}}},
      {{"id":"lvl","name":"slow","kind":"horizontal_line",{0}}},
      {{"id":"r","name":"Level","kind":"ray",{0}}}]}})", kStyle)));
  struct Case {
    const char* reference;
    // nullopt searches all kinds. A given kind limits id matches too: "slow" is the id of a
    // horizontal_line, so asking for it as a ray is refused.
    std::optional<DrawingKind> kind;
    const char* id;       // nullptr: refused with `message`
    const char* message;
  } cases[] = {
      {"slow", std::nullopt, "slow", nullptr},  // an id before another's name
      {"level", DrawingKind::ray, "r", nullptr},
      {"slow", DrawingKind::ray, nullptr, "no drawing template slow for ray; chart.list_drawing_templates lists them"},
      {" LEVEL ", std::nullopt, nullptr, "2 templates are named  LEVEL  (horizontal_line, ray): give its kind or its id"},
      {"nope", std::nullopt, nullptr, "no drawing template nope; chart.list_drawing_templates lists them"},
  };
  // Names match without regard to case or outer spaces, so " LEVEL " finds both templates named
  // Level. The refusal repeats the reference as typed, which is why its message holds doubled
  // spaces.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    auto found = doc.find(c.reference, c.kind);
    if (c.id) {
      ASSERT_TRUE(found) << found.error();
      EXPECT_EQ(found->id, c.id);
    } else {
      ASSERT_FALSE(found);
      EXPECT_EQ(found.error(), c.message);
    }
  }
}

TEST(DrawingLooks, FromInputsRefusalsAndUpdate) {
  EXPECT_EQ(DrawingLook::from_inputs(DrawingKind::trend_line, std::nullopt, std::nullopt, std::vector<double>{0.5})
                .error(),
            "trend_line takes no levels");
  // An empty label input is refused as well: giving a label at all is what counts for a text
  // drawing, not whether any of its fields are set.
  EXPECT_EQ(DrawingLook::from_inputs(DrawingKind::text, std::nullopt, DrawingLabelInput{}, std::nullopt).error(),
            "text takes no label");
  EXPECT_FALSE(DrawingLook::from_inputs(DrawingKind::ray, DrawingStyleInput{std::string("purple")}, std::nullopt,
                                        std::nullopt));

  // The built-in look of a rectangle as a drawing change: the whole style, the label's look
  // following the line's colour, no words and no levels.
  const auto change = builtin_drawing_look(DrawingKind::rectangle).to_update("dr_1", std::nullopt, std::nullopt);
  EXPECT_EQ(change.style, (DrawingStyleInput{std::string("mist"), 1.0, LineDash::solid, DrawingExtend::none}));
  ASSERT_TRUE(change.label);
  EXPECT_EQ(change.label->color, "");
  EXPECT_FALSE(change.label->text);
  EXPECT_EQ(change.label->align, LabelAlign::left);
  EXPECT_FALSE(change.label->show_levels);
  EXPECT_FALSE(change.levels);

  // A styles entry: the look without words; other kinds' entries stay.
  const Value styles = styles_with_look(parsed(R"({"ray":{"x":1}})"), DrawingKind::text,
                                        builtin_drawing_look(DrawingKind::text));
  // The ray entry is carried over untouched although {"x":1} is not a look, so entries of other
  // kinds are not checked here. The text entry has neither label nor levels keys.
  EXPECT_EQ(styles, parsed(R"({"ray":{"x":1},"text":{"color":"mist","width":1.0,"line":"solid","extend":"none"}})"))
      << json::print(styles);
  // Styles that are not an object, here the number 3, are replaced by an empty one, and a nullopt
  // look adds no entry for its kind.
  EXPECT_EQ(styles_with_look(parsed("3"), DrawingKind::ray, std::nullopt), Value::object());
}

TEST(DrawingTemplatesUpsert, ReplacesInPlaceOrAppendsUpToTwoHundred) {
  DrawingTemplates doc;
  const auto make = [](std::string id, std::string name, DrawingKind kind) {
    return make_drawing_template(std::move(id), std::move(name), kind, builtin_drawing_look(kind));
  };
  ASSERT_TRUE(doc.upsert(make("a", "Level", DrawingKind::ray)));
  ASSERT_TRUE(doc.upsert(make("b", "Other", DrawingKind::ray)));
  // LEVEL equals the stored Level once case is ignored, and both are rays, so this replaces entry
  // a although the new template has the id c.
  auto replaced = doc.upsert(make("c", "LEVEL", DrawingKind::ray));
  ASSERT_TRUE(replaced);
  EXPECT_TRUE(replaced->replaced);
  // The stored entry keeps its old id, so references to a stay valid, while the name takes the new
  // spelling.
  EXPECT_EQ(replaced->stored.id, "a");
  EXPECT_EQ(ids(doc), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(doc.templates[0].name, "LEVEL");
  // Two templates are already stored and i runs from 2 to 199, which adds 198 and fills the
  // document to exactly 200.
  for (int i = 2; i < 200; ++i) ASSERT_TRUE(doc.upsert(make("x" + std::to_string(i), "N" + std::to_string(i), DrawingKind::ray)));
  EXPECT_EQ(doc.upsert(make("y", "New", DrawingKind::ray)).error(), "at most 200 drawing templates: delete one first");
  // The name matches Other, stored as b, so the count does not grow and the limit does not apply.
  // The refused y before it left nothing behind.
  EXPECT_TRUE(doc.upsert(make("y", "other", DrawingKind::ray))) << "a replace still works at 200";
}

}  // namespace
}  // namespace corvane::protocol
