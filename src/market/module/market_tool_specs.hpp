#pragma once
// The specs of the market-data tools: names, titles, descriptions written for the
// analyst and outside MCP clients, activity labels, result views and time limits.
// The descriptions state defaults, limits and the order of results; the handlers match
// them.
//
// Threading: plain values, built on the start-up path.
#include "host/tool_spec.hpp"

namespace corvane::market {

host::ToolSpec get_quote_spec();
host::ToolSpec get_candles_spec();
host::ToolSpec search_instruments_spec();
host::ToolSpec list_instruments_spec();
host::ToolSpec get_contract_spec_spec();
host::ToolSpec get_sessions_spec();
host::ToolSpec get_trades_spec();
host::ToolSpec get_depth_spec();
host::ToolSpec get_footprint_spec();
host::ToolSpec get_depth_history_spec();
host::ToolSpec get_delta_spec();
host::ToolSpec get_volume_profile_spec();
host::ToolSpec get_big_trades_spec();
host::ToolSpec get_print_bars_spec();

// The closing paragraph of the tools that read prints: how prints of a connection
// that keeps no trade history are recorded, saved and filled.
extern const char* const kRecordedPrintsNote;

}  // namespace corvane::market
