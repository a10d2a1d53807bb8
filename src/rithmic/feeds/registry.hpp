#pragma once
// The live feeds of one Rithmic session: one record per (symbol, exchange) that somebody
// watches, holding the broadcast channels through which quotes, prints and depth events
// reach the subscribers, the subscriber counts, whether Rithmic is subscribed, the tick
// size, the order book and the quote state.
//
// Nothing here sends a request: subscribing, a subscriber leaving, a reconnect and every
// failure only start the instrument's sync task (feeds/sync.hpp), which compares the
// registry's plan with what Rithmic is subscribed to. A subscription whose last
// subscriber left lingers for the session's linger (30 s) before it is dropped.
//
// Channel capacities per instrument: 4,096 quotes, 8,192 prints, 8,192 depth slices; a
// slow receiver loses the oldest and is told.
//
// Threading: safe from any thread. Three short locks (records, sync locks, tick sizes),
// never nested and never held across a wait; tasks start after the lock is released.
// on_update runs on the ticker plant's reader and holds the records lock for the whole
// update, so an instrument's items are sent in the order of the updates.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "async/broadcast.hpp"
#include "async/clock.hpp"
#include "async/mutex.hpp"
#include "core/market.hpp"
#include "core/print.hpp"
#include "core/session_calendar.hpp"
#include "rithmic/feeds/order_book.hpp"
#include "rithmic/feeds/quotes.hpp"

namespace corvane::rprotocol {
class ResponseDepthByOrderSnapshot;
}

namespace corvane::rithmic {

class RithmicSession;
struct PlantUpdate;

enum class FeedKind : std::uint8_t { market_data, depth };

// An instrument's quotes held for its readers: 40 ms of a 100,000 a second burst, so a
// hub task kept off its core for a few time slices on a busy machine still reads every
// one. (Some 1.5 MB a subscribed instrument: a quote is some 360 bytes.)
inline constexpr std::size_t kQuoteCapacity = 4'096;
inline constexpr std::size_t kPrintCapacity = 8'192;
inline constexpr std::size_t kDepthCapacity = 8'192;

// One subscription of an instrument. Dropping it ends the subscription; a guard that
// outlives its session does nothing.
class FeedGuard {
 public:
  FeedGuard(std::weak_ptr<RithmicSession> session, std::string symbol, std::string exchange, FeedKind kind);
  FeedGuard(FeedGuard&& other) noexcept;
  FeedGuard& operator=(FeedGuard&& other) noexcept;
  FeedGuard(const FeedGuard&) = delete;
  FeedGuard& operator=(const FeedGuard&) = delete;
  ~FeedGuard() { release(); }

  const std::string& symbol() const { return symbol_; }
  const std::string& exchange() const { return exchange_; }
  FeedKind kind() const { return kind_; }

 private:
  void release();
  std::weak_ptr<RithmicSession> session_;
  std::string symbol_;
  std::string exchange_;
  FeedKind kind_;
  bool active_ = true;
};

// A subscription and the receiver of its channel.
template <class T>
struct FeedReceiver {
  FeedGuard guard;
  async::Receiver<T> items;
};
// A depth subscription: its receiver, and the whole book when it was live already (the
// slices that follow continue from it).
struct DepthReceiver {
  FeedGuard guard;
  async::Receiver<DepthSlice> items;
  std::optional<DepthSlice> book;
};

// What the registry wants of one instrument, and what Rithmic is subscribed to.
struct FeedPlan {
  bool want_market_data = false;
  bool market_data_on = false;
  bool want_depth = false;
  bool depth_on = false;
  bool book_awaiting_snapshot = false;
  bool book_failed = false;
  friend bool operator==(const FeedPlan&, const FeedPlan&) = default;
};

// Who a subscription is for: the Rithmic symbol and exchange, the instrument id text
// copied into every quote and print, and the calendar of the quote's trade date.
struct FeedTarget {
  std::string symbol;
  std::string exchange;
  std::string instrument;
  core::SessionCalendar calendar = core::SessionCalendar::cme_globex;
};

class RithmicFeeds {
 public:
  explicit RithmicFeeds(std::shared_ptr<async::Clock> clock);
  ~RithmicFeeds();
  RithmicFeeds(const RithmicFeeds&) = delete;
  RithmicFeeds& operator=(const RithmicFeeds&) = delete;

  // --- subscriptions (the caller holds the session) ---
  FeedReceiver<core::Quote> subscribe_quotes(const std::shared_ptr<RithmicSession>& session, const FeedTarget& target);
  FeedReceiver<core::Print> subscribe_prints(const std::shared_ptr<RithmicSession>& session, const FeedTarget& target);
  DepthReceiver subscribe_depth(const std::shared_ptr<RithmicSession>& session, const FeedTarget& target);
  // One subscription fewer; answers whether that was the last of its kind (then the
  // caller starts the delayed sync).
  bool release(std::string_view symbol, std::string_view exchange, FeedKind kind);

