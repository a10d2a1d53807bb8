#pragma once
// One JSON value per settings key in `settings`.
//
// Values travel here as compact JSON text; the settings service and the
// modules read and write them through the JSON record layer.
// `update_text` is the read-modify-write of one key in one immediate
// transaction, so two changes of one list never overwrite each other.
//
// Threading: a cheap handle over a Store, safe from any thread. Every call
// blocks on one pooled connection (update_text also holds the database's
// write lock): call it on the blocking pool.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "store/error.hpp"
#include "store/store.hpp"

namespace corvane::store {

class SettingsRepo {
 public:
  explicit SettingsRepo(Store store) : store_(std::move(store)) {}

  // Every row, keys in ascending byte order.
  StoreResult<std::map<std::string, std::string>> all() const;
  // The key's value, none when the key has no row.
  StoreResult<std::optional<std::string>> get(std::string_view key) const;
  // Inserts or replaces the key's value and updated_at.
  StoreResult<void> put(std::string_view key, std::string_view json, std::int64_t now_ns) const;
  // Deletes the key's row; answers 0 or 1.
  StoreResult<std::int64_t> remove(std::string_view key) const;

  // Reads the key's stored text (none without a row) under BEGIN IMMEDIATE,
  // hands it to `change`, which answers the new text, writes that text with
  // `now_ns` (also when unchanged) and commits. Any failure rolls back.
  using TextChange = std::function<StoreResult<std::string>(std::optional<std::string_view> stored)>;
  StoreResult<void> update_text(std::string_view key, std::int64_t now_ns, const TextChange& change) const;

 private:
  Store store_;
};

}  // namespace corvane::store
