#pragma once
// Setting and lifting a trading lock: the work of `risk.lock_account` and
// `risk.unlock_account`. A lock is never shortened; setting one cancels the account's
// working entries (stops, targets and other exits stay). Only the trader lifts a manual
// lock early, in the app, when early unlock is allowed, by typing the confirmation word;
// a reached daily loss limit's lock never lifts early.
//
// Threading: coroutines, safe from any task; they hold no lock across a wait.
#include <optional>
#include <string>

#include "broker/orders/io.hpp"
#include "broker/orders/service.hpp"
#include "core/origin.hpp"
#include "core/session_calendar.hpp"

namespace corvane::broker::lockout {

inline constexpr std::string_view kConfirmWord = "RELENT";

// The exchange calendar a span follows: the instrument's (trimmed; absent or blank: CME
// equity index, New York).
orders::ToolFuture<core::SessionCalendar> span_calendar(orders::OrderService& service,
                                                        std::optional<std::string> instrument);

// The lock holding on an account now and what each offered span would lock it until.
orders::ToolFuture<orders::io::AccountLockOutput> get_lock(orders::OrderService& service,
                                                          orders::io::GetLockInput input);

orders::ToolFuture<orders::io::LockAccountOutput> lock_account(orders::OrderService& service, core::Origin origin,
                                                               orders::io::LockAccountInput input);

orders::ToolFuture<orders::io::UnlockAccountOutput> unlock_account(orders::OrderService& service, core::Origin origin,
                                                                   orders::io::UnlockAccountInput input);

}  // namespace corvane::broker::lockout
