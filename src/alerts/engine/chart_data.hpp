#pragma once
// The chart data an instrument's engine task reads targets from: the levels of every level
// provider (from the runtime's level topics at arming, then kept current by their events),
// the drawings that alerts name (asked again on every tick), the indicator series that
// indicator lines and plots read (computed at arming and again at each close of their
// interval), and how those operands become numbers at an event.
//
// `ChartDataSource` is how the engine reaches data held outside the alerts component; the
// runtime gives the implementation. The tables are owned by one engine task and read
// without locks.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <expected>

#include "alerts/io/step_values.hpp"
#include "core/timeframe.hpp"
#include "protocol/drawings.hpp"
#include "protocol/indicator_objects.hpp"
#include "protocol/topics.hpp"

namespace corvane::alerts {

// The current levels of an instrument, one update per provider that has them, and what
// keeps those providers interested in the instrument for as long as the holder keeps them.
struct LevelFeed {
  std::vector<protocol::LevelsUpdate> updates;
  std::vector<std::shared_ptr<void>> guards;
};

// One plot of a computed series: its key and one value per bar (NaN where it has none).
struct SeriesPlotValues {
  std::string key;
  std::vector<double> values;
};

// What the engine reads of an indicator's series: the bar open times, the plots and the
// objects it drew (labelled lines are found among them).
struct SeriesAnswer {
  std::vector<core::Timestamp> time;
  std::vector<SeriesPlotValues> plots;
  protocol::IndicatorObjects objects;
};

// A series, or the text of why it could not be computed.
using SeriesResult = std::expected<SeriesAnswer, std::string>;

class ChartDataSource {
 public:
  virtual ~ChartDataSource() = default;
  // Never fails: a provider that cannot answer is left out.
  virtual boost::asio::awaitable<LevelFeed> levels(std::string instrument) = 0;
  // The drawing as it is drawn now; none when no chart holds it.
  virtual boost::asio::awaitable<std::optional<protocol::Drawing>> drawing(std::string drawing_id) = 0;
  // The indicator (a built-in kind or a custom id) with those inputs on the instrument's
  // bars of `interval`, newest bars last; a failure is worded "{indicator}: {why}". A source
  // without indicators answers that the indicators service is not running.
  virtual boost::asio::awaitable<SeriesResult> series(std::string indicator, io::OperandInputs inputs,
                                                      std::string instrument, core::Timeframe interval);
};

// The latest levels by provider.
using LevelTable = std::unordered_map<std::string, protocol::LevelsUpdate>;

// An update without levels removes its provider's entry; any other replaces it.
void apply_levels(LevelTable& table, protocol::LevelsUpdate update);

// The price of the first level with the operand's key that has one, searched in the
// operand's provider or, when it names none, in every provider.
std::optional<double> level_value(const LevelTable& table, const io::Operand::Level& level);

// Drawings by id: none when the drawing is gone.
using DrawingTable = std::map<std::string, std::optional<protocol::Drawing>>;

// Whether a drawing kind is valued as a line (the others never hold a value).
bool is_line_drawing(protocol::DrawingKind kind);

// A timeframe as a table key.
using TimeframeKey = std::pair<std::uint32_t, core::TimeUnit>;
inline TimeframeKey timeframe_key(core::Timeframe tf) { return {tf.count, tf.unit}; }

// The open time of the last closed bar handled, per interval.
using LastCloses = std::map<TimeframeKey, core::Timestamp>;

// Which series an indicator line or plot reads: its indicator and inputs on the alert's
// interval. A line and a plot of one indicator and inputs on one interval share a series.
struct SeriesKey {
  std::string indicator;
  io::OperandInputs inputs;
  TimeframeKey interval;
  friend bool operator==(const SeriesKey&, const SeriesKey&) = default;
};

// The series key of an indicator_line or plot operand on an alert of `interval`.
std::optional<SeriesKey> series_key_of(const io::Operand& operand, core::Timeframe interval);

// The latest answer per key; an entry without an answer has not been loaded yet. A
// handful of keys per instrument, so a list searched in order.
struct SeriesEntry {
  SeriesKey key;
  std::optional<SeriesResult> answer;
};
using SeriesTable = std::vector<SeriesEntry>;
const SeriesEntry* find_series(const SeriesTable& table, const SeriesKey& key);

// The plot's value at the bar opening at `bar` (searched from the newest bar back; none
// when the series has no such bar), or at the last bar without one; none when the plot is
// absent, shorter, or has no value there.
std::optional<double> plot_value(const SeriesAnswer& series, std::string_view plot, std::optional<core::Timestamp> bar);

// Chart operands from one instrument's tables, for alerts of one interval: levels,
// drawings, indicator lines and plots (read at the event's bar, else at the interval's last
// close, else at the series' last bar).
class TableResolver final : public io::OperandResolver {
 public:
  TableResolver(const LevelTable& levels, const DrawingTable& drawings, const SeriesTable* series = nullptr,
                const LastCloses* last_closes = nullptr, core::Timeframe interval = {})
      : levels_(levels), drawings_(drawings), series_(series), last_closes_(last_closes), interval_(interval) {}
  std::optional<double> value(const io::Operand& operand, const io::EvalEvent& event) const override;

 private:
  const SeriesAnswer* series_for(const io::Operand& operand) const;

  const LevelTable& levels_;
  const DrawingTable& drawings_;
  const SeriesTable* series_;
  const LastCloses* last_closes_;
  core::Timeframe interval_;
};

}  // namespace corvane::alerts
