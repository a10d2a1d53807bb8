/*
 * Works out which connection serves an exchange and, after a routing change, which cached
 * resolutions may stay. Snapshots hold resolved routes rather than raw settings, so a comparison
 * sees only changes that alter an outcome. The caller must take the first snapshot before it
 * alters the inputs; pruning then takes the second from the current inputs and compares the two.
 */
#include "market/routing_check.hpp"

#include <algorithm>

namespace corvane::market {

std::optional<std::string> RoutingInputs::default_connection() const {
  if (default_id) {
    if (std::find(connections.begin(), connections.end(), *default_id) != connections.end()) return *default_id;
    return std::nullopt;
  }
  if (connections.empty()) return std::nullopt;
  return connections.front();
}

std::optional<std::string> RoutingInputs::route_for_exchange(const std::string& exchange) const {
  if (auto it = overrides.find(exchange); it != overrides.end()) {
    if (std::find(connections.begin(), connections.end(), it->second) != connections.end()) return it->second;
  }
  return default_connection();
}

RoutingSnapshot RoutingSnapshot::take(const RoutingInputs& inputs) {
  RoutingSnapshot s;
  s.default_id = inputs.default_connection();
  for (const auto& [exchange, _] : inputs.overrides) s.routes.emplace(exchange, inputs.route_for_exchange(exchange));
  return s;
}

const std::optional<std::string>& RoutingSnapshot::route(const std::string& exchange) const {
  if (auto it = routes.find(exchange); it != routes.end()) return it->second;
  return default_id;
}

bool RoutingSnapshot::route_differs(const RoutingSnapshot& a, const RoutingSnapshot& b, const std::string& exchange) {
  return a.route(exchange) != b.route(exchange);
}

bool RoutingSnapshot::changed(const RoutingSnapshot& before, const RoutingSnapshot& after) {
  if (before.default_id != after.default_id) return true;
  // Both key sets are walked, because an override that was added or removed appears in only one
  // snapshot; the other then answers with its default.
  for (const auto* snapshot : {&before, &after})
    for (const auto& [exchange, _] : snapshot->routes)
      if (route_differs(before, after, exchange)) return true;
  return false;
}

bool ResolutionEntry::still_valid(const RoutingSnapshot& before, const RoutingSnapshot& after) const {
  // Without an exchange there is no route to compare, so the entry is dropped.
  if (!exchange) return false;
  if (!RoutingSnapshot::route_differs(before, after, *exchange)) return true;
  // A moved route can still keep an entry: when it goes from A to B, a resolution made by B holds
  // and one made by A does not.
  return after.route(*exchange) == connection;
}

bool prune_resolutions(const RoutingInputs& now, const RoutingSnapshot& before,
                       std::unordered_map<std::string, ResolutionEntry>& resolutions) {
  const auto after = RoutingSnapshot::take(now);
  if (!RoutingSnapshot::changed(before, after)) return false;
  std::erase_if(resolutions, [&](const auto& entry) { return !entry.second.still_valid(before, after); });
  return true;
}

}  // namespace corvane::market
