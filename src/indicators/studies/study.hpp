#pragma once
// The study interface: what every indicator computed over a bar frame answers (its
// columns, the order-flow data and history it needs, where a recomputation must start,
// and the computation itself), with the values those answers are made of.
//
// A study is built once from an indicator's settled inputs and never changes; it is
// shared by reference counting and read from any thread. `compute` writes only the
// columns it is handed; every other operation is constant time and allocation-free.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/json/value.hpp"
#include "indicators/frame/frame_row.hpp"
#include "protocol/indicator_objects.hpp"
#include "script/script_error.hpp"

namespace corvane::indicators {

class FrameRows;

// What order-flow data a study reads from the rows, ordered None < Prints < Sessions
// (two Sessions by their counts).
struct PrintNeed {
  enum class Kind : std::uint8_t { none, prints, sessions };
  Kind kind = Kind::none;
  std::uint32_t sessions = 0;  // for Sessions: how many newest sessions want footprints

  static PrintNeed none() { return {}; }
  static PrintNeed prints() { return {Kind::prints, 0}; }
  static PrintNeed newest_sessions(std::uint32_t n) { return {Kind::sessions, n}; }
  friend auto operator<=>(const PrintNeed&, const PrintNeed&) = default;
};

// The hint handed to studies when rows change.
struct RowChange {
  std::optional<double> trade_date;  // the trade date now at the first changed position
  std::size_t first_row = 0;
};

// 0 session, 1 week, 2 month; 255 stands for none where callers pass a byte.
enum class Period : std::uint8_t { session = 0, week = 1, month = 2 };

enum class OpensAt : std::uint8_t { regular = 0, session = 1 };

// A study's opening rule: the opening-range and initial-balance windows in minutes.
struct Opening {
  std::uint32_t range_minutes = 0;
  std::uint32_t balance_minutes = 0;
  OpensAt opens_at = OpensAt::regular;
  friend bool operator==(const Opening&, const Opening&) = default;
};

// A study's failure. Its kinds and fields are those of a script failure (a code failure
// carries the script's exception), so it is that record.
using StudyError = script::ScriptError;

// The JSON value a study error is delivered as (keys in byte order, "line": null when none).
core::json::Value study_error_value(const StudyError& e);

// Drawing objects a computation produced, with their JSON text and a size estimate.
struct ObjectsResult {
  protocol::IndicatorObjects objects;
  std::string text;
  std::size_t size = 0;  // 104 + the JSON text's length + the log text's length
  std::string logs;

  static ObjectsResult make(protocol::IndicatorObjects objects, std::string logs);
};

struct ValuesWritten {};
using ComputeOutcome = std::variant<ValuesWritten, ObjectsResult, StudyError>;

// The period key a row's trade date groups under: the date (Session), YYYYMM (Month),
// ISO week-year × 100 + ISO week (Week; an impossible date keeps the number itself).
std::int64_t period_key(Period period, double trade_date);

// The first row of the run of rows, ending just before the change, that lie in the
// periods of the change's trade date, of its first row and of the row before it.
std::size_t period_run_start(std::span<const FrameRow> rows, const RowChange& change, Period period);

class IndicatorStudy {
 public:
  virtual ~IndicatorStudy() = default;

  virtual std::string debug_text() const = 0;
  virtual const std::vector<std::string>& columns() const = 0;
  virtual std::size_t scratch_columns() const { return 0; }
  virtual PrintNeed print_need() const { return PrintNeed::none(); }
  virtual std::chrono::nanoseconds min_interval() const { return std::chrono::milliseconds(100); }
  virtual std::size_t restart_row(std::span<const FrameRow> rows, const RowChange& change) const {
    (void)rows;
    return change.first_row;
  }
  // Called before computing from row `computed` (0 < computed <= rows) over the rows as
  // they are now, with the columns of the last computation: the first row below
  // `computed` whose values that computation no longer holds (a study whose rows weigh
  // one another by a rule that later rows can change), or none when they all hold.
  virtual std::optional<std::size_t> changed_below(const FrameRows& frame, std::span<const std::vector<double>> columns,
                                                   std::size_t computed) const {
    (void)frame;
    (void)columns;
    (void)computed;
    return std::nullopt;
  }
  virtual std::optional<Period> period() const { return std::nullopt; }
  virtual std::optional<Opening> opening_rule() const { return std::nullopt; }
  virtual std::string plot_name(const std::string& column) const { return column; }
  // Writes rows `start`.. of every column it owns (named, then scratch; each as long as
  // the rows), or of a scratch column the rows it reads back (as its study says). A start
  // at or past the last row writes nothing. The frame's rows come with its bar spec,
  // opening windows and first-row flag, which the period studies read.
  virtual ComputeOutcome compute(const FrameRows& frame, std::span<std::vector<double>> columns,
                                 std::size_t start) const = 0;
};

using StudyPtr = std::shared_ptr<const IndicatorStudy>;

}  // namespace corvane::indicators
