/*
 * Derives period openings from the calendar and works out which one-minute windows still have to
 * be read. Trade-date numbers become sessions in sessions_of, each rule gets its bounds from
 * window_bounds, and opening_windows_to_read drops what the frame's bars or the stored windows
 * already provide. Separately, period_open builds on period_first_trade_date and snaps the result
 * to the frame's bars, so it can be compared with row times. No state is kept here; progress shows
 * up through the `timed` map the caller passes in.
 */
#include "indicators/frame/openings.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/calendar.hpp"
#include "market/history/history_spans.hpp"

namespace corvane::indicators {

namespace {

constexpr std::int64_t kMinuteNs = 60'000'000'000;
constexpr std::size_t kRecentSessions = 30;

// Casting an out-of-range double to an integer is undefined, so the ends are clamped first. NaN
// becomes 0, which date_of_value then refuses because its month is 0.
std::int64_t saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

// 20240305 splits into 2024, 3 and 5. The ranges are checked before the narrowing casts, which
// also refuses negative values through their negative month or day.
std::optional<core::CalendarDate> date_of_value(double value) {
  const std::int64_t v = saturate(value);
  const std::int64_t year = v / 10000, month = (v / 100) % 100, day = v % 100;
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < -30000 || year > 30000) return std::nullopt;
  core::CalendarDate d(static_cast<int>(year), static_cast<unsigned>(month), static_cast<unsigned>(day));
  // Catches days that pass the range check but do not exist, such as 20240230.
  if (!d.ymd.ok()) return std::nullopt;
  return d;
}

// A timeframe without a length in seconds is measured as `count` days of 24 hours.
std::int64_t bar_length_ns(const core::Timeframe& tf) {
  if (auto s = tf.seconds()) return static_cast<std::int64_t>(*s) * 1'000'000'000;
  return static_cast<std::int64_t>(tf.count) * 86'400'000'000'000;
}

// The rule's window start and the session's end that caps it.
std::pair<std::int64_t, std::int64_t> window_bounds(const Opening& rule, const core::TradingSession& s) {
  // A regular-hours rule falls back to the whole session on a date that has no regular hours.
  if (rule.opens_at == OpensAt::regular && s.rth) return {s.rth->start.ns, s.rth->end.ns};
  return {s.open.ns, s.close.ns};
}

}  // namespace

core::CalendarDate period_first_trade_date(core::SessionCalendar calendar, std::int64_t t, Period kind) {
  const core::CalendarDate d = core::trade_date(calendar, core::Timestamp(t));
  if (kind == Period::session) return d;
  const Period key_kind = kind == Period::month ? Period::month : Period::week;
  const std::int64_t key = period_key(key_kind, trade_date_number(d));
  core::CalendarDate cur = d;
  // Steps back while the period key stays the same; 31 steps are enough for any week or month.
  // From a Thursday in a week whose Monday is closed it passes Wednesday, stops at Tuesday and
  // returns that.
  for (int i = 0; i < 31; ++i) {
    const core::CalendarDate p = core::previous_trade_date(calendar, cur);
    if (!(p < cur) || period_key(key_kind, trade_date_number(p)) != key) break;
    cur = p;
  }
  return cur;
}

std::optional<std::int64_t> period_open(const BarSpec& spec, std::int64_t t, Period kind) {
  const auto* tf = std::get_if<core::Timeframe>(&spec.bars);
  if (!tf) return std::nullopt;
  const auto s = core::session(spec.calendar, period_first_trade_date(spec.calendar, t, kind));
  if (!s) return std::nullopt;
  std::int64_t open = s->open.ns;
  if (spec.rth_only) {
    if (!s->rth) return std::nullopt;
    open = s->rth->start.ns;
  }
  return market::bucket_start_of(spec.calendar, open, *tf);
}

bool opening_covered_by_bars(const Opening& rule, const BarSpec& spec, const core::TradingSession& s) {
  const auto* tf = std::get_if<core::Timeframe>(&spec.bars);
  if (!tf) return false;
  const std::int64_t t = window_bounds(rule, s).first;
  // An RTH-only frame has no rows before the regular open, so a window starting earlier cannot
  // come from its bars.
  if (spec.rth_only && !(s.rth && s.rth->start.ns <= t)) return false;
  if (market::bucket_start_of(spec.calendar, t, *tf) != t) return false;
  const std::int64_t len = bar_length_ns(*tf);
  // Both lengths must be whole multiples of the bar: 30 and 60 minutes fit 5-minute bars, but
  // 20-minute bars leave 10 minutes over on the 30.
  const auto whole = [len](std::uint32_t minutes) { return (static_cast<std::int64_t>(minutes) * kMinuteNs) % len == 0; };
  return whole(rule.range_minutes) && whole(rule.balance_minutes);
}

// Drops only adjacent repeats, so a date that returns after a different one yields its session
// again.
std::vector<core::TradingSession> sessions_of(core::SessionCalendar calendar, std::span<const double> trade_dates) {
  std::vector<core::TradingSession> out;
  for (std::size_t i = 0; i < trade_dates.size(); ++i) {
    if (i > 0 && trade_dates[i - 1] == trade_dates[i]) continue;  // NaN never equals
    const auto d = date_of_value(trade_dates[i]);
    if (!d) continue;
    if (auto s = core::session(calendar, *d)) out.push_back(std::move(*s));
  }
  return out;
}

std::vector<OpeningWindow> opening_windows_to_read(const TimedWindows& timed, std::span<const double> period_values,
                                                   std::span<const Opening> rules, const BarSpec& spec,
                                                   std::int64_t now) {
  const auto sessions = sessions_of(spec.calendar, period_values);
  std::vector<OpeningWindow> out;
  for (std::size_t k = 0; k < sessions.size(); ++k) {
    const core::TradingSession& s = sessions[sessions.size() - 1 - k];
    const bool recent = k < kRecentSessions;
    for (const Opening& rule : rules) {
      if (opening_covered_by_bars(rule, spec, s)) continue;
      const auto [start, limit] = window_bounds(rule, s);
      // One read serves both studies, so the longer length decides: 30 and 60 minutes give a
      // 60-minute window.
      const std::int64_t longer = std::max(rule.range_minutes, rule.balance_minutes) * kMinuteNs;
      // Caps the window at the session's end: a start of 12:30 with 60 minutes and an end of 13:00
      // stops at 13:00.
      const std::int64_t end = start > limit - longer ? limit : start + longer;
      if (start > now || end <= start) continue;
      // A stored window counts as done when it is long enough and was read up to its own end; one
      // ending at 10:00 but read at 09:45 is listed again.
      if (auto it = timed.find(start); it != timed.end() && it->second.end >= end && it->second.as_of >= it->second.end)
        continue;
      auto same = std::find_if(out.begin(), out.end(), [start](const OpeningWindow& w) { return w.start == start; });
      if (same != out.end())
        same->end = std::max(same->end, end);
      else
        out.push_back(OpeningWindow{start, end, recent});
    }
  }
  return out;
}

}  // namespace corvane::indicators
