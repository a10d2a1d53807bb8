#pragma once
// The generic documents collection: JSON records a module keeps by collection
// and id, optionally under a parent id (possibly of another collection), so
// a new kind of record needs no migration of its own.
//
// Threading: a cheap handle over a Store and one collection name, safe from
// any thread. Every call blocks on one pooled connection (`get` on the one
// it is given): call it on the blocking pool.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "store/error.hpp"
#include "store/store.hpp"

namespace corvane::store {

struct DocumentRecord {
  std::string id;
  std::optional<std::string> parent;
  core::json::Value body;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

// A listed document with its body as stored, unparsed. The views live only while the
// visitor that is handed it runs.
struct DocumentText {
  std::string_view id;
  std::optional<std::string_view> parent;
  std::string_view body;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

class DocumentsRepo {
 public:
  DocumentsRepo(Store store, std::string collection) : store_(std::move(store)), collection_(std::move(collection)) {}

  // Inserts, or replaces parent, body and updated_at keeping created_at.
  // An absent parent clears an earlier one.
  StoreResult<void> put(std::string_view id, std::optional<std::string_view> parent, const core::json::Value& body,
                        std::int64_t now) const;
  StoreResult<std::optional<DocumentRecord>> get_record(std::string_view id) const;
  // Newest updated_at first, at most `limit`; only the children of `parent`
  // when one is given.
  StoreResult<std::vector<DocumentRecord>> list(std::optional<std::string_view> parent, std::int64_t limit) const;
  // The same documents in the same order, each handed to `visit` with its body text as
  // stored, one row at a time: only the row being visited is held, however large the
  // bodies. The first failure (the store's or the visitor's) ends the listing.
  StoreResult<void> each_text(std::optional<std::string_view> parent, std::int64_t limit,
                              const std::function<StoreResult<void>(const DocumentText&)>& visit) const;
  // Removes the document's children in this collection, then the document,
  // in one transaction; answers whether the document existed.
  StoreResult<bool> remove(std::string_view id) const;
  StoreResult<std::int64_t> delete_children(std::string_view parent) const;

  // The stored body text, unparsed, read on the caller's connection (inside
  // its own transaction, say).
  static StoreResult<std::optional<std::string>> get(Connection& conn, std::string_view collection,
                                                     std::string_view id);

  // `put` of a body text on the caller's connection (inside its own transaction).
  static StoreResult<void> put_text(Connection& conn, std::string_view collection, std::string_view id,
                                    std::optional<std::string_view> parent, std::string_view body, std::int64_t now);

  // Rewrites one document's body text and updated_at on the caller's connection (inside
  // its own transaction); answers the number of rows changed.
  static StoreResult<std::int64_t> update_body(Connection& conn, std::string_view collection, std::string_view id,
                                               std::string_view body, std::int64_t updated_at);

  const std::string& collection() const { return collection_; }

 private:
  Store store_;
  std::string collection_;
};

}  // namespace corvane::store
