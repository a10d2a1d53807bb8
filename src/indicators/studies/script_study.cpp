/*
 * Runs the script over the frame's rows, then lays each plot's series onto the column of the same
 * name, with NaN for whatever is missing or not finite. The error check comes before the first
 * write to a column, so a failed run cannot leave half-filled ones. Drawing objects are looked at
 * last and decide the kind of outcome.
 */
#include "indicators/studies/script_study.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "indicators/frame/frame_rows.hpp"
#include "script/engine.hpp"

namespace corvane::indicators {

std::string ScriptStudy::debug_text() const {
  return fmt::format("ScriptStudy {{ columns: [\"{}\"], code: {} bytes, inputs: {} }}", fmt::join(columns_, "\", \""),
                     code_->size(), inputs_.size());
}

ComputeOutcome ScriptStudy::compute(const FrameRows& frame, std::span<std::vector<double>> columns,
                                    std::size_t) const {
  const auto rows = frame.rows();
  auto run = script::ScriptEngine::run_indicator(*code_, FrameBarSource(rows, frame.spec().calendar), inputs_,
                                                  script::ScriptLimits::run());
  if (!run) return StudyError(std::move(run.error()));
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t c = 0; c < columns_.size() && c < columns.size(); ++c) {
    std::vector<double>* values = nullptr;
    for (auto& [key, series] : run->series) {
      if (key == columns_[c]) {
        values = &series;
        break;
      }
    }
    auto& out = columns[c];
    // A plot as long as the rows is taken whole, in place of a copy.
    if (values && values->size() == out.size()) {
      out.swap(*values);
      for (double& v : out)
        if (!std::isfinite(v)) v = kNaN;
      continue;
    }
    // A shorter series leaves NaN past its end and a longer one is cut: 3 values on 5 rows fill
    // rows 0 to 2.
    for (std::size_t j = 0; j < out.size(); ++j) {
      const double v = values && j < values->size() ? (*values)[j] : kNaN;
      out[j] = std::isfinite(v) ? v : kNaN;
    }
  }
  const auto& o = run->objects;
  // Logs alone do not make an ObjectsResult; a run that drew nothing ends here without them.
  if (o.lines.empty() && o.labels.empty() && o.boxes.empty()) return ValuesWritten{};
  return ObjectsResult::make(std::move(run->objects), std::move(run->logs));
}

}  // namespace corvane::indicators
