/*
 * Walks a list of migrations in the order given and compares each one's SHA-256 with the checksum
 * recorded in _migrations. A matching row is skipped, an accepted older checksum is rewritten, and
 * any other mismatch stops the run. A version without a row is executed and recorded in one
 * transaction. Migrations committed before a failure stay applied, so the next run carries on
 * after them.
 */
#include "store/migrate.hpp"

#include "core/json/canonical.hpp"

#include <algorithm>
#include <chrono>

#include <spdlog/spdlog.h>

#include <fmt/format.h>

#include "store/transaction.hpp"

namespace corvane::store {
namespace {

constexpr std::string_view kCreateTable =
    "CREATE TABLE IF NOT EXISTS _migrations (\n"
    "            version    INTEGER PRIMARY KEY,\n"
    "            name       TEXT NOT NULL,\n"
    "            checksum   TEXT NOT NULL,\n"
    "            applied_at INTEGER NOT NULL\n"
    "        );";

}  // namespace


StoreResult<std::optional<std::string>> read_stored_checksum(Statement& lookup, std::int64_t version) {
  return lookup.query_row({SqlParam(version)}, [](const Row& row) { return row.text(0); });
}

namespace migrate {

StoreResult<std::size_t> run(Connection& conn, std::span<const Migration> list, const async::Clock& clock) {
  // Pins the length of the table's SQL text, so an edit that changes it, even in whitespace, stops
  // the build.
  static_assert(kCreateTable.size() == 211);
  if (auto r = conn.execute_batch(kCreateTable); !r) return std::unexpected(std::move(r).error());
  auto lookup = conn.prepare("SELECT checksum FROM _migrations WHERE version = ?1");
  if (!lookup) return std::unexpected(std::move(lookup).error());

  std::size_t applied = 0;
  for (const Migration& m : list) {
    // Hashes the exact text, so changing only a space or an SQL comment in a shipped migration
    // also counts as a modification.
    const std::string computed = core::json::sha256_hex(m.sql);
    auto stored = read_stored_checksum(*lookup, m.version);
    if (!stored) return std::unexpected(std::move(stored).error());

    if (*stored) {
      if (**stored == computed) continue;
      const bool accepted = std::ranges::find(m.accepted_checksums, std::string_view(**stored)) !=
                            m.accepted_checksums.end();
      if (!accepted) {
        return std::unexpected(StoreError::Migration{
            m.version, fmt::format("applied migration {} ({}) was modified; add a new migration instead",
                                   m.version, m.name)});
      }
      // Brings the row to the current checksum without running the SQL again; the next run then
      // matches at once. It does not count as applied.
      auto r = conn.execute("UPDATE _migrations SET checksum = ?1 WHERE version = ?2", {computed, m.version});
      if (!r) return std::unexpected(std::move(r).error());
      continue;
    }

    // The schema change and its _migrations row commit together, so neither is kept without the
    // other. The migration's SQL must not hold its own BEGIN or COMMIT: SQLite refuses a nested
    // BEGIN, and a COMMIT would end this transaction early.
    auto tx = Transaction::begin(conn, TransactionBehavior::Deferred);
    if (!tx) return std::unexpected(std::move(tx).error());
    if (auto r = conn.execute_batch(m.sql); !r) {
      const auto* e = r.error().get<StoreError::Sqlite>();
      return std::unexpected(StoreError::Migration{m.version, e ? e->error.message : r.error().to_string()});
    }
    const std::int64_t at = clock.utc_now().ns;
    auto ins = conn.execute("INSERT INTO _migrations (version, name, checksum, applied_at) VALUES (?1, ?2, ?3, ?4)",
                            {m.version, m.name, computed, at});
    if (!ins) return std::unexpected(std::move(ins).error());
    if (auto c = tx->commit(); !c) return std::unexpected(std::move(c).error());
    spdlog::info("corvane_store::migrate: applied migration; version={} name={}", m.version, m.name);
    ++applied;
  }
  return applied;
}

// Needs the _migrations table, which run creates; without it the prepare fails. On an empty table
// max gives NULL, which coalesce turns into 0.
StoreResult<std::int64_t> current_version(Connection& conn) {
  auto stmt = conn.prepare("SELECT coalesce(max(version), 0) FROM _migrations");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  auto v = stmt->query_row({}, [](const Row& row) { return row.integer(0); });
  if (!v) return std::unexpected(std::move(v).error());
  return v->value_or(0);
}

}  // namespace migrate
}  // namespace corvane::store
