#pragma once
// The live series task: keeps one followed frame current while anyone follows its key.
// It waits on eight sources at once (bar events, footprint events, the entry's `changed`
// signal, the market routing's generation, the custom-indicator changes, the hub's print
// state, the frame's next due time and a one-second tick), picks a ready one starting at
// a random source so none is starved, and turns it into a change of the frame: every
// change that computes runs as a frame job, whose common end publishes the series
// updates. The task never publishes itself, never answers anyone and never ends on its
// own: the registry aborts it when the key's last follower goes.
//
// While the frame's studies want prints (time bars, with a market hub) the task also holds
// the hub's row-1 footprint stream of its instrument and timeframe, and reads the order
// flow of the newest bars once a second. Every second it also reads the opening windows
// its studies still need (one still open, or of a session it gained). When the routing
// signal's sender or the change channel goes, the task stays alive but handles nothing
// more.
//
// Threading: one task per key on the runtime; the frame is touched only in frame jobs or
// under its lock, never across a wait.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "async/broadcast.hpp"
#include "async/clock.hpp"
#include "async/watch.hpp"
#include "host/bus.hpp"
#include "indicators/cache/series_cache.hpp"
#include "market/hub/market_hub.hpp"

namespace corvane::indicators {

// What the task asks of the market hub.
class LiveMarket {
 public:
  virtual ~LiveMarket() = default;
  // Holds the hub's stream of `key` running while the answer lives; none when refused.
  virtual std::shared_ptr<void> subscribe(const market::StreamKey& key) = 0;
  // Whether older prints of the instrument are still on their way.
  virtual bool still_filling(const std::string& instrument) = 0;
  // The change signal of the instrument's held prints (it moves when older prints were
  // added), positioned at its current value; none while the hub holds no live state for it.
  virtual std::optional<async::WatchReceiver<std::uint64_t>> watch_instrument(const std::string& instrument) = 0;
};

class HubLiveMarket final : public LiveMarket {
 public:
  explicit HubLiveMarket(std::shared_ptr<market::MarketHub> hub) : hub_(std::move(hub)) {}
  std::shared_ptr<void> subscribe(const market::StreamKey& key) override;
  bool still_filling(const std::string& instrument) override;
  std::optional<async::WatchReceiver<std::uint64_t>> watch_instrument(const std::string& instrument) override;

 private:
  std::shared_ptr<market::MarketHub> hub_;
};

struct LiveSources {
  std::shared_ptr<SeriesCache> cache;
  std::shared_ptr<host::Bus> bus;        // market.bars and market.footprint
  std::shared_ptr<LiveMarket> market;    // none: no hub streams, no order flow
  std::shared_ptr<async::Clock> clock;   // the tick
  // The routing generation (none: never changes) and the custom-indicator changes.
  std::function<std::optional<async::WatchReceiver<std::uint64_t>>()> market_changes;
  std::function<std::optional<async::Receiver<std::string>>()> indicator_changes;
  // Rebuilds the studies of the frame's series whose indicator is the text.
  std::function<boost::asio::awaitable<void>(EntryPtr, std::string)> refresh;
};

// Reads the frame's missing order flow again: every row without order-flow values is
// marked under a new sequence and the flow loaded for all of them.
boost::asio::awaitable<void> reload_order_flow(SeriesCache& cache, EntryPtr entry);

// The task body. `bars` and `footprints` are receivers of the two market topics taken
// when the task was started (none when the topic is not registered).
boost::asio::awaitable<void> run_live_series(LiveSources sources, EntryPtr entry,
                                             std::optional<async::Receiver<host::BusEventPtr>> bars,
                                             std::optional<async::Receiver<host::BusEventPtr>> footprints);

// Starts the task of a key on `executor`: subscribes the two market topics, spawns the
// body. A job's exception ends the task with the error log "indicators: a live series
// stopped" (target corvane_indicators::series); the next follow restarts it.
async::TaskHandle<void> spawn_live_series(boost::asio::any_io_executor executor, LiveSources sources, EntryPtr entry);

}  // namespace corvane::indicators
