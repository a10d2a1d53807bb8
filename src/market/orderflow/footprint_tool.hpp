#pragma once
// `market.get_footprint`: footprint bars of an instrument and timeframe with their
// stacked imbalances. The bars of the span come from the bar history (their opens, and
// their ranges for the row height); their footprints from footprint_bars_for_opens.
// Callers other than the user read at most 50 bars and 5,000 rows a call; the user's
// answers are held to 250,000 rows by taller rows. At most 5,000,000 prints a call.
//
// Threading: the handler is shared read-only by every call; each call runs on its own
// task.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/bars.hpp"
#include "host/tool.hpp"
#include "market/hub/market_hub.hpp"
#include "market/io/flow_records.hpp"
#include "market/orderflow/stacked_imbalances.hpp"

namespace corvane::market {

inline constexpr std::uint32_t kFootprintDefaultLimit = 20;
inline constexpr std::uint32_t kFootprintMaxLimit = 200;
inline constexpr std::uint32_t kFootprintAgentLimit = 50;
inline constexpr std::uint32_t kFootprintMaxRowTicks = 100'000;
inline constexpr std::uint64_t kFootprintAgentRows = 5'000;
inline constexpr std::uint64_t kFootprintUserRows = 250'000;
inline constexpr std::uint64_t kFlowPrintBudget = 5'000'000;

// The input checks that come before any read (limit, imbalance settings, rowTicks,
// daysToLoad), with the defaults applied.
struct FootprintSettings {
  std::uint32_t limit = kFootprintDefaultLimit;
  ImbalanceParams imbalance;
  std::optional<std::uint32_t> row_ticks;
  std::uint32_t days_to_load = 2;
};
host::ToolResult<FootprintSettings> check_footprint_input(const GetFootprintInput& input, bool user);

// The smallest round height (1, 2, 4, 5, then 10, 20, 25, 40, 50 times a power of ten)
// at least `x`; none past the largest that fits 64 bits.
std::optional<std::uint64_t> round_height_at_least(std::uint64_t x);

// The row ticks of the answer and those its missing bars are built and cached at.
struct FootprintRows {
  std::uint32_t rows = 1;
  std::uint32_t build_rows = 1;
};
host::ToolResult<FootprintRows> footprint_rows(std::span<const core::Bar> bars, const core::Price& tick_size,
                                               std::optional<std::uint32_t> row_ticks, bool user,
                                               const std::string& instrument);

class GetFootprintHandler {
 public:
  using Input = GetFootprintInput;
  using Output = FootprintOutput;
  explicit GetFootprintHandler(std::shared_ptr<MarketHub> hub) : hub_(std::move(hub)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // "12 bars · NQZ6.CME 5m · row 1"
  std::optional<std::string> summary(const Output& out) const;

 private:
  std::shared_ptr<MarketHub> hub_;
};

}  // namespace corvane::market
