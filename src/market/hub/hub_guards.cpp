#include "market/hub/hub_guards.hpp"

#include <mutex>
#include <optional>

namespace corvane::market {

FeedWatchReset::~FeedWatchReset() {
  live_->book_bytes.store(0);
  live_->book.send(LiveBook{});
}

RecordingSlotToken::~RecordingSlotToken() { live_->end_recording(epoch_); }

StreamRegistration::~StreamRegistration() {
  // Taken out under the lock and released after it: the slot's books may be large.
  std::optional<SnapshotSlot> gone;
  {
    std::lock_guard lock(snapshots_->mutex);
    if (auto it = snapshots_->slots.find(key_); it != snapshots_->slots.end() && it->second.number == number_) {
      gone.emplace(std::move(it->second));
      snapshots_->slots.erase(it);
    }
  }
}

}  // namespace corvane::market
