// What a step's sides are worth at one event, and the values of drawn and indicator lines.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "alerts/io/step_values.hpp"
#include "protocol/drawings.hpp"
#include "protocol/indicator_objects.hpp"

namespace corvane::alerts::io {
namespace {

using core::Timestamp;
using protocol::Drawing;
using protocol::DrawingExtend;
using protocol::DrawingKind;

// Sets the kind, the anchors and the extension. The rest of the drawing keeps its defaults, so a
// row's result depends on these three.
Drawing drawing(DrawingKind kind, std::vector<protocol::AnchorPoint> points, DrawingExtend extend = DrawingExtend::none) {
  Drawing d;
  d.kind = kind;
  d.points = std::move(points);
  d.style.extend = extend;
  return d;
}

// Always gives the anchor a time. Rows that need an anchor without one build it in place with
// nullopt.
protocol::AnchorPoint at(std::int64_t t, int price) { return {Timestamp{t}, core::Price(price)}; }

TEST(LineValues, Drawings) {
  struct Row {
    std::string name;
    Drawing d;
    std::int64_t t;
    std::optional<double> value;
  };
  // Price rises 10 over 100 time units, from (100, 10) to (200, 20). At 150 the line is worth 10 +
  // 10 * 50 / 100 = 15, at 250 it would reach 25 and at 50 it would be 5.
  const auto trend = [](DrawingKind k, DrawingExtend e = DrawingExtend::none) {
    return drawing(k, {at(100, 10), at(200, 20)}, e);
  };
  // A trend line has a value between its anchors and beyond them just on an extended side;
  // elsewhere it reads as nullopt, not as the nearest anchor's price. Two timed anchors at
  // different times are needed, since equal times give no slope. Horizontal kinds need one anchor:
  // the line ignores its time, while the ray starts at it, inclusive, so 99 has no value and 100
  // has 7.
  const std::vector<Row> rows{
      {"inside", trend(DrawingKind::trend_line), 150, 15.0},
      {"after, no extension", trend(DrawingKind::trend_line), 250, std::nullopt},
      {"after, extended right", trend(DrawingKind::trend_line, DrawingExtend::right), 250, 25.0},
      {"before, extended right only", trend(DrawingKind::ray, DrawingExtend::right), 50, std::nullopt},
      {"extended line ignores its extend", trend(DrawingKind::extended_line), 50, 5.0},
      {"anchors at one time", drawing(DrawingKind::trend_line, {at(100, 10), at(100, 20)}), 100, std::nullopt},
      {"one anchor", drawing(DrawingKind::trend_line, {at(100, 10)}), 100, std::nullopt},
      {"anchor without time", drawing(DrawingKind::trend_line, {at(100, 10), {std::nullopt, core::Price(3)}}), 100,
       std::nullopt},
      {"horizontal line", drawing(DrawingKind::horizontal_line, {at(500, 7)}), 1, 7.0},
      {"ray before its start", drawing(DrawingKind::horizontal_ray, {at(100, 7)}), 99, std::nullopt},
      {"ray at its start", drawing(DrawingKind::horizontal_ray, {at(100, 7)}), 100, 7.0},
      {"ray without a time", drawing(DrawingKind::horizontal_ray, {{std::nullopt, core::Price(7)}}), 1, 7.0},
      {"rectangle", drawing(DrawingKind::rectangle, {at(100, 10), at(200, 20)}), 150, std::nullopt},
  };
  // Doubles are compared exactly, with no tolerance. A new row should use numbers whose
  // interpolation comes out exact, as 15, 25 and 5 do here.
  for (const auto& row : rows) EXPECT_EQ(drawing_value_at(row.d, Timestamp{row.t}), row.value) << row.name;
}

protocol::IndicatorLineObject line(std::int64_t t1, double p1, std::optional<std::int64_t> t2, double p2,
                                   std::string label, protocol::ObjectExtend extend = protocol::ObjectExtend::none) {
  protocol::IndicatorLineObject l;
  l.time1 = Timestamp{t1};
  l.price1 = p1;
  // Without t2 the line keeps no second time, though it still has a second price; the "Open" line
  // relies on this.
  if (t2) l.time2 = Timestamp{*t2};
  l.price2 = p2;
  l.extend = extend;
  l.label = protocol::ObjectText{std::move(label)};
  return l;
}

TEST(LineValues, IndicatorLines) {
  // List order is part of the test. Both "London high" lines start at 100, so the tie is settled
  // by position: at 150 the first would give 15, the second gives 30.
  const std::vector<protocol::IndicatorLineObject> lines{
      line(100, 10, 200, 20, "London high"),
      line(100, 30, 200, 30, "London high"),  // same time1, later in the list: this one
      line(500, 99, 600, 99, "london high"),  // letter case differs: never read
      line(0, 1, std::nullopt, 42, "Open"),
      line(100, 1, 100, 5, "Same time"),
      line(100, 10, 200, 20, "Slope", protocol::ObjectExtend::right),
  };
  struct Row {
    std::string label;
    std::int64_t t;
    std::optional<double> value;
  };
  // "Open" has no second time and "Same time" has no width, so neither can be interpolated; both
  // read their second price, 42 and 5. "Slope" extends to the right: at 300 it is 10 + 10 * 200 /
  // 100 = 30, but at 50, on the side that is not extended, it holds its first price, 10.
  for (const Row& row : std::vector<Row>{{"London high", 150, 30.0},
                                         {"Open", 5, 42.0},
                                         {"Same time", 150, 5.0},
                                         {"Slope", 50, 10.0},
                                         {"Slope", 300, 30.0},
                                         {"Slope", 150, 15.0},
                                         {"Missing", 150, std::nullopt}}) {
    EXPECT_EQ(indicator_line_value_at(lines, row.label, Timestamp{row.t}), row.value) << row.label << " " << row.t;
  }
  // With no extension an indicator line holds its end prices outside its span: 10 before 100 and
  // 20 after 200. This differs from a trend line drawing, which has no value there.
  const std::vector<protocol::IndicatorLineObject> plain{line(100, 10, 200, 20, "L")};
  EXPECT_EQ(indicator_line_value_at(plain, "L", Timestamp{50}), 10.0);
  EXPECT_EQ(indicator_line_value_at(plain, "L", Timestamp{300}), 20.0);
}

// Answers a fixed number for every resolved operand and counts its calls.
class FixedResolver final : public OperandResolver {
 public:
  // Passing nullopt makes the resolver answer that an operand has no reading.
  explicit FixedResolver(std::optional<double> v) : v_(v) {}
  std::optional<double> value(const Operand&, const EvalEvent&) const override {
    ++calls;
    return v_;
  }
  // Mutable because value() is const in the interface, yet has to count.
  mutable int calls = 0;

