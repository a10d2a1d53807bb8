#pragma once
// Lockout: every trading lock of every account, held in memory and kept in the settings
// row "risk.loss_locks", with the daily-loss watch's bookkeeping beside it (ended-lock
// marks, flatten attempts, the last notice told per account) and the set of accounts
// whose standing changed since the broker loop last looked.
//
// Writes of the row are serialised and numbered: each change bumps a generation; the
// writer stores the newest state and skips a write whose generation is already stored,
// so an older copy can never land after a newer one. A failed write stays pending and
// is retried by `retry_save` until it succeeds. A stored row that cannot be read is set
// aside under "risk.loss_locks.unreadable" (an earlier one set aside is never replaced)
// and reported by `store_problem`; a row that could not even be set aside is never
// written over.
//
// Threading: safe from any thread. Each member has its own lock, held only for a copy,
// a search or one change, never across a wait; no operation holds two of them.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "async/mutex.hpp"
#include "broker/lockout/account_lock.hpp"
#include "broker/orders/io.hpp"
#include "core/time_zone.hpp"
#include "host/call_record.hpp"
#include "host/tool_error.hpp"
#include "store/store.hpp"

namespace corvane::broker::lockout {

inline constexpr std::string_view kLossLocksKey = "risk.loss_locks";
inline constexpr std::string_view kUnreadableKey = "risk.loss_locks.unreadable";

class Lockout {
 public:
  explicit Lockout(std::shared_ptr<async::Clock> clock, core::DisplayZone zone = core::DisplayZone());

  // Where the locks are kept. Without a store the locks live for the runtime's life.
  void set_store(store::Store store, async::BlockingPool* pool);
  // Reads the stored row into the (empty) book. A row that does not read is set aside
  // and the book starts empty ("cannot read the account locks"); a failed read of the
  // store starts empty too. Call once, before anything locks.
  boost::asio::awaitable<void> load();

  const std::shared_ptr<async::Clock>& clock() const { return clock_; }
  core::Timestamp now() const { return clock_->utc_now(); }
  core::ExchangeTz zone() const { return zone_.get(); }
  core::DisplayZone& display_zone() { return zone_; }

  // ---- the locks ----
  std::vector<AccountLock> locks() const;
  // The lock holding on the account at `t`: of those in force, the one ending last; on
  // equal ends a daily-loss lock, else the later entry.
  std::optional<AccountLock> active_lock(const core::AccountId& account, core::Timestamp t) const;
  // The first lock of that kind in force at `t`, in book order.
  std::optional<AccountLock> lock_of_kind(const core::AccountId& account, core::LockKind kind,
                                          core::Timestamp t) const;
  // Appends a lock and marks the account changed (not stored: await save_locks).
  void add_lock(AccountLock lock);
  // Removes every manual lock of the account still in force at `t` (an extended lock has
  // several entries); answers the one ending last, none when nothing was in force.
  std::optional<AccountLock> remove_manual_locks(const core::AccountId& account, core::Timestamp t);
  // Drops the locks that ended by `t` and answers them. Each ended daily-loss lock leaves
  // an empty mark and clears its account's flatten attempts and notice memory.
  std::vector<AccountLock> upkeep(core::Timestamp t);

  // The lock in words, times in the display zone.
  std::string words(const AccountLock& lock, core::Timestamp now) const;
  // How the tools show a lock; a manual lock is liftable while early unlock is allowed.
  orders::io::LockState lock_state(const AccountLock& lock, bool allow_early_unlock) const;

  // ---- the daily-loss watch's bookkeeping ----
  struct Mark {
    bool present = false;
    std::optional<core::ExactDecimal> day_pnl;
  };
  Mark lifted_mark(const core::AccountId& account) const;
  void set_lifted_mark(const core::AccountId& account, std::optional<core::ExactDecimal> day_pnl);
  void remove_lifted_mark(const core::AccountId& account);
  // Says yes (and records `t` as the attempt) unless the account's flatten has settled or
  // its last attempt is less than 10 s before `t`.
  bool may_flatten(const core::AccountId& account, core::Timestamp t);
  void settle_flatten(const core::AccountId& account);
  // Stores `text` as the account's last notice; false when it was already the last one.
  bool remember_notice(const core::AccountId& account, const std::string& text);

  // ---- accounts whose standing changed ----
  void mark_changed(const core::AccountId& account);
  std::vector<core::AccountId> take_changed();

  // ---- persistence ----
  // Stores the book as it is now (after every change). A failure is logged ("cannot keep
  // the account locks"), leaves the write pending and is not passed on.
  boost::asio::awaitable<void> save_locks();
  // Writes again when an earlier write failed; nothing otherwise.
  boost::asio::awaitable<void> retry_save();
  // Why the stored locks are not safe now (a row set aside, a write failing), or none.
  std::optional<std::string> store_problem() const;

  // Where automatic actions are recorded as calls of `orders.protect`.
  using AuditSink = std::function<void(const host::ToolCallRecord&)>;
  void set_audit_sink(AuditSink sink);
  AuditSink audit_sink() const;

 private:
  LossLocks snapshot() const;
  void bump() { generation_.fetch_add(1, std::memory_order_acq_rel); }

  std::shared_ptr<async::Clock> clock_;
  core::DisplayZone zone_;

  mutable std::shared_mutex locks_mutex_;
  std::vector<AccountLock> locks_;
  mutable std::mutex lifted_mutex_;
  std::map<std::string, std::optional<core::ExactDecimal>> lifted_;
  mutable std::mutex notice_mutex_;
  std::map<std::string, std::string> notices_;
  struct Attempt {
    core::Timestamp at;
    bool settled = false;
  };
  mutable std::mutex attempts_mutex_;
  std::map<std::string, Attempt> attempts_;
  mutable std::mutex changed_mutex_;
  std::set<std::string> changed_;
  mutable std::mutex audit_mutex_;
  AuditSink audit_;

  std::optional<store::Store> store_;
  async::BlockingPool* pool_ = nullptr;
  std::atomic<std::uint64_t> generation_{0};
  async::AsyncMutex writer_;
  std::uint64_t written_ = 0;  // under writer_
  mutable std::mutex problem_mutex_;
  std::optional<std::string> unreadable_;  // reported for the runtime's life
  bool keep_row_ = false;                  // the row could not be read or set aside
  std::optional<std::string> write_failure_;
};

}  // namespace corvane::broker::lockout
