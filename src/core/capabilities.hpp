/*
 * Describes what market-data, intelligence and broker providers offer, as three plain structs of
 * lists, flags and optional limits. Flags start false, lists empty and limits unset, so a provider
 * claims only what it sets. Each struct has a json_decl overload that supplies the record of its
 * JSON fields.
 */
#pragma once
// What each provider states it can do. Only written. Plain values, safe from any
// thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/accounts.hpp"
#include "core/instrument.hpp"
#include "core/market.hpp"
#include "core/orders.hpp"
#include "core/timeframe.hpp"

namespace corvane::core {

struct MarketCapabilities {
  std::vector<Timeframe> history_timeframes;  // bases: 1m stands for 2m and 90m too
  std::vector<Timeframe> live_timeframes;
  bool quotes = false;
  bool trades = false;
  std::optional<std::uint32_t> depth_levels;  // none: no live depth
  bool footprint = false;
  std::vector<AssetClass> asset_classes;
  std::optional<std::uint32_t> max_intraday_history_days;
  std::optional<std::uint32_t> max_daily_history_days;
  bool realtime = false;
  std::optional<AggressorSource> aggressor_source;
  // Compares member by member, and the lists by order too: {1m, 1D} and {1D, 1m} are unequal
  // although they offer the same timeframes.
  friend bool operator==(const MarketCapabilities&, const MarketCapabilities&) = default;
};

struct IntelCapabilities {
  std::string vendor;
  std::vector<std::string> packages;
  bool levels = false;
  bool profiles = false;
  bool conversions = false;
  bool history = false;
  bool realtime = false;
  bool rth_only = false;
  friend bool operator==(const IntelCapabilities&, const IntelCapabilities&) = default;
};

struct BrokerCapabilities {
  std::vector<OrderType> order_types;
  std::vector<TimeInForce> time_in_force;
  bool brackets = false;
  bool oco = false;
  bool modify = false;
  bool read_only = false;
  std::vector<Environment> environments;
  bool fractional_qty = false;
  bool stop_rules = false;
  friend bool operator==(const BrokerCapabilities&, const BrokerCapabilities&) = default;
};

// The tag carries only a type, and its template argument lets argument-dependent lookup find these
// overloads in this namespace.
const json::Record& json_decl(json::Tag<MarketCapabilities>);
const json::Record& json_decl(json::Tag<IntelCapabilities>);
const json::Record& json_decl(json::Tag<BrokerCapabilities>);

}  // namespace corvane::core
