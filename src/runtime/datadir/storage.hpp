#pragma once
// The runtime's first start-up step: the data directory's lock (the caller's, for this
// very directory, or one taken here), its private folders, the main database with its
// bar and tick stores, the depth archive (a failure to open it is logged and leaves
// recorded books in memory), and the decisions a previous run left open cancelled before
// anything new starts. Without a data directory: a throw-away database and no lock.
// Threading: call on the start-up path; the blocking work goes to the pool.
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "runtime/datadir/data_dir.hpp"
#include "store/depth_archive.hpp"
#include "store/store.hpp"

namespace corvane::runtime {

struct Storage {
  std::shared_ptr<DataDirLock> lock;  // none without a data directory
  store::Store store;
  std::shared_ptr<const store::BarStore> bar_store;
  std::shared_ptr<const store::TickStore> tick_store;
  std::shared_ptr<store::DepthArchive> depth_archive;  // none: recorded books stay in memory
};

// `lock`: one the caller holds on `data_dir`, or none to take it here. `clock`: the
// runtime's, for the main database's connection pool and the clean-up's time.
boost::asio::awaitable<std::expected<Storage, std::string>> open_storage(std::optional<std::filesystem::path> data_dir,
                                                                        std::shared_ptr<DataDirLock> lock,
                                                                        async::BlockingPool& blocking,
                                                                        std::shared_ptr<const async::Clock> clock);

// Whether two paths name the same directory component by component (a
// trailing separator does not count).
bool same_components(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace corvane::runtime
