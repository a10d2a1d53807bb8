#pragma once
// The hub's way to the depth archive. A recording hands over its completed minutes
// here; each hand-off becomes one job on the blocking pool that writes the minutes and,
// when asked, removes the ones that are too old. Nothing flows back: a failure is
// logged and the minutes concerned are lost. The depth history reads archived minutes
// back through the same object.
//
// Threading: safe from any thread. drain() blocks: call it on the blocking pool. The
// pool must outlive the jobs (drain() before it goes).
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "market/hub/book_recorder.hpp"
#include "store/depth_archive.hpp"

namespace corvane::market {

// One hand-off's work: every minute is written (a failed one is logged and skipped),
// then the prune runs when the hand-off asks for it.
void write_depth_hand_off(store::DepthArchive& archive, const DepthHandOff& hand_off);

// Archived columns of a span, and the first column ever archived for the instrument.
struct ArchivedDepth {
  std::vector<store::DepthColumn> columns;
  std::optional<std::int64_t> earliest;
};

// Reads the archived columns of [from, to) of (provider, instrument), in time order,
// with the earliest archived column's time. A record that does not decode is left out.
std::expected<ArchivedDepth, std::string> read_archived_depth(store::DepthArchive& archive, std::string_view provider,
                                                              const core::InstrumentId& instrument,
                                                              std::int64_t from, std::int64_t to);

class DepthArchiver : public std::enable_shared_from_this<DepthArchiver> {
 public:
  DepthArchiver(std::shared_ptr<store::DepthArchive> archive, async::BlockingPool& pool)
      : archive_(std::move(archive)), pool_(&pool) {}

  // Starts the hand-off's job and returns at once.
  void hand_off(DepthHandOff hand_off);
  // Blocks until every job started so far has ended.
  void drain();

  // read_archived_depth on the blocking pool.
  boost::asio::awaitable<std::expected<ArchivedDepth, std::string>> read(std::string provider,
                                                                          core::InstrumentId instrument,
                                                                          std::int64_t from, std::int64_t to);

 private:
  std::shared_ptr<store::DepthArchive> archive_;
  async::BlockingPool* pool_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
};

}  // namespace corvane::market
