#include "broker/copy/sync/name_index.hpp"

namespace corvane::broker::copy::sync {

NameIndex::NameIndex(const std::vector<core::TradingAccount>& accounts) {
  listed_.reserve(accounts.size());
  for (const auto& a : accounts) listed_.emplace_back(a.id.text(), a.display_name);
  // The views point into listed_, which is not touched again.
  by_id_.reserve(listed_.size());
  for (const auto& [id, name] : listed_) by_id_.insert_or_assign(std::string_view(id), std::string_view(name));
}

std::string_view NameIndex::shown(std::string_view account) const {
  auto it = by_id_.find(account);
  return it == by_id_.end() ? account : it->second;
}

bool NameIndex::same_listing(const std::vector<core::TradingAccount>& accounts) const {
  if (accounts.size() != listed_.size()) return false;
  for (std::size_t i = 0; i < accounts.size(); ++i)
    if (accounts[i].id.text() != listed_[i].first || accounts[i].display_name != listed_[i].second) return false;
  return true;
}

}  // namespace corvane::broker::copy::sync
