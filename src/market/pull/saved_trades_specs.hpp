#pragma once
// The specs of the nine saved-trades and pull tools: names, titles, risk classes, the
// descriptions written for the analyst and outside MCP clients, activity labels and the
// flags beyond the defaults (the modify tools that may be repeated are idempotent, the
// three polled read tools are quiet, the export may run for ten minutes). In the
// module's registration order.
//
// Threading: plain values, built on the start-up path.
#include "host/tool_spec.hpp"

namespace corvane::market {

host::ToolSpec saved_trades_spec();
host::ToolSpec pull_trades_spec();
host::ToolSpec list_pulls_spec();
host::ToolSpec cancel_pull_spec();
host::ToolSpec resume_pull_spec();
host::ToolSpec release_pull_spec();
host::ToolSpec export_trades_spec();
host::ToolSpec data_coverage_spec();
host::ToolSpec estimate_pull_spec();

}  // namespace corvane::market
