/*
 * Joins the store, router, hub and clock into one concepts module; the stored setting is handed
 * over as a function, not as a number.
 */
#include "runtime/concepts/concepts_setup.hpp"

#include "market/hub/market_hub.hpp"
#include "runtime/settings/settings_readers.hpp"

namespace corvane::runtime::concepts {

std::shared_ptr<corvane::concepts::ConceptsModule> start_concepts(store::Store db,
                                                                  std::shared_ptr<market::MarketRouter> router,
                                                                  std::shared_ptr<market::MarketHub> hub,
                                                                  std::shared_ptr<async::Clock> clock) {
  // Holds its own copy of the store handle, so it can still run after this function has returned.
  corvane::concepts::InitialBalanceMinutes ib_minutes = [db] {
    return static_cast<std::uint32_t>(settings::read_initial_balance_minutes(db));
  };
  // The clock is copied here because the module's state needs it too; only that last use moves it.
  auto profiles = std::make_shared<corvane::concepts::SessionProfiles>(std::move(hub), clock);
  return std::make_shared<corvane::concepts::ConceptsModule>(
      corvane::concepts::ConceptsState{std::move(router), std::move(clock), std::move(ib_minutes), std::move(profiles)});
}

}  // namespace corvane::runtime::concepts
