#include "market/replay/replay_day.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/bar_buckets.hpp"
#include "core/calendar.hpp"

namespace corvane::market {

std::optional<core::ExchangeContract> contract_as_of_today(const core::Instrument& instrument,
                                                           const core::WallClock& clock) {
  const auto year = core::now_ns(clock).utc().ymd().year();
  return core::ExchangeContract::of_instrument(instrument, static_cast<std::int32_t>(static_cast<int>(year)));
}

std::int64_t replay_start_time(core::SessionCalendar calendar, core::CalendarDate trade_date, std::int64_t t) {
  constexpr std::int64_t kMinute = 60'000'000'000;
  const std::int64_t anchor = core::bar_anchor(calendar, core::Timestamp{t}).ns;
  const std::int64_t diff = t - anchor;
  std::int64_t q = diff / kMinute;
  if (diff % kMinute != 0 && diff < 0) --q;
  const std::int64_t minute = anchor + q * kMinute;
  if (const auto s = core::session(calendar, trade_date)) return std::min(minute, s->open.ns);
  return minute;
}

std::expected<ReplayDay, std::string> load_replay_day(const SavedSeries& series, core::CalendarDate trade_date) {
  const auto key = series.key.tick();
  auto days = series.ticks->coverage(key);
  if (!days) return std::unexpected(days.error().to_string());
  const auto day = std::find_if(days->begin(), days->end(), [&](const store::DayCoverage& d) {
    return d.date == trade_date;
  });
  if (day == days->end() || day->spans.empty()) {
    return std::unexpected(fmt::format("no saved trades of {} on {}", series.key.instrument, trade_date));
  }
  auto prints = series.ticks->read_blocks(key, day->spans.front().first, day->spans.back().second);
  if (!prints) return std::unexpected(prints.error().to_string());
  ReplayDay out{std::move(*prints), std::move(day->spans), std::nullopt};
  // A contract that cannot be read leaves the replay without one; the prints
  // still play.
  if (auto contract = read_saved_contract(*series.ticks, key)) out.contract = std::move(*contract);
  return out;
}

}  // namespace corvane::market