 private:
  std::optional<double> v_;
};

TEST(StepSides, SidesAndTheirGaps) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Price, size and side all differ, so a side read from the wrong field of the event shows up in
  // the result.
  EvalEvent trade{.at = Timestamp{1}, .price = 21000.25, .size = 3, .side = 1};
  const Operand level = Operand::Level{"acme.zg"};

  FixedResolver finite(21000);
  // The subject comes from the event's own price and the target from the resolver, which is why
  // the two numbers differ by 0.25.
  EXPECT_EQ(step_sides(Operand::Price{}, level, trade, finite), (StepValues{21000.25, 21000}));

  FixedResolver unread(std::nullopt);
  // One side without a reading voids the whole step; no half-filled pair is returned.
  EXPECT_EQ(step_sides(Operand::Price{}, level, trade, unread), std::nullopt);

  // A NaN subject ends the reading before the target is resolved.
  FixedResolver counting(1);
  // A copy, because the infinity check below needs the trade's finite price to show that the
  // target alone causes the gap.
  EvalEvent bad = trade;
  bad.price = nan;
  EXPECT_EQ(step_sides(Operand::Price{}, level, bad, counting), std::nullopt);
  EXPECT_EQ(counting.calls, 0);
  // A literal operand must be finite too, not just a price from the event.
  EXPECT_EQ(step_sides(Operand::Price{}, Operand::Value{inf}, trade, counting), std::nullopt);

  struct Row {
    FlowSide want;
    std::int8_t side;
    bool has_value;
  };
  // Ask takes side 1 and bid takes -1. Either still needs a known side, so a print with side 0
  // matches nothing.
  for (const Row& row : std::vector<Row>{{FlowSide::ask, 1, true},
                                         {FlowSide::ask, -1, false},
                                         {FlowSide::bid, -1, true},
                                         {FlowSide::either, -1, true},
                                         {FlowSide::either, 0, false}}) {
    EvalEvent e = trade;
    e.side = row.side;
    auto v = step_sides(Operand::Print{row.want}, Operand::Value{2}, e, finite);
    EXPECT_EQ(v.has_value(), row.has_value) << static_cast<int>(row.want) << " " << int{row.side};
    if (v) {
      // A print is worth its size, 3, and not its price of 21000.25.
      EXPECT_EQ(v->subject, 3.0);
    }
  }
}

}  // namespace
}  // namespace corvane::alerts::io
