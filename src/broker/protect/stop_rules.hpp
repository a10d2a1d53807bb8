#pragma once
// The stop-rule step shared by the live protection and the paper engine: given a
// protected stop's rule state (breakeven and trailing rules, entry, best price), one
// trade price and the stop's current price, it updates the state and proposes a new
// stop price when the rules call for one. Pure arithmetic on exact decimals; the caller
// owns the state and holds whatever guards it.
#include <optional>

#include "core/instrument.hpp"
#include "core/orders.hpp"

namespace corvane::broker::protect {

// `long_position`: the stop sells (it protects a long). A contract whose tick size is
// not above zero gets no trailing proposal.
std::optional<core::Price> apply_stop_rules(core::StopRules& state, const core::ContractSpec& spec,
                                            bool long_position, const core::Price& trade_price,
                                            const core::Price& current_stop);

}  // namespace corvane::broker::protect
