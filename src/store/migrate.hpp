#pragma once
// Numbered, checksummed schema migrations.
//
// Every file whose schema grows keeps a `_migrations` table with one row per
// applied migration and the SHA-256 of its SQL text. `migrate::run` applies
// the migrations of a list that the file lacks, each in its own transaction,
// and refuses to go on when an applied migration's text has changed (unless
// the stored checksum is one the migration still accepts, which is then
// rewritten to the current one). Once shipped, a migration's text never
// changes: a schema change is a new migration.
//
// Threading: runs on the one connection its caller holds; blocks.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "async/clock.hpp"
#include "store/error.hpp"
#include "store/sqlite.hpp"

namespace corvane::store {

struct Migration {
  std::int64_t version = 0;
  std::string_view name;
  std::string_view sql;
  // Earlier checksums this migration's row may still carry.
  std::span<const std::string_view> accepted_checksums;
};

// The stored checksum of `version`, none when the version has no row.
// `lookup` must be "SELECT checksum FROM _migrations WHERE version = ?1".
StoreResult<std::optional<std::string>> read_stored_checksum(Statement& lookup, std::int64_t version);

namespace migrate {

// Applies what the file lacks; answers how many migrations were applied. `clock`
// stamps `applied_at`.
StoreResult<std::size_t> run(Connection& conn, std::span<const Migration> list,
                             const async::Clock& clock = *async::system_clock());

// The highest recorded version, 0 for an empty table.
StoreResult<std::int64_t> current_version(Connection& conn);

}  // namespace migrate
}  // namespace corvane::store
