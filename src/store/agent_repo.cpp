/*
 * Runs the SQL behind AgentRepo: it reads session and event bodies as raw text, which the header's
 * templates decode, and writes rows whose bodies were first checked to be JSON. Each method takes
 * a connection from the store, prepares a cached statement on it and passes a failure at any step
 * back as the error of its result. append_events is the one method that opens a transaction,
 * because it must read where the transcript ends and then write on from there.
 */
#include "store/agent_repo.hpp"

#include "core/json/check.hpp"
#include "store/transaction.hpp"

namespace corvane::store {

namespace {

// Fits only statements whose first column is the body, as in the three SELECT body queries here.
StoreResult<std::string> read_text0(const Row& r) { return r.text(0); }

// Read as `parse` reads, without building the value: every append checks its body.
StoreResult<void> check_json(std::string_view text) {
  if (auto v = core::json::check(text); !v) return std::unexpected(json_error(v.error()));
  return {};
}

}  // namespace

// Failure and absence are kept apart: the outer result carries a store error, while an unknown id
// gives a successful, empty optional, which get_session passes on as such.
StoreResult<std::optional<std::string>> AgentRepo::session_body(std::string_view id) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  auto stmt = (*conn)->prepare_cached("SELECT body FROM sessions WHERE session_id = ?1");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  return (*stmt)->query_row({id}, read_text0);
}

StoreResult<std::vector<std::string>> AgentRepo::session_bodies() const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  // Sessions with the same updated_at come in no set order.
  auto stmt = (*conn)->prepare_cached("SELECT body FROM sessions ORDER BY updated_at DESC");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  return collect_rows(**stmt, {}, read_text0);
}

// `after` is exclusive, so passing the last seq received reads the next page, and 0 reads from the
// first event.
StoreResult<std::vector<std::string>> AgentRepo::event_bodies(std::string_view session_id, std::int64_t after,
                                                              std::uint32_t limit) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  auto stmt = (*conn)->prepare_cached(
      "SELECT body FROM agent_events WHERE session_id = ?1 AND seq > ?2 ORDER BY seq ASC LIMIT ?3");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  return collect_rows(**stmt, {session_id, after, static_cast<std::int64_t>(limit)}, read_text0);
}

StoreResult<void> AgentRepo::put_session(const AgentSessionRow& row) const {
  // Checked before a connection is taken, so a refused body neither waits for one nor touches the
  // table.
  if (auto r = check_json(row.body); !r) return r;
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  // created_at is missing from the update list on purpose of the upsert: a session first put with
  // 100 and put again with 200 keeps 100 in the column, while its body is replaced whole.
  auto stmt = (*conn)->prepare_cached(
      "INSERT INTO sessions (session_id, title, preset, provider, model, mode, status, created_at, updated_at, body) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) ON CONFLICT (session_id) DO UPDATE SET "
      "title = excluded.title, preset = excluded.preset, provider = excluded.provider, model = excluded.model, "
      "mode = excluded.mode, status = excluded.status, updated_at = excluded.updated_at, body = excluded.body");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  auto r = (*stmt)->execute({row.id, row.title, row.preset, row.provider, row.model, row.mode, row.status,
                             row.created_at, row.updated_at, row.body});
  if (!r) return std::unexpected(std::move(r).error());
  return {};
}

StoreResult<std::int64_t> AgentRepo::delete_session(std::string_view id) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  auto stmt = (*conn)->prepare_cached("DELETE FROM sessions WHERE session_id = ?1");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  // The count of deleted rows is the answer, so an unknown id gives 0 and not an error.
  return (*stmt)->execute({id});
}

StoreResult<std::uint64_t> AgentRepo::append_events(std::string_view session_id,
                                                    std::span<const AgentEventRow> events) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  // Immediate takes the write lock at the start, so no other writer can add events between reading
  // the greatest seq and inserting after it.
  auto tx = Transaction::begin(**conn, TransactionBehavior::Immediate);
  if (!tx) return std::unexpected(std::move(tx).error());
  std::uint64_t stored = 0;
  {
    // A session without events gives 0, which makes 1 the only number its first event can have.
    auto stmt = (*conn)->prepare_cached("SELECT coalesce(max(seq), 0) FROM agent_events WHERE session_id = ?1");
    if (!stmt) return std::unexpected(std::move(stmt).error());
    auto row = (*stmt)->query_row({session_id}, [](const Row& r) { return r.count(0); });
    if (!row) return std::unexpected(std::move(row).error());
    stored = row->value_or(0);
  }
  // `stored` stays at the transcript's old end while `last` moves with each insert. With 5 stored,
  // a batch of 4, 5, 6, 7 passes over 4 and 5, inserts 6 and 7, and answers 7.
  std::uint64_t last = stored;
  auto insert = (*conn)->prepare_cached(
      "INSERT INTO agent_events (session_id, seq, ts, turn_id, type, body) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  if (!insert) return std::unexpected(std::move(insert).error());
  for (const auto& e : events) {
    if (e.seq <= stored) continue;  // already stored
    // A number repeated within the batch is caught here, since the test above looks only at
    // `stored`: after 5, a batch of 6, 6 fails on the second with Conflict{7, 6}. This return,
    // like the others before commit, leaves the transaction uncommitted, which the all-or-none
    // rule depends on.
    if (e.seq != last + 1 || e.session_id != session_id) {
      return std::unexpected(StoreError::Conflict{stored_count(last + 1), stored_count(e.seq)});
    }
    if (auto r = check_json(e.body); !r) return std::unexpected(std::move(r).error());
    if (auto r = (*insert)->execute({session_id, e.seq, e.ts, e.turn_id, e.type, e.body}); !r) {
      return std::unexpected(std::move(r).error());
    }
    last = e.seq;
  }
  if (auto r = tx->commit(); !r) return std::unexpected(std::move(r).error());
  // Equals the old end when the batch was empty or held nothing new.
  return last;
}

}  // namespace corvane::store
