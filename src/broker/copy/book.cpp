/*
 * Keeps the list of copy groups in memory and in one settings row. `load` fills the list from the
 * row through `load_row`; `replace` sends the full new list through `run_save` on the blocking
 * pool, then swaps the shared pointer under `mutex_` and broadcasts it. When the row does not
 * decode, `load` leaves the reason in `unreadable_`, under its own mutex, and the next `replace`
 * passes it to `set_aside` before the row is overwritten. Readers copy what they need out of the
 * current list, and `set_store` has to come before `load`.
 */
#include "broker/copy/book.hpp"

#include <charconv>
#include <exception>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/json/json.hpp"
#include "store/settings_repo.hpp"

namespace corvane::broker::copy {

namespace json = core::json;

namespace {

// Looked up at each call, so a logger registered later is picked up; until then the default logger
// serves.
std::shared_ptr<spdlog::logger> copy_log() {
  auto l = spdlog::get("corvane_broker::copy");
  return l ? l : spdlog::default_logger();
}

// What the start-up read found.
struct LoadResult {
  // Filled only when both fields below are empty. All three empty means that there is no row yet
  // or that it holds an empty list, and neither is a problem.
  std::vector<CopyGroup> groups;
  std::optional<std::string> failure;     // the store could not be read
  std::optional<std::string> unreadable;  // the row did not decode
};

LoadResult load_row(const store::Store& store) {
  store::SettingsRepo repo(store);
  LoadResult out;
  auto got = repo.get(kGroupsKey);
  if (!got) {
    // A row that is no JSON at all is unreadable like one that is no list of groups.
    if (got.error().is<store::StoreError::Json>()) {
      // Kept apart from `failure` because only this reason makes the next `replace` set the row
      // aside.
      out.unreadable = got.error().to_string();
    } else {
      out.failure = got.error().to_string();
    }
    return out;
  }
  // `got` has two layers: the outer one says whether the read worked, the inner one whether the
  // row exists.
  if (!*got) return out;
  auto read = read_groups(**got);
  if (!read) {
    out.unreadable = read.error();
    return out;
  }
  out.groups = std::move(*read);
  return out;
}

// Copies the stored row, as it stands, under the first free key of the unreadable keys.
store::StoreResult<void> set_aside(const store::Store& store, const std::string& why, std::int64_t now_ns) {
  store::SettingsRepo repo(store);
  // Filled only when the callback below found a row, which is how the error branch tells a missing
  // row from other conflicts.
  std::optional<std::string> raw;
  // Reads the stored text and writes it back unchanged.
  auto kept = repo.update_text(kGroupsKey, now_ns, [&](std::optional<std::string_view> stored)
                                                       -> store::StoreResult<std::string> {
    if (!stored) return std::unexpected(store::StoreError(store::StoreError::Conflict{}));
    raw = std::string(*stored);
    return std::string(*stored);
  });
  if (!kept) {
    // The row went away meanwhile: nothing is left to lose.
    if (!raw && kept.error().is<store::StoreError::Conflict>()) return {};
    return std::unexpected(std::move(kept.error()));
  }
  // The old text goes in as a JSON string, not as a parsed value, since it may not be JSON at all.
  json::Object aside{{"error", json::Value(why)}, {"text", json::Value(*raw)}};
  const auto text = json::to_text(json::Value(std::move(aside)));
  store::StoreResult<void> put;
  // The plain key is tried first, then one with the time: with `now_ns` 1700 that is
  // "copy.groups.unreadable.1700". Any error on the first key leads to the second, and the error
  // of the last attempt is what the caller gets.
  for (const auto& key : {std::string(kUnreadableGroupsKey), fmt::format("{}.{}", kUnreadableGroupsKey, now_ns)}) {
    put = repo.update_text(key, now_ns, [&](std::optional<std::string_view> stored) -> store::StoreResult<std::string> {
      // An occupied key is refused, so a row set aside earlier is not written over.
      if (stored) return std::unexpected(store::StoreError(store::StoreError::Conflict{}));
      return text;
    });
    if (put) return {};
  }
  return put;
}

// Becomes the time of the whole row: updates at 5, 9 and 7 give 9, an empty list gives 0.
std::int64_t newest_update(const std::vector<CopyGroup>& groups) {
  std::int64_t out = 0;
  for (const auto& g : groups) out = std::max(out, g.updated_at.ns);
  return out;
}

// The outcome of one save on the pool: the error text, empty on success.
struct SaveJob {
  // The job owns everything it needs, so the pool thread touches no member of the book.
  store::Store store;
  json::Value value;
  std::int64_t updated_at = 0;
  std::optional<std::string> aside_reason;
  std::int64_t now_ns = 0;
};

// Setting aside comes first because `put` overwrites the row that holds the unreadable text. If
// that step fails, the save ends there with the row as it was.
std::optional<std::string> run_save(const SaveJob& job) {
  if (job.aside_reason) {
    if (auto aside = set_aside(job.store, *job.aside_reason, job.now_ns); !aside)
      return fmt::format("cannot keep the copy groups: the unreadable stored groups could not be set aside ({})",
                         aside.error().to_string());
  }
  store::SettingsRepo repo(job.store);
  if (auto put = repo.put(kGroupsKey, job.value, job.updated_at); !put)
    return fmt::format("cannot keep the copy groups: {}", put.error().to_string());
  return std::nullopt;
}

}  // namespace

json::Value groups_value(const std::vector<CopyGroup>& groups) { return json::to_value(groups); }

std::expected<std::vector<CopyGroup>, std::string> read_groups(const json::Value& value) {
  auto read = json::from_value<std::vector<CopyGroup>>(value);
  if (!read) return std::unexpected(read.error().to_string());
  return std::move(*read);
}

// `groups_` points to a list from the start, even an empty one, so readers dereference it without
// a check. Only the sending ends of the channels are kept; receivers come from the subscribe
// methods.
CopyBook::CopyBook(std::vector<CopyGroup> groups)
    : groups_(std::make_shared<const std::vector<CopyGroup>>(std::move(groups))),
      changes_(async::make_broadcast<GroupList>(kChangeCapacity).first),
      notes_(async::make_broadcast<NotePtr>(kNoteCapacity).first) {}

// No lock guards these three members, so they must be set before other threads use the book. The
// pool is not owned and has to outlive each `load` and `replace`.
void CopyBook::set_store(store::Store store, async::BlockingPool* pool, std::shared_ptr<async::Clock> clock) {
  store_ = std::move(store);
  pool_ = pool;
  clock_ = std::move(clock);
}

boost::asio::awaitable<void> CopyBook::load() {
  if (!store_ || !pool_) co_return;
  auto job = std::make_shared<const store::Store>(*store_);
  auto read = [job] { return load_row(*job); };
  LoadResult loaded;
  // An exception out of the await ends as a warning, so start-up goes on with the list unchanged.
  try {
    loaded = co_await async::spawn_blocking(*pool_, std::move(read));
  } catch (const std::exception& e) {
    copy_log()->warn("cannot read the copy groups error={}", e.what());
    co_return;
  }
  if (loaded.failure) {
    copy_log()->warn("cannot read the copy groups error={}", *loaded.failure);
    co_return;
  }
  if (loaded.unreadable) {
    copy_log()->warn("ignoring unreadable copy groups error={}", *loaded.unreadable);
    std::lock_guard lock(problem_mutex_);
    unreadable_ = loaded.unreadable;
    co_return;
  }
  // Built before the lock is taken, so the lock covers just the pointer assignment.
  auto list = std::make_shared<const std::vector<CopyGroup>>(std::move(loaded.groups));
  std::unique_lock lock(mutex_);
  groups_ = std::move(list);
}

std::vector<CopyGroup> CopyBook::groups() const {
  std::shared_lock lock(mutex_);
  return *groups_;
}

std::optional<CopyGroup> CopyBook::group(std::string_view id) const {
  std::shared_lock lock(mutex_);
  for (const auto& g : *groups_)
    if (g.id == id) return g;
  return std::nullopt;
}

std::optional<CopyGroup> CopyBook::leader_group(const core::AccountId& account) const {
  std::shared_lock lock(mutex_);
  for (const auto& g : *groups_)
    if (g.enabled && g.leader_id == account) return g;
  return std::nullopt;
}

bool CopyBook::involves(const core::AccountId& account) const {
  std::shared_lock lock(mutex_);
  for (const auto& g : *groups_) {
    if (g.leader_id == account) return true;
    for (const auto& f : g.followers)
      if (f.account_id == account.text()) return true;
  }
  return false;
}

// Ids "cg2", "cg+5" and "cgx" give "cg6": the last has no number and is passed over.
std::string CopyBook::next_id() const {
  std::optional<std::uint64_t> largest;
  std::shared_lock lock(mutex_);
  for (const auto& g : *groups_) {
    std::string_view id = g.id;
    if (id.size() <= 2 || !id.starts_with("cg")) continue;
    auto rest = id.substr(2);
    // `std::from_chars` accepts no plus sign, so one is dropped by hand. The digit check after it
    // turns away "cg+", "cg++5" and "cg-3".
    if (rest.front() == '+') rest.remove_prefix(1);
    if (rest.empty() || rest.front() < '0' || rest.front() > '9') continue;
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
    // Skips ids with text after the number, such as "cg12a", and numbers too large for 64 bits.
    if (ec != std::errc() || end != rest.data() + rest.size()) continue;
    if (!largest || n > *largest) largest = n;
  }
  if (!largest) return "cg1";
  return fmt::format("cg{}", *largest + 1);
}

boost::asio::awaitable<std::expected<void, std::string>> CopyBook::replace(std::vector<CopyGroup> groups) {
  if (store_ && pool_) {
    // Encoding happens first, so a list that cannot be written fails before the store or the list
    // in memory is touched.
    auto value = json::write_value(groups);
    if (!value) co_return std::unexpected(value.error().to_string());
    // Copied under the lock and used after it is released, so the mutex is not held across the
    // await.
    std::optional<std::string> aside;
    {
      std::lock_guard lock(problem_mutex_);
      aside = unreadable_;
    }
    auto job = std::make_shared<const SaveJob>(
        SaveJob{*store_, std::move(*value), newest_update(groups), aside, clock_ ? clock_->utc_now().ns : newest_update(groups)});
    auto save = [job] { return run_save(*job); };
    std::optional<std::string> failed;
    try {
      failed = co_await async::spawn_blocking(*pool_, std::move(save));
    } catch (const std::exception& e) {
      failed = std::string(e.what());
    }
    if (failed) co_return std::unexpected(std::move(*failed));
    // Cleared only after a successful save; after a failed one the reason stays and the next call
    // tries again to set the row aside.
    if (aside) {
      std::lock_guard lock(problem_mutex_);
      unreadable_.reset();
    }
  }
  auto list = std::make_shared<const std::vector<CopyGroup>>(std::move(groups));
  {
    std::unique_lock lock(mutex_);
    // The pointer is copied, not moved, because the same list is sent below, after the lock is
    // released.
    groups_ = list;
  }
  changes_.send(std::move(list));
  co_return std::expected<void, std::string>{};
}

void CopyBook::note(CopyNote note) {
  // Logged before the send, which moves the note's contents away.
  copy_log()->info("copy group={} title={}", note.group_id, note.title);
  notes_.send(std::make_shared<const CopyNote>(std::move(note)));
}

std::optional<std::string> CopyBook::store_problem() const {
  std::lock_guard lock(problem_mutex_);
  if (!unreadable_) return std::nullopt;
  return fmt::format(
      "the stored copy groups did not read ({}); they are set aside under {} at the next change of a group",
      *unreadable_, kUnreadableGroupsKey);
}

}  // namespace corvane::broker::copy
