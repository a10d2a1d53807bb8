#pragma once
// The few settings the invoker reads, taken through a getter so that the settings
// module can be wired in later: `agent.maxStepsPerTurn`, `agent.maxToolCallsPerTurn`,
// `agent.dedupWindowMs`, `approvals.staleAfterSeconds`, `approvals.staleAfterTicks`.
// The getter answers the stored value, else the key's default, or none.
// Pure; safe from any thread.
#include <functional>
#include <optional>
#include <string_view>

#include "core/json/value.hpp"
#include "host/approvals_book.hpp"
#include "host/guards.hpp"
#include "host/invoker.hpp"

namespace corvane::host {

using SettingGetter = std::function<std::optional<core::json::Value>(std::string_view key)>;

// Steps clamped to 1..200 and calls to 1..500 (1 for anything but an integer); the
// dedup window in nanoseconds for a positive integer of milliseconds, else 0.
GuardSettings read_agent_turn_limits(const SettingGetter& get);
// Tick limit on for an integer of at least 1 (capped at 2^32-1); stale-after at least 5 s.
StalenessSettings read_approval_staleness(const SettingGetter& get);
InvokerSettings read_invoker_settings(const SettingGetter& get);

// The getter of a process with no stored settings: every key's default.
SettingGetter default_invoker_settings();

}  // namespace corvane::host
