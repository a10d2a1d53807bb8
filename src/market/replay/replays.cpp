/*
 * Keeps the open replays in a map by id and works out where each one stands. A replay's position
 * is not stored as it moves: its clock cell is read and the time computed whenever a state is
 * asked for. Callers fetch a shared pointer under the map's lock and then work on the replay
 * without it, so a replay closed meanwhile stays valid for them. Changing play or speed edits the
 * clock in place, while moving to another time opens a new replay and closes the old one, so the
 * old one's feeds end instead of running backwards.
 */
#include "market/replay/replays.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/instrument.hpp"
#include "market/market_router.hpp"
#include "market/replay/replay_messages.hpp"

namespace corvane::market {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// The unbounded time of a playing clock, to tell whether it still runs.
std::int64_t unbounded_time(ReplayClock c, async::MonoTime now) {
  // The clock came in by value, so lifting its end here leaves the replay's own clock as it was.
  c.end = kMax;
  return c.now(now);
}

}  // namespace

Replay::Replay(std::string id, std::shared_ptr<const ReplayDay> day, ReplayClock clock)
    : id_(std::move(id)), day_(std::move(day)), clock_(clock) {
  // Starts from full copies of the saved contract and then replaces only what identifies it, so
  // sessions and the other contract terms stay those of the saved day.
  instrument_ = day_->instrument;
  spec_ = day_->spec;
  if (auto parsed = core::InstrumentId::parse(id_)) {
    instrument_.id = *parsed;
    spec_.instrument = *parsed;
    instrument_.symbol = std::string(parsed->symbol());
  }
  std::string saved_symbol = day_->instrument.symbol;
  // Without a symbol, the contract up to its first dot stands in: "NQZ6.CME" gives "NQZ6". With no
  // dot, find answers npos and substr keeps the whole text.
  if (saved_symbol.empty()) saved_symbol = day_->contract.substr(0, day_->contract.find('.'));
  instrument_.name = fmt::format(fmt::runtime(replay_text::kReplayName), saved_symbol, day_->trade_date);
}

void Replay::control(async::MonoTime now, std::optional<bool> play, std::optional<std::uint32_t> speed) {
  // The update runs inside the cell, so two controls at once cannot overwrite each other's change
  // with an older copy.
  clock_.modify([&](ReplayClock& c) { c.update(now, play, speed); });
}

ReplayState Replay::state(async::MonoTime now) const {
  // One copy serves the whole answer, so speed, cursor and playing belong together even if a
  // control runs meanwhile.
  const auto c = clock_.get();
  ReplayState s;
  s.instrument = id_;
  s.contract = day_->contract;
  s.source = day_->source;
  s.trade_date = day_->trade_date;
  s.from = day_->from;
  s.to = day_->to;
  s.earlier = day_->earlier;
  s.speed = c.speed;
  if (c.playing) {
    // With an end of 1000, a clock that would have reached 1200 reports cursor 1000 and not
    // playing; exactly 1000 also counts as ended.
    const auto reached = unbounded_time(c, now);
    s.cursor = std::min(reached, c.end);
    s.playing = reached < c.end;
  } else {
    s.cursor = c.cursor;
  }
  return s;
}

std::size_t Replay::prints_played(async::MonoTime now) const { return day_->prints_before(clock_.get().now(now)); }

Replays::Replays(std::shared_ptr<SavedTrades> saved, std::shared_ptr<const store::BarStore> bars,
                 std::shared_ptr<async::Clock> clock, async::BlockingPool* pool)
    : saved_(std::move(saved)), bars_(std::move(bars)), clock_(std::move(clock)), pool_(pool) {}

std::string Replays::replay_id(std::string_view contract, std::uint32_t n) {
  const auto dot = contract.find('.');
  if (dot == std::string_view::npos) return fmt::format("{}-R{}", contract, n);
  // The number goes before the first dot, so what follows it stays whole: "A.B.CME" with 2 gives
  // "A-R2.B.CME".
  return fmt::format("{}-R{}{}", contract.substr(0, dot), n, contract.substr(dot));
}

