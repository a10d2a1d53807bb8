#pragma once
// HistoryContext: the bar history state shared by every read of one runtime: the
// bar store, the clock, the history notices (a series gained stored bars), the
// per-series read locks through which reads of one series take turns at filling
// its gaps, the tail-fetch locks and the cache of live tails, and the series whose
// bars from before their contract could trade were already purged in this run.
// The runtime builds it once when it has a bar store and installs it in the market
// router, which sends every bar read through it.
//
// Threading: safe from any thread. Each map sits behind its own mutex, held only
// for a lookup or a change, never across a wait.
#include <atomic>
#include <chrono>
#include <compare>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "async/blocking.hpp"
#include "async/broadcast.hpp"
#include "async/clock.hpp"
#include "async/mutex.hpp"
#include "async/task.hpp"
#include "async/watch.hpp"
#include "core/bars.hpp"
#include "core/timeframe.hpp"
#include "market/history/history_spans.hpp"
#include "market/market_router.hpp"
#include "store/market_stores.hpp"

namespace corvane::market {

// The identity of one stored series.
struct HistoryKey {
  std::string source;      // the connection's id
  std::string instrument;  // the instrument text as asked
  std::int64_t tradable_from = INT64_MIN;
  BarBase base = BarBase::minute;
  friend auto operator<=>(const HistoryKey&, const HistoryKey&) = default;
};

// A series gained stored bars over [from, to).
struct HistoryNotice {
  std::string source;
  std::string instrument;
  core::Timeframe tf;  // the base timeframe: 1s, 1m or 1D
  std::int64_t from = 0;
  std::int64_t to = 0;
  friend bool operator==(const HistoryNotice&, const HistoryNotice&) = default;
};

// The newest, still-changing bars of a series, as one fetch answered them.
struct TailEntry {
  std::vector<core::Bar> bars;
  async::MonoTime fetched;
  std::int64_t settled = 0;  // the boundary the tail starts at
};

// The newest covered span of an instrument's minute series, as a fill reports it
// after each cycle.
struct HistoryCoverage {
  std::string instrument;
  std::optional<core::Timestamp> from;
  std::optional<core::Timestamp> to;
  bool more = false;     // the fill asked for bars and goes on
  bool filling = false;  // a fill pass is running for the instrument
  friend bool operator==(const HistoryCoverage&, const HistoryCoverage&) = default;
};
using HistoryPublisher = std::function<void(HistoryCoverage)>;

class HistoryContext;

// One subscriber's interest in an instrument's background fill; dropping it
// releases the interest (the fill ends once no interest is left).
class FillInterest {
 public:
  FillInterest(std::string instrument, std::weak_ptr<HistoryContext> context, std::uint64_t generation)
      : instrument_(std::move(instrument)), context_(std::move(context)), generation_(generation) {}
  ~FillInterest();
  FillInterest(const FillInterest&) = delete;
  FillInterest& operator=(const FillInterest&) = delete;
  std::uint64_t generation() const { return generation_; }

 private:
  std::string instrument_;
  std::weak_ptr<HistoryContext> context_;
  std::uint64_t generation_;
};

// Sessions of minute bars a fill reaches back for a bar length: 30 under 5 minutes,
// 120 under 15 minutes, else 250; none for units other than minutes and hours.
std::optional<std::uint32_t> fill_reach_sessions(core::Timeframe tf);

class HistoryContext final : public HistoryReader, public std::enable_shared_from_this<HistoryContext> {
 public:
  static constexpr std::size_t kNoticeSlots = 256;

  // `blocking` must outlive the context.
  HistoryContext(std::shared_ptr<const store::BarStore> bars, std::shared_ptr<async::Clock> clock,
                 async::BlockingPool& blocking);

  // The bar read through the store (see history_read.hpp).
  boost::asio::awaitable<MarketResult<BarHistory>> read(ProviderPtr connection, BarHistoryRequest request,
                                                        HistoryMode mode) override;

  const std::shared_ptr<const store::BarStore>& bars() const { return bars_; }
  async::Clock& clock() const { return *clock_; }
  async::BlockingPool& blocking() const { return blocking_; }

  // The one-permit lock of a series, made on first use and kept.
  std::shared_ptr<async::AsyncMutex> series_read_lock(const HistoryKey& key);
  std::shared_ptr<async::AsyncMutex> tail_fetch_lock(const HistoryKey& key);

  async::Receiver<HistoryNotice> subscribe_notices() const { return notices_.subscribe(); }
  void notify(HistoryNotice notice);

  std::optional<TailEntry> cached_tail(const HistoryKey& key) const;
  void cache_tail(const HistoryKey& key, TailEntry entry);

  bool purged(const HistoryKey& key) const;
  void mark_purged(const HistoryKey& key);

  // ---- background fill ----
  // Registers an interest in the minute series of an instrument watched in a minute
  // or hour timeframe; the first interest starts the instrument's fill task on
  // `executor`. None for other timeframes.
  std::shared_ptr<FillInterest> register_fill(boost::asio::any_io_executor executor,
                                              std::weak_ptr<MarketRouter> router, std::string instrument,
                                              core::Timeframe tf, HistoryPublisher publisher);
  // The largest reach of the entry's subscribers and its wake-up signal, while the
  // entry belongs to the fill task of `generation` and has subscribers; removes an
  // entry left without subscribers.
  struct FillReach {
    std::uint32_t sessions = 0;
    async::WatchReceiver<std::uint64_t> wake;
  };
  std::optional<FillReach> fill_reach(const std::string& instrument, std::uint64_t generation);
  void release_fill(const std::string& instrument, std::uint64_t generation);
  void set_filling(const std::string& instrument, bool filling);
  bool is_filling(const std::string& instrument) const;
  std::chrono::milliseconds fill_pause() const { return fill_pause_; }
  void set_fill_pause(std::chrono::milliseconds pause) { fill_pause_ = pause; }
  // Stops every fill task and waits until they have ended; no fill starts after.
  // Call before the bar store closes.
  boost::asio::awaitable<void> stop_fills();

 private:
  std::shared_ptr<const store::BarStore> bars_;
  std::shared_ptr<async::Clock> clock_;
  async::BlockingPool& blocking_;
  async::Sender<HistoryNotice> notices_;

  std::mutex series_mutex_;
  std::map<HistoryKey, std::shared_ptr<async::AsyncMutex>> series_locks_;
  std::mutex tail_lock_mutex_;
  std::map<HistoryKey, std::shared_ptr<async::AsyncMutex>> tail_locks_;
  mutable std::mutex tails_mutex_;
  std::map<HistoryKey, TailEntry> tails_;
  mutable std::mutex purged_mutex_;
  std::set<HistoryKey> purged_;

  struct FillEntry {
    std::optional<std::uint64_t> running;
    std::map<std::uint64_t, std::uint32_t> subscribers;  // generation -> reach in sessions
    std::shared_ptr<async::WatchSender<std::uint64_t>> wake;
    bool filling = false;
  };
  mutable std::mutex fill_mutex_;
  std::map<std::string, FillEntry> fills_;
  std::vector<async::TaskHandle<void>> fill_tasks_;  // under fill_mutex_
  bool stopping_ = false;                            // under fill_mutex_
  std::atomic<std::uint64_t> fill_generation_{1};
  std::chrono::milliseconds fill_pause_{250};
};

}  // namespace corvane::market
