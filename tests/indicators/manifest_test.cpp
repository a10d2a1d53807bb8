// A custom indicator's manifest: its readers (by key and by position, the enumerations'
// forms), its written form, and the IndicatorSpec made from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/indicators/manifest.hpp"
#include "support/json_reads.hpp"

namespace corvane::protocol {
namespace {

using corvane::testing::check_value_reads;
using corvane::testing::kAccepted;
using corvane::testing::ReadRow;
using corvane::testing::value_refusal;
using corvane::testing::written;

// A manifest with the named keys replaced (or, with an empty text, left out).
std::string manifest(std::vector<std::pair<std::string, std::string>> changes = {}) {
  // Values are raw JSON texts, so a string carries its own quotes. These seven keys are enough for
  // an accepted manifest; `description` and `range` are absent because they are optional by key.
  std::vector<std::pair<std::string, std::string>> keys = {
      {"title", R"("Trend strength")"}, {"short", R"("TS")"},  {"placement", R"("pane")"},
      {"format", R"("number")"},        {"inputs", "[]"},      {"plots", "[]"},
      {"fills", "[]"}};
  for (auto& [key, text] : changes) {
    bool found = false;
    for (auto& k : keys) {
      if (k.first == key) {
        k.second = text;
        found = true;
      }
    }
    // A name not in the base list is appended, which is how cases add `range`, `description` or
    // unknown keys.
    if (!found) keys.emplace_back(key, text);
  }
  std::string out = "{";
  for (const auto& [key, text] : keys) {
    // An empty text drops the key from the output, which is how a case asks for a missing field;
    // "null" would instead write the key with a null value.
    if (text.empty()) continue;
    // Beyond one character something already follows the opening brace, so a comma is due.
    // Counting written text rather than loop rounds keeps this right when the first key was
    // dropped.
    if (out.size() > 1) out += ",";
    out += "\"" + key + "\":" + text;
  }
  return out + "}";
}

// Turns sets of changes into full manifest texts with their expected outcomes, so each case states
// just what differs from the accepted base manifest.
std::vector<ReadRow> rows(std::vector<std::pair<std::vector<std::pair<std::string, std::string>>, std::string>> cases) {
  std::vector<ReadRow> out;
  for (auto& [changes, outcome] : cases) out.push_back({manifest(std::move(changes)), std::move(outcome)});
  return out;
}

// Faults in values come first, while the keys are read; missing fields are looked for afterwards,
// in declared order. So a bad `plots` element beats a missing `title`, and with `format` and
// `title` both absent `title` is named. Unlike the tool inputs, a manifest passes over unknown
// keys, as the last case shows with `note`, `Title` and `kind`, so a misspelled optional key
// raises no fault.
TEST(IndicatorManifest, ObjectFormFaultsAndTheirMessages) {
  // Read from parsed values, as the service reads the manifests it keeps.
  check_value_reads<IndicatorManifest>(rows({
           {{}, std::string(kAccepted)},
           {{{"format", ""}}, "missing field `format`"},
           {{{"format", ""}, {"title", ""}}, "missing field `title`"},
           {{{"fills", ""}, {"title", ""}}, "missing field `title`"},
           {{{"placement", R"("Pane")"}}, "unknown variant `Pane`, expected `overlay` or `pane`"},
           {{{"placement", R"("Overlay")"}}, "unknown variant `Overlay`, expected `overlay` or `pane`"},
           {{{"placement", R"({"pane":null})"}}, std::string(kAccepted)},
           {{{"placement", R"({"pane":1})"}}, "invalid type: integer `1`, expected unit"},
           {{{"format", "{}"}}, "invalid value: map, expected map with a single key"},
           {{{"format", "2"}}, "invalid type: integer `2`, expected string or map"},
           {{{"format", R"("Number")"}}, "unknown variant `Number`, expected one of `price`, `volume`, `number`"},
           {{{"range", R"([0,"100"])"}}, R"(invalid type: string "100", expected f64)"},
           {{{"range", "{}"}}, "invalid type: map, expected a sequence"},
           {{{"range", "null"}, {"description", "null"}}, std::string(kAccepted)},
           {{{"inputs", "null"}}, "invalid type: null, expected a sequence"},
           // Keys are met in byte order: fills before plots.
           {{{"fills", "null"}, {"plots", "null"}}, "invalid type: null, expected a sequence"},
           {{{"plots", "[1]"}, {"title", ""}}, "invalid type: integer `1`, expected struct IndicatorPlot"},
           {{{"title", "null"}}, "invalid type: null, expected a string"},
           {{{"description", "5"}}, "invalid type: integer `5`, expected a string"},
           {{{"note", "1"}, {"Title", "2"}, {"kind", R"("rsi")"}, {"height", "0.5"}, {"sessionReset", "true"},
             {"resetBy", R"("period")"}},
            std::string(kAccepted)},
  }));
  // Not a case of rows(), since that can only build objects and this text is a bare string.
  EXPECT_EQ(value_refusal<IndicatorManifest>(R"("pane")"), R"(invalid type: string "pane", expected struct IndicatorManifest)");
}

TEST(IndicatorManifest, ArrayFormNeedsEveryFieldButATrailingDescription) {
  // The last four elements of the nine: a null `range` and three empty lists.
  const std::string lists = R"(null,[],[],[])";
  // For ["T","S"] the reader passes over `description` at index 2 and stops at `placement`, index
  // 3, hence the length 3. `range` gets no such leave: five elements fail at index 5, although the
  // same field may be omitted when reading by key.
  check_value_reads<IndicatorManifest>({
      {R"(["T"])", "invalid length 1, expected struct IndicatorManifest with 9 elements"},
           // `description` may be left off after `short`: the missing one is `placement`.
           {R"(["T","S"])", "invalid length 3, expected struct IndicatorManifest with 9 elements"},
           {R"(["T","S",null,"pane","number"])", "invalid length 5, expected struct IndicatorManifest with 9 elements"},
           {R"(["T","S",null,"pane","number",null,[],[]])",
            "invalid length 8, expected struct IndicatorManifest with 9 elements"},
           {R"(["T","S",null,"pane","number",)" + lists + "]", std::string(kAccepted)},
           {R"(["T","S",null,"pane","number",)" + lists + ",1]", "invalid length 10, expected fewer elements in array"},
  });
}

TEST(IndicatorManifest, WritesEveryKeyAndDropsWhatItSkipped) {
  // The unknown `note` is read past and has no field to live in, so the written form below is
  // without it.
  auto read = json::from_value<IndicatorManifest>(*json::parse(manifest({{"note", R"("x")"}})));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->description, std::nullopt);
  EXPECT_EQ(read->range, std::nullopt);
  // `description` and `range` were never given, yet they are written as null: reading and writing
  // fills a manifest up to its nine keys.
  EXPECT_EQ(json::print(json::to_value(*read)),
            R"({"description":null,"fills":[],"format":"number","inputs":[],"placement":"pane","plots":[],)"
            R"("range":null,"short":"TS","title":"Trend strength"})");
  auto ranged = json::from_value<IndicatorManifest>(*json::parse(manifest({{"range", "[0,100]"}})));
  ASSERT_TRUE(ranged);
  EXPECT_EQ(ranged->range, (std::vector<double>{0, 100}));
  // The bounds were read from integers into doubles and are written with a decimal point, so the
  // text differs from the one read while the values stay equal.
  EXPECT_EQ(written(*ranged).find(R"("range":[0.0,100.0])") != std::string::npos, true) << written(*ranged);
}

TEST(IndicatorManifest, IndicatorSpecOfAPaneAndOfAnOverlay) {
  IndicatorManifest m;
  m.title = "T";
  m.short_name = "S";
  m.description = "not carried";
  m.placement = IndicatorPlacement::pane;
  m.format = ValueFormat::number;
  // The spec takes `custom` as both kind and group, and a pane gets a height of 0.2. The
  // manifest's description has no place in it, and `resetBy` is absent from the text because it is
  // unset.
  EXPECT_EQ(written(spec_from_manifest(m)),
            R"({"kind":"custom","title":"T","short":"S","group":"custom","placement":"pane","inputs":[],"plots":[],)"
            R"("fills":[],"range":null,"height":0.2,"sessionReset":false,"format":"number"})");

  m.placement = IndicatorPlacement::overlay;
  m.range = std::vector<double>{-1, 1};
  m.inputs.push_back(IndicatorInput::make("length", "Length", InputType::int_, json::Value(14)));
  const IndicatorSpec overlay = spec_from_manifest(m);
  // An overlay has no pane of its own, so no height is made up for it; range and inputs pass
  // through unchanged.
  EXPECT_EQ(overlay.height, std::nullopt);
  EXPECT_EQ(overlay.range, m.range);
  EXPECT_EQ(overlay.inputs, m.inputs);
  EXPECT_EQ(overlay.reset_by, std::nullopt);

  // spec_from_manifest leaves `reset_by` unset, so the field is filled by hand to see where the
  // written form puts it: between `sessionReset` and `format`.
  IndicatorSpec reset = overlay;
  reset.session_reset = true;
  reset.reset_by = "period";
  EXPECT_NE(written(reset).find(R"("sessionReset":true,"resetBy":"period","format":"number"})"), std::string::npos);
}

}  // namespace
}  // namespace corvane::protocol
