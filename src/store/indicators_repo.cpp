/*
 * Keeps each custom indicator as a parent row, which holds the name and the latest number, and a
 * row per saved version. create and save_version encode the manifest before they take a
 * connection, then write both tables in one transaction, so the parent and its newest version
 * change together. The reading calls turn rows into structs through read_version and
 * read_indicator, which go by column position. The first failure is returned at once, and a
 * transaction left uncommitted at that point rolls back.
 */
#include "store/indicators_repo.hpp"

#include <fmt/format.h>

#include "store/body.hpp"
#include "store/transaction.hpp"

namespace corvane::store {

namespace {

// The column order is the contract with read_version, which reads by index: a column inserted in
// the middle shifts every index after it. list, get_version and versions all select through this
// text.
constexpr std::string_view kVersionColumns = "indicator_id, version, code, note, created_at, created_by, manifest";

// The first column that does not read fails the whole row, and so does a manifest that does not
// decode; a half-filled version is never answered.
StoreResult<CustomIndicatorVersion> read_version(const Row& r) {
  CustomIndicatorVersion v;
  auto id = r.text(0);
  if (!id) return std::unexpected(std::move(id).error());
  v.indicator_id = std::move(*id);
  auto n = r.u32(1);
  if (!n) return std::unexpected(std::move(n).error());
  v.version = *n;
  auto code = r.text(2);
  if (!code) return std::unexpected(std::move(code).error());
  v.code = std::move(*code);
  auto note = r.opt_text(3);
  if (!note) return std::unexpected(std::move(note).error());
  v.note = std::move(*note);
  auto at = r.integer(4);
  if (!at) return std::unexpected(std::move(at).error());
  v.created_at = *at;
  auto by = r.text(5);
  if (!by) return std::unexpected(std::move(by).error());
  v.created_by = std::move(*by);
  auto manifest = read_json<core::json::Value>(r, 6);
  if (!manifest) return std::unexpected(std::move(manifest).error());
  v.manifest = std::move(*manifest);
  return v;
}

// Reads by position the six columns that list selects from custom_indicators, in that order.
StoreResult<CustomIndicatorRow> read_indicator(const Row& r) {
  CustomIndicatorRow x;
  auto id = r.text(0);
  if (!id) return std::unexpected(std::move(id).error());
  x.id = std::move(*id);
  auto name = r.text(1);
  if (!name) return std::unexpected(std::move(name).error());
  x.name = std::move(*name);
  auto latest = r.u32(2);
  if (!latest) return std::unexpected(std::move(latest).error());
  x.latest = *latest;
  auto c = r.integer(3);
  if (!c) return std::unexpected(std::move(c).error());
  x.created_at = *c;
  auto u = r.integer(4);
  if (!u) return std::unexpected(std::move(u).error());
  x.updated_at = *u;
  auto by = r.text(5);
  if (!by) return std::unexpected(std::move(by).error());
  x.created_by = std::move(*by);
  return x;
}

// Runs on the caller's connection and opens no transaction: create and save_version call it inside
// theirs, next to the write of the parent row. The manifest arrives already encoded.
StoreResult<void> insert_version(Connection& c, std::string_view id, std::uint32_t version,
                                 const IndicatorSource& s, const std::string& manifest, std::int64_t now) {
  auto r = c.execute(
      "INSERT INTO custom_indicator_versions (indicator_id, version, code, manifest, note, created_at, created_by) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
      {id, version, s.code, manifest, s.note, now, s.created_by});
  if (!r) return std::unexpected(std::move(r).error());
  return {};
}

}  // namespace

// Encoding comes first, so a manifest that cannot be written fails before the database is touched.
StoreResult<void> IndicatorsRepo::create(std::string_view id, const IndicatorSource& s, std::int64_t now) const {
  auto manifest = encode_body(s.manifest);
  if (!manifest) return std::unexpected(std::move(manifest).error());
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  // Deferred is enough because the first statement is already a write; nothing is read beforehand
  // that another writer could make stale.
  auto tx = Transaction::begin(**conn, TransactionBehavior::Deferred);
  if (!tx) return std::unexpected(std::move(tx).error());
  // The parent starts with latest 1, the number the version row below is given, and both
  // timestamps take ?3.
  if (auto r = (*conn)->execute(
          "INSERT INTO custom_indicators (indicator_id, name, latest, created_at, updated_at, created_by) "
          "VALUES (?1, ?2, 1, ?3, ?3, ?4)",
          {id, s.name, now, s.created_by});
      !r) {
    return std::unexpected(std::move(r).error());
  }
  if (auto r = insert_version(**conn, id, 1, s, *manifest, now); !r) return r;
  return tx->commit();
}

StoreResult<std::optional<std::uint32_t>> IndicatorsRepo::save_version(std::string_view id,
                                                                       std::optional<std::uint32_t> base,
                                                                       const IndicatorSource& s,
                                                                       std::int64_t now) const {
  auto manifest = encode_body(s.manifest);
  if (!manifest) return std::unexpected(std::move(manifest).error());
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  // The number read below decides what is written, so the write lock is taken before the read.
  // Otherwise two savers could both read latest 4 and both try to write version 5.
  auto tx = Transaction::begin(**conn, TransactionBehavior::Immediate);
  if (!tx) return std::unexpected(std::move(tx).error());
  auto stmt = (*conn)->prepare("SELECT latest FROM custom_indicators WHERE indicator_id = ?1");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  auto latest = stmt->query_row({id}, [](const Row& r) { return r.u32(0); });
  if (!latest) return std::unexpected(std::move(latest).error());
  // No parent row means an unknown id: the answer is none, not an error, and the transaction ends
  // without a write.
  if (!*latest) return std::optional<std::uint32_t>();
  // With latest 4, a base of 3 gives a Conflict of expected 3, found 4. Without a base the check
  // is skipped and the save goes on top of whatever is latest.
  if (base && *base != **latest) return std::unexpected(StoreError::Conflict{*base, **latest});
  // At the largest 32-bit number, latest + 1 would wrap to 0, so the save is refused instead.
  if (**latest == UINT32_MAX) {
    return std::unexpected(StoreError::InvalidArgument{"an indicator cannot have more versions"});
  }
  const std::uint32_t next = **latest + 1;
  if (auto r = insert_version(**conn, id, next, s, *manifest, now); !r) return std::unexpected(std::move(r).error());
  // The name lives on the parent row alone, so saving a version under another name renames the
  // indicator for all its versions.
  if (auto r = (*conn)->execute("UPDATE custom_indicators SET latest = ?2, name = ?3, updated_at = ?4 "
                                "WHERE indicator_id = ?1",
                                {id, next, s.name, now});
      !r) {
    return std::unexpected(std::move(r).error());
  }
  if (auto r = tx->commit(); !r) return std::unexpected(std::move(r).error());
  return std::optional<std::uint32_t>(next);
}

StoreResult<std::vector<std::pair<CustomIndicatorRow, CustomIndicatorVersion>>> IndicatorsRepo::list() const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  auto rows_stmt = (*conn)->prepare(
      "SELECT indicator_id, name, latest, created_at, updated_at, created_by FROM custom_indicators "
      "ORDER BY created_at, indicator_id");
  if (!rows_stmt) return std::unexpected(std::move(rows_stmt).error());
  auto rows = collect_rows(*rows_stmt, {}, read_indicator);
  if (!rows) return std::unexpected(std::move(rows).error());
  // Prepared once and run again for each indicator with its own id and latest number.
  auto stmt = (*conn)->prepare(fmt::format(
      "SELECT {} FROM custom_indicator_versions WHERE indicator_id = ?1 AND version = ?2", kVersionColumns));
  if (!stmt) return std::unexpected(std::move(stmt).error());
  std::vector<std::pair<CustomIndicatorRow, CustomIndicatorVersion>> out;
  for (auto& row : *rows) {
    auto v = stmt->query_row({row.id, row.latest}, read_version);
    if (!v) return std::unexpected(std::move(v).error());
    if (!*v) continue;
    // The row is moved from here, after the query above has used its id and latest.
    out.emplace_back(std::move(row), std::move(**v));
  }
  return out;
}

