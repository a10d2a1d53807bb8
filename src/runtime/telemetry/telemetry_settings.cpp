/*
 * Works out the analytics key and host for this run. Each value is picked on its own, from the
 * environment or the build, and the two are then checked together: a key survives only beside a
 * host that cloud::is_outside_service_url accepts.
 */
#include "runtime/telemetry/telemetry_settings.hpp"

#include "core/unicode_space.hpp"
#include "runtime/cloud/base_url.hpp"
#include "runtime/logging/logging.hpp"
#include "runtime/utf8.hpp"

#ifndef CORVANE_POSTHOG_DEFAULT_KEY
#define CORVANE_POSTHOG_DEFAULT_KEY ""
#endif
#ifndef CORVANE_POSTHOG_DEFAULT_HOST
#define CORVANE_POSTHOG_DEFAULT_HOST ""
#endif

namespace corvane::runtime::telemetry {
namespace {

std::optional<std::string> trimmed(std::string_view text) {
  text = core::trim_unicode_space(text);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// The variable's trimmed text when it is set, valid text and not blank, else the fall-back's.
std::optional<std::string> pick(const EnvLookup& env, std::string_view name, std::string_view fallback) {
  // Setting the variable to blanks does not clear a built-in value: trimming leaves nothing and
  // the fall-back is taken.
  if (auto set = env(name); set && is_valid_utf8(*set))
    if (auto value = trimmed(*set)) return value;
  return trimmed(fallback);
}

}  // namespace

TelemetryBuildDefaults telemetry_build_defaults() {
  return {CORVANE_POSTHOG_DEFAULT_KEY, CORVANE_POSTHOG_DEFAULT_HOST};
}

TelemetrySettings read_telemetry_settings(const EnvLookup& env, const TelemetryBuildDefaults& defaults) {
  TelemetrySettings out;
  out.key = pick(env, "CORVANE_POSTHOG_KEY", defaults.key);
  // All slashes at the end go, so a host made of slashes alone ends up empty.
  std::string host = pick(env, "CORVANE_POSTHOG_HOST", defaults.host).value_or("");
  while (host.ends_with('/')) host.pop_back();
  out.host = std::move(host);
  // Without a key there is nothing to drop, so an unusable host then passes without a warning.
  if (out.key && !cloud::is_outside_service_url(out.host)) {
    log("corvane_runtime::telemetry")
        ->warn("CORVANE_POSTHOG_HOST is not an https:// address (or http:// to this machine): nothing is sent");
    out.key.reset();
  }
  return out;
}

}  // namespace corvane::runtime::telemetry
