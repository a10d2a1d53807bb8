#pragma once
// Where the files of a data directory lie. Pure path functions; they touch no
// file.
#include <array>
#include <filesystem>

namespace corvane::store {

struct DataDir {
  using path = std::filesystem::path;

  static path main_db(const path& dir) { return dir / "corvane.db"; }
  static path bars_db(const path& dir) { return dir / "bars.db"; }
  static path ticks_db(const path& dir) { return dir / "ticks" / "ticks.db"; }
  static path depth_db(const path& dir) { return dir / "depth.db"; }
  static path blobs(const path& dir) { return dir / "blobs"; }
  static path logs(const path& dir) { return dir / "logs"; }
  static path agents(const path& dir) { return dir / "agents"; }
  static path backups(const path& dir) { return dir / "backups"; }
  // The folders the runtime creates at start, in this order.
  static std::array<path, 3> store_folders(const path& dir) { return {blobs(dir), dir / "ticks", logs(dir)}; }
};

}  // namespace corvane::store
