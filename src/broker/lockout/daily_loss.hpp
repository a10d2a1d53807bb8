#pragma once
// The daily loss watch and the broker's lockout loop.
//
// When an account's loss for the day reaches the trader's daily loss limit, the watch
// locks the account until the next session opens, cancels its working orders and closes
// its positions (at most once every 10 s, until an attempt settles). Each attempt is told
// to the trader once as a protection note per instrument and recorded as an automatic
// call of `orders.protect`. The lockout loop runs the watch for every account every
// 500 ms, drops ended locks and publishes the standing of every account whose locks
// changed.
//
// Threading: the loop is one task; the watch and the notice run inside it, one account
// after another. Both are safe to call from any task in tests.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "broker/lockout/account_lock.hpp"
#include "broker/orders/io.hpp"
#include "broker/orders/service.hpp"
#include "broker/protect/records.hpp"
#include "core/json/fwd.hpp"

namespace corvane::broker::lockout {

using protect::ProtectionNote;

// What one run of the watch did for one account.
struct DailyLossReport {
  std::optional<AccountLock> lock;  // the daily-loss lock in force after the run
  // When a flatten was attempted: the instruments it covered and its result.
  std::vector<std::string> instruments;
  std::optional<std::expected<orders::io::FlattenOutput, host::ToolErrorInfo>> outcome;
  bool retry = false;       // the attempt failed and is tried again in 10 s
  bool locked_now = false;  // this run set the lock
};

boost::asio::awaitable<DailyLossReport> daily_loss_watch(orders::OrderService& service, core::AccountId account);

// The notes that tell one attempt (none when the same text was the account's last
// notice); records the attempt as a call of `orders.protect` through the lock book's
// audit sink.
std::vector<ProtectionNote> daily_loss_notice(Lockout& book, const AccountLock& lock, const DailyLossReport& report);

// Where the loop's results go (the bus topics `protection` and `accounts`).
struct LockoutSinks {
  std::function<void(const ProtectionNote&)> note;
  std::function<void(const orders::io::AccountUpdate&)> account;
};

// One pass of the loop: upkeep, the watch for every account, pending writes, the
// standing of the accounts that changed.
boost::asio::awaitable<void> lockout_pass(orders::OrderService& service, const LockoutSinks& sinks);
// Runs a pass every 500 ms until cancelled; holds the service weakly.
boost::asio::awaitable<void> run_lockout_loop(std::weak_ptr<orders::OrderService> service, LockoutSinks sinks);

// Publishes the standing of every account (after a change of the trader's limits).
boost::asio::awaitable<void> publish_account_updates(std::shared_ptr<orders::OrderService> service,
                                                     LockoutSinks sinks);

}  // namespace corvane::broker::lockout
