#pragma once
// The invoker's records as rows of the `tool_calls`, `approvals` and `drafts` tables,
// Pure; safe from any thread.
#include <span>
#include <string>

#include "host/approval.hpp"
#include "host/call_record.hpp"
#include "store/approvals_repo.hpp"
#include "store/error.hpp"
#include "store/tool_calls_repo.hpp"

namespace corvane::host {

store::ToolCallRow to_tool_call_row(const ToolCallRecord& record);
// The audit record of a row read back: `risk` and `status` as bare words (exact, so
// "Financial" or a quoted word is refused), `origin` as an Origin, `error` as a
// ToolErrorInfo when not SQL NULL (the text null is refused), `input` as any JSON. The
// first column that does not read fails the row with its message (StoreError::Json).
store::StoreResult<ToolCallRecord> from_tool_call_row(const store::ToolCallRow& row);
// The stored body carries the input and preview as the audit copy masks them (with the
// tool's redact list): the row is only ever read back to be closed, never run.
store::ApprovalRow to_approval_row(const Approval& approval, std::span<const std::string> redact = {});
store::DraftRow to_draft_row(const DraftInfo& draft, std::span<const std::string> redact = {});

}  // namespace corvane::host
