#include "market/replay/replays.hpp"

#include <algorithm>
#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "core/instrument.hpp"
#include "market/market_router.hpp"

namespace corvane::market {

void OpenReplay::control(async::MonoTime now, std::optional<bool> play, std::optional<std::uint32_t> speed) {
  clock_.modify([&](ReplayClock& c) { c.update(now, play, speed); });
}

ReplayState OpenReplay::state(async::MonoTime now) const {
  const auto c = clock_.get();
  ReplayState s;
  s.instrument = id_;
  s.contract = description_->contract;
  s.source = description_->source;
  s.trade_date = description_->trade_date;
  s.from = description_->from;
  s.to = description_->to;
  s.earlier = description_->earlier;
  s.speed = c.speed;
  if (c.playing) {
    // The unclamped time tells whether the clock still runs.
    auto unbounded = c;
    unbounded.end = std::numeric_limits<std::int64_t>::max();
    const auto reached = unbounded.now(now);
    s.cursor = std::min(reached, c.end);
    s.playing = reached < c.end;
  } else {
    s.cursor = c.cursor;
  }
  return s;
}

std::size_t OpenReplay::first_print_index(async::MonoTime now) const {
  const auto t = clock_.get().now(now);
  const auto& prints = description_->prints;
  return static_cast<std::size_t>(
      std::partition_point(prints.begin(), prints.end(), [&](const StoredPrint& p) { return p.t < t; }) -
      prints.begin());
}

std::string Replays::replay_id(std::string_view contract, std::uint32_t n) {
  const auto dot = contract.find('.');
  if (dot == std::string_view::npos) return fmt::format("{}-R{}", contract, n);
  return fmt::format("{}-R{}{}", contract.substr(0, dot), n, contract.substr(dot));
}

MarketResult<std::shared_ptr<OpenReplay>> Replays::get(std::string_view id) const {
  std::shared_lock lock(mutex_);
  auto it = open_.find(std::string(id));
  if (it == open_.end()) return std::unexpected(MarketError::unknown_instrument(fmt::format("{} is no open replay", id)));
  return it->second;
}

MarketResult<std::shared_ptr<OpenReplay>> Replays::open(std::shared_ptr<const ReplayDescription> description,
                                                        std::int64_t time, std::uint32_t speed, bool playing) {
  if (!description) return std::unexpected(MarketError::invalid_request("no saved day to replay"));
  const auto n = numbers_.fetch_add(1) + 1;
  ReplayClock clock;
  clock.base = clock_->now();
  clock.cursor = std::clamp(time, description->from, std::max(description->from, description->to));
  clock.end = description->to;
  clock.speed = std::clamp(speed, ReplayClock::kMinSpeed, ReplayClock::kMaxSpeed);
  clock.playing = playing;
  auto replay = std::make_shared<OpenReplay>(replay_id(description->contract, n), std::move(description), clock);
  std::unique_lock lock(mutex_);
  open_[replay->id()] = replay;
  return replay;
}

MarketResult<ReplayState> Replays::control(std::string_view id, std::optional<bool> playing,
                                           std::optional<std::uint32_t> speed) {
  auto replay = get(id);
  if (!replay) return std::unexpected(std::move(replay.error()));
  const auto now = clock_->now();
  (*replay)->control(now, playing, speed);
  return (*replay)->state(now);
}

MarketResult<ReplayState> Replays::jump(std::string_view id, std::int64_t time) {
  auto replay = get(id);
  if (!replay) return std::unexpected(std::move(replay.error()));
  const auto now = clock_->now();
  const auto before = (*replay)->state(now);
  auto moved = open((*replay)->description(), time, before.speed, before.playing);
  if (!moved) return std::unexpected(std::move(moved.error()));
  remove(id);
  return (*moved)->state(now);
}

bool Replays::remove(std::string_view id) {
  std::shared_ptr<OpenReplay> gone;  // released after the lock
  std::unique_lock lock(mutex_);
  auto it = open_.find(std::string(id));
  if (it == open_.end()) return false;
  gone = std::move(it->second);
  open_.erase(it);
  return true;
}

std::vector<ReplayState> Replays::states() const {
  std::vector<std::shared_ptr<OpenReplay>> replays;
  {
    std::shared_lock lock(mutex_);
    for (const auto& [_, r] : open_) replays.push_back(r);
  }
  const auto now = clock_->now();
  std::vector<ReplayState> out;
  for (const auto& r : replays) out.push_back(r->state(now));
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.instrument < b.instrument; });
  return out;
}

boost::asio::awaitable<MarketResult<core::Instrument>> Replays::instrument(core::InstrumentId id) {
  auto replay = get(id.str());
  if (!replay) co_return std::unexpected(std::move(replay.error()));
  co_return std::unexpected(MarketError::unsupported(fmt::format("{} offers no instrument details for {}", kId, id.str())));
}

boost::asio::awaitable<MarketResult<std::optional<core::Instrument>>> Replays::contract_instrument(
    core::ExchangeContract) {
  co_return std::nullopt;
}

StoreResult<std::vector<ReplayDays>> Replays::list_days() const {
  std::vector<ReplayDays> out;
  if (!ticks_) return out;
  auto series = ticks_->summary();
  if (!series) return std::unexpected(std::move(series.error()));
  for (const auto& s : *series) {
    if (!core::InstrumentId::parse(s.instrument)) continue;
    auto coverage = ticks_->coverage(store::TickKey{s.source, s.instrument});
    if (!coverage) return std::unexpected(std::move(coverage.error()));
    out.push_back({s.instrument, s.source, day_extents(*coverage)});
  }
  return out;
}

void install_replay_provider(MarketRouter& router, const std::shared_ptr<Replays>& replays) {
  router.set_replay_provider(replays, [weak = std::weak_ptr<Replays>(replays)](std::string_view id) {
    auto held = weak.lock();
    return held && held->contains(id);
  });
}

}  // namespace corvane::market
