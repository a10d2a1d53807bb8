#pragma once
// A market's own session, by its exchange's hours in its own time zone, Monday to Friday (its
// holidays are not skipped). Pure functions, safe from any thread.
#include <string_view>

#include "core/time.hpp"

namespace corvane::core {

enum class MarketSession { new_york, london, tokyo };

// "New York", "London", "Tokyo".
std::string_view market_session_city(MarketSession session);

// Where an instant stands against a market's session: before its next open (`at` is that open),
// or inside the session (`at` is its close).
struct MarketBoundary {
  bool before_open = false;
  Timestamp at;
  friend bool operator==(const MarketBoundary&, const MarketBoundary&) = default;
};
MarketBoundary next_boundary(MarketSession session, Timestamp t);

}  // namespace corvane::core
