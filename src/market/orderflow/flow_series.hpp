#pragma once
// Order flow for indicator series: for each bar open a series wants, the FlowSummary of
// its one-tick footprint (through footprint_bars_for_opens and the hub's FlowBarCache,
// shared with the footprint and delta tools), nothing for a bar that touches a gap or
// lies past the print budget, and zeros for a bar with no prints.
//
// Threading: a coroutine on the calling task.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/timeframe.hpp"
#include "host/tool.hpp"
#include "market/orderflow/footprint_builder.hpp"

namespace corvane::market {

class MarketHub;

struct OrderFlowRequest {
  MarketHub* hub = nullptr;  // with its router and bar cache
  std::string instrument;
  core::Timeframe tf;
  std::vector<std::int64_t> opens;  // oldest first
  std::uint64_t print_budget = 0;
  std::int64_t now = 0;
  // Ask the connection for every missing span of the reads; otherwise answer from what
  // the hub holds.
  bool pull_missing = false;
};

struct OrderFlow {
  std::vector<std::optional<FlowSummary>> summaries;  // one per open
  std::size_t unserved = 0;                           // oldest opens past the budget
  bool read_filling = false;
  bool hub_filling = false;
  std::optional<core::AggressorSource> aggressor_source;
};

boost::asio::awaitable<host::ToolResult<OrderFlow>> order_flow_for_opens(OrderFlowRequest request);

}  // namespace corvane::market
