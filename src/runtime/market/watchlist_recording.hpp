#pragma once
// The watchlist recorder: the market hub records the prints of every market on the
// user's watchlists (setting "markets.watchlists") for as long as the runtime runs,
// whether or not a chart shows it, so that a connection without a trade history
// still has one. A root such as NQ is recorded as the contract the connection names
// for it now, so the recording follows the roll. With "market.recordWatchlists" set
// to false nothing is recorded this way. The set is brought up to date every 60 s,
// and at once when either setting changes or a market-data connection comes or goes.
//
// Threading: the recorder is one task on the runtime; the settings listener only
// wakes it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "async/clock.hpp"
#include "async/task.hpp"
#include "async/watch.hpp"
#include "core/json/value.hpp"
#include "market/hub/market_hub.hpp"
#include "market/market_router.hpp"
#include "runtime/settings/settings.hpp"

namespace corvane::runtime {

inline constexpr std::chrono::seconds kWatchlistRecordingPeriod{60};

// The symbols of every list of a "markets.watchlists" document, in list order, each
// once; an element that does not read as a watchlist is passed over.
std::vector<std::string> watchlist_symbols(const core::json::Value& watchlists);

// The recorder's rhythm: `refresh` runs at once, then again after each period, each
// wake-up and each change of `routes`, until it answers false or either cell closes. A
// wake-up or a change that comes while a refresh runs is kept and causes one more
// refresh, however many came. `routes` may be absent (no router to follow).
boost::asio::awaitable<void> watchlist_refresh_loop(std::shared_ptr<async::Clock> clock,
                                                    async::WatchReceiver<std::uint64_t> wake,
                                                    std::optional<async::WatchReceiver<std::uint64_t>> routes,
                                                    std::function<boost::asio::awaitable<bool>()> refresh);

// Starts the recorder. Abort the task before the hub shuts down.
async::TaskHandle<void> start_watchlist_recording(boost::asio::any_io_executor executor,
                                                  std::shared_ptr<market::MarketHub> hub,
                                                  std::shared_ptr<settings::Settings> settings,
                                                  std::shared_ptr<async::Clock> clock);

}  // namespace corvane::runtime
