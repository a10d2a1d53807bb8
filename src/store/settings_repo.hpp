#pragma once
// One JSON value per settings key in `settings`.
//
// Any JSON value is stored unchanged (only its being JSON is checked); an
// object reads back with its keys in ascending byte order. `update_json` is
// the read-modify-write of one key in one immediate transaction, so two
// changes of one list never overwrite each other.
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

#include "core/json/json.hpp"
#include "store/body.hpp"
#include "store/error.hpp"
#include "store/store.hpp"

namespace corvane::store {

class SettingsRepo {
 public:
  explicit SettingsRepo(Store store) : store_(std::move(store)) {}

  // Every row, keys in ascending byte order; one bad row fails the whole load.
  StoreResult<std::map<std::string, core::json::Value>> all() const;
  // The key's value, none when the key has no row (a stored null is a value).
  StoreResult<std::optional<core::json::Value>> get(std::string_view key) const;
  // Inserts or replaces the key's value and updated_at.
  StoreResult<void> put(std::string_view key, const core::json::Value& value, std::int64_t now_ns) const;
  // Deletes the key's row; answers 0 or 1.
  StoreResult<std::int64_t> remove(std::string_view key) const;

  // Reads the key's stored text (none without a row) under BEGIN IMMEDIATE,
  // hands it to `change`, which answers the new text, writes that text with
  // `now_ns` (also when unchanged) and commits. Any failure rolls back.
  using TextChange = std::function<StoreResult<std::string>(std::optional<std::string_view> stored)>;
  StoreResult<void> update_text(std::string_view key, std::int64_t now_ns, const TextChange& change) const;

  // The read-modify-write of a key holding a T (none reads as T{}, the empty
  // value): `change` edits the value in place and gives the answer, which is
  // answered after the commit. The value is written even when unchanged.
  template <class T, class F>
  auto update_json(std::string_view key, std::int64_t now_ns, F&& change) const
      -> StoreResult<std::invoke_result_t<F&, T&>> {
    using R = std::invoke_result_t<F&, T&>;
    std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> answer{};
    auto done = update_text(key, now_ns, [&](std::optional<std::string_view> stored) -> StoreResult<std::string> {
      T value{};
      if (stored) {
        auto decoded = decode_body<T>(*stored);
        if (!decoded) return std::unexpected(std::move(decoded).error());
        value = std::move(*decoded);
      }
      if constexpr (std::is_void_v<R>) {
        change(value);
      } else {
        answer.emplace(change(value));
      }
      return encode_body(value);
    });
    if (!done) return std::unexpected(std::move(done).error());
    if constexpr (std::is_void_v<R>) {
      return {};
    } else {
      return std::move(*answer);
    }
  }

 private:
  Store store_;
};

}  // namespace corvane::store
