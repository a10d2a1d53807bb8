// Building and changing drawings: every check's message, what a new drawing gets from its
// kind, updates that leave the drawing untouched on a refusal, and drawing ids.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "protocol/drawing_checks.hpp"
#include "protocol/drawing_tools.hpp"
#include "support/json_reads.hpp"

namespace corvane::protocol {
namespace {

using corvane::testing::read;

// Nanoseconds since the Unix epoch. A fixed value lets the defaults test compare created_at
// exactly.
constexpr core::Timestamp kCreated{1'700'000'000'000'000'000};

// from_str can refuse its text; the result is dereferenced unchecked because the literal has the
// SYMBOL.VENUE form.
core::InstrumentId nq() { return *core::InstrumentId::from_str("NQZ6.CME"); }

// An add input of `kind` with its count of full anchors (time and price) and `extra`
// keys, as the tool reads it.
std::string add_json(std::string_view kind, std::string_view extra = "", int anchors = -1) {
  // The kind is parsed through its JSON form, hence the added quotes. It is dereferenced without a
  // check, so `kind` must be a real kind word.
  auto k = json::from_text<DrawingKind>(fmt::format("\"{}\"", kind));
  // A negative count means "as many as the kind takes"; zero or more forces a number, which is how
  // the wrong-count rows are made. add_json("horizontal_line") has one point,
  // {"t":1000,"price":100}, while a count of 2 adds {"t":1001,"price":101}.
  const int n = anchors >= 0 ? anchors : static_cast<int>(anchor_count(*k));
  std::string points;
  for (int i = 0; i < n; ++i) points += fmt::format("{}{{\"t\":{},\"price\":{}}}", i ? "," : "", 1000 + i, 100 + i);
  // `extra` is spliced in raw after the points, with a comma only when it is not empty. It has to
  // be complete key and value pairs without outer braces.
  return fmt::format(R"({{"kind":"{}","points":[{}]{}{}}})", kind, points, extra.empty() ? "" : ",", extra);
}

Checked<Drawing> build(std::string_view input_json) {
  // The text has to get past the JSON reader first, so the messages in the tables below come from
  // the checks in from_add_input and not from parsing.
  const auto input = read<ChartAddDrawingInput>(input_json);
  return Drawing::from_add_input("dr_1", nq(), input, OverlayNamespace::user, std::nullopt, kCreated);
}

// Steps of 0.1 starting at 0: 24 levels end near 2.3 and 25 near 2.4. All lie inside the allowed
// -5 to 10 and none are near-repeats, so the count is the only thing that can be refused.
std::string levels_json(int count) {
  std::string out = "\"levels\":[";
  for (int i = 0; i < count; ++i) out += fmt::format("{}{}", i ? "," : "", i * 0.1);
  return out + "]";
}

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// One add input and what the checks say to it.
struct AddCase {
  std::string input;
  std::string message;  // empty: the drawing is built
};

TEST(DrawingChecks, AddInputsAreRefusedWithTheirMessageOrBuilt) {
  // The swatches in the order the colour messages print them; a new swatch has to be added here
  // too.
  const std::string swatches = "mist, t1, t2, t3, t4, up, down, brass, teal";
  // Limits come in pairs, the last accepted value beside the first refused one: width 0.5 and
  // 0.49, size 8 and 7, 24 levels and 25. Some rows turn on presence rather than content: a trend
  // line refuses even an empty text, and measure refuses even an empty label. Blank words in a fib
  // label are let through, though, because they count as none. Trailing spaces are cut before a
  // note is measured, so 500 letters and two spaces still fit.
  const std::vector<AddCase> cases = {
      // Anchors.
      {add_json("horizontal_line", "", 2), "horizontal_line takes 1 anchor(s), got 2"},
      {R"({"kind":"horizontal_line","points":[{"t":5}]})", "horizontal_line: each anchor needs a price"},
      {R"({"kind":"vertical_line","points":[{"price":5}]})", "vertical_line: each anchor needs a time"},
      {R"({"kind":"trend_line","points":[{"t":1,"price":1},{"t":2}]})",
       "trend_line: each anchor needs a time and a price"},
      {add_json("fib_extension", "", 2), "fib_extension takes 3 anchor(s), got 2"},
      {R"({"kind":"horizontal_line","points":[{"price":5}]})", ""},
      // Levels.
      {add_json("fib_retracement", R"("levels":[0,10])"), ""},
      {add_json("fib_retracement", R"("levels":[-5])"), ""},
      {add_json("fib_retracement", R"("levels":[0,10.000001])"), "levels must be -5–10"},
      {add_json("fib_fan", R"("levels":[-5.1])"), "levels must be -5–10"},
      {add_json("fib_retracement", R"("levels":[])"), "a Fibonacci drawing needs at least one level"},
      {add_json("fib_extension", levels_json(24)), ""},
      {add_json("fib_extension", levels_json(25)), "a Fibonacci drawing draws at most 24 levels"},
      {add_json("rectangle", R"("levels":[0.5])"), "rectangle takes no levels"},
      {add_json("text", R"("text":"hi","levels":[0.5])"), "text takes no levels"},
      // A note's text, counted in characters.
      {add_json("text"), "a note needs text"},
      {add_json("text", R"("text":"   ")"), "a note needs text"},
      {add_json("text", fmt::format(R"("text":"{}")", repeated("\u00e9", 500))), ""},
      {add_json("text", fmt::format(R"("text":"{}")", repeated("a", 501))), "a note has at most 500 characters"},
      {add_json("text", fmt::format(R"("text":"{}  ")", repeated("a", 500))), ""},
      {add_json("trend_line", R"("text":"")"), "trend_line takes no text: its words go on the line as label.text"},
      {add_json("fib_fan", R"("text":"x")"), "fib_fan takes no text"},
      {add_json("measure", R"("text":"x")"), "measure takes no text"},
      // Labels.
      {add_json("text", R"("text":"hi","label":{})"), "a note takes no label: its words are its text"},
      {add_json("measure", R"("label":{})"), "measure takes no label"},
      {add_json("trend_line", R"("label":{"size":7})"), "label.size must be 8–40 px"},
      {add_json("trend_line", R"("label":{"size":41})"), "label.size must be 8–40 px"},
      {add_json("trend_line", R"("label":{"size":8})"), ""},
      {add_json("trend_line", R"("label":{"size":40})"), ""},
      {add_json("trend_line", R"("label":{"color":"#ABC"})"), ""},
      {add_json("trend_line", R"("label":{"color":"red"})"),
       fmt::format(R"(label.color: "red" is not a colour (a swatch: {}, or #rrggbb; "" for the line's))", swatches)},
      {add_json("trend_line", R"("label":{"color":"r\"e\\d\n"})"),
       fmt::format(R"(label.color: "r\"e\\d\n" is not a colour (a swatch: {}, or #rrggbb; "" for the line's))",
                   swatches)},
      {add_json("trend_line", R"("label":{"text":"x","showPrice":true})"),
       "label.showPrice: a trend_line has no price to show (horizontal_line, horizontal_ray, cross_line, "
       "fib_retracement and fib_extension do)"},
      {add_json("trend_line", R"("label":{"showPrice":false})"), ""},
      {add_json("cross_line", R"("label":{"showPrice":true})"), ""},
      {add_json("horizontal_line", R"("label":{"showLevels":false})"), "label.showLevels is a Fibonacci drawing's"},
      {add_json("fib_fan", R"("label":{"showLevels":false})"), ""},
      {add_json("fib_retracement", R"("label":{"text":"PDH"})"),
       "fib_retracement: its labels are its levels and take no text (label.showLevels, label.showPrice)"},
      {add_json("fib_retracement", R"("label":{"text":"  "})"), ""},
      {add_json("rectangle", fmt::format(R"("label":{{"text":"{}"}})", repeated("a", 501))),
       "a label has at most 500 characters"},
      // Styles.
      {add_json("ray", R"("style":{"width":0.5})"), ""},
      {add_json("ray", R"("style":{"width":4})"), ""},
      {add_json("ray", R"("style":{"width":0.49})"), "width must be 0.5–4 px"},
      {add_json("ray", R"("style":{"width":4.01})"), "width must be 0.5–4 px"},
      {add_json("ray", R"("style":{"color":""})"),
       fmt::format(R"(color: "" is not a colour (a swatch: {}, or #rrggbb))", swatches)},
      {add_json("ray", R"("style":{"color":"#12345678"})"), ""},
      // The first failing step wins: anchors before style before text.
      {add_json("text", R"("style":{"width":9})", 2), "text takes 1 anchor(s), got 2"},
      {add_json("text", R"("style":{"width":9})"), "width must be 0.5–4 px"},
  };
  for (const AddCase& c : cases) {
    auto built = build(c.input);
    if (c.message.empty()) {
      // error() is called only when the build was refused, so the streamed reason does not touch
      // the error of a successful result.
      EXPECT_TRUE(built) << c.input << ": " << (built ? "" : built.error());
    } else {
      // "<built>" takes the place of the message when an input is wrongly accepted, so the failure
      // shows that outcome beside the expected words.
      EXPECT_EQ(built ? "<built>" : built.error(), c.message) << c.input;
    }
  }
}

TEST(DrawingChecks, ANewDrawingTakesItsKindsDefaults) {
  auto ray = build(add_json("ray"));
  ASSERT_TRUE(ray);
  // The input gives no style, so all four parts come from the kind. The direction in which a line
  // extends differs between kinds: right for a ray and a fan, both for an extended line, none for
  // a rectangle.
  EXPECT_EQ(ray->style, (DrawingStyle{"mist", 1, LineDash::solid, DrawingExtend::right}));
  EXPECT_EQ(ray->id, "dr_1");
  EXPECT_EQ(ray->instrument, nq());
  EXPECT_EQ(ray->created_at, kCreated);
  EXPECT_FALSE(ray->text || ray->levels || ray->label || ray->locked);
  EXPECT_EQ(build(add_json("extended_line"))->style.extend, DrawingExtend::both);
  EXPECT_EQ(build(add_json("fib_fan"))->style.extend, DrawingExtend::right);
  EXPECT_EQ(build(add_json("rectangle"))->style.extend, DrawingExtend::none);

  EXPECT_EQ(*build(add_json("fib_retracement"))->levels, (std::vector<double>{0, 0.236, 0.382, 0.5, 0.618, 0.786, 1}));
  // The retracement's levels plus two beyond 1, while the fan below keeps just the three inner
  // ones.
  EXPECT_EQ(*build(add_json("fib_extension"))->levels,
            (std::vector<double>{0, 0.236, 0.382, 0.5, 0.618, 0.786, 1, 1.618, 2}));
  EXPECT_EQ(*build(add_json("fib_fan"))->levels, (std::vector<double>{0.382, 0.5, 0.618}));
  // Near-repeats go, the rest is sorted.
  EXPECT_EQ(*build(add_json("fib_retracement", R"("levels":[0.618,0.5,0.618000000000001,0.5])"))->levels,
            (std::vector<double>{0.5, 0.618}));

  // Leading white space of a note stays, trailing goes.
  EXPECT_EQ(*build(add_json("text", R"("text":"  word  ")"))->text, "  word");
  // A fib label's blank words become none.
  EXPECT_EQ(build(add_json("fib_retracement", R"("label":{"text":" \t"})"))->label->text, "");

  // An empty label object is enough to get a label, and its contents depend on the kind: the
  // extension starts on the left with prices shown, a trend line centred without them, and a
  // horizontal line on the right.
  auto ext = build(add_json("fib_extension", R"("label":{})"));
  EXPECT_EQ(ext->label->align, LabelAlign::left);
  EXPECT_TRUE(ext->label->show_price);
  EXPECT_TRUE(ext->label->show_levels);
  auto line = build(add_json("trend_line", R"("label":{})"));
  EXPECT_EQ(line->label->align, LabelAlign::center);
  EXPECT_FALSE(line->label->show_price);
  EXPECT_EQ(build(add_json("horizontal_line", R"("label":{})", 1))->label->align, LabelAlign::right);

  // An anchor keeps a coordinate its kind does not need; locked null is not locked.
  auto vline = build(R"({"kind":"vertical_line","points":[{"t":7,"price":3}],"locked":null})");
  ASSERT_TRUE(vline);
  // Only the time is required of a vertical line, yet the price of 3 is stored too instead of
  // being cleared.
  EXPECT_EQ(vline->points[0], (AnchorPoint{core::Timestamp{7}, core::Price(3)}));
  EXPECT_FALSE(vline->locked);

  // build() always makes a user's drawing without a session, so the agent's case calls
  // from_add_input directly.
  auto agent = Drawing::from_add_input("dr_2", nq(), read<ChartAddDrawingInput>(add_json("ray", R"("locked":true)")),
                                       OverlayNamespace::agent, core::SessionId("ses_1"), kCreated);
  EXPECT_EQ(agent->namespace_, OverlayNamespace::agent);
  EXPECT_EQ(agent->session_id, core::SessionId("ses_1"));
  EXPECT_TRUE(agent->locked);
}

ChartUpdateDrawingInput update(std::string_view fields) {
  // With no fields the result is just {"drawingId":"dr_1"}, the smallest update that reads.
  return read<ChartUpdateDrawingInput>(fmt::format(R"({{"drawingId":"dr_1"{}{}}})", fields.empty() ? "" : ",", fields));
}

TEST(DrawingChecks, AnUpdateChangesWhatItGivesOrNothingAtAll) {
  Drawing d = *build(add_json("trend_line", R"("label":{"text":"PDH","color":"up"})"));
  // A full copy, so the comparisons below cover every member and not just those an update names.
  const Drawing before = d;

  // A valid style with a label size of 50: nothing changes, the style included.
  auto refused = d.apply_update(update(R"("style":{"color":"down","width":3},"label":{"size":50})"));
  EXPECT_EQ(refused.error(), "label.size must be 8–40 px");
  // The new colour and width are fine on their own, but the label's size is refused. Changes may
  // therefore reach the drawing only once every part has passed.
  EXPECT_EQ(d, before);
  struct Refusal {
    const char* fields;
    const char* message;
  };
  // Each row pairs a valid `locked` with one refused part. If locked were stored before the
  // refusal, the comparison with `before` would show it.
  for (const Refusal& r : std::vector<Refusal>{
           {R"("points":[{"t":1,"price":1}],"locked":true)", "trend_line takes 2 anchor(s), got 1"},
           {R"("locked":true,"text":"x")", "trend_line takes no text: its words go on the line as label.text"},
           {R"("locked":true,"levels":[0.5])", "trend_line takes no levels"},
       }) {
    EXPECT_EQ(d.apply_update(update(r.fields)).error(), r.message) << r.fields;
    // The same drawing goes through all rows, so anything left behind by one refusal would also
    // turn up in the later ones.
    EXPECT_EQ(d, before) << r.fields;
  }

  // Only the drawing id: nothing changes.
  EXPECT_TRUE(d.apply_update(update("")));
  EXPECT_EQ(d, before);

  ASSERT_TRUE(d.apply_update(update(R"("style":{"width":2},"label":{"color":"","bold":true},"locked":true)")));
  // Only the width was given; the colour "mist" and the other parts stay. Style and label are
  // merged member by member, not replaced.
  EXPECT_EQ(d.style, (DrawingStyle{"mist", 2, LineDash::solid, DrawingExtend::none}));
  EXPECT_EQ(d.label->color, std::nullopt);  // "" follows the line's colour again
  EXPECT_EQ(d.label->text, "PDH");
  EXPECT_TRUE(d.label->bold);
  EXPECT_TRUE(d.locked);

  // A drawing without a label gets its kind's starting label under the changes.
  Drawing fib = *build(add_json("fib_extension"));
  // The label changes one member, and the price and alignment checked below come from the
  // extension's starting label. Levels are replaced as a whole and sorted, so [1,0] is stored as
  // 0, 1.
  ASSERT_TRUE(fib.apply_update(update(R"("label":{"size":14},"levels":[1,0])")));
  EXPECT_TRUE(fib.label->show_price);
  EXPECT_EQ(fib.label->align, LabelAlign::left);
  EXPECT_EQ(fib.label->size, 14);
  EXPECT_EQ(*fib.levels, (std::vector<double>{0, 1}));

  Drawing note = *build(add_json("text", R"("text":"old")"));
  ASSERT_TRUE(note.apply_update(update(R"("text":"new  ")")));
  EXPECT_EQ(*note.text, "new");
  EXPECT_EQ(note.apply_update(update(R"("text":"  ")")).error(), "a note needs text");
  EXPECT_EQ(note.apply_update(update(R"("label":{})")).error(), "a note takes no label: its words are its text");
  // Two refusals later the note still holds the words of the last accepted update.
  EXPECT_EQ(*note.text, "new");
}

// Fitting a saved label is more forgiving than adding one: a setting the kind cannot use goes back
// to what that kind has, where an add input with showPrice on a trend line is refused. Text is not
// dropped silently, and a bad size or a kind without labels is still an error.
TEST(DrawingChecks, ASavedLabelFitsAKindOrSaysWhyNot) {
  DrawingLabel saved = DrawingLabel::default_for(DrawingKind::fib_retracement);  // shows prices
  saved.size = 16;
  saved.show_levels = false;
  auto on_line = DrawingLabel::fit_to_kind(DrawingKind::trend_line, saved);
  ASSERT_TRUE(on_line);
  EXPECT_EQ(on_line->size, 16);
  EXPECT_FALSE(on_line->show_price);   // a trend line has no price to show
  EXPECT_TRUE(on_line->show_levels);   // not a Fibonacci drawing's to change
  EXPECT_EQ(on_line->color, std::nullopt);
  // The fan is a Fibonacci drawing, so the saved choice to hide its levels is kept, while the
  // trend line above had it reset.
  auto on_fan = DrawingLabel::fit_to_kind(DrawingKind::fib_fan, saved);
  EXPECT_FALSE(on_fan->show_levels);

  saved.text = "PDH";
  EXPECT_EQ(DrawingLabel::fit_to_kind(DrawingKind::fib_fan, saved).error(),
            "fib_fan: its labels are its levels and take no text (label.showLevels, label.showPrice)");
  EXPECT_EQ(DrawingLabel::fit_to_kind(DrawingKind::measure, saved).error(), "measure takes no label");
  // A size out of range is refused even for a ray, which would accept the words: fitting does not
  // clamp it to 40.
  saved.size = 99;
  EXPECT_EQ(DrawingLabel::fit_to_kind(DrawingKind::ray, saved).error(), "label.size must be 8–40 px");
}

TEST(DrawingIds, AreTimeOrderedWithinOneMillisecond) {
  const std::string id = new_drawing_id();
  // The prefix "dr_" plus 32 lower-case hex digits, which is a UUID without its dashes.
  EXPECT_EQ(id.size(), 35u);
  EXPECT_EQ(id.substr(0, 3), "dr_");
  EXPECT_TRUE(std::all_of(id.begin() + 3, id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
      << id;

  // The clock stands still and the random source fills every buffer with 0xFE, so neither can tell
  // two ids apart. Order and uniqueness have to come from the generator's own state.
  core::UuidV7Generator one_millisecond([] { return std::uint64_t{1'766'000'000'000}; },
                                        [](void* p, std::size_t n) { std::fill_n(static_cast<unsigned char*>(p), n, 0xFE); });
  std::vector<std::string> ids;
  for (int i = 0; i < 10'000; ++i) ids.push_back(new_drawing_id(one_millisecond));
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  // is_sorted lets equal neighbours pass, so duplicates need a check of their own. In a sorted
  // list equal ids lie side by side, which makes looking at neighbours enough.
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

}  // namespace
}  // namespace corvane::protocol
