#pragma once
// An account's positions as the PnL plant reports them, moved at once by the fills the
// plant has not reflected yet, so a fill shows in the position as soon as it arrives.
// A Position event goes out when the quantity moves (or, forced, when the PnL plant's
// report changed and the position is not flat).
// Threading: call with the account table's write lock held; nothing here waits.
#include <optional>
#include <string>
#include <vector>

#include "rithmic/account/account_state.hpp"

namespace corvane::rithmic {

// A new, live fill of the account. Nothing before the PnL plant's first account report.
void apply_fill_to_position(RithmicAccount& account, const core::Fill& fill, core::Timestamp now, Events& events);

// The PnL plant's quantity plus the fills it has not reflected yet.
core::Qty position_qty(const RithmicAccount& account, const std::string& instrument);

void publish_position(RithmicAccount& account, const std::string& instrument, bool force, Events& events);

core::Position position_record(const RithmicAccount& account, const std::string& instrument, const core::Qty& qty);

// The account's open positions; none until the PnL plant's first account report, which
// comes after its positions: before it, an empty list would read as flat.
std::optional<std::vector<core::Position>> open_positions(const RithmicAccount& account);

}  // namespace corvane::rithmic
