/*
 * Words tool answers as short lines by filling fixed fmt patterns from the answer's own fields.
 * The functions keep no state and can be called in any order. The arguments of each format call
 * must follow the order of the placeholders in its pattern.
 */
#include "runtime/layout/chart/chart_summaries.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace corvane::runtime::layout {

namespace {

// ---- summary forms ----
constexpr std::string_view kLayersForm = "{} \u00b7 {} {} \u00b7 {} layers";
// Holds the same four values as kLayersForm with the title moved to third place. Swapping two text
// arguments would still compile, so change the pattern and the call in chart_state_summary
// together.
constexpr std::string_view kStateForm = "{} \u00b7 {} \u00b7 {} \u00b7 {} layers";
constexpr std::string_view kAnnotationsForm = "{} annotations on {}";
constexpr std::string_view kTitleLayersForm = "{} \u00b7 {} layers";
constexpr std::string_view kRemovedForm = "removed {}";
constexpr std::string_view kKindsForm = "{} of {} kinds available";

}  // namespace

std::string drawing_kind_words(protocol::DrawingKind kind) {
  std::string words(protocol::name(kind));
  // Edits a local copy, so the text behind protocol::name is left as it is.
  std::replace(words.begin(), words.end(), '_', ' ');
  return words;
}

std::string chart_layers_summary(const protocol::ChartState& chart) {
  return fmt::format(kLayersForm, chart.title, chart.instrument.str(), chart.timeframe.to_string(),
                     chart.layers.size());
}

std::string chart_state_summary(const protocol::ChartState& chart) {
  return fmt::format(kStateForm, chart.instrument.str(), chart.timeframe.to_string(), chart.title,
                     chart.layers.size());
}

std::string annotations_summary(const protocol::ChartState& chart) {
  return fmt::format(kAnnotationsForm, chart.annotations.size(), chart.title);
}

std::string chart_title_layers_summary(const protocol::ChartState& chart) {
  return fmt::format(kTitleLayersForm, chart.title, chart.layers.size());
}

std::string removed_summary(const protocol::RemovedOutput& output) {
  return fmt::format(kRemovedForm, output.removed);
}

std::string layer_kinds_summary(const protocol::LayerKindsOutput& output) {
  // Three listed kinds with two available give "2 of 3 kinds available"; an empty list gives "0 of
  // 0 kinds available".
  const auto available = std::count_if(output.kinds.begin(), output.kinds.end(),
                                       [](const protocol::LayerKindOffer& k) { return k.available; });
  return fmt::format(kKindsForm, available, output.kinds.size());
}

}  // namespace corvane::runtime::layout