MarketResult<std::shared_ptr<Replay>> Replays::create(std::shared_ptr<const ReplayDay> day, std::int64_t start,
                                                      std::uint32_t speed, bool playing) {
  if (!day) return std::unexpected(MarketError::invalid_request("no saved day to replay"));
  // fetch_add answers the old value, hence the one added: the first number is 1. One counter
  // serves all contracts, so the number alone already tells two replays apart.
  const auto n = numbers_.fetch_add(1) + 1;
  const auto text = replay_id(day->contract, n);
  auto id = core::InstrumentId::parse(text);
  if (!id) return std::unexpected(MarketError::invalid_request(id.error().message()));
  ReplayClock clock;
  clock.base = clock_->now();
  // For a day from 100 to 500, a start of 700 becomes 500 and 20 becomes 100. The inner max keeps
  // the upper bound from falling below the lower, which std::clamp does not allow.
  clock.cursor = std::clamp(start, day->from, std::max(day->from, day->to));
  clock.end = day->to;
  clock.speed = speed;
  clock.playing = playing;
  auto replay = std::make_shared<Replay>(id->str(), std::move(day), clock);
  std::shared_ptr<Replay> replaced;  // released after the lock
  {
    std::unique_lock lock(mutex_);
    // Creates an empty slot for a new id, so usually nothing is replaced.
    auto& slot = open_[replay->id()];
    replaced = std::move(slot);
    slot = replay;
  }
  return replay;
}

MarketResult<std::shared_ptr<Replay>> Replays::get(std::string_view id) const {
  std::shared_lock lock(mutex_);
  auto it = open_.find(std::string(id));
  if (it == open_.end()) return std::unexpected(MarketError::unknown_instrument(fmt::format(fmt::runtime(replay_text::kNoOpenReplay), id)));
  return it->second;
}

bool Replays::contains(std::string_view id) const {
  std::shared_lock lock(mutex_);
  return open_.contains(std::string(id));
}

bool Replays::close(std::string_view id) {
  std::shared_ptr<Replay> gone;  // released after the lock
  std::unique_lock lock(mutex_);
  auto it = open_.find(std::string(id));
  if (it == open_.end()) return false;
  gone = std::move(it->second);
  open_.erase(it);
  lock.unlock();
  return true;
}

std::vector<ReplayState> Replays::list() const {
  std::vector<ReplayState> out;
  {
    std::shared_lock lock(mutex_);
    // One reading for all replays, so their cursors refer to the same moment.
    const auto now = clock_->now();
    for (const auto& [_, r] : open_) out.push_back(r->state(now));
  }
  // The hash map has no stable order.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.instrument < b.instrument; });
  return out;
}

MarketResult<ReplayState> Replays::control(std::string_view id, std::optional<bool> playing,
                                           std::optional<std::uint32_t> speed) {
  auto replay = get(id);
  if (!replay) return std::unexpected(std::move(replay.error()));
  // The same reading drives the change and the answer, so the state shows the replay at the moment
  // of the change.
  const auto now = clock_->now();
  (*replay)->control(now, playing, speed);
  return (*replay)->state(now);
}

MarketResult<ReplayState> Replays::jump(std::string_view id, std::int64_t at) {
  auto replay = get(id);
  if (!replay) return std::unexpected(std::move(replay.error()));
  const auto now = clock_->now();
  const auto c = (*replay)->clock();
  // A clock that ran past its end still says playing. Testing the reached time makes a jump back
  // from the end open paused, matching the state shown before it.
  const bool keep_playing = c.playing && unbounded_time(c, now) < c.end;
  auto moved = create((*replay)->day(), at, c.speed, keep_playing);
  if (!moved) return std::unexpected(std::move(moved.error()));
  // Removes only the registry's hold; the local pointer keeps the old replay, and so its feeds,
  // until this method returns.
  close(id);
  return (*moved)->state(now);
}

void install_replay_provider(MarketRouter& router, const std::shared_ptr<Replays>& replays) {
  // The callback holds the registry weakly and so does not keep it alive by itself. Once the
  // registry is gone it claims no id.
  router.set_replay_provider(replays, [weak = std::weak_ptr<Replays>(replays)](std::string_view id) {
    auto held = weak.lock();
    return held && held->contains(id);
  });
}

}  // namespace corvane::market
