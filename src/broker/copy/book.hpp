#pragma once
// CopyBook: every copy group of the runtime, in the order they were made, kept as one
// JSON array in the settings row "copy.groups", with a change channel (the whole new
// list after every replacement, capacity 64) and a note channel (copy notes, 256).
//
// Group management is the only writer: `replace` stores the complete new list first and
// swaps it in only once stored, so what is in memory always matches what was last
// stored; on failure nothing changes and nothing is sent. Callers serialise replacements
// (the copy management lock). A stored row that does not read leaves the book empty and
// is set aside under "copy.groups.unreadable" (or "copy.groups.unreadable.<ns>" when
// that is taken) by the first replacement, before the row is written over; until then
// `store_problem` reports it.
//
// Threading: safe from any thread. The list is behind a read-write lock held only to
// copy or swap it; no operation waits while holding it. `load` and `replace` wait on the
// blocking pool.
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/broadcast.hpp"
#include "async/clock.hpp"
#include "broker/copy/model.hpp"
#include "store/store.hpp"

namespace corvane::broker::copy {

inline constexpr std::string_view kGroupsKey = "copy.groups";
inline constexpr std::string_view kUnreadableGroupsKey = "copy.groups.unreadable";
inline constexpr std::size_t kChangeCapacity = 64;
inline constexpr std::size_t kNoteCapacity = 256;

using GroupList = std::shared_ptr<const std::vector<CopyGroup>>;
using NotePtr = std::shared_ptr<const CopyNote>;

class CopyBook {
 public:
  // Without a store the list lives for the runtime's life.
  explicit CopyBook(std::vector<CopyGroup> groups = {});

  // Where the list is kept; call before `load`. The clock stamps a row set aside.
  void set_store(store::Store store, async::BlockingPool* pool, std::shared_ptr<async::Clock> clock);
  // Reads the row into the (empty) book. Never fails: a failed read ("cannot read the
  // copy groups") or a row that does not decode ("ignoring unreadable copy groups") is
  // logged as a warning and the book starts empty. Call once, before any tool runs.
  boost::asio::awaitable<void> load();

  std::vector<CopyGroup> groups() const;
  std::optional<CopyGroup> group(std::string_view id) const;
  // The first group that is on and led by the account.
  std::optional<CopyGroup> leader_group(const core::AccountId& account) const;
  // Whether the account leads or follows any group, on or off.
  bool involves(const core::AccountId& account) const;
  // "cg" and one more than the largest number among the ids "cg<u64>" ("cg+5" counts).
  std::string next_id() const;

  // Stores the complete new list, swaps it in and sends it on the change channel. The
  // error is the text for the caller: "cannot keep the copy groups: {}" for a store
  // failure.
  boost::asio::awaitable<std::expected<void, std::string>> replace(std::vector<CopyGroup> groups);

  async::Receiver<GroupList> subscribe_changes() const { return changes_.subscribe(); }
  async::Receiver<NotePtr> subscribe_notes() const { return notes_.subscribe(); }
  // Logs the note ("copy") and sends it; nobody listening is fine.
  void note(CopyNote note);

  // Why the stored groups are not safe now (a row that did not read and is not set aside
  // yet), or none.
  std::optional<std::string> store_problem() const;

 private:
  mutable std::shared_mutex mutex_;
  GroupList groups_;
  async::Sender<GroupList> changes_;
  async::Sender<NotePtr> notes_;

  std::optional<store::Store> store_;
  async::BlockingPool* pool_ = nullptr;
  std::shared_ptr<async::Clock> clock_;
  mutable std::mutex problem_mutex_;
  std::optional<std::string> unreadable_;  // why the stored row did not read
};

// The list's settings value and back; one bad group fails the whole list.
core::json::Value groups_value(const std::vector<CopyGroup>& groups);
std::expected<std::vector<CopyGroup>, std::string> read_groups(const core::json::Value& value);

}  // namespace corvane::broker::copy
