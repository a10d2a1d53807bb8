/*
 * Stores JSON documents in one table, keyed by collection and id, with an optional parent that
 * groups them. Methods that take a Connection also take the collection, so they can join a
 * transaction the caller has open; the others get a connection from the store and use the object's
 * own collection. Reading gives either parsed records, through read_document, or the stored text,
 * through each_text and get. Both listings share kListSql, and with it their filter and order.
 */
#include "store/documents_repo.hpp"

#include "store/body.hpp"
#include "store/transaction.hpp"

namespace corvane::store {

namespace {

// A collection's documents, or a parent's, newest updated first.
constexpr const char* kListSql =
    "SELECT id, parent, body, created_at, updated_at FROM documents "
    "WHERE collection = ?1 AND (?2 IS NULL OR parent = ?2) ORDER BY updated_at DESC LIMIT ?3";

// The created_at and updated_at of a listed or read document, columns 3 and 4.
template <class Document>
StoreResult<void> read_times(const Row& row, Document& d) {
  auto created = row.integer(3);
  if (!created) return std::unexpected(std::move(created).error());
  d.created_at = *created;
  auto updated = row.integer(4);
  if (!updated) return std::unexpected(std::move(updated).error());
  d.updated_at = *updated;
  return {};
}

// Serves both kListSql and the SELECT in get_record, which must keep the same column order. A body
// that does not read as JSON makes the whole document an error.
StoreResult<DocumentRecord> read_document(const Row& row) {
  DocumentRecord d;
  auto id = row.text(0);
  if (!id) return std::unexpected(std::move(id).error());
  d.id = std::move(*id);
  auto parent = row.opt_text(1);
  if (!parent) return std::unexpected(std::move(parent).error());
  d.parent = std::move(*parent);
  auto body = read_json<core::json::Value>(row, 2);
  if (!body) return std::unexpected(std::move(body).error());
  d.body = std::move(*body);
  if (auto r = read_times(row, d); !r) return std::unexpected(std::move(r).error());
  return d;
}

}  // namespace

StoreResult<void> DocumentsRepo::put(std::string_view id, std::optional<std::string_view> parent,
                                     const core::json::Value& body, std::int64_t now) const {
  // Encoded before a connection is taken, so a body that cannot be encoded never occupies one.
  auto text = encode_body(body);
  if (!text) return std::unexpected(std::move(text).error());
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  return put_text(**conn, collection_, id, parent, *text, now);
}

StoreResult<void> DocumentsRepo::put_text(Connection& conn, std::string_view collection, std::string_view id,
                                          std::optional<std::string_view> parent, std::string_view body,
                                          std::int64_t now) {
  // A new row gets ?5 as both times. On a conflict created_at is left out of the update, so a put
  // at 100 and another at 200 leave created_at 100 and updated_at 200. The parent is replaced too:
  // putting without one clears the old parent.
  auto stmt = conn.prepare_cached(
      "INSERT INTO documents (collection, id, parent, body, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?5) "
      "ON CONFLICT (collection, id) DO UPDATE SET parent = excluded.parent, body = excluded.body, "
      "updated_at = excluded.updated_at");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  auto r = (*stmt)->execute({collection, id, parent, body, now});
  if (!r) return std::unexpected(std::move(r).error());
  return {};
}

StoreResult<std::optional<DocumentRecord>> DocumentsRepo::get_record(std::string_view id) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  auto stmt = (*conn)->prepare_cached(
      "SELECT id, parent, body, created_at, updated_at FROM documents WHERE collection = ?1 AND id = ?2");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  // An id without a row gives an empty optional, not an error.
  return (*stmt)->query_row({collection_, id}, read_document);
}

StoreResult<std::vector<DocumentRecord>> DocumentsRepo::list(std::optional<std::string_view> parent,
                                                             std::int64_t limit) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  // Without a parent, NULL is bound and the whole collection is listed, children included. SQLite
  // reads a negative limit as no limit, and documents with equal updated_at come in no set order.
  auto stmt = (*conn)->prepare_cached(kListSql);
  if (!stmt) return std::unexpected(std::move(stmt).error());
  return collect_rows(**stmt, {collection_, parent, limit}, read_document);
}

