/*
 * Provides the default journal settings, checks updates to them, and works out which session and
 * which local hour a trade's entry falls in. Clock texts are parsed by clock_minutes in two modes:
 * updates are held to the strict one, while in_session trims whitespace around each part. Session
 * and hour tests both turn the entry instant into wall-clock time through local_second_of_day, but
 * a session uses its own zone and entry_hour the zone its caller passes.
 */
#include "journal/model/settings.hpp"

#include <charconv>
#include <limits>

#include <date/tz.h>

#include "core/json/declare.hpp"
#include "core/text.hpp"
#include "journal/messages.hpp"
#include "journal/model/trade.hpp"

namespace corvane::journal {

namespace {

// Used by both the update check and the JSON maximum, so the two cannot drift apart.
constexpr double kMaxBand = 1'000'000.0;
constexpr std::int64_t kSecondsPerDay = 86'400;

// An unsigned decimal: an optional "+", then one or more digits and nothing else, within
// 32 bits.
std::optional<std::uint32_t> read_clock_number(std::string_view text) {
  // from_chars does not accept a plus, so it is removed by hand. A lone "+" then fails the empty
  // test, and a second plus or a minus fails the digit loop.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  // Catches digits that do not fit, such as 4294967296.
  if (r.ec != std::errc{} || r.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

// Splits at the first colon and returns minutes since midnight: "09:30" gives 9 * 60 + 30 = 570.
// Digit counts are not checked, so "9:5" gives 545. "24:00" is refused, which means an end at
// midnight is written "00:00", and "10:30:00" fails because its second part still holds a colon.
std::optional<int> clock_minutes(std::string_view text, bool trim) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view hours = text.substr(0, colon);
  std::string_view minutes = text.substr(colon + 1);
  if (trim) {
    hours = core::trim_unicode_whitespace(hours);
    minutes = core::trim_unicode_whitespace(minutes);
  }
  const auto h = read_clock_number(hours);
  const auto m = read_clock_number(minutes);
  if (!h || !m || *h >= 24 || *m >= 60) return std::nullopt;
  return static_cast<int>(*h * 60 + *m);
}

// Seconds into the local day of `entry` in `zone` (the entry floored to whole seconds).
std::int64_t local_second_of_day(core::Timestamp entry, const date::time_zone& zone) {
  // Division truncates toward zero, so a negative remainder needs one second less: -1 ns gives 0,
  // then -1, the last second before the epoch.
  std::int64_t seconds = entry.ns / 1'000'000'000;
  if (entry.ns % 1'000'000'000 < 0) --seconds;
  // The offset is looked up for this very instant, so daylight saving time is followed.
  const auto info = zone.get_info(date::sys_seconds{std::chrono::seconds{seconds}});
  const std::int64_t local = seconds + info.offset.count();
  // The remainder of a negative number is negative in C++; adding a day brings it back into range,
  // so -1 becomes 86,399.
  return ((local % kSecondsPerDay) + kSecondsPerDay) % kSecondsPerDay;
}

bool blank(std::string_view text) { return core::trim_unicode_whitespace(text).empty(); }

}  // namespace

SessionDef SessionDef::make(std::string name, std::string start, std::string end, std::string timezone) {
  return SessionDef{std::move(name), std::move(start), std::move(end), std::move(timezone)};
}

// London's end normally meets New York's open, 14:30 there being 09:30 here. In the weeks when
// only one side has changed its clocks, the two overlap by an hour and an entry can be in both.
JournalSettings JournalSettings::defaults() {
  JournalSettings s;
  s.breakeven_threshold = 3.0;
  s.sessions = {
      SessionDef::make("Asia", "18:00", "03:00", "America/New_York"),
      SessionDef::make("London", "08:00", "14:30", "Europe/London"),
      SessionDef::make("New York", "09:30", "16:00", "America/New_York"),
      SessionDef::make("After hours", "16:00", "18:00", "America/New_York"),
  };
  return s;
}

std::optional<int> parse_clock_minutes(std::string_view text) { return clock_minutes(text, /*trim=*/true); }

bool is_hh_mm(std::string_view text) { return clock_minutes(text, /*trim=*/false).has_value(); }

// Works on a copy, so a refused update leaves the current settings untouched, even if its other
// half was valid. Absent members keep their current value; a sessions list replaces the old one
// whole, and an empty list removes all sessions. The first bad session decides the message.
std::expected<JournalSettings, std::string> validate_settings_update(const JournalSettings& current,
                                                                     const SetSettingsInput& update) {
  JournalSettings next = current;
  if (update.breakeven_threshold) {
    const double band = *update.breakeven_threshold;
    // Written so that NaN fails too.
    if (!(band >= 0 && band <= kMaxBand)) return std::unexpected(std::string(msg::kBreakevenBand));
    next.breakeven_threshold = band;
  }
  if (update.sessions) {
    for (const SessionDef& s : *update.sessions) {
      if (blank(s.name) || !is_hh_mm(s.start) || !is_hh_mm(s.end)) {
        return std::unexpected(std::string(msg::kSessionShape));
      }
      if (!core::ExchangeTz::find(s.timezone)) return std::unexpected(msg::session_zone_unknown(s.name, s.timezone));
    }
    next.sessions = *update.sessions;
  }
  return next;
}

// An unknown zone or unreadable clock text means "not in this session" rather than an error.
bool in_session(core::Timestamp entry, const SessionDef& session) {
  const auto zone = core::ExchangeTz::find(session.timezone);
  if (!zone) return false;
  const auto s = parse_clock_minutes(session.start);
  const auto e = parse_clock_minutes(session.end);
  if (!s || !e) return false;
  // Seconds are dropped, so 15:59:59 is minute 959 and still inside a session ending at 16:00
  // (960), whose end is exclusive.
  const auto t = static_cast<int>(local_second_of_day(entry, zone->zone()) / 60);
  // An end before the start wraps past midnight. For 18:00 to 03:00 (1080 to 180), 20:00 (1200)
  // and 02:00 (120) are in, 03:00 is out. Equal start and end fall through to the last test and
  // match nothing.
  if (*e < *s) return t >= *s || t < *e;
  return *s <= t && t < *e;
}

bool in_session(const JournalTrade& trade, const SessionDef& session) { return in_session(trade.opened_at, session); }

// Gives 0 to 23, as the second of the day never exceeds 86,399.
unsigned entry_hour(core::Timestamp entry, const core::ExchangeTz& zone) {
  return static_cast<unsigned>(local_second_of_day(entry, zone.zone()) / 3600);
}

unsigned entry_hour(const JournalTrade& trade, const core::ExchangeTz& zone) {
  return entry_hour(trade.opened_at, zone);
}

const json::Record& json_decl(json::Tag<SessionDef>) {
  using S = SessionDef;
  // Sets no limits on the texts; validate_settings_update checks them when sessions are changed.
  static const json::Record r =
      json::record<S>("SessionDef",
                      "A trading session, by wall-clock time in its own time zone (`18:00`–`03:00` wraps).")
          .field("name", &S::name, "Name.")
          .field("start", &S::start, "Start, `HH:MM`.")
          .field("end", &S::end, "End, `HH:MM` (exclusive).")
          .field("timezone", &S::timezone,
                 "The IANA time zone its start and end are in (the market's own: `Europe/London` for London).");
  return r;
}

const json::Record& json_decl(json::Tag<JournalSettings>) {
  using J = JournalSettings;
  static const json::Record r =
      json::record<J>("JournalSettings", "The journal's own settings.")
          .field("breakevenThreshold", &J::breakeven_threshold,
                 "A closed trade whose net P&L lies within plus or minus this amount of money is a breakeven "
                 "(default $3).")
          .field("sessions", &J::sessions,
                 "Sessions, each in its own market's time zone. A trade is in every session its entry falls\n"
                 "in. Clock times and entry hours are read in the user’s time zone\n"
                 "(`display.timeZone`, Settings › App).");
  return r;
}

const json::Record& json_decl(json::Tag<SetSettingsInput>) {
  using I = SetSettingsInput;
  // Both keys may be left out, which means no change to that setting. The band limits are checked
  // again in validate_settings_update, which also covers updates built directly in C++.
  static const json::Record r = json::record<I>("SetSettingsInput", "`journal.set_settings` input.")
                                    .field("breakevenThreshold", &I::breakeven_threshold, "Breakeven band (± money).")
                                    .defaulted()
                                    .minimum(0)
                                    .maximum(kMaxBand)
                                    .field("sessions", &I::sessions, "Sessions.")
                                    .defaulted()
                                    .refuse_unknown();
  return r;
}

}  // namespace corvane::journal
