/*
 * Holds the account locks in memory and keeps them, with the lifted marks, in one settings row.
 * load() fills the book at start; later a change to locks or marks is made under its own mutex and
 * bumps the generation, and save_locks() then copies both and writes them on the blocking pool.
 * Flatten attempts and told notices are not stored, so they do not bump. Queries test the time
 * themselves, so an ended lock stops counting even before upkeep() drops it. A row that could be
 * neither read nor set aside sets keep_row_, which stops the writes.
 */
#include "broker/lockout/lockout.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/json/json.hpp"
#include "store/settings_repo.hpp"

namespace corvane::broker::lockout {

namespace {

// 10 s in nanoseconds. may_flatten() refuses a gap below this and accepts one equal to it.
constexpr std::int64_t kFlattenGapNs = 10'000'000'000;

std::shared_ptr<spdlog::logger> lockout_log() {
  auto l = spdlog::get("corvane_broker::lockout");
  return l ? l : spdlog::default_logger();
}

// What a start-up read of the row found.
struct LoadResult {
  // All three empty means that no row is stored. Both `unreadable` and `failure` are set when a
  // bad row could not be copied, and load() then forbids writing.
  std::optional<LossLocks> locks;
  std::optional<std::string> unreadable;  // why the row was set aside
  std::optional<std::string> failure;     // the store could not be read at all
};

// Reads the row; a row that does not read is copied, as it stands, under the first free
// key of kUnreadableKey, kUnreadableKey.<ns>.
LoadResult load_row(const store::Store& store, std::int64_t now_ns) {
  store::SettingsRepo repo(store);
  LoadResult out;
  std::optional<std::string> raw;
  std::string why;
  auto got = repo.get(kLossLocksKey);
  // No row yet is a normal start, with nothing to report.
  if (got && !*got) return out;
  if (got) {
    auto read = read_loss_locks(**got);
    if (read) {
      out.locks = std::move(*read);
      return out;
    }
    // The row is JSON but not in the form of the locks, so its text can be rebuilt from the parsed
    // value.
    why = read.error();
    raw = core::json::to_text(**got);
  } else if (got.error().is<store::StoreError::Json>()) {
    why = got.error().to_string();
    // Not JSON at all: take the stored text as it is (written back unchanged).
    auto kept = repo.update_text(kLossLocksKey, now_ns, [&](std::optional<std::string_view> stored)
                                                           -> store::StoreResult<std::string> {
      if (!stored) return std::unexpected(store::StoreError(store::StoreError::Json{"the row went away"}));
      raw = std::string(*stored);
      return std::string(*stored);
    });
    // The callback may have captured the text even though writing it back failed. The copy can
    // still be made then; only with no text at all is this a failure.
    if (!kept && !raw) {
      out.failure = kept.error().to_string();
      return out;
    }
  } else {
    out.failure = got.error().to_string();
    return out;
  }
  // The text goes in as a JSON string, so even a row that is not JSON can be kept inside a valid
  // one.
  core::json::Object aside{{"error", core::json::Value(why)}, {"text", core::json::Value(*raw)}};
  const auto aside_text = core::json::to_text(core::json::Value(std::move(aside)));
  for (const auto& key : {std::string(kUnreadableKey), fmt::format("{}.{}", kUnreadableKey, now_ns)}) {
    auto put = repo.update_text(key, now_ns, [&](std::optional<std::string_view> stored) -> store::StoreResult<std::string> {
      // Refusing a taken key keeps the earlier copy. The loop then tries the second key: with
      // now_ns = 5 that is risk.loss_locks.unreadable.5.
      if (stored) return std::unexpected(store::StoreError(store::StoreError::Conflict{}));
      return aside_text;
    });
    if (put) {
      // `failure` stays empty here: with a copy made, the next save may replace the bad row.
      out.unreadable = fmt::format("the stored account locks did not read ({}); they were kept under {}", why, key);
      return out;
    }
  }
  out.unreadable = fmt::format("the stored account locks did not read ({}) and could not be set aside", why);
  // Nothing was set aside: the row itself must stay as it is.
  out.failure = out.unreadable;
  return out;
}

}  // namespace

Lockout::Lockout(std::shared_ptr<async::Clock> clock, core::DisplayZone zone)
    : clock_(std::move(clock)), zone_(std::move(zone)) {}

// load() and the saves do nothing until both are set. No mutex guards them, so set them before
// other threads use the object; the pool is not owned and must outlive it.
void Lockout::set_store(store::Store store, async::BlockingPool* pool) {
  store_ = std::move(store);
  pool_ = pool;
}

boost::asio::awaitable<void> Lockout::load() {
  if (!store_ || !pool_) co_return;
  // The job is made before the co_await: g++ 12 destroys a closure built inside the
  // co_await expression twice.
  auto job = std::make_shared<const std::pair<store::Store, std::int64_t>>(*store_, now().ns);
  auto read = [job] { return load_row(job->first, job->second); };
  auto loaded = co_await async::spawn_blocking(*pool_, std::move(read));
  if (loaded.unreadable) {
    lockout_log()->error("cannot read the account locks: {}", *loaded.unreadable);
    std::lock_guard lock(problem_mutex_);
    unreadable_ = loaded.unreadable;
  } else if (loaded.failure) {
    lockout_log()->error("cannot read the account locks: {}", *loaded.failure);
  }
  // Also reached after the first branch above, when the row was bad and could not be copied. The
  // more exact text already in unreadable_ is then kept.
  if (loaded.failure) {
    // The row was neither read nor set aside: writing now would lose it.
    std::lock_guard lock(problem_mutex_);
    keep_row_ = true;
    if (!unreadable_) unreadable_ = "the stored account locks could not be read: " + *loaded.failure;
  }
  if (!loaded.locks) co_return;
  {
    // Replaces the whole book, so a lock added earlier would be lost. There is no bump: memory now
    // equals the stored row and a save has nothing to write.
    std::unique_lock lock(locks_mutex_);
    locks_ = std::move(loaded.locks->locks);
  }
  std::lock_guard lock(lifted_mutex_);
  for (auto& m : loaded.locks->lifted) lifted_[m.account_id.text()] = m.day_pnl;
}

// ---- the locks ----

std::vector<AccountLock> Lockout::locks() const {
  std::shared_lock lock(locks_mutex_);
  return locks_;
}

std::optional<AccountLock> Lockout::active_lock(const core::AccountId& account, core::Timestamp t) const {
  std::shared_lock lock(locks_mutex_);
  // Points into locks_, so the answer is copied out before the shared lock goes. With a manual, a
  // daily-loss and another manual lock all ending at 100, the second replaces the first and the
  // third does not replace the second.
  const AccountLock* best = nullptr;
  for (const auto& l : locks_) {
    if (l.account_id != account || !l.holds_at(t)) continue;
    if (!best || l.until > best->until || (l.until == best->until && (l.daily_loss() || !best->daily_loss())))
      best = &l;
  }
  if (!best) return std::nullopt;
  return *best;
}

std::optional<AccountLock> Lockout::lock_of_kind(const core::AccountId& account, core::LockKind kind,
                                                 core::Timestamp t) const {
  std::shared_lock lock(locks_mutex_);
  for (const auto& l : locks_)
    if (l.account_id == account && l.kind() == kind && l.holds_at(t)) return l;
  return std::nullopt;
}

void Lockout::add_lock(AccountLock lock) {
  const auto account = lock.account_id;
  {
    std::unique_lock guard(locks_mutex_);
    locks_.push_back(std::move(lock));
    // Bumped after the change and under the same mutex, so a save that reads the new number also
    // copies the new lock.
    bump();
  }
  mark_changed(account);
}

std::optional<AccountLock> Lockout::remove_manual_locks(const core::AccountId& account, core::Timestamp t) {
  std::optional<AccountLock> last;
  {
    std::unique_lock guard(locks_mutex_);
    std::erase_if(locks_, [&](const AccountLock& l) {
      if (l.account_id != account || !l.manual() || !l.holds_at(t)) return false;
      // A copy, since the entry is about to be erased. Ends of 100, 200 and 200 answer the third
      // entry. Manual locks already over are left for upkeep() to report.
      if (!last || l.until >= last->until) last = l;
      return true;
    });
    if (last) bump();
  }
  if (last) mark_changed(account);
  return last;
}

std::vector<AccountLock> Lockout::upkeep(core::Timestamp t) {
  std::vector<AccountLock> ended;
  {
    std::unique_lock guard(locks_mutex_);
    // Stable, because lock_of_kind() and the tie rule of active_lock() depend on book order.
    auto split = std::stable_partition(locks_.begin(), locks_.end(), [&](const AccountLock& l) { return l.holds_at(t); });
    ended.assign(std::make_move_iterator(split), std::make_move_iterator(locks_.end()));
    locks_.erase(split, locks_.end());
    if (!ended.empty()) bump();
  }
  // Runs with locks_mutex_ released: lock_of_kind() takes it again, and holding it here would
  // deadlock.
  for (const auto& l : ended) {
    if (l.daily_loss()) {
      // An account locked again by the same day's loss would be judged at once: wait
      // until its day P&L moves off what it reads now.
      if (!lock_of_kind(l.account_id, core::LockKind::daily_loss, t)) {
        // Only when no other daily-loss lock still holds the account. The mark has no figure yet,
        // which lifted_mark() answers as present with an empty day_pnl.
        set_lifted_mark(l.account_id, std::nullopt);
        {
          std::lock_guard lock(attempts_mutex_);
          // Forgetting the attempt, settled or not, lets may_flatten() say yes at once for a later
          // lock; forgetting the notice below lets the same text be told again.
          attempts_.erase(l.account_id.text());
        }
        std::lock_guard lock(notice_mutex_);
        notices_.erase(l.account_id.text());
      }
    }
    mark_changed(l.account_id);
  }
  return ended;
}

std::string Lockout::words(const AccountLock& lock, core::Timestamp now) const {
  return lock_words(lock, now, zone_.get());
}

orders::io::LockState Lockout::lock_state(const AccountLock& lock, bool allow_early_unlock) const {
  orders::io::LockState out;
  out.kind = lock.kind();
  out.since = lock.at;
  out.until = lock.until;
  // Other causes keep the defaults of these three fields.
  if (const auto* manual = std::get_if<ManualCause>(&lock.cause)) {
    out.by = manual->by;
    out.span = manual->span;
    out.liftable = allow_early_unlock;
  }
  out.words = words(lock, now());
  return out;
}

// ---- bookkeeping ----

Lockout::Mark Lockout::lifted_mark(const core::AccountId& account) const {
  std::lock_guard lock(lifted_mutex_);
  auto it = lifted_.find(account.text());
  if (it == lifted_.end()) return {};
  return Mark{true, it->second};
}

void Lockout::set_lifted_mark(const core::AccountId& account, std::optional<core::ExactDecimal> day_pnl) {
  std::lock_guard lock(lifted_mutex_);
  lifted_[account.text()] = day_pnl;
  // Marks are part of the stored row, so the caller must await save_locks() after this as after a
  // lock change.
  bump();
}

void Lockout::remove_lifted_mark(const core::AccountId& account) {
  std::lock_guard lock(lifted_mutex_);
  if (lifted_.erase(account.text())) bump();
}

bool Lockout::may_flatten(const core::AccountId& account, core::Timestamp t) {
  std::lock_guard lock(attempts_mutex_);
  auto [it, fresh] = attempts_.try_emplace(account.text());
  // A refusal leaves the recorded time alone, so asking often does not put off the next try: yes
  // at 0 s, no at 4 s and 9 s, yes at 10 s, and then no until 20 s.
  if (!fresh && (it->second.settled || t.ns - it->second.at.ns < kFlattenGapNs)) return false;
  it->second = Attempt{t, false};
  return true;
}

void Lockout::settle_flatten(const core::AccountId& account) {
  std::lock_guard lock(attempts_mutex_);
  // Makes the entry if there was no attempt. It refuses further flattening until upkeep() erases
  // it.
  attempts_[account.text()].settled = true;
}

bool Lockout::remember_notice(const core::AccountId& account, const std::string& text) {
  std::lock_guard lock(notice_mutex_);
  auto& last = notices_[account.text()];
  // Only the last text is remembered: A, A, B, A answers true, false, true, true.
  if (last == text) return false;
  last = text;
  return true;
}

void Lockout::mark_changed(const core::AccountId& account) {
  std::lock_guard lock(changed_mutex_);
  changed_.insert(account.text());
}

std::vector<core::AccountId> Lockout::take_changed() {
  std::set<std::string> taken;
  {
    std::lock_guard lock(changed_mutex_);
    // Swapping empties the set in one step, so an account marked after this waits for the next
    // call and none is lost. Several marks of one account give one entry.
    taken.swap(changed_);
  }
  std::vector<core::AccountId> out;
  for (auto& a : taken) out.emplace_back(a);
  return out;
}

// ---- persistence ----

LossLocks Lockout::snapshot() const {
  LossLocks out;
  {
    // The two parts are copied under separate mutexes, one after the other. A change that falls
    // between them has bumped the generation and is written by a later save.
    std::shared_lock lock(locks_mutex_);
    out.locks = locks_;
  }
  std::lock_guard lock(lifted_mutex_);
  for (const auto& [account, pnl] : lifted_) out.lifted.push_back(LiftedMark{core::AccountId(account), pnl});
  return out;
}

boost::asio::awaitable<void> Lockout::save_locks() {
  if (!store_ || !pool_) co_return;
  // Held until the write is done, so writes land in order. If two callers wait at generation 5,
  // the first stores it and the second finds written_ at 5 and returns.
  auto guard = co_await writer_.lock();
  // The generation is read before the copy: a change made after it bumps again and is
  // written by its own save.
  const auto generation = generation_.load(std::memory_order_acquire);
  {
    std::lock_guard lock(problem_mutex_);
    if (generation == written_ && !write_failure_) co_return;
    if (keep_row_) {
      write_failure_ = "the stored row could not be read and is kept as it is";
      lockout_log()->warn("cannot keep the account locks: error={}", *write_failure_);
      co_return;
    }
  }
  struct Job {
    store::Store store;
    core::json::Value value;
    std::int64_t now_ns;
  };
  // The job owns copies of all it needs, so the pool thread touches no member of this object.
  auto job = std::make_shared<const Job>(Job{*store_, loss_locks_value(snapshot()), now().ns});
  auto write = [job] { return store::SettingsRepo(job->store).put(kLossLocksKey, job->value, job->now_ns); };
  auto written = co_await async::spawn_blocking(*pool_, std::move(write));
  std::lock_guard lock(problem_mutex_);
  if (!written) {
    write_failure_ = written.error().to_string();
    lockout_log()->warn("cannot keep the account locks: error={}", *write_failure_);
    co_return;
  }
  // The number read before the copy, not the current one: if 5 became 6 during the write, written_
  // is 5 and the save for 6 still runs.
  written_ = generation;
  write_failure_.reset();
}

boost::asio::awaitable<void> Lockout::retry_save() {
  bool pending = false;
  {
    std::lock_guard lock(problem_mutex_);
    // With keep_row_ set a retry could only fail and log the same warning again.
    pending = write_failure_.has_value() && !keep_row_;
  }
  if (pending) co_await save_locks();
}

std::optional<std::string> Lockout::store_problem() const {
  std::lock_guard lock(problem_mutex_);
  // A failing write is told first; the start-up problem shows again once a write succeeds.
  if (write_failure_) return "cannot keep the account locks: " + *write_failure_;
  return unreadable_;
}

void Lockout::set_audit_sink(AuditSink sink) {
  std::lock_guard lock(audit_mutex_);
  audit_ = std::move(sink);
}

// Answers a copy, so the sink can be called without audit_mutex_ held.
Lockout::AuditSink Lockout::audit_sink() const {
  std::lock_guard lock(audit_mutex_);
  return audit_;
}

}  // namespace corvane::broker::lockout
