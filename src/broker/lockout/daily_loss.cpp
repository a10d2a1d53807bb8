/*
 * Turns a reached daily loss limit into a lock, a flatten and a message to the trader. Every round
 * of run_lockout_loop goes through lockout_pass, which runs daily_loss_watch for one account after
 * another and hands a report with an outcome to daily_loss_notice. Locks, lifted marks, flatten
 * pacing and the last notice live in the service's lock book, so the functions here keep no state
 * of their own between passes. Changed accounts are taken after the watches, so that a lock set in
 * a pass can be published in that same pass.
 */
#include "broker/lockout/daily_loss.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "broker/words.hpp"
#include "core/generated_id.hpp"
#include "core/json/canonical.hpp"
#include "core/json/declare.hpp"
#include "core/json/json.hpp"

namespace corvane::broker::lockout {

namespace {

using core::ExactDecimal;

constexpr auto kPass = std::chrono::milliseconds(500);
// Goes only into the notice text. book.may_flatten decides when the next attempt may run, so
// changing this number alone alters the words and not the pace.
constexpr int kRetrySeconds = 10;

// spdlog::get gives null while no logger has this name, hence the fallback; the lookup is repeated
// per call, so a logger registered later is picked up.
std::shared_ptr<spdlog::logger> lockout_log() {
  auto l = spdlog::get("corvane_broker::lockout");
  return l ? l : spdlog::default_logger();
}

// A close the broker refused for want of a usable price succeeds once prices are back:
// it is tried again rather than given up.
bool price_refusal(const std::string& code) { return code == "stale_price" || code == "no_price"; }

}  // namespace

// A lock already in force skips the limit test, so a day P&L that recovers does not release the
// account and an unsettled flatten is taken up again. A return without an outcome means that no
// flatten was attempted in this run.
boost::asio::awaitable<DailyLossReport> daily_loss_watch(orders::OrderService& service, core::AccountId account) {
  auto& book = *service.lockout();
  DailyLossReport report;
  const auto now = book.now();
  const auto setting = service.limits();
  const auto& limits = setting.limits_for(account);

  auto lock = book.lock_of_kind(account, core::LockKind::daily_loss, now);
  if (!lock) {
    if (!orders::limit_on(limits.daily_loss_limit)) co_return report;
    auto summary = co_await service.broker()->account_summary(account);
    if (!summary) co_return report;
    const auto day_pnl = summary->day_pnl.amount;
    // After a daily-loss lock ended, the broker may still show the old day's loss until
    // its own day rolls: leave the account alone while the day P&L stays where it was.
    if (auto mark = book.lifted_mark(account); mark.present) {
      // The mark moves through three states: without a figure it takes the current one and waits;
      // with an equal figure it keeps waiting; with a different figure it is removed and the limit
      // test below runs at once. With a mark of -500, a reading of -500 is left alone, while -520
      // is tested against the limit again.
      if (!mark.day_pnl) {
        book.set_lifted_mark(account, day_pnl);
        co_await book.save_locks();
        co_return report;
      }
      if (*mark.day_pnl == day_pnl) co_return report;
      book.remove_lifted_mark(account);
      co_await book.save_locks();
    }
    const auto limit = orders::limit_money(*limits.daily_loss_limit);
    // What may still be lost today. With a limit of 500, a day P&L of -499 leaves 1 and nothing
    // happens, while -500 leaves 0 and locks. If the sum cannot be formed, the whole limit counts
    // as left.
    const auto left = limit.checked_add(day_pnl).value_or(limit);
    if (left > ExactDecimal()) co_return report;

    // The lock enters the book and its save is awaited before the flatten starts, so new entries
    // are already barred while positions are being closed.
    lock = daily_loss_lock(account, limit, now);
    book.add_lock(*lock);
    co_await book.save_locks();
    report.locked_now = true;
    lockout_log()->warn("daily loss limit reached: flattening and locking account={}", account.text());
  }
  report.lock = lock;

  if (!book.may_flatten(account, now)) co_return report;
  auto scope = co_await service.order_scope(account, std::nullopt);
  // The flatten is not settled here, so a later pass can read the account again.
  if (!scope) {
    lockout_log()->warn("daily loss lock: account not read; trying again account={} error={}", account.text(),
                        scope.error().message);
    co_return report;
  }
  // Nothing is open, so the flatten counts as settled, and with no outcome in the report no notice
  // follows.
  if (scope->orders.empty() && scope->positions.empty()) {
    book.settle_flatten(account);
    co_return report;
  }
  auto note_instrument = [&](const core::InstrumentId& i) {
    if (std::find(report.instruments.begin(), report.instruments.end(), i.str()) == report.instruments.end())
      report.instruments.push_back(i.str());
  };
  // Instruments are collected before the scope is moved into flatten_scope, and each is listed
  // once even when it has both a position and orders.
  for (const auto& p : scope->positions) note_instrument(p.instrument);
  for (const auto& o : scope->orders) note_instrument(o.request.instrument);

  auto run = co_await service.flatten_scope(std::move(*scope));
  const bool priced_out = std::any_of(run.blocked_codes.begin(), run.blocked_codes.end(), price_refusal);
  // A rejection is final unless one of the blocked codes is about prices; any other error code is
  // retried. Success and a final rejection both settle the flatten, which ends the attempts. This
  // has to be read before run.result is moved into the report.
  report.retry = !run.result && (run.result.error().code != host::ToolErrorCode::rejected || priced_out);
  if (!report.retry) book.settle_flatten(account);
  report.outcome = std::move(run.result);
  co_return report;
}

// Picks one of three texts from the outcome and the retry flag, then uses that text for both the
// audit record and the notes.
std::vector<ProtectionNote> daily_loss_notice(Lockout& book, const AccountLock& lock, const DailyLossReport& report) {
  if (!report.outcome) return {};
  const auto now = book.now();
  const auto& outcome = *report.outcome;
  std::string text;
  core::json::Value::Array orders;
  if (outcome) {
    // In the display zone, as the lock's own words give it, so both texts name one time.
    text = fmt::format(
        "Daily loss limit reached: Corvane cancelled the working orders and closed the positions. New entries wait "
        "for the next session at {}",
        lock_time_words(lock.until, now, book.zone()));
    for (const auto& o : outcome->cancelled) orders.push_back(core::json::Value(o.id.text()));
    for (const auto& o : outcome->closing) orders.push_back(core::json::Value(o.id.text()));
  } else if (report.retry) {
    text = fmt::format("Daily loss limit reached, not flat yet: {}. Corvane tries again in {} s",
                       without_final_periods(outcome.error().message), kRetrySeconds);
  } else {
    text = fmt::format("Daily loss limit reached, not flat: {}. Corvane does not send it again",
                       without_final_periods(outcome.error().message));
  }
  // Repeated attempts that fail with the same message give the same text, so they stop here and
  // leave neither a note nor an audit record.
  if (!book.remember_notice(lock.account_id, text)) return {};

  const auto call_id = core::new_call_id();
  // The order ids are filled in only on success, cancelled orders before closing ones; after a
  // failed attempt the list is empty.
  core::json::Object input{{"accountId", core::json::Value(lock.account_id.text())},
                           {"entries", core::json::Value(core::json::Value::Array{})},
                           {"merge", core::json::Value(false)},
                           {"mode", core::json::Value("loss_limit")},
                           {"orders", core::json::Value(std::move(orders))},
                           {"until", core::json::Value(lock.until.ns)}};
  if (auto sink = book.audit_sink()) {
    host::ToolCallRecord record;
    record.call_id = call_id;
    record.tool = "orders.protect";
    record.risk = host::ToolRisk::financial;
    record.origin = core::Origin::user();
    record.input = core::json::Value(std::move(input));
    record.input_hash = core::json::canonical_json_sha256(record.input);
    // The record is written after the attempt has ended, so both times are the moment of the
    // notice and the duration is not a measurement.
    record.started_at = now;
    record.finished_at = now;
    record.duration_ms = 0.0;
    if (outcome) {
      record.status = host::ToolCallStatus::ok;
      record.summary = text;
    } else {
      record.status = host::ToolCallStatus::error;
      record.error = host::ToolErrorInfo(host::ToolErrorCode::rejected, text).with_retryable(true);
    }
    sink(record);
  }
  std::vector<ProtectionNote> notes;
  for (const auto& instrument : report.instruments)
    notes.push_back(ProtectionNote{lock.account_id, instrument, text, outcome ? "ok" : "err", call_id, now});
  return notes;
}

boost::asio::awaitable<void> lockout_pass(orders::OrderService& service, const LockoutSinks& sinks) {
  auto& book = *service.lockout();
  if (!book.upkeep(book.now()).empty()) co_await book.save_locks();
  co_await book.retry_save();

  // If the accounts cannot be read, this pass runs no watch but still publishes the changed
  // accounts below.
  if (auto accounts = co_await service.broker()->accounts()) {
    for (const auto& account : *accounts) {
      auto report = co_await daily_loss_watch(service, account.id);
      if (!report.lock || !report.outcome) continue;
      for (const auto& note : daily_loss_notice(book, *report.lock, report))
        if (sinks.note) sinks.note(note);
    }
  }

  for (const auto& account : book.take_changed()) {
    auto summary = co_await service.broker()->account_summary(account);
    if (!summary) continue;
    if (auto update = co_await service.account_update(std::move(*summary)); update && sinks.account)
      sinks.account(*update);
  }
}

boost::asio::awaitable<void> run_lockout_loop(std::weak_ptr<orders::OrderService> weak, LockoutSinks sinks) {
  for (;;) {
    std::shared_ptr<async::Clock> clock;
    {
      // The strong reference lives only inside this block, so the loop does not keep the service
      // alive while it sleeps. The clock is held separately because the sleep needs it after the
      // service reference is gone. The pause starts when the pass ends: a pass of 200 ms puts 700
      // ms between two starts.
      auto service = weak.lock();
      if (!service) co_return;
      clock = service->clock();
      co_await lockout_pass(*service, sinks);
    }
    co_await clock->sleep_for(kPass);
  }
}

boost::asio::awaitable<void> publish_account_updates(std::shared_ptr<orders::OrderService> service,
                                                     LockoutSinks sinks) {
  auto updates = co_await service->limits_status();
  if (!updates || !sinks.account) co_return;
  for (const auto& u : *updates) sinks.account(u);
}

}  // namespace corvane::broker::lockout
