/*
 * Writes tool calls to the audit table and lists them again, applying the same checks both ways. A
 * row is checked before it is written, so one bad record can't block later listings, and checked
 * again after reading, since the table may hold rows written by other means. Writing goes through
 * record_tool_call, which works on a connection the caller holds; ToolCallsRepo::record just
 * borrows one for it. The column lists, the bound values and the reader depend on one another by
 * position.
 */
#include "store/tool_calls_repo.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/json/check.hpp"
#include "core/json/json.hpp"
#include "core/json/messages.hpp"
#include "store/body.hpp"

namespace corvane::store {
namespace {

// Names 18 columns, and record_tool_call binds its values in this order. REPLACE removes the old
// row first, so nothing from an earlier write of the call survives.
constexpr std::string_view kInsert =
    "INSERT OR REPLACE INTO tool_calls (call_id, tool, risk, origin_kind, origin, session_id, input_hash, input, "
    "status, started_at, finished_at, duration_ms, error, approval_id, approved_by, deduped, idempotency_key, "
    "summary) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)";

// read_tool_call_row reads these by index, so a change here must be matched there. origin_kind is
// left out, which puts origin at index 3.
constexpr std::string_view kColumns =
    "call_id, tool, risk, origin, session_id, input_hash, input, status, started_at, finished_at, duration_ms, "
    "error, approval_id, approved_by, deduped, idempotency_key, summary";

constexpr std::array<std::string_view, 3> kRisks = {"read", "modify", "financial"};
constexpr std::array<std::string_view, 5> kStatuses = {"running", "ok", "error", "denied", "pending_approval"};

// Moves a decoded column into `out`; false, with `err` set, on failure.
template <typename T, typename D>
bool take(T& out, D&& decoded, std::optional<StoreError>& err) {
  if (!decoded) {
    err.emplace(std::move(decoded).error());
    return false;
  }
  out = std::move(*decoded);
  return true;
}

}  // namespace

StoreResult<void> check_tool_call_row(const ToolCallRow& row) {
  namespace json = core::json;
  if (std::ranges::find(kRisks, std::string_view(row.risk)) == kRisks.end()) {
    return std::unexpected(StoreError::Json{json::msg::unknown_variant(row.risk, kRisks)});
  }
  if (auto origin = json::check(row.origin); !origin) return std::unexpected(json_error(origin.error()));
  if (auto input = json::check(row.input); !input) return std::unexpected(json_error(input.error()));
  if (std::ranges::find(kStatuses, std::string_view(row.status)) == kStatuses.end()) {
    return std::unexpected(StoreError::Json{json::msg::unknown_variant(row.status, kStatuses)});
  }
  if (row.error) {
    if (auto error = json::check(*row.error); !error) return std::unexpected(json_error(error.error()));
  }
  return {};
}

StoreResult<ToolCallRow> read_tool_call_row(const Row& row) {
  ToolCallRow out;
  std::optional<StoreError> err;
  // && stops at the first column that fails, so err holds that column's error and the later ones
  // aren't read.
  const bool ok = take(out.call_id, row.text(0), err) && take(out.tool, row.text(1), err) &&
                  take(out.risk, row.text(2), err) && take(out.origin, row.text(3), err) &&
                  take(out.session_id, row.opt_text(4), err) && take(out.input_hash, row.text(5), err) &&
                  take(out.input, row.text(6), err) && take(out.status, row.text(7), err) &&
                  take(out.started_at, row.integer(8), err) && take(out.finished_at, row.opt_integer(9), err) &&
                  take(out.duration_ms, row.opt_real(10), err) && take(out.error, row.opt_text(11), err) &&
                  take(out.approval_id, row.opt_text(12), err) && take(out.approved_by, row.opt_text(13), err) &&
                  take(out.deduped, row.flag(14), err) && take(out.idempotency_key, row.opt_text(15), err) &&
                  take(out.summary, row.opt_text(16), err);
  if (!ok) return std::unexpected(std::move(*err));
  return out;
}

StoreResult<void> record_tool_call(Connection& conn, const ToolCallRow& r) {
  // A row that would not read back would fail every later listing.
  if (auto checked = check_tool_call_row(r); !checked) return checked;
  // Checked here and not in check_tool_call_row, because that also runs on rows read back, where
  // origin_kind is still empty.
  if (r.origin_kind != "user" && r.origin_kind != "agent" && r.origin_kind != "external") {
    return std::unexpected(StoreError::InvalidArgument{"unknown origin kind " + r.origin_kind});
  }
  auto stmt = conn.prepare_cached(kInsert);
  if (!stmt) return std::unexpected(std::move(stmt).error());
  auto done = (*stmt)->execute({r.call_id, r.tool, r.risk, r.origin_kind, r.origin, r.session_id, r.input_hash,
                                r.input, r.status, r.started_at, r.finished_at, r.duration_ms, r.error,
                                r.approval_id, r.approved_by, r.deduped ? 1 : 0, r.idempotency_key, r.summary});
  if (!done) return std::unexpected(std::move(done).error());
  return {};
}

StoreResult<void> ToolCallsRepo::record(const ToolCallRow& r) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  return record_tool_call(**conn, r);
}

StoreResult<std::vector<ToolCallRow>> ToolCallsRepo::recent_for_tools(std::span<const std::string> tools,
                                                                      std::uint32_t limit) const {
  // Returns before a connection is taken, and keeps the IN list below from being built with no
  // names.
  if (tools.empty()) return std::vector<ToolCallRow>();
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  std::string sql = fmt::format("SELECT {} FROM tool_calls WHERE tool IN (", kColumns);
  // Adds one placeholder per name, so three tools give "?, ?, ?". The names are bound as values;
  // just the column list and the numeric limit are formatted into the text.
  for (std::size_t i = 0; i < tools.size(); ++i) sql += i ? ", ?" : "?";
  sql += fmt::format(")\nORDER BY started_at DESC, call_id DESC LIMIT {}", limit);
  auto stmt = (*conn)->prepare(sql);
  if (!stmt) return std::unexpected(std::move(stmt).error());
  std::vector<SqlParam> params(tools.begin(), tools.end());
  // One row that can't be read or fails its check fails the whole listing instead of being
  // skipped.
  return collect_rows(*stmt, params, [](const Row& row) -> StoreResult<ToolCallRow> {
    auto r = read_tool_call_row(row);
    if (!r) return r;
    if (auto checked = check_tool_call_row(*r); !checked) return std::unexpected(std::move(checked).error());
    return r;
  });
}

}  // namespace corvane::store
