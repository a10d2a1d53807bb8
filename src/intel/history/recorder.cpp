/*
 * Turns live level snapshots into stored observations while passing them on unchanged. The
 * wrapping provider hands each successful answer or stream update to observe, which claims the
 * snapshot's time for its provider and instrument and then queues a job, or runs it at once when
 * there is no pool. The job resolves a series id per level, through a cache, and inserts the
 * observations together. A claim is made before the write and given back if the write fails;
 * claims and cached ids have a mutex each, and neither is held during a store call.
 */
#include "intel/history/recorder.hpp"

#include <boost/asio/post.hpp>
#include <spdlog/spdlog.h>

#include "async/task.hpp"
#include "core/json/json.hpp"

namespace corvane::intel::history {

namespace json = core::json;

// The source's field becomes the series' level name; the level's own key goes into the meta
// instead. All four meta keys are written, with null for an absent concept or short tag, so the
// object keeps one shape.
SeriesKey series_key_of(const core::Level& level) {
  SeriesKey key;
  key.vendor = level.source.vendor;
  key.package = level.source.package;
  key.level = level.source.field;
  key.instrument = level.instrument.str();
  key.label = level.label;
  key.endpoint = level.source.endpoint;
  key.basis = level.source.basis;
  json::Object meta{
      {"concept", level.concept_annotation ? json::to_value(*level.concept_annotation) : json::Value()},
      {"group", json::Value(level.group)},
      {"key", json::Value(level.key)},
      {"short", level.short_tag ? json::Value(*level.short_tag) : json::Value()},
  };
  key.meta = json::Value(std::move(meta));
  return key;
}

store::LevelObservationRow observation_of(const core::Level& level, std::string_view provider,
                                          core::Timestamp arrival) {
  store::LevelObservationRow row;
  row.as_of = level.source.as_of.ns;
  // Keeps known_at from falling before as_of when the vendor's clock runs ahead: a level stamped
  // 10:00:05 that arrives at 10:00:03 is known at 10:00:05, and one arriving at 10:00:07 at
  // 10:00:07.
  row.known_at = std::max(arrival.ns, level.source.as_of.ns);
  // A level without a price still gives a row: the value stays unset and the reason below can say
  // why.
  if (level.price) row.value = level.price->to_f64();
  if (level.native_price) row.native_value = level.native_price->to_f64();
  row.reason = level.unavailable_reason;
  if (level.source.conversion) row.conversion = json::to_value(*level.source.conversion);
  row.origin = "live";
  row.batch = std::string(provider);
  return row;
}

std::shared_ptr<LevelRecorder> LevelRecorder::make(store::Store db, std::shared_ptr<async::Clock> clock,
                                                   async::BlockingPool* pool) {
  // Shared ownership is required, because observe calls shared_from_this, which throws on an
  // object no shared_ptr owns.
  return std::make_shared<LevelRecorder>(Token{}, std::move(db), std::move(clock), pool);
}

LevelRecorder::LevelRecorder(Token, store::Store db, std::shared_ptr<async::Clock> clock, async::BlockingPool* pool)
    : repo_(std::move(db)), clock_(std::move(clock)), pool_(pool) {}

void LevelRecorder::observe(const std::string& provider, const core::IntelCapabilities& capabilities,
                            const protocol::LevelsUpdate& snapshot) {
  // Returns before claiming, so an empty snapshot does not block a later one with levels and the
  // same time.
  if (snapshot.levels.empty()) return;
  ClaimKey key{provider, snapshot.instrument.str()};
  std::optional<core::Timestamp> previous;
  {
    std::lock_guard lock(claims_mutex_);
    // Testing and claiming under one lock means that of two threads delivering the same snapshot,
    // one writes it and the other returns. Equal or older times are refused; the replaced time is
    // kept for a rollback.
    auto [it, inserted] = last_recorded_.try_emplace(key, snapshot.as_of);
    if (!inserted) {
      if (it->second >= snapshot.as_of) return;
      previous = it->second;
      it->second = snapshot.as_of;
    }
  }
  // The arrival is read now, not when the job runs, so waiting in the pool does not shift
  // known_at. The levels are copied because the caller keeps its snapshot.
  Job job{provider, capabilities.vendor, snapshot.levels, clock_->utc_now(), std::move(key), snapshot.as_of, previous};
  // Holding self keeps the recorder alive until a queued job has run.
  auto run = [self = shared_from_this(), job = std::move(job)] { self->write_job(job); };
  if (pool_) {
    boost::asio::post(pool_->executor(), std::move(run));
  } else {
    // The claims lock is already released here, which matters because write_job takes the same
    // non-recursive mutex when the write fails.
    run();
  }
}

void LevelRecorder::write_job(const Job& job) {
  auto written = record_snapshot(job.provider, job.vendor, job.levels, job.arrival);
  if (written) return;
  spdlog::warn("corvane_intel::history::recorder: could not record a levels snapshot; provider={} error={}",
               job.provider, written.error().to_string());
  std::lock_guard lock(claims_mutex_);
  auto it = last_recorded_.find(job.key);
  // If 10:00 fails after 10:01 was claimed, the newer claim stays; rolling it back would let 10:01
  // be accepted twice. Otherwise the earlier time returns, or the entry goes if there was none,
  // and 10:00 can be claimed again.
  if (it == last_recorded_.end() || it->second != job.claimed) return;  // a later claim stands
  if (job.previous) {
    it->second = *job.previous;
  } else {
    last_recorded_.erase(it);
  }
}

store::StoreResult<std::int64_t> LevelRecorder::series_id(const core::Level& level, core::Timestamp arrival) {
  // Label, endpoint, basis and meta are not part of the key, so a change in them does not reach
  // ensure_series while the id is cached.
  CacheKey key{level.source.vendor, level.source.package, level.source.field, level.instrument.str()};
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(cache_mutex_);
    if (auto it = series_cache_.find(key); it != series_cache_.end()) return it->second;
    // Read under the same lock as the miss, so a forget during the store call below shows up as a
    // different number. Two threads may miss together and both ask the store.
    generation = cache_generation_;
  }
  auto id = repo_.ensure_series(series_key_of(level), arrival.ns);
  if (!id) return id;
  std::lock_guard lock(cache_mutex_);
  // An id read before a forget may name a series that is gone: it is used once, not kept.
  if (generation == cache_generation_) series_cache_.insert_or_assign(std::move(key), *id);
  return id;
}

