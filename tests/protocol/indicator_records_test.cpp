// Indicator catalogue records: layer kinds, plot and fill styles with their partial
// forms, times of day and session windows, and the objects a custom indicator draws with
// their check and trim.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/indicator_objects.hpp"
#include "protocol/indicator_spec.hpp"
#include "protocol/indicator_styles.hpp"
#include "protocol/layers.hpp"
#include "support/json_reads.hpp"

namespace corvane::protocol {
namespace {

using corvane::testing::read;
using corvane::testing::value_refusal;
using corvane::testing::written;

TEST(LayerKinds, ReadTheirIdsExactly) {
  // In the enum's own order, since the loop compares each index with the numeric value of its
  // kind. A kind added to the enum has to be added here at the same position.
  const std::vector<std::string> ids = {"volume", "vwap", "sma", "ema", "levels", "rsi", "atr", "volume_profile",
                                        "market_profile", "footprint", "big_trades", "sessions", "wma", "bollinger",
                                        "macd", "stochastic", "delta", "effort", "stacked_imbalance", "opening_range",
                                        "custom"};
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const auto kind = layer_kind_from_id(ids[i]);
    ASSERT_TRUE(kind) << ids[i];
    EXPECT_EQ(static_cast<std::size_t>(*kind), i);
    EXPECT_EQ(id(*kind), ids[i]);
    EXPECT_EQ(written(*kind), "\"" + ids[i] + "\"");
  }
  // Matching takes no account of near misses: another case or a trailing space gives no kind, and
  // neither does an id that belongs to a single custom indicator.
  for (const char* none : {"Volume", "volume ", "ci_0190abc", ""}) EXPECT_EQ(layer_kind_from_id(none), std::nullopt) << none;
  // The first 46 characters end inside the first listed id. That shows the wording and where the
  // list begins without repeating all the ids.
  EXPECT_EQ(value_refusal<LayerKind>(R"("Volume")").substr(0, 46), "unknown variant `Volume`, expected one of `vol");
  // Held in a variable because `alternatives` refers into it. A reference taken through find on a
  // temporary would dangle after the statement.
  const json::Value schema = json::schema_of<LayerKind>(json::Direction::output);
  const auto& alternatives = schema.find("oneOf")->as_array();
  ASSERT_EQ(alternatives.size(), 21u);
  // Index 8 is market_profile in the list above, so this also ties the schema's order to the
  // enum's.
  EXPECT_EQ(alternatives[8].find("description")->as_string(),
            "Market Profile: each period's prices counted in time brackets, drawn as letters or blocks\n"
            "(TPO), with its POC, value area and initial balance.");
  EXPECT_EQ(schema.find("description")->as_string(), "Every layer kind a chart model can hold.");
}

TEST(IndicatorStyles, PartialFormsReadWhatIsGivenAndWriteEveryKey) {
  EXPECT_EQ(read<IndicatorStyleParams>("{}"), IndicatorStyleParams{});
  // Two short forms at once: an empty object is a plot with nothing set, and {"dash":null} is the
  // map form of the enum value "dash".
  const auto style = read<IndicatorStyleParams>(R"({"plots":{"rsi":{}, "ma":{"width":2,"line":{"dash":null}}}})");
  EXPECT_EQ(style.plots->at("rsi"), PlotStyleParams{});
  EXPECT_EQ(style.plots->at("ma").width, 2.0);
  EXPECT_EQ(style.plots->at("ma").line, LineDash::dash);
  EXPECT_EQ(read<PlotStyleParams>(R"({"width":5})").width, 5.0);  // bounds are the completion's
  EXPECT_EQ(read<IndicatorStyleParams>(R"({"labels":{"priceScale":null}})").labels, IndicatorLabelsParams{});
  EXPECT_EQ(value_refusal<PlotStyleParams>(R"({"colour":"up"})"),
            "unknown field `colour`, expected one of `color`, `downColor`, `width`, `line`, `opacity`, `visible`");
  EXPECT_EQ(value_refusal<PlotStyleParams>(R"({"line":"dashed"})"),
            "unknown variant `dashed`, expected one of `solid`, `dash`, `dot`");
  // The fields of a plot style may be null, but an entry of the plots map may not. A plot with no
  // changes is written as {}.
  EXPECT_EQ(value_refusal<IndicatorStyleParams>(R"({"plots":{"rsi":null}})"),
            "invalid type: null, expected struct PlotStyleParams");
  EXPECT_EQ(value_refusal<IndicatorStyleParams>(R"({"style":{}})"),
            "unknown field `style`, expected one of `plots`, `fills`, `labels`");

  // The partial form writes the fields it lacks as null, and the whole number 2 as 2.0.
  EXPECT_EQ(written(PlotStyleParams{.width = 2}),
            R"({"color":null,"downColor":null,"width":2.0,"line":null,"opacity":null,"visible":null})");
  EXPECT_EQ(written(PlotStyle{"t2", std::nullopt, 1.5, LineDash::solid, 1, true}),
            R"({"color":"t2","downColor":null,"width":1.5,"line":"solid","opacity":1.0,"visible":true})");
  EXPECT_EQ(written(IndicatorLabels{true, false, false}), R"({"priceScale":true,"name":false,"value":false})");
  // The full style needs its fields, unlike the partial form. downColor is absent here too but is
  // not what gets reported, as it is optional.
  EXPECT_EQ(value_refusal<PlotStyle>(R"({"color":"t2","width":1,"line":"dot","opacity":1})"), "missing field `visible`");

  const json::Value partial = json::schema_of<PlotStyleParams>(json::Direction::input);
  EXPECT_FALSE(partial.find("additionalProperties")->as_bool());
  // With no required field the schema leaves out the whole "required" key instead of writing an
  // empty list.
  EXPECT_EQ(partial.find("required"), nullptr);
  EXPECT_TRUE(partial.find("properties")->find("opacity")->find("default")->is_null());
}

TEST(SessionWindows, ReadTwoTimesOfDay) {
  // Minutes since midnight: 7 * 60 + 5 = 425.
  EXPECT_EQ(parse_time_of_day("7:05"), 425);
  EXPECT_EQ(parse_time_of_day(" 24:00 "), 1440);
  // The hour is not bounded here, so 99:00 gives 99 * 60 = 5940, while minutes of 60 are refused
  // below. Limiting a time to the day is left to the callers, as the session window reader does.
  EXPECT_EQ(parse_time_of_day("99:00"), 5940);
  // One or two hour digits and exactly two minute digits are accepted. Spaces may surround the
  // whole time but not split it, and a sign is refused.
  for (const char* bad : {"07:0", "07:60", "007:00", "07:00:00", "+7:00", "7 :00", "0700", ":00", ""}) {
    EXPECT_EQ(parse_time_of_day(bad), std::nullopt) << bad;
  }
  struct Case {
    const char* text;
    std::optional<SessionWindow> window;
  };
  for (const Case& c : std::vector<Case>{
           {"7:00-9:30", SessionWindow{420, 570}},
           {"07:00 - 10:00", SessionWindow{420, 600}},
           {"20:00-00:00", SessionWindow{1200, 0}},
           {"22:00-24:00", SessionWindow{1320, 1440}},
           {"09:30-09:30", SessionWindow{570, 570}},
           {"07:0-10:00", std::nullopt},
           {"07:00-10:00:00", std::nullopt},
           {"-07:00", std::nullopt},
           {"0700-1000", std::nullopt},
           {"24:00-01:00", std::nullopt},
           {"22:00-24:01", std::nullopt},
       }) {
    // An end before the start is kept as given: 20:00-00:00 reads as 1200 and 0. An end equal to
    // the start also reads. 24:00 is allowed as an end, giving 1440, but not as a start, and 24:01
    // is past the limit.
    EXPECT_EQ(parse_session_window(c.text), c.window) << c.text;
  }
}

// Without t2 the line's time2 stays unset, which leaves it open-ended. The prices are fixed
// because the tests that use it care about times and limits.
IndicatorLineObject line(std::int64_t t1, std::optional<std::int64_t> t2, ObjectExtend extend = ObjectExtend::none) {
  IndicatorLineObject l;
  l.time1 = core::Timestamp{t1};
  if (t2) l.time2 = core::Timestamp{*t2};
  l.price1 = 1;
  l.price2 = 2;
  l.extend = extend;
  return l;
}

TEST(IndicatorObjects, ReadWriteAndKeepTheNewest) {
  EXPECT_EQ(read<IndicatorObjects>("{}"), IndicatorObjects{});
  EXPECT_EQ(written(IndicatorObjects{}), R"({"lines":[],"labels":[],"boxes":[]})");
  EXPECT_EQ(written(line(5, std::nullopt)),
            R"({"time1":5,"price1":1.0,"time2":null,"price2":2.0,"color":null,"width":1.0,"line":"solid",)"
            R"("extend":"none","label":null})");
  // The unknown "font" key is ignored. These records are read leniently, where the partial style
  // forms refuse a key they do not know.
  EXPECT_EQ(read<IndicatorLabelObject>(R"({"time":1,"price":2,"text":"x","size":"small","side":"at","font":"x"})").side,
            LabelPlacement::at);
  // Every other field a box needs is present, so opacity is the one reported. The colours are left
  // out without complaint.
  EXPECT_EQ(value_refusal<IndicatorBoxObject>(
                R"({"time1":1,"price1":1,"price2":2,"width":1,"line":"solid","extend":"none"})"),
            "missing field `opacity`");

  // The three sizes stand at the limit, one past it and far past it, and each object's time equals
  // its index so that the survivors can be identified.
  IndicatorObjects objects;
  for (int i = 0; i < 500; ++i) objects.lines.push_back(line(i, i));
  for (int i = 0; i < 501; ++i) objects.labels.push_back(IndicatorLabelObject{core::Timestamp{i}});
  for (int i = 0; i < 1200; ++i) objects.boxes.push_back(IndicatorBoxObject{core::Timestamp{i}});
  // Trims each list separately to its last 500 entries and keeps their order.
  objects.keep_newest();
  ASSERT_EQ(objects.lines.size(), 500u);
  EXPECT_EQ(objects.lines.front().time1, core::Timestamp{0});
  ASSERT_EQ(objects.labels.size(), 500u);
  // One label too many, so the first one, at time 0, goes.
  EXPECT_EQ(objects.labels.front().time, core::Timestamp{1});
  ASSERT_EQ(objects.boxes.size(), 500u);
  // 1200 - 500 = 700 boxes are dropped from the front, which leaves the times 700 to 1199.
  EXPECT_EQ(objects.boxes.front().time1, core::Timestamp{700});
  EXPECT_EQ(objects.boxes.back().time1, core::Timestamp{1199});
}

TEST(IndicatorObjects, ValidateNamesTheFirstMalformedObject) {
  // Builds a valid set, applies one change and returns what validate says. The set already sits on
  // several limits: a box width and opacity of 0 and a label of exactly 100 characters.
  auto with = [](auto change) {
    IndicatorObjects o;
    o.lines = {line(0, 1), line(0, 1), line(0, 1)};
    IndicatorBoxObject box;
    box.width = 0;
    box.opacity = 0;
    o.boxes = {box};
    o.labels = {IndicatorLabelObject{core::Timestamp{0}, 1, std::string(100, 'x')}};
    change(o);
    return o.validate();
  };
  // The unchanged set has to pass, or the refusals below could not be put down to their one
  // change.
  EXPECT_EQ(with([](IndicatorObjects&) {}), std::nullopt);
  EXPECT_EQ(with([](IndicatorObjects& o) { o.lines[2].width = 4.01; }), "line 2 width must be 0.5–4");
  EXPECT_EQ(with([](IndicatorObjects& o) { o.lines[0].width = 0.49; }), "line 0 width must be 0.5–4");
  // Both ends of the range are allowed, 0.5 as well as 4.
  EXPECT_EQ(with([](IndicatorObjects& o) { o.lines[0].width = 0.5; o.lines[1].width = 4; }), std::nullopt);
  EXPECT_EQ(with([](IndicatorObjects& o) { o.lines[1].price2 = std::nan(""); }), "line 1 is not a number");
  EXPECT_EQ(with([](IndicatorObjects& o) { o.boxes[0].opacity = 1.5; }), "box 0 opacity must be 0–1");
  // Negative zero compares equal to zero, so it is not below the minimum.
  EXPECT_EQ(with([](IndicatorObjects& o) { o.boxes[0].width = -0.0; }), std::nullopt);
  EXPECT_EQ(with([](IndicatorObjects& o) { o.boxes[0].fill = "blue"; }),
            R"(box 0: "blue" is not a colour (a swatch: mist, t1, t2, t3, t4, up, down, brass, teal, or #rrggbb))");
  EXPECT_EQ(with([](IndicatorObjects& o) { o.lines[0].color = "#abcd"; }),
            R"(line 0: "#abcd" is not a colour (a swatch: mist, t1, t2, t3, t4, up, down, brass, teal, or #rrggbb))");
  EXPECT_EQ(with([](IndicatorObjects& o) {
              // Three, six and eight hex digits pass, in either case. The four digits of #abcd
              // above do not, although the refusal mentions just the six-digit form.
              o.lines[0].color = "#abc";
              o.lines[1].color = "#AABBCC";
              o.lines[2].color = "#aabbcc80";
            }),
            std::nullopt);
  EXPECT_EQ(with([](IndicatorObjects& o) { o.labels[0].text += "x"; }), "label 0: text longer than 100 characters");
  std::string wide;
  // One hundred characters that take 300 bytes in UTF-8. They pass, which shows that the limit
  // counts characters and not bytes.
  for (int i = 0; i < 100; ++i) wide += "\u20ac";  // three bytes each
  EXPECT_EQ(with([&](IndicatorObjects& o) { o.labels[0].text = wide; }), std::nullopt);
  // The text attached to a line has the same limit as a label, and here the added x makes it 101
  // characters.
  EXPECT_EQ(with([&](IndicatorObjects& o) { o.lines[0].label = ObjectText{wide + "x"}; }),
            "line 0: text longer than 100 characters");
}

TEST(IndicatorObjects, SinceKeepsWhatReachesTheSlice) {
  // Timestamps are in nanoseconds, so an hour is 3600 * 10^9.
  constexpr std::int64_t kHour = 3'600'000'000'000;
  const std::int64_t nine = 9 * kHour, ten = 10 * kHour;
  IndicatorObjects o;
  // The same start four ways: ending at ten, extended right from ten, open-ended, and extended
  // left. What differs is whether the line reaches past ten.
  o.lines = {line(nine, ten), line(nine, ten, ObjectExtend::right), line(nine, std::nullopt),
             line(nine, ten, ObjectExtend::left)};
  o.labels = {IndicatorLabelObject{core::Timestamp{ten}}};
  const auto at_ten = o.since(core::Timestamp{ten});
  // The bound is inclusive: lines that end exactly at ten still touch the slice and stay.
  EXPECT_EQ(at_ten.lines.size(), 4u);
  EXPECT_EQ(at_ten.labels.size(), 1u);
  const auto after = o.since(core::Timestamp{ten + 1'000'000'000});
  // One second later, the line extended right and the one without an end still reach the slice.
  // Extending left does not help, since that line's right end remains at ten.
  ASSERT_EQ(after.lines.size(), 2u);
  EXPECT_EQ(after.lines[0], o.lines[1]);
  EXPECT_EQ(after.lines[1], o.lines[2]);
  EXPECT_TRUE(after.labels.empty());
}


// ---- Declarations ----

IndicatorInput length_input() {
  IndicatorInput in = IndicatorInput::make("length", "Length", InputType::int_, json::Value(20));
  in.min = 1;
  in.max = 500;
  in.step = 1;
  in.in_label = true;
  return in;
}

TEST(IndicatorSpecs, WriteWhatIsSetAndNullWhereTheirPartsSay) {
  IndicatorSpec spec;
  spec.kind = LayerKind::rsi;
  spec.title = "Relative strength index";
  spec.short_name = "RSI";
  spec.group = IndicatorGroup::momentum;
  spec.placement = IndicatorPlacement::pane;
  spec.format = ValueFormat::number;
  const std::string bare = written(spec);
  // A range and height that are not set are written as null, and the empty lists as [].
  EXPECT_EQ(bare,
            R"({"kind":"rsi","title":"Relative strength index","short":"RSI","group":"momentum","placement":"pane",)"
            R"("inputs":[],"plots":[],"fills":[],"range":null,"height":null,"sessionReset":false,"format":"number"})");

  // Unset fields are treated in two ways. `options` is written as null, while `when`, `zeroLabel`,
  // `segmented` and `hint` are left out.
  EXPECT_EQ(written(length_input()),
            R"({"key":"length","label":"Length","type":"int","default":20,"min":1.0,"max":500.0,"step":1.0,)"
            R"("options":null,"inLabel":true})");
  // Each helper takes an input and returns a changed one, so the calls nest from the inside out:
  // make the select, then its condition, then the hint.
  const auto with_all = IndicatorInput::with_hint(
      IndicatorInput::shown_when(IndicatorInput::select("size", "Size", {{"auto", "Auto"}, {"fixed", "Fixed"}}), "zones",
                                 {"on"}),
      "The bubbles' size.");
  IndicatorInput segmented = with_all;
  segmented.segmented = true;
  segmented.zero_label = "None";
  // Once set, the four optional keys follow inLabel in this order. The default "auto" was not
  // passed in: select took it from the first option.
  EXPECT_EQ(written(segmented),
            R"({"key":"size","label":"Size","type":"enum","default":"auto","min":null,"max":null,"step":null,)"
            R"("options":[{"value":"auto","label":"Auto"},{"value":"fixed","label":"Fixed"}],"inLabel":false,)"
            R"("when":{"input":"zones","values":["on"]},"zeroLabel":"None","segmented":true,"hint":"The bubbles' size."})");

  EXPECT_EQ(written(IndicatorPlot::make("rsi", "RSI", PlotKind::line, PlotStyle{"t2", std::nullopt, 1.5, LineDash::solid, 1, true})),
            R"({"key":"rsi","label":"RSI","kind":"line","colorBy":null,"value":null,"valueInput":null,"shownBy":null,)"
            R"("default":{"color":"t2","downColor":null,"width":1.5,"line":"solid","opacity":1.0,"visible":true}})");
}

TEST(IndicatorSpecs, InputsAndPlotsReadFromCode) {
  EXPECT_EQ(read<IndicatorInput>(written(length_input())), length_input());
  EXPECT_EQ(value_refusal<IndicatorInput>(R"({"key":"k","label":"K","type":"bool","default":true})"),
            "missing field `inLabel`");
  // `default` has to be present, yet null is a value it accepts. The unknown "note" is ignored,
  // and a null `when` means no condition.
  const auto plain = read<IndicatorInput>(
      R"({"key":"k","label":"K","type":"bool","default":null,"inLabel":false,"note":"x","when":null})");
  EXPECT_FALSE(plain.segmented);
  EXPECT_TRUE(plain.default_value.is_null());
  EXPECT_EQ(value_refusal<IndicatorInput>(R"({"key":"k","label":"K","type":"Number","default":1,"inLabel":false})"),
            "unknown variant `Number`, expected one of `number`, `int`, `enum`, `source`, `bool`, `color`, "
            "`session`, `timezone`, `time`");
  EXPECT_EQ(value_refusal<IndicatorInput>(R"({"key":"k","label":"K","type":"int","default":1,"min":"1","inLabel":false})"),
            R"(invalid type: string "1", expected f64)");
  // Leaving `segmented` out reads as false, but null is refused, because the field is a plain
  // boolean and not an optional one.
  EXPECT_EQ(value_refusal<IndicatorInput>(
                R"({"key":"k","label":"K","type":"int","default":1,"inLabel":false,"segmented":null})"),
            "invalid type: null, expected a boolean");
  // In the array form nine elements are enough, as inLabel is ninth and the last required field.
  // The four after it take their defaults.
  const auto nine = read<IndicatorInput>(R"(["k", "K", "number", 1.5, 0, 10, 0.5, null, true])");
  EXPECT_EQ(nine.max, 10.0);
  EXPECT_FALSE(nine.when || nine.zero_label || nine.hint || nine.segmented);
  EXPECT_EQ(value_refusal<IndicatorInput>(R"(["k", "K", "number", 1.5, 0, 10, 0.5, null])"),
            "invalid length 8, expected struct IndicatorInput with 13 elements");

  // The kind may be a map with one key and a null value, which means the same as the plain string
  // "hline". Two keys would leave the choice open, so the last check here refuses them.
  const auto guide = read<IndicatorPlot>(
      R"({"key":"mid","label":"Mid","kind":{"hline":null},"value":50,)"
      R"("default":{"color":"t3","width":1,"line":"dash","opacity":1,"visible":true}})");
  EXPECT_EQ(guide.kind, PlotKind::hline);
  EXPECT_EQ(guide.value, 50.0);
  EXPECT_EQ(value_refusal<IndicatorPlot>(R"({"key":"m","label":"M","kind":{"hline":null,"line":null},)"
                                          R"("default":{"color":"t3","width":1,"line":"dash","opacity":1,"visible":true}})"),
            "invalid value: map, expected map with a single key");
}

TEST(IndicatorSpecs, SchemasListWhatTheReadersNeedAndTheWritersWrite) {
  auto required = [](json::Direction d) {
    return json::print(*json::schema_document<IndicatorSpec>(d).find("required"));
  };
  // The input list lacks range and height, which a reader may leave out. The output list has them
  // because the writer writes them even when null.
  EXPECT_EQ(required(json::Direction::input),
            R"(["kind","title","short","group","placement","inputs","plots","fills","sessionReset","format"])");
  EXPECT_EQ(required(json::Direction::output),
            R"(["kind","title","short","group","placement","inputs","plots","fills","range","height","sessionReset","format"])");
  EXPECT_EQ(json::print(*json::schema_of<IndicatorInput>(json::Direction::input).find("required")),
            R"(["key","label","type","default","inLabel"])");
  // min, max, step and options are added, as they are written as null when unset. The four keys
  // that the writer leaves out appear in neither list.
  EXPECT_EQ(json::print(*json::schema_of<IndicatorInput>(json::Direction::output).find("required")),
            R"(["key","label","type","default","min","max","step","options","inLabel"])");
  const json::Value group_schema = json::schema_of<IndicatorGroup>(json::Direction::output);
  const auto& groups = group_schema.find("oneOf")->as_array();
  EXPECT_EQ(groups.front().find("const")->as_string(), "trend");
  EXPECT_EQ(groups.back().find("const")->as_string(), "special");
  // The schema of the spec does not close the object to further keys, in line with readers that
  // ignore the ones they do not know.
  EXPECT_EQ(json::schema_of<IndicatorSpec>(json::Direction::output).find("additionalProperties"), nullptr);
}

TEST(IndicatorSpecBuilders, FillTheHouseDefaults) {
  // No default is given, so the first option, "session", becomes it.
  const auto period = IndicatorInput::select("period", "Period", {{"session", "Session"}, {"week", "Week"}, {"month", "Month"}});
  EXPECT_EQ(period.type, InputType::enum_);
  EXPECT_EQ(period.default_value, json::Value("session"));
  ASSERT_EQ(period.options->size(), 3u);
  EXPECT_EQ(period.options->at(2), (InputOption{"month", "Month"}));

  // length_input sets in_label, so this shows that adding a condition clears it again.
  EXPECT_FALSE(IndicatorInput::shown_when(length_input(), "mode", {"zones"}).in_label);
  // A second hint replaces the first and is not appended to it.
  EXPECT_EQ(IndicatorInput::with_hint(IndicatorInput::with_hint(length_input(), "first"), "second").hint, "second");

  // The guide's level comes from the input with the key "upper", so value_input is set and the
  // fixed value stays empty.
  const auto guide = IndicatorPlot::input_guide("upperBand", "Upper band", "upper");
  EXPECT_EQ(guide.kind, PlotKind::hline);
  EXPECT_EQ(guide.value_input, "upper");
  EXPECT_EQ(guide.value, std::nullopt);
  EXPECT_EQ(guide.default_style, (PlotStyle{"t3", std::nullopt, 1, LineDash::dash, 1, true}));

  // A plain make leaves color_by unset even for a histogram. The up and down colouring below comes
  // from its own builder.
  EXPECT_EQ(IndicatorPlot::make("h", "H", PlotKind::histogram, PlotStyle{"up"}).color_by, std::nullopt);
  const auto volume = IndicatorPlot::up_down_histogram("volume", "Volume", PlotColorBy::direction, 0.26);
  EXPECT_EQ(volume.color_by, PlotColorBy::direction);
  // The builder's last argument, 0.26, becomes the opacity, and the up and down swatches fill the
  // two colours.
  EXPECT_EQ(volume.default_style, (PlotStyle{"up", "down", 1, LineDash::solid, 0.26, true}));

  // The last two arguments are the fill's opacity and whether it is shown at first. The colour is
  // the builder's own choice.
  EXPECT_EQ(IndicatorFill::between("zone", "Zone", "upperBand", "lowerBand", 0.08, false).default_style,
            (FillStyle{"mist", 0.08, false}));
}

}  // namespace
}  // namespace corvane::protocol
