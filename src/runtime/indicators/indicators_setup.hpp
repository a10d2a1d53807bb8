#pragma once
// The indicators service's start step: the saved custom indicators read on the blocking
// pool, then the module that offers its tools and the catalogue topic.
// Threading: call on the start-up path.
#include <expected>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "host/bus.hpp"
#include "indicators/tools/indicators_module.hpp"
#include "market/market_router.hpp"
#include "store/store.hpp"

namespace corvane::runtime {

boost::asio::awaitable<std::expected<std::shared_ptr<indicators::IndicatorsModule>, std::string>> start_indicators(
    store::Store db, std::shared_ptr<host::Bus> bus, async::BlockingPool& blocking,
    std::shared_ptr<market::MarketRouter> router);

}  // namespace corvane::runtime
