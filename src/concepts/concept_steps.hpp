#pragma once
// The four parts of an instrument's concept levels, each computed on its own from the
// instrument's serving connection: the snapshot runs them side by side under time
// limits and the levels loop one after the other, keeping a failed part's last value.
//
// Threading: each step reads the shared, read-only `ConceptsState`; any task may run them.
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "concepts/level_parts.hpp"
#include "core/instrument.hpp"
#include "market/provider.hpp"

namespace corvane::concepts {

struct ConceptsState;

// The prior day; a failure when no connection, no bars or no completed bar.
boost::asio::awaitable<market::MarketResult<ConceptPart>> prior_day_part(const ConceptsState& state,
                                                                         core::InstrumentId id);
// The session, prior and composite profiles; none when they hold no levels.
boost::asio::awaitable<market::MarketResult<std::optional<ConceptPart>>> session_part(const ConceptsState& state,
                                                                                      core::InstrumentId id);
// The week and month profiles; none when they hold no levels.
boost::asio::awaitable<market::MarketResult<std::optional<ConceptPart>>> period_part(const ConceptsState& state,
                                                                                     core::InstrumentId id);
// The initial balance; none when no regular session opened, a read failed or no bar.
boost::asio::awaitable<std::optional<ConceptPart>> initial_balance_part(const ConceptsState& state,
                                                                        core::InstrumentId id);

}  // namespace corvane::concepts
