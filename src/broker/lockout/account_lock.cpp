#include "broker/lockout/account_lock.hpp"

#include <algorithm>

#include <date/tz.h>
#include <fmt/format.h>

#include "broker/words.hpp"
#include "core/calendar.hpp"
#include "core/json/declare.hpp"
#include "core/json/json.hpp"
#include "core/value_codecs.hpp"

namespace corvane::broker::lockout {

namespace {

namespace json = core::json;

// The stored shapes. The cause is untagged: `limit` for a daily-loss lock, `manual` for
// the trader's own; exactly one of them is present.
struct StoredManual {
  core::LockedBy by = core::LockedBy::user;
  core::LockSpan span;
};

struct StoredLock {
  core::AccountId account_id;
  std::optional<std::string> limit;
  std::optional<StoredManual> manual;
  core::Timestamp at;
  core::Timestamp until;
};

struct StoredMark {
  core::AccountId account_id;
  std::optional<std::string> day_pnl;
};

struct StoredLocks {
  std::vector<json::Value> locks;  // each read on its own, so the message names the cause
  std::vector<StoredMark> lifted;
};

const json::Record& json_decl(json::Tag<StoredManual>) {
  static const json::Record r = json::record<StoredManual>("ManualLock", "The trader's own lock.")
                                    .field("by", &StoredManual::by, "user, or agent at the trader's request.")
                                    .field("span", &StoredManual::span, "The span it was set for.");
  return r;
}

const json::Record& json_decl(json::Tag<StoredLock>) {
  static const json::Record r = json::record<StoredLock>("AccountLock", "One trading lock.")
                                    .field("accountId", &StoredLock::account_id, "The locked account.")
                                    .field("limit", &StoredLock::limit, "The daily loss limit reached.")
                                    .skip_if_none()
                                    .field("manual", &StoredLock::manual, "The trader's own lock.")
                                    .skip_if_none()
                                    .field("at", &StoredLock::at, "When it was set.")
                                    .field("until", &StoredLock::until, "When new entries work again.");
  return r;
}

const json::Record& json_decl(json::Tag<StoredMark>) {
  static const json::Record r = json::record<StoredMark>("Lifted", "A daily-loss lock that ended.")
                                    .field("accountId", &StoredMark::account_id, "The account.")
                                    .field("dayPnl", &StoredMark::day_pnl, "Its day P&L when last seen.");
  return r;
}

const json::Record& json_decl(json::Tag<StoredLocks>) {
  static const json::Record r = json::record<StoredLocks>("LossLocks", "The stored trading locks.")
                                    .field("locks", &StoredLocks::locks, "Every lock.")
                                    .field("lifted", &StoredLocks::lifted, "Ended daily-loss locks.");
  return r;
}

constexpr std::string_view kNoVariant = "data did not match any variant of untagged enum LockCause";

std::string format_at(core::Timestamp at, const core::ExchangeTz& zone, const char* pattern) {
  auto tp = date::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(at.ns));
  auto local = date::make_zoned(&zone.zone(), std::chrono::time_point_cast<std::chrono::seconds>(tp)).get_local_time();
  return date::format(pattern, local);
}

}  // namespace

AccountLock daily_loss_lock(core::AccountId account, core::ExactDecimal limit, core::Timestamp at) {
  const auto cal = core::SessionCalendar::cme_globex;
  const auto next = core::next_trade_date(cal, core::trade_date(cal, at));
  const auto session = core::session(cal, next);
  return AccountLock{std::move(account), DailyLossCause{limit}, at, session ? session->open : at};
}

AccountLock manual_lock(core::AccountId account, bool by_agent, core::LockSpan span, core::Timestamp since,
                        core::Timestamp until) {
  return AccountLock{std::move(account), ManualCause{by_agent ? core::LockedBy::agent : core::LockedBy::user, span},
                     since, until};
}

