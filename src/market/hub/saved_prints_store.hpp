#pragma once
// The saved-prints store a replay or saved-trades tool works on, taken from the hub, or
// the tool error a runtime without one answers ("this runtime keeps no saved trades",
// unavailable, retryable).
// Safe from any thread: the hub's lock is held only for the copy of the reference.
#include <expected>
#include <memory>

#include "host/tool_error.hpp"

namespace corvane::market {

class MarketHub;
class SavedTrades;

std::expected<std::shared_ptr<SavedTrades>, host::ToolErrorInfo> saved_prints_store(const MarketHub& hub);

}  // namespace corvane::market
