/*
 * Builds the research module in stages: a pool thread loads the ledger while the coroutine waits,
 * then the loaded ledger is fitted with its extras and placed in a shared read-only state that the
 * module receives. The store handle goes into two closures, one for loading and one for later
 * settings reads.
 */
#include "runtime/research/research_setup.hpp"

#include "market/market_router.hpp"
#include "research/study/ledger.hpp"
#include "runtime/settings/settings_readers.hpp"

namespace corvane::runtime::research {

namespace r = corvane::research;

boost::asio::awaitable<std::shared_ptr<r::ResearchModule>> start_research(
    store::Store db, std::shared_ptr<market::MarketRouter> router, std::shared_ptr<async::Clock> clock,
    std::shared_ptr<const store::TickStore> ticks, async::BlockingPool& blocking) {
  // Mutable because the captured handles are moved on into the loader, so this closure is good for
  // one call.
  auto load = [db, router = std::move(router), clock = std::move(clock)]() mutable {
    return r::load_research_ledger(std::move(db), std::move(router), std::move(clock));
  };
  auto ledger = co_await async::spawn_blocking(blocking, std::move(load));
  // The initial balance's length, read from the settings at each run, as the concepts do.
  auto ib_minutes = [db] { return static_cast<std::uint32_t>(settings::read_initial_balance_minutes(db)); };
  auto state = std::make_shared<const r::ResearchState>(
      std::move(ledger).with_tick_store(std::move(ticks)).with_initial_balance_minutes(std::move(ib_minutes)),
      blocking);
  co_return std::make_shared<r::ResearchModule>(std::move(state));
}

}  // namespace corvane::runtime::research
