/*
 * Picks the newest session whose regular hours have begun, reads the opening minutes as one-minute
 * bars, reduces them to a high-low range and derives price levels and labels from it.
 * `compute_initial_balance` does the choosing and the single awaited read, then hands the range to
 * `initial_balance_levels`, which does arithmetic and text without waiting. The reasons for having
 * nothing to show all end in an empty vector, so a caller can't tell a failed read from a session
 * that has not started.
 */
#include "concepts/initial_balance.hpp"

#include <array>

#include <fmt/format.h>

#include "concepts/concept_levels.hpp"
#include "concepts/concept_messages.hpp"
#include "core/calendar.hpp"

namespace corvane::concepts {
namespace {

constexpr std::int64_t kMinuteNs = 60'000'000'000;

// A checked operation that yields no value falls back to the left operand here and in the two
// helpers below. If `ib.high + range` can't be represented, for example, the +100% line collapses
// onto the high, so operand order matters.
core::ExactDecimal plus(const core::ExactDecimal& a, const core::ExactDecimal& b) { return a.checked_add(b).value_or(a); }
core::ExactDecimal minus(const core::ExactDecimal& a, const core::ExactDecimal& b) {
  return a.checked_sub(b).value_or(a);
}
core::ExactDecimal times(const core::ExactDecimal& a, const core::ExactDecimal& b) {
  return a.checked_mul(b).value_or(a);
}

}  // namespace

std::string short_day_text(core::CalendarDate date) {
  static constexpr std::array<const char*, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // `c_encoding()` numbers Sunday as 0, which is why `kDays` begins with "Sun". Months count from
  // 1, hence the subtraction: month 3 reads `kMonths[2]`, "Mar".
  const date::weekday weekday{date.days()};
  return fmt::format("{} {} {}", kDays[weekday.c_encoding()], date.day(), kMonths[date.month() - 1]);
}

std::vector<core::Level> initial_balance_levels(const core::InstrumentId& instrument, const core::RangeOfBars& ib,
                                                core::CalendarDate today) {
  const auto range = minus(ib.high, ib.low);
  const auto half = core::ExactDecimal::from_scaled(5, 1);
  // With a low of 5000 and a high of 5020 the range is 20 and its half 10: mid 5010, +50% at 5030,
  // the lower 50% line at 4990, +100% at 5040 and the lower 100% line at 4980. If the division
  // fails, the mid falls back to the low.
  const auto mid = plus(ib.low, ib.high).checked_div(core::ExactDecimal(2)).value_or(ib.low);
  const auto half_range = times(half, range);
  const IbLevelValue values[] = {
      {"high", "IB high", "IBH", ib.high},
      {"low", "IB low", "IBL", ib.low},
      {"mid", "IB mid", "IBM", mid},
      {"high50", "IB +50%", "IB+50", plus(ib.high, half_range)},
      {"low50", text::kIbLow50Label, text::kIbLow50Short, minus(ib.low, half_range)},
      {"high100", "IB +100%", "IB+100", plus(ib.high, range)},
      {"low100", text::kIbLow100Label, text::kIbLow100Short, minus(ib.low, range)},
  };
  std::string suffix;
  // Forming is tested first, so an unfinished window gets the progress text and no date, whatever
  // its trade date. Integer division drops the started minute: 12 min 40 s after the start gives
  // 12. `fmt::runtime` gives up the compile-time format check, so placeholders in the message
  // texts must fit the arguments passed here.
  if (ib.as_of < ib.end) {
    const auto elapsed = (ib.as_of.ns - ib.start.ns) / kMinuteNs;
    suffix = fmt::format(fmt::runtime(text::kForming), elapsed, ib.minutes);
  } else if (ib.trade_date != today) {
    suffix = fmt::format(fmt::runtime(text::kDated), short_day_text(ib.trade_date));
  }
  std::vector<core::Level> out;
  out.reserve(7);
  fill_ib_level(out, instrument, suffix, ib.as_of, values);
  return out;
}

boost::asio::awaitable<std::vector<core::Level>> compute_initial_balance(core::InstrumentId instrument,
                                                                         core::SessionCalendar calendar,
                                                                         core::Timestamp now, std::uint32_t minutes,
                                                                         MinuteBarRead read) {
  const auto sessions = core::recent_sessions(calendar, now, 2);
  std::optional<core::TradingSession> chosen;
  // Walks from the newest session back, passing over those without regular hours or not yet begun.
  // Two sessions are requested so that before today's opening the previous one still serves. The
  // comparison is strict: at exactly the start, the earlier session is still chosen.
  for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) {
    if (it->rth && it->rth->start < now) {
      chosen = *it;
      break;
    }
  }
  if (!chosen) co_return std::vector<core::Level>{};
  const auto start = chosen->rth->start;
  const core::Timestamp to{start.ns + static_cast<std::int64_t>(minutes) * kMinuteNs};
  auto bars = co_await read(start, to, minutes + 1);
  if (!bars) co_return std::vector<core::Level>{};
  const auto ib = core::opening_range_of_bars(*chosen, start, chosen->rth->end, minutes, *bars, kMinuteNs, now);
  if (!ib) co_return std::vector<core::Level>{};
  // The third argument is the trade date of `now`, not of the chosen session; their difference is
  // what puts a date on the labels.
  co_return initial_balance_levels(instrument, *ib, core::trade_date(calendar, now));
}

}  // namespace corvane::concepts
