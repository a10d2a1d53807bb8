#pragma once
// The zone of a spec's time-zone name: the IANA zone of that exact name, or
// America/New_York when the name is absent or unknown. Safe from any thread.
#include <optional>
#include <string>

namespace date {
class time_zone;
}

namespace corvane::intel {

const date::time_zone& zone_or_new_york(const std::optional<std::string>& name);

}  // namespace corvane::intel
