// Opening a replay of a saved day: the day cache, the load on the blocking pool,
// the bars stored around the day and the start time.
#include <exception>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "market/market_router.hpp"
#include "market/replay/replays.hpp"
#include "market/pull/pull_messages.hpp"
#include "market/replay/replay_messages.hpp"

namespace corvane::market {

namespace {

// The series the bars are read under, for the blocks and the coverage alike. The covered bars are
// dropped minute by minute and the bar feed merges one-minute bars, so a coarser series would not
// fit either step.
constexpr std::string_view kBarSeries = "1m";

// What the blocking job hands back in one piece, so the coroutine fills the day only after the
// wait.
struct StoredAround {
  std::vector<core::Bar> bars;
  EarlierBars earlier = EarlierMissing{};
};

// The stored bars of the session the saved prints do not cover, and how far
// those before the day reach. Blocks on the bar store.
StoredAround read_stored_around(const store::BarStore& bars, const SeriesKey& key, core::SessionCalendar calendar,
                                core::CalendarDate date, std::int64_t from, std::int64_t to,
                                const std::vector<TimeSpan>& spans) {
  StoredAround out;
  const store::BarKey bar_key{key.source, key.instrument, kBarSeries};
  // The read starts before the day, to give it earlier bars, and ends with it. Minutes the spans
  // cover are dropped because the bar feed builds those from the prints; keeping them would count
  // the same trades twice.
  if (auto read = bars.read_blocks(bar_key, earlier_bars_start(calendar, date, from), to)) {
    out.bars = drop_covered_minutes(std::move(*read), spans);
  } else {
    spdlog::warn("corvane_market::replay: {} error={} contract={}", replay_text::kBarStoreFailed,
                 read.error().to_string(), key.instrument);
  }
  auto covered = bars.coverage(bar_key);
  // Runs even when the bars could not be read. A failed coverage read counts as an empty list of
  // covered spans.
  out.earlier = latest_uncovered_stretch(calendar, date, from, covered ? *covered : std::vector<TimeSpan>{});
  return out;
}

}  // namespace

std::shared_ptr<const ReplayDay> Replays::cached_day(const DayKey& key) {
  std::lock_guard lock(days_mutex_);
  auto it = days_.find(key);
  // The link is weak: a day whose last holder let it go gives null here, just like one never
  // loaded, and the caller loads it again.
  return it == days_.end() ? nullptr : it->second.lock();
}

void Replays::cache_day(const DayKey& key, const std::shared_ptr<const ReplayDay>& day) {
  std::lock_guard lock(days_mutex_);
  // Dead links are dropped on each insert, so the map does not grow with days nobody holds any
  // more.
  std::erase_if(days_, [](const auto& entry) { return entry.second.expired(); });
  days_[key] = day;
}

boost::asio::awaitable<MarketResult<std::shared_ptr<const ReplayDay>>> Replays::load_day(const ReplayOpen& request) {
  if (!saved_ || !saved_->ticks() || !pool_)
    co_return std::unexpected(MarketError::unavailable(std::string(pull_text::kNoSavedTrades)));
  const auto key = saved_series_key(request.source, request.contract);
  auto day = std::make_shared<ReplayDay>();
  // Taken before the load starts and stored in the day, so it is held while the prints are read
  // and for as long as any replay keeps the day.
  day->pin = saved_->day_state_for(key, request.trade_date);
  auto ticks = saved_->ticks();
  const auto date = request.trade_date;
  // Captures by value: the job runs on another thread and must not refer to this coroutine's
  // locals.
  auto load = [ticks, key, date] { return load_replay_day(*ticks, key, date); };
  // Only a placeholder: the try either overwrites it or leaves through the catch.
  MarketResult<LoadedReplayDay> loaded = std::unexpected(MarketError::unavailable(""));
  try {
    loaded = co_await async::spawn_blocking(*pool_, std::move(load));
  } catch (const std::exception& e) {
    co_return std::unexpected(MarketError::unavailable(e.what()));
  }
  if (!loaded) co_return std::unexpected(std::move(loaded.error()));

  // The contract kept with the saved day wins. Only a day without one needs the router, and so a
  // live connection.
  if (loaded->contract) {
    day->instrument = std::move(loaded->contract->first);
    day->spec = std::move(loaded->contract->second);
  } else {
    auto router = router_.lock();
    if (!router) co_return std::unexpected(MarketError::unavailable("no market-data connection is configured"));
    auto id = core::InstrumentId::parse(request.contract);
    if (!id) co_return std::unexpected(MarketError::invalid_request(id.error().message()));
    auto instrument = co_await router->instrument(*id);
    if (!instrument) co_return std::unexpected(std::move(instrument.error()));
    auto spec = co_await router->contract_details(request.contract);
    if (!spec) co_return std::unexpected(std::move(spec.error()));
    // Kept for the next load of this series, which then needs no router. Must come before the spec
    // is moved into the day below.
    saved_->keep_saved_contract(key, *spec);
    day->instrument = std::move(*instrument);
    day->spec = std::move(*spec);
  }
  day->prints = std::move(loaded->prints);
  day->spans = std::move(loaded->spans);
  // The day runs from the start of the first span to the end of the last, so gaps between spans
  // lie inside it.
  day->from = day->spans.front().first;
  day->to = day->spans.back().second;
  day->trade_date = request.trade_date;
  day->source = request.source;
  day->contract = request.contract;
  // Needs the spec, so it follows the contract branch; the stored-bar read below uses it.
  day->calendar = day->spec.sessions;
  day->bar_store = bars_;
  if (bars_) {
    auto bars = bars_;
    auto read = [bars, key, calendar = day->calendar, date, from = day->from, to = day->to, spans = day->spans] {
      return read_stored_around(*bars, key, calendar, date, from, to, spans);
    };
    // Stored bars are an extra: when this job throws, the day still opens with its own prints, and
    // only a warning is logged.
    try {
      auto around = co_await async::spawn_blocking(*pool_, std::move(read));
      day->stored_bars = std::move(around.bars);
      day->earlier = around.earlier;
    } catch (const std::exception& e) {
      spdlog::warn("corvane_market::replay: {} error={} contract={}", replay_text::kBarStoreFailed, e.what(),
                   request.contract);
    }
  }
  // From here on the day is shared as const between replays and feeds without a lock, so every
  // field must be set before this line.
  co_return std::shared_ptr<const ReplayDay>(std::move(day));
}

boost::asio::awaitable<MarketResult<ReplayState>> Replays::open_day(ReplayOpen request) {
  const DayKey key{request.source, request.contract, request.trade_date};
  // The returned pointer keeps a cached day alive until the new replay holds it. Two replays of
  // one day then share its prints.
  auto day = cached_day(key);
  if (!day) {
    auto loaded = co_await load_day(request);
    if (!loaded) co_return std::unexpected(std::move(loaded.error()));
    day = std::move(*loaded);
    cache_day(key, day);
  }
  const std::int64_t start = request.start ? *request.start : replay_default_start(*day);
  // A speed out of range is limited here, not refused; create takes the speed as given.
  const auto speed = std::clamp(request.speed, ReplayClock::kMinSpeed, ReplayClock::kMaxSpeed);
  auto replay = create(std::move(day), start, speed, request.playing);
  if (!replay) co_return std::unexpected(std::move(replay.error()));
  co_return (*replay)->state(clock_->now());
}

}  // namespace corvane::market