  // --- what the sync task reads and changes ---
  std::optional<FeedPlan> plan(std::string_view symbol, std::string_view exchange,
                               std::chrono::nanoseconds linger) const;
  void mark_on(std::string_view symbol, std::string_view exchange, FeedKind kind);
  void mark_market_data_off(std::string_view symbol, std::string_view exchange);
  void mark_depth_off(std::string_view symbol, std::string_view exchange, bool book_failed);
  void prepare_book(std::string_view symbol, std::string_view exchange);
  void depth_subscribe_failed(std::string_view symbol, std::string_view exchange);
  std::shared_ptr<async::AsyncMutex> sync_lock(std::string_view symbol, std::string_view exchange);
  std::optional<core::ExactDecimal> tick_size(std::string_view symbol, std::string_view exchange) const;
  void set_tick_size(std::string_view symbol, std::string_view exchange, std::optional<core::ExactDecimal> tick);
  void apply_snapshot(std::string_view symbol, std::string_view exchange,
                      const std::vector<const rprotocol::ResponseDepthByOrderSnapshot*>& messages);
  void refuse_snapshot(std::string_view symbol, std::string_view exchange, std::string reason);
  // Whether another snapshot attempt is allowed (no without a record).
  bool note_snapshot_failure(std::string_view symbol, std::string_view exchange, const std::string& error);
  // Counts a failed subscription and starts a sync after the back-off (1 s doubling to 60 s).
  void retry_later(const std::shared_ptr<RithmicSession>& session, std::string_view symbol,
                   std::string_view exchange);

  // --- reads ---
  std::optional<core::Quote> quote(std::string_view symbol, std::string_view exchange) const;
  std::optional<DepthEvents> book_events(std::string_view symbol, std::string_view exchange) const;
  struct FailedBook {
    std::string instrument;
    std::string failure;
  };
  // Failed books of instruments whose depth is still wanted (a subscriber, or the last
  // left less than `linger` ago), for the session's health.
  std::vector<FailedBook> failed_books(async::MonoTime now, std::chrono::nanoseconds linger) const;

  // --- the session's supervision ---
  // After a reconnect or forced logout: every print stream ends, live books send Clear,
  // every book but an unwanted one awaits a new snapshot, nothing is subscribed.
  void reset_streams();
  // After missed updates: every live book sends Clear and awaits a new snapshot.
  void rebuild_books();
  // An immediate sync of every instrument.
  void resync_all(const std::shared_ptr<RithmicSession>& session);
  // The session stopped: every record (and so every channel) is dropped.
  void clear_all();

  // One update of the ticker plant (market data; other messages are ignored).
  void on_update(RithmicSession& session, const PlantUpdate& update);
  // The ticker's values that were dropped as untrue (peer_values.hpp).
  PeerDrops& drops() { return drops_; }

  // How often the session's supervision reached the registry: updates handed over,
  // stream resets, book rebuilds, resyncs and clears since the session was made.
  struct Counts {
    std::uint64_t updates, resets, rebuilds, resyncs, clears;
  };
  Counts counts() const {
    return {updates_.load(), resets_.load(), rebuilds_.load(), resyncs_.load(), clears_.load()};
  }

 private:
  struct InstrumentFeed;
  static std::string key_of(std::string_view symbol, std::string_view exchange);
  InstrumentFeed& record_locked(const FeedTarget& target);
  template <class T, class Channel>
  FeedReceiver<T> subscribe_market_data(const std::shared_ptr<RithmicSession>& session, const FeedTarget& target,
                                        Channel channel);
  InstrumentFeed* find_locked(std::string_view symbol, std::string_view exchange) const;
  // Adds one subscriber; answers whether a sync is needed.
  bool add_subscriber_locked(InstrumentFeed& feed, FeedKind kind);
  void publish_locked(InstrumentFeed& feed, DepthEvents events);
  core::Timestamp utc_now() const { return clock_->utc_now(); }

  std::shared_ptr<async::Clock> clock_;
  PeerDrops drops_{"ticker"};
  std::atomic<std::uint64_t> updates_{0}, resets_{0}, rebuilds_{0}, resyncs_{0}, clears_{0};

  mutable std::mutex records_mutex_;
  std::unordered_map<std::string, std::unique_ptr<InstrumentFeed>> records_;  // under records_mutex_

  std::mutex sync_locks_mutex_;
  std::unordered_map<std::string, std::shared_ptr<async::AsyncMutex>> sync_locks_;  // under sync_locks_mutex_

  mutable std::mutex tick_sizes_mutex_;
  std::unordered_map<std::string, core::ExactDecimal> tick_sizes_;  // under tick_sizes_mutex_
};

}  // namespace corvane::rithmic
