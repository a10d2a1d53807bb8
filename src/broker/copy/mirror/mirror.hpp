#pragma once
// CopyMirror: the copy-trading state of the order service, made once with it and held
// for the runtime's life: the copy book, the copy links (which follower orders copy
// which leader order), the groups' copy locks, the copy management lock, the orders
// the mirror itself placed in the last seconds, and the call observer through which
// follower actions are recorded as `orders.copy` calls.
//
// The links are kept in corvane.db and read back at start, so a leader's cancel or
// change after a restart still reaches its copies. The rest is memory only, and a
// restart loses it safely: pending legs (the legs stay where they were placed), fill
// notes (a note is not written), kept previews (an approval from before the restart
// then copies to nobody), recent own orders and sends of unknown fate (resync no longer
// waits on orders from before the restart, which show in the broker's orders).
//
// Locks: the management lock (one for all groups) and each group's copy lock are FIFO
// async mutexes that may be held across waits; when both are taken the management lock
// comes first. Every table has its own plain mutex, held only for one map or list
// operation, never across a wait and never two at once.
//
// Threading: safe from any thread.
#include <algorithm>
#include <atomic>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "async/mutex.hpp"
#include "async/task.hpp"
#include "broker/connection.hpp"
#include "broker/copy/book.hpp"
#include "broker/copy/sync/sync_store.hpp"
#include "broker/guarded.hpp"
#include "broker/market_port.hpp"
#include "broker/orders/leader_copies.hpp"
#include "broker/orders/order_road.hpp"
#include "core/json/value.hpp"
#include "core/origin.hpp"
#include "host/call_record.hpp"
#include "host/tool_error.hpp"
#include "store/copy_links_repo.hpp"

namespace corvane::broker::copy {

// Which follower orders are copies of which leader order; at most kMaxLeaderOrders
// leader orders, the oldest dropped first with all its copies. Beside them, per
// follower, the copies not yet seen finished (the candidates of `orphans`). Not locked
// itself: the mirror calls it under its links mutex.
class CopyLinks {
 public:
  static constexpr std::size_t kMaxLeaderOrders = 4096;
  struct Entry {
    core::AccountId leader_id;
    std::vector<std::pair<core::AccountId, core::OrderId>> copies;
    std::optional<core::ExactDecimal> leader_position;
    std::string group_id;       // the group that copied it; empty when not known
    core::Timestamp linked_at;  // when its first copy was recorded
  };
  // A follower's copy and the leader order it copies; since when the connections do not
  // know the copy, while they do not.
  struct OpenCopy {
    core::OrderId copy;
    core::OrderId leader_order;
    std::optional<async::MonoTime> unknown_since;
  };
  // How long an open copy the connections do not know stays a candidate: an account
  // still loading knows its orders by then, one long gone (a finished order no
  // connection kept over the restart) never will.
  static constexpr std::int64_t kUnknownCopySeconds = 300;

  // Records one copy; the leader order's entry is made (with its account, position,
  // group and time) when it has none yet, with room for `copies_expected` copies (a
  // fan-out knows how many followers it copies to, so its entry grows once, not follower
  // by follower). Answers the leader order whose entry the bound dropped, if any.
  std::optional<core::OrderId> add(const core::Order& leader, std::optional<core::ExactDecimal> leader_position,
                                   const core::AccountId& follower, const core::OrderId& follower_order,
                                   std::size_t copies_expected = 0, std::string_view group_id = {},
                                   core::Timestamp at = {});
  // The same from the ids, as kept links come back.
  std::optional<core::OrderId> add(const core::OrderId& leader_order, const core::AccountId& leader_account,
                                   std::optional<core::ExactDecimal> leader_position, const core::AccountId& follower,
                                   const core::OrderId& follower_order, std::size_t copies_expected,
                                   std::string_view group_id, core::Timestamp at);
  std::vector<core::OrderId> copies_of(const core::OrderId& leader_order, const core::AccountId& follower) const;
  // Every copy on the follower of any order of the leader account, entry by entry.
  std::vector<core::OrderId> copies_of_leader(const core::AccountId& leader, const core::AccountId& follower) const;
  std::optional<core::OrderId> leader_of(const core::AccountId& follower, const core::OrderId& follower_order) const;
  const Entry* entry(const core::OrderId& leader_order) const;
  std::size_t size() const { return order_.size(); }
  // The follower's copies of orders of the leader account not yet seen finished.
  std::vector<OpenCopy> open_copies(const core::AccountId& leader, const core::AccountId& follower) const;
  // After a look at the follower's open copies at `now`: those seen finished go, those
  // unknown to the connections go once unknown for kUnknownCopySeconds, and the others
  // are known again.
  void looked_at(const core::AccountId& follower, const std::vector<core::OrderId>& finished,
                 const std::vector<core::OrderId>& unknown, async::MonoTime now);

