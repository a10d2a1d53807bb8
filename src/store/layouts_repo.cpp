/*
 * Reads and writes the layouts table through cached statements, each call on a pooled connection
 * it takes for itself. Both copies of a layout leave as plain text through column_text, and the
 * get and saved templates decode that text into the caller's type. put goes the other way: it
 * checks that the texts parse, then stores them as they came.
 */
#include "store/layouts_repo.hpp"

namespace corvane::store {

StoreResult<std::vector<LayoutSummary>> LayoutsRepo::list() const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  auto stmt = (*conn)->prepare_cached("SELECT layout_id, name, revision FROM layouts ORDER BY layout_id");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  return collect_rows(**stmt, {}, [](const Row& row) -> StoreResult<LayoutSummary> {
    auto id = row.text(0);
    if (!id) return std::unexpected(std::move(id).error());
    auto name = row.text(1);
    if (!name) return std::unexpected(std::move(name).error());
    auto revision = row.integer(2);
    if (!revision) return std::unexpected(std::move(revision).error());
    return LayoutSummary{std::move(*id), std::move(*name), *revision};
  });
}

// Two levels of optional meet here: query_row's outer one says whether the row exists, the inner
// one whether the column holds a text. Both kinds of none become the same answer, so a caller
// cannot tell a missing layout from one without a saved copy.
StoreResult<std::optional<std::string>> LayoutsRepo::column_text(std::string_view id,
                                                                 std::string_view column) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  // Only the two column names of this file reach the text.
  auto stmt = (*conn)->prepare_cached(column == "saved" ? "SELECT saved FROM layouts WHERE layout_id = ?1"
                                                        : "SELECT body FROM layouts WHERE layout_id = ?1");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  const bool nullable = column == "saved";
  auto row = (*stmt)->query_row({id}, [&](const Row& r) -> StoreResult<std::optional<std::string>> {
    // saved may be NULL and is read as optional; body is read as a required text.
    if (nullable) return r.opt_text(0);
    auto t = r.text(0);
    if (!t) return std::unexpected(std::move(t).error());
    return std::optional<std::string>(std::move(*t));
  });
  if (!row) return std::unexpected(std::move(row).error());
  if (!*row) return std::optional<std::string>();
  return std::move(**row);
}

StoreResult<void> LayoutsRepo::put(const LayoutRow& shown, const std::optional<std::string>& saved_json) const {
  if (saved_json) {
    // The parsed value is dropped; parsing serves only as the check. Both copies are checked
    // before a connection is taken, so a bad one leaves the stored row as it was.
    if (auto v = core::json::parse(*saved_json); !v) return std::unexpected(json_error(v.error()));
  }
  if (auto v = core::json::parse(shown.body); !v) return std::unexpected(json_error(v.error()));
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  // On an existing id every other column is replaced, saved included: a put without a saved copy
  // clears the one stored earlier.
  auto stmt = (*conn)->prepare_cached(
      "INSERT INTO layouts (layout_id, name, revision, updated_at, body, saved) VALUES (?1, ?2, ?3, ?4, ?5, ?6)\n"
      "ON CONFLICT (layout_id) DO UPDATE SET name = excluded.name, revision = excluded.revision, "
      "updated_at = excluded.updated_at, body = excluded.body, saved = excluded.saved");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  auto done = (*stmt)->execute({shown.id, shown.name, shown.revision, shown.updated_at, shown.body, saved_json});
  if (!done) return std::unexpected(std::move(done).error());
  return {};
}

StoreResult<std::int64_t> LayoutsRepo::remove(std::string_view id) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  auto stmt = (*conn)->prepare_cached("DELETE FROM layouts WHERE layout_id = ?1");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  // Passes on the number of deleted rows, 0 for an unknown id.
  return (*stmt)->execute({id});
}

}  // namespace corvane::store
