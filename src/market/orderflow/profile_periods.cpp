/*
 * Turns a session calendar and an instant into time spans: periods, pieces of a free range, or
 * recent sessions. `profile_periods` caps the count, then sends calendar days to `day_periods`,
 * which cuts sessions at local midnights, and the other kinds to `grouped_periods`, which collects
 * sessions under a group date. These walks and the one for recent sessions run from newest to
 * oldest, with a limit that ends them when sessions run out, and then reverse the order;
 * `range_pieces` walks forward.
 */
#include "market/orderflow/profile_periods.hpp"

#include <algorithm>
#include <optional>

#include "core/calendar.hpp"

namespace corvane::market {

namespace {

constexpr int kEmptyDatesLimit = 60;
constexpr int kSameGroupLookAhead = 40;

// The window of a session used by the periods: its regular window with regular hours
// only (none without one), else open to close.
std::optional<core::SessionWindow> window_of(const core::TradingSession& s, bool regular_only) {
  if (regular_only) return s.rth;
  return core::SessionWindow{s.open, s.close};
}

// The first trading date at or before the trade date of `instant`.
core::CalendarDate start_date(core::SessionCalendar calendar, std::int64_t instant) {
  auto d = core::trade_date(calendar, core::Timestamp{instant});
  if (!core::session(calendar, d)) d = core::previous_trade_date(calendar, d);
  return d;
}

// The group a trade date belongs to, as a date: itself, the Monday of its week, or the
// first of its month.
core::CalendarDate group_of(ProfilePeriod kind, core::CalendarDate d) {
  // A Wednesday has weekday index 2, so going back two days gives its Monday. The result serves as
  // a key for comparison and need not be a trading date.
  switch (kind) {
    case ProfilePeriod::week: return core::add_days(d, -static_cast<int>(core::weekday_index(d)));
    case ProfilePeriod::month:
      return core::CalendarDate{date::year_month_day{date::year{d.year()}, date::month{d.month()}, date::day{1}}};
    default: return d;
  }
}

std::vector<PeriodSpan> day_periods(core::SessionCalendar calendar, std::int64_t instant, std::uint64_t count,
                                    bool regular_only) {
  const auto& zone = core::calendar_zone(calendar);
  std::vector<PeriodSpan> newest_first;
  auto day = core::local_date_time(zone, core::Timestamp{instant}).date;
  // Bounds the walk when few days have sessions: a count of 5 looks at no more than 34 days.
  const std::uint64_t examined = 4 * count + 14;
  for (std::uint64_t n = 0; n < examined && newest_first.size() < count; ++n, day = core::add_days(day, -1)) {
    // Both midnights are converted separately, so a day with a clock change keeps its true length,
    // such as 23 or 25 hours.
    const auto u = core::local_time_ns(zone, day, 0, 0).ns;
    const auto v = core::local_time_ns(zone, core::add_days(day, 1), 0, 0).ns;
    PeriodSpan p;
    bool scheduled = false;
    // A session can open on the evening before its trade date, so neighbouring trade dates are
    // tried too; ascending `k` keeps the pieces in time order.
    for (int k = -1; k <= 2; ++k) {
      const auto s = core::session(calendar, core::add_days(day, k));
      if (!s) continue;
      const auto w = window_of(*s, regular_only);
      if (!w) continue;
      const auto m = std::max(w->start.ns, u);
      const auto l = std::min(w->end.ns, v);
      if (m >= l) continue;
      // Set before the start is checked against the instant, so a window still to come keeps the
      // day unfinished.
      p.scheduled_end = l;
      scheduled = true;
      if (m <= instant) p.pieces.emplace_back(m, std::min(instant, l));
    }
    // A day whose windows all start after the instant yields no period but still uses up one of
    // the examined days.
    if (!scheduled || p.pieces.empty()) continue;
    p.from = p.pieces.front().first;
    p.to = std::min(instant, p.scheduled_end);
    p.trade_date = day;
    p.finished = instant >= p.scheduled_end;
    newest_first.push_back(std::move(p));
  }
  return {newest_first.rbegin(), newest_first.rend()};
}

std::vector<PeriodSpan> grouped_periods(core::SessionCalendar calendar, ProfilePeriod kind, std::int64_t instant,
                                        std::uint64_t count, bool regular_only) {
  struct Counted {
    core::TradingSession session;
    core::SessionWindow window;
  };
  struct Group {
    core::CalendarDate key;
    std::vector<Counted> sessions;  // newest first while walking
  };
  std::vector<Group> groups;  // newest first
  int empty = 0;
  // `empty` restarts at each usable session, so it takes 60 dates in a row without one to end the
  // walk early.
  for (auto d = start_date(calendar, instant); empty < kEmptyDatesLimit; d = core::previous_trade_date(calendar, d)) {
    const auto s = core::session(calendar, d);
    std::optional<core::SessionWindow> w;
    if (s) w = window_of(*s, regular_only);
    if (!s || !w || w->start.ns > instant) {
      ++empty;
      continue;
    }
    empty = 0;
    const auto key = group_of(kind, d);
    if (groups.empty() || groups.back().key != key) {
      // Stops only when a date of a further group turns up, so the oldest group kept has all its
      // sessions, not just its newest.
      if (groups.size() == count) break;
      groups.push_back({key, {}});
    }
    groups.back().sessions.push_back({*s, *w});
  }
  std::vector<PeriodSpan> out;
  out.reserve(groups.size());
  for (auto g = groups.rbegin(); g != groups.rend(); ++g) {
    std::reverse(g->sessions.begin(), g->sessions.end());
    PeriodSpan p;
    p.trade_date = g->sessions.front().session.trade_date;
    p.scheduled_end = g->sessions.back().window.end.ns;
    if (kind != ProfilePeriod::session) {
      // The walk collected only sessions already started. Looking ahead within the group finds
      // those still to come: on a Wednesday, the scheduled end of a Monday to Friday week becomes
      // Friday's close.
      auto next = g->sessions.back().session.trade_date;
      for (int i = 0; i < kSameGroupLookAhead; ++i) {
        next = core::next_trade_date(calendar, next);
        if (group_of(kind, next) != g->key) break;
        if (const auto s = core::session(calendar, next)) {
          if (regular_only) {
            if (s->rth) p.scheduled_end = s->rth->end.ns;
          } else {
            p.scheduled_end = s->close.ns;
          }
        }
      }
    }
    for (const auto& c : g->sessions) p.pieces.emplace_back(c.window.start.ns, std::min(instant, c.window.end.ns));
    p.from = p.pieces.front().first;
    p.to = std::min(instant, p.scheduled_end);
    p.finished = instant >= p.scheduled_end;
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace

std::uint64_t max_periods(ProfilePeriod kind) {
  switch (kind) {
    case ProfilePeriod::session:
    case ProfilePeriod::day: return 18'300;
    case ProfilePeriod::week: return 2'650;
    case ProfilePeriod::month: return 600;
  }
  return 0;
}

std::vector<PeriodSpan> profile_periods(core::SessionCalendar calendar, ProfilePeriod kind, std::int64_t instant,
                                        std::uint64_t count, bool regular_only) {
  // Capping first also keeps the date limit in `day_periods` small: 18,300 days give at most
  // 73,214 dates.
  count = std::min(count, max_periods(kind));
  if (count == 0) return {};
  if (kind == ProfilePeriod::day) return day_periods(calendar, instant, count, regular_only);
  return grouped_periods(calendar, kind, instant, count, regular_only);
}

std::vector<store::TimeSpan> range_pieces(core::SessionCalendar calendar, std::int64_t from, std::int64_t to,
                                          bool regular_only) {
  std::vector<store::TimeSpan> out;
  if (from >= to) return out;
  // One date more on either side catches sessions that reach into the range from a neighbouring
  // trade date.
  const auto first = core::add_days(core::trade_date(calendar, core::Timestamp{from}), -1);
  const auto last = core::add_days(core::trade_date(calendar, core::Timestamp{to}), 1);
  std::int64_t cursor = from;
  bool whole = false;
  for (auto d = first; !(last < d); d = core::add_days(d, 1)) {
    const auto s = core::session(calendar, d);
    if (!s) continue;
    if (regular_only) {
      if (!s->rth) continue;
      const auto a = std::max(s->rth->start.ns, from);
      const auto b = std::min(s->rth->end.ns, to);
      if (a < b) out.emplace_back(a, b);
      continue;
    }
    if (s->open.ns >= cursor && s->close.ns <= to) {
      // Time before the first whole session becomes one leading piece. With daily sessions, Monday
      // noon to Thursday noon gives Monday noon to Tuesday's open, Tuesday, Wednesday, then
      // Wednesday's close to Thursday noon.
      if (!whole && from < s->open.ns) out.emplace_back(from, s->open.ns);
      whole = true;
      out.emplace_back(s->open.ns, s->close.ns);
      cursor = s->close.ns;
    }
  }
  if (regular_only) return out;
  // No session fits whole, so the range stays one piece, breaks included.
  if (!whole) return {{from, to}};
  if (cursor < to) out.emplace_back(cursor, to);
  return out;
}

std::vector<RecentSessionSpan> recent_session_spans(core::SessionCalendar calendar, std::int64_t instant,
                                                    std::uint64_t count, bool regular_preferred) {
  std::vector<RecentSessionSpan> newest_first;
  if (count == 0) return newest_first;
  auto d = start_date(calendar, instant);
  const std::uint64_t dates = 4 * count + 8;
  for (std::uint64_t n = 0; n < dates && newest_first.size() < count; ++n, d = core::previous_trade_date(calendar, d)) {
    const auto s = core::session(calendar, d);
    if (!s) continue;
    core::SessionWindow w{s->open, s->close};
    // Unlike in `window_of`, a session without regular hours is kept, with its full window.
    if (regular_preferred && s->rth) w = *s->rth;
    if (w.start.ns > instant) continue;
    newest_first.push_back({w.end.ns, w.start.ns, std::min(instant, w.end.ns), d, instant >= w.end.ns});
  }
  return {newest_first.rbegin(), newest_first.rend()};
}

}  // namespace corvane::market
