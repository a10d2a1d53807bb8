/*
 * Loads one saved trade date from the tick store and works out the times and bar ranges needed to
 * open it as a replay. The date's coverage decides whether it exists and which range of prints is
 * read. The other functions are calculations on half-open time ranges, so spans that merely touch
 * do not overlap, and several depend on spans and prints being in time order.
 */
#include "market/replay/replay_day.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/bar_buckets.hpp"
#include "core/calendar.hpp"
#include "market/history/history_spans.hpp"
#include "market/replay/replay_messages.hpp"

namespace corvane::market {

std::optional<core::ExchangeContract> contract_as_of_today(const core::Instrument& instrument,
                                                           const async::Clock& clock) {
  const auto year = clock.utc_now().utc().ymd().year();
  return core::ExchangeContract::of_instrument(instrument, static_cast<std::int32_t>(static_cast<int>(year)));
}

std::int64_t earlier_bars_start(core::SessionCalendar calendar, core::CalendarDate trade_date, std::int64_t t) {
  const std::int64_t anchor = core::bar_anchor(calendar, core::Timestamp{t}).ns;
  const std::int64_t diff = t - anchor;
  std::int64_t q = diff / kReplayMinuteNs;
  // Integer division truncates toward zero, so a negative difference needs one step down to become
  // a floor. At 90 s before the anchor, q goes from -1 to -2 and the minute starts 120 s before
  // it.
  if (diff % kReplayMinuteNs != 0 && diff < 0) --q;
  const std::int64_t minute = anchor + q * kReplayMinuteNs;
  if (const auto s = core::session(calendar, trade_date)) return std::min(minute, s->open.ns);
  return minute;
}

std::vector<core::Bar> drop_covered_minutes(std::vector<core::Bar> bars, const std::vector<TimeSpan>& spans) {
  std::erase_if(bars, [&](const core::Bar& b) {
    const std::int64_t end = b.t.ns > INT64_MAX - kReplayMinuteNs ? INT64_MAX : b.t.ns + kReplayMinuteNs;
    return std::any_of(spans.begin(), spans.end(), [&](const TimeSpan& s) { return b.t.ns < s.second && s.first < end; });
  });
  return bars;
}

EarlierBars latest_uncovered_stretch(core::SessionCalendar calendar, core::CalendarDate trade_date, std::int64_t t,
                                     const std::vector<TimeSpan>& covered) {
  if (std::none_of(covered.begin(), covered.end(), [&](const TimeSpan& s) { return s.first < t; }))
    return EarlierMissing{};
  // Without a previous session the window stays empty, no hole is found and the result is
  // EarlierWhole.
  std::int64_t start = t;
  if (auto before = core::session(calendar, core::previous_trade_date(calendar, trade_date)))
    start = std::min(t, before->open.ns);
  // The holes of [start, t), oldest first.
  std::vector<TimeSpan> holes;
  // Everything before at is either covered or already recorded as a hole. For a window of 0 to 100
  // and spans 10 to 40 and 60 to 90, the holes are 0 to 10, 40 to 60 and 90 to 100.
  std::int64_t at = start;
  for (const auto& s : covered) {
    if (s.second <= at) continue;
    if (s.first >= t) break;
    if (s.first > at) holes.emplace_back(at, std::min(s.first, t));
    at = std::max(at, s.second);
    if (at >= t) break;
  }
  if (at < t) holes.emplace_back(at, t);
  // Walks from the newest hole back and skips those without a trading minute, such as a closed
  // market.
  for (auto it = holes.rbegin(); it != holes.rend(); ++it)
    if (trading_minutes_between(calendar, it->first, it->second) > 0) return EarlierGap{it->first, it->second};
  return EarlierWhole{};
}

MarketResult<LoadedReplayDay> load_replay_day(const store::TickStore& ticks, const SeriesKey& key,
                                              core::CalendarDate trade_date) {
  const auto tick = key.tick();
  auto days = ticks.coverage(tick);
  if (!days) return std::unexpected(MarketError::unavailable(days.error().to_string()));
  const auto day = std::find_if(days->begin(), days->end(), [&](const store::DayCoverage& d) { return d.date == trade_date; });
  if (day == days->end() || day->spans.empty())
    return std::unexpected(
        MarketError::invalid_request(fmt::format(fmt::runtime(replay_text::kNoSavedDay), key.instrument, trade_date)));
  // The first start and last end bound the whole date only because the spans are in start order.
  auto prints = ticks.read_blocks(tick, day->spans.front().first, day->spans.back().second);
  if (!prints) return std::unexpected(MarketError::unavailable(prints.error().to_string()));
  LoadedReplayDay out{std::move(*prints), std::move(day->spans), std::nullopt};
  auto contract = read_saved_contract(ticks, tick);
  if (!contract) return std::unexpected(MarketError::unavailable(contract.error().to_string()));
  out.contract = std::move(*contract);
  return out;
}

std::size_t ReplayDay::prints_before(std::int64_t t) const {
  // The binary search relies on prints being in time order. A print exactly at t is not counted,
  // so it belongs to what is still to play.
  return static_cast<std::size_t>(
      std::partition_point(prints.begin(), prints.end(), [&](const StoredPrint& p) { return p.t < t; }) -
      prints.begin());
}

std::int64_t replay_default_start(const ReplayDay& day) {
  if (auto s = core::session(day.calendar, day.trade_date); s && s->rth) {
    const std::int64_t open = s->rth->start.ns;
    if (day.from <= open && open < day.to) return open;
  }
  return day.from;
}

}  // namespace corvane::market
