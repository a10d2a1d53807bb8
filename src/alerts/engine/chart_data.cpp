/*
 * Turns an alert's chart operands into numbers by reading tables that were filled beforehand.
 * apply_levels keeps the level table current, series_key_of tells which series an operand needs,
 * and TableResolver::value picks a table by operand kind and passes on to level_value, plot_value
 * or the readers in io. These lookups neither wait nor load: data that is absent, not loaded yet
 * or without a value comes out as none.
 */
#include "alerts/engine/chart_data.hpp"

#include <cmath>

#include "alerts/service/alert_messages.hpp"

namespace corvane::alerts {

boost::asio::awaitable<SeriesResult> ChartDataSource::series(std::string indicator, io::OperandInputs,
                                                             std::string, core::Timeframe) {
  co_return std::unexpected(msg::no_series(indicator));
}

// TableResolver::series_for compares the same three parts in place, so a change to what makes up
// the key has to be made there too.
std::optional<SeriesKey> series_key_of(const io::Operand& operand, core::Timeframe interval) {
  if (const auto* line = operand.as<io::Operand::IndicatorLine>())
    return SeriesKey{line->indicator, line->inputs, timeframe_key(interval)};
  if (const auto* plot = operand.as<io::Operand::Plot>())
    return SeriesKey{plot->indicator, plot->inputs, timeframe_key(interval)};
  return std::nullopt;
}

const SeriesEntry* find_series(const SeriesTable& table, const SeriesKey& key) {
  for (const auto& entry : table)
    if (entry.key == key) return &entry;
  return nullptr;
}

std::optional<double> plot_value(const SeriesAnswer& series, std::string_view plot,
                                 std::optional<core::Timestamp> bar) {
  const SeriesPlotValues* values = nullptr;
  for (const auto& p : series.plots)
    if (p.key == plot) {
      values = &p;
      break;
    }
  if (!values || series.time.empty()) return std::nullopt;
  std::size_t index = series.time.size() - 1;
  if (bar) {
    // i stays one past the candidate, so 0 means no bar matched. With bars opening at 10, 20 and
    // 30 and bar 20, i goes from 3 to 2 and the index becomes 1.
    std::size_t i = series.time.size();
    while (i > 0 && !(series.time[i - 1] == *bar)) --i;
    if (i == 0) return std::nullopt;
    index = i - 1;
  }
  if (index >= values->values.size()) return std::nullopt;
  const double v = values->values[index];
  if (std::isnan(v)) return std::nullopt;
  return v;
}

void apply_levels(LevelTable& table, protocol::LevelsUpdate update) {
  if (update.levels.empty()) {
    table.erase(update.provider);
    return;
  }
  // The key is copied out first, so it does not refer into the update that the same call moves
  // from.
  std::string provider = update.provider;
  table.insert_or_assign(std::move(provider), std::move(update));
}

namespace {
// A level that has the key but no price is passed over, so a later one with the same key can still
// answer.
std::optional<double> priced(const protocol::LevelsUpdate& update, const std::string& key) {
  for (const auto& level : update.levels)
    if (level.key == key && level.price) return level.price->to_f64();
  return std::nullopt;
}
}  // namespace

std::optional<double> level_value(const LevelTable& table, const io::Operand::Level& level) {
  if (level.provider) {
    const auto it = table.find(*level.provider);
    // A named provider without an entry ends the search; the other providers are not tried in its
    // place.
    if (it == table.end()) return std::nullopt;
    return priced(it->second, level.key);
  }
  for (const auto& [provider, update] : table)
    if (auto price = priced(update, level.key)) return price;
  return std::nullopt;
}

bool is_line_drawing(protocol::DrawingKind kind) {
  using protocol::DrawingKind;
  switch (kind) {
    case DrawingKind::trend_line:
    case DrawingKind::ray:
    case DrawingKind::extended_line:
    case DrawingKind::trend_angle:
    case DrawingKind::horizontal_line:
    case DrawingKind::horizontal_ray:
    case DrawingKind::cross_line: return true;
    // A drawing kind added later counts as no line until it is listed above.
    default: return false;
  }
}

std::optional<double> TableResolver::value(const io::Operand& operand, const io::EvalEvent& event) const {
  if (const auto* level = operand.as<io::Operand::Level>()) return level_value(levels_, *level);
  if (const auto* drawing = operand.as<io::Operand::Drawing>()) {
    const auto it = drawings_.find(drawing->drawing_id);
    if (it == drawings_.end() || !it->second) return std::nullopt;
    return io::drawing_value_at(*it->second, event.at);
  }
  if (const auto* line = operand.as<io::Operand::IndicatorLine>()) {
    const SeriesAnswer* series = series_for(operand);
    if (!series) return std::nullopt;
    return io::indicator_line_value_at(series->objects.lines, line->label, event.at);
  }
  if (const auto* plot = operand.as<io::Operand::Plot>()) {
    const SeriesAnswer* series = series_for(operand);
    if (!series) return std::nullopt;
    // A bar named here but missing from the series gives none, not the newest value: if the last
    // close is bar 20 and the series still ends at 10, the plot has no value until it is computed
    // again.
    std::optional<core::Timestamp> bar = event.bar_time;
    if (!bar && last_closes_) {
      if (auto close = last_closes_->find(timeframe_key(interval_)); close != last_closes_->end()) bar = close->second;
    }
    return plot_value(*series, plot->plot, bar);
  }
  return std::nullopt;
}

const SeriesAnswer* TableResolver::series_for(const io::Operand& operand) const {
  if (!series_) return nullptr;
  // Matched in place: an evaluation copies no inputs.
  const std::string* indicator = nullptr;
  const io::OperandInputs* inputs = nullptr;
  if (const auto* line = operand.as<io::Operand::IndicatorLine>()) {
    indicator = &line->indicator;
    inputs = &line->inputs;
  } else if (const auto* plot = operand.as<io::Operand::Plot>()) {
    indicator = &plot->indicator;
    inputs = &plot->inputs;
  } else {
    return nullptr;
  }
  const TimeframeKey interval = timeframe_key(interval_);
  for (const auto& entry : *series_) {
    if (entry.key.interval != interval || entry.key.indicator != *indicator || entry.key.inputs != *inputs) continue;
    // Not loaded yet and failed to compute look the same to the caller.
    if (!entry.answer || !entry.answer->has_value()) return nullptr;
    // Unwraps the optional, then the expected. The pointer leads into the series table, so it
    // holds only until that entry changes or the table grows.
    return &**entry.answer;
  }
  return nullptr;
}

}  // namespace corvane::alerts
