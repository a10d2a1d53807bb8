// Drives the calendar, bucket and lock routines with arbitrary instants, calendars, dates
// and durations. Under the sanitizers any overflow aborts; the checks below catch answers
// that are plainly wrong (a session out of order, a bucket that does not hold its instant).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/bar_buckets.hpp"
#include "core/calendar.hpp"
#include "core/imbalance_zones.hpp"
#include "core/instant_math.hpp"
#include "core/lock_span.hpp"
#include "core/market_session.hpp"

namespace {

using namespace corvane::core;

// Reads the next bytes of the input (zeros once it runs out).
struct Input {
  const std::uint8_t* data;
  std::size_t size;
  template <class T>
  T take() {
    T v{};
    const std::size_t n = size < sizeof v ? size : sizeof v;
    std::memcpy(&v, data, n);
    data += n;
    size -= n;
    return v;
  }
};

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  const auto calendar = kAllSessionCalendars[in.take<std::uint8_t>() % kAllSessionCalendars.size()];
  const Timestamp t{in.take<std::int64_t>()};
  const auto step = in.take<std::int64_t>();
  const auto count = in.take<std::uint32_t>();
  // Dates over nearly the whole range a CalendarDate reads (years -32767 to 32767), leaving
  // room for the walks a few years on.
  const auto year = static_cast<int>(in.take<std::uint16_t>() % 65531) - 32765;
  const CalendarDate date{year, in.take<std::uint8_t>() % 12u + 1, in.take<std::uint8_t>() % 28u + 1};

  if (auto later = checked_add(t, std::chrono::nanoseconds{step})) check(later->ns - step == t.ns);
  (void)checked_mul(count, std::chrono::nanoseconds{step});

  const CalendarDate d = trade_date(calendar, t);
  if (auto s = session(calendar, d)) {
    check(s->open < s->close);
    for (const auto& seg : s->segments) check(s->open <= seg.start && seg.start < seg.end && seg.end <= s->close);
  }
  (void)is_open(calendar, t);
  if (auto into = time_into_segment(calendar, t)) check(into->count() >= 0);
  for (const auto& s : recent_sessions(calendar, t, count % 8)) check(s.open <= t);
  if (auto start = next_session_start(t)) check(*start >= t);

  // Intraday buckets of at most a day, as the bucket routines require.
  const BucketUnit units[] = {BucketUnit::seconds, BucketUnit::minutes, BucketUnit::hours};
  const std::uint32_t per_day[] = {86'400, 1'440, 24};
  const BucketUnit unit = units[count % 3];
  const std::uint32_t n = (count >> 2) % per_day[count % 3] + 1;
  const Timestamp start = bucket_start(calendar, t, n, unit);
  check(start <= t);
  const SessionWindow span = bucket_span(calendar, t, n, unit);
  check(span.start <= t && span.start <= span.end);
  (void)bucket_span(calendar, t, count % 365 + 1, BucketUnit::days);
  const Timestamp to = saturating_add(t, std::chrono::nanoseconds{step % (10LL * 86'400'000'000'000)});
  for (const auto& piece : trade_date_pieces(calendar, t, to)) check(piece.start < piece.end);
  (void)imbalance_zone_window_end(calendar, t);

  const LockSpan spans[] = {{LockSpan::Minutes{count % 1500}}, {LockSpan::MarketClose{}}, {LockSpan::NextOpen{}},
                            {LockSpan::TradingDay{}}, {LockSpan::Session{MarketSession::london}}};
  for (const auto& lock : spans) {
    if (auto until = lock.until(calendar, t)) check(*until >= t);
  }
  (void)next_boundary(MarketSession::new_york, t);

  if (auto s = session(calendar, date)) check(s->open < s->close);
  (void)is_holiday(calendar, date);
  (void)holidays_between(calendar, date, add_days(date, static_cast<int>(count % 400)));
  (void)day_session_windows(date);
  (void)local_instant(calendar_zone(calendar), date, count % 25, count % 61);
  return 0;
}
