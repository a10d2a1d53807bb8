/*
 * Does the time arithmetic of the history read, without I/O: which base series a timeframe is
 * built from, how far back a number of bars reaches, which part of an answer counts as known, and
 * how base bars become the requested ones. plan_history_read comes first and fixes start, end and
 * settled boundary; older_settled_span judges each fetched piece; shape_bars makes the final list.
 * Times are nanoseconds, ranges are half-open, and sums that could overflow at extreme inputs
 * mostly saturate.
 */
#include "market/history/history_spans.hpp"

#include <algorithm>
#include <limits>

#include "core/calendar.hpp"
#include "core/saturate.hpp"

namespace corvane::market {

namespace {

using core::saturating_add;
using core::saturating_mul;

// Bounds the backward walk of reach_start to about 54 years of calendar dates.
constexpr int kMaxWalkDates = 20'000;

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  // Overflow with a positive b can only go below the minimum, otherwise above the maximum.
  if (__builtin_sub_overflow(a, b, &out)) return b > 0 ? std::numeric_limits<std::int64_t>::min()
                                                       : std::numeric_limits<std::int64_t>::max();
  return out;
}

// Floor division for a positive divisor.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  // C++ division rounds towards zero: -7 / 2 gives -3 with a remainder, and this step makes it -4.
  if (a % b != 0 && a < 0) --q;
  return q;
}

std::int64_t unit_ns(core::TimeUnit unit) {
  switch (unit) {
    case core::TimeUnit::seconds: return kSecondNs;
    case core::TimeUnit::minutes: return kMinuteNs;
    case core::TimeUnit::hours: return 60 * kMinuteNs;
    // A nominal day, not the length of a real session.
    case core::TimeUnit::sessions: return kDayNs;
  }
  return kMinuteNs;
}

std::int64_t base_step(BarBase base) {
  switch (base) {
    case BarBase::second: return kSecondNs;
    case BarBase::minute: return kMinuteNs;
    // Day bars are stamped at exchange midnight and days differ in length, so the step only moves
    // just past the stamp.
    case BarBase::day: return 1;
  }
  return 1;
}

core::CalendarDate trade_date_of(core::SessionCalendar calendar, std::int64_t t) {
  return core::trade_date(calendar, core::Timestamp(t));
}

// Bars of `step` a segment holds before `end`, rounded up.
std::int64_t bars_held(const core::SessionWindow& segment, std::int64_t end, std::int64_t step) {
  // A segment that starts at or after end holds nothing. A length of 90 seconds with a 60-second
  // step counts as two bars.
  const auto length = std::max<std::int64_t>(saturating_sub(std::min(segment.end.ns, end), segment.start.ns), 0);
  return length / step + (length % step != 0 ? 1 : 0);
}

// n + 1 as a signed count, saturating.
std::int64_t wanted_plus_one(std::uint64_t n) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // Capped before adding, so the largest count cannot overflow.
  return static_cast<std::int64_t>(std::min(n, kMax - 1)) + 1;
}

}  // namespace

BarBase bar_base(core::Timeframe tf) {
  switch (tf.unit) {
    case core::TimeUnit::seconds: return BarBase::second;
    case core::TimeUnit::minutes:
    // Hour bars have no series of their own and are rolled up from minutes.
    case core::TimeUnit::hours: return BarBase::minute;
    case core::TimeUnit::sessions: return BarBase::day;
  }
  return BarBase::minute;
}

core::Timeframe base_timeframe(BarBase base) {
  switch (base) {
    case BarBase::second: return {1, core::TimeUnit::seconds};
    case BarBase::minute: return {1, core::TimeUnit::minutes};
    case BarBase::day: return {1, core::TimeUnit::sessions};
  }
  return {};
}

std::string_view series_text(BarBase base) {
  switch (base) {
    case BarBase::second: return "1s";
    case BarBase::minute: return "1m";
    case BarBase::day: return "1D";
  }
  return "1m";
}

std::int64_t bar_step_ns(core::Timeframe tf) {
  return std::max<std::int64_t>(saturating_mul(static_cast<std::int64_t>(tf.count), unit_ns(tf.unit)), 1);
}

std::int64_t bucket_start_of(core::SessionCalendar calendar, std::int64_t t, core::Timeframe tf) {
  return core::bucket_start(calendar, core::Timestamp(t), std::max<std::uint32_t>(tf.count, 1), core::bucket_unit(tf.unit))
      .ns;
}

std::int64_t exchange_midnight(core::SessionCalendar calendar, core::CalendarDate date) {
  return core::local_time_ns(core::calendar_zone(calendar), date, 0, 0).ns;
}

