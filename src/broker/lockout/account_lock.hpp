#pragma once
// One trading lock of one account, the words that show it to the trader, and the stored
// form of all locks (the settings row "risk.loss_locks"). A lock stops new entries on
// the account while now < until; exits, stops and targets keep working.
// Plain values and pure functions, safe from any thread.
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/decimal.hpp"
#include "core/ids.hpp"
#include "core/json/fwd.hpp"
#include "core/json/value.hpp"
#include "core/limits.hpp"
#include "core/lock_span.hpp"
#include "core/time.hpp"
#include "core/time_zone.hpp"

namespace corvane::broker::lockout {

// The daily loss limit that was reached.
struct DailyLossCause {
  core::ExactDecimal limit;
  friend bool operator==(const DailyLossCause&, const DailyLossCause&) = default;
};

// The trader's own lock, or an agent's at the trader's request.
struct ManualCause {
  core::LockedBy by = core::LockedBy::user;
  core::LockSpan span;
  friend bool operator==(const ManualCause&, const ManualCause&) = default;
};

struct AccountLock {
  core::AccountId account_id;
  std::variant<DailyLossCause, ManualCause> cause;
  core::Timestamp at;     // when it was set
  core::Timestamp until;  // new entries work again from here

  bool daily_loss() const { return std::holds_alternative<DailyLossCause>(cause); }
  bool manual() const { return std::holds_alternative<ManualCause>(cause); }
  core::LockKind kind() const { return daily_loss() ? core::LockKind::daily_loss : core::LockKind::manual; }
  bool holds_at(core::Timestamp t) const { return t < until; }
  friend bool operator==(const AccountLock&, const AccountLock&) = default;
};

// A lock for a reached daily loss limit, set at `at`: it lasts until the Globex open of
// the next trade date (the open of the next session), or ends at once when that date has
// no session.
AccountLock daily_loss_lock(core::AccountId account, core::ExactDecimal limit, core::Timestamp at);
AccountLock manual_lock(core::AccountId account, bool by_agent, core::LockSpan span, core::Timestamp since,
                        core::Timestamp until);

// An instant in `zone`: "%H:%M" when it lies less than 24 hours after `now`, else
// "%a %H:%M".
std::string lock_time_words(core::Timestamp at, core::Timestamp now, const core::ExchangeTz& zone);
// The lock's sentence, times in `zone`.
std::string lock_words(const AccountLock& lock, core::Timestamp now, const core::ExchangeTz& zone);

// A daily-loss lock that ended: the watch leaves the account alone while its day P&L
// still reads `day_pnl` (none until the watch has seen it).
struct LiftedMark {
  core::AccountId account_id;
  std::optional<core::ExactDecimal> day_pnl;
  friend bool operator==(const LiftedMark&, const LiftedMark&) = default;
};

// Everything kept across restarts.
struct LossLocks {
  std::vector<AccountLock> locks;
  std::vector<LiftedMark> lifted;
  friend bool operator==(const LossLocks&, const LossLocks&) = default;
};

// The stored JSON value: locks sorted by account (daily-loss before manual, otherwise in
// the given order), marks by account. Object keys come out in ascending order.
core::json::Value loss_locks_value(LossLocks state);
// Reads the stored value back; the reader's message when it does not read.
std::expected<LossLocks, std::string> read_loss_locks(const core::json::Value& value);
// One lock as JSON ({accountId, at, limit | manual, until}) and back.
core::json::Value lock_value(const AccountLock& lock);
std::expected<AccountLock, std::string> read_lock(const core::json::Value& value);

}  // namespace corvane::broker::lockout
