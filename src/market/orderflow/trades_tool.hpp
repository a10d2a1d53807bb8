#pragma once
// `market.get_trades`: the time and sales of one instrument, its prints of a span as
// compact rows oldest first, optionally kept from a size up and optionally joined into
// one row per aggressor order (big_trades.hpp's EventJoiner). Three reads: the plain
// one (the newest `limit` prints), backward chunks of 20,000 prints when filtering or
// joining without `from`, and the windowed read from `from` on.
//
// Threading: the handler is shared read-only by every call; each call runs on its own
// task and shares nothing with the others.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/origin.hpp"
#include "host/tool.hpp"
#include "market/hub/market_hub.hpp"
#include "market/io/trade_records.hpp"

namespace corvane::market {

inline constexpr std::uint32_t kTradesDefaultLimit = 500;
inline constexpr std::uint32_t kTradesMaxLimit = 10'000;
inline constexpr std::uint32_t kTradesAgentLimit = 1'000;
inline constexpr std::uint64_t kTradesChunk = 20'000;
inline constexpr std::uint64_t kTradesBackwardBudget = 2'000'000;

// The limit (500 when absent), checked against the caller, then from before to.
host::ToolResult<std::uint32_t> check_trades_input(const GetTradesInput& input, const core::Origin& origin);

class GetTradesHandler {
 public:
  using Input = GetTradesInput;
  using Output = TradesOutput;
  explicit GetTradesHandler(std::shared_ptr<MarketHub> hub) : hub_(std::move(hub)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // "500 prints · NQZ6.CME"
  std::optional<std::string> summary(const Output& out) const;

 private:
  std::shared_ptr<MarketHub> hub_;
};

}  // namespace corvane::market