// Walks back over trade dates from end until n + 1 bars are held, one more than asked for, and
// returns where the oldest needed part starts. Dates without a session are skipped.
std::int64_t reach_start(core::SessionCalendar calendar, BarBase base, core::Timeframe tf, std::int64_t end,
                         std::uint64_t n) {
  const auto step = bar_step_ns(tf);
  // end is exclusive, so the walk begins at the trade date of the last instant before it.
  auto date = trade_date_of(calendar, saturating_sub(end, 1));
  std::int64_t wanted = wanted_plus_one(n);
  if (base == BarBase::day) {
    const std::int64_t k = tf.unit == core::TimeUnit::sessions ? std::max<std::uint32_t>(tf.count, 1) : 1;
    // Counts single sessions instead of grouped bars: ten bars of three sessions need 10 * 3 + 1 =
    // 31.
    wanted = saturating_add(saturating_mul(wanted - 1, k), 1);
  }
  for (int i = 0; i < kMaxWalkDates; ++i, date = core::add_days(date, -1)) {
    const auto session = core::session(calendar, date);
    if (!session) continue;
    switch (base) {
      case BarBase::second:
        // Segments are taken newest first, so the start can fall inside one and a short second
        // read does not load a whole session.
        for (auto segment = session->segments.rbegin(); segment != session->segments.rend(); ++segment) {
          const auto held = bars_held(*segment, end, step);
          if (held >= wanted)
            return bucket_start_of(calendar, std::min(segment->end.ns, end) - wanted * step, tf);
          wanted -= held;
        }
        break;
      case BarBase::minute:
        if (session->open.ns >= end) break;
        // Minute reads take whole sessions. For 500 one-minute bars and sessions of 390 minutes,
        // wanted goes from 501 to 111 to -279, and the open of the second session is returned.
        for (const auto& segment : session->segments) wanted -= bars_held(segment, end, step);
        if (wanted < 1) return session->open.ns;
        break;
      case BarBase::day:
        if (session->open.ns >= end) break;
        if (--wanted <= 0) return exchange_midnight(calendar, session->trade_date);
        break;
    }
  }
  // The walk ran out of dates; plan_history_read raises this to the connection's reach.
  return kFarPast;
}

std::int64_t trading_minutes_between(core::SessionCalendar calendar, std::int64_t from, std::int64_t to) {
  if (from >= to) return 0;
  std::int64_t minutes = 0;
  for (const auto& session :
       core::sessions_between(calendar, trade_date_of(calendar, from), trade_date_of(calendar, to - 1))) {
    for (const auto& segment : session.segments) {
      const auto overlap = std::min(segment.end.ns, to) - std::max(segment.start.ns, from);
      // Only whole minutes count, segment by segment, so an overlap of 90 seconds adds one.
      if (overlap > 0) minutes += overlap / kMinuteNs;
    }
  }
  return minutes;
}

// Decides how much of [from, to) may be marked as known after an answer. Time up to the end of the
// newest bar counts, and so does anything older than 14 days; a later stretch counts only if it
// holds no trading time. Missing recent bars are thus asked for again.
std::optional<store::TimeSpan> older_settled_span(core::SessionCalendar calendar, BarBase base, std::int64_t from,
                                                  std::int64_t to, std::optional<std::int64_t> newest,
                                                  std::int64_t now) {
  std::int64_t e = from;
  if (newest) e = std::max(from, saturating_add(*newest, base_step(base)));
  e = std::min(e, to);
  // With now at day 100, a piece from day 80 to 90 and its newest bar ending at day 82, cut is day
  // 86. If there was trading between 86 and 90, the span is 80 to 86.
  const auto cut = std::max(saturating_sub(now, 14 * kDayNs), e);
  std::int64_t end = to;
  if (cut < to) {
    bool trading = false;
    if (base == BarBase::day) {
      for (const auto& session :
           core::sessions_between(calendar, trade_date_of(calendar, cut), trade_date_of(calendar, to - 1))) {
        const auto midnight = exchange_midnight(calendar, session.trade_date);
        // A day bar exists at its midnight stamp, so the stamp must lie in the range, not the
        // session's hours.
        if (midnight >= cut && midnight < to) {
          trading = true;
          break;
        }
      }
    } else {
      trading = trading_minutes_between(calendar, cut, to) > 0;
    }
    if (trading) end = cut;
  }
  if (from < end) return store::TimeSpan{from, end};
  return std::nullopt;
}

// Second and minute series share the intraday limit.
std::uint32_t history_reach_days(const core::MarketCapabilities& caps, BarBase base) {
  const auto& days = base == BarBase::day ? caps.max_daily_history_days : caps.max_intraday_history_days;
  return days.value_or(kDefaultReachDays);
}

