#pragma once
// The research area's start-up step: the research ledger loaded over the main database
// (moving studies written for the earlier Python engine; its problems are logged and
// never stop the start), the runtime's tick store attached when it has one, and the
// `research` module over it; runs read the initial balance's minutes from the settings
// when they start. No settings listeners; nothing to stop at shutdown.
// Threading: call on the start-up path; it awaits the blocking pool.
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "research/tools/research_module.hpp"
#include "store/store.hpp"

namespace corvane::market {
class MarketRouter;
}

namespace corvane::runtime::research {

boost::asio::awaitable<std::shared_ptr<corvane::research::ResearchModule>> start_research(
    store::Store db, std::shared_ptr<market::MarketRouter> router, std::shared_ptr<async::Clock> clock,
    std::shared_ptr<const store::TickStore> ticks, async::BlockingPool& blocking);

}  // namespace corvane::runtime::research
