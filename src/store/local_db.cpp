/*
 * Opens a SQLite file in a fixed order: private modes on disk, connection, the schema's first
 * batch, WAL, synchronous level, then the schema's setup. The first step that fails returns its
 * error, so a LocalDb comes out only when the whole chain succeeded. A schema takes part through
 * two hooks, one batch run before WAL and one function run after it. The WAL helpers work on a
 * plain Connection and keep no state of their own.
 */
#include "store/local_db.hpp"

#include <spdlog/spdlog.h>

#include "core/private_files.hpp"
#include "store/migrate.hpp"
#include "store/schema.hpp"

namespace corvane::store {

LocalSchema LocalSchema::bars() {
  return {"", [](Connection& c) -> StoreResult<void> {
            auto r = migrate::run(c, kBarMigrations);
            if (!r) return std::unexpected(std::move(r).error());
            return {};
          }};
}

LocalSchema LocalSchema::ticks() {
  return {"PRAGMA auto_vacuum = INCREMENTAL;", [](Connection& c) -> StoreResult<void> {
            auto r = migrate::run(c, kTickMigrations);
            if (!r) return std::unexpected(std::move(r).error());
            return {};
          }};
}

LocalSchema LocalSchema::depth() {
  // Runs in full at every open, with no migration step, so the batch has to accept a database that
  // already has its tables.
  return {"", [](Connection& c) { return c.execute_batch(kDepthSchema); }};
}

StoreResult<void> prepare_private_db_file(const std::filesystem::path& path) {
  // A bare name such as "ticks.db" has no parent path, so the current directory stands in.
  const auto parent = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  if (auto r = core::create_private_directories(parent); !r) {
    return std::unexpected(StoreError::Io{parent, r.error()});
  }
  if (auto r = core::ensure_private_file(path); !r) return std::unexpected(StoreError::Io{path, r.error()});
  // Side files left by an earlier run keep their own mode; SQLite only gives
  // new ones the main file's mode.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    const std::filesystem::path side = path.string() + suffix;
    std::error_code ec;
    // symlink_status doesn't follow links, so a link under a side file's name is passed over, as
    // is a missing file.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(side, ec))) continue;
    if (auto r = core::restrict_to_owner(side); !r) return std::unexpected(StoreError::Io{side, r.error()});
  }
  return {};
}

StoreResult<LocalDb> LocalDb::open(const std::filesystem::path& path, const LocalSchema& schema) {
  if (auto r = prepare_private_db_file(path); !r) return std::unexpected(std::move(r).error());
  auto conn = Connection::open(path);
  if (!conn) return std::unexpected(std::move(conn).error());
  if (!schema.first_batch.empty()) {
    if (auto r = conn->execute_batch(schema.first_batch); !r) return std::unexpected(std::move(r).error());
  }
  if (auto r = switch_to_wal(*conn); !r) return std::unexpected(std::move(r).error());
  // This setting belongs to the connection and isn't stored in the file, so each open sets it
  // again. Under WAL, a power cut may lose the latest commits but doesn't corrupt the database.
  if (auto r = conn->execute_batch("PRAGMA synchronous = NORMAL;"); !r) return std::unexpected(std::move(r).error());
  if (schema.setup) {
    if (auto r = schema.setup(*conn); !r) return std::unexpected(std::move(r).error());
  }
  return LocalDb(std::make_unique<Inner>(std::move(*conn)), path);
}

void log_wal_refused(std::string_view mode) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const bool wal = mode.size() == 3 && lower(mode[0]) == 'w' && lower(mode[1]) == 'a' && lower(mode[2]) == 'l';
  if (!wal) spdlog::warn("corvane_store: SQLite did not switch to WAL; mode={}", mode);
}

StoreResult<void> switch_to_wal(Connection& conn) {
  auto stmt = conn.prepare("PRAGMA journal_mode = WAL");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  // SQLite answers with the mode now in force, and a refusal is no error: an in-memory database
  // answers "memory", which is logged while the open goes on.
  auto mode = stmt->query_row({}, [](const Row& row) { return row.text(0); });
  if (!mode) return std::unexpected(std::move(mode).error());
  log_wal_refused(mode->value_or(""));
  return {};
}

StoreResult<void> wal_checkpoint_truncate(Connection& conn) {
  auto stmt = conn.prepare("PRAGMA wal_checkpoint(TRUNCATE)");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  auto row = stmt->query_row({}, [](const Row&) -> StoreResult<int> { return 0; });
  if (!row) return std::unexpected(std::move(row).error());
  return {};
}

}  // namespace corvane::store
