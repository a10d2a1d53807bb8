/*
 * Finds an account's limits by its id text, else the shared set.
 */
#include "core/limits.hpp"

namespace corvane::core {

const RiskLimits& LimitsSetting::limits_for(const AccountId& account) const {
  const auto it = accounts.find(account.text());
  return it != accounts.end() ? it->second : every;
}

}  // namespace corvane::core
