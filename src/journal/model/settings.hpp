#pragma once
// The journal's own settings: the breakeven band and the named trading sessions, each by
// wall-clock time in its own market's zone; the update's checks, and whether a trade's
// entry falls in a session. Plain values and pure functions, safe from any thread.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/fwd.hpp"
#include "core/time.hpp"
#include "core/time_zone.hpp"

namespace corvane::journal {

namespace json = core::json;

struct JournalTrade;

// A session from `start` to `end` (exclusive), "HH:MM" in `timezone`; an end before the
// start wraps past midnight. Read without checks: the update checks a new list.
struct SessionDef {
  std::string name;
  std::string start;
  std::string end;
  std::string timezone;

  static SessionDef make(std::string name, std::string start, std::string end, std::string timezone);
  friend bool operator==(const SessionDef&, const SessionDef&) = default;
};

struct JournalSettings {
  double breakeven_threshold = 3.0;
  std::vector<SessionDef> sessions;

  // Band 3 and Asia, London, New York, After hours: what applies while nothing readable is
  // stored.
  static JournalSettings defaults();
  friend bool operator==(const JournalSettings&, const JournalSettings&) = default;
};

struct SetSettingsInput {
  std::optional<double> breakeven_threshold;
  std::optional<std::vector<SessionDef>> sessions;
  friend bool operator==(const SetSettingsInput&, const SetSettingsInput&) = default;
};

// The settings after `update` (given fields replace, a given list whole), or the refusal:
// a band below 0 or above 1,000,000; a session with a blank name or a start or end that
// is not is_hh_mm; a zone the database does not hold. Sessions are checked in order.
std::expected<JournalSettings, std::string> validate_settings_update(const JournalSettings& current,
                                                                     const SetSettingsInput& update);

// Minutes after midnight of "H:MM" with white space tolerated around either number (an
// optional "+", digits only, hour < 24, minute < 60): how stored sessions are read.
std::optional<int> parse_clock_minutes(std::string_view text);
// The strict clock text a new session must have: the same numbers without white space.
bool is_hh_mm(std::string_view text);

// Whether the trade's entry, at local minute of day in the session's zone, lies in the
// session; never for an unknown zone, an unreadable time or start == end.
bool in_session(const JournalTrade& trade, const SessionDef& session);
bool in_session(core::Timestamp entry, const SessionDef& session);
// The hour 0..23 of the trade's entry in `zone`.
unsigned entry_hour(const JournalTrade& trade, const core::ExchangeTz& zone);
unsigned entry_hour(core::Timestamp entry, const core::ExchangeTz& zone);

const json::Record& json_decl(json::Tag<SessionDef>);
const json::Record& json_decl(json::Tag<JournalSettings>);
const json::Record& json_decl(json::Tag<SetSettingsInput>);

}  // namespace corvane::journal
