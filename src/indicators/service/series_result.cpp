/*
 * Turns one finished study run into the answer a tool gives, or into a tool error when the run
 * failed. A failure is mapped by its variant alternative and returned before any series is built.
 * Otherwise one row offset, derived from the tail, cuts the times, the plot values and the objects
 * alike, so they stay aligned. Plot keys pair with output columns by position, so the key list
 * must follow the column order of the study that ran.
 */
#include "indicators/service/series_result.hpp"

#include <algorithm>
#include <cmath>

#include "core/json/json.hpp"
#include "script/script_error.hpp"

namespace corvane::indicators {

namespace {

using core::json::Object;
using core::json::Value;
using host::ToolErrorCode;
using host::ToolErrorInfo;

// An absent number becomes an empty Value instead of a missing member, so the key is present in
// the details either way.
Value optional_number(const std::optional<std::uint32_t>& v) { return v ? Value(std::uint64_t{*v}) : Value(); }

// Keys go in already sorted, so the order the header promises does not depend on how Object stores
// its members. Put a new key in its sorted place.
Value code_details(const script::ScriptCodeError& c) {
  Object d;
  d.insert_or_assign("column", optional_number(c.column));
  Value frames = Value::array();
  for (const auto& f : c.frames) {
    Object frame;
    frame.insert_or_assign("function", Value(f.function));
    frame.insert_or_assign("line", Value(std::uint64_t{f.line}));
    frame.insert_or_assign("text", Value(f.text));
    frames.push_back(Value(std::move(frame)));
  }
  d.insert_or_assign("frames", std::move(frames));
  d.insert_or_assign("kind", Value(c.kind));
  d.insert_or_assign("line", optional_number(c.line));
  d.insert_or_assign("logs", Value(c.logs));
  d.insert_or_assign("text", Value(c.text));
  return Value(std::move(d));
}

Value kind_and_line(const char* kind, const std::optional<std::uint32_t>& line) {
  Object d;
  d.insert_or_assign("kind", Value(kind));
  d.insert_or_assign("line", optional_number(line));
  return Value(std::move(d));
}

}  // namespace

ToolErrorInfo script_error_to_tool_error(const script::ScriptError& e) {
  std::string message = script::one_line(e);
  // Leaves before any details are built, so the last else below sees only the caller's remaining
  // failures.
  if (std::holds_alternative<script::InternalFailure>(e)) return ToolErrorInfo(ToolErrorCode::internal, std::move(message));
  Value details;
  if (const auto* c = std::get_if<script::CodeFailure>(&e)) details = code_details(c->error);
  else if (const auto* t = std::get_if<script::TimeoutFailure>(&e)) details = kind_and_line("timeout", t->line);
  else if (const auto* m = std::get_if<script::MemoryFailure>(&e)) details = kind_and_line("memory", m->line);
  else details = kind_and_line("invalid", std::nullopt);
  return ToolErrorInfo(ToolErrorCode::invalid_input, std::move(message)).with_details(std::move(details));
}

std::vector<std::string> study_plot_keys(const IndicatorStudy& study) {
  std::vector<std::string> keys;
  for (const auto& column : study.columns()) keys.push_back(study.plot_name(column));
  return keys;
}

std::expected<IndicatorSeries, ToolErrorInfo> series_result(const SeriesRequest& request, const ResolvedStudy& resolved,
                                                            const StudyOutput& output,
                                                            const std::vector<std::string>& plot_keys,
                                                            std::string provider, std::optional<std::uint32_t> tail) {
  if (output.error) return std::unexpected(script_error_to_tool_error(*output.error));
  const std::size_t n = output.times.size();
  // Rows to drop from the front: 10 rows with a tail of 3 give 7. A tail of n or more drops none
  // and a tail of 0 drops all n, so skip never exceeds n and n - skip cannot wrap.
  const std::size_t skip = tail && *tail < n ? n - *tail : 0;
  IndicatorSeries s;
  s.indicator = request.indicator;
  s.version = request.version;
  s.spec = resolved.spec;
  s.description = resolved.description;
  s.instrument = request.instrument;
  s.tf = request.tf;
  if (resolved.inputs.is_object())
    for (const auto& [key, value] : resolved.inputs.as_object()) s.inputs.insert_or_assign(key, value);
  s.time.reserve(n - skip);
  for (std::size_t i = skip; i < n; ++i) s.time.push_back(core::Timestamp(output.times[i]));
  // Columns beyond the keys, or keys beyond the columns, are left out instead of being read out of
  // range.
  const std::size_t plots = std::min(output.columns.size(), plot_keys.size());
  for (std::size_t i = 0; i < plots; ++i) {
    SeriesPlot p;
    p.key = plot_keys[i];
    p.label = p.key;
    for (const auto& declared : resolved.spec.plots)
      if (declared.key == p.key) p.label = declared.label;
    const auto& values = output.columns[i].second;
    for (std::size_t r = skip; r < values.size(); ++r)
      p.values.values.push_back(std::isfinite(values[r]) ? values[r] : std::nan(""));
    s.plots.push_back(std::move(p));
  }
  if (output.objects) {
    // times[skip] exists only while skip < n. With no row kept there is no first time to cut at,
    // and the objects go out whole.
    s.objects = skip > 0 && skip < n ? output.objects->objects.since(core::Timestamp(output.times[skip]))
                                     : output.objects->objects;
    s.logs = output.objects->logs;
  }
  // Counts all the rows of the run, not just those the tail kept.
  s.bars = static_cast<std::uint32_t>(n);
  if (output.first_time) s.computed_from = core::Timestamp(*output.first_time);
  s.compute_ms = output.compute_ms;
  s.cpu_ms = output.compute_ms;
  s.provider = std::move(provider);
  return s;
}

}  // namespace corvane::indicators
