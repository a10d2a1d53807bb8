#pragma once
// Where a position's stop goes when the trader moves it to breakeven, and which of its
// stops move: the average entry plus the offset in ticks toward profit, rounded to the
// tick toward profit (up for a long, down for a short). Only stops behind that price
// move, so a stop that has already trailed past breakeven is never moved back. A
// position without a stop gets one there.
// Pure computations over a snapshot, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/instrument.hpp"
#include "core/orders.hpp"

namespace corvane::broker::protect {

struct BreakevenFacts {
  core::ContractSpec spec;
  std::optional<std::uint32_t> offset_ticks;  // asked; else the stops' rules, else 0
  std::optional<core::Price> bid;
  std::optional<core::Price> ask;
  std::optional<core::Price> last;
};

struct StopMove {
  core::OrderId order_id;
  core::Price from;
  core::Price to;
  std::optional<core::Price> limit;  // a stop-limit keeps its limit's distance
  friend bool operator==(const StopMove&, const StopMove&) = default;
};

namespace breakeven {
struct NoPosition {};
struct StopPending {};
struct AlreadyAtBreakeven {
  core::Price breakeven_price;
  std::size_t stops = 0;
};
struct NoMarketPrice {
  std::vector<core::Price> stop_prices;
};
struct ThroughMarket {
  std::vector<core::Price> stop_prices;
  core::Price breakeven_price;
  std::uint32_t offset_ticks = 0;
};
struct Plan {
  std::vector<StopMove> moves;
  core::Price entry_price;
  core::Price breakeven_price;
  std::size_t kept = 0;
  std::optional<core::Qty> new_stop_qty;  // the position had no stop: place one this size
  std::uint32_t offset_ticks = 0;
  bool short_position = false;
};
}  // namespace breakeven

using BreakevenOutcome = std::variant<breakeven::NoPosition, breakeven::StopPending, breakeven::AlreadyAtBreakeven,
                                      breakeven::NoMarketPrice, breakeven::ThroughMarket, breakeven::Plan>;

core::Price breakeven_stop_price(const core::Position& position, const core::ContractSpec& spec,
                                 std::uint32_t offset_ticks);

BreakevenOutcome plan_breakeven(const std::optional<core::Position>& position, const std::vector<core::Order>& orders,
                                const BreakevenFacts& facts);

// The words of breakeven. Prices read "20,600.25".
// "no stop sent", "the stop stays at 20,590.00", "the stops stay at 20,585.50 and 20,590.00".
std::string staying_stops_words(std::vector<core::Price> stops);
// Why a breakeven moved nothing ("No NQZ6 position to move to breakeven.", "Price hasn't
// passed breakeven (20,600.25, the entry + 1 tick) yet; the stop stays at 20,590.00.");
// none for a plan.
std::optional<std::string> breakeven_refusal_text(const BreakevenOutcome& outcome, std::string_view symbol);
// "Moved the stop to breakeven, 20,600.25 (the entry + 1 tick); 1 already past it stays".
std::string breakeven_summary(const breakeven::Plan& plan);
// The stop placed for a position that has none: reduce-only, a day order, at the price.
core::OrderRequest breakeven_stop_request(const core::AccountId& account, const core::InstrumentId& instrument,
                                          const breakeven::Plan& plan, const core::Qty& qty);

}  // namespace corvane::broker::protect
