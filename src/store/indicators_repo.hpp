#pragma once
// Custom indicators written as code, with every version ever saved: one row
// per indicator naming its `latest` version, one row per version (code,
// manifest, note). Versions of an indicator are numbered 1, 2, 3 ... without
// gaps and never change once written.
//
// Threading: a cheap handle over a Store, safe from any thread. Every call
// blocks on one pooled connection: call it on the blocking pool.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/value.hpp"
#include "store/error.hpp"
#include "store/store.hpp"

namespace corvane::store {

struct CustomIndicatorRow {
  std::string id;
  std::string name;
  std::uint32_t latest = 0;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::string created_by;
  friend bool operator==(const CustomIndicatorRow&, const CustomIndicatorRow&) = default;
};

struct CustomIndicatorVersion {
  std::string indicator_id;
  std::uint32_t version = 0;
  std::string code;
  core::json::Value manifest;
  std::optional<std::string> note;
  std::int64_t created_at = 0;
  std::string created_by;
  friend bool operator==(const CustomIndicatorVersion&, const CustomIndicatorVersion&) = default;
};

// What one save writes.
struct IndicatorSource {
  std::string name;
  std::string code;
  core::json::Value manifest;
  std::optional<std::string> note;
  std::string created_by;
};

class IndicatorsRepo {
 public:
  explicit IndicatorsRepo(Store store) : store_(std::move(store)) {}

  // The indicator with its version 1; a duplicate id is a SQLite error.
  StoreResult<void> create(std::string_view id, const IndicatorSource& source, std::int64_t now) const;
  // Writes version latest + 1 and answers it; none for an unknown id. A base
  // other than the latest version is a Conflict and writes nothing.
  StoreResult<std::optional<std::uint32_t>> save_version(std::string_view id, std::optional<std::uint32_t> base,
                                                         const IndicatorSource& source, std::int64_t now) const;
  // Every indicator with its latest version, by creation then id; one whose
  // latest version row is missing is left out.
  StoreResult<std::vector<std::pair<CustomIndicatorRow, CustomIndicatorVersion>>> list() const;
  // The given version, or the latest.
  StoreResult<std::optional<CustomIndicatorVersion>> get_version(std::string_view id,
                                                                 std::optional<std::uint32_t> version) const;
  // Newest first.
  StoreResult<std::vector<CustomIndicatorVersion>> versions(std::string_view id) const;
  // The versions go with the indicator.
  StoreResult<bool> remove(std::string_view id) const;

 private:
  Store store_;
};

}  // namespace corvane::store
