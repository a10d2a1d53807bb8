/*
 * Hashes the two cache keys by folding each field's hash into a running seed, so that every field
 * equality compares also feeds the hash.
 */
#include "market/orderflow/weighted_lru.hpp"

namespace corvane::market {
namespace {

std::size_t mix(std::size_t seed, std::size_t h) {
  return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

std::size_t ProfileCacheKeyHash::operator()(const ProfileCacheKey& k) const {
  std::size_t h = std::hash<std::string>{}(k.instrument);
  h = mix(h, std::hash<std::string>{}(k.source));
  h = mix(h, std::hash<std::int64_t>{}(k.start));
  return mix(h, std::hash<std::int64_t>{}(k.end));
}

std::size_t FlowBarCacheKeyHash::operator()(const FlowBarCacheKey& k) const {
  std::size_t h = std::hash<std::string>{}(k.instrument);
  h = mix(h, std::hash<std::string>{}(k.source));
  // The unit takes the low 8 bits: count 5 with unit 2 gives 1282.
  h = mix(h, (static_cast<std::size_t>(k.tf_count) << 8) | k.tf_unit);
  return mix(h, std::hash<std::int64_t>{}(k.bar_start));
}

}  // namespace corvane::market
