#pragma once
// The invoker's records as rows of the `tool_calls`, `approvals` and `drafts` tables,
// Pure; safe from any thread.
#include "host/approval.hpp"
#include "host/call_record.hpp"
#include "store/approvals_repo.hpp"
#include "store/error.hpp"
#include "store/tool_calls_repo.hpp"

namespace corvane::host {

store::ToolCallRow to_tool_call_row(const ToolCallRecord& record);
store::ApprovalRow to_approval_row(const Approval& approval);
store::DraftRow to_draft_row(const DraftInfo& draft);

}  // namespace corvane::host
