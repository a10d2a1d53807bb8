/*
 * Turns instants into trade dates and trade dates into sessions for US equities, round-the-clock
 * crypto and the CME products. The CME side rests on one table of hours: calendar_day_status
 * combines a row with the US holiday rules, and trade_date, cme_session and the holiday queries
 * all build on that status, so a rule changed there reaches them together. Wall-clock times become
 * instants through local_seconds, which settles daylight-saving gaps and overlaps. session() is
 * the common entry for building a session and trims it to the range of instants; the list,
 * open-or-closed and close-out queries are layered on it.
 */
#include "core/calendar.hpp"

#include <algorithm>
#include <array>
#include <cassert>

#include <fmt/format.h>

#include "core/holidays.hpp"
#include "core/instant_math.hpp"

namespace corvane::core {
namespace {

using namespace std::chrono_literals;
using Kind = CalendarDayStatus::Kind;

// Wall-clock times in this file are minutes of the day, so 13:15 is 795 and times compare as plain
// integers.
constexpr int hm(int h, int m) { return h * 60 + m; }

constexpr CalendarDayStatus halted(int at) { return {Kind::halted, at, {}}; }
constexpr CalendarDayStatus early(int session_close, int rth_close) {
  return {Kind::early_close, 0, {session_close, rth_close}};
}
constexpr CalendarDayStatus closed() { return {Kind::closed, 0, {}}; }

// Bounds the stepping loops: every week holds trade dates for every calendar, so a real walk
// ends within days; the bound only keeps a broken table from spinning forever.
constexpr int kMaxStep = 40;

// Rows are found by their calendar field, so their order is free, but the values in a row are
// positional. An empty first optional means no regular hours; an empty second one leaves
// Independence Day eve a regular day. cme_hours() hands out pointers into this table, which is why
// it is static.
const std::array<CmeHours, 9>& cme_table() {
  static const std::array<CmeHours, 9> table = {{
      {SessionCalendar::cme_equity_index, "CME equity index", ClockMinutes{hm(9, 30), hm(16, 0)},
       {hm(13, 15), hm(13, 0)}, {hm(13, 15), hm(13, 0)}, EarlyCloseTimes{hm(13, 15), hm(13, 0)},
       hm(13, 0), halted(hm(9, 15))},
      {SessionCalendar::cme_interest_rates, "CBOT Treasuries", ClockMinutes{hm(8, 20), hm(15, 0)},
       {hm(13, 15), hm(13, 0)}, {hm(13, 15), hm(13, 0)}, EarlyCloseTimes{hm(17, 0), hm(13, 0)},
       hm(13, 0), early(hm(11, 15), hm(11, 15))},
      {SessionCalendar::cme_fx, "CME currencies", ClockMinutes{hm(8, 20), hm(15, 0)},
       {hm(14, 45), hm(13, 0)}, {hm(13, 45), hm(13, 0)}, std::nullopt, hm(17, 0),
       early(hm(11, 15), hm(11, 15))},
      {SessionCalendar::cme_energy, "NYMEX energy", ClockMinutes{hm(9, 0), hm(14, 30)},
       {hm(14, 45), hm(14, 30)}, {hm(13, 45), hm(13, 30)}, std::nullopt, hm(14, 30), closed()},
      {SessionCalendar::cme_gold, "COMEX gold", ClockMinutes{hm(8, 20), hm(13, 30)},
       {hm(14, 45), hm(13, 30)}, {hm(13, 45), hm(12, 30)}, std::nullopt, hm(14, 30), closed()},
      {SessionCalendar::cme_silver, "COMEX silver", ClockMinutes{hm(8, 25), hm(13, 25)},
       {hm(14, 45), hm(13, 25)}, {hm(13, 45), hm(12, 25)}, std::nullopt, hm(14, 30), closed()},
      {SessionCalendar::cme_copper, "COMEX copper", ClockMinutes{hm(8, 10), hm(13, 0)},
       {hm(14, 45), hm(13, 0)}, {hm(13, 45), hm(12, 0)}, std::nullopt, hm(14, 30), closed()},
      {SessionCalendar::cme_platinum, "NYMEX platinum", ClockMinutes{hm(8, 20), hm(13, 5)},
       {hm(14, 45), hm(13, 5)}, {hm(13, 45), hm(12, 5)}, std::nullopt, hm(14, 30), closed()},
      {SessionCalendar::cme_globex, "CME Globex", std::nullopt, {hm(13, 15), hm(13, 15)},
       {hm(13, 15), hm(13, 15)}, EarlyCloseTimes{hm(13, 15), hm(13, 15)}, hm(13, 0), closed()},
  }};
  return table;
}

// Minutes must stay below 1440: local_seconds reads an hour of 24 as 00:00 of the same date. A
// window that ends at midnight therefore ends at minute 0 of the next date.
Timestamp ny(CalendarDate d, int minutes) {
  return local_time_ns(new_york_zone(), d, static_cast<unsigned>(minutes / 60),
                       static_cast<unsigned>(minutes % 60));
}

Timestamp midnight(const date::time_zone& zone, CalendarDate d) {
  return local_time_ns(zone, d, 0, 0);
}

// Answers from the day rules alone, without building a session. cme_session calls
// previous_trade_date, which calls this, so going through session() here would recurse.
bool has_own_session(SessionCalendar calendar, CalendarDate d) {
  switch (calendar) {
    case SessionCalendar::crypto24x7: return true;
    case SessionCalendar::us_equities: return !is_weekend(d) && !us_holiday_on(d);
    default: return calendar_day_status(*cme_hours(calendar), d).is_trade_date();
  }
}

std::optional<TradingSession> us_equities_session(CalendarDate d) {
  if (is_weekend(d) || us_holiday_on(d)) return std::nullopt;
  const bool early = us_early_close(d).has_value();
  TradingSession s;
  s.calendar = SessionCalendar::us_equities;
  s.trade_date = d;
  s.open = ny(d, hm(4, 0));
  s.close = ny(d, early ? hm(17, 0) : hm(20, 0));
  s.segments = {{s.open, s.close}};
  s.rth = SessionWindow{ny(d, hm(9, 30)), ny(d, early ? hm(13, 0) : hm(16, 0))};
  s.early_close = early;
  return s;
}

TradingSession crypto_session(CalendarDate d) {
  TradingSession s;
  s.calendar = SessionCalendar::crypto24x7;
  s.trade_date = d;
  s.open = midnight(utc_zone(), d);
  s.close = midnight(utc_zone(), add_days(d, 1));
  s.segments = {{s.open, s.close}};
  s.rth = SessionWindow{s.open, s.close};
  return s;
}

// Gathers all trading after the previous trade date p up to the close of d, so the hours of days
// in between count towards d. With p a Friday and d the Monday after it, Friday evening and
// Saturday add nothing, Sunday adds 18:00 to midnight and Monday 00:00 to 17:00, joined into one
// segment.
std::optional<TradingSession> cme_session(const CmeHours& h, CalendarDate d) {
  const CalendarDayStatus status_d = calendar_day_status(h, d);
  if (!status_d.is_trade_date()) return std::nullopt;
  const CalendarDate p = previous_trade_date(h.calendar, d);

  std::vector<SessionWindow> windows;
  // Windows are built per calendar day, so an evening and the morning after it touch at midnight
  // and are joined here. A real pause, such as a holiday halt until 18:00, leaves a gap and starts
  // a new segment. Empty windows are dropped, among them those whose two ends saturated to the
  // same instant.
  auto push = [&](Timestamp a, Timestamp b) {
    if (!(a < b)) return;
    if (!windows.empty() && windows.back().end == a) {
      windows.back().end = b;
    } else {
      windows.push_back({a, b});
    }
  };

  CalendarDayStatus status_c = calendar_day_status(h, p);
  for (CalendarDate c = p; c <= d; c = add_days(c, 1)) {
    // The daytime of p belongs to its own session; only its evening counts towards d.
    if (c > p) {
      switch (status_c.kind) {
        case Kind::regular: push(ny(c, 0), ny(c, hm(17, 0))); break;
        case Kind::early_close: push(ny(c, 0), ny(c, status_c.times.session_close)); break;
        case Kind::halted: push(ny(c, 0), ny(c, status_c.halt)); break;
        default: break;
      }
    }
    if (c == d) break;
    const CalendarDate next = add_days(c, 1);
    const CalendarDayStatus status_next = calendar_day_status(h, next);
    const unsigned w = weekday_index(c);
    // Weekday 0 is Monday and 6 is Sunday. No evening opens on Friday or Saturday, nor before a
    // closed date; before a halted date it does open, and that date then trades until its halt.
    const bool sunday_to_thursday = w == 6 || w <= 3;
    if (sunday_to_thursday && status_next.kind != Kind::closed) {
      push(ny(c, hm(18, 0)), ny(next, 0));
    }
    status_c = status_next;
  }
  if (windows.empty()) return std::nullopt;

  TradingSession s;
  s.calendar = h.calendar;
  s.trade_date = d;
  s.open = windows.front().start;
  s.close = windows.back().end;
  s.segments = std::move(windows);
  if (h.rth) {
    int end = h.rth->end;
    // The minimum lets an early close shorten regular hours but never lengthen them: gold ends at
    // 13:30 by its row, so a later time would change nothing.
    if (status_d.kind == Kind::early_close) end = std::min(end, status_d.times.rth_close);
    if (h.rth->start < end) s.rth = SessionWindow{ny(d, h.rth->start), ny(d, end)};
  }
  // Shorter regular hours alone do not count. The Treasuries row has an early day with regular
  // hours to 13:00 but a session to 17:00, and that day is not flagged.
  s.early_close = status_d.kind == Kind::early_close && status_d.times.session_close < hm(17, 0);
  return s;
}

// Instants past either end of the range stop there; what that leaves empty is dropped,
// and a session with nothing left has none.
std::optional<TradingSession> within_instants(TradingSession s) {
  // Segments go first because open and close are then taken again from the ones that remain.
  std::erase_if(s.segments, [](const SessionWindow& w) { return !(w.start < w.end); });
  if (s.segments.empty()) return std::nullopt;
  s.open = s.segments.front().start;
  s.close = s.segments.back().end;
  if (s.rth && !(s.rth->start < s.rth->end)) s.rth.reset();
  return s;
}

std::string clock_text(int minutes) { return fmt::format("{:02}:{:02}", minutes / 60, minutes % 60); }

}  // namespace

const date::time_zone& new_york_zone() {
  static const date::time_zone* zone = date::locate_zone("America/New_York");
  return *zone;
}

// Looked up once. The address also serves as the zone's identity: local_seconds and
// local_date_time compare against it to skip the offset lookup for UTC.
const date::time_zone& utc_zone() {
  static const date::time_zone* zone = date::locate_zone("UTC");
  return *zone;
}

const date::time_zone& calendar_zone(SessionCalendar calendar) {
  return calendar == SessionCalendar::crypto24x7 ? utc_zone() : new_york_zone();
}

namespace {

// Seconds since the epoch of a wall-clock time on a date in a zone. Dates span at most
// years -32767 to 32767, so the seconds never come near the edge of 64 bits.
std::int64_t local_seconds(const date::time_zone& zone, CalendarDate d, unsigned hour, unsigned minute) {
  // An hour or minute out of range falls back to 00:00 of the date rather than rolling over into
  // the next one.
  const std::int64_t s = (hour < 24 && minute < 60) ? hour * 3600 + minute * 60 : 0;
  const date::local_seconds wall = date::local_days{d.ymd} + std::chrono::seconds{s};
  if (&zone == &utc_zone()) return wall.time_since_epoch().count();

  auto resolve = [&](date::local_seconds l) -> std::optional<std::int64_t> {
    // When clocks go back, 01:30 New York occurs twice and the first is taken, at offset -4 h,
    // giving 05:30 UTC.
    const date::local_info info = zone.get_info(l);
    switch (info.result) {
      case date::local_info::unique:
      case date::local_info::ambiguous:  // the earlier instant: the offset before the change
        return (l.time_since_epoch() - info.first.offset).count();
      default: return std::nullopt;
    }
  };
  if (auto t = resolve(wall)) return *t;
  // A time skipped when clocks go forward is read one hour later: 02:30 becomes 03:30 New York, or
  // 07:30 UTC. If that does not exist either, the wall time is taken as UTC, so there is always an
  // answer.
  if (auto t = resolve(wall + std::chrono::hours{1})) return *t;
  return wall.time_since_epoch().count();
}

}  // namespace

// Same conversion as local_time_ns, but a time outside the range of instants is an error here,
// where local_time_ns stops at the nearest end. Use this one when a clamped time would mislead the
// caller.
std::expected<Timestamp, std::string> local_instant(const date::time_zone& zone, CalendarDate d, unsigned hour,
                                                    unsigned minute) {
  auto t = instant_from_seconds(local_seconds(zone, d, hour, minute));
  if (!t) {
    return std::unexpected(
        instant_range_error(fmt::format("{} {:02}:{:02} in {}", d, hour, minute, zone.name())));
  }
  return t;
}

Timestamp local_time_ns(const date::time_zone& zone, CalendarDate d, unsigned hour, unsigned minute) {
  return saturating_instant_from_seconds(local_seconds(zone, d, hour, minute));
}

LocalDateTime local_date_time(const date::time_zone& zone, Timestamp t) {
  // In whole seconds plus a fraction: adding the offset to the nanoseconds would leave
  // the range near either end.
  const auto [seconds, nanos] = split_seconds(t);
  std::int64_t local = seconds;
  if (&zone != &utc_zone()) local += zone.get_info(date::sys_seconds{std::chrono::seconds{seconds}}).offset.count();
  // Rounding down keeps the time of day non-negative before 1970: local second -1 is day -1,
  // second 86399, so 23:59:59 on 31 December 1969.
  const std::int64_t day = floor_div(local, 86'400);
  const std::int64_t second_of_day = local - day * 86'400;
  return {CalendarDate{date::year_month_day{date::sys_days{date::days{day}}}},
          std::chrono::nanoseconds{second_of_day * 1'000'000'000 + nanos}};
}

// Null for a calendar without a row. The default branches in this file dereference the result
// unchecked, so a new calendar that reaches them needs a row in the table.
const CmeHours* cme_hours(SessionCalendar calendar) {
  for (const auto& h : cme_table()) {
    if (h.calendar == calendar) return &h;
  }
  return nullptr;
}

// The order of the tests matters: a weekend wins over a holiday, and a holiday over an early
// close. An early close that matches none of the three names, or an Independence Day eve without
// times in the row, falls through to a regular day.
CalendarDayStatus calendar_day_status(const CmeHours& hours, CalendarDate d) {
  if (is_weekend(d)) return {Kind::weekend, 0, {}};
  if (auto holiday = us_holiday_on(d)) {
    if (holiday->name == "Good Friday") {
      return d == CalendarDate{2026, 4, 3} ? hours.good_friday_2026 : closed();
    }
    if (holiday->name == "Christmas Day" || holiday->name == "New Year's Day") return closed();
    // A holiday on a Friday halts at 13:00 for every product, whatever the row says: currencies
    // have 17:00 there for other weekdays.
    return halted(weekday_index(d) == 4 ? hm(13, 0) : hours.holiday_halt);
  }
  if (auto eve = us_early_close(d)) {
    if (*eve == kChristmasEve) return early(hours.christmas_eve.session_close, hours.christmas_eve.rth_close);
    if (*eve == kDayAfterThanksgiving) {
      return early(hours.day_after_thanksgiving.session_close, hours.day_after_thanksgiving.rth_close);
    }
    if (*eve == kIndependenceDayEve && hours.independence_day_eve) {
      return early(hours.independence_day_eve->session_close, hours.independence_day_eve->rth_close);
    }
  }
  return {Kind::regular, 0, {}};
}

// Outside CME this is just the local date, which may be a weekend or holiday without a session, so
// callers still have to check session(). For CME, 18:00 starts the next date and days that are not
// trade dates roll forward; 17:30 still belongs to the date that has just closed.
CalendarDate trade_date(SessionCalendar calendar, Timestamp t) {
  const LocalDateTime local = local_date_time(calendar_zone(calendar), t);
  if (!is_cme(calendar)) return local.date;
  const CmeHours& h = *cme_hours(calendar);
  CalendarDate d = local.date;
  if (local.time_of_day >= 18h) d = add_days(d, 1);
  for (int i = 0; i < kMaxStep && !calendar_day_status(h, d).is_trade_date(); ++i) d = add_days(d, 1);
  return d;
}

// Remembers the answer for one calendar and one minute, which pays off when successive instants
// lie close together. Calls rewrite the members, so threads must not share a cache without a lock.
CalendarDate TradeDateCache::get(SessionCalendar calendar, Timestamp t) {
  constexpr std::int64_t kMinuteNs = 60'000'000'000;
  const std::int64_t minute = floor_div(t.ns, kMinuteNs);
  if (known_ && calendar == calendar_ && minute == minute_) return date_;
  // A trade date never goes back as time goes on, so a minute whose first and last
  // instants share one has it throughout. The minutes at the ends of the range of
  // instants are cut short by it, and answered instant by instant.
  std::int64_t first = 0;
  std::int64_t last = 0;
  // The builtins return true on overflow. Rounding down can put the start of the lowest minute
  // below the 64-bit range, and the end of the highest can pass above it.
  const bool whole = !__builtin_mul_overflow(minute, kMinuteNs, &first) &&
                     !__builtin_add_overflow(first, kMinuteNs - 1, &last);
  // Cleared before date_ is overwritten, so a date that fails the check below is never served with
  // the old key.
  known_ = false;
  if (whole) {
    date_ = trade_date(calendar, Timestamp{first});
    known_ = date_ == trade_date(calendar, Timestamp{last});
  }
  if (!known_) return trade_date(calendar, t);
  calendar_ = calendar;
  minute_ = minute;
  return date_;
}

std::optional<TradingSession> session(SessionCalendar calendar, CalendarDate d) {
  std::optional<TradingSession> s;
  switch (calendar) {
    case SessionCalendar::us_equities: s = us_equities_session(d); break;
    case SessionCalendar::crypto24x7: s = crypto_session(d); break;
    default: s = cme_session(*cme_hours(calendar), d); break;
  }
  return s ? within_instants(std::move(*s)) : std::nullopt;
}

// The date d itself is never returned. If the step bound runs out, the result is simply the last
// date tried, with no sign that it lacks a session.
CalendarDate next_trade_date(SessionCalendar calendar, CalendarDate d) {
  CalendarDate c = add_days(d, 1);
  for (int i = 0; i < kMaxStep && !has_own_session(calendar, c); ++i) c = add_days(c, 1);
  return c;
}

CalendarDate previous_trade_date(SessionCalendar calendar, CalendarDate d) {
  CalendarDate c = add_days(d, -1);
  for (int i = 0; i < kMaxStep && !has_own_session(calendar, c); ++i) c = add_days(c, -1);
  return c;
}

std::vector<TradingSession> sessions_between(SessionCalendar calendar, CalendarDate from,
                                             CalendarDate to) {
  std::vector<TradingSession> out;
  for (CalendarDate d = from; d <= to; d = add_days(d, 1)) {
    if (auto s = session(calendar, d)) out.push_back(std::move(*s));
  }
  return out;
}

std::vector<TradingSession> recent_sessions(SessionCalendar calendar, Timestamp t, std::size_t n) {
  std::vector<TradingSession> out;
  if (n == 0) return out;
  CalendarDate d = trade_date(calendar, t);
  // Calendar days to look back, enough for weekends and runs of holidays: 18 for n = 1, 34 for n =
  // 5. If they run out, fewer than n sessions come back.
  const std::size_t limit = 4 * n + 14;
  for (std::size_t i = 0; i < limit && out.size() < n; ++i, d = add_days(d, -1)) {
    auto s = session(calendar, d);
    // The first date tried may not have opened yet: on a Saturday the CME trade date lies ahead
    // and its session opens on Sunday evening, so it is skipped. A session still in progress is
    // kept.
    if (s && s->open <= t) out.push_back(std::move(*s));
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::optional<std::chrono::nanoseconds> time_into_segment(SessionCalendar calendar, Timestamp t) {
  const auto s = session(calendar, trade_date(calendar, t));
  if (!s) return std::nullopt;
  for (const auto& seg : s->segments) {
    // Counted from the start of the segment, not of the session, so it restarts after a halt. The
    // end is exclusive, and an instant in a pause gets no value.
    if (seg.start <= t && t < seg.end) return std::chrono::nanoseconds{t.ns - seg.start.ns};
  }
  return std::nullopt;
}

bool is_open(SessionCalendar calendar, Timestamp t) {
  return time_into_segment(calendar, t).has_value();
}

// The usual hours for display, with holidays and early closes left out. Crypto gets no regular
// hours here although crypto_session sets them to the whole day.
SessionHours hours(SessionCalendar calendar) {
  SessionHours out;
  out.calendar = calendar;
  switch (calendar) {
    case SessionCalendar::us_equities:
      out.market = "US equities";
      out.tz = "America/New_York";
      out.days = "Mon\u2013Fri";
      out.opens = "04:00";
      out.closes = "20:00";
      out.rth = ClockWindow{"09:30", "16:00"};
      break;
    case SessionCalendar::crypto24x7:
      out.market = "Crypto";
      out.tz = "UTC";
      out.days = "Every day";
      out.opens = "00:00";
      out.closes = "24:00";
      break;
    default: {
      const CmeHours& h = *cme_hours(calendar);
      out.market = std::string{h.market};
      out.tz = "America/New_York";
      out.days = "Sun\u2013Fri";
      out.opens = "18:00";
      out.opens_day_before = true;
      out.closes = "17:00";
      if (h.rth) out.rth = ClockWindow{clock_text(h.rth->start), clock_text(h.rth->end)};
      break;
    }
  }
  return out;
}

// Weekends count as holidays here, early closes do not.
bool is_holiday(SessionCalendar calendar, CalendarDate d) {
  switch (calendar) {
    case SessionCalendar::crypto24x7: return false;
    case SessionCalendar::us_equities: return is_weekend(d) || us_holiday_on(d).has_value();
    default: {
      const auto k = calendar_day_status(*cme_hours(calendar), d).kind;
      return k == Kind::weekend || k == Kind::closed || k == Kind::halted;
    }
  }
}

std::expected<std::vector<MarketHoliday>, std::string> holidays_between(SessionCalendar calendar,
                                                                        CalendarDate from, CalendarDate to) {
  std::vector<MarketHoliday> out;
  if (calendar == SessionCalendar::crypto24x7) return out;
  for (int year = from.year(); year <= to.year(); ++year) {
    for (const auto& h : us_holiday_list(year)) {
      // Weekend entries must be dropped here, since is_holiday would accept them.
      if (h.date < from || to < h.date || is_weekend(h.date)) continue;
      // The list holds US holidays, and a product may trade on one. On Good Friday 2026 currencies
      // only close early, so the day is left out; equity index futures halt at 09:15, so it is
      // listed with that time.
      if (!is_holiday(calendar, h.date)) continue;
      MarketHoliday m{h.date, std::string{h.name}, std::nullopt};
      if (is_cme(calendar)) {
        const auto status = calendar_day_status(*cme_hours(calendar), h.date);
        if (status.kind == Kind::halted) {
          auto halt = local_instant(new_york_zone(), h.date, static_cast<unsigned>(status.halt / 60),
                                    static_cast<unsigned>(status.halt % 60));
          if (!halt) return std::unexpected(std::move(halt.error()));
          m.halt = *halt;
        }
      }
      out.push_back(std::move(m));
    }
  }
  return out;
}

std::vector<CloseOutWindow> day_session_windows(CalendarDate d) {
  std::vector<CloseOutWindow> out;
  const auto s = session(SessionCalendar::cme_equity_index, d);
  if (!s) return out;
  constexpr std::chrono::nanoseconds kTenMinutes = 10min;
  for (const auto& seg : s->segments) {
    // Ten minutes before the segment ends, but never before it starts: a 5-minute segment has its
    // close-out at its own start.
    const Timestamp close_out = std::max(seg.start, saturating_add(seg.end, -kTenMinutes));
    out.push_back({seg.start, close_out, seg.end, d});
  }
  return out;
}

std::optional<Timestamp> next_session_start(Timestamp now) {
  const CmeHours& h = *cme_hours(SessionCalendar::cme_equity_index);
  CalendarDate d = trade_date(SessionCalendar::cme_equity_index, now);
  for (int examined = 0; examined < 14; ++examined) {
    for (const auto& w : day_session_windows(d)) {
      // Inside a window before its close-out the answer is now itself. At 16:52 on a regular
      // Tuesday the close-out of 16:50 has passed, so the search moves on to the evening start at
      // 18:00.
      if (now < w.close_out_at) return std::max(w.start, now);
    }
    d = add_days(d, 1);
    for (int i = 0; i < kMaxStep && !calendar_day_status(h, d).is_trade_date(); ++i) d = add_days(d, 1);
  }
  return std::nullopt;
}

}  // namespace corvane::core
