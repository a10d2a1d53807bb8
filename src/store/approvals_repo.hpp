#pragma once
// Approvals and drafts of financial tool calls, kept so that they survive a
// restart. Each row carries the whole record as compact JSON in `body`, beside
// copies of the fields that queries filter or sort on. A column written on
// insert only keeps its first value when the same id is written again;
// readers take the record from `body`.
//
// Threading: cheap handles over a Store, safe from any thread. Every call
// blocks on one pooled connection: call it on the blocking pool.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "store/body.hpp"
#include "store/error.hpp"
#include "store/store.hpp"

namespace corvane::store {

// The columns of one `approvals` row taken from an Approval.
struct ApprovalRow {
  std::string approval_id;
  bool financial = false;  // kind: "financial", else "modify" (insert only)
  std::string status;      // "pending", "approved", ... (every write)
  std::string tool;        // insert only
  std::optional<std::string> session_id;  // insert only
  std::optional<std::string> draft_id;    // insert only
  std::int64_t created_at = 0;            // insert only
  std::int64_t stale_at = 0;              // insert only
  std::string body;                       // the whole Approval, compact JSON (every write)
};

// The columns of one `drafts` row taken from a DraftInfo.
struct DraftRow {
  std::string draft_id;
  std::string approval_id;  // every write
  std::string account;      // every write
  std::optional<std::string> instrument;  // every write
  std::string tool;                       // insert only
  bool live = false;                      // the draft's status is live (every write)
  std::int64_t created_at = 0;            // insert only
  std::string body;                       // the whole DraftInfo, compact JSON (every write)
};

// The upserts of ApprovalsRepo::put and DraftsRepo::put on a connection the caller
// holds (inside its own transaction, for instance).
StoreResult<void> put_approval(Connection& conn, const ApprovalRow& row, std::int64_t now_ns);
StoreResult<void> put_draft(Connection& conn, const DraftRow& row, std::int64_t now_ns);

class ApprovalsRepo {
 public:
  explicit ApprovalsRepo(Store store) : store_(std::move(store)) {}

  // Upserts: on a known id only status, updated_at and body change. A body
  // that is not JSON is refused (StoreError::Json) and nothing is written.
  StoreResult<void> put(const ApprovalRow& row, std::int64_t now_ns) const;
  // The approvals whose status is "pending", by created_at then id, each read
  // whole from its body as T; the first body that does not read fails all.
  template <class T = core::json::Value>
  StoreResult<std::vector<T>> pending() const {
    std::vector<T> out;
    auto r = pending_bodies([&](std::string_view body) -> StoreResult<void> {
      auto v = decode_body<T>(body);
      if (!v) return std::unexpected(std::move(v).error());
      out.push_back(std::move(*v));
      return {};
    });
    if (!r) return std::unexpected(std::move(r).error());
    return out;
  }

 private:
  StoreResult<void> pending_bodies(const std::function<StoreResult<void>(std::string_view)>& sink) const;
  Store store_;
};

class DraftsRepo {
 public:
  explicit DraftsRepo(Store store) : store_(std::move(store)) {}

  // Upserts: on a known id tool and created_at are kept. A body that is not
  // JSON is refused (StoreError::Json) and nothing is written.
  StoreResult<void> put(const DraftRow& row, std::int64_t now_ns) const;
  // The live drafts, of one account or of all, by created_at, each read whole
  // from its body as T; the first body that does not read fails all.
  template <class T = core::json::Value>
  StoreResult<std::vector<T>> live(const std::optional<std::string>& account) const {
    std::vector<T> out;
    auto r = live_bodies(account, [&](std::string_view body) -> StoreResult<void> {
      auto v = decode_body<T>(body);
      if (!v) return std::unexpected(std::move(v).error());
      out.push_back(std::move(*v));
      return {};
    });
    if (!r) return std::unexpected(std::move(r).error());
    return out;
  }

 private:
  StoreResult<void> live_bodies(const std::optional<std::string>& account,
                                const std::function<StoreResult<void>(std::string_view)>& sink) const;
  Store store_;
};

}  // namespace corvane::store