HistoryPlan plan_history_read(core::SessionCalendar calendar, BarBase base, const BarHistoryRequest& request,
                              std::int64_t now, std::uint32_t days, std::optional<std::int64_t> tradable_from,
                              HistoryMode mode) {
  const auto& tf = request.tf;
  // An end in the future is treated as now.
  const std::int64_t end = request.to ? std::min(request.to->ns, now) : now;
  HistoryPlan plan;
  plan.mode = mode;
  if (base == BarBase::day) {
    const auto group = core::multi_day_group(calendar, trade_date_of(calendar, end), std::max<std::uint32_t>(tf.count, 1));
    // The end is exclusive, so one nanosecond is added to include the bar stamped at the group's
    // last midnight.
    plan.end = saturating_add(exchange_midnight(calendar, group.last), 1);
  } else {
    // The end of the bucket holding the requested end: for 5m bars, 10:03 gives 10:05.
    plan.end = saturating_add(bucket_start_of(calendar, end, tf), bar_step_ns(tf));
  }
  plan.limit = request.count ? std::max<std::uint64_t>(*request.count, 1) : kDefaultBarLimit;
  plan.floor = saturating_sub(now, saturating_mul(static_cast<std::int64_t>(days), kDayNs));
  std::int64_t start = 0;
  // An explicit from is not raised to the floor here; read_history compares it with the floor
  // itself. A counted start stays a day inside the reach.
  if (request.from) start = bucket_start_of(calendar, request.from->ns, tf);
  else start = std::max(reach_start(calendar, base, tf, plan.end, plan.limit), saturating_add(plan.floor, kDayNs));
  if (base == BarBase::day) {
    // The boundary is the previous trade date's midnight, so that date's bar and the current one
    // come from the tail.
    plan.settled =
        exchange_midnight(calendar, core::previous_trade_date(calendar, trade_date_of(calendar, now)));
  } else {
    const auto anchor = core::bar_anchor(calendar, core::Timestamp(now)).ns;
    // Whole minutes since the anchor, less two: with an anchor on a full minute, 10:07:30 gives
    // 10:05. Floor division keeps this right when now lies before the anchor.
    plan.settled = anchor + floor_div(now - anchor, kMinuteNs) * kMinuteNs - 2 * kMinuteNs;
  }
  plan.start = std::max(start, tradable_from.value_or(std::numeric_limits<std::int64_t>::min()));
  return plan;
}

std::vector<core::Bar> shape_bars(std::vector<core::Bar> bars, core::SessionCalendar calendar,
                                  const BarHistoryRequest& request) {
  const auto& tf = request.tf;
  // The sort must be stable: for equal times the bar that came later in the input replaces the
  // earlier one below.
  std::stable_sort(bars.begin(), bars.end(), [](const core::Bar& a, const core::Bar& b) { return a.t < b.t; });
  std::vector<core::Bar> kept;
  kept.reserve(bars.size());
  for (auto& bar : bars) {
    if (!kept.empty() && kept.back().t == bar.t) kept.back() = std::move(bar);
    else kept.push_back(std::move(bar));
  }

  // Done before rolling, so a larger bar contains regular hours only. A date without regular hours
  // loses all its bars.
  if (request.rth_only && tf.unit != core::TimeUnit::sessions) {
    std::erase_if(kept, [&](const core::Bar& bar) {
      const auto session = core::session(calendar, core::trade_date(calendar, bar.t));
      return !session || !session->rth || bar.t < session->rth->start || bar.t >= session->rth->end;
    });
  }

  const bool as_stored =
      tf.count == 1 && (tf.unit == core::TimeUnit::minutes || tf.unit == core::TimeUnit::sessions);
  if (!as_stored) {
    std::vector<core::Bar> rolled;
    std::optional<core::SessionWindow> span;
    const auto count = std::max<std::uint32_t>(tf.count, 1);
    for (const auto& bar : kept) {
      // While bars stay inside the current bucket's span, they merge without another calendar
      // lookup.
      if (!rolled.empty() && span && bar.t >= span->start && bar.t < span->end) {
        rolled.back().merge(bar);
        continue;
      }
      const auto start = bucket_start_of(calendar, bar.t.ns, tf);
      // A bar outside the cached span can still have the same bucket start; merging it avoids two
      // bars with one time.
      if (!rolled.empty() && rolled.back().t.ns == start) {
        rolled.back().merge(bar);
        continue;
      }
      rolled.push_back(bar);
      rolled.back().t = core::Timestamp(start);
      span = core::bucket_span(calendar, core::Timestamp(start), count, core::bucket_unit(tf.unit));
    }
    kept = std::move(rolled);
  }

  // Compares bucket starts, so a 5m bar from 10:00 is dropped when from is 10:03. A bar exactly at
  // to stays.
  std::erase_if(kept, [&](const core::Bar& bar) {
    return (request.from && bar.t < *request.from) || (request.to && bar.t > *request.to);
  });
  // Comes last, so the count applies to finished bars, and the oldest are cut.
  if (request.count && kept.size() > *request.count)
    kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(*request.count));
  return kept;
}

}  // namespace corvane::market
