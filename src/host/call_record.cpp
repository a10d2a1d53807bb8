/*
 * Ties the tool-call types to their JSON keys and words, and holds the small conversions around a
 * call's status. The `json_decl` overloads are picked by their tag type and hand the JSON layer a
 * table that pairs a key with a member pointer, so reading and writing work from one description.
 * `tool_call_status_text` and `to_json_value` lean on those tables instead of spelling words or
 * keys again. The tables are function-local statics: built on the first call, under the language's
 * own initialisation guard, then shared as constants.
 */
#include "host/call_record.hpp"

#include "core/generated_id.hpp"
#include "core/value_codecs.hpp"

namespace corvane::host {

namespace json = core::json;

// The word comes from the enum declaration below, so text shown elsewhere and the JSON form cannot
// drift apart.
std::string_view tool_call_status_text(ToolCallStatus s) { return json::word_of(s); }

// Fields not set here keep their defaults: duration 0, null output, no approval, not deduped. As
// `ok` is false, `worth_keeping()` is true for such an answer only when the error's code is
// `outcome_unknown`.
CallResult CallResult::failure(ToolErrorInfo error) {
  CallResult r;
  r.ok = false;
  r.status = ToolCallStatus::error;
  r.call_id = core::new_call_id();
  r.error = std::move(error);
  return r;
}

json::Value to_json_value(const CallResult& r) { return json::to_value(r); }

// A new enumerator needs its word added here by hand; the enum definition alone gives it none.
const json::Enum& json_decl(json::Tag<ToolCallStatus>) {
  static const json::Enum e = json::enumeration<ToolCallStatus>("ToolCallStatus", "How a tool call stands or ended.")
                                  .word(ToolCallStatus::running, "running")
                                  .word(ToolCallStatus::ok, "ok")
                                  .word(ToolCallStatus::error, "error")
                                  .word(ToolCallStatus::denied, "denied")
                                  .word(ToolCallStatus::pending_approval, "pending_approval");
  return e;
}

// The switch has no default, so a compiler that warns on unhandled enumerators points here when a
// status is added.
std::optional<ToolOutcome> outcome_of(ToolCallStatus status) {
  switch (status) {
    case ToolCallStatus::running: return std::nullopt;
    case ToolCallStatus::ok: return ToolOutcome::ok;
    case ToolCallStatus::error: return ToolOutcome::error;
    case ToolCallStatus::denied: return ToolOutcome::denied;
    case ToolCallStatus::pending_approval: return ToolOutcome::pending_approval;
  }
  // Reached only by a value outside the enumerators, such as 9 cast to the type; it counts as no
  // outcome, like a running call.
  return std::nullopt;
}

// The chain's order is the order of the written keys. Nothing here masks or hashes: `input` goes
// out as the record holds it, so its secrets must be masked before the record is filled.
// `durationMs` is optional here, unlike in `CallResult`, so a running call can show null instead
// of a misleading 0.
const json::Record& json_decl(json::Tag<ToolCallRecord>) {
  static const json::Record r =
      json::record<ToolCallRecord>("ToolCallRecord", "The audit record of one tool call.")
          .field("callId", &ToolCallRecord::call_id, "The call's id.")
          .field("tool", &ToolCallRecord::tool, "The tool name as requested.")
          .field("risk", &ToolCallRecord::risk, "The tool's risk class; read when unknown.")
          .field("origin", &ToolCallRecord::origin, "Who called.")
          .field("sessionId", &ToolCallRecord::session_id, "The agent's session, or null.")
          .field("inputHash", &ToolCallRecord::input_hash, "SHA-256 hex of the canonical input.")
          .field("input", &ToolCallRecord::input, "The input with its secrets masked.")
          .field("status", &ToolCallRecord::status, "How the call stands or ended.")
          .field("startedAt", &ToolCallRecord::started_at, "When the call began.")
          .field("finishedAt", &ToolCallRecord::finished_at, "When it ended, or null.")
          .field("durationMs", &ToolCallRecord::duration_ms, "Milliseconds from start to end, or null.")
          .field("error", &ToolCallRecord::error, "The error of a failed or refused call, or null.")
          .field("approvalId", &ToolCallRecord::approval_id, "The approval it created or was answered from.")
          .field("deduped", &ToolCallRecord::deduped, "Answered from an earlier call.")
          .field("idempotencyKey", &ToolCallRecord::idempotency_key, "The caller's idempotency key, or null.")
          .field("summary", &ToolCallRecord::summary, "A one-line description of the ending, or null.")
          .field("approvedBy", &ToolCallRecord::approved_by, "The approval this call runs, or null.");
  return r;
}

const json::Record& json_decl(json::Tag<PendingApproval>) {
  static const json::Record r =
      json::record<PendingApproval>("PendingApproval", "The approval a pending answer waits for.")
          .field("approvalId", &PendingApproval::approval_id, "The approval's id.")
          .field("draftId", &PendingApproval::draft_id, "Its draft, or null.")
          .field("previewHash", &PendingApproval::preview_hash, "Its preview hash.")
          .field("staleAt", &PendingApproval::stale_at, "When it goes stale.");
  return r;
}

// Declared in byte order of the keys, not in struct order, so the table agrees with the sorted
// object that `to_json_value` answers. Keep it so when adding a key: `retries` would go between
// `output` and `status`.
const json::Record& json_decl(json::Tag<CallResult>) {
  static const json::Record r =
      json::record<CallResult>("CallResult", "The answer of a tool call.")
          .field("approval", &CallResult::approval, "The approval a pending answer waits for, or null.")
          .field("callId", &CallResult::call_id, "The call's id.")
          .field("deduped", &CallResult::deduped, "Answered from an earlier call.")
          .field("durationMs", &CallResult::duration_ms, "Milliseconds the call took.")
          .field("error", &CallResult::error, "The error, or null.")
          .field("ok", &CallResult::ok, "Whether the call succeeded or waits for approval.")
          .field("output", &CallResult::output, "The output, or the pending-approval object.")
          .field("status", &CallResult::status, "How the call ended.");
  return r;
}

const json::Enum& json_decl(json::Tag<CallPhase>) {
  static const json::Enum e = json::enumeration<CallPhase>("CallPhase", "Which report of a call.")
                                  .word(CallPhase::started, "started")
                                  .word(CallPhase::finished, "finished");
  return e;
}

// The event holds a whole record by value, so a `finished` event can be read without the `started`
// one before it.
const json::Record& json_decl(json::Tag<ToolCallEvent>) {
  static const json::Record r = json::record<ToolCallEvent>("ToolCallEvent", "An event of the tool.calls topic.")
                                    .field("phase", &ToolCallEvent::phase, "started or finished.")
                                    .field("call", &ToolCallEvent::call, "The call's record at that moment.");
  return r;
}

}  // namespace corvane::host
