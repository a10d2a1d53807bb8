/*
 * Keeps one sliding window of admitted order times per account under a shared lock: `admit`
 * records or refuses, `paused_until` only looks, and `check` turns `admit`'s refusal into a tool
 * error, so it counts the order too.
 */
#include "broker/orders/order_rate.hpp"

#include "broker/words.hpp"

namespace corvane::broker::orders {

std::optional<core::Timestamp> OrderRateGuard::admit(const core::AccountId& account, core::Timestamp now) {
  std::lock_guard lock(mutex_);
  auto& w = windows_[account.text()];
  if (w.paused_until && now.ns < w.paused_until->ns) return w.paused_until;
  w.paused_until.reset();
  while (!w.times.empty() && now.ns - w.times.front() > kWindowNs) w.times.pop_front();
  // Six times still in the window make this order the seventh: it is refused, not recorded, and
  // clearing the list lets counting start from nothing once the pause ends.
  if (w.times.size() >= kMaxInWindow) {
    w.times.clear();
    w.paused_until = core::Timestamp{now.ns + kPauseNs};
    return w.paused_until;
  }
  w.times.push_back(now.ns);
  return std::nullopt;
}

std::optional<core::Timestamp> OrderRateGuard::paused_until(const core::AccountId& account, core::Timestamp now) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(account.text());
  if (it == windows_.end() || !it->second.paused_until || now.ns >= it->second.paused_until->ns) return std::nullopt;
  return it->second.paused_until;
}

std::optional<host::ToolErrorInfo> OrderRateGuard::check(const core::AccountId& account, core::Timestamp now) {
  if (auto until = admit(account, now)) return order_rate_error(*until, now);
  return std::nullopt;
}

}  // namespace corvane::broker::orders
