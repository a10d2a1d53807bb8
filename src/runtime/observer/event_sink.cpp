/*
 * Turns what is reported about calls, approvals and drafts into bus events, audit rows and calls
 * of the usage hook. Each handler that publishes does so before it queues a row. Approval and
 * draft rows are built with their tool's redact list, looked up in the registry at that moment,
 * while call rows are built from the record alone.
 */
#include "runtime/observer/event_sink.hpp"

#include "host/audit_rows.hpp"
#include "host/tool.hpp"

namespace corvane::runtime::observer {

namespace {

// The agent test comes first: a record that answers both agent() and external() is keyed as agent,
// one that answers neither as user.
host::EventKey call_key(const host::ToolCallRecord& record) {
  host::OriginKind kind = host::OriginKind::user;
  if (record.origin.agent()) kind = host::OriginKind::agent;
  else if (record.origin.external()) kind = host::OriginKind::external;
  return host::EventKey::ToolCall{record.session_id, kind};
}

// The pointer aims into `event`, so it is valid only while the event lives. Event kinds without an
// `approval` member give null, and no row is queued for them.
const host::Approval* approval_of(const host::ApprovalsEvent& event) {
  return std::visit(
      [](const auto& e) -> const host::Approval* {
        if constexpr (requires { e.approval; }) return &e.approval;
        else return nullptr;
      },
      event);
}

}  // namespace

// Typed: the event's text is written once something reads it (a window's activity log),
// not twice a call whether or not anyone listens.
void EventSink::publish_call(host::CallPhase phase, const host::ToolCallRecord& record) {
  bus_->publish_typed("tool.calls", call_key(record), host::ToolCallEvent{phase, record});
}

void EventSink::tell_usage(const host::ToolCallRecord& record) {
  // An empty std::function throws when called, so the hook is tested before use.
  if (usage_ && !usage_off_.load()) usage_(record);
}

std::vector<std::string> EventSink::redact_list(const std::string& tool) const {
  if (!registry_) return {};
  auto found = registry_->get(tool);
  return found ? found->spec().redact : std::vector<std::string>{};
}

void EventSink::call_started(const host::ToolCallRecord& record) { publish_call(host::CallPhase::started, record); }

void EventSink::call_finished(const host::ToolCallRecord& record) {
  publish_call(host::CallPhase::finished, record);
  queue_.send(host::to_tool_call_row(record));
  tell_usage(record);
}

// Reaches the usage hook alone, with no bus event and no audit row.
void EventSink::quiet_finished(const host::ToolCallRecord& record) { tell_usage(record); }

void EventSink::approval_changed(const host::ApprovalsEvent& event, bool store) {
  bus_->publish_with("approvals", host::EventKey::Global{},
                     [&] { return host::SerializeResult(core::json::to_text(event)); });
  // Subscribers have been told by now; `store` decides only about the audit row.
  if (!store) return;
  if (const auto* approval = approval_of(event)) queue_.send(host::to_approval_row(*approval, redact_list(approval->tool)));
}

void EventSink::draft_changed(const host::DraftInfo& draft) {
  bus_->publish_with("drafts", host::EventKey::Account{draft.account},
                     [&] { return host::SerializeResult(core::json::to_text(draft)); });
  queue_.send(host::to_draft_row(draft, redact_list(draft.tool)));
}

}  // namespace corvane::runtime::observer
