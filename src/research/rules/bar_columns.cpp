/*
 * Converts bars to parallel columns in one pass, numbering sessions as it goes, and gives a bar's
 * nominal length. Every per-bar column gains one entry per bar, so an index means the same bar in
 * all of them.
 */
#include "research/rules/bar_columns.hpp"

#include <limits>

#include "core/calendar.hpp"

namespace corvane::research {

BarColumns BarColumns::from_bars(std::span<const core::Bar> bars, core::SessionCalendar calendar) {
  BarColumns out;
  const std::size_t n = bars.size();
  out.times.reserve(n);
  out.opens.reserve(n);
  out.highs.reserve(n);
  out.lows.reserve(n);
  out.closes.reserve(n);
  out.volumes.reserve(n);
  out.buy_volumes.reserve(n);
  out.session_index.reserve(n);
  core::CalendarDate last_date;
  for (const core::Bar& bar : bars) {
    const core::CalendarDate date = core::trade_date(calendar, bar.t);
    // The empty test makes the first bar open session 0 whatever its date, so the index taken
    // below never wraps. Trade dates of Monday, Monday, Tuesday give 0, 0, 1.
    if (out.session_days.empty() || date != last_date) {
      out.session_days.push_back(date.to_string());
      last_date = date;
    }
    out.times.push_back(bar.t);
    out.opens.push_back(bar.o.to_f64());
    out.highs.push_back(bar.h.to_f64());
    out.lows.push_back(bar.l.to_f64());
    out.closes.push_back(bar.c.to_f64());
    out.volumes.push_back(bar.v.to_f64());
    // NaN keeps a missing buy volume apart from a true zero.
    out.buy_volumes.push_back(bar.bv ? bar.bv->to_f64() : std::numeric_limits<double>::quiet_NaN());
    out.session_index.push_back(static_cast<std::uint32_t>(out.session_days.size() - 1));
  }
  return out;
}

std::int64_t bar_length_ns(const core::Timeframe& tf) {
  constexpr std::int64_t kSecond = 1'000'000'000;
  if (auto s = tf.seconds()) return static_cast<std::int64_t>(*s) * kSecond;
  return static_cast<std::int64_t>(tf.count) * 86'400 * kSecond;
}

}  // namespace corvane::research
