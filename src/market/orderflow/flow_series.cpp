/*
 * Answers a list of bar opens with one optional summary each, in the same order. It resolves the
 * connection and spec, has footprint_bars_for_opens fetch or build the bars, then walks opens and
 * bars side by side. An absent summary means not known and a zero one means nothing traded, so the
 * gap and budget checks come before the zero default.
 */
#include "market/orderflow/flow_series.hpp"

#include <limits>

#include "core/bar_buckets.hpp"
#include "market/hub/market_hub.hpp"
#include "market/orderflow/footprint_bars.hpp"

namespace corvane::market {

boost::asio::awaitable<host::ToolResult<OrderFlow>> order_flow_for_opens(OrderFlowRequest request) {
  auto& hub = *request.hub;
  auto connection = co_await hub.router().resolve(request.instrument);
  if (!connection) co_return std::unexpected(connection.error().into_tool_error());
  auto spec = co_await (*connection)->contract_details(request.instrument);
  if (!spec) co_return std::unexpected(spec.error().into_tool_error());

  FlowBarRequest bars_request;
  bars_request.hub = request.hub;
  bars_request.instrument = request.instrument;
  bars_request.source = std::string((*connection)->id());
  bars_request.tf = request.tf;
  bars_request.tick_size = spec->tick_size;
  // Only a stored row size of 1 divides 1, so bars cached at taller rows are not used here.
  bars_request.wanted_rows = 1;
  bars_request.build_rows = 1;
  bars_request.calendar = spec->sessions;
  bars_request.now = request.now;
  bars_request.print_budget = request.print_budget;
  if (request.pull_missing) bars_request.connection_floor = std::numeric_limits<std::int64_t>::min();
  auto flow = co_await footprint_bars_for_opens(bars_request, request.opens);
  if (!flow) co_return std::unexpected(flow.error().into_tool_error());

  OrderFlow out;
  // With 10 opens and first_handled 3, opens 0 to 2 stay without a summary.
  out.unserved = flow->truncated ? flow->first_handled : 0;
  out.read_filling = flow->filling;
  out.aggressor_source = flow->aggressor_source;
  out.summaries.resize(request.opens.size());
  const auto unit = core::bucket_unit(request.tf.unit);
  std::size_t next_bar = 0;
  for (std::size_t i = 0; i < request.opens.size(); ++i) {
    const auto open = request.opens[i];
    // Both lists ascend, so one forward index is enough; a bar older than the open is passed over.
    const CompactFootprint* bar = nullptr;
    while (next_bar < flow->bars.size() && flow->bars[next_bar].t.ns < open) ++next_bar;
    if (next_bar < flow->bars.size() && flow->bars[next_bar].t.ns == open) bar = &flow->bars[next_bar++];
    if (i < out.unserved) continue;
    const auto span = core::bucket_span(spec->sessions, core::Timestamp{open}, request.tf.count, unit);
    // Should the open lie before the span's start, the earlier of the two is used so that a gap
    // there counts.
    const auto from = std::min(span.start.ns, open);
    bool touched = false;
    for (const auto& gap : flow->gaps)
      if (gap.first < span.end.ns && gap.second > from) touched = true;
    if (touched) continue;
    out.summaries[i] = bar ? flow_summary(*bar) : FlowSummary{};
  }
  out.hub_filling = hub.is_filling(request.instrument);
  co_return out;
}

}  // namespace corvane::market
