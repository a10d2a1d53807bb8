#pragma once
// The market data hub's steps in the runtime's life: its start-up (the router with the
// replay registry as its replay provider, the bar history read through the bar store
// when there is one, the hub with its print store and depth archive, the routing from
// the settings and their listener, the pull registry with the kept pulls restored
// before the first full prune and its autoDownload flag following the setting, the
// history meter, the saved_trades module, the market module with its tools and topics, the
// background fill of watched bars and the watchlist recorder) and its shutdown step
// (recorder and fills stopped, streams stopped, every recording ended, its prints and
// book minutes written).
//
// Threading: called on the runtime's start-up and shutdown path.
#include <memory>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "async/task.hpp"
#include "host/bus.hpp"
#include "market/hub/market_hub.hpp"
#include "market/history/history_context.hpp"
#include "market/market_router.hpp"
#include "market/module/market_module.hpp"
#include "market/pull/saved_trades_module.hpp"
#include "market/replay/replays.hpp"
#include "runtime/settings/settings.hpp"
#include "store/depth_archive.hpp"
#include "store/market_stores.hpp"

namespace corvane::runtime {

struct MarketStart {
  std::shared_ptr<market::MarketRouter> router;
  // None without a bar store: bar reads then go to the connection as asked.
  std::shared_ptr<market::HistoryContext> history;
  std::shared_ptr<market::MarketHub> hub;
  // The open replays of saved days, installed as the router's replay provider.
  std::shared_ptr<market::Replays> replays;
  std::shared_ptr<market::MarketModule> module;
  // The saved_trades module: its tools, the pull runner and the coverage-card follower.
  std::shared_ptr<market::SavedTradesModule> saved_trades;
  // None without a tick store.
  std::shared_ptr<market::Pulls> pulls;
  std::shared_ptr<market::HistoryMeter> history_meter;
  // The watchlist recorder (see watchlist_recording.hpp); none without settings.
  std::optional<async::TaskHandle<void>> recording;
};

// The market store files the hub writes to; each may be missing.
struct MarketStores {
  std::shared_ptr<const store::TickStore> ticks;
  std::shared_ptr<const store::BarStore> bars;
  std::shared_ptr<store::DepthArchive> depth;
};

// Without a tick store the hub records prints in memory only, without a depth archive
// the recorded books stay in memory; without a bar store bar reads are not kept.
MarketStart start_market(boost::asio::any_io_executor executor, std::shared_ptr<async::Clock> clock,
                         std::shared_ptr<host::Bus> bus, MarketStores stores, async::BlockingPool& blocking,
                         const std::shared_ptr<settings::Settings>& settings);

// Stops the watchlist recorder, the background fills and the hub's streams, and waits
// until the fills have ended and the recorded prints and book minutes are written.
boost::asio::awaitable<void> stop_market(std::optional<async::TaskHandle<void>> recording,
                                         std::shared_ptr<market::MarketHub> hub,
                                         std::shared_ptr<market::HistoryContext> history,
                                         async::BlockingPool& blocking);

}  // namespace corvane::runtime
