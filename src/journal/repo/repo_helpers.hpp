#pragma once
// Internal to the journal repository: the small pieces its operations share.
#include <optional>
#include <string_view>
#include <utility>

#include "core/json/json.hpp"
#include "core/time.hpp"
#include "store/error.hpp"
#include "store/row.hpp"
#include "store/sqlite.hpp"

namespace corvane::journal::repo_detail {

template <class T>
std::unexpected<store::StoreError> fail(store::StoreResult<T>&& r) {
  return std::unexpected(std::move(r).error());
}

// The body at `index` read as T, or none when it does not read.
template <class T>
store::StoreResult<std::optional<T>> read_lenient(const store::Row& row, int index) {
  auto text = row.text_view(index);
  if (!text) return fail(std::move(text));
  auto r = core::json::from_text<T>(*text);
  if (!r) return std::optional<T>();
  return std::optional<T>(std::move(*r));
}

inline store::StoreResult<std::optional<core::Timestamp>> opt_time(const store::Row& row, int index) {
  auto v = row.opt_integer(index);
  if (!v) return fail(std::move(v));
  if (!*v) return std::optional<core::Timestamp>();
  return std::optional<core::Timestamp>(core::Timestamp{**v});
}

inline store::StoreResult<void> done(store::StoreResult<std::int64_t>&& r) {
  if (!r) return fail(std::move(r));
  return {};
}

}  // namespace corvane::journal::repo_detail