StoreResult<std::optional<CustomIndicatorVersion>> IndicatorsRepo::get_version(
    std::string_view id, std::optional<std::uint32_t> version) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  // An absent version binds NULL, so coalesce falls through to the parent's latest. For an unknown
  // id that is NULL too, and a comparison with NULL matches no row, so the answer is none.
  auto stmt = (*conn)->prepare(fmt::format(
      "SELECT {} FROM custom_indicator_versions WHERE indicator_id = ?1 AND version = "
      "coalesce(?2, (SELECT latest FROM custom_indicators WHERE indicator_id = ?1))",
      kVersionColumns));
  if (!stmt) return std::unexpected(std::move(stmt).error());
  return stmt->query_row({id, version}, read_version);
}

// An unknown id gives an empty list, not an error.
StoreResult<std::vector<CustomIndicatorVersion>> IndicatorsRepo::versions(std::string_view id) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  auto stmt = (*conn)->prepare(fmt::format(
      "SELECT {} FROM custom_indicator_versions WHERE indicator_id = ?1 ORDER BY version DESC", kVersionColumns));
  if (!stmt) return std::unexpected(std::move(stmt).error());
  return collect_rows(*stmt, {id}, read_version);
}

// Answers whether a parent row was deleted: false for an unknown id.
StoreResult<bool> IndicatorsRepo::remove(std::string_view id) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  auto n = (*conn)->execute("DELETE FROM custom_indicators WHERE indicator_id = ?1", {id});
  if (!n) return std::unexpected(std::move(n).error());
  return *n > 0;
}

}  // namespace corvane::store
