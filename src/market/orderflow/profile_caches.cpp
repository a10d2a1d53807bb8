/*
 * Looks up and stores shared profile pieces in two containers, each behind its own mutex, so a
 * call on one doesn't wait for the other. Finished pieces are keyed by start and end, a live piece
 * by its start alone, so a later store replaces it. Evicted entries move into a local declared
 * ahead of the lock scope and are destroyed once the lock is released.
 */
#include "market/orderflow/profile_caches.hpp"

namespace corvane::market {

ProfilePieceCaches::ProfilePieceCaches(std::uint64_t budget) : finished_(budget) {}

SharedProfile ProfilePieceCaches::finished(const std::string& source, const std::string& instrument,
                                           std::int64_t start, std::int64_t end) {
  std::lock_guard lock(finished_mutex_);
  return finished_.get(ProfileCacheKey{instrument, source, start, end});
}

void ProfilePieceCaches::store_finished(const std::string& source, const std::string& instrument, std::int64_t start,
                                        std::int64_t end, SharedProfile profile) {
  // Taken before `profile` is moved from below, and outside the lock; `profile` must not be null.
  const auto weight = profile_weight(profile->rows().size(), profile->minutes().size());
  decltype(finished_)::Displaced gone;
  {
    std::lock_guard lock(finished_mutex_);
    gone = finished_.insert(ProfileCacheKey{instrument, source, start, end}, std::move(profile), weight);
  }
}

std::optional<ProfilePieceCaches::Live> ProfilePieceCaches::live(const std::string& source,
                                                                 const std::string& instrument, std::int64_t start) {
  std::lock_guard lock(live_mutex_);
  // The end is fixed at 0 because a live piece keeps growing; `store_live` must build the same
  // key.
  auto it = live_.find(ProfileCacheKey{instrument, source, start, 0});
  if (it == live_.end()) return std::nullopt;
  return it->second;
}

void ProfilePieceCaches::store_live(const std::string& source, const std::string& instrument, std::int64_t start,
                                    Live entry) {
  std::unordered_map<ProfileCacheKey, Live, ProfileCacheKeyHash> gone;
  {
    std::lock_guard lock(live_mutex_);
    ProfileCacheKey key{instrument, source, start, 0};
    // At 64 entries a new key swaps the whole map out and starts again from one entry; a known key
    // is replaced in place.
    if (live_.size() >= kLivePiecesMax && !live_.contains(key)) gone.swap(live_);
    live_[std::move(key)] = std::move(entry);
  }
}

std::size_t ProfilePieceCaches::finished_count() {
  std::lock_guard lock(finished_mutex_);
  return finished_.size();
}

std::size_t ProfilePieceCaches::live_count() {
  std::lock_guard lock(live_mutex_);
  return live_.size();
}

}  // namespace corvane::market
