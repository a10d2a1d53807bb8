#pragma once
// Whether a change of the market-data routing (the registered connections, the
// default connection, the per-exchange connections) really changed which
// connection serves an exchange, and which remembered resolutions of
// instruments still hold afterwards. The router takes a snapshot before a
// change, applies it and prunes with that snapshot, all under its write lock.
//
// Threading: pure functions over values the caller guards.
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

namespace corvane::market {

// The routing inputs of the router at one moment.
struct RoutingInputs {
  std::span<const std::string> connections;  // registered ids, registration order
  const std::optional<std::string>& default_id;
  const std::map<std::string, std::string>& overrides;  // exchange -> connection id

  // The connection the default names when it is registered; without a default
  // the first registered; none otherwise.
  std::optional<std::string> default_connection() const;
  // The exchange's own connection when it is registered, else the default.
  std::optional<std::string> route_for_exchange(const std::string& exchange) const;
};

struct RoutingSnapshot {
  std::optional<std::string> default_id;
  std::map<std::string, std::optional<std::string>> routes;  // one per override key

  static RoutingSnapshot take(const RoutingInputs& inputs);
  // The route of an exchange: its own entry when the snapshot has one, else the default.
  const std::optional<std::string>& route(const std::string& exchange) const;
  static bool route_differs(const RoutingSnapshot& a, const RoutingSnapshot& b, const std::string& exchange);
  // Whether any exchange routes differently in `after`.
  static bool changed(const RoutingSnapshot& before, const RoutingSnapshot& after);
};

// Which connection resolved an instrument, and the instrument's exchange.
struct ResolutionEntry {
  std::string connection;
  std::optional<std::string> exchange;

  bool still_valid(const RoutingSnapshot& before, const RoutingSnapshot& after) const;
};

// After a change: answers whether the routing changed; when it did, drops the
// resolutions that no longer hold.
bool prune_resolutions(const RoutingInputs& now, const RoutingSnapshot& before,
                       std::unordered_map<std::string, ResolutionEntry>& resolutions);

}  // namespace corvane::market
