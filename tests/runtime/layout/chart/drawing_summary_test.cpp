// The one line of the drawing tools: the kind read with "_" as a space.
#include <gtest/gtest.h>

#include "runtime/layout/chart/drawing_handlers.hpp"

namespace corvane::runtime::layout {
namespace {

// The three kinds share one id, instrument and tile, so only the leading words differ:
// fib_retracement has to come out as "fib retracement". The layout id is set too, yet it has no
// place in the expected line.
TEST(DrawingSummary, KindInWordsThenIdInstrumentAndTile) {
  struct Case {
    protocol::DrawingKind kind;
    const char* line;
  } cases[] = {
      {protocol::DrawingKind::trend_line, "trend line dr_1 on NQZ6.CME \u00b7 chart-2"},
      {protocol::DrawingKind::ray, "ray dr_1 on NQZ6.CME \u00b7 chart-2"},
      {protocol::DrawingKind::fib_retracement, "fib retracement dr_1 on NQZ6.CME \u00b7 chart-2"},
  };
  for (const auto& c : cases) {
    protocol::ChartDrawingOutput out;
    out.layout_id = "default";
    out.tile_id = "chart-2";
    out.drawing.id = "dr_1";
    out.drawing.kind = c.kind;
    out.drawing.instrument = *core::InstrumentId::from_str("NQZ6.CME");
    EXPECT_EQ(drawing_summary(out), c.line);
  }
  // The handler is built on a null pointer and only formats here: of {0, 4} the line shows the
  // first number, giving "removed 0".
  RemoveDrawingHandler remove(nullptr);
  EXPECT_EQ(remove.summary(protocol::RemovedOutput{0, 4}), "removed 0");
}

}  // namespace
}  // namespace corvane::runtime::layout
