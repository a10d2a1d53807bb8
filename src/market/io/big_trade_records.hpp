#pragma once
// The answer of `market.get_big_trades` and the records around it: the rule that was
// applied (mode, tiers or sizes, the model's cuts and reach), the big aggressor events
// with their tiers and outcomes, and the tier counts. `BigTrade` is also what the live
// trades stream carries for a big event (its outcome null there). Written from their
// declarations in the key order listed.
//
// Threading: plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/instrument.hpp"
#include "core/json/declare.hpp"
#include "core/market.hpp"
#include "core/money.hpp"
#include "core/time.hpp"
#include "market/io/trade_records.hpp"
#include "market/market_params.hpp"

namespace corvane::market {

// Which big trades show: Auto by the model's tiers, Manual between two sizes.
enum class BigTradeMode : std::uint8_t { automatic, manual };
enum class BigTradeOutcomeKind : std::uint8_t { absorbed, pushed, neither };

struct BigTradeOutcome {
  BigTradeOutcomeKind kind = BigTradeOutcomeKind::neither;
  core::Timestamp decided;
  std::uint32_t reach_ticks = 0;
  friend bool operator==(const BigTradeOutcome&, const BigTradeOutcome&) = default;
};

struct BigTrade {
  core::Timestamp t;  // the first print
  std::int64_t duration_ns = 0;
  core::Aggressor side = core::Aggressor::unknown;
  core::Qty size;
  core::Price price;  // size-weighted, at most 8 places
  core::Price first_price;
  core::Price last_price;
  std::uint32_t levels = 0;
  std::uint32_t range_ticks = 0;
  std::uint32_t prints = 0;
  std::uint32_t orders = 0;
  std::optional<BigTradeTier> tier;
  std::optional<BigTradeOutcome> outcome;
  std::optional<std::uint64_t> seq;
  friend bool operator==(const BigTrade&, const BigTrade&) = default;
};

struct BigTradeCuts {
  core::Qty low;
  core::Qty medium;
  core::Qty high;
  friend bool operator==(const BigTradeCuts&, const BigTradeCuts&) = default;
};

struct BigTradeTierCounts {
  std::uint32_t high = 0;
  std::uint32_t medium = 0;
  std::uint32_t low = 0;
  friend bool operator==(const BigTradeTierCounts&, const BigTradeTierCounts&) = default;
};

struct BigTradeRule {
  BigTradeMode mode = BigTradeMode::automatic;
  std::optional<std::vector<BigTradeTier>> tiers;
  std::optional<core::Qty> min_size;
  std::optional<core::Qty> max_size;
  std::optional<BigTradeCuts> cuts;
  core::Qty floor;
  double min_notional = 500'000.0;
  double multiplier = 0.0;
  bool join_orders = true;
  bool reach_limit = true;
  double continuation_ms = 5.0;
  core::Qty size_now;
  std::uint64_t model_orders = 0;
  std::uint32_t model_sessions = 0;
  std::uint32_t model_minutes = 0;
  std::vector<std::uint32_t> reach_ticks;
  std::optional<core::Timestamp> reach_from;
  friend bool operator==(const BigTradeRule&, const BigTradeRule&) = default;
};

struct BigTradesOutput {
  core::InstrumentId instrument;
  std::uint32_t price_decimals = 0;
  core::Timestamp from;
  core::Timestamp to;
  BigTradeRule rule;
  std::vector<BigTrade> trades;
  std::uint32_t count = 0;
  BigTradeTierCounts tiers;
  core::Qty buy_volume;
  core::Qty sell_volume;
  std::uint64_t orders = 0;
  std::vector<PrintGap> gaps;
  bool filling = false;
  PrintsLoaded loaded;
  std::optional<core::AggressorSource> aggressor_source;
  std::string provider;
  friend bool operator==(const BigTradesOutput&, const BigTradesOutput&) = default;
};

const core::json::Enum& json_decl(core::json::Tag<BigTradeMode>);
const core::json::Enum& json_decl(core::json::Tag<BigTradeOutcomeKind>);
const core::json::Record& json_decl(core::json::Tag<BigTradeOutcome>);
const core::json::Record& json_decl(core::json::Tag<BigTrade>);
const core::json::Record& json_decl(core::json::Tag<BigTradeCuts>);
const core::json::Record& json_decl(core::json::Tag<BigTradeTierCounts>);
const core::json::Record& json_decl(core::json::Tag<BigTradeRule>);
const core::json::Record& json_decl(core::json::Tag<BigTradesOutput>);

}  // namespace corvane::market