 private:
  std::deque<core::OrderId> order_;
  std::unordered_map<std::string, Entry> entries_;
  std::unordered_map<std::string, std::vector<OpenCopy>> open_;  // by follower account id
};

// The bracket legs of a follower entry that wait for the entry to fill, to be moved to
// the leader's distances from the follower's own fill.
struct PendingLegs {
  core::AccountId account_id;
  std::optional<core::OrderId> leader_order_id;
  std::optional<core::Price> leader_stop;
  std::optional<core::Price> leader_target;
  async::MonoTime registered_at{};
  std::optional<core::ExactDecimal> stop_distance;
  std::optional<core::ExactDecimal> target_distance;
  std::optional<core::ExactDecimal> tick_size;
  friend bool operator==(const PendingLegs&, const PendingLegs&) = default;
};

// A note to write once a copied leader order and its copies have filled: how each
// follower's fill stood against the leader's.
struct PendingFillNote {
  std::optional<core::ContractSpec> contract;
  std::string group_id;
  core::AccountId leader_id;
  std::string leader_name;
  core::OrderId leader_order_id;
  std::string order_words;
  std::vector<std::pair<std::string, core::OrderId>> followers;  // display name, order
  async::MonoTime created_at{};
  std::optional<async::MonoTime> leader_filled_at;
};

// The follower accounts a preview of a leader action listed, under the action's key.
struct KeptPreview {
  std::string key;
  std::vector<core::AccountId> accounts;
};

// The key of an action's preview: the SHA-256 (64 lower-case hex digits) of the
// canonical JSON of [tool name, input], so the same tool and input always meet again.
std::string copy_preview_key(std::string_view tool, const core::json::Value& input);

using orders::LeaderCall;

// Where finished calls go: published on `tool.calls` and queued for the audit table.
using CallObserver = std::function<void(const host::ToolCallRecord&)>;

class CopyMirror final : public orders::LeaderCopies {
 public:
  static constexpr std::int64_t kOwnOrderSeconds = 5;

  // `router`: the combined connection (order look-ups); `clock`: record times and the
  // monotonic age of own orders.
  CopyMirror(std::shared_ptr<CopyBook> book, std::shared_ptr<BrokerConnection> router,
             std::shared_ptr<async::Clock> clock);

  CopyBook& book() const { return *book_; }
  const std::shared_ptr<CopyBook>& book_handle() const { return book_; }
  const std::shared_ptr<async::Clock>& clock() const { return clock_; }
  // The combined connection the copy side reads positions, orders and accounts from.
  BrokerConnection& router() const { return *router_; }
  // Where the followers stand against their leaders (this run only).
  sync::CopySync& sync() const { return *sync_; }

  // ---- locks ----
  boost::asio::awaitable<async::AsyncMutex::Guard> lock_manage() { return manage_.lock(); }
  // The group's copy lock, made on first use.
  boost::asio::awaitable<async::AsyncMutex::Guard> lock_group(std::string_view group_id);

  // ---- contracts ----
  // The order road this mirror copies on: the order service that holds it as its leader
  // copies (and outlives it). Set once when the two are wired (broker/copying_orders.hpp);
  // none for a mirror made on its own.
  void set_road(orders::OrderRoad* road) { road_.store(road); }
  orders::OrderRoad* order_road() const { return road_.load(); }
  // The same where copying needs it: every copy of a leader's action and follower action.
  orders::OrderRoad& road() const;
  // The follower's contract for the leader's instrument text, as the follower's account
  // names it: for a follower that trades micros and a leader root of NQ, ES, YM, RTY, CL
  // or GC the micro of the same month and exchange (NQZ6.CME gives MNQZ6.CME), else the
  // leader's contract. Errors are the order service's, the follower's title in front.
  boost::asio::awaitable<std::expected<core::InstrumentId, host::ToolErrorInfo>> follower_contract(
      const CopyFollower& follower, std::string instrument);
  // Whether the text names one dated contract with its venue ("NQZ6.CME"): its follower
  // mapping never changes, so follower_contract keeps it in the copy sync's contract
  // cache. A root or a bare symbol names the front month, which rolls.
  static bool names_one_contract(std::string_view instrument);
  // What follower_contract answers at once for such a contract mapped before; none when
  // it was not (follower_contract then asks). Never waits: a caller that maps one leader
  // order for many followers spares each its own coroutine.
  std::optional<core::InstrumentId> kept_follower_contract(const CopyFollower& follower,
                                                           std::string_view instrument) const;

