#pragma once
// What an automatic protection action leaves behind. An action is one protection pass of
// a position or one bracket merge with every change it made. It is told to the trader in
// one short text (`run_words`), recorded as an `orders.protect` call whose input lists
// each step (`step_record`), and published as a protection note beside that row.
//
// Pure functions, safe from any thread.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "broker/connection.hpp"
#include "broker/protect/plan.hpp"
#include "core/json/fwd.hpp"
#include "host/call_record.hpp"

namespace corvane::broker::protect {

// The payload of the topic `protection`.
struct ProtectionNote {
  core::AccountId account_id;
  std::string instrument;
  std::string text;
  std::string tone;  // "ok" or "err"
  std::string call_id;
  core::Timestamp ts;
  friend bool operator==(const ProtectionNote&, const ProtectionNote&) = default;
};
const core::json::Record& json_decl(core::json::Tag<ProtectionNote>);

using AuditSink = std::function<void(const host::ToolCallRecord&)>;
using NoteSink = std::function<void(const ProtectionNote&)>;

// The step that stopped a run, and why.
struct StepFailure {
  PlanStep step;
  BrokerError error;
};

// `flat`, `reversed`, `grew`, `shrank`, `oco`, `joined`, `merged`.
std::string_view why_word(StepReason reason);
// Written beside a reduce-only stop placed because a resize that should have covered the
// position failed.
inline constexpr std::string_view kUnprotectedWhy = "unprotected";

// A decimal in a step record: a JSON integer when whole and within 64 bits, else a
// floating-point number.
core::json::Value step_number(const core::ExactDecimal& value);
// One step as the audit input lists it.
core::json::Value step_record(const PlanStep& step);

// "Cancelled the stop and the target: the position is flat", "Grew the stop and the
// target to 3", "Merged 3 brackets into one for 31. Could not size the stop to 31: ...".
// `snapshot` is the orders the plan was made from (a merge counts their parents); each
// failure adds its "Could not ..." phrase, in order.
std::string run_words(const std::vector<PlanStep>& done, const std::vector<StepFailure>& failed,
                      const std::vector<core::Order>& snapshot, bool merge);

// "stop 20,590.00 and target 20,620.00", "stop 8 ticks from the fill".
std::string bracket_words(const core::Bracket& bracket);

}  // namespace corvane::broker::protect
