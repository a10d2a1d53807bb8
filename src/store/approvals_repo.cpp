/*
 * Writes approvals and drafts as upserts and streams their JSON bodies back through a callback.
 * The free functions put_approval and put_draft do the writing on a connection the caller holds;
 * the repositories' put methods take one from the store and call them. Reads filter and sort on
 * the copied columns but hand out only `body`, so both must be written together, as the upserts
 * do. The typed pending() and live() in the header supply the callback that decodes each body.
 */
#include "store/approvals_repo.hpp"

#include "core/json/check.hpp"

namespace corvane::store {

namespace {

// Tests only that the text is JSON; whether it has the fields of the record shows when a reader
// decodes it.
StoreResult<void> check_body(std::string_view body) {
  if (auto v = core::json::check(body); !v) return std::unexpected(json_error(v.error()));
  return {};
}

// Steps a one-column statement of bodies into `sink`; all or nothing.
StoreResult<void> each_body(Statement& stmt, Params params,
                            const std::function<StoreResult<void>(std::string_view)>& sink) {
  // Results leave through the sink, so the collected `true` values are dropped. The sink gets a
  // view of the row's text, not a string of its own, and must decode or copy it before returning.
  auto done = collect_rows(stmt, params, [&](const Row& row) -> StoreResult<bool> {
    auto body = row.text_view(0);
    if (!body) return std::unexpected(std::move(body).error());
    if (auto r = sink(*body); !r) return std::unexpected(std::move(r).error());
    return true;
  });
  if (!done) return std::unexpected(std::move(done).error());
  return {};
}

}  // namespace

// Opens no transaction, so the caller decides what commits together with it. Writing an id first
// as "pending" with created_at 100, then as "approved" with 200, leaves status "approved" and
// created_at 100.
StoreResult<void> put_approval(Connection& conn, const ApprovalRow& r, std::int64_t now_ns) {
  if (auto ok = check_body(r.body); !ok) return ok;
  auto stmt = conn.prepare_cached(
      "INSERT INTO approvals (approval_id, kind, status, tool, session_id, draft_id, created_at, stale_at, "
      "updated_at, body) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)\n"
      "ON CONFLICT (approval_id) DO UPDATE SET status = excluded.status, updated_at = excluded.updated_at, "
      "body = excluded.body");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  // Values follow the column list by position. now_ns is ?9, updated_at, and is set on insert as
  // well as on update.
  auto done = (*stmt)->execute({r.approval_id, r.financial ? "financial" : "modify", r.status, r.tool, r.session_id,
                                r.draft_id, r.created_at, r.stale_at, now_ns, r.body});
  if (!done) return std::unexpected(std::move(done).error());
  return {};
}

StoreResult<void> ApprovalsRepo::put(const ApprovalRow& r, std::int64_t now_ns) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  return put_approval(**conn, r, now_ns);
}

StoreResult<void> ApprovalsRepo::pending_bodies(
    const std::function<StoreResult<void>(std::string_view)>& sink) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  // The filter looks at the status column, not inside the body. approval_id settles the order of
  // approvals created at the same time.
  auto stmt = (*conn)->prepare_cached(
      "SELECT body FROM approvals WHERE status = 'pending' ORDER BY created_at ASC, approval_id ASC");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  return each_body(**stmt, {}, sink);
}

// Works like put_approval, but a second write also refreshes the approval, account, instrument and
// live columns, so a draft can move between the results of live_bodies.
StoreResult<void> put_draft(Connection& conn, const DraftRow& r, std::int64_t now_ns) {
  if (auto ok = check_body(r.body); !ok) return ok;
  auto stmt = conn.prepare_cached(
      "INSERT INTO drafts (draft_id, approval_id, account, instrument, tool, live, created_at, updated_at, body) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)\n"
      "ON CONFLICT (draft_id) DO UPDATE SET approval_id = excluded.approval_id, account = excluded.account, "
      "instrument = excluded.instrument, live = excluded.live, updated_at = excluded.updated_at, "
      "body = excluded.body");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  // live is stored as 1 or 0, the form that live_bodies compares with.
  auto done = (*stmt)->execute({r.draft_id, r.approval_id, r.account, r.instrument, r.tool, r.live ? 1 : 0,
                                r.created_at, now_ns, r.body});
  if (!done) return std::unexpected(std::move(done).error());
  return {};
}

StoreResult<void> DraftsRepo::put(const DraftRow& r, std::int64_t now_ns) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  return put_draft(**conn, r, now_ns);
}

StoreResult<void> DraftsRepo::live_bodies(const std::optional<std::string>& account,
                                          const std::function<StoreResult<void>(std::string_view)>& sink) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  // ?1 is used twice: a null account makes the first test true and lets through the live drafts of
  // all accounts. Without that test, `account = NULL` would match no row. Drafts with equal
  // created_at have no set order.
  auto stmt = (*conn)->prepare_cached(
      "SELECT body FROM drafts WHERE live = 1 AND (?1 IS NULL OR account = ?1) ORDER BY created_at ASC");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  const SqlParam params[] = {account};
  return each_body(**stmt, params, sink);
}

}  // namespace corvane::store
