/*
 * Turns trade dates, held as YYYYMMDD numbers in doubles, into period keys and uses them to find
 * how far back a recomputation must start. A date first becomes an integer, then is reduced to its
 * month or ISO week, and rows with equal keys belong together. The rest gives study errors and
 * drawing objects their JSON form.
 */
#include "indicators/studies/study.hpp"

#include <cmath>
#include <limits>

#include <date/date.h>

#include "core/json/json.hpp"

namespace corvane::indicators {

core::json::Value study_error_value(const StudyError& e) { return core::json::to_value(e); }

ObjectsResult ObjectsResult::make(protocol::IndicatorObjects objects, std::string logs) {
  ObjectsResult r;
  // The text is made while `objects` is still whole, before the move below.
  r.text = core::json::to_text(objects);
  r.size = 104 + r.text.size() + logs.size();
  r.objects = std::move(objects);
  r.logs = std::move(logs);
  return r;
}

namespace {

std::int64_t day_number(double trade_date) {
  // NaN would fail both comparisons and reach the cast, which is undefined for it and for values
  // beyond 64 bits.
  if (std::isnan(trade_date)) return 0;
  if (trade_date >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (trade_date <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(trade_date);  // toward zero
}

std::int64_t iso_week_key(std::int64_t d) {
  const std::int64_t year = d / 10000, month = (d / 100) % 100, day = d % 100;
  if (month < 1 || month >= 13 || day < 1 || day >= 32 || year < -32767 || year > 32767) return d;
  const date::year_month_day ymd{date::year{static_cast<int>(year)}, date::month{static_cast<unsigned>(month)},
                                 date::day{static_cast<unsigned>(day)}};
  if (!ymd.ok()) return d;
  const date::sys_days days{ymd};
  // The ISO week-year is that of the week's Thursday.
  const date::weekday wd{days};
  const int iso_wd = static_cast<int>(wd.iso_encoding());  // Monday 1 … Sunday 7
  // Friday 20210101 has iso_wd 5, so its Thursday is 20201231; that is 365 days after 1 January,
  // 365 / 7 + 1 = 53, and the key is 202053.
  const date::sys_days thursday = days + date::days{4 - iso_wd};
  const date::year_month_day t{thursday};
  const date::sys_days jan1{t.year() / 1 / 1};
  const std::int64_t week = (thursday - jan1).count() / 7 + 1;
  return static_cast<std::int64_t>(static_cast<int>(t.year())) * 100 + week;
}

}  // namespace

std::int64_t period_key(Period period, double trade_date) {
  const std::int64_t d = day_number(trade_date);
  switch (period) {
    case Period::session: return d;
    case Period::month: return d / 100;
    case Period::week: return iso_week_key(d);
  }
  return d;
}

std::size_t period_run_start(std::span<const FrameRow> rows, const RowChange& change, Period period) {
  const std::size_t k = std::min(change.first_row, rows.size());
  std::int64_t keys[3];
  std::size_t n = 0;
  if (change.trade_date) keys[n++] = period_key(period, *change.trade_date);
  if (change.first_row < rows.size()) keys[n++] = period_key(period, rows[change.first_row].trade_date);
  if (k > 0) keys[n++] = period_key(period, rows[k - 1].trade_date);
  auto candidate = [&](std::int64_t key) {
    for (std::size_t i = 0; i < n; ++i)
      if (keys[i] == key) return true;
    return false;
  };
  // Walks back while a row shares one of the up to three keys, and stops at the first that shares
  // none. With no rows before the change it stays at 0.
  std::size_t start = k;
  while (start > 0 && candidate(period_key(period, rows[start - 1].trade_date))) --start;
  return start;
}

}  // namespace corvane::indicators