store::StoreResult<std::uint64_t> LevelRecorder::record_snapshot(const std::string& provider,
                                                                 const std::string& vendor,
                                                                 std::span<const core::Level> levels,
                                                                 core::Timestamp arrival) {
  std::vector<std::pair<std::int64_t, store::LevelObservationRow>> rows;
  rows.reserve(levels.size());
  for (const auto& level : levels) {
    // Ids are resolved for all levels before anything is inserted, so a failure here leaves no
    // observations of the snapshot behind.
    auto id = series_id(level, arrival);
    if (!id) return std::unexpected(std::move(id).error());
    rows.emplace_back(*id, observation_of(level, provider, arrival));
  }
  auto inserted = repo_.insert_observations(rows);
  if (!inserted) return std::unexpected(std::move(inserted).error());
  // A snapshot that added nothing new is not noted.
  if (inserted->first > 0) {
    if (auto noted = repo_.note_snapshot(provider, vendor, arrival.ns); !noted)
      return std::unexpected(std::move(noted).error());
  }
  return inserted->first;
}

void LevelRecorder::forget_series() {
  std::lock_guard lock(cache_mutex_);
  series_cache_.clear();
  // Clearing alone is not enough: a series_id call already in the store would put its old id back
  // afterwards. The new generation makes it drop that id.
  ++cache_generation_;
}

boost::asio::awaitable<IntelResult<protocol::LevelsUpdate>> RecordingProvider::levels(
    std::string instrument, std::optional<core::Timestamp> as_of) const {
  // Copied into the coroutine's frame before it first suspends, so the call can finish even if
  // this wrapper is destroyed meanwhile.
  auto inner = inner_;
  auto recorder = recorder_;
  auto answer = co_await inner->levels(std::move(instrument), as_of);
  // Errors are passed on without being recorded.
  if (answer) recorder->observe(inner->id(), inner->capabilities(), *answer);
  co_return answer;
}

boost::asio::awaitable<IntelResult<core::ConversionRecord>> RecordingProvider::conversion(
    std::string from, std::string instrument) const {
  auto inner = inner_;
  co_return co_await inner->conversion(std::move(from), std::move(instrument));
}

boost::asio::awaitable<IntelResult<HistoryDayFile>> RecordingProvider::fetch_history_day(
    std::string ticker, std::string package, core::CalendarDate day) const {
  auto inner = inner_;
  co_return co_await inner->fetch_history_day(std::move(ticker), std::move(package), day);
}

namespace {

// Copies a provider's stream to the one handed on, each update through the recorder
// first; ends when either side goes.
boost::asio::awaitable<void> copy_stream(LevelsStream from, async::MpscSender<protocol::LevelsUpdate> to,
                                         std::shared_ptr<LevelRecorder> recorder, std::string provider,
                                         core::IntelCapabilities capabilities) {
  for (;;) {
    auto next = co_await from.recv();
    auto* update = std::get_if<protocol::LevelsUpdate>(&next);
    if (!update) co_return;
    // Has to precede send, which moves the update away; an update whose receiver has gone is
    // therefore still recorded.
    recorder->observe(provider, capabilities, *update);
    if (!to.send(std::move(*update))) co_return;
  }
}

}  // namespace

IntelResult<LevelsStream> RecordingProvider::stream(const std::string& instrument) const {
  auto opened = inner_->stream(instrument);
  // A failed opening, or a wrapper without an executor, returns the inner result untouched.
  if (!opened || !executor_) return opened;
  auto [sender, receiver] = async::make_mpsc<protocol::LevelsUpdate>();
  // The task owns the stream, the sender and the recorder, and takes the id and capabilities as
  // they are now, so it does not depend on this wrapper's lifetime.
  async::spawn(*executor_,
               copy_stream(std::move(*opened), std::move(sender), recorder_, inner_->id(), inner_->capabilities()),
               "level recording stream")
      .detach();
  // A structured binding is not moved implicitly on return, so the move must be written out.
  return std::move(receiver);
}

}  // namespace corvane::intel::history