  // ---- links ----
  // `copies_expected`: see CopyLinks::add. With a link store, the copy goes on the list
  // that `keep_links` writes.
  void add_link(const core::Order& leader, std::optional<core::ExactDecimal> leader_position,
                const core::AccountId& follower, const core::OrderId& follower_order,
                std::size_t copies_expected = 0, std::string_view group_id = {});
  std::vector<core::OrderId> copies_of(const core::OrderId& leader_order, const core::AccountId& follower) const;
  std::vector<core::OrderId> copies_of_leader(const core::AccountId& leader, const core::AccountId& follower) const;
  std::optional<core::OrderId> leader_of(const core::AccountId& follower, const core::OrderId& follower_order) const;
  // The leader's position in the order's instrument when the order was first copied;
  // none when the links hold no entry for it or no position was kept.
  std::optional<core::ExactDecimal> linked_leader_position(const core::OrderId& leader_order) const;
  // Whether the follower order copies a leader order the router still has unfinished.
  bool is_live_copy(const core::AccountId& follower, const core::OrderId& follower_order) const;
  // The follower's unfinished copies of orders of the leader account that the router
  // shows cancelled, rejected or expired: copies left working with no leader order,
  // which can fill with nothing to follow. A leader order the router does not know is no
  // proof (its account may still be loading): its copies are not counted. Copies the
  // router shows finished stop being looked at, and so do copies it has not known for
  // CopyLinks::kUnknownCopySeconds.
  std::vector<core::Order> orphans(const core::AccountId& leader, const core::AccountId& follower);

  // ---- links kept across a restart ----
  // Where the links are kept (corvane.db, copy_links); call before `load_links`. Without
  // it the links live for the runtime's life.
  void set_link_store(store::Store store, async::BlockingPool* pool);
  // Reads the kept links (the newest kMaxLeaderOrders leader orders) into the links.
  // Never fails: a failed read is logged ("copy: links not read") and the links start
  // empty. Call once, before any tool runs.
  boost::asio::awaitable<void> load_links();
  // Writes the copies recorded and the leader orders dropped since the last write, in
  // one transaction; writes wait for each other, in order. A failure is logged ("copy:
  // links not kept") and those links live for this run only.
  boost::asio::awaitable<void> keep_links();

  // ---- pending legs ----
  static constexpr std::int64_t kPendingLegsSeconds = 8 * 3600;
  // Keeps the record under the follower entry's id (replacing one there).
  void register_pending_legs(const core::OrderId& entry, PendingLegs legs);
  // Takes the record out: whoever takes it first (the fill's event or a read of the
  // entry after registering) moves the legs, so they move once.
  std::optional<PendingLegs> take_pending_legs(const core::OrderId& entry);
  // Drops the records registered 8 hours or more ago.
  void purge_pending_legs();
  std::size_t pending_legs_count() const;
  // After the leader moved its unfilled entry from `before` to `after`: the leader leg
  // prices of its copies' pending records move by the same amount.
  void shift_pending_legs(const core::Order& before, const core::Order& after);

  // ---- kept previews ----
  static constexpr std::size_t kMaxKeptPreviews = 512;
  // Appends one entry (an empty list too: its approval then copies to nobody); the
  // oldest goes past 512.
  void keep_preview(std::string key, std::vector<core::AccountId> accounts);
  // The accounts of the newest entry with the key, none when no entry has it.
  std::optional<std::vector<core::AccountId>> kept_preview(std::string_view key) const;
  // The followers a call of `tool` on `input` may copy to: none without an approval
  // (every unpaused follower); with one, those its preview kept (empty when none is).
  std::optional<std::vector<core::AccountId>> covered_by_preview(const std::optional<std::string>& approval_id,
                                                                 std::string_view tool,
                                                                 const core::json::Value& input) const override;

