/*
 * Turns a request for the order flow of bars into one market-hub read and maps the answer back to
 * footprints and print sums, with the state of the prints behind them.
 */
#include "indicators/cache/flow_reader.hpp"

#include "market/hub/market_hub.hpp"
#include "market/orderflow/flow_series.hpp"

namespace corvane::indicators {

boost::asio::awaitable<ToolResult<BarFlows>> HubFlowReader::read_bar_flows(const FlowRequest& request) {
  market::OrderFlowRequest req;
  req.hub = hub_.get();
  req.instrument = request.instrument;
  req.tf = request.tf;
  req.opens = request.opens;
  req.print_budget = request.print_budget;
  req.now = request.now;
  req.pull_missing = request.recent;
  auto flow = co_await market::order_flow_for_opens(std::move(req));
  if (!flow) co_return std::unexpected(std::move(flow.error()));
  BarFlows out;
  out.flows.reserve(flow->summaries.size());
  for (const auto& s : flow->summaries) {
    if (!s) {
      // An open without a summary still gets an empty place, so the positions keep matching the
      // summaries.
      out.flows.emplace_back();
      continue;
    }
    out.flows.push_back(RowExtras{BarFootprint{s->volume, s->delta, s->delta_high, s->delta_low},
                                  PrintSums{s->weight, s->price_volume, s->price2_volume}});
  }
  // Capped so that no more opens are reported unread than were asked for.
  out.remaining = std::min(flow->unserved, request.opens.size());
  out.prints_filling = flow->read_filling || flow->hub_filling;
  // 255 stands for no aggressor source.
  out.aggressor_source = flow->aggressor_source ? static_cast<std::uint8_t>(*flow->aggressor_source) : 255;
  co_return out;
}

}  // namespace corvane::indicators
