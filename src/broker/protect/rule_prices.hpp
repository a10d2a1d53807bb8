#pragma once
// The stop-rule price watcher: every 250 ms it reads which instruments the kept stop
// rules evaluate, keeps one reader on each one's live prints, and hands every print to
// the protection manager, which moves stops by their breakeven and trailing rules.
//
// Prices come from the market side the paper broker also reads (its stand-in for the
// market router). An instrument whose contract or print stream cannot be had is tried
// again at the next tick.
//
// Threading: a task of its own; it holds the manager weakly and ends once it is gone.
#include <chrono>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "async/clock.hpp"
#include "broker/paper/market.hpp"
#include "broker/protect/manager.hpp"

namespace corvane::broker::protect {

inline constexpr auto kRulePricesTick = std::chrono::milliseconds(250);

boost::asio::awaitable<void> watch_rule_prices(std::weak_ptr<ProtectionManager> manager,
                                               std::shared_ptr<paper::PaperMarket> market,
                                               std::shared_ptr<async::Clock> clock,
                                               boost::asio::any_io_executor executor);

}  // namespace corvane::broker::protect
