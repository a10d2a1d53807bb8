/*
 * Makes trading locks, words them for the trader and turns them to and from JSON. A set of stored
 * structs stands between the lock types and the JSON, and the json_decl overloads tie their fields
 * to keys. Writing passes through stored() and reading through from_stored(), for a single lock as
 * for the whole set, so both share one shape. Apart from the declaration records, built once,
 * nothing is kept between calls.
 */
#include "broker/lockout/account_lock.hpp"

#include <algorithm>

#include <date/tz.h>
#include <fmt/format.h>

#include "broker/words.hpp"
#include "core/calendar.hpp"
#include "core/json/declare.hpp"
#include "core/json/json.hpp"
#include "core/json/value_source.hpp"
#include "core/value_codecs.hpp"

namespace corvane::broker::lockout {

namespace {

namespace json = core::json;

// The stored shapes. A lock's cause is untagged and shares the lock's object: `limit`
// for a daily-loss lock, `manual` for the trader's own. Both are held unread, so that the
// two forms are tried in turn after the lock's own keys have read (a bad `limit` still
// lets a good `manual` read, and no inner text of a failed form shows).
struct StoredManual {
  core::LockedBy by = core::LockedBy::user;
  core::LockSpan span;
};

// When written, exactly one of limit and manual is filled, as stored() picks by the cause. Input
// may carry both or neither, which is why both are optional and from_stored() has to settle it.
struct StoredLock {
  core::AccountId account_id;
  core::Timestamp at;
  std::optional<json::Value> limit;
  std::optional<json::Value> manual;
  core::Timestamp until;
};

struct StoredMark {
  core::AccountId account_id;
  std::optional<core::PlainDecimal> day_pnl;
};

struct StoredLocks {
  std::vector<StoredLock> locks;
  std::vector<StoredMark> lifted;
};

// The Tag argument selects the overload for a type. The record is a function static: built on the
// first call, which C++ makes safe between threads, then shared by reference. Renaming a key here
// changes what earlier stored JSON can be read as.
const json::Record& json_decl(json::Tag<StoredManual>) {
  static const json::Record r = json::record<StoredManual>("ManualLock", "The trader's own lock.")
                                    .field("by", &StoredManual::by, "user, or agent at the trader's request.")
                                    .field("span", &StoredManual::span, "The span it was set for.");
  return r;
}

const json::Record& json_decl(json::Tag<StoredLock>) {
  static const json::Record r = json::record<StoredLock>("AccountLock", "One trading lock.")
                                    .field("accountId", &StoredLock::account_id, "The locked account.")
                                    .field("at", &StoredLock::at, "When it was set.")
                                    .field("limit", &StoredLock::limit, "The daily loss limit reached.")
                                    .skip_if_none()
                                    .field("manual", &StoredLock::manual, "The trader's own lock.")
                                    .skip_if_none()
                                    .field("until", &StoredLock::until, "When new entries work again.")
                                    .object_only();
  return r;
}

const json::Record& json_decl(json::Tag<StoredMark>) {
  static const json::Record r = json::record<StoredMark>("Lifted", "A daily-loss lock that ended.")
                                    .field("accountId", &StoredMark::account_id, "The account.")
                                    .field("dayPnl", &StoredMark::day_pnl, "Its day P&L when last seen.");
  return r;
}

const json::Record& json_decl(json::Tag<StoredLocks>) {
  static const json::Record r = json::record<StoredLocks>("KeptLocks", "The stored trading locks.")
                                    .field("locks", &StoredLocks::locks, "Every lock.")
                                    .defaulted()
                                    .field("lifted", &StoredLocks::lifted, "Ended daily-loss locks.")
                                    .defaulted();
  return r;
}

// Takes nanoseconds since the Unix epoch, cuts them to whole seconds and shows them in the zone's
// local time, with the offset in force at that instant.
std::string format_at(core::Timestamp at, const core::ExchangeTz& zone, const char* pattern) {
  auto tp = date::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(at.ns));
  auto local = date::make_zoned(&zone.zone(), std::chrono::time_point_cast<std::chrono::seconds>(tp)).get_local_time();
  return date::format(pattern, local);
}

}  // namespace

AccountLock daily_loss_lock(core::AccountId account, core::ExactDecimal limit, core::Timestamp at) {
  const auto cal = core::SessionCalendar::cme_globex;
  // Counts in the calendar's trade dates, not in days on the clock: a limit reached in Tuesday's
  // session, with Wednesday the next trade date, locks the account until Wednesday's session
  // opens.
  const auto next = core::next_trade_date(cal, core::trade_date(cal, at));
  const auto session = core::session(cal, next);
  return AccountLock{std::move(account), DailyLossCause{limit}, at, session ? session->open : at};
}

// The caller works out until; the span is only recorded beside it and is not checked against the
// two times here.
AccountLock manual_lock(core::AccountId account, bool by_agent, core::LockSpan span, core::Timestamp since,
                        core::Timestamp until) {
  return AccountLock{std::move(account), ManualCause{by_agent ? core::LockedBy::agent : core::LockedBy::user, span},
                     since, until};
}

