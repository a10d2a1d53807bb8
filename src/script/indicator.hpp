#pragma once
// The host side of custom indicator declarations: reading the manifest that the prelude's
// declaration reader writes, taking a missing description from the code's leading comment,
// and finding the source line that a declaration failure's path points to.
// Pure functions: safe from any thread.
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "core/session_calendar.hpp"
#include "protocol/indicator_objects.hpp"
#include "protocol/indicators/manifest.hpp"
#include "script/script_error.hpp"

namespace corvane::script {

// The bars a run hands the script engine, oldest first, every column as long as `time`.
struct ScriptBars {
  std::vector<double> time;  // open times, UTC seconds
  std::vector<double> open, high, low, close, volume;
  std::optional<std::vector<double>> buy_volume;  // NaN where a bar's is not known
  core::SessionCalendar calendar = core::SessionCalendar::cme_globex;
};

// The bars of a run as their holder writes them: straight into the engine's arrays, in
// one pass over the holder's own form of them (the chart's rows), with no copy of its
// own in between. ScriptBars is one such source.
class BarSource {
 public:
  // Where write() puts each bar's values; every span holds size() values.
  struct Columns {
    std::span<double> time, open, high, low, close, volume, buy_volume;
  };
  virtual ~BarSource() = default;
  virtual std::size_t size() const = 0;
  // The calendar that gives the bars' `day` column.
  virtual core::SessionCalendar calendar() const = 0;
  // Writes every bar, oldest first: open times in UTC seconds, the bar values and the buy
  // volume (NaN where a bar's is not known), in one pass. Answers whether any bar's buy
  // volume is known; when none is, `buy_volume` may be left unwritten and is dropped.
  virtual bool write(const Columns& out) const = 0;
};

// Columns already made (checked with check_bar_columns) as a bar source.
class ScriptBarsSource final : public BarSource {
 public:
  explicit ScriptBarsSource(const ScriptBars& bars) : bars_(bars) {}
  std::size_t size() const override { return bars_.time.size(); }
  core::SessionCalendar calendar() const override { return bars_.calendar; }
  bool write(const Columns& out) const override;

 private:
  const ScriptBars& bars_;
};

// What an indicator run computed.
struct IndicatorRun {
  protocol::IndicatorManifest manifest;
  std::vector<std::pair<std::string, std::vector<double>>> series;  // drawn plots, in plot order
  protocol::IndicatorObjects objects;
  std::string logs;
  double compute_ms = 0;
  double total_ms = 0;
};

// Nothing, or the invalid failure naming the first column whose length is not `time`'s.
std::optional<ScriptError> check_bar_columns(const ScriptBars& bars);

// Each bar's trade date as year × 10000 + month × 100 + day into `out`: the date of the
// start of the bar's UTC hour (from `time`, UTC seconds) under `calendar`, one calendar
// look-up per distinct hour.
void trade_days(std::span<const double> time, core::SessionCalendar calendar, std::span<double> out);

// In every object element of the array `value`, each of `keys` that holds a number goes
// from UTC seconds to integer UTC nanoseconds (saturating; NaN as 0).
void object_times_to_ns(core::json::Value& value, std::initializer_list<std::string_view> keys);

// A run's drawing objects from the prelude's JSON text: times to nanoseconds, read,
// checked, the newest 500 of each kind kept.
std::expected<protocol::IndicatorObjects, ScriptError> read_objects(std::string_view json);

// The manifest in `json` (the prelude's `describe` answer); a missing description comes
// from the leading /* … */ comment of `code`.
std::expected<protocol::IndicatorManifest, ScriptError> read_declaration(std::string_view json, std::string_view code);

// The description a leading block comment gives, if any: its lines trimmed and stripped
// of leading '*', joined with single spaces, the first 400 characters.
std::optional<std::string> leading_comment(std::string_view code);

// Whether one source line declares `name`: quoted, or bare and followed by a colon.
bool declares_name(std::string_view line, std::string_view name);

// The 1-based line a declaration failure's path points to (['inputs', 'fast'] → the line
// of `fast:` below `inputs:` below the exported declaration), or none.
std::optional<std::uint32_t> line_of_path(std::string_view code, const std::vector<std::string>& path);

}  // namespace corvane::script
