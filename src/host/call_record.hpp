#pragma once
// The three traces of a tool call: its audit record (ToolCallRecord, one `tool_calls`
// row and the `tool.calls` events), the answer to the caller (CallResult), and the
// observer through which the invoker reports calls, approvals and drafts.
// Plain values, copied when handed on; safe to share read-only between threads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "core/json/value_text.hpp"
#include "core/origin.hpp"
#include "core/time.hpp"
#include "host/tool_error.hpp"
#include "host/tool_spec.hpp"
#include "protocol/tool_outcome.hpp"

namespace corvane::host {

enum class ToolCallStatus : std::uint8_t { running, ok, error, denied, pending_approval };
std::string_view tool_call_status_text(ToolCallStatus s);

// How a finished call ended, as a transcript keeps it: the call status without
// `running`. A call the permission gate or a loop guard stopped is `denied`, not `error`.
using ToolOutcome = protocol::ToolOutcome;
// The outcome of a call in `status`; none while it is still running.
std::optional<ToolOutcome> outcome_of(ToolCallStatus status);

// Written as 17 keys in this order, absent values as null.
struct ToolCallRecord {
  std::string call_id;
  std::string tool;
  ToolRisk risk = ToolRisk::read;
  core::Origin origin;
  std::optional<std::string> session_id;
  std::string input_hash;
  core::json::Value input;
  ToolCallStatus status = ToolCallStatus::running;
  core::Timestamp started_at;
  std::optional<core::Timestamp> finished_at;
  std::optional<double> duration_ms;
  std::optional<ToolErrorInfo> error;
  std::optional<std::string> approval_id;
  bool deduped = false;
  std::optional<std::string> idempotency_key;
  std::optional<std::string> summary;
  std::optional<std::string> approved_by;
  friend bool operator==(const ToolCallRecord&, const ToolCallRecord&) = default;
};

// The approval part of a pending answer.
struct PendingApproval {
  std::string approval_id;
  std::optional<std::string> draft_id;
  std::string preview_hash;
  core::Timestamp stale_at;
  friend bool operator==(const PendingApproval&, const PendingApproval&) = default;
};

// The answer of a call. Its JSON form is an object value, so its keys come in byte order.
struct CallResult {
  bool ok = false;
  ToolCallStatus status = ToolCallStatus::error;
  std::string call_id;
  double duration_ms = 0;
  core::json::ValueText output;  // null unless ok / pending_approval
  std::optional<ToolErrorInfo> error;
  std::optional<PendingApproval> approval;
  bool deduped = false;

  // An answer made from an error alone, under a new call id.
  static CallResult failure(ToolErrorInfo error);
  // Whether an idempotency entry or the turn cache keeps this answer.
  bool worth_keeping() const {
    return ok || (error && error->code == ToolErrorCode::outcome_unknown);
  }
  friend bool operator==(const CallResult&, const CallResult&) = default;
};

core::json::Value to_json_value(const CallResult& r);

enum class CallPhase : std::uint8_t { started, finished };
struct ToolCallEvent {
  CallPhase phase = CallPhase::started;
  ToolCallRecord call;
};

const core::json::Enum& json_decl(core::json::Tag<ToolCallStatus>);
const core::json::Record& json_decl(core::json::Tag<ToolCallRecord>);
const core::json::Record& json_decl(core::json::Tag<PendingApproval>);
const core::json::Record& json_decl(core::json::Tag<CallResult>);
const core::json::Enum& json_decl(core::json::Tag<CallPhase>);
const core::json::Record& json_decl(core::json::Tag<ToolCallEvent>);

}  // namespace corvane::host
