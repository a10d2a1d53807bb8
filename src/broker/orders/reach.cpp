// The environment an order on an account reaches through the copies it makes.
#include "broker/orders/service.hpp"

namespace corvane::broker::orders {

std::optional<core::Environment> OrderService::reach_environment(const core::AccountId& account) const {
  auto followers = copies_->followers_of(account);
  auto highest = account_environment(account);
  if (!followers || !highest) return highest;
  for (const auto& f : *followers) {
    auto env = account_environment(f);
    if (!env) return std::nullopt;
    highest = core::greatest(*highest, *env);
  }
  return highest;
}

}  // namespace corvane::broker::orders
