/*
 * Registers the candles tool, then the instrument list tool, over one shared router, stopping at
 * the first registration that fails.
 */
#include "market/market_tools.hpp"

#include "market/candles.hpp"
#include "market/instrument_lists.hpp"

namespace corvane::market {

std::expected<void, host::RegisterError> MarketToolsModule::register_tools(host::ToolRegistry& registry) {
  if (auto r = register_candles_tool(registry, router_); !r) return r;
  return register_list_instruments_tool(registry, router_);
}

}  // namespace corvane::market
