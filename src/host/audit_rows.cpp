/*
 * Turns call records, approvals and drafts into table rows, and a call row back into a record.
 * Enums become words and structured values become JSON text; from_tool_call_row parses both again
 * and stops at the first that fails. Approval and draft rows are built from a masked copy, while a
 * call's input is written as the record holds it.
 */
#include "host/audit_rows.hpp"

#include "core/value_codecs.hpp"
#include "host/audit_mask.hpp"

namespace corvane::host {

namespace json = core::json;

store::ToolCallRow to_tool_call_row(const ToolCallRecord& r) {
  store::ToolCallRow row;
  row.call_id = r.call_id;
  row.tool = r.tool;
  row.risk = std::string(tool_risk_text(r.risk));
  row.origin_kind = std::string(r.origin.kind());
  // Holds the full origin. origin_kind is only written: from_tool_call_row rebuilds the origin
  // from this text.
  row.origin = json::to_text(r.origin);
  row.session_id = r.session_id;
  row.input_hash = r.input_hash;
  row.input = json::to_text(r.input);
  row.status = std::string(tool_call_status_text(r.status));
  row.started_at = r.started_at.ns;
  if (r.finished_at) row.finished_at = r.finished_at->ns;
  row.duration_ms = r.duration_ms;
  if (r.error) row.error = json::to_text(*r.error);
  row.approval_id = r.approval_id;
  row.approved_by = r.approved_by;
  row.deduped = r.deduped;
  row.idempotency_key = r.idempotency_key;
  row.summary = r.summary;
  return row;
}

store::StoreResult<ToolCallRecord> from_tool_call_row(const store::ToolCallRow& row) {
  // Wraps a JSON error as a store error, so each failed parse below returns the same type.
  auto fail = [](const json::Error& e) { return std::unexpected(store::json_error(e)); };
  ToolCallRecord r;
  r.call_id = row.call_id;
  r.tool = row.tool;
  auto risk = json::from_word<ToolRisk>(row.risk);
  if (!risk) return fail(risk.error());
  r.risk = *risk;
  auto origin = json::from_text<core::Origin>(row.origin);
  if (!origin) return fail(origin.error());
  r.origin = std::move(*origin);
  r.session_id = row.session_id;
  r.input_hash = row.input_hash;
  auto input = json::parse(row.input);
  if (!input) return fail(input.error());
  r.input = std::move(*input);
  auto status = json::from_word<ToolCallStatus>(row.status);
  if (!status) return fail(status.error());
  r.status = *status;
  r.started_at = core::Timestamp{row.started_at};
  if (row.finished_at) r.finished_at = core::Timestamp{*row.finished_at};
  r.duration_ms = row.duration_ms;
  // A row without an error is no failure; only text that is present must parse.
  if (row.error) {
    auto error = json::from_text<ToolErrorInfo>(*row.error);
    if (!error) return fail(error.error());
    r.error = std::move(*error);
  }
  r.approval_id = row.approval_id;
  r.deduped = row.deduped;
  r.idempotency_key = row.idempotency_key;
  r.summary = row.summary;
  r.approved_by = row.approved_by;
  return r;
}

store::ApprovalRow to_approval_row(const Approval& approval, std::span<const std::string> redact) {
  auto a = approval;
  // Masks the copy, so the caller's approval keeps the real input. preview_hash isn't recomputed
  // and still stands for the values before masking.
  a.input = mask_input(a.input, redact);
  a.preview = mask_input(a.preview, redact);
  store::ApprovalRow row;
  row.approval_id = a.id;
  row.financial = a.kind == ApprovalKind::financial;
  row.status = std::string(approval_status_text(a.status));
  row.tool = a.tool;
  row.session_id = a.session_id;
  row.draft_id = a.draft_id;
  row.created_at = a.created_at.ns;
  row.stale_at = a.stale_at.ns;
  row.body = json::to_text(a);
  return row;
}

store::DraftRow to_draft_row(const DraftInfo& draft, std::span<const std::string> redact) {
  auto d = draft;
  // Must come before to_text below, which writes the draft into the body.
  d.preview = mask_input(d.preview, redact);
  store::DraftRow row;
  row.draft_id = d.draft_id;
  row.approval_id = d.approval_id;
  row.account = d.account;
  if (d.instrument) row.instrument = d.instrument->str();
  row.tool = d.tool;
  row.live = d.status == DraftStatus::live;
  row.created_at = d.created_at.ns;
  row.body = json::to_text(d);
  return row;
}

// Keeps the store's own text in the message and tells the caller not to retry.
ToolErrorInfo ToolErrorInfo::from_store_error(const store::StoreError& error) {
  return ToolErrorInfo(ToolErrorCode::internal, "the store: " + error.to_string()).with_retryable(false);
}

}  // namespace corvane::host
