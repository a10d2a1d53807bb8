/*
 * Chooses the replay bars from which a timeframe can be built, and turns replayed bars into
 * finished ones. history_plan picks the source bar size and leaves the span at zero for its
 * caller, while finish_history_bars takes the gathered bars through sorting, filtering, roll-up
 * and clipping in that order. forming_bar_from_history runs its own replays and folds them into
 * the one bar still in progress. Apart from that coroutine the functions keep no state and send no
 * requests.
 */
#include "rithmic/history/bar_history.hpp"

#include <algorithm>
#include <numeric>

#include <fmt/format.h>

#include "core/bar_buckets.hpp"
#include "core/calendar.hpp"
#include "core/instant_math.hpp"
#include "rithmic/provider/live_bars.hpp"
#include "rithmic/session.hpp"

namespace corvane::rithmic {
namespace asio = boost::asio;
using market::MarketResult;

namespace {

constexpr std::int64_t kNs = 1'000'000'000;

// Rounds toward minus infinity, so an instant 1 ns before the epoch gives -1, not 0.
std::int64_t whole_seconds(core::Timestamp t) { return core::floor_div(t.ns, kNs); }

BarReplayPlan plan_of(bool daily, std::int64_t step, RithmicBarType type, std::int32_t period,
                      const RithmicContract& contract, std::int64_t start, std::int64_t end) {
  return BarReplayPlan{daily, step, type, period, contract, start, end};
}

}  // namespace

std::int64_t timeframe_seconds(const core::Timeframe& tf) {
  switch (tf.unit) {
    case core::TimeUnit::seconds: return tf.count;
    case core::TimeUnit::minutes: return std::int64_t{tf.count} * 60;
    case core::TimeUnit::hours: return std::int64_t{tf.count} * 3600;
    case core::TimeUnit::sessions: return std::int64_t{tf.count} * 86'400;
  }
  return tf.count;
}

BarReplayPlan history_plan(const core::Timeframe& tf, RithmicContract contract) {
  // The source period must divide the timeframe so that whole source bars fill each bar: a count
  // of 45 gives 15, and a count of 7 gives 1. The result is at most 60, so the cast cannot
  // overflow.
  const auto g = static_cast<std::int32_t>(std::gcd(tf.count, 60u));
  switch (tf.unit) {
    case core::TimeUnit::seconds: return plan_of(false, g, RithmicBarType::second, g, contract, 0, 0);
    case core::TimeUnit::minutes: return plan_of(false, std::int64_t{g} * 60, RithmicBarType::minute, g, contract, 0, 0);
    case core::TimeUnit::hours: return plan_of(false, 3600, RithmicBarType::minute, 60, contract, 0, 0);
    case core::TimeUnit::sessions: return plan_of(true, 86'400, RithmicBarType::daily, 1, contract, 0, 0);
  }
  return plan_of(false, 60, RithmicBarType::minute, 1, contract, 0, 0);
}

std::optional<std::string> cash_hours_check(std::int64_t bars, core::Timestamp now) {
  // Exactly 30,000 bars still pass at any hour; 30,001 are refused while the session is open.
  if (bars <= kCashHoursMaxBars) return std::nullopt;
  const auto calendar = core::SessionCalendar::us_equities;
  const auto session = core::session(calendar, core::trade_date(calendar, now));
  // The open is inclusive and the close exclusive, so a pull at the closing instant goes ahead. A
  // day without a session or regular hours never refuses.
  if (!session || !session->rth || now < session->rth->start || !(now < session->rth->end)) return std::nullopt;
  return fmt::format("this history pull needs up to {} rows; pulls over {} run outside US cash hours (after 16:00 ET)",
                     bars, kCashHoursMaxBars);
}

std::vector<core::Bar> finish_history_bars(std::vector<core::Bar> bars, const HistoryShape& shape) {
  // The sort is stable so that, among bars of equal time, the one gathered first comes first and
  // is the one unique keeps.
  std::stable_sort(bars.begin(), bars.end(), [](const core::Bar& a, const core::Bar& b) { return a.t < b.t; });
  bars.erase(std::unique(bars.begin(), bars.end(), [](const core::Bar& a, const core::Bar& b) { return a.t == b.t; }),
             bars.end());
  const bool sessions = shape.tf.unit == core::TimeUnit::sessions;
  // Must come before the roll-up, since a rolled-up bar could already mix regular and other hours.
  if (shape.regular_hours && !sessions) bars = core::keep_regular_session_bars(std::move(bars), shape.calendar);
  if (!(sessions && shape.tf.count == 1))
    bars = core::roll_up_bars(bars, shape.tf.count, bucket_unit(shape.tf.unit), shape.calendar);
  // Clipping looks at the start of the rolled-up bar, so a bar that begins before from is dropped
  // even if it reaches past it.
  std::erase_if(bars, [&](const core::Bar& b) {
    return (shape.from && b.t < *shape.from) || (shape.to && b.t > *shape.to);
  });
  // Drops from the front, the oldest bars: 700 bars with a limit of 500 lose the first 200. A
  // limit of 0 leaves none.
  if (shape.limit && bars.size() > *shape.limit) bars.erase(bars.begin(), bars.end() - static_cast<std::ptrdiff_t>(*shape.limit));
  return bars;
}

asio::awaitable<MarketResult<std::optional<core::Bar>>> forming_bar_from_history(std::shared_ptr<RithmicSession> session,
                                                                                 core::Timeframe tf,
                                                                                 RithmicContract contract,
                                                                                 core::Timestamp now) {
  const auto calendar = calendar_for_symbol(contract.symbol);
  const auto unit = bucket_unit(tf.unit);
  const core::Timestamp bar_start = core::bucket_start(calendar, now, tf.count, unit);
  const core::Timestamp span_start = core::bucket_span(calendar, now, tf.count, unit).start;
  const core::Timestamp anchor = core::bar_anchor(calendar, now);
  const std::int64_t minutes = core::floor_div(now.ns - anchor.ns, 60 * kNs);
  // Start of the minute holding now, counted from the anchor. For a 5-minute bar begun at 10:05
  // and now at 10:07:23, minute bars cover 10:05 to 10:07 and second bars the last 23 seconds.
  const core::Timestamp minute_start{anchor.ns + minutes * 60 * kNs};
  const core::Timestamp from = std::max(span_start, minute_start);
  const bool one_minute = tf.unit == core::TimeUnit::minutes && tf.count == 1;
  const bool one_second = tf.unit == core::TimeUnit::seconds && tf.count == 1;

  std::vector<core::Bar> bars;
  if (tf.unit != core::TimeUnit::seconds && !one_minute && span_start < minute_start) {
    auto minute_bars = co_await bar_replay(session, plan_of(false, 60, RithmicBarType::minute, 1, contract,
                                                            whole_seconds(span_start), whole_seconds(minute_start)));
    if (!minute_bars) co_return std::unexpected(std::move(minute_bars.error()));
    bars = std::move(*minute_bars);
  }
  if (!one_second) {
    const core::Timestamp seconds_from = tf.unit == core::TimeUnit::seconds ? span_start : from;
    // If both ends fall in the same whole second, the replay has an empty span and returns no
    // bars.
    if (seconds_from < now) {
      auto second_bars = co_await bar_replay(session, plan_of(false, 1, RithmicBarType::second, 1, contract,
                                                              whole_seconds(seconds_from), whole_seconds(now)));
      if (!second_bars) co_return std::unexpected(std::move(second_bars.error()));
      bars.insert(bars.end(), second_bars->begin(), second_bars->end());
    }
  }
  if (bars.empty()) co_return std::optional<core::Bar>();
  // Minute bars were added first, so with a stable sort they win over second bars of the same
  // time.
  std::stable_sort(bars.begin(), bars.end(), [](const core::Bar& a, const core::Bar& b) { return a.t < b.t; });
  bars.erase(std::unique(bars.begin(), bars.end(), [](const core::Bar& a, const core::Bar& b) { return a.t == b.t; }),
             bars.end());
  core::Bar seed = bars.front();
  for (std::size_t i = 1; i < bars.size(); ++i) seed.merge(bars[i]);
  // The first bar found may start later than the timeframe's bar when nothing traded at its
  // beginning, so the time is set to the bar's true start.
  seed.t = bar_start;
  co_return seed;
}

}  // namespace corvane::rithmic
