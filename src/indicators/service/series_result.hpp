#pragma once
// What a computation becomes for the tools: the answer of indicators.compute and
// indicators.preview (`series_result`: `tail` cuts the times, values and objects, plots are
// labelled from the declaration), the plot key of each column a study writes, and the tool
// error a script failure becomes (`script_error_to_tool_error`). Pure functions, safe from
// any thread.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/instrument.hpp"
#include "core/timeframe.hpp"
#include "host/tool_error.hpp"
#include "indicators/frame/study_table.hpp"
#include "indicators/io/tool_outputs.hpp"
#include "indicators/service/resolve.hpp"

namespace corvane::indicators {

// A failed script run as a tool error; the message is the failure's one-line text, never
// retryable. An engine fault is internal without details; the caller's failures are
// invalid_input with details (members in byte order of their names): a code failure
// {column, frames, kind (the error's name), line, logs, text}, a time-out or memory failure
// {kind, line}, an invalid answer {kind, line: null}.
host::ToolErrorInfo script_error_to_tool_error(const script::ScriptError& e);

// The plot key of each column the study writes, in column order.
std::vector<std::string> study_plot_keys(const IndicatorStudy& study);

// What the series answer is made of besides the run's output.
struct SeriesRequest {
  std::string indicator;  // as the caller gave it; empty for a preview
  std::optional<std::uint32_t> version;
  core::InstrumentId instrument;  // as resolved
  core::Timeframe tf;
};

// The answer of a computation: the run's script failure as its tool error, else the series
// with the newest `tail` times and values (all without `tail`), objects reaching the first
// kept bar, plot labels from the declaration (the key where it has none).
std::expected<IndicatorSeries, host::ToolErrorInfo> series_result(const SeriesRequest& request,
                                                                  const ResolvedStudy& resolved,
                                                                  const StudyOutput& output,
                                                                  const std::vector<std::string>& plot_keys,
                                                                  std::string provider,
                                                                  std::optional<std::uint32_t> tail);

}  // namespace corvane::indicators
