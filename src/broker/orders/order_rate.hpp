#pragma once
// OrderRateGuard: keeps an account from sending new entries faster than a person can
// mean them (a runaway script, a stuck key). More than 6 opening orders within one
// second pause the account's new entries for 10 s; exits, stops, targets and cancels are
// never counted or refused.
//
// Threading: safe from any thread; one mutex, held only for the window's update.
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/ids.hpp"
#include "core/time.hpp"
#include "host/tool_error.hpp"

namespace corvane::broker::orders {

class OrderRateGuard {
 public:
  static constexpr std::int64_t kWindowNs = 1'000'000'000;
  static constexpr std::int64_t kPauseNs = 10'000'000'000;
  static constexpr std::size_t kMaxInWindow = 6;

  // Counts one opening order at `now`, or refuses it with the end of the pause (a pause
  // in force, or one that this order starts).
  std::optional<core::Timestamp> admit(const core::AccountId& account, core::Timestamp now);
  // The end of the pause in force at `now`; records nothing.
  std::optional<core::Timestamp> paused_until(const core::AccountId& account, core::Timestamp now) const;
  // The refusal of an order made at `now`: none when it may go.
  std::optional<host::ToolErrorInfo> check(const core::AccountId& account, core::Timestamp now);

 private:
  struct Window {
    std::deque<std::int64_t> times;
    std::optional<core::Timestamp> paused_until;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Window> windows_;
};

}  // namespace corvane::broker::orders
