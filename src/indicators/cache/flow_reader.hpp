#pragma once
// Where the series cache reads the order flow of bars: for a list of bar opens of one
// instrument and timeframe, one optional order-flow pair per open, how many of the oldest
// opens the read did not reach, and the state of the prints behind them. `HubFlowReader`
// reads through the market hub; a cache without a hub has no reader and reads no order flow.
// Threading: implementations are called from tasks, any thread.
#include <cstdint>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/timeframe.hpp"
#include "indicators/cache/bar_reader.hpp"
#include "indicators/frame/bar_frame.hpp"

namespace corvane::market {
class MarketHub;
}

namespace corvane::indicators {

struct FlowRequest {
  std::string instrument;
  core::Timeframe tf;
  std::vector<std::int64_t> opens;  // oldest first
  std::int64_t now = 0;
  std::uint64_t print_budget = 0;
  bool recent = false;  // the newest periods of a counted need: ask the connection for gaps
};

class FlowReader {
 public:
  virtual ~FlowReader() = default;
  virtual boost::asio::awaitable<ToolResult<BarFlows>> read_bar_flows(const FlowRequest& request) = 0;
};

class HubFlowReader final : public FlowReader {
 public:
  explicit HubFlowReader(std::shared_ptr<market::MarketHub> hub) : hub_(std::move(hub)) {}
  boost::asio::awaitable<ToolResult<BarFlows>> read_bar_flows(const FlowRequest& request) override;

 private:
  std::shared_ptr<market::MarketHub> hub_;
};

}  // namespace corvane::indicators
