#pragma once
// The live level recorder: every levels snapshot a connected provider delivers is kept in
// level history (store/levels_repo.hpp) as one observation per level and vendor time,
// beside the live feed and never holding it up.
//
// `observe` is all the feed pays: one lookup and one insertion in the map of the last
// snapshot claimed per (provider, instrument), under a mutex, and a job handed to the
// blocking pool. Only a snapshot whose `asOf` is later than the last one claimed for its
// key is written; a job that fails logs "could not record a levels snapshot" and gives
// its claim back, so a later delivery of the same snapshot is written again.
//
// Series ids are cached by (vendor, package, level, instrument) as the level carries
// them. `forget_series` empties that cache: an undone import may delete a series, and
// SQLite may hand its id to the next series created.
//
// `RecordingProvider` is the hub's wrapping step: it forwards the ten operations of the
// provider inside it and hands every snapshot that `levels` answers, and every update a
// stream yields, to the recorder on its way.
//
// Threading: safe from any thread. The two mutexes are never held together, nor across a
// store call. Write jobs run on the blocking pool, several at once; without a pool they
// run on the calling thread.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "core/capabilities.hpp"
#include "core/levels.hpp"
#include "intel/hub/intel_provider.hpp"
#include "protocol/topics.hpp"
#include "store/levels_repo.hpp"
#include "store/store.hpp"

namespace corvane::intel::history {

// A series as the store is asked to ensure it.
using SeriesKey = store::NewLevelSeries;

// The series of one live level: the source's vendor, package and field, the level's
// instrument and label, the source's endpoint and basis, and the meta
// {concept, group, key, short}.
SeriesKey series_key_of(const core::Level& level);
// The observation of one live level, delivered by `provider` and arrived at `arrival`.
store::LevelObservationRow observation_of(const core::Level& level, std::string_view provider,
                                          core::Timestamp arrival);

class LevelRecorder : public std::enable_shared_from_this<LevelRecorder> {
 public:
  // `pool` (none: every job runs on the calling thread) outlives the recorder's jobs.
  static std::shared_ptr<LevelRecorder> make(store::Store db, std::shared_ptr<async::Clock> clock,
                                             async::BlockingPool* pool);

  // Never fails and never waits on the database.
  void observe(const std::string& provider, const core::IntelCapabilities& capabilities,
               const protocol::LevelsUpdate& snapshot);
  // Writes one snapshot's levels; answers how many observations were new.
  store::StoreResult<std::uint64_t> record_snapshot(const std::string& provider, const std::string& vendor,
                                                    std::span<const core::Level> levels,
                                                    core::Timestamp arrival);
  void forget_series();

  // Private to make(); public for std::make_shared.
  struct Token {};
  LevelRecorder(Token, store::Store db, std::shared_ptr<async::Clock> clock, async::BlockingPool* pool);

 private:
  using ClaimKey = std::pair<std::string, std::string>;  // provider, instrument
  using CacheKey = std::tuple<std::string, std::string, std::string, std::string>;
  struct Job {
    std::string provider;
    std::string vendor;
    std::vector<core::Level> levels;
    core::Timestamp arrival;
    ClaimKey key;
    core::Timestamp claimed;
    std::optional<core::Timestamp> previous;
  };
  void write_job(const Job& job);
  store::StoreResult<std::int64_t> series_id(const core::Level& level, core::Timestamp arrival);

  store::LevelsRepo repo_;
  std::shared_ptr<async::Clock> clock_;
  async::BlockingPool* pool_;

  std::mutex claims_mutex_;
  std::map<ClaimKey, core::Timestamp> last_recorded_;

  std::mutex cache_mutex_;
  std::map<CacheKey, std::int64_t> series_cache_;
  std::uint64_t cache_generation_ = 0;  // under cache_mutex_; moves on with every forget
};

class RecordingProvider final : public IntelProvider {
 public:
  // `executor` runs the task that copies a stream through the recorder; without one a
  // stream is handed on unrecorded.
  RecordingProvider(std::shared_ptr<IntelProvider> inner, std::shared_ptr<LevelRecorder> recorder,
                    std::optional<boost::asio::any_io_executor> executor = std::nullopt)
      : inner_(std::move(inner)), recorder_(std::move(recorder)), executor_(std::move(executor)) {}

  std::string id() const override { return inner_->id(); }
  std::string name() const override { return inner_->name(); }
  core::IntelCapabilities capabilities() const override { return inner_->capabilities(); }
  core::ProviderHealth health() const override { return inner_->health(); }
  boost::asio::awaitable<IntelResult<protocol::LevelsUpdate>> levels(
      std::string instrument, std::optional<core::Timestamp> as_of) const override;
  boost::asio::awaitable<IntelResult<core::ConversionRecord>> conversion(std::string from,
                                                                       std::string instrument) const override;
  IntelResult<LevelsStream> stream(const std::string& instrument) const override;
  async::Duration poll_every() const override { return inner_->poll_every(); }
  std::optional<intel::io::LevelSourceInfo> source_info() const override { return inner_->source_info(); }
  boost::asio::awaitable<IntelResult<HistoryDayFile>> fetch_history_day(std::string ticker, std::string package,
                                                                       core::CalendarDate day) const override;

  const std::shared_ptr<IntelProvider>& inner() const { return inner_; }

 private:
  std::shared_ptr<IntelProvider> inner_;
  std::shared_ptr<LevelRecorder> recorder_;
  std::optional<boost::asio::any_io_executor> executor_;
};

}  // namespace corvane::intel::history
