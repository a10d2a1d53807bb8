#pragma once
// Which analytics project this run reports to: the project key and the ingestion
// address, read once at start from CORVANE_POSTHOG_KEY and CORVANE_POSTHOG_HOST, else
// from the build's own values (build settings, empty by default, so a plain build sends
// and asks nothing). Plain values; safe to share.
#include <optional>
#include <string>

#include "runtime/env.hpp"

namespace corvane::runtime::telemetry {

struct TelemetrySettings {
  std::optional<std::string> key;  // none: no client, nothing is sent or asked
  std::string host;                // the base address, without a trailing "/"
  friend bool operator==(const TelemetrySettings&, const TelemetrySettings&) = default;
};

// The build's own project key and ingestion address (both may be empty).
struct TelemetryBuildDefaults {
  std::string key;
  std::string host;
};
TelemetryBuildDefaults telemetry_build_defaults();

// The settings from the environment over `defaults`: each value trimmed, a blank one
// counting as absent. A host that is neither https:// nor a loopback http:// address
// with a port cannot be used: the key is dropped (no client) and a warning is logged.
TelemetrySettings read_telemetry_settings(const EnvLookup& env, const TelemetryBuildDefaults& defaults);

}  // namespace corvane::runtime::telemetry