  // ---- bracket legs (legs.cpp) ----
  // Moves the stop and target legs of a filled follower entry to the leader's distances
  // from the entry's own fill (tick-rounded, through the guarded exit change, price only);
  // each move is logged and written to the protection history. A leg that cannot move
  // stays; nothing retries it.
  boost::asio::awaitable<void> move_legs(core::OrderId entry, PendingLegs legs);
  // After a follower entry with moved bracket prices was placed: its legs move at once
  // when it filled; while it works the record waits in the pending legs, and the entry is
  // read again right after, so a fill that came in between is not missed (whoever takes
  // the record first moves the legs, once). A finished entry without a fill keeps none.
  boost::asio::awaitable<void> settle_legs(const core::Order& placed, PendingLegs legs);

  // ---- tasks (tasks.cpp) ----
  // Starts the order-event task (subscribed here, before it first runs), the tick task
  // and the copy sync task, in that order, on `executor`. They hold `self` (this mirror,
  // sharing the order service's ownership) weakly and end once it is gone; the
  // order-event task also when the event stream ends.
  std::vector<async::TaskHandle<void>> start_tasks(const boost::asio::any_io_executor& executor,
                                                   std::weak_ptr<CopyMirror> self);
  // One order update: a pending entry that filled has its legs moved in a task of their
  // own; one cancelled, rejected or expired drops its record; then the fill notes that
  // concern the order are checked. A second `filled`, or `filled` after `cancelled`,
  // finds no record and starts nothing.
  void on_order_event(const core::Order& order);
  // How many leg moves the order events started (tests).
  std::size_t leg_tasks_started() const { return leg_tasks_started_.load(); }

  // ---- fill notes (fill_notes.cpp) ----
  static constexpr std::int64_t kFillNoteWaitSeconds = 9;
  static constexpr std::int64_t kPendingNoteSeconds = 8 * 3600;
  // Appends one note (after a leader order was copied) and checks it at once.
  void add_fill_note(PendingFillNote note);
  // Checks the notes that concern the order (all of them without one); each finished
  // note is published on the copy notes once, after the list's lock is let go.
  void check_fill_notes(const std::optional<core::OrderId>& order);
  std::size_t pending_fill_notes_count() const;

  // ---- previews (previews.cpp) ----
  // The copy summary of a leader action's preview: keeps the unpaused followers of the
  // group the input's account leads under the preview's key (an empty list too), and,
  // when there are any, appends "and N accounts by copy" to the preview's restatement and
  // sets its `copies` {groupId, groupName, accounts, words}.
  boost::asio::awaitable<void> preview_copies(std::string_view tool, const core::json::Value& input,
                                              core::json::Value& preview);

  // ---- the order road's asks (leader_copies.cpp) ----
  std::optional<std::vector<core::AccountId>> followers_of(const core::AccountId& account) const override;
  boost::asio::awaitable<void> preview_copies(std::string_view tool, const core::json::Value& input,
                                              core::json::Value& preview, bool approving) override;
  orders::ToolFuture<orders::io::SubmitOutput> place(core::OrderRequest request,
                                                     std::optional<core::DraftId> draft, LeaderCall call) override;
  orders::ToolFuture<orders::io::OrderOutput> modify(orders::io::ModifyOrderInput input, LeaderCall call) override;
  orders::ToolFuture<orders::io::OrderOutput> cancel(orders::io::CancelOrderInput input, LeaderCall call) override;
  orders::ToolFuture<orders::io::CancelAllOutput> cancel_all(orders::io::CancelAllInput input,
                                                             LeaderCall call) override;
  orders::ToolFuture<orders::io::FlattenOutput> flatten(orders::io::AccountScopeInput input, LeaderCall call) override;
  orders::ToolFuture<orders::io::BreakevenStopOutput> breakeven(orders::io::BreakevenStopInput input,
                                                                LeaderCall call) override;
  orders::ToolFuture<orders::io::ReverseOutput> reverse(orders::io::ReverseInput input,
                                                        LeaderCall call) override;
  boost::asio::awaitable<std::vector<core::OrderId>> cancel_entries(core::AccountId account,
                                                                    std::vector<core::Order> entries,
                                                                    LeaderCall call) override;

  // ---- own orders ----
  // Notes an order the mirror just placed on a follower; drops entries 5 s old.
  void note_own_order(const core::OrderId& order);
  // The orders noted less than 5 whole seconds ago.
  std::set<std::string> recent_own_orders() const;