std::string lock_time_words(core::Timestamp at, core::Timestamp now, const core::ExchangeTz& zone) {
  constexpr std::int64_t kDay = 86'400'000'000'000;
  // The weekday appears from a full 24 hours ahead. The test is on elapsed time, not on the date:
  // 23 hours ahead shows as 17:00 even though that is tomorrow, while 24 hours ahead shows as Tue
  // 17:00.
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
  // Relies on a cause that is not manual being a daily loss. A further kind of cause would make
  // std::get throw std::bad_variant_access here, and likewise in stored(), until both handle it.
  const auto& daily = std::get<DailyLossCause>(lock.cause);
  return fmt::format(
      "Your {} daily loss limit was reached at {}: Corvane closed the account's positions. New entries wait for the "
      "next session at {}. Exits work.",
      format_money(daily.limit), since, until);
}

namespace {

StoredLock stored(const AccountLock& lock) {
  StoredLock s{lock.account_id, lock.at, std::nullopt, std::nullopt, lock.until};
  if (const auto* manual = std::get_if<ManualCause>(&lock.cause)) {
    s.manual = json::to_value(StoredManual{manual->by, manual->span});
  } else {
    s.limit = json::to_value(core::PlainDecimal{std::get<DailyLossCause>(lock.cause).limit});
  }
  return s;
}

// The lock's cause, from the keys it left unread: the daily-loss form first, then the
// manual one; the first that reads wins.
std::expected<AccountLock, std::string> from_stored(StoredLock s) {
  // The empty daily-loss cause is only a filler: each return of the lock sets the cause first, and
  // the failing path returns no lock at all.
  AccountLock lock{std::move(s.account_id), DailyLossCause{}, s.at, s.until};
  if (s.limit) {
    if (auto limit = json::from_value<core::PlainDecimal>(*s.limit)) {
      lock.cause = DailyLossCause{limit->value};
      return lock;
    }
  }
  if (s.manual) {
    // Read as the buffered body it is: a span's tag may be given by its index there.
    json::ValueSource body(*s.manual, /*body=*/true, /*owned=*/false);
    StoredManual manual;
    if (json::Codec<StoredManual>::read(body, manual)) {
      lock.cause = ManualCause{manual.by, manual.span};
      return lock;
    }
  }
  return std::unexpected(json::msg::untagged_mismatch("LockCause"));
}

}  // namespace

json::Value lock_value(const AccountLock& lock) { return json::to_value(stored(lock)); }

// Can fail in two steps: the lock's own keys do not read, which gives the codec's message, or they
// do but neither cause does, which gives the mismatch from from_stored().
std::expected<AccountLock, std::string> read_lock(const json::Value& value) {
  auto s = json::from_value<StoredLock>(value);
  if (!s) return std::unexpected(s.error().to_string());
  return from_stored(std::move(*s));
}

// Takes the state by value, so sorting leaves the caller's lists as they were. The fixed order
// keeps the JSON from changing merely because accounts were locked in another sequence.
json::Value loss_locks_value(LossLocks state) {
  // By account; for one account a daily-loss lock before a manual one, else as given.
  std::stable_sort(state.locks.begin(), state.locks.end(), [](const AccountLock& a, const AccountLock& b) {
    if (a.account_id.text() != b.account_id.text()) return a.account_id.text() < b.account_id.text();
    // False for two locks of the same kind, as a strict ordering must be, so these keep their
    // given order. A manual lock followed by a daily-loss lock on one account comes out with the
    // daily-loss lock first.
    return a.daily_loss() && !b.daily_loss();
  });
  std::stable_sort(state.lifted.begin(), state.lifted.end(), [](const LiftedMark& a, const LiftedMark& b) {
    return a.account_id.text() < b.account_id.text();
  });
  StoredLocks s;
  for (const auto& l : state.locks) s.locks.push_back(stored(l));
  for (const auto& m : state.lifted) {
    // A mark without a day P&L is stored without one, not as zero, and read_loss_locks keeps that
    // difference on the way back.
    s.lifted.push_back(
        StoredMark{m.account_id, m.day_pnl ? std::optional(core::PlainDecimal{*m.day_pnl}) : std::nullopt});
  }
  return json::to_value(s);
}

std::expected<LossLocks, std::string> read_loss_locks(const json::Value& value) {
  auto s = json::from_value<StoredLocks>(value);
  if (!s) return std::unexpected(s.error().to_string());
  LossLocks out;
  for (auto& stored_lock : s->locks) {
    auto lock = from_stored(std::move(stored_lock));
    // All or nothing: one lock whose cause does not read fails the whole set, so the caller gets
    // an error and not a shorter list in which an account's lock has silently dropped out.
    if (!lock) return std::unexpected(std::move(lock.error()));
    out.locks.push_back(std::move(*lock));
  }
  // Marks have no cause to settle, so nothing can fail from here on. Locks and marks keep the
  // order they were stored in; sorting is done only when writing.
  for (auto& m : s->lifted) {
    out.lifted.push_back(LiftedMark{std::move(m.account_id),
                                    m.day_pnl ? std::optional(m.day_pnl->value) : std::nullopt});
  }
  return out;
}

}  // namespace corvane::broker::lockout
