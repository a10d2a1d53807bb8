#pragma once
// `market.get_print_bars`: an instrument's tick, range, volume, delta or renko bars over
// the current session and the ones before it (print_bars.hpp), as compact bar rows with
// buy volume, the newest 20,000 at most.
//
// Threading: the handler is shared read-only by every call; each call runs on its own
// task.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/tool.hpp"
#include "market/hub/market_hub.hpp"
#include "market/io/trade_records.hpp"

namespace corvane::market {

inline constexpr std::uint32_t kPrintBarsMaxSize = 100'000;
inline constexpr std::uint32_t kPrintBarsDefaultSessions = 2;
inline constexpr std::uint32_t kPrintBarsMaxSessions = 5;

// The size, then the sessions (2 when absent): the session count, or the refusal.
host::ToolResult<std::uint32_t> check_print_bars_input(const GetPrintBarsInput& input);

class GetPrintBarsHandler {
 public:
  using Input = GetPrintBarsInput;
  using Output = PrintBarsOutput;
  explicit GetPrintBarsHandler(std::shared_ptr<MarketHub> hub) : hub_(std::move(hub)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // "NQZ6.CME · 812 bars of 500 tick"
  std::optional<std::string> summary(const Output& out) const;

 private:
  std::shared_ptr<MarketHub> hub_;
};

}  // namespace corvane::market
