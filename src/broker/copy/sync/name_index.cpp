/*
 * Maps account ids to display names through a hash table that is filled once in the constructor.
 * The names stay in listing order in `listed_`, and the slots only point into it, so same_listing
 * can compare a fresh listing directly while shown goes through the hash.
 */
#include "broker/copy/sync/name_index.hpp"

#include <bit>

namespace corvane::broker::copy::sync {

// FNV-1a: ids are short, so a byte at a time beats a block hash's set-up.
std::uint64_t NameIndex::hash_of(std::string_view id) {
  std::uint64_t h = 14695981039346656037ULL;
  for (const char c : id) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  // Folds the high half into the low one, because callers keep only the low 32 bits.
  return h ^ (h >> 32);
}

NameIndex::NameIndex(const std::vector<core::TradingAccount>& accounts) {
  listed_.reserve(accounts.size());
  for (const auto& a : accounts) listed_.emplace_back(a.id.text(), a.display_name);
  // At least two slots per account plus two, rounded up to a power of two: 3 accounts get 8 slots,
  // none get 2. An empty slot therefore always remains, and the unbounded probe loops depend on it
  // to end.
  slots_.resize(std::bit_ceil(2 * listed_.size() + 2));
  mask_ = slots_.size() - 1;
  for (std::size_t n = 0; n < listed_.size(); ++n) {
    const auto& id = listed_[n].first;
    const auto h = static_cast<std::uint32_t>(hash_of(id));
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      auto& slot = slots_[i];
      if (slot.listed == 0 || (slot.hash == h && listed_[slot.listed - 1].first == id)) {
        // A later listing of the same id takes its slot.
        slot = Slot{h, static_cast<std::uint32_t>(n + 1)};
        break;
      }
    }
  }
}

std::string_view NameIndex::shown(std::string_view account) const {
  const auto h = static_cast<std::uint32_t>(hash_of(account));
  for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
    const auto& slot = slots_[i];
    if (slot.listed == 0) return account;
    if (slot.hash != h) continue;
    const auto& [id, name] = listed_[slot.listed - 1];
    // This view points into the index, while the one for an unlisted id points into the caller's
    // own text; each lasts only as long as its source.
    if (id == account) return name;
  }
}

bool NameIndex::same_listing(const std::vector<core::TradingAccount>& accounts) const {
  if (accounts.size() != listed_.size()) return false;
  for (std::size_t i = 0; i < accounts.size(); ++i)
    if (accounts[i].id.text() != listed_[i].first || accounts[i].display_name != listed_[i].second) return false;
  return true;
}

}  // namespace corvane::broker::copy::sync
