/*
 * Turns settings fetched by key through a getter into the bounded numbers the invoker works with.
 * Each fetched value is first narrowed to an integer, then limited and converted to the unit of
 * its field, so a missing or mistyped setting ends in a fixed fallback instead of an error. The
 * built-in getter has the same shape as one over stored settings, so the readers take either.
 */
#include "host/invoker_settings.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::host {

namespace json = core::json;

namespace {

// The value as a JSON integer, if it is one (a float with a fraction is not).
std::optional<long double> integer_of(const std::optional<json::Value>& v) {
  if (!v) return std::nullopt;
  switch (v->kind()) {
    case json::Kind::unsigned_int: return static_cast<long double>(v->as_uint());
    case json::Kind::signed_int: return static_cast<long double>(v->as_int());
    default: return std::nullopt;
  }
}

// A missing, non-integer or negative value gives 1 whatever `lo` is; other integers are pulled
// into lo..hi. With 1..200, -3 gives 1, 0 gives 1 and 900 gives 200.
std::uint32_t clamped(const std::optional<json::Value>& v, std::uint32_t lo, std::uint32_t hi) {
  auto n = integer_of(v);
  if (!n || *n < 0) return 1;
  return static_cast<std::uint32_t>(std::clamp<long double>(*n, lo, hi));
}

}  // namespace

GuardSettings read_agent_turn_limits(const SettingGetter& get) {
  GuardSettings s;
  s.max_steps_per_turn = clamped(get("agent.maxStepsPerTurn"), 1, 200);
  s.max_tool_calls_per_turn = clamped(get("agent.maxToolCallsPerTurn"), 1, 500);
  auto window = integer_of(get("agent.dedupWindowMs"));
  s.dedup_window_ns = 0;
  if (window && *window > 0) {
    // Multiplied in floating point, so a huge window reaches the saturation test below instead of
    // wrapping in 64 bits; 10000 ms becomes 10,000,000,000 ns.
    const long double ns = *window * 1'000'000.0L;
    s.dedup_window_ns = ns >= static_cast<long double>(std::numeric_limits<std::uint64_t>::max())
                            ? std::numeric_limits<std::uint64_t>::max()
                            : static_cast<std::uint64_t>(ns);
  }
  return s;
}

StalenessSettings read_approval_staleness(const SettingGetter& get) {
  StalenessSettings s;
  auto ticks = integer_of(get("approvals.staleAfterTicks"));
  if (ticks && *ticks >= 1) {
    s.max_ticks = static_cast<std::uint32_t>(
        std::min<long double>(*ticks, std::numeric_limits<std::uint32_t>::max()));
  } else {
    s.max_ticks = std::nullopt;
  }
  auto secs = integer_of(get("approvals.staleAfterSeconds"));
  std::int64_t seconds = 5;
  // The cap keeps the product with 1,000,000,000 below inside a signed 64-bit integer (9.0e18
  // against about 9.22e18). Anything under 5 leaves the floor, so 3 gives 5 s.
  if (secs && *secs >= 5) seconds = static_cast<std::int64_t>(std::min<long double>(*secs, 9'000'000'000.0L));
  s.stale_after_ns = seconds * 1'000'000'000LL;
  return s;
}

InvokerSettings read_invoker_settings(const SettingGetter& get) {
  return InvokerSettings{read_agent_turn_limits(get), read_approval_staleness(get)};
}

SettingGetter default_invoker_settings() {
  return [](std::string_view key) -> std::optional<json::Value> {
    if (key == "agent.maxStepsPerTurn") return json::Value(20);
    if (key == "agent.maxToolCallsPerTurn") return json::Value(40);
    if (key == "agent.dedupWindowMs") return json::Value(10000);
    if (key == "approvals.staleAfterSeconds") return json::Value(60);
    if (key == "approvals.staleAfterTicks") return json::Value(1000);
    return std::nullopt;
  };
}

}  // namespace corvane::host
