/*
 * Turns the reports around a tool call into transcript events and appends them to the session that
 * made the call. The free functions build events from their arguments alone, with long texts cut
 * to a bound. The two service hooks call them first, then take the service's mutex, look the
 * session up and append, so the costly work on JSON happens outside the lock.
 */
#include "agent/tool_calls.hpp"

#include "agent/agent_service.hpp"
#include "core/json/json.hpp"
#include "core/text.hpp"
#include "host/card.hpp"

namespace corvane::agent {

namespace json = core::json;

// The bound applies to the kept text; the ellipsis adds 3 bytes of UTF-8. With "aéb" (4 bytes) and
// a bound of 2, the cut falls inside the é, steps back to 1 and gives "a…".
std::string cut_call_text(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  std::size_t end = max_bytes;
  while (end > 0 && !core::is_char_boundary(text, end)) --end;
  std::string out(text.substr(0, end));
  out += "\u2026";
  return out;
}

ToolCallStarted call_started_event(std::string call_id, std::string tool, host::ToolRisk risk,
                                   const json::Value& input) {
  ToolCallStarted e{.call_id = std::move(call_id), .tool = std::move(tool), .risk = risk};
  // The size is measured on the text, since that is what the bound is about. At exactly 8,000
  // bytes the input still keeps its structure; one byte more and it becomes a string.
  std::string text = json::to_text(input);
  if (text.size() <= kCallArgsBytes)
    e.args = input;
  else
    e.args = json::Value(cut_call_text(text, kCallArgsBytes));
  return e;
}

ToolCallFinished call_finished_event(std::string call_id, std::string tool, host::ToolRisk risk,
                                     const host::CallResult& result) {
  // A call still running when the invoker answered is reported as a started job: ok.
  const auto outcome = host::outcome_of(result.status).value_or(protocol::ToolOutcome::ok);
  ToolCallFinished e{.call_id = std::move(call_id),
                     .tool = std::move(tool),
                     .risk = risk,
                     .outcome = outcome,
                     .duration_ms = result.duration_ms,
                     .error = result.error};
  // A call with any other outcome leaves `result` unset and tells its story through `error`.
  if (outcome == protocol::ToolOutcome::ok && !result.output.is_null())
    e.result = cut_call_text(result.output.text(), kCallResultBytes);
  return e;
}

std::optional<ApprovalRequested> approval_event(std::string tool, host::ToolRisk risk,
                                                const host::CallResult& result) {
  // Both tests are needed: the status says that the call waits, and the approval supplies the ids
  // read below.
  if (result.status != host::ToolCallStatus::pending_approval || !result.approval) return std::nullopt;
  return ApprovalRequested{
      .approval_id = result.approval->approval_id,
      .draft_id = result.approval->draft_id,
      .tool = std::move(tool),
      .kind = risk == host::ToolRisk::financial ? host::ApprovalKind::financial : host::ApprovalKind::modify};
}

std::optional<CardEvent> card_event(const host::CallResult& result) {
  if (result.status != host::ToolCallStatus::ok || !result.output.is_object()) return std::nullopt;
  const json::Value* member = result.output.find("card");
  if (!member) return std::nullopt;
  // A card that cannot be read is dropped quietly, and the call still shows as finished.
  auto card = json::from_value<host::Card>(*member);
  if (!card) return std::nullopt;
  return CardEvent{std::move(*card)};
}

// ---- The service's hooks ----

void AgentService::on_call_started(const core::Origin& origin, const std::string& call_id, const std::string& tool,
                                   host::ToolRisk risk, const json::Value& input) {
  // Calls that come from something other than an agent belong to no transcript.
  const auto* agent = origin.agent();
  if (!agent) return;
  auto event = call_started_event(call_id, tool, risk, input);
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(agent->session_id.text());
  // The session may be gone by the time the report arrives; its event is then dropped.
  if (it == sessions_.end()) return;
  append_locked(it->second, std::move(event));
  // The provider's own report that a tool runs then adds nothing.
  it->second.activity = AgentActivity::running_tool;
}

void AgentService::on_call_finished(const core::Origin& origin, const std::string& call_id, const std::string& tool,
                                    host::ToolRisk risk, const host::CallResult& result) {
  const auto* agent = origin.agent();
  if (!agent) return;
  auto finished = call_finished_event(call_id, tool, risk, result);
  auto approval = approval_event(tool, risk, result);
  auto card = card_event(result);
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(agent->session_id.text());
  if (it == sessions_.end()) return;
  auto& live = it->second;
  // The finished call goes in first, so that a reader meets the call's outcome before the approval
  // or card that came from it.
  append_locked(live, std::move(finished));
  if (result.status == host::ToolCallStatus::pending_approval) {
    if (approval) append_locked(live, std::move(*approval));
    // Runs even when the result names no approval, because the status alone says that the session
    // may now be waiting.
    refresh_status_locked(live, sessions_waiting_for_approval());
  }
  if (card) append_locked(live, std::move(*card));
}

}  // namespace corvane::agent
