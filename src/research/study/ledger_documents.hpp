#pragma once
// The steps that every read-modify-write of a ledger document shares, on the connection
// of the caller's "BEGIN IMMEDIATE" transaction: reading the stored body as JSON and as
// its record, and writing the changed record back only when its JSON value differs.
// Internal to the ledger. Threading: as the connection, one thread at a time.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/json/json.hpp"
#include "store/body.hpp"
#include "store/documents_repo.hpp"
#include "store/sqlite.hpp"

namespace corvane::research::detail {

template <class T>
struct StoredDocument {
  core::json::Value value;  // the body as stored, parsed
  T record;
};

// The document read as T, or none when there is none. A body that is not JSON, or not
// a T, is the store's JSON error.
template <class T>
store::StoreResult<std::optional<StoredDocument<T>>> read_stored(store::Connection& conn, std::string_view collection,
                                                                 std::string_view id) {
  auto text = store::DocumentsRepo::get(conn, collection, id);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::nullopt;
  auto value = store::decode_body<core::json::Value>(**text);
  if (!value) return std::unexpected(std::move(value.error()));
  auto record = core::json::from_value<T>(*value);
  if (!record) return std::unexpected(store::json_error(record.error()));
  return StoredDocument<T>{std::move(*value), std::move(*record)};
}

// Writes `record` over the stored document when its JSON value differs from the stored
// one (JSON equality: numbers equal only in the same representation); answers whether
// it wrote.
template <class T>
store::StoreResult<bool> write_if_changed(store::Connection& conn, std::string_view collection, std::string_view id,
                                          const core::json::Value& stored, const T& record, std::int64_t now) {
  const core::json::Value value = core::json::to_value(record);
  if (value == stored) return false;
  auto text = store::encode_body(value);
  if (!text) return std::unexpected(std::move(text.error()));
  if (auto r = store::DocumentsRepo::update_body(conn, collection, id, *text, now); !r)
    return std::unexpected(std::move(r.error()));
  return true;
}

}  // namespace corvane::research::detail
