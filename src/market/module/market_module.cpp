/*
 * Connects the market services to the host: it builds the tools and topics and reports the health
 * and capabilities of the connections. Router, hub and replay handle are shared with the handlers,
 * which therefore see the same state as the module. Health and capabilities are gathered afresh on
 * each call by walking the router's connections, so nothing here caches them.
 */
#include "market/module/market_module.hpp"

#include "market/candles.hpp"
#include "market/instrument_lists.hpp"

#include "core/json/declare.hpp"
#include "core/json/json.hpp"
#include "host/tool.hpp"
#include "market/module/depth_history.hpp"
#include "market/module/market_tool_specs.hpp"
#include "market/module/market_tools.hpp"
#include "market/module/market_topics.hpp"
#include "market/orderflow/big_trades_tool.hpp"
#include "market/orderflow/delta_tool.hpp"
#include "market/orderflow/footprint_tool.hpp"
#include "market/orderflow/print_bars_tool.hpp"
#include "market/orderflow/trades_tool.hpp"
#include "market/orderflow/volume_profile_tool.hpp"

namespace corvane::market {

namespace json = core::json;

// The record is built on the first call and reused after that; initialisation of a local static is
// thread-safe. The quoted field names are the JSON keys, so changing one changes what clients
// read.
const json::Record& json_decl(json::Tag<ProviderCapabilities>) {
  static const json::Record r =
      json::record<ProviderCapabilities>("ProviderCapabilities", "What one market-data connection offers.")
          .field("providerId", &ProviderCapabilities::provider_id, "Connection id.")
          .field("displayName", &ProviderCapabilities::display_name, "Its display name.")
          .field("capabilities", &ProviderCapabilities::capabilities, "What it offers.");
  return r;
}

// Works on its own copy and only ever switches footprint on: a connection that already declares it
// keeps it, even without trades.
core::MarketCapabilities described_capabilities(core::MarketCapabilities capabilities) {
  if (capabilities.trades && capabilities.aggressor_source) capabilities.footprint = true;
  return capabilities;
}

// Each handler gets the one service it works on: the router for lookups and candles, the hub for
// trades, depth and order flow, the replay handle for replays. The replay tools hold the handle
// rather than the registry, so they can be built before set_replays is called. All entries must
// have the same type, or the braced list does not compile.
std::expected<void, host::RegisterError> MarketModule::register_tools(host::ToolRegistry& registry) {
  // In the module's tool order; the tools whose services are not built yet join it
  // in their places (trades, footprint, the order-flow studies and the replays).
  auto tools = {
      host::make_tool(get_quote_spec(), std::make_shared<const GetQuoteHandler>(router_)),
      host::make_tool(get_candles_spec(), std::make_shared<const GetCandlesHandler>(router_)),
      host::make_tool(search_instruments_spec(), std::make_shared<const SearchInstrumentsHandler>(router_)),
      host::make_tool(list_instruments_spec(), std::make_shared<const ListInstrumentsHandler>(router_)),
      host::make_tool(get_contract_spec_spec(), std::make_shared<const GetContractSpecHandler>(router_)),
      host::make_tool(get_sessions_spec(), std::make_shared<const GetSessionsHandler>(router_)),
      host::make_tool(get_trades_spec(), std::make_shared<const GetTradesHandler>(hub_)),
      host::make_tool(get_depth_spec(), std::make_shared<const GetDepthHandler>(hub_)),
      host::make_tool(get_footprint_spec(), std::make_shared<const GetFootprintHandler>(hub_)),
      host::make_tool(get_volume_profile_spec(), std::make_shared<const GetVolumeProfileHandler>(hub_)),
      host::make_tool(get_depth_history_spec(), std::make_shared<const GetDepthHistoryHandler>(hub_)),
      host::make_tool(get_big_trades_spec(), std::make_shared<const GetBigTradesHandler>(hub_)),
      host::make_tool(get_delta_spec(), std::make_shared<const GetDeltaHandler>(hub_)),
      host::make_tool(get_print_bars_spec(), std::make_shared<const GetPrintBarsHandler>(hub_)),
      host::make_tool(get_replays_spec(), std::make_shared<const GetReplaysHandler>(replays_)),
      host::make_tool(open_replay_spec(), std::make_shared<const OpenReplayHandler>(replays_)),
      host::make_tool(close_replay_spec(), std::make_shared<const CloseReplayHandler>(replays_)),
      host::make_tool(control_replay_spec(), std::make_shared<const ControlReplayHandler>(replays_)),
      host::make_tool(list_replay_days_spec(), std::make_shared<const ListReplayDaysHandler>(replays_)),
  };
  // The first refusal ends the loop and is returned; tools registered before it are not withdrawn
  // here.
  for (const auto& tool : tools)
    if (auto r = registry.register_tool(tool); !r) return r;
  return {};
}

// The host's context is not used: topics depend only on the hub and the fill hook given at
// construction, which is a default one if the caller passed none.
std::vector<std::shared_ptr<host::Topic>> MarketModule::topics(const host::ModuleContext&) {
  return market_topics(hub_, fill_);
}

std::vector<core::ProviderHealth> MarketModule::health() const {
  std::vector<core::ProviderHealth> out;
  // The router decides which connections are listed and in what order, while the hub supplies the
  // health of each.
  for (const auto& connection : router_->connections()) out.push_back(hub_->provider_health(*connection));
  return out;
}

std::vector<core::json::Value> MarketModule::market_capabilities() const {
  std::vector<core::json::Value> out;
  for (const auto& connection : router_->connections()) {
    // Id and name are copied into strings the entry owns. The capabilities pass through
    // described_capabilities, so a connection with trades and an aggressor source is listed with
    // footprint true even if it reports false itself.
    ProviderCapabilities entry{std::string(connection->id()), std::string(connection->name()),
                               described_capabilities(connection->capabilities())};
    out.push_back(json::to_value(entry));
  }
  return out;
}

}  // namespace corvane::market