  // ---- sends whose fate is unknown ----
  static constexpr std::int64_t kUnknownSendSeconds = 60;
  // Keeps a follower order answered outcome_unknown by its client order id: until an
  // order with that id shows in the follower's orders, or 60 s pass, it may still arrive
  // (a plant that went away mid-send answers it later).
  void note_unknown_send(const core::AccountId& follower, const core::InstrumentId& instrument,
                         std::string client_order_id);
  // Whether such a send may still be on its way to the follower's contract, given the
  // follower's orders as read now; entries whose order shows, or 60 s old, are dropped.
  bool unknown_send_pending(const core::AccountId& follower, const core::InstrumentId& instrument,
                            const std::vector<core::Order>& orders);

  // ---- links after a restart ----
  // Links that were not kept (the store failed, or they came before it) are rebuilt once
  // after a start from the followers' copy client order ids (`client_id` of the leader
  // order, the follower and the part), which the broker keeps. True the first time only;
  // the caller then rebuilds.
  bool take_links_rebuild();

  // ---- follower calls ----
  // Replaces the observer; until one is set follower actions are not recorded.
  void set_call_observer(CallObserver observer);
  // Whether follower actions are recorded now (an observer is set): a caller whose
  // call input costs something to write writes it only then.
  bool records_calls() const;
  // Records one follower action as a finished `orders.copy` call: the input (wrapped as
  // {"input": value} unless an object) with accountId, copyOf, leaderAccountId and
  // groupId set; "Copied from {leader}: {text}" or "Not copied from {leader}: {message}".
  // Never fails.
  void record_follower_call(const LeaderCall& call, const CopyGroup& group, std::string_view leader_name,
                            const core::AccountId& follower, std::string_view copy_of, core::json::Value input,
                            const std::expected<std::string, host::ToolErrorInfo>& result) const;

 private:
  std::shared_ptr<CopyBook> book_;
  std::shared_ptr<BrokerConnection> router_;
  std::shared_ptr<async::Clock> clock_;
  std::shared_ptr<sync::CopySync> sync_ = std::make_shared<sync::CopySync>();
  std::atomic<orders::OrderRoad*> road_{nullptr};

  async::AsyncMutex manage_;
  mutable std::mutex group_locks_mutex_;
  std::unordered_map<std::string, std::shared_ptr<async::AsyncMutex>> group_locks_;

  mutable std::mutex links_mutex_;
  CopyLinks links_;
  // What keep_links writes next (under links_mutex_), gathered only with a link store.
  std::atomic<bool> keeps_links_{false};
  std::vector<store::CopyLinkRow> links_added_;
  std::vector<std::string> links_dropped_;
  std::optional<store::Store> link_store_;
  async::BlockingPool* link_pool_ = nullptr;
  async::AsyncMutex keep_links_;

  mutable std::mutex legs_mutex_;
  std::unordered_map<std::string, PendingLegs> pending_legs_;

  mutable std::mutex previews_mutex_;
  std::deque<KeptPreview> previews_;

  mutable std::mutex own_mutex_;
  std::deque<std::pair<core::OrderId, async::MonoTime>> own_orders_;

  struct UnknownSend {
    core::AccountId account;
    core::InstrumentId instrument;
    std::string client_order_id;
    async::MonoTime at{};
  };
  mutable std::mutex unknown_mutex_;
  std::vector<UnknownSend> unknown_sends_;
  std::atomic<bool> links_rebuilt_{false};

  mutable std::shared_mutex observer_mutex_;
  std::shared_ptr<const CallObserver> observer_;

  // Set once by start_tasks: where leg tasks run, and the handle they hold while running.
  mutable std::mutex tasks_mutex_;
  std::optional<boost::asio::any_io_executor> executor_;
  std::weak_ptr<CopyMirror> owner_;
  std::atomic<std::size_t> leg_tasks_started_{0};

  // A pending note with the hashes of the orders it concerns (the leader's and each
  // follower's), sorted: an order update looks up those of a note before it compares ids,
  // so the notes an update does not concern cost it no walk through their followers.
  struct KeptFillNote {
    PendingFillNote note;
    std::vector<std::size_t> order_hashes;
    bool may_concern(std::size_t order_hash) const {
      return std::binary_search(order_hashes.begin(), order_hashes.end(), order_hash);
    }
  };
  mutable std::mutex notes_mutex_;
  std::vector<KeptFillNote> pending_fill_notes_;
};

}  // namespace corvane::broker::copy
