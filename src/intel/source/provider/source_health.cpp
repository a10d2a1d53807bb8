/*
 * Boils the state of a level source down to one health status and message. It first gathers the
 * latest pool block still running, whether some request has an answer and the first failure, then
 * walks a chain of conditions where the first match decides. It reads only what it is given and
 * takes no lock, so the caller must keep the state from changing meanwhile, as
 * LevelSourceProvider::health() does with its mutex.
 */
#include "intel/source/provider/source_health.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace corvane::intel {

namespace {

constexpr std::uint64_t kNanosPerMinute = 60'000'000'000;

}  // namespace

core::ProviderHealth source_health(const LevelSourceSpec& spec, std::string_view name, const SourceState& state,
                                   core::Timestamp now) {
  const bool in_window = WindowSpec::contains(spec.schedule.window, now);
  core::ProviderHealth h;
  h.provider_id = spec.id;
  h.kind = core::ProviderKind::intelligence;
  h.display_name = std::string(name);
  h.checked_at = now;
  h.last_message_at = state.last_levels_at;
  std::optional<core::Timestamp> until;
  for (const auto& [pool_name, pool] : state.pools)
    if (pool.blocked_until && *pool.blocked_until > now && (!until || *pool.blocked_until > *until))
      until = pool.blocked_until;
  bool answered = false;
  // Points into state, so nothing is copied until a message is chosen. Requests are ordered by
  // address, so with several failures the lowest address gives the message.
  const RequestFailure* failing = nullptr;
  for (const auto& [address, rs] : state.requests) {
    answered = answered || rs.answer != nullptr;
    if (!failing && rs.failure) failing = &*rs.failure;
  }
  const auto set = [&](core::HealthStatus status, std::optional<std::string> message) {
    h.status = status;
    h.message = std::move(message);
  };
  // The order matters: a refused key hides a block, and a block hides failing requests. An earlier
  // answer survives a later failure, so a source that once answered is degraded rather than down.
  if (state.key_error) {
    set(core::HealthStatus::down, *state.key_error);
  } else if (until) {
    // Whole minutes, a started one counted: until lies after now, so the difference fits.
    const std::uint64_t left = static_cast<std::uint64_t>(until->ns) - static_cast<std::uint64_t>(now.ns);
    // 60 s left gives 1 minute, 61 s gives 2.
    const std::uint64_t minutes = left / kNanosPerMinute + (left % kNanosPerMinute != 0 ? 1 : 0);
    set(core::HealthStatus::degraded, fmt::format("{} is rate limiting the requests; asking again in {} min.",
                                                  spec.vendor, std::max<std::uint64_t>(minutes, 1)));
  } else if (!state.asked) {
    set(core::HealthStatus::ok, "Asked when a chart shows an instrument it covers.");
  } else if (!answered) {
    set(core::HealthStatus::down, failing ? failing->message : std::string("No answer yet."));
  } else if (failing) {
    set(core::HealthStatus::degraded, failing->message);
  } else if (in_window) {
    set(core::HealthStatus::ok, std::nullopt);
    h.latency_ms = state.latency_ms;
  } else if (state.last_levels_at) {
    set(core::HealthStatus::ok, "Market closed; showing the last levels it sent.");
  } else {
    set(core::HealthStatus::ok, std::nullopt);
    h.latency_ms = state.latency_ms;
  }
  return h;
}

}  // namespace corvane::intel
