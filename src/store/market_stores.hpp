#pragma once
// The market store files: bars.db, ticks/ticks.db and depth.db, each one
// LocalDb opened with its schema. The bar, tick and depth operations build on
// the `db` of these handles.
//
// Threading: as LocalDb (safe from any thread, blocking).
#include <filesystem>

#include "store/error.hpp"
#include "store/local_db.hpp"

namespace corvane::store {

struct BarStore {
  LocalDb db;
  static StoreResult<BarStore> open(const std::filesystem::path& data_dir);
};

struct TickStore {
  LocalDb db;
  static StoreResult<TickStore> open(const std::filesystem::path& data_dir);
  // A tick store file at a given path (the tick export command).
  static StoreResult<TickStore> open_path(const std::filesystem::path& path);
};

struct DepthStore {
  LocalDb db;
  static StoreResult<DepthStore> open(const std::filesystem::path& data_dir);
};

}  // namespace corvane::store
