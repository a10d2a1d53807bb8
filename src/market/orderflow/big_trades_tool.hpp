#pragma once
// `market.get_big_trades`: the aggressor events of a span that are big, by Auto (the
// tiers of the trade date's model) or Manual (between two sizes), each with its tier and
// outcome, the rule applied with the model's cuts, reach and size now, counts by tier and
// buy and sell volume. The prints of the span are streamed once through one joiner; only
// candidates (events over the threshold and the notional) become records.
//
// Threading: the handler is shared read-only by every call; each call runs on its own
// task and shares nothing with the others.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/origin.hpp"
#include "host/tool.hpp"
#include "market/hub/market_hub.hpp"
#include "market/io/big_trade_records.hpp"
#include "market/io/trade_records.hpp"
#include "market/orderflow/big_trades.hpp"

namespace corvane::market {

inline constexpr std::uint32_t kBigTradesDefaultLimit = 50;
inline constexpr std::uint32_t kBigTradesMaxLimit = 5'000;
inline constexpr std::int64_t kBigTradesDefaultSpanNs = 3'600'000'000'000;
inline constexpr std::int64_t kBigTradesMaxSpanNs = 86'400'000'000'000;

// What a call's input comes to once checked against the contract's floors.
struct BigTradesSettings {
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::uint32_t limit = kBigTradesDefaultLimit;
  BigTradeMode mode = BigTradeMode::automatic;
  std::vector<BigTradeTier> tiers;  // Auto, highest first
  core::Qty min_size;               // Manual, the effective minimum
  std::optional<core::Qty> max_size;
  std::uint32_t days_to_load = 2;
  bool join_orders = true;
  bool reach_limit = true;
};

// The checks of the call in their order: the span (to lowered to now), its length, the
// limit, the mode with its sizes or tiers, the days to load.
host::ToolResult<BigTradesSettings> check_big_trades_input(const GetBigTradesInput& input, std::int64_t now,
                                                           const BigTradeFloors& floors);

// Gathers the closed events of a read: all of them for the count of orders, and the
// candidates (known side, size and notional at least the minimums) for records.
struct BigTradeCollector {
  core::ExactDecimal threshold;
  double min_notional = 0.0;
  double multiplier = 0.0;
  std::vector<AggressorEvent> closed;
  std::vector<AggressorEvent> candidates;

  void collect_event(const AggressorEvent& event);
};

// Moves what the collector gathered into the answer: every closed event that began in
// the span counts as an order; the candidates that began in it and pass the rule are
// counted and kept (the newest `limit`), each with its pending outcome.
void admit_big_trades(BigTradeCollector& collector, const BigTradeScan& scan, BigTradeResults& answer);

class GetBigTradesHandler {
 public:
  using Input = GetBigTradesInput;
  using Output = BigTradesOutput;
  explicit GetBigTradesHandler(std::shared_ptr<MarketHub> hub) : hub_(std::move(hub)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // "12 big trades · NQZ6.CME · buy 210 · sell 96.5 · 2 high, 3 medium, 7 low"
  std::optional<std::string> summary(const Output& out) const;

 private:
  std::shared_ptr<MarketHub> hub_;
};

}  // namespace corvane::market
