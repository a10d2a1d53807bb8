/*
 * Reads, sets and lifts the trading lock of one account on behalf of the lock tools. Each call
 * first resolves the account, then works on the service's shared lock book; a change is made in
 * the book and then saved. Reading and setting share span_calendar, so an offered span and a
 * requested one are measured on the same exchange calendar. Setting puts the lock in place before
 * it looks for working entries, while lifting passes a chain of checks before it touches the book.
 */
#include "broker/lockout/lock_account.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "broker/orders/service.hpp"
#include "core/unicode_space.hpp"

namespace corvane::broker::lockout {

namespace {

using host::ToolErrorCode;
using host::ToolErrorInfo;
using orders::io::LockAccountOutput;
using orders::io::UnlockAccountOutput;

std::shared_ptr<spdlog::logger> lockout_log() {
  auto l = spdlog::get("corvane_broker::lockout");
  return l ? l : spdlog::default_logger();
}

// An entry that still works: it would open or add once it fills.
bool working_entry(const core::Order& o) {
  using S = core::OrderStatus;
  // An order with a cancel pending still counts, since it can fill until the cancel is confirmed.
  const bool live = o.status == S::pending_submit || o.status == S::held || o.status == S::working ||
                    o.status == S::partially_filled || o.status == S::pending_cancel;
  // Child orders and reduce-only orders are left out, because they belong to the exits that a lock
  // must not disturb.
  return live && o.role == core::OrderRole::entry && !o.parent_id && !o.request.reduce_only;
}

}  // namespace

// A blank instrument such as "  " trims to empty and gets the default calendar. A name that is
// given but cannot be resolved is refused rather than defaulted, since the lock could otherwise
// end by the wrong exchange's hours.
orders::ToolFuture<core::SessionCalendar> span_calendar(orders::OrderService& service,
                                                        std::optional<std::string> instrument) {
  const auto text = instrument ? std::string(core::trim_unicode_space(*instrument)) : std::string();
  if (text.empty()) co_return core::SessionCalendar::cme_equity_index;
  auto refuse = [&](std::string_view error) {
    return ToolErrorInfo(ToolErrorCode::invalid_input, fmt::format("{}: {}. Nothing locked.", text, error));
  };
  auto id = core::InstrumentId::from_str(text);
  if (!id) co_return std::unexpected(refuse(fmt::format("unknown instrument {}", text)));
  auto spec = co_await service.contract_spec(*id);
  if (!spec) co_return std::unexpected(refuse(fmt::format("no contract facts for {}", id->str())));
  co_return spec->sessions;
}

orders::ToolFuture<orders::io::AccountLockOutput> get_lock(orders::OrderService& service,
                                                          orders::io::GetLockInput input) {
  using core::LockSpan;
  auto& book = *service.lockout();
  auto account = co_await service.accounts().require_account(core::AccountId(input.account_id));
  if (!account) co_return std::unexpected(std::move(account.error()));
  auto calendar = co_await span_calendar(service, input.instrument);
  if (!calendar) co_return std::unexpected(std::move(calendar.error()));
  // One instant serves every option and as_of, so the offered ends can be compared with each
  // other.
  const auto now = book.now();
  const LockSpan spans[] = {
      {LockSpan::Minutes{5}},   {LockSpan::Minutes{15}},  {LockSpan::Minutes{30}},
      {LockSpan::Minutes{60}},  {LockSpan::Minutes{120}}, {LockSpan::Minutes{240}},
      {LockSpan::MarketClose{}}, {LockSpan::NextOpen{}},   {LockSpan::TradingDay{}},
      {LockSpan::Session{core::MarketSession::new_york}}, {LockSpan::Session{core::MarketSession::london}},
      {LockSpan::Session{core::MarketSession::tokyo}},
  };
  orders::io::AccountLockOutput out;
  out.account_id = *account;
  for (const auto& span : spans) {
    orders::io::LockOption option;
    option.span = span;
    option.label = span.label(now);
    // A span that has no end on this calendar stays in the list with its reason, so the caller can
    // show it as unavailable.
    if (auto until = span.until(*calendar, now)) option.until = *until;
    else option.unavailable = until.error();
    out.options.push_back(std::move(option));
  }
  out.display_name = co_await service.accounts().account_name(*account);
  // The clock is read again because the account name was awaited: a lock that ended during that
  // wait is not reported as holding.
  if (auto lock = book.active_lock(*account, book.now()))
    out.lock = book.lock_state(*lock, service.limits().allow_early_unlock);
  out.exchange_zone = *calendar == core::SessionCalendar::crypto24x7 ? "UTC" : "America/New_York";
  out.as_of = now;
  co_return out;
}

// Entries are cancelled even when the lock was not extended, so repeating the call can clear
// entries that an earlier one failed to cancel.
orders::ToolFuture<LockAccountOutput> lock_account(orders::OrderService& service, core::Origin origin,
                                                   orders::io::LockAccountInput input) {
  auto& book = *service.lockout();
  auto account = co_await service.accounts().require_account(core::AccountId(input.account_id));
  if (!account) co_return std::unexpected(std::move(account.error()));
  auto calendar = co_await span_calendar(service, input.instrument);
  if (!calendar) co_return std::unexpected(std::move(calendar.error()));

  // Taken after the waits above, so a five-minute span counts from the moment the lock is set and
  // not from the start of the call.
  const auto set_at = book.now();
  auto until = input.span.until(*calendar, set_at);
  if (!until)
    co_return std::unexpected(ToolErrorInfo(ToolErrorCode::invalid_input, fmt::format("{}. Nothing locked.", until.error())));

  // A lock is never shortened, and an equal end changes nothing.
  auto holding = book.active_lock(*account, book.now());
  // The comparison is with whichever lock holds, a daily-loss one included. If that lock ends at
  // 16:00, a request ending at 15:30 or 16:00 adds nothing, while one ending at 17:00 is added.
  const bool extended = !holding || holding->until < *until;
  if (extended) {
    // An origin other than the user is recorded as an agent's. The earlier lock is not removed
    // here, which is why one account can have several manual entries.
    book.add_lock(manual_lock(*account, !origin.is_user(), input.span, set_at, *until));
    co_await book.save_locks();
    lockout_log()->info("trading locked account={} until={}", account->text(), until->ns);
  }

  LockAccountOutput out;
  out.account_id = *account;
  out.extended = extended;
  // The orders are read only after the lock is set; read earlier, the list could miss an entry
  // placed just before the lock took hold. A failed read is logged and leaves the lock standing.
  if (auto orders = co_await service.broker()->orders(*account); !orders) {
    lockout_log()->warn("lock: working orders unread account={} error={}", account->text(), orders.error().display());
  } else if (service.leader_copies().followers_of(*account)) {
    // A leader's entries go through the cancel fan-out: their copies on the followers go too.
    std::vector<core::Order> entries;
    for (const auto& o : *orders)
      if (working_entry(o)) entries.push_back(o);
    out.cancelled = co_await service.leader_copies().cancel_entries(*account, std::move(entries),
                                                                    orders::LeaderCall{origin, std::nullopt, std::nullopt});
  } else {
    for (const auto& o : *orders) {
      if (!working_entry(o)) continue;
      auto cancelled = co_await service.guarded()->cancel_guarded(*account, o.id);
      // One failed cancel does not stop the others, and only the orders whose cancel succeeded are
      // counted in the summary.
      if (!cancelled) {
        lockout_log()->warn("lock: entry not cancelled account={} order={} error={}", account->text(), o.id.text(),
                            cancelled.error().display());
        continue;
      }
      out.cancelled.push_back(o.id);
    }
  }

  // The cancels may have taken a while, so the lock is read back at a fresh time. The answer
  // describes what the book holds now, which may be an earlier, longer lock than the one
  // requested.
  const auto now = book.now();
  auto lock = book.active_lock(*account, now);
  if (!lock) co_return std::unexpected(ToolErrorInfo(ToolErrorCode::internal, "the lock did not hold"));
  out.lock = book.lock_state(*lock, service.limits().allow_early_unlock);
  // Worded relative to set_at: an end 23 hours later shows the time alone, one 24 hours later adds
  // the weekday.
  const auto end = lock_time_words(lock->until, set_at, book.zone());
  out.summary = extended ? fmt::format("Locked new entries until {}", end)
                         : fmt::format("Already locked until {}: a lock is never shortened", end);
  if (!out.cancelled.empty())
    out.summary += fmt::format("; cancelled {} working {}", out.cancelled.size(),
                               out.cancelled.size() == 1 ? "entry" : "entries");
  co_return out;
}

// The checks run from who is asking, through the account and its lock, to the setting and the
// typed word. Each refusal returns before the book is changed, so the lock then holds as before.
orders::ToolFuture<UnlockAccountOutput> unlock_account(orders::OrderService& service, core::Origin origin,
                                                       orders::io::UnlockAccountInput input) {
  if (!origin.is_user())
    co_return std::unexpected(ToolErrorInfo(ToolErrorCode::permission_denied,
                                            "Only the trader lifts a lock, in the app. It holds until its time."));
  auto& book = *service.lockout();
  auto account = co_await service.accounts().require_account(core::AccountId(input.account_id));
  if (!account) co_return std::unexpected(std::move(account.error()));

  const auto now = book.now();
  // Looked up by kind, so the trader's own lock is found even while a daily-loss lock holds too.
  // Without a manual lock, the answer tells a daily-loss lock apart from no lock at all.
  auto manual = book.lock_of_kind(*account, core::LockKind::manual, now);
  if (!manual) {
    if (auto holding = book.active_lock(*account, now))
      co_return std::unexpected(ToolErrorInfo(
          ToolErrorCode::rejected,
          fmt::format("{} A reached daily loss limit's lock never lifts early.", book.words(*holding, now))));
    co_return std::unexpected(ToolErrorInfo(ToolErrorCode::not_found, "The account is not locked."));
  }
  if (!service.limits().allow_early_unlock)
    co_return std::unexpected(ToolErrorInfo(
        ToolErrorCode::rejected,
        fmt::format("{} Lifting a lock early is off (Settings \u203a Trading and risk).", book.words(*manual, now))));
  // Outer spaces are ignored but case counts: " RELENT " passes and "relent" does not.
  if (core::trim_unicode_space(input.confirm) != kConfirmWord)
    co_return std::unexpected(ToolErrorInfo(ToolErrorCode::invalid_input,
                                            fmt::format("Type {} to lift the lock. It still holds.", kConfirmWord)));

  // Every manual entry in force goes: a lock extended by a later one has several, and
  // lifting only one would leave the trader locked after being told it was lifted.
  auto lifted = book.remove_manual_locks(*account, now);
  if (!lifted) co_return std::unexpected(ToolErrorInfo(ToolErrorCode::conflict, "The lock ended meanwhile."));
  // Without this save the stored state would still contain the lifted locks, and a restart could
  // bring them back.
  co_await book.save_locks();
  lockout_log()->info("trading lock lifted early account={}", account->text());
  co_return UnlockAccountOutput{*account, book.lock_state(*lifted, service.limits().allow_early_unlock)};
}

}  // namespace corvane::broker::lockout
