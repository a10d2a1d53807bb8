/*
 * Loads the open approvals and drafts as JSON, marks each body cancelled, and writes it back as a
 * full row. The row's columns are read from the edited body, so the two agree. The first failing
 * write ends the pass and is answered; rows written before it are not rolled back here.
 */
#include "runtime/datadir/startup_cleanup.hpp"

#include "core/json/json.hpp"
#include "runtime/logging/logging.hpp"
#include "store/approvals_repo.hpp"

namespace corvane::runtime {
namespace {

using core::json::Value;

// A missing or non-string field becomes empty text, so an incomplete body is still cancelled.
std::string text_of(const Value& body, std::string_view key) {
  auto* v = body.find(key);
  return v && v->is_string() ? v->as_string() : std::string();
}

// Keeps an absent or null field apart from an empty string, which text_of would merge.
std::optional<std::string> optional_text(const Value& body, std::string_view key) {
  auto* v = body.find(key);
  if (v && v->is_string()) return v->as_string();
  return std::nullopt;
}

// Accepts both integer kinds a JSON number may be held as; a fraction, a string or a missing key
// gives 0.
std::int64_t time_of(const Value& body, std::string_view key) {
  auto* v = body.find(key);
  if (!v) return 0;
  if (v->kind() == core::json::Kind::unsigned_int) return static_cast<std::int64_t>(v->as_uint());
  if (v->kind() == core::json::Kind::signed_int) return v->as_int();
  return 0;
}

}  // namespace

store::StoreResult<void> cancel_leftover_approvals(const store::Store& store, std::int64_t now_ns) {
  store::ApprovalsRepo repo(store);
  auto pending = repo.pending<Value>();
  if (!pending) return std::unexpected(std::move(pending).error());
  for (auto& body : *pending) {
    if (!body.is_object()) continue;
    body["status"] = "cancelled";
    // A body without this key does not gain one.
    if (body.find("resolution")) body["resolution"] = nullptr;
    // Built after the edits above, because to_text must serialise the cancelled body.
    store::ApprovalRow row{
        .approval_id = text_of(body, "id"),
        .financial = text_of(body, "kind") == "financial",
        .status = "cancelled",
        .tool = text_of(body, "tool"),
        .session_id = optional_text(body, "sessionId"),
        .draft_id = optional_text(body, "draftId"),
        .created_at = time_of(body, "createdAt"),
        .stale_at = time_of(body, "staleAt"),
        .body = core::json::to_text(body),
    };
    if (auto r = repo.put(row, now_ns); !r) return r;
    log("corvane_runtime")->info("cancelled approval left pending by a previous run approval={}", row.approval_id);
  }
  return {};
}

store::StoreResult<void> cancel_leftover_drafts(const store::Store& store, std::int64_t now_ns) {
  store::DraftsRepo repo(store);
  auto live = repo.live<Value>(std::nullopt);
  if (!live) return std::unexpected(std::move(live).error());
  for (auto& body : *live) {
    if (!body.is_object()) continue;
    body["status"] = "cancelled";
    // The live flag is a separate column from the body's status, so both have to change together.
    store::DraftRow row{
        .draft_id = text_of(body, "draftId"),
        .approval_id = text_of(body, "approvalId"),
        .account = text_of(body, "account"),
        .instrument = optional_text(body, "instrument"),
        .tool = text_of(body, "tool"),
        .live = false,
        .created_at = time_of(body, "createdAt"),
        .body = core::json::to_text(body),
    };
    if (auto r = repo.put(row, now_ns); !r) return r;
    log("corvane_runtime")->info("cancelled draft left live by a previous run draft={}", row.draft_id);
  }
  return {};
}

}  // namespace corvane::runtime
