#pragma once
// The time zone an export's header names for its time column: among the headers, the first
// that (trimmed) is `prefix` followed by "(ABBR)" gives its trimmed text and the IANA zone of
// the abbreviation (upper-cased, nothing trimmed inside the parentheses); an empty or unknown
// abbreviation gives `default_zone`. Pure; safe from any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::journal {

struct ZoneHint {
  std::string header;  // trimmed, to find the column by
  std::string zone;    // an IANA time zone
  friend bool operator==(const ZoneHint&, const ZoneHint&) = default;
};

std::optional<ZoneHint> zone_hint_column(const std::vector<std::string>& headers,
                                         std::string_view prefix, std::string_view default_zone);

}  // namespace corvane::journal
