/*
 * Turns a null store from the hub into the tool error, so a pointer that comes back as a value is
 * never null and needs no second check.
 */
#include "market/hub/saved_prints_store.hpp"

#include "market/hub/market_hub.hpp"
#include "market/pull/pull_messages.hpp"

namespace corvane::market {

std::expected<std::shared_ptr<SavedTrades>, host::ToolErrorInfo> saved_prints_store(const MarketHub& hub) {
  auto store = hub.print_store();
  if (!store) {
    return std::unexpected(
        host::ToolErrorInfo(host::ToolErrorCode::unavailable, std::string(pull_text::kNoSavedTrades))
            .with_retryable(true));
  }
  return store;
}

}  // namespace corvane::market
