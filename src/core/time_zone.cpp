#include "core/time_zone.hpp"

#include <cstdlib>
#include <mutex>

#include <date/tz.h>

namespace corvane::core {
namespace {

const date::time_zone* utc_zone() {
  static const date::time_zone* zone = date::locate_zone("UTC");
  return zone;
}

}  // namespace

ExchangeTz::ExchangeTz() : zone_(utc_zone()) {}

std::optional<ExchangeTz> ExchangeTz::find(std::string_view name) {
  // The OS database also exposes its own "localtime" file, which is no zone name.
  if (name.empty() || name == "localtime") return std::nullopt;
  try {
    return ExchangeTz(date::locate_zone(name));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string_view ExchangeTz::name() const { return zone_->name(); }

ExchangeTz zone_or_utc(std::optional<std::string_view> os_name) {
  if (os_name) {
    if (auto zone = ExchangeTz::find(*os_name)) return *zone;
  }
  return ExchangeTz::utc();
}

ExchangeTz local_time_zone() {
  if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
    std::string_view name(tz);
    if (name.front() == ':') name.remove_prefix(1);
    if (auto zone = ExchangeTz::find(name)) return *zone;
  }
  try {
    if (const date::time_zone* zone = date::current_zone()) return zone_or_utc(zone->name());
  } catch (const std::exception&) {
  }
  return ExchangeTz::utc();
}

DisplayZone::DisplayZone() : DisplayZone(local_time_zone()) {}

DisplayZone::DisplayZone(ExchangeTz zone) : cell_(std::make_shared<Cell>()) {
  cell_->zone = zone;
}

void DisplayZone::set(ExchangeTz zone) {
  std::unique_lock lock(cell_->mutex);
  cell_->zone = zone;
}

ExchangeTz DisplayZone::get() const {
  std::shared_lock lock(cell_->mutex);
  return cell_->zone;
}

}  // namespace corvane::core
