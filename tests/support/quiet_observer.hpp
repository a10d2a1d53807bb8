#pragma once
// An invoker observer that drops every report, for tests that need a real invoker but
// not what it records.
#include "host/invoker.hpp"

namespace corvane::testing {

class QuietObserver final : public host::InvokerObserver {
 public:
  void call_started(const host::ToolCallRecord&) override {}
  void call_finished(const host::ToolCallRecord&) override {}
  void quiet_finished(const host::ToolCallRecord&) override {}
  void approval_changed(const host::ApprovalsEvent&, bool) override {}
  void draft_changed(const host::DraftInfo&) override {}
};

}  // namespace corvane::testing
