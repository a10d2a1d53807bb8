#pragma once
// How every provider the runtime depends on is doing: the records behind the
// status-bar dots. The login phase type lives in connection_phase.hpp.
// Plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/connection_phase.hpp"
#include "core/time.hpp"
#include "core/value_codecs.hpp"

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

const json::Enum& json_decl(json::Tag<HealthStatus>);
const json::Enum& json_decl(json::Tag<ProviderKind>);
const json::Record& json_decl(json::Tag<ProviderHealth>);

// The JSON form of ConnectionPhase, a union tagged by `state` (namespace-level twins of
// its nested alternatives, which GCC 12 cannot emplace into a variant).
namespace connection_phase_json {
struct Stopped {};
struct Connecting {};
struct Live {};
struct Reconnecting {
  std::uint32_t attempt = 1;
  std::string reason;
};
struct Waiting {};
struct LoggedOut {};
struct TakenOver {};
struct Refused { std::string reason; };
struct Unreachable { std::string reason; };
using Form = std::variant<Stopped, Connecting, Live, Reconnecting, Waiting, LoggedOut, TakenOver,
                          Refused, Unreachable>;
const json::Record& json_decl(json::Tag<Reconnecting>);
const json::Record& json_decl(json::Tag<Refused>);
const json::Record& json_decl(json::Tag<Unreachable>);
const json::Union& json_decl(json::Tag<Form>);
Form to_form(const ConnectionPhase& phase);
ConnectionPhase from_form(const Form& form);
}  // namespace connection_phase_json

}  // namespace corvane::core

namespace corvane::core::json {

template <>
struct Codec<ConnectionPhase> {
  using Form = core::connection_phase_json::Form;
  static Status read(Source& src, ConnectionPhase& out) {
    Form form;
    CORVANE_JSON_TRY(Codec<Form>::read(src, form));
    out = core::connection_phase_json::from_form(form);
    return {};
  }
  static void write(Writer& w, const ConnectionPhase& v) {
    Codec<Form>::write(w, core::connection_phase_json::to_form(v));
  }
  static Value schema(SchemaGen& g) { return Codec<Form>::schema(g); }
};

}  // namespace corvane::core::json
