/*
 * Works out when a trading lock ends and how its span is worded. Both public methods visit the
 * same variant, so a new alternative needs a branch in each or the code no longer compiles.
 * Nothing is stored: the end follows from `now` and, for the calendar spans, from the calendar
 * passed in. A market's session goes by `next_boundary` instead, which the label asks too, so both
 * agree for the same `now`.
 */
#include "core/lock_span.hpp"

#include <fmt/format.h>

#include "core/calendar.hpp"
#include "core/instant_math.hpp"

namespace corvane::core {
namespace {

constexpr std::int64_t kMinute = 60'000'000'000;
constexpr std::uint32_t kMaxLockMinutes = 1440;

// Joins the lambdas into one visitor, from which `std::visit` calls the overload for the
// alternative held.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

std::expected<Timestamp, std::string> market_close(SessionCalendar calendar, Timestamp now) {
  const auto s = session(calendar, trade_date(calendar, now));
  // The close itself is already too late: the test is strict, so the lock has some time to run.
  if (s && now < s->close) return s->close;
  return std::unexpected(std::string{"The market is closed now: pick another time"});
}

std::expected<Timestamp, std::string> next_open(SessionCalendar calendar, Timestamp now) {
  const date::time_zone& zone = calendar_zone(calendar);
  const CalendarDate today = local_date_time(zone, now).date;
  CalendarDate t = trade_date(calendar, now);
  for (int i = 0; i < 14; ++i, t = next_trade_date(calendar, t)) {
    const auto s = session(calendar, t);
    if (!s) continue;
    // Takes the regular start where the session has one, else its open.
    const Timestamp begins = s->rth ? s->rth->start : s->open;
    // Dates are compared in the calendar's zone. At 08:00 on a day whose regular session starts at
    // 09:30, that start is still ahead but falls today, so the search goes on to the next trade
    // date.
    if (now < begins && today < local_date_time(zone, begins).date) return begins;
  }
  return std::unexpected(std::string{"No session opens in the next two weeks"});
}

// Uses the session's own open, not the regular start that `next_open` prefers.
Timestamp trading_day(SessionCalendar calendar, Timestamp now) {
  const auto s = session(calendar, next_trade_date(calendar, trade_date(calendar, now)));
  return s ? s->open : now;
}

}  // namespace

std::expected<Timestamp, std::string> LockSpan::until(SessionCalendar calendar, Timestamp now) const {
  return std::visit(
      Overloaded{
          [&](const Minutes& m) -> std::expected<Timestamp, std::string> {
            if (m.minutes < 1 || m.minutes > kMaxLockMinutes) {
              return std::unexpected(
                  fmt::format("A lock lasts 1 to {} minutes, not {}", kMaxLockMinutes, m.minutes));
            }
            // A lock set in the last minutes of the range holds until its end.
            return saturating_add(now, std::chrono::nanoseconds{std::int64_t{m.minutes} * kMinute});
          },
          [&](const MarketClose&) { return market_close(calendar, now); },
          [&](const NextOpen&) { return next_open(calendar, now); },
          [&](const TradingDay&) -> std::expected<Timestamp, std::string> {
            return trading_day(calendar, now);
          },
          [&](const Session& s) -> std::expected<Timestamp, std::string> {
            return next_boundary(s.session, now).at;
          },
      },
      kind);
}

std::string LockSpan::label(Timestamp now) const {
  return std::visit(
      Overloaded{
          [](const Minutes& m) -> std::string {
            // 45 gives "45 min", 60 "1 hour", 90 "1 h 30 min" and 120 "2 hours"; the range is not
            // checked here.
            const std::uint32_t h = m.minutes / 60;
            const std::uint32_t r = m.minutes % 60;
            if (h == 0) return fmt::format("{} min", m.minutes);
            if (m.minutes == 60) return "1 hour";
            if (r == 0 && h >= 2) return fmt::format("{} hours", h);
            return fmt::format("{} h {} min", h, r);
          },
          [](const MarketClose&) -> std::string { return "Until market close"; },
          [](const NextOpen&) -> std::string { return "Until tomorrow\u2019s open"; },
          [](const TradingDay&) -> std::string { return "Rest of the trading day"; },
          [&](const Session& s) -> std::string {
            const std::string_view city = market_session_city(s.session);
            return next_boundary(s.session, now).before_open
                       ? fmt::format("Until {} opens", city)
                       : fmt::format("Rest of the {} session", city);
          },
      },
      kind);
}

}  // namespace corvane::core
