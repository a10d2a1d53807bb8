#pragma once
// The exchange session calendars and the plain records that describe their sessions.
// Plain values, safe from any thread. The calendar rules live in calendar.hpp.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/fwd.hpp"
#include "core/time.hpp"

namespace corvane::core {

// Which session calendar an instrument trades on. Every CME calendar trades Globex Sunday to
// Friday, 18:00 to 17:00 New York, with the CME trade date; they differ in their regular session
// and in how they trade on holidays.
enum class SessionCalendar {
  us_equities,
  cme_equity_index,
  cme_interest_rates,
  cme_fx,
  cme_energy,
  cme_gold,
  cme_silver,
  cme_copper,
  cme_platinum,
  cme_globex,
  crypto24x7,
};

inline constexpr std::array<SessionCalendar, 11> kAllSessionCalendars = {
    SessionCalendar::us_equities,   SessionCalendar::cme_equity_index,
    SessionCalendar::cme_interest_rates, SessionCalendar::cme_fx,
    SessionCalendar::cme_energy,    SessionCalendar::cme_gold,
    SessionCalendar::cme_silver,    SessionCalendar::cme_copper,
    SessionCalendar::cme_platinum,  SessionCalendar::cme_globex,
    SessionCalendar::crypto24x7,
};

// The snake_case word of a calendar ("cme_equity_index").
std::string_view session_calendar_name(SessionCalendar calendar);
// Exact, case-sensitive inverse of session_calendar_name.
std::optional<SessionCalendar> session_calendar_from_name(std::string_view name);
// The user-facing description of a calendar's hours.
std::string_view session_calendar_description(SessionCalendar calendar);
// The description of the enumeration as a whole (three lines).
std::string_view session_calendar_type_description();

// True for the nine calendars from cme_equity_index to cme_globex.
constexpr bool is_cme(SessionCalendar calendar) {
  return calendar != SessionCalendar::us_equities && calendar != SessionCalendar::crypto24x7;
}

// A half-open window [start, end).
struct SessionWindow {
  Timestamp start;
  Timestamp end;
  friend bool operator==(const SessionWindow&, const SessionWindow&) = default;
};

// A window of the day in a calendar's time zone; both texts are "HH:MM".
struct ClockWindow {
  std::string start;
  std::string end;
  friend bool operator==(const ClockWindow&, const ClockWindow&) = default;
};

// One trading session (one trade date) of a calendar. `open` is the start of the first segment
// and `close` the end of the last; segments are non-empty, in time order, and never touch.
struct TradingSession {
  SessionCalendar calendar = SessionCalendar::us_equities;
  CalendarDate trade_date;
  Timestamp open;
  Timestamp close;
  std::vector<SessionWindow> segments;
  std::optional<SessionWindow> rth;
  bool early_close = false;
  friend bool operator==(const TradingSession&, const TradingSession&) = default;
};

// When a calendar's market trades, in words for display.
struct SessionHours {
  SessionCalendar calendar = SessionCalendar::us_equities;
  std::string market;
  std::string tz;
  std::string days;
  std::string opens;
  bool opens_day_before = false;
  std::string closes;
  std::optional<ClockWindow> rth;
  friend bool operator==(const SessionHours&, const SessionHours&) = default;
};

// A weekday on which a calendar has no session of its own. `halt` is when trading stops that day
// for a market that trades part of it (those hours count toward the next trade date).
struct MarketHoliday {
  CalendarDate date;
  std::string name;
  std::optional<Timestamp> halt;
  friend bool operator==(const MarketHoliday&, const MarketHoliday&) = default;
};

// One tradable window of a trade date as the trading-session runner sees it. In memory only.
struct CloseOutWindow {
  Timestamp start;
  Timestamp close_out_at;  // ten minutes before `end`, never before `start`
  Timestamp end;
  CalendarDate trade_date;
  friend bool operator==(const CloseOutWindow&, const CloseOutWindow&) = default;
};

// JSON forms and schemas (session_calendar_json.cpp). Only the calendar's name is read
// from outside; the records are answers and are written, each key always present, an
// empty optional as null.
const json::Enum& json_decl(json::Tag<SessionCalendar>);
const json::Record& json_decl(json::Tag<SessionWindow>);
const json::Record& json_decl(json::Tag<ClockWindow>);
const json::Record& json_decl(json::Tag<TradingSession>);
const json::Record& json_decl(json::Tag<SessionHours>);
const json::Record& json_decl(json::Tag<MarketHoliday>);

}  // namespace corvane::core