std::string lock_time_words(core::Timestamp at, core::Timestamp now, const core::ExchangeTz& zone) {
  constexpr std::int64_t kDay = 86'400'000'000'000;
  return format_at(at, zone, at.ns - now.ns >= kDay ? "%a %H:%M" : "%H:%M");
}

std::string lock_words(const AccountLock& lock, core::Timestamp now, const core::ExchangeTz& zone) {
  const auto since = lock_time_words(lock.at, now, zone);
  const auto until = lock_time_words(lock.until, now, zone);
  if (const auto* manual = std::get_if<ManualCause>(&lock.cause)) {
    return fmt::format(
        "Trading on this account is locked{} since {}, until {}: no new entries. Exits, stops and targets work.",
        manual->by == core::LockedBy::agent ? " by an agent at your request" : "", since, until);
  }
  const auto& daily = std::get<DailyLossCause>(lock.cause);
  return fmt::format(
      "Your {} daily loss limit was reached at {}: Corvane closed the account's positions. New entries wait for the "
      "next session at {}. Exits work.",
      format_money(daily.limit), since, until);
}

json::Value lock_value(const AccountLock& lock) {
  StoredLock s{lock.account_id, std::nullopt, std::nullopt, lock.at, lock.until};
  if (const auto* manual = std::get_if<ManualCause>(&lock.cause)) s.manual = StoredManual{manual->by, manual->span};
  else s.limit = std::get<DailyLossCause>(lock.cause).limit.to_string();
  return json::to_value(s);
}

std::expected<AccountLock, std::string> read_lock(const json::Value& value) {
  auto s = json::from_value<StoredLock>(value);
  if (!s) return std::unexpected(s.error().to_string());
  if (s->limit.has_value() == s->manual.has_value()) return std::unexpected(std::string(kNoVariant));
  AccountLock lock{std::move(s->account_id), DailyLossCause{}, s->at, s->until};
  if (s->manual) {
    lock.cause = ManualCause{s->manual->by, s->manual->span};
  } else {
    auto limit = core::parse_decimal_text(*s->limit);
    if (!limit) return std::unexpected(std::string(kNoVariant));
    lock.cause = DailyLossCause{*limit};
  }
  return lock;
}

json::Value loss_locks_value(LossLocks state) {
  std::stable_sort(state.locks.begin(), state.locks.end(), [](const AccountLock& a, const AccountLock& b) {
    if (a.account_id.text() != b.account_id.text()) return a.account_id.text() < b.account_id.text();
    return a.daily_loss() && !b.daily_loss();
  });
  std::stable_sort(state.lifted.begin(), state.lifted.end(), [](const LiftedMark& a, const LiftedMark& b) {
    return a.account_id.text() < b.account_id.text();
  });
  StoredLocks s;
  for (const auto& l : state.locks) s.locks.push_back(lock_value(l));
  for (const auto& m : state.lifted)
    s.lifted.push_back(StoredMark{m.account_id, m.day_pnl ? std::optional(m.day_pnl->to_string()) : std::nullopt});
  return json::to_value(s);
}

std::expected<LossLocks, std::string> read_loss_locks(const json::Value& value) {
  auto s = json::from_value<StoredLocks>(value);
  if (!s) return std::unexpected(s.error().to_string());
  LossLocks out;
  for (const auto& v : s->locks) {
    auto lock = read_lock(v);
    if (!lock) return std::unexpected(std::move(lock.error()));
    out.locks.push_back(std::move(*lock));
  }
  for (auto& m : s->lifted) {
    LiftedMark mark{std::move(m.account_id), std::nullopt};
    if (m.day_pnl) {
      auto pnl = core::parse_decimal_text(*m.day_pnl);
      if (!pnl) return std::unexpected("dayPnl: " + pnl.error());
      mark.day_pnl = *pnl;
    }
    out.lifted.push_back(std::move(mark));
  }
  return out;
}

}  // namespace corvane::broker::lockout
