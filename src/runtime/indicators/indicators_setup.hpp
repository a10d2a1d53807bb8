#pragma once
// The indicators service's start step: the saved custom indicators read on the blocking
// pool, then the module that offers its tools and the catalogue topic, and the task that
// hands the bar history's corrections to the series cache (none without a bar history).
// Threading: call on the start-up path.
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "async/task.hpp"
#include "host/bus.hpp"
#include "indicators/tools/indicators_module.hpp"
#include "market/history/history_context.hpp"
#include "market/hub/market_hub.hpp"
#include "market/market_router.hpp"
#include "store/store.hpp"

namespace corvane::runtime {

struct IndicatorsStart {
  std::shared_ptr<indicators::IndicatorsModule> module;
  std::optional<async::TaskHandle<void>> bar_updates;
};

boost::asio::awaitable<std::expected<IndicatorsStart, std::string>> start_indicators(
    boost::asio::any_io_executor executor, store::Store db, std::shared_ptr<host::Bus> bus,
    async::BlockingPool& blocking, std::shared_ptr<async::Clock> clock, std::shared_ptr<market::MarketRouter> router,
    std::shared_ptr<market::MarketHub> hub, std::shared_ptr<market::HistoryContext> history);

}  // namespace corvane::runtime
