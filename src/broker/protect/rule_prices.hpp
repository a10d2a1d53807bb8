#pragma once
// The stop-rule price watcher: every 250 ms (the first pass at once) it reads which
// instruments the kept stop rules evaluate, keeps one print watcher on each (the market
// side's live prints, not the bus), and hands every print to the protection manager,
// which moves stops by their breakeven and trailing rules. An instrument's contract
// facts come from the market side, else from the root table of dated futures; one
// without either, or whose prints cannot be had now, is tried again at the next pass.
//
// Threading: a task of its own; it holds the manager weakly and ends once it is gone.
#include <chrono>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "async/clock.hpp"
#include "broker/protect/manager.hpp"
#include "market/market_router.hpp"

namespace corvane::broker::protect {

inline constexpr auto kRulePricesPass = std::chrono::milliseconds(250);

boost::asio::awaitable<void> watch_rule_prices(std::weak_ptr<ProtectionManager> manager,
                                               std::shared_ptr<market::MarketRouter> market,
                                               std::shared_ptr<async::Clock> clock);

}  // namespace corvane::broker::protect
