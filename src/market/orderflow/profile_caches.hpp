#pragma once
// The hub's two caches of volume profile pieces. Finished pieces (those that ended 2 s
// or more before the call) live in a least-recently-used cache keyed by connection,
// contract, piece start and end, weighed 56 bytes a row, 24 a minute and 104 a profile
// against 32 MiB. The live piece of a session lives in a small map keyed by connection,
// contract and piece start, with the instant up to which it holds every print; the map is
// emptied whole before a 65th entry. Only pieces read without gaps are stored.
//
// Threading: safe from any thread; each cache has its own lock, held for one lookup or
// store; profiles that leave are released after it.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "market/orderflow/profile.hpp"
#include "market/orderflow/weighted_lru.hpp"

namespace corvane::market {

inline constexpr std::uint64_t kProfileCacheBudget = 33'554'432;
inline constexpr std::size_t kLivePiecesMax = 64;

using SharedProfile = std::shared_ptr<const VolumeProfile>;

class ProfilePieceCaches {
 public:
  explicit ProfilePieceCaches(std::uint64_t budget = kProfileCacheBudget);

  SharedProfile finished(const std::string& source, const std::string& instrument, std::int64_t start,
                         std::int64_t end);
  void store_finished(const std::string& source, const std::string& instrument, std::int64_t start, std::int64_t end,
                      SharedProfile profile);

  struct Live {
    SharedProfile profile;
    std::int64_t held_to = 0;  // every print before this instant is in the profile
  };
  std::optional<Live> live(const std::string& source, const std::string& instrument, std::int64_t start);
  void store_live(const std::string& source, const std::string& instrument, std::int64_t start, Live entry);

  std::size_t finished_count();
  std::size_t live_count();

 private:
  std::mutex finished_mutex_;
  WeightedLru<ProfileCacheKey, const VolumeProfile, ProfileCacheKeyHash> finished_;
  std::mutex live_mutex_;
  std::unordered_map<ProfileCacheKey, Live, ProfileCacheKeyHash> live_;
};

}  // namespace corvane::market
