#include "alerts/engine/chart_data.hpp"

namespace corvane::alerts {

void apply_levels(LevelTable& table, protocol::LevelsUpdate update) {
  if (update.levels.empty()) {
    table.erase(update.provider);
    return;
  }
  std::string provider = update.provider;
  table.insert_or_assign(std::move(provider), std::move(update));
}

namespace {
std::optional<double> priced(const protocol::LevelsUpdate& update, const std::string& key) {
  for (const auto& level : update.levels)
    if (level.key == key && level.price) return level.price->to_f64();
  return std::nullopt;
}
}  // namespace

std::optional<double> level_value(const LevelTable& table, const io::Operand::Level& level) {
  if (level.provider) {
    const auto it = table.find(*level.provider);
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
  return std::nullopt;
}

}  // namespace corvane::alerts
