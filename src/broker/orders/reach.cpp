// The environment an order on an account reaches through the copies it makes.
#include "broker/orders/service.hpp"

namespace corvane::broker::orders {

std::optional<core::Environment> OrderService::reach_environment(const core::AccountId& account) const {
  auto group = copy_->book().leader_group(account);
  auto highest = account_environment(account);
  if (!group || !highest) return highest;
  for (const auto& f : group->followers) {
    if (f.paused) continue;
    auto env = account_environment(core::AccountId(f.account_id));
    if (!env) return std::nullopt;
    highest = core::greatest(*highest, *env);
  }
  return highest;
}

}  // namespace corvane::broker::orders
