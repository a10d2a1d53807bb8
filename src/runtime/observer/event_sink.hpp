#pragma once
// The runtime's one invoker observer. It publishes what the invoker reports on the
// tool framework's topics (`tool.calls`, `approvals`, `drafts`), queues a copy of each
// finished call, approval and draft for the audit writer, and hands finished calls to
// the usage hook when one is installed.
//
// What is queued carries the audit copy of inputs: call records come masked from the
// invoker, and approvals and drafts are masked here with their tool's redact list, so
// no secret reaches `tool_calls`, `approvals` or `drafts`.
//
// Threading: safe from any thread; no operation blocks or fails towards the invoker.
#include <atomic>
#include <functional>
#include <memory>

#include "host/bus.hpp"
#include "host/invoker.hpp"
#include "host/tool_registry.hpp"
#include "runtime/observer/audit_writer.hpp"

namespace corvane::runtime::observer {

// Told of every finished call (product analytics, when it is set up).
using UsageHook = std::function<void(const host::ToolCallRecord&)>;

class EventSink final : public host::InvokerObserver {
 public:
  EventSink(std::shared_ptr<host::Bus> bus, std::shared_ptr<const host::ToolRegistry> registry, AuditQueue queue,
            UsageHook usage = {})
      : bus_(std::move(bus)), registry_(std::move(registry)), queue_(std::move(queue)), usage_(std::move(usage)) {}

  void set_usage_off(bool off) { usage_off_.store(off); }

  void call_started(const host::ToolCallRecord& record) override;
  void call_finished(const host::ToolCallRecord& record) override;
  void quiet_finished(const host::ToolCallRecord& record) override;
  void approval_changed(const host::ApprovalsEvent& event, bool store) override;
  void draft_changed(const host::DraftInfo& draft) override;

 private:
  void publish_call(host::CallPhase phase, const host::ToolCallRecord& record);
  void tell_usage(const host::ToolCallRecord& record);
  std::vector<std::string> redact_list(const std::string& tool) const;

  std::shared_ptr<host::Bus> bus_;
  std::shared_ptr<const host::ToolRegistry> registry_;
  AuditQueue queue_;
  UsageHook usage_;
  std::atomic<bool> usage_off_{false};
};

}  // namespace corvane::runtime::observer
