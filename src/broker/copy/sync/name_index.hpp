#pragma once
// The display names of a check: every listed account's name by id, found by hash. A sync
// check reads the account listing each time, but it seldom changes, so CopySync keeps the
// last index and a check whose listing is the same (ids and names, in order) takes it as
// it is instead of building its own.
//
// Threading: built once, then read-only; shared between checks through a shared pointer.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/accounts.hpp"

namespace corvane::broker::copy::sync {

class NameIndex {
 public:
  explicit NameIndex(const std::vector<core::TradingAccount>& accounts);
  NameIndex(const NameIndex&) = delete;
  NameIndex& operator=(const NameIndex&) = delete;

  // The account's display name, or its id when it is not listed. Listed twice: the last
  // listing names it.
  std::string_view shown(std::string_view account) const;
  // Whether `accounts` lists the same ids and names in the same order.
  bool same_listing(const std::vector<core::TradingAccount>& accounts) const;

 private:
  // A check looks up every follower, so the table is open addressing over a power of
  // two at most half full, with each id's hash kept beside its listing: a look-up is one
  // hash of the id and nearly always one text comparison.
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t listed = 0;  // index into listed_ plus one; 0: empty
  };
  static std::uint64_t hash_of(std::string_view id);

  std::vector<std::pair<std::string, std::string>> listed_;  // id, name; never changed once built
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

}  // namespace corvane::broker::copy::sync
