/*
 * Maps instants to bars and folds finer bars into coarser ones. Intraday starts are whole steps
 * from bar_anchor; day bars go from instant to trade date to multi_day_group, keyed by midnight of
 * the group's first date. bucket_start and bucket_span branch alike on the unit and must keep
 * agreeing on which bar holds an instant. roll_up_bars relies on bucket_start giving equal keys
 * within a bar.
 */
#include "core/bar_buckets.hpp"

#include <cassert>

#include "core/calendar.hpp"
#include "core/instant_math.hpp"

namespace corvane::core {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kDay = 86'400 * kSecond;
const CalendarDate kEpochMonday{1970, 1, 5};

std::int64_t days_since_epoch_monday(CalendarDate d) {
  return (d.days() - kEpochMonday.days()).count();
}

CalendarDate epoch_monday_plus(std::int64_t days) {
  return CalendarDate{date::year_month_day{kEpochMonday.days() + date::days{days}}};
}

// The weekday index i (five per week) back to its date.
CalendarDate weekday_index_date(std::int64_t i) {
  // Rounding down keeps dates before the epoch Monday right: index -1 gives w = -1 and 7 * -1 + 4
  // = -3 days, which is Friday 2 January 1970.
  const std::int64_t w = floor_div(i, 5);
  return epoch_monday_plus(7 * w + (i - 5 * w));
}

std::int64_t step_ns(std::uint32_t count, BucketUnit unit) {
  assert(count >= 1);
  std::int64_t seconds_per_unit = 86'400;
  switch (unit) {
    case BucketUnit::seconds: seconds_per_unit = 1; break;
    case BucketUnit::minutes: seconds_per_unit = 60; break;
    case BucketUnit::hours: seconds_per_unit = 3600; break;
    case BucketUnit::days: assert(count <= 365); return std::int64_t{count} * kDay;
  }
  assert(std::int64_t{count} * seconds_per_unit <= 86'400);
  return std::int64_t{count} * seconds_per_unit * kSecond;
}

}  // namespace

Timestamp bar_anchor(SessionCalendar calendar, Timestamp t) {
  const LocalDateTime local = local_date_time(calendar_zone(calendar), t);
  switch (calendar) {
    case SessionCalendar::us_equities: return local_time_ns(new_york_zone(), local.date, 9, 30);
    case SessionCalendar::crypto24x7: return local_time_ns(utc_zone(), local.date, 0, 0);
    default: {
      // Before 18:00 the running session opened the evening before: Tuesday 10:00 anchors on
      // Monday 18:00, Tuesday 19:00 on Tuesday 18:00.
      const CalendarDate d = local.time_of_day >= 18h ? local.date : add_days(local.date, -1);
      return local_time_ns(new_york_zone(), d, 18, 0);
    }
  }
}

Timestamp bucket_start(SessionCalendar calendar, Timestamp t, std::uint32_t count, BucketUnit unit) {
  if (unit == BucketUnit::days) {
    const MultiDayGroup g = multi_day_group(calendar, trade_date(calendar, t), count);
    return local_time_ns(calendar_zone(calendar), g.first, 0, 0);
  }
  // The step count is rounded down, so it is negative before the anchor: for 1 h equity bars,
  // 09:28 lies -2 minutes from 09:30, gives -1 step and starts at 08:30.
  const std::int64_t step = step_ns(count, unit);
  const Timestamp anchor = bar_anchor(calendar, t);
  // Both lie within a day or so of each other, so the difference cannot overflow; the
  // anchor may have stopped at the first instant, so the start stops there too.
  return saturating_add(anchor, std::chrono::nanoseconds{floor_div(t.ns - anchor.ns, step) * step});
}

SessionWindow bucket_span(SessionCalendar calendar, Timestamp t, std::uint32_t count,
                          BucketUnit unit) {
  if (unit != BucketUnit::days) {
    const Timestamp start = bucket_start(calendar, t, count, unit);
    return {start, saturating_add(start, std::chrono::nanoseconds{step_ns(count, unit)})};
  }
  const MultiDayGroup g = multi_day_group(calendar, trade_date(calendar, t), count);
  // For CME calendars the first open is usually the evening before g.first, so the span can begin
  // earlier than the key bucket_start returns for the same bar.
  const auto sessions = sessions_between(calendar, g.first, g.last);
  if (!sessions.empty()) return {sessions.front().open, sessions.back().close};
  const Timestamp start = local_time_ns(calendar_zone(calendar), g.first, 0, 0);
  return {start, saturating_add(start, std::chrono::nanoseconds{std::int64_t{count} * kDay})};
}

MultiDayGroup multi_day_group(SessionCalendar calendar, CalendarDate d, std::uint32_t n) {
  // A single date stays itself, even on a weekend, and n = 0 never reaches the divisions below.
  if (n < 2) return {d, d};
  const std::int64_t k = days_since_epoch_monday(d);
  if (calendar == SessionCalendar::crypto24x7) {
    const std::int64_t first = floor_div(k, n) * n;
    return {epoch_monday_plus(first), epoch_monday_plus(first + n - 1)};
  }
  const std::int64_t w = floor_div(k, 7);
  const std::int64_t r = k - 7 * w;
  // Saturday and Sunday share Friday's index. With n = 3, Saturday 10 January 1970 has k = 5, r =
  // 5 and index 4, so g = 3 and the group runs from Thursday the 8th to Monday the 12th.
  const std::int64_t index = 5 * w + std::min<std::int64_t>(r, 4);
  const std::int64_t g = floor_div(index, n) * n;
  return {weekday_index_date(g), weekday_index_date(g + n - 1)};
}

std::vector<TradeDatePiece> trade_date_pieces(SessionCalendar calendar, Timestamp from,
                                              Timestamp to) {
  std::vector<TradeDatePiece> out;
  Timestamp a = from;
  while (a < to) {
    const CalendarDate d = trade_date(calendar, a);
    // The ends must match where trade_date() changes. A CME Friday 19:00 already belongs to the
    // next trade date, so one piece runs across the weekend to 18:00 on that date.
    const Timestamp e = is_cme(calendar)
                            ? local_time_ns(new_york_zone(), d, 18, 0)
                            : local_time_ns(calendar_zone(calendar), add_days(d, 1), 0, 0);
    const Timestamp end = std::min(e, to);
    if (a < end) {
      out.push_back({d, a, end});
      a = end;
    } else {
      a = Timestamp{a.ns + 1};  // never an empty piece, and the walk always advances
    }
  }
  return out;
}

std::vector<SessionWindow> session_spans(SessionCalendar calendar, CalendarDate d, Scope scope) {
  std::vector<SessionWindow> out;
  const auto s = session(calendar, d);
  if (!s) return out;
  if (scope == Scope::session) {
    for (const auto& seg : s->segments) {
      if (seg.start < seg.end) out.push_back(seg);
    }
  } else if (s->rth && s->rth->start < s->rth->end) {
    out.push_back(*s->rth);
  }
  return out;
}

}  // namespace corvane::core

#include "core/bars.hpp"

namespace corvane::core {

std::vector<Bar> roll_up_bars(const std::vector<Bar>& bars, std::uint32_t count, BucketUnit unit,
                              SessionCalendar calendar) {
  std::vector<Bar> out;
  for (const Bar& bar : bars) {
    const Timestamp start = bucket_start(calendar, bar.t, count, unit);
    // Only the last output bar is compared, so unsorted input would open a second bar with the
    // same start.
    if (!out.empty() && out.back().t == start) {
      out.back().merge(bar);
      continue;
    }
    Bar opened = bar;
    opened.t = start;
    out.push_back(opened);
  }
  return out;
}

std::vector<Bar> keep_regular_session_bars(std::vector<Bar> bars, SessionCalendar calendar) {
  // A bar is judged by its start alone: an equity bar at 15:59 stays and one at 16:00 goes, or
  // from 13:00 on an early-close day.
  std::erase_if(bars, [calendar](const Bar& bar) {
    const auto s = session(calendar, trade_date(calendar, bar.t));
    return !s || !s->rth || bar.t < s->rth->start || !(bar.t < s->rth->end);
  });
  return bars;
}

}  // namespace corvane::core
