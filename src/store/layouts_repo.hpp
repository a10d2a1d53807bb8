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
  // The shown copy's JSON; none without a row.
  StoreResult<std::optional<std::string>> get(std::string_view id) const;
  // The saved copy's JSON; none without a row and none without unsaved changes.
  StoreResult<std::optional<std::string>> saved(std::string_view id) const;
  // Writes both copies in one statement (a missing saved copy stores NULL).
  StoreResult<void> put(const LayoutRow& shown, const std::optional<std::string>& saved_json) const;
  // Answers 0 or 1.
  StoreResult<std::int64_t> remove(std::string_view id) const;

 private:
  Store store_;
};

}  // namespace corvane::store
