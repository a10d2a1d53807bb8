// JSON declarations of provider capabilities.
#include "core/capabilities.hpp"

namespace corvane::core {

// Ties each JSON key to its member through a pointer to member, so renaming a C++ member leaves
// the key alone, while editing the key string changes the JSON. A member added to the struct needs
// its own field call here; without one it takes part in operator== but is missing from this
// record.
const json::Record& json_decl(json::Tag<MarketCapabilities>) {
  using M = MarketCapabilities;
  // A function-local static is built on the first call, once even when threads race to it, and
  // later calls skip the whole chain.
  static const json::Record r =
      json::record<M>("MarketCapabilities", "What a market-data provider can do.")
          .field("historyTimeframes", &M::history_timeframes,
                 "Timeframes available from `get_bars`. Any timeframe built from a listed one is "
                 "available too:\n2m and 90m from 1m, 2D from 1D, 15s from 1s.")
          .field("liveTimeframes", &M::live_timeframes,
                 "Timeframes available as live bar subscriptions, built the same way.")
          .field("quotes", &M::quotes, "Live top-of-book quotes.")
          .field("trades", &M::trades, "Live trades (time & sales).")
          .field("depthLevels", &M::depth_levels,
                 "Live depth, with the maximum number of levels per side.")
          .field("footprint", &M::footprint,
                 "Footprint bars, which the desk builds from prints that carry an aggressor side. "
                 "The\nmarket router reports it for any connection whose prints do.")
          .field("assetClasses", &M::asset_classes, "Asset classes served.")
          .field("maxIntradayHistoryDays", &M::max_intraday_history_days,
                 "How far back intraday history goes, in days.")
          .field("maxDailyHistoryDays", &M::max_daily_history_days,
                 "How far back daily history goes, in days.")
          .field("realtime", &M::realtime, "Data arrives in real time (not delayed or replayed).")
          .field("aggressorSource", &M::aggressor_source, "Where trade aggressor flags come from.");
  // The reference points at the static, so callers can hold it without copying until static
  // objects are destroyed at exit.
  return r;
}

const json::Record& json_decl(json::Tag<IntelCapabilities>) {
  using I = IntelCapabilities;
  // The arrow in the conversions text is written as an escape, which keeps the source line ASCII;
  // the compiler puts the character itself into the string.
  static const json::Record r =
      json::record<I>("IntelCapabilities",
                      "What a market-intelligence provider (levels, gamma) can do.")
          .field("vendor", &I::vendor, "Vendor name (`Acme`).")
          .field("packages", &I::packages,
                 "Packages the account is entitled to (`Classic`, `State`, `Orderflow`).")
          .field("levels", &I::levels, "Price levels.")
          .field("profiles", &I::profiles, "Strike or price profiles.")
          .field("conversions", &I::conversions, "Price-space conversions (e.g. NDX \u2192 NQ).")
          .field("history", &I::history, "Point-in-time history.")
          .field("realtime", &I::realtime, "Streaming updates.")
          .field("rthOnly", &I::rth_only, "Polled only during regular trading hours.");
  return r;
}

// Each flag is recorded on its own: nothing here derives one from another, so setting read_only
// does not clear order_types or modify.
const json::Record& json_decl(json::Tag<BrokerCapabilities>) {
  using B = BrokerCapabilities;
  // Adjacent literals are joined with nothing between them, so the space that ends one piece, as
  // after "without it,", is what separates the words.
  static const json::Record r =
      json::record<B>("BrokerCapabilities", "What a broker adapter can do.")
          .field("orderTypes", &B::order_types, "Supported order types.")
          .field("timeInForce", &B::time_in_force, "Supported time-in-force values.")
          .field("brackets", &B::brackets, "Native bracket orders.")
          .field("oco", &B::oco, "Native OCO orders.")
          .field("modify", &B::modify, "Order modification.")
          .field("readOnly", &B::read_only,
                 "Read-only (accounts, fills, P&L) \u2014 no order entry on this connection.")
          .field("environments", &B::environments, "Environments this adapter can serve.")
          .field("fractionalQty", &B::fractional_qty, "Fractional quantities (crypto).")
          .field("stopRules", &B::stop_rules,
                 "Moves a bracket's stop by its breakeven and trailing rules itself; without it, "
                 "Corvane\nmoves the stop while it runs.");
  return r;
}

}  // namespace corvane::core
