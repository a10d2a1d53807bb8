#pragma once
// `market.get_delta`: per time bar its aggressive buy and sell volume, delta and
// cumulative delta (orderflow/delta_rows.hpp). A bar's split is its own buy volume
// when the feed gives it, else measured from its prints through the footprint bars
// step (one row a bar, shared with the footprint tool's cache); with reset `session`
// the earlier bars of the first bar's session are read too, for the cumulative delta.
//
// Threading: the handler is shared read-only by every call; each call runs on its own
// task.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/tool.hpp"
#include "market/hub/market_hub.hpp"
#include "market/io/flow_records.hpp"

namespace corvane::market {

inline constexpr std::uint32_t kDeltaDefaultLimit = 100;
inline constexpr std::uint32_t kDeltaMaxLimit = 1'000;
// Rows this tall hold a whole bar in one row: the split does not depend on the height.
inline constexpr std::uint32_t kDeltaRowTicks = 1'000'000'000;

class GetDeltaHandler {
 public:
  using Input = GetDeltaInput;
  using Output = DeltaOutput;
  explicit GetDeltaHandler(std::shared_ptr<MarketHub> hub) : hub_(std::move(hub)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // "NQZ6.CME 5m · delta -31 · cumulative 412"; without bars but with gaps
  // "no delta bars · NQZ6.CME · no tick history here"; with neither, none.
  std::optional<std::string> summary(const Output& out) const;

 private:
  std::shared_ptr<MarketHub> hub_;
};

}  // namespace corvane::market
