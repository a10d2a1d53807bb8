/*
 * Each open finds one store's file under the data directory, pairs it with the schema for that
 * kind of file and wraps the resulting LocalDb in a handle. A LocalDb error is passed up unchanged
 * and no handle is made.
 */
#include "store/market_stores.hpp"

#include "store/data_dir.hpp"

namespace corvane::store {

StoreResult<BarStore> BarStore::open(const std::filesystem::path& data_dir) {
  auto db = LocalDb::open(DataDir::bars_db(data_dir), LocalSchema::bars());
  if (!db) return std::unexpected(std::move(db).error());
  return BarStore{std::move(*db)};
}

// Goes through open_path, so the default file and one at a given path get the same ticks schema.
StoreResult<TickStore> TickStore::open(const std::filesystem::path& data_dir) {
  return open_path(DataDir::ticks_db(data_dir));
}

StoreResult<TickStore> TickStore::open_path(const std::filesystem::path& path) {
  auto db = LocalDb::open(path, LocalSchema::ticks());
  if (!db) return std::unexpected(std::move(db).error());
  return TickStore{std::move(*db)};
}

StoreResult<DepthStore> DepthStore::open(const std::filesystem::path& data_dir) {
  auto db = LocalDb::open(DataDir::depth_db(data_dir), LocalSchema::depth());
  if (!db) return std::unexpected(std::move(db).error());
  return DepthStore{std::move(*db)};
}

}  // namespace corvane::store
