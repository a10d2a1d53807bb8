#pragma once
// The study of a custom indicator: its code runs in the script engine over every row
// (64 MiB, 2 s per run) and the result is laid onto the study's columns by name. A run
// that fails hands its error on; the columns are then left as they were. Immutable, safe
// from any thread; `compute` blocks (call it on the blocking pool).
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "core/session_calendar.hpp"
#include "indicators/studies/study.hpp"

namespace corvane::indicators {

class ScriptStudy final : public IndicatorStudy {
 public:
  // `columns` are the drawn plots' keys. The frame's calendar gives the script's `day` column.
  ScriptStudy(std::string code, std::map<std::string, core::json::Value> inputs, std::vector<std::string> columns)
      : code_(std::make_shared<const std::string>(std::move(code))),
        inputs_(std::move(inputs)),
        columns_(std::move(columns)) {}

  std::string debug_text() const override;
  const std::vector<std::string>& columns() const override { return columns_; }
  std::chrono::nanoseconds min_interval() const override { return std::chrono::seconds(1); }
  std::size_t restart_row(std::span<const FrameRow>, const RowChange&) const override { return 0; }
  // Every call computes all rows; `start` is not used.
  ComputeOutcome compute(const FrameRows& frame, std::span<std::vector<double>> columns,
                         std::size_t start) const override;

 private:
  std::shared_ptr<const std::string> code_;  // one copy, shared by every copy of the study
  std::map<std::string, core::json::Value> inputs_;
  std::vector<std::string> columns_;
};

}  // namespace corvane::indicators
