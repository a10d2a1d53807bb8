/*
 * Keeps the rows of mcp_clients with single SQL statements. Each method takes a connection from
 * the Store, runs its statement and gives the connection back when its local goes out of scope.
 * Revoking only sets revoked_at; listing the active clients and changing a policy filter on that
 * column being NULL, so a revoked row stays but drops out of both. Errors from the Store or from
 * SQLite are passed up unchanged.
 */
#include "store/mcp_clients_repo.hpp"

namespace corvane::store {

namespace {

// Drops the success value, here the row count of execute, so a statement that matched no row still
// counts as success.
template <class T>
StoreResult<void> done(StoreResult<T>&& r) {
  if (!r) return std::unexpected(std::move(r).error());
  return {};
}

// Turns a row count into an answer: 0 rows gives false, 1 gives true. An error stays an error and
// is not reported as false.
StoreResult<bool> changed(StoreResult<std::int64_t>&& r) {
  if (!r) return std::unexpected(std::move(r).error());
  return *r > 0;
}

}  // namespace

StoreResult<void> McpClientsRepo::insert(const McpClientRow& row) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  return done((*conn)->execute(
      "INSERT INTO mcp_clients (client_id, name, kind, token_hash, policy, created_at, last_used_at, revoked_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
      {row.client_id, row.name, row.kind, row.token_hash, row.policy, row.created_at, row.last_used_at,
       row.revoked_at}));
}

StoreResult<std::vector<std::string>> McpClientsRepo::client_ids() const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  auto stmt = (*conn)->prepare("SELECT client_id FROM mcp_clients");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  return collect_rows(*stmt, {}, [](const Row& r) { return r.text(0); });
}

StoreResult<std::vector<McpClientRow>> McpClientsRepo::active() const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  auto stmt = (*conn)->prepare(
      "SELECT client_id, name, kind, token_hash, policy, created_at, last_used_at, revoked_at FROM mcp_clients "
      "WHERE revoked_at IS NULL ORDER BY created_at, client_id");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  return collect_rows(*stmt, {}, [](const Row& r) -> StoreResult<McpClientRow> {
    McpClientRow x;
    // The order must match columns 0 to 4 of the SELECT. All five are strings, so a swap would
    // still compile and would mix up fields such as token_hash and policy.
    std::string* texts[] = {&x.client_id, &x.name, &x.kind, &x.token_hash, &x.policy};
    for (int i = 0; i < 5; ++i) {
      auto t = r.text(i);
      if (!t) return std::unexpected(std::move(t).error());
      *texts[i] = std::move(*t);
    }
    auto created = r.integer(5);
    if (!created) return std::unexpected(std::move(created).error());
    x.created_at = *created;
    auto used = r.opt_integer(6);
    if (!used) return std::unexpected(std::move(used).error());
    x.last_used_at = *used;
    auto revoked = r.opt_integer(7);
    if (!revoked) return std::unexpected(std::move(revoked).error());
    x.revoked_at = *revoked;
    return x;
  });
}

StoreResult<void> McpClientsRepo::note_use(std::string_view client_id, std::int64_t at) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  return done((*conn)->execute("UPDATE mcp_clients SET last_used_at = ?2 WHERE client_id = ?1", {client_id, at}));
}

// SQLite counts the rows the WHERE matches, so setting the policy a client already has still
// answers true.
StoreResult<bool> McpClientsRepo::set_policy(std::string_view client_id, std::string_view policy) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  return changed((*conn)->execute("UPDATE mcp_clients SET policy = ?2 WHERE client_id = ?1 AND revoked_at IS NULL",
                                  {client_id, policy}));
}

// The IS NULL test keeps the first revocation time: revoking at 100 and again at 200 leaves 100,
// and the second call answers false.
StoreResult<bool> McpClientsRepo::revoke(std::string_view client_id, std::int64_t at) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  return changed((*conn)->execute(
      "UPDATE mcp_clients SET revoked_at = ?2 WHERE client_id = ?1 AND revoked_at IS NULL", {client_id, at}));
}

}  // namespace corvane::store
