#pragma once
// The market data hub's steps in the runtime's life: its start-up (the router, the
// hub with its print store, the routing from the settings and their listener, the
// market module with its tools and topics) and its shutdown step (streams stopped,
// every recording ended and its prints written).
//
// Threading: called on the runtime's start-up and shutdown path.
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "host/bus.hpp"
#include "market/hub/market_hub.hpp"
#include "market/market_router.hpp"
#include "market/module/market_module.hpp"
#include "runtime/settings/settings.hpp"
#include "store/market_stores.hpp"

namespace corvane::runtime {

struct MarketStart {
  std::shared_ptr<market::MarketRouter> router;
  std::shared_ptr<market::MarketHub> hub;
  std::shared_ptr<market::MarketModule> module;
};

// Without a tick store the hub records in memory only.
MarketStart start_market(boost::asio::any_io_executor executor, std::shared_ptr<async::Clock> clock,
                         std::shared_ptr<host::Bus> bus, std::shared_ptr<const store::TickStore> ticks,
                         async::BlockingPool& blocking, const std::shared_ptr<settings::Settings>& settings);

// Stops the hub's streams and waits until the recorded prints are written.
boost::asio::awaitable<void> stop_market(std::shared_ptr<market::MarketHub> hub, async::BlockingPool& blocking);

}  // namespace corvane::runtime
