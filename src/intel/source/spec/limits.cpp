// The limits of a level source: their JSON declaration and the quota-day rule.
#include "intel/source/spec/limits.hpp"

#include <limits>

#include "core/calendar.hpp"
#include "core/json/declare.hpp"
#include "intel/source/spec/time_of_day.hpp"
#include "intel/source/spec/zone.hpp"

namespace corvane::intel {

namespace json = core::json;

// Calls made before the reset time count toward the previous local date. With `reset_at` "17:00",
// parse_hhmm gives 1020 minutes, so a call at 16:59 moves to 23:59 of the day before and one at
// 17:00 moves to 00:00 of its own date.
core::CalendarDate LimitsSpec::quota_day(core::Timestamp t) const {
  constexpr std::int64_t kNanosPerMinute = 60'000'000'000;
  // An absent or unreadable reset time gives 0, which leaves midnight as the boundary. The 64-bit
  // factor keeps the product exact: 1439 minutes is about 8.6e13 ns.
  const std::int64_t back = (reset_at ? parse_hhmm(*reset_at).value_or(0) : 0) * kNanosPerMinute;
  // Subtracting `back` from an instant near the lowest 64-bit value would overflow, which is
  // undefined for signed numbers, so such instants are clamped to the minimum.
  const std::int64_t floor = std::numeric_limits<std::int64_t>::min() + back;
  const core::Timestamp moved{t.ns < floor ? std::numeric_limits<std::int64_t>::min() : t.ns - back};
  return core::local_date_time(zone_or_new_york(time_zone), moved).date;
}

// Field order matters as well as the keys, because the record also reads from an array; a new
// member belongs at the end.
const json::Record& json_decl(json::Tag<LimitsSpec>) {
  static const json::Record r =
      json::record<LimitsSpec>("LimitsSpec", "Quotas, timeouts and backoff.")
          .field("dailyQuota", &LimitsSpec::daily_quota,
                 "Requests a day Corvane allows itself per pool (none: no cap of its own).")
          .defaulted()
          .field("pools", &LimitsSpec::pools, "Per-pool caps that differ from `dailyQuota`.")
          .defaulted()
          .field("resetAt", &LimitsSpec::reset_at,
                 "When the day's counts reset, `HH:MM` (default `00:00`).")
          .defaulted()
          .field("timeZone", &LimitsSpec::time_zone,
                 "Time zone of the reset and of the window (default `America/New_York`).")
          .defaulted()
          .field("timeoutMs", &LimitsSpec::timeout_ms, "Per-request timeout, ms (default 8000).")
          .defaulted()
          .field("backoffSeconds", &LimitsSpec::backoff_seconds,
                 "First wait after a failure, seconds (default 2), doubling.")
          .defaulted()
          .field("backoffMaxSeconds", &LimitsSpec::backoff_max_seconds,
                 "Longest wait, seconds (default 900: a rate limit can last 15 minutes).")
          .defaulted()
          .field("errorMessage", &LimitsSpec::error_message,
                 "Selector of the vendor's message in an error body (`error`).")
          .defaulted()
          .refuse_unknown();
  return r;
}

}  // namespace corvane::intel
