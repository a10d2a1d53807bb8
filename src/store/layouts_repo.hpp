#pragma once
// Workspace layouts, one row per layout. `body` is the copy the desk shows,
// written on every change; `saved` is the copy the user last saved, kept only
// while the two differ (NULL: no unsaved changes). The last write wins,
// whatever its revision.
//
// Threading: a cheap handle over a Store, safe from any thread. Every call
// blocks on one pooled connection: call it on the blocking pool.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "store/body.hpp"
#include "store/error.hpp"
#include "store/store.hpp"

namespace corvane::store {

// The columns `put` takes from a shown Layout.
struct LayoutRow {
  std::string id;
  std::string name;
  std::uint64_t revision = 0;  // stored as a signed 64-bit integer, saturating
  std::int64_t updated_at = 0;  // the layout's own updatedAt
  std::string body;             // the shown Layout, compact JSON
};

struct LayoutSummary {
  std::string id;
  std::string name;
  std::int64_t revision = 0;

  friend bool operator==(const LayoutSummary&, const LayoutSummary&) = default;
};

class LayoutsRepo {
 public:
  explicit LayoutsRepo(Store store) : store_(std::move(store)) {}

  // Every layout, by id in ascending byte order.
  StoreResult<std::vector<LayoutSummary>> list() const;
  // The shown copy read whole as T; none without a row.
  template <class T = core::json::Value>
  StoreResult<std::optional<T>> get(std::string_view id) const {
    return decode_optional<T>(column_text(id, "body"));
  }
  // The saved copy read whole as T; none without a row and none without
  // unsaved changes.
  template <class T = core::json::Value>
  StoreResult<std::optional<T>> saved(std::string_view id) const {
    return decode_optional<T>(column_text(id, "saved"));
  }
  // Writes both copies in one statement (a missing saved copy stores NULL).
  // A copy that is not JSON is refused (StoreError::Json), nothing written.
  StoreResult<void> put(const LayoutRow& shown, const std::optional<std::string>& saved_json) const;
  // Answers 0 or 1.
  StoreResult<std::int64_t> remove(std::string_view id) const;

 private:
  // The column's text of the layout's row; none without a row or for NULL.
  StoreResult<std::optional<std::string>> column_text(std::string_view id, std::string_view column) const;
  template <class T>
  static StoreResult<std::optional<T>> decode_optional(StoreResult<std::optional<std::string>> text) {
    if (!text) return std::unexpected(std::move(text).error());
    if (!*text) return std::optional<T>();
    auto v = decode_body<T>(**text);
    if (!v) return std::unexpected(std::move(v).error());
    return std::optional<T>(std::move(*v));
  }

  Store store_;
};

}  // namespace corvane::store
