#pragma once
// The one-line summaries that the chart tools leave in their call records: each worded
// from the tool's answer (the chart after the call, never the input), before the answer
// is written. Counts keep their plural noun for every count, one and none included; " · "
// is a space, a middle dot and a space.
// Threading: pure functions.
#include <string>

#include "protocol/chart.hpp"
#include "protocol/chart_tools.hpp"
#include "protocol/drawings.hpp"

namespace corvane::runtime::layout {

// A drawing kind as a summary names it: its JSON name with every "_" a space
// ("fib retracement").
std::string drawing_kind_words(protocol::DrawingKind kind);

// "{title} · {instrument} {timeframe} · {n} layers" ("Chart 1 · NQZ6.CME 1m · 3 layers"):
// the tools that change one chart and answer it.
std::string chart_layers_summary(const protocol::ChartState& chart);

// "{instrument} · {timeframe} · {title} · {n} layers": chart.get_state.
std::string chart_state_summary(const protocol::ChartState& chart);

// "{n} annotations on {title}", counting all of the chart's annotations: chart.annotate.
std::string annotations_summary(const protocol::ChartState& chart);

// "{title} · {n} layers": a template or a preset put on a chart.
std::string chart_title_layers_summary(const protocol::ChartState& chart);

// "removed {n}", whatever went (layers, annotations, drawings).
std::string removed_summary(const protocol::RemovedOutput& output);

// "{available} of {listed} kinds available", both over the listed entries only (the kinds
// the limit left out count in neither).
std::string layer_kinds_summary(const protocol::LayerKindsOutput& output);

}  // namespace corvane::runtime::layout
