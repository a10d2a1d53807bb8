#pragma once
// The tool-call audit log: one whole `tool_calls` row per call, a later write
// of the same call replacing the row.
//
// The row carries the JSON columns (origin, input, error) as compact JSON
// text; the invoker's record is turned into a row, and back, at the edge.
//
// Threading: a cheap handle over a Store, safe from any thread. Every call
// blocks on one pooled connection: call it on the blocking pool.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/error.hpp"
#include "store/row.hpp"
#include "store/store.hpp"

namespace corvane::store {

struct ToolCallRow {
  std::string call_id;
  std::string tool;
  std::string risk;         // "read", "modify" or "financial"
  std::string origin_kind;  // "user", "agent" or "external"; not read back
  std::string origin;       // the Origin as compact JSON
  std::optional<std::string> session_id;
  std::string input_hash;
  std::string input;   // compact JSON
  std::string status;  // "running", "ok", "error", "denied" or "pending_approval"
  std::int64_t started_at = 0;
  std::optional<std::int64_t> finished_at;
  std::optional<double> duration_ms;
  std::optional<std::string> error;  // the ToolErrorInfo as compact JSON
  std::optional<std::string> approval_id;
  std::optional<std::string> approved_by;
  bool deduped = false;
  std::optional<std::string> idempotency_key;
  std::optional<std::string> summary;

  friend bool operator==(const ToolCallRow&, const ToolCallRow&) = default;
};

// Reads the 17 columns of the audit listing, in their order.
StoreResult<ToolCallRow> read_tool_call_row(const Row& row);

// Checks a row read back, in this order: the risk word, the origin JSON, the
// input JSON, the status word, the error JSON. StoreError::Json at the first
// that does not read, e.g. "unknown variant `write`, expected one of `read`,
// `modify`, `financial`". The JSON columns are checked as well-formed JSON
// values; their record kinds are read where the records are known.
StoreResult<void> check_tool_call_row(const ToolCallRow& row);

// The INSERT OR REPLACE of ToolCallsRepo::record on a connection the caller holds
// (inside its own transaction, for instance).
StoreResult<void> record_tool_call(Connection& conn, const ToolCallRow& row);

class ToolCallsRepo {
 public:
  explicit ToolCallsRepo(Store store) : store_(std::move(store)) {}

  // INSERT OR REPLACE of the whole row. A row that would not read back (an
  // unknown word, a JSON column that is not JSON) is refused unwritten.
  StoreResult<void> record(const ToolCallRow& row) const;

  // The calls of the named tools, newest first (started_at, then call_id,
  // both descending), at most `limit`. No names: empty, without touching the
  // database.
  StoreResult<std::vector<ToolCallRow>> recent_for_tools(std::span<const std::string> tools,
                                                         std::uint32_t limit) const;

 private:
  Store store_;
};

}  // namespace corvane::store
