/*
 * Looks the name up among the exchange zones and falls back to New York, so callers need no error
 * path.
 */
#include "intel/source/spec/zone.hpp"

#include "core/calendar.hpp"
#include "core/time_zone.hpp"

namespace corvane::intel {

const date::time_zone& zone_or_new_york(const std::optional<std::string>& name) {
  if (name) {
    if (const auto zone = core::ExchangeTz::find(*name)) return zone->zone();
  }
  return core::new_york_zone();
}

}  // namespace corvane::intel
