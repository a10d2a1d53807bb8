/*
 * Finds the time column whose header carries a zone abbreviation and turns that abbreviation into
 * an IANA zone. zone_hint_column matches the header's shape and zone_of looks the abbreviation up:
 * with the prefix "Time ", the header " Time (ct) " gives "Time (ct)" and America/Chicago.
 */
#include "journal/import/zone_hint.hpp"

#include <array>
#include <utility>

#include "core/unicode_space.hpp"

namespace corvane::journal {

namespace {

// Standard and summer names share one zone, so EST and EDT both give America/New_York and the
// zone's own rules decide the offset.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kAbbreviations = {{
    {"ET", "America/New_York"},  {"EST", "America/New_York"},   {"EDT", "America/New_York"},
    {"CT", "America/Chicago"},   {"CST", "America/Chicago"},    {"CDT", "America/Chicago"},
    {"MT", "America/Denver"},    {"MST", "America/Denver"},     {"MDT", "America/Denver"},
    {"PT", "America/Los_Angeles"}, {"PST", "America/Los_Angeles"}, {"PDT", "America/Los_Angeles"},
    {"BST", "Europe/London"},    {"GMT", "Europe/London"},      {"CET", "Europe/Berlin"},
    {"CEST", "Europe/Berlin"},   {"JST", "Asia/Tokyo"},         {"HKT", "Asia/Hong_Kong"},
    {"SGT", "Asia/Singapore"},   {"AEST", "Australia/Sydney"},  {"AEDT", "Australia/Sydney"},
    {"UTC", "UTC"},
}};

// Taken by value because it is upper-cased in place; only ASCII letters change.
std::string_view zone_of(std::string abbreviation, std::string_view default_zone) {
  for (char& c : abbreviation) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (const auto& [abbr, zone] : kAbbreviations) {
    if (abbr == abbreviation) return zone;
  }
  return default_zone;
}

}  // namespace

std::optional<ZoneHint> zone_hint_column(const std::vector<std::string>& headers,
                                         std::string_view prefix, std::string_view default_zone) {
  for (const std::string& raw : headers) {
    const std::string_view h = core::trim_unicode_space(raw);
    if (!h.starts_with(prefix)) continue;
    const std::string_view rest = h.substr(prefix.size());
    // The size test keeps the subtraction below from wrapping; "()" passes and gives the default
    // zone.
    if (rest.size() < 2 || rest.front() != '(' || rest.back() != ')') continue;
    const std::string inside(rest.substr(1, rest.size() - 2));
    return ZoneHint{std::string(h), std::string(zone_of(inside, default_zone))};
  }
  return std::nullopt;
}

}  // namespace corvane::journal
