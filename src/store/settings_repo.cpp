/*
 * Reads and writes the rows of `settings`, one JSON text per key. Each method checks a connection
 * out of the store and works through that connection's cached statements, which go back to the
 * cache when their handles drop. `all` and `get` decode the stored text and `put` encodes it,
 * while `update_text` passes raw text to and from its callback inside one transaction. Errors
 * travel back as values, so every step returns early on failure and the handles clean up behind
 * it.
 */
#include "store/settings_repo.hpp"

#include "store/transaction.hpp"

namespace corvane::store {
namespace {

// The column name is quoted because KEY is an SQL keyword.
constexpr std::string_view kSelectAll = R"(SELECT "key", value FROM settings)";
constexpr std::string_view kSelectOne = R"(SELECT value FROM settings WHERE "key" = ?1)";
// `excluded` is the row the INSERT tried to add, so a conflict changes the existing row in place
// instead of deleting and inserting it again.
constexpr std::string_view kUpsert =
    R"(INSERT INTO settings ("key", value, updated_at) VALUES (?1, ?2, ?3)
ON CONFLICT ("key") DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at)";
constexpr std::string_view kDelete = R"(DELETE FROM settings WHERE "key" = ?1)";

}  // namespace

StoreResult<std::map<std::string, core::json::Value>> SettingsRepo::all() const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  auto stmt = (*conn)->prepare_cached(kSelectAll);
  if (!stmt) return std::unexpected(std::move(stmt).error());
  using Entry = std::pair<std::string, core::json::Value>;
  auto rows = collect_rows(**stmt, {}, [](const Row& row) -> StoreResult<Entry> {
    auto key = row.text(0);
    if (!key) return std::unexpected(std::move(key).error());
    auto value = read_json<core::json::Value>(row, 1);
    if (!value) return std::unexpected(std::move(value).error());
    return std::pair{std::move(*key), std::move(*value)};
  });
  if (!rows) return std::unexpected(std::move(rows).error());
  std::map<std::string, core::json::Value> out;
  // The rows are moved out of the vector, which is not used again. The map gives the key order,
  // since the query has no ORDER BY.
  for (auto& [k, v] : *rows) out.insert_or_assign(std::move(k), std::move(v));
  return out;
}

StoreResult<std::optional<core::json::Value>> SettingsRepo::get(std::string_view key) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  auto stmt = (*conn)->prepare_cached(kSelectOne);
  if (!stmt) return std::unexpected(std::move(stmt).error());
  return (*stmt)->query_row({key}, [](const Row& row) { return read_json<core::json::Value>(row, 0); });
}

StoreResult<void> SettingsRepo::put(std::string_view key, const core::json::Value& value, std::int64_t now_ns) const {
  // Encoding comes first, so a value that cannot be encoded fails without taking a connection from
  // the pool.
  auto json = encode_body(value);
  if (!json) return std::unexpected(std::move(json).error());
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  auto stmt = (*conn)->prepare_cached(kUpsert);
  if (!stmt) return std::unexpected(std::move(stmt).error());
  auto done = (*stmt)->execute({key, *json, now_ns});
  if (!done) return std::unexpected(std::move(done).error());
  return {};
}

StoreResult<std::int64_t> SettingsRepo::remove(std::string_view key) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  auto stmt = (*conn)->prepare_cached(kDelete);
  if (!stmt) return std::unexpected(std::move(stmt).error());
  return (*stmt)->execute({key});
}

StoreResult<void> SettingsRepo::update_text(std::string_view key, std::int64_t now_ns,
                                            const TextChange& change) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  // The write lock is taken before the read. If it came only with the write, two callers could
  // both read the old text and the later one would lose its turn or fail.
  auto tx = Transaction::begin(**conn, TransactionBehavior::Immediate);
  if (!tx) return std::unexpected(std::move(tx).error());

  std::optional<std::string> stored;
  {
    // The inner block hands the statement back to the cache before `change` runs.
    auto stmt = (*conn)->prepare_cached(kSelectOne);
    if (!stmt) return std::unexpected(std::move(stmt).error());
    auto value = (*stmt)->query_row({key}, [](const Row& row) { return row.text(0); });
    if (!value) return std::unexpected(std::move(value).error());
    stored = std::move(*value);
  }
  // The view points into `stored`, which must stay alive and unchanged during the call. `change`
  // runs with the write lock held, so it should be quick. A write it makes through another
  // connection would wait for this very transaction until the busy timeout.
  auto next = change(stored ? std::optional<std::string_view>(*stored) : std::nullopt);
  if (!next) return std::unexpected(std::move(next).error());
  {
    auto stmt = (*conn)->prepare_cached(kUpsert);
    if (!stmt) return std::unexpected(std::move(stmt).error());
    auto done = (*stmt)->execute({key, *next, now_ns});
    if (!done) return std::unexpected(std::move(done).error());
  }
  return tx->commit();
}

}  // namespace corvane::store
