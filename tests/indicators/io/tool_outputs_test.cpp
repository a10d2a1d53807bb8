// The indicators tools' results as the tools answer them: JSON values with every member,
// null where a member has no value or a number is not finite.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/json/json.hpp"
#include "indicators/io/tool_outputs.hpp"

namespace corvane::indicators {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Prints through the JSON value, which puts keys in byte order; the expected texts below rely on
// that order.
std::string printed(const auto& record) { return json::print(json::to_value(record)); }

// Sets the few fields these tests need and leaves the rest of the spec at its defaults.
protocol::IndicatorSpec small_spec() {
  protocol::IndicatorSpec spec;
  spec.kind = protocol::LayerKind::custom;
  spec.title = "T";
  spec.short_name = "S";
  spec.placement = protocol::IndicatorPlacement::pane;
  spec.format = protocol::ValueFormat::number;
  return spec;
}

TEST(ToolOutputs, MembersWithoutValueAreNull) {
  // `description` is left out of the initializer on purpose: the test needs a member without a
  // value.
  CustomIndicator custom{.id = "ci_1", .version = 2, .latest = 3, .spec = small_spec(),
                         .created_at = core::Timestamp{5}, .updated_at = core::Timestamp{6}, .created_by = "agent"};
  const json::Value custom_value = json::to_value(custom);
  EXPECT_TRUE(custom_value.find("description")->is_null());
  EXPECT_EQ(json::print(*custom_value.find("createdAt")), "5");

  IndicatorDetail detail{.custom = custom, .code = "export const indicator = {}",
                         .versions = {IndicatorVersionInfo{3, core::Timestamp{6}, "user", std::nullopt}}};
  const json::Value detail_value = json::to_value(detail);
  EXPECT_TRUE(detail_value.find("builtin")->is_null());
  EXPECT_TRUE(detail_value.find("versions")->as_array().front().find("note")->is_null());
  // A default detail shows the two kinds of emptiness: single members become null, while the
  // `versions` list stays an empty list.
  EXPECT_EQ(printed(IndicatorDetail{}), R"({"builtin":null,"code":null,"custom":null,"versions":[]})");

  SandboxStatus sandbox{.available = true, .engine = "QuickJS-ng x", .walls = {"a", "b", "c"}};
  EXPECT_EQ(printed(sandbox), R"({"available":true,"engine":"QuickJS-ng x","reason":null,"walls":["a","b","c"]})");
  EXPECT_EQ(printed(ReachOutput{}), R"({"from":null})");
  EXPECT_EQ(printed(DeleteCustomOutput{true}), R"({"deleted":true})");
}

TEST(ToolOutputs, SeriesKeepOneValuePerBar) {
  IndicatorSeries preview;  // a preview: no indicator, no version
  preview.spec = small_spec();
  preview.instrument = *core::InstrumentId::parse("NQZ6.CME");
  preview.tf = core::Timeframe{5, core::TimeUnit::minutes};
  // Infinity and NaN both have no JSON number, so each of the two timings tests one way to reach
  // null.
  preview.compute_ms = std::numeric_limits<double>::infinity();
  preview.cpu_ms = kNaN;
  const json::Value empty = json::to_value(preview);
  // A preview's indicator is an empty text and not null, unlike its version.
  EXPECT_EQ(empty.find("indicator")->as_string(), "");
  EXPECT_TRUE(empty.find("version")->is_null());
  EXPECT_TRUE(empty.find("computedFrom")->is_null());
  EXPECT_TRUE(empty.find("computeMs")->is_null());
  EXPECT_TRUE(empty.find("cpuMs")->is_null());
  EXPECT_EQ(json::print(*empty.find("time")), "[]");
  EXPECT_EQ(json::print(*empty.find("objects")), R"({"boxes":[],"labels":[],"lines":[]})");
  // The full 16 members are written even when almost nothing is set, matching the count of
  // required members in the schema.
  EXPECT_EQ(empty.as_object().size(), 16u);

  // The copy keeps `cpu_ms` as NaN, which is why the text below has a null `cpuMs` beside a
  // `computeMs` of 0.5.
  IndicatorSeries series = preview;
  series.indicator = "rsi";
  series.time = {core::Timestamp{1}, core::Timestamp{2}, core::Timestamp{3}};
  // Three values for three bar times. The NaN in front has to be written as null and not dropped,
  // or 50 would move onto the first bar.
  series.plots = {SeriesPlot{"rsi", "RSI", PlotValues{{kNaN, 50, 61.25}}}};
  series.bars = 3;
  series.computed_from = core::Timestamp{1};
  series.compute_ms = 0.5;
  series.inputs = {{"length", json::Value(14)}};
  const std::string text = printed(series);
  EXPECT_NE(text.find(R"("plots":[{"key":"rsi","label":"RSI","values":[null,50.0,61.25]}])"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("bars":3,"computeMs":0.5,"computedFrom":1,"cpuMs":null,"description":null,)"
                      R"("indicator":"rsi","inputs":{"length":14},"instrument":"NQZ6.CME",)"),
            std::string::npos)
      << text;
  // The closing brace in the searched text pins `version` as the last key.
  EXPECT_NE(text.find(R"("tf":"5m","time":[1,2,3],"version":null})"), std::string::npos) << text;
}

}  // namespace
}  // namespace corvane::indicators
