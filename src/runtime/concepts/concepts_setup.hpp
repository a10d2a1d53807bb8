#pragma once
// The concepts area's start-up step: the `concepts` module over the market router, with
// the initial-balance length read from the stored settings at each use and the session
// profiles measured from the market hub's prints.
// Threading: call on the start-up path.
#include <memory>

#include "async/clock.hpp"
#include "concepts/concepts_module.hpp"
#include "store/store.hpp"

namespace corvane::market {
class MarketHub;
class MarketRouter;
}  // namespace corvane::market

namespace corvane::runtime::concepts {

std::shared_ptr<corvane::concepts::ConceptsModule> start_concepts(store::Store db,
                                                                  std::shared_ptr<market::MarketRouter> router,
                                                                  std::shared_ptr<market::MarketHub> hub,
                                                                  std::shared_ptr<async::Clock> clock);

}  // namespace corvane::runtime::concepts
