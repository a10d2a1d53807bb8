#pragma once
// ForegroundReads: the count of bar reads that a user is waiting for. Each read
// holds a Guard for its whole run; background work (history fill, the pulled-day
// fetch) waits in wait_idle() until no such read runs, so that it never competes
// with one for a connection's history service.
//
// Threading: safe from any thread; wait_idle() may be awaited by many tasks.
#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "async/watch.hpp"

namespace corvane::market {

class ForegroundReads {
 public:
  // Lowers the count when dropped; every waiter wakes when it reaches zero.
  class Guard {
   public:
    Guard() = default;
    explicit Guard(ForegroundReads* reads) : reads_(reads) {}
    Guard(Guard&& other) noexcept : reads_(other.reads_) { other.reads_ = nullptr; }
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { release(); }
    bool held() const { return reads_ != nullptr; }
    void release();

   private:
    ForegroundReads* reads_ = nullptr;
  };

  // Counts one read until the guard goes; the reads object must outlive it.
  Guard enter();
  std::uint64_t count() const { return count_.get(); }
  // Returns at once when nothing runs, else once the count has come back to zero.
  // No time limit.
  boost::asio::awaitable<void> wait_idle() const;

 private:
  async::WatchSender<std::uint64_t> count_{0};
};

}  // namespace corvane::market
