/*
 * Guards raise and lower one watched count, and waiters sleep on its changes until it reads zero.
 */
#include "market/foreground_reads.hpp"

namespace corvane::market {

ForegroundReads::Guard& ForegroundReads::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    // The read already held is given up first; otherwise its count would never fall and wait_idle
    // would keep waiting.
    release();
    reads_ = other.reads_;
    other.reads_ = nullptr;
  }
  return *this;
}

void ForegroundReads::Guard::release() {
  if (!reads_) return;
  reads_->count_.modify([](std::uint64_t& n) {
    if (n > 0) --n;
  });
  reads_ = nullptr;
}

ForegroundReads::Guard ForegroundReads::enter() {
  count_.modify([](std::uint64_t& n) { ++n; });
  return Guard(this);
}

boost::asio::awaitable<void> ForegroundReads::wait_idle() const {
  auto watch = count_.subscribe();
  while (watch.get_and_update() != 0) {
    if (!co_await watch.changed()) co_return;
  }
}

}  // namespace corvane::market
