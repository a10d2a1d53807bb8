#pragma once
// How every provider the runtime depends on is doing: the records behind the
// status-bar dots. The login phase type lives in connection_phase.hpp.
// Plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>

#include "core/connection_phase.hpp"
#include "core/time.hpp"

namespace corvane::core {

enum class HealthStatus : std::uint8_t { ok, degraded, down, disconnected, unknown, disabled };

enum class ProviderKind : std::uint8_t { market_data, intelligence, broker, agent, mcp, runtime };

struct ProviderHealth {
  std::string provider_id;
  ProviderKind kind = ProviderKind::runtime;
  std::string display_name;
  HealthStatus status = HealthStatus::unknown;
  std::optional<double> latency_ms;
  std::optional<Timestamp> last_message_at;
  std::optional<std::string> message;
  std::optional<ConnectionPhase> connection;
  std::optional<ConnectionPhase> accounts;
  Timestamp checked_at;
  friend bool operator==(const ProviderHealth&, const ProviderHealth&) = default;
};

}  // namespace corvane::core
