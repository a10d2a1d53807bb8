#pragma once
// The display names of a check: every listed account's name by id, found by hash. A sync
// check reads the account listing each time, but it seldom changes, so CopySync keeps the
// last index and a check whose listing is the same (ids and names, in order) takes it as
// it is instead of building its own.
//
// Threading: built once, then read-only; shared between checks through a shared pointer.
#include <string>
#include <string_view>
#include <unordered_map>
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
  std::vector<std::pair<std::string, std::string>> listed_;  // id, name; never changed once built
  std::unordered_map<std::string_view, std::string_view> by_id_;
};

}  // namespace corvane::broker::copy::sync