StoreResult<void> DocumentsRepo::each_text(std::optional<std::string_view> parent, std::int64_t limit,
                                           const std::function<StoreResult<void>(const DocumentText&)>& visit) const {
  // The connection is held until the last visit returns, so slow work inside visit keeps it from
  // other callers.
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  auto stmt = (*conn)->prepare_cached(kListSql);
  if (!stmt) return std::unexpected(std::move(stmt).error());
  // Each row is visited as it is stepped to; nothing of it is kept.
  auto visited = collect_rows(**stmt, {collection_, parent, limit}, [&](const Row& row) -> StoreResult<bool> {
    // The id and body are views into the current row and end when the statement steps on, so visit
    // must copy what it wants to keep.
    DocumentText d;
    auto id = row.text_view(0);
    if (!id) return std::unexpected(std::move(id).error());
    d.id = *id;
    auto owner = row.opt_text(1);
    if (!owner) return std::unexpected(std::move(owner).error());
    if (*owner) d.parent = **owner;
    auto body = row.text_view(2);
    if (!body) return std::unexpected(std::move(body).error());
    d.body = *body;
    if (auto r = read_times(row, d); !r) return std::unexpected(std::move(r).error());
    // An error from visit leaves by the same path as a row that does not read, and reaches the
    // caller as the result of the walk.
    if (auto r = visit(d); !r) return std::unexpected(std::move(r).error());
    // collect_rows gathers one value per row, so a bool takes the document's place and the texts
    // do not pile up in memory.
    return true;
  });
  if (!visited) return std::unexpected(std::move(visited).error());
  return {};
}

StoreResult<bool> DocumentsRepo::remove(std::string_view id) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  // The two deletes are one change, so a failure between them cannot leave the document without
  // its children. Only direct children go; documents whose parent is one of those children stay.
  auto tx = Transaction::begin(**conn, TransactionBehavior::Immediate);
  if (!tx) return std::unexpected(std::move(tx).error());
  if (auto r = (*conn)->execute("DELETE FROM documents WHERE collection = ?1 AND parent = ?2", {collection_, id}); !r) {
    return std::unexpected(std::move(r).error());
  }
  auto n = (*conn)->execute("DELETE FROM documents WHERE collection = ?1 AND id = ?2", {collection_, id});
  if (!n) return std::unexpected(std::move(n).error());
  if (auto r = tx->commit(); !r) return std::unexpected(std::move(r).error());
  // Only the second delete counts: for an id that has children but no row of its own, the children
  // are removed and the answer is false.
  return *n > 0;
}

StoreResult<std::int64_t> DocumentsRepo::delete_children(std::string_view parent) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(std::move(conn).error());
  // The parent document itself stays. One statement is atomic in SQLite, so no explicit
  // transaction is needed.
  return (*conn)->execute("DELETE FROM documents WHERE collection = ?1 AND parent = ?2", {collection_, parent});
}

StoreResult<std::optional<std::string>> DocumentsRepo::get(Connection& conn, std::string_view collection,
                                                           std::string_view id) {
  auto stmt = conn.prepare_cached("SELECT body FROM documents WHERE collection = ?1 AND id = ?2");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  // Answers the body as stored, without parsing it, or none when there is no such document.
  return (*stmt)->query_row({collection, id}, [](const Row& r) { return r.text(0); });
}

StoreResult<std::int64_t> DocumentsRepo::update_body(Connection& conn, std::string_view collection,
                                                     std::string_view id, std::string_view body,
                                                     std::int64_t updated_at) {
  // Unlike put_text this never creates a row: an answer of 0 means there is no such document. The
  // parent and created_at stay as they were.
  auto stmt = conn.prepare_cached("UPDATE documents SET body = ?3, updated_at = ?4 WHERE collection = ?1 AND id = ?2");
  if (!stmt) return std::unexpected(std::move(stmt).error());
  return (*stmt)->execute({collection, id, body, updated_at});
}

}  // namespace corvane::store
