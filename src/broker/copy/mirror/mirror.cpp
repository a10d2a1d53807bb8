/*
 * Keeps in memory which follower orders copy which leader order, beside shorter-lived tables for
 * bracket legs waiting on a fill, kept previews, orders just placed and sends of unknown outcome,
 * and turns a follower's action into a tool call record. The mirror's methods lock one table, do
 * their work on it and hand back copies, so router look-ups and store writes run with no table
 * locked. A new link enters the link table and, when a store is set, a list that the next
 * keep_links writes out; load_links feeds stored rows straight into the table. Ages are measured
 * on the monotonic clock, link and record times in UTC. set_link_store has to come before
 * load_links, which returns at once without a store.
 */
#include "broker/copy/mirror/mirror.hpp"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/generated_id.hpp"
#include "core/json/canonical.hpp"

namespace corvane::broker::copy {

namespace json = core::json;

namespace {
std::shared_ptr<spdlog::logger> copy_log() {
  // spdlog answers null for a name nobody registered, so the default logger stands in and callers
  // can use the result unchecked.
  auto l = spdlog::get("corvane_broker::copy");
  return l ? l : spdlog::default_logger();
}
}  // namespace

// ---- links ----

std::optional<core::OrderId> CopyLinks::add(const core::Order& leader,
                                            std::optional<core::ExactDecimal> leader_position,
                                            const core::AccountId& follower, const core::OrderId& follower_order,
                                            std::size_t copies_expected, std::string_view group_id,
                                            core::Timestamp at) {
  return add(leader.id, leader.request.account_id, std::move(leader_position), follower, follower_order,
             copies_expected, group_id, at);
}

std::optional<core::OrderId> CopyLinks::add(const core::OrderId& leader_order, const core::AccountId& leader_account,
                                            std::optional<core::ExactDecimal> leader_position,
                                            const core::AccountId& follower, const core::OrderId& follower_order,
                                            std::size_t copies_expected, std::string_view group_id,
                                            core::Timestamp at) {
  // Only the first copy of a leader order sets the entry's account, position, group and time;
  // later calls add their copy and their other arguments are ignored. That keeps leader_position
  // the position at the first copy, even if the leader's position has changed since.
  auto [it, fresh] = entries_.try_emplace(leader_order.text());
  if (fresh) {
    it->second.leader_id = leader_account;
    it->second.leader_position = std::move(leader_position);
    it->second.copies.reserve(copies_expected);
    it->second.group_id = std::string(group_id);
    it->second.linked_at = at;
    // order_ and entries_ stay in step: one element here for each key there, oldest first. The
    // bound below and the walks that use entries_.at rely on it; a key missing from entries_ would
    // make at() throw.
    order_.push_back(leader_order);
  }
  it->second.copies.emplace_back(follower, follower_order);
  // The same copy goes into a second index by follower, so orphans looks only at copies that may
  // still be working instead of walking each leader order kept.
  open_[follower.text()].push_back(OpenCopy{follower_order, leader_order});
  std::optional<core::OrderId> dropped;
  // A call adds at most one leader order, so at most one is dropped: the 4097th pushes out the
  // first. The new one sits at the back and is not the one to go.
  while (order_.size() > kMaxLeaderOrders) {
    auto gone = entries_.find(order_.front().text());
    for (const auto& [account, copy] : gone->second.copies) {
      auto open = open_.find(account.text());
      // A follower can hold several copies of one leader order. The first pass removes them
      // together, and perhaps the follower's whole list, so a later pass for the same account may
      // find nothing left.
      if (open == open_.end()) continue;
      std::erase_if(open->second, [&](const OpenCopy& c) { return c.leader_order == order_.front(); });
      if (open->second.empty()) open_.erase(open);
    }
    // order_.front() is the key the steps above compare with, so it is moved out only after the
    // open copies and the entry are gone.
    entries_.erase(gone);
    dropped = std::move(order_.front());
    order_.pop_front();
  }
  return dropped;
}

std::vector<CopyLinks::OpenCopy> CopyLinks::open_copies(const core::AccountId& leader,
                                                        const core::AccountId& follower) const {
  std::vector<OpenCopy> out;
  auto it = open_.find(follower.text());
  if (it == open_.end()) return out;
  for (const auto& c : it->second) {
    // An open copy does not name the leader's account, so the account is read from the leader
    // order's entry.
    auto e = entries_.find(c.leader_order.text());
    if (e != entries_.end() && e->second.leader_id == leader) out.push_back(c);
  }
  return out;
}

void CopyLinks::looked_at(const core::AccountId& follower, const std::vector<core::OrderId>& finished,
                          const std::vector<core::OrderId>& unknown, async::MonoTime now) {
  auto it = open_.find(follower.text());
  if (it == open_.end()) return;
  std::unordered_set<std::string_view> ended, not_known;
  for (const auto& id : finished) ended.insert(id.text());
  for (const auto& id : unknown) not_known.insert(id.text());
  // A copy in neither list counts as known. That covers one linked between the caller's snapshot
  // and this call: it stays, with no unknown time running.
  std::erase_if(it->second, [&](OpenCopy& c) {
    if (ended.contains(c.copy.text())) return true;
    if (!not_known.contains(c.copy.text())) {
      // Being known once clears the time, so only an unbroken stretch of unknown looks adds up to
      // the limit.
      c.unknown_since.reset();
      return false;
    }
    if (!c.unknown_since) c.unknown_since = now;
    // The first unknown look only starts the time. With 300 seconds, a copy first unknown at
    // second 10 stays at a look at second 309 and goes at one at second 310. Time alone removes
    // nothing; it takes another look.
    return now >= *c.unknown_since + std::chrono::seconds(kUnknownCopySeconds);
  });
  if (it->second.empty()) open_.erase(it);
}

std::vector<core::OrderId> CopyLinks::copies_of(const core::OrderId& leader_order,
                                                const core::AccountId& follower) const {
  std::vector<core::OrderId> out;
  auto it = entries_.find(leader_order.text());
  if (it == entries_.end()) return out;
  for (const auto& [account, order] : it->second.copies)
    if (account == follower) out.push_back(order);
  return out;
}

std::vector<core::OrderId> CopyLinks::copies_of_leader(const core::AccountId& leader,
                                                       const core::AccountId& follower) const {
  std::vector<core::OrderId> out;
  // Entry by entry, in the order the leader orders were first copied.
  for (const auto& id : order_) {
    const auto& e = entries_.at(id.text());
    if (e.leader_id != leader) continue;
    for (const auto& [account, order] : e.copies)
      if (account == follower) out.push_back(order);
  }
  return out;
}

// There is no index from follower order to leader order, so this walks the entries oldest first
// and compares each copy; the cost grows with the number of links kept.
std::optional<core::OrderId> CopyLinks::leader_of(const core::AccountId& follower,
                                                  const core::OrderId& follower_order) const {
  for (const auto& id : order_) {
    const auto& e = entries_.at(id.text());
    for (const auto& [account, order] : e.copies)
      if (account == follower && order == follower_order) return id;
  }
  return std::nullopt;
}

// The pointer leads into the map and is good only until the entry is dropped by a later add, so
// the mirror reads through it while it still holds the links mutex.
const CopyLinks::Entry* CopyLinks::entry(const core::OrderId& leader_order) const {
  auto it = entries_.find(leader_order.text());
  return it == entries_.end() ? nullptr : &it->second;
}

std::string copy_preview_key(std::string_view tool, const json::Value& input) {
  // A two-element array keeps the tool name apart from the input, so the same input under two
  // tools gives two keys.
  json::Value::Array pair{json::Value(std::string(tool)), input};
  return json::canonical_json_sha256(json::Value(std::move(pair)));
}

// ---- the mirror ----

CopyMirror::CopyMirror(std::shared_ptr<CopyBook> book, std::shared_ptr<BrokerConnection> router,
                       std::shared_ptr<async::Clock> clock)
    : book_(std::move(book)), router_(std::move(router)), clock_(std::move(clock)) {}

boost::asio::awaitable<async::AsyncMutex::Guard> CopyMirror::lock_group(std::string_view group_id) {
  std::shared_ptr<async::AsyncMutex> lock;
  {
    // The plain mutex covers only the look-up of the slot and is released before the wait below.
    // Two first callers for one group therefore get the same lock, and no thread sleeps on the map
    // while a copy runs.
    std::lock_guard guard(group_locks_mutex_);
    auto& slot = group_locks_[std::string(group_id)];
    if (!slot) slot = std::make_shared<async::AsyncMutex>();
    lock = slot;
  }
  // The shared handle keeps the lock alive while its guard is held.
  co_return co_await lock->lock();
}

void CopyMirror::add_link(const core::Order& leader, std::optional<core::ExactDecimal> leader_position,
                          const core::AccountId& follower, const core::OrderId& follower_order,
                          std::size_t copies_expected, std::string_view group_id) {
  const auto now = clock_->utc_now();
  // Pairs with the release store in set_link_store: a thread that sees true here also sees the
  // store and pool set before it.
  const bool keeps = keeps_links_.load(std::memory_order_acquire);
  std::lock_guard lock(links_mutex_);
  auto dropped = links_.add(leader, std::move(leader_position), follower, follower_order, copies_expected, group_id,
                            now);
  // Without a store nothing empties the two lists, so nothing is put on them.
  if (!keeps) return;
  // The row carries the entry as it was made with its first copy.
  const auto* entry = links_.entry(leader.id);
  if (entry) {
    store::CopyLinkRow row;
    row.leader_order = leader.id.text();
    row.group_id = entry->group_id;
    row.leader_account = entry->leader_id.text();
    if (entry->leader_position) row.leader_position = entry->leader_position->to_string();
    row.follower_account = follower.text();
    row.follower_order = follower_order.text();
    row.linked_at = entry->linked_at.ns;
    links_added_.push_back(std::move(row));
  }
  if (dropped) links_dropped_.push_back(dropped->text());
}

std::vector<core::OrderId> CopyMirror::copies_of(const core::OrderId& leader_order,
                                                 const core::AccountId& follower) const {
  std::lock_guard lock(links_mutex_);
  return links_.copies_of(leader_order, follower);
}

std::optional<core::ExactDecimal> CopyMirror::linked_leader_position(const core::OrderId& leader_order) const {
  std::lock_guard lock(links_mutex_);
  const auto* e = links_.entry(leader_order);
  // The position is copied out under the lock; a pointer to the entry could be left dangling by
  // the next add_link.
  return e ? e->leader_position : std::nullopt;
}

std::vector<core::OrderId> CopyMirror::copies_of_leader(const core::AccountId& leader,
                                                        const core::AccountId& follower) const {
  std::lock_guard lock(links_mutex_);
  return links_.copies_of_leader(leader, follower);
}

std::optional<core::OrderId> CopyMirror::leader_of(const core::AccountId& follower,
                                                   const core::OrderId& follower_order) const {
  std::lock_guard lock(links_mutex_);
  return links_.leader_of(follower, follower_order);
}

// The status asked for is the leader order's, not the copy's own: a working copy of a finished
// leader order answers false, and so does one whose leader order the router does not know.
bool CopyMirror::is_live_copy(const core::AccountId& follower, const core::OrderId& follower_order) const {
  auto leader = leader_of(follower, follower_order);
  if (!leader || !router_) return false;
  auto order = router_->order(*leader);
  return order && core::is_live(order->status);
}

std::vector<core::Order> CopyMirror::orphans(const core::AccountId& leader, const core::AccountId& follower) {
  std::vector<core::Order> out;
  if (!router_) return out;
  std::vector<CopyLinks::OpenCopy> open;
  {
    // Works in three steps: copy the candidates under the lock, ask the router without it, then
    // lock again to report what was seen. Links may change in between, which looked_at allows for.
    std::lock_guard lock(links_mutex_);
    open = links_.open_copies(leader, follower);
  }
  if (open.empty()) return out;
  std::vector<core::OrderId> finished, unknown;
  for (const auto& c : open) {
    auto copy = router_->order(c.copy);
    if (!copy) {
      unknown.push_back(c.copy);  // not loaded yet, or long gone
      continue;
    }
    if (!core::is_live(copy->status)) {
      finished.push_back(c.copy);
      continue;
    }
    auto led = router_->order(c.leader_order);
    // The copy is live, so it is in neither list and remains a candidate; a later call decides
    // once the router knows the leader order.
    if (!led) continue;
    using S = core::OrderStatus;
    // A filled leader order does not count: its copy may rightly still be working towards its own
    // fill. A copy returned here stays a candidate and is returned again by later calls until it
    // is seen finished.
    if (led->status == S::cancelled || led->status == S::rejected || led->status == S::expired)
      out.push_back(std::move(*copy));
  }
  const auto now = clock_->now();
  std::lock_guard lock(links_mutex_);
  links_.looked_at(follower, finished, unknown, now);
  return out;
}

void CopyMirror::set_link_store(store::Store store, async::BlockingPool* pool) {
  link_store_ = std::move(store);
  link_pool_ = pool;
  // Set last, with release, so that a thread that reads true finds the store and pool in place. A
  // null pool leaves keeping off.
  keeps_links_.store(pool != nullptr, std::memory_order_release);
}

boost::asio::awaitable<void> CopyMirror::load_links() {
  if (!link_store_ || !link_pool_) co_return;
  // The work runs on a pool thread, so it carries its own copy of the store handle and touches
  // nothing of the mirror.
  auto work = [store = *link_store_] { return store::CopyLinksRepo(store).newest(CopyLinks::kMaxLeaderOrders); };
  auto rows = co_await async::spawn_blocking(*link_pool_, std::move(work));
  if (!rows) {
    copy_log()->warn("copy: links not read; a leader's cancel or change of an order from before the start does not "
                     "reach its copies error={}",
                     rows.error().to_string());
    co_return;
  }
  std::size_t copies = 0;
  std::size_t leader_orders = 0;
  {
    std::lock_guard lock(links_mutex_);
    for (const auto& row : *rows) {
      std::optional<core::ExactDecimal> position;
      // A missing position and one that does not parse are treated alike: the link is kept without
      // a position, so cancels and changes still reach the copy.
      if (row.leader_position)
        if (auto read = core::parse_decimal_text(*row.leader_position)) position = *read;
      // Goes to the table directly, not through add_link, which would queue rows just read to be
      // written again. The order of the rows becomes the order of age: the leader order read first
      // is the first one dropped at the bound.
      links_.add(core::OrderId(row.leader_order), core::AccountId(row.leader_account), std::move(position),
                 core::AccountId(row.follower_account), core::OrderId(row.follower_order), 0, row.group_id,
                 core::Timestamp{row.linked_at});
      ++copies;
    }
    leader_orders = links_.size();
  }
  if (copies > 0) copy_log()->info("copy links read back leader_orders={} copies={}", leader_orders, copies);
}

boost::asio::awaitable<void> CopyMirror::keep_links() {
  if (!keeps_links_.load(std::memory_order_acquire)) co_return;
  // Writes in the order their copies were recorded: one at a time.
  auto turn = co_await keep_links_.lock();
  std::vector<store::CopyLinkRow> added;
  std::vector<std::string> dropped;
  {
    std::lock_guard lock(links_mutex_);
    // Swapping empties the lists in one short step, so new copies can be linked while the store
    // writes. A call that waited its turn may find its rows already written by the one before and
    // returns below. Rows taken here are not put back if the write fails.
    added.swap(links_added_);
    dropped.swap(links_dropped_);
  }
  if (added.empty() && dropped.empty()) co_return;
  auto work = [store = *link_store_, added = std::move(added), dropped = std::move(dropped)] {
    return store::CopyLinksRepo(store).apply(added, dropped);
  };
  auto kept = co_await async::spawn_blocking(*link_pool_, std::move(work));
  if (!kept) copy_log()->warn("copy: links not kept; they last for this run only error={}", kept.error().to_string());
}


namespace {
bool younger_than(async::MonoTime noted, async::MonoTime now, std::int64_t seconds) {
  // A moment ahead of the clock has no age yet: it stays.
  if (noted > now) return true;
  // The age is cut to whole seconds: with a limit of 5, an entry 4.9 seconds old counts as 4 and
  // is still young, one of 5.0 seconds is not.
  return std::chrono::duration_cast<std::chrono::seconds>(now - noted).count() < seconds;
}
}  // namespace

void CopyMirror::register_pending_legs(const core::OrderId& entry, PendingLegs legs) {
  std::lock_guard lock(legs_mutex_);
  pending_legs_.insert_or_assign(entry.text(), std::move(legs));
}

std::optional<PendingLegs> CopyMirror::take_pending_legs(const core::OrderId& entry) {
  std::lock_guard lock(legs_mutex_);
  auto it = pending_legs_.find(entry.text());
  if (it == pending_legs_.end()) return std::nullopt;
  // Finding, moving out and erasing happen under one lock, so of two callers racing for the same
  // entry only one gets the record.
  auto out = std::move(it->second);
  pending_legs_.erase(it);
  return out;
}

void CopyMirror::purge_pending_legs() {
  const auto now = clock_->now();
  std::lock_guard lock(legs_mutex_);
  std::erase_if(pending_legs_, [&](const auto& entry) {
    return !younger_than(entry.second.registered_at, now, kPendingLegsSeconds);
  });
}

std::size_t CopyMirror::pending_legs_count() const {
  std::lock_guard lock(legs_mutex_);
  return pending_legs_.size();
}

void CopyMirror::shift_pending_legs(const core::Order& before, const core::Order& after) {
  // Only an entry that has not filled carries its copies' legs along.
  if (before.role != core::OrderRole::entry || !before.filled_qty.is_zero()) return;
  // The limit price goes before the stop price, so for an entry with both, it is the limit's move
  // that carries the legs.
  const auto price_of = [](const core::Order& o) -> std::optional<core::ExactDecimal> {
    if (o.request.limit_price) return *o.request.limit_price;
    if (o.request.stop_price) return *o.request.stop_price;
    return std::nullopt;
  };
  const auto from = price_of(before);
  const auto to = price_of(after);
  if (!from || !to) return;
  // Example: the leader's limit goes from 100 to 102, so the move is 2; a leader stop of 95
  // becomes 97 and a target of 110 becomes 112. When the difference cannot be computed the records
  // stay as they are.
  const auto moved = to->checked_sub(*from);
  if (!moved || moved->is_zero()) return;
  const auto shift = [&](std::optional<core::Price>& leg) {
    if (!leg) return;
    // A leg whose new price cannot be computed keeps its old one.
    if (auto next = leg->checked_add(*moved)) leg = core::Price(*next);
  };
  std::lock_guard lock(legs_mutex_);
  // Records are keyed by the follower's entry, so finding one leader order's copies takes a walk
  // over the whole table. The distances and registered_at are left alone: a shift does not extend
  // a record's eight hours.
  for (auto& [id, legs] : pending_legs_) {
    if (legs.leader_order_id != before.id) continue;
    shift(legs.leader_stop);
    shift(legs.leader_target);
  }
}

void CopyMirror::keep_preview(std::string key, std::vector<core::AccountId> accounts) {
  std::lock_guard lock(previews_mutex_);
  previews_.push_back(KeptPreview{std::move(key), std::move(accounts)});
  while (previews_.size() > kMaxKeptPreviews) previews_.pop_front();
}

std::optional<std::vector<core::AccountId>> CopyMirror::kept_preview(std::string_view key) const {
  std::lock_guard lock(previews_mutex_);
  // The same action previewed twice leaves two entries with one key; reading from the back finds
  // the latest. An entry with an empty list is still an answer, different from no entry at all.
  for (auto it = previews_.rbegin(); it != previews_.rend(); ++it)
    if (it->key == key) return it->accounts;
  return std::nullopt;
}

void CopyMirror::note_own_order(const core::OrderId& order) {
  const auto now = clock_->now();
  std::lock_guard lock(own_mutex_);
  // Entries are added in about the order of their times, so dropping from the front until the
  // first young one is enough. The clock is read before the lock, so two threads can add slightly
  // out of order; recent_own_orders therefore checks each entry's age itself.
  while (!own_orders_.empty() && !younger_than(own_orders_.front().second, now, kOwnOrderSeconds))
    own_orders_.pop_front();
  own_orders_.emplace_back(order, now);
}

std::set<std::string> CopyMirror::recent_own_orders() const {
  const auto now = clock_->now();
  std::set<std::string> out;
  std::lock_guard lock(own_mutex_);
  for (const auto& [id, at] : own_orders_)
    if (younger_than(at, now, kOwnOrderSeconds)) out.insert(id.text());
  return out;
}

void CopyMirror::note_unknown_send(const core::AccountId& follower, const core::InstrumentId& instrument,
                                   std::string client_order_id) {
  const auto now = clock_->now();
  std::lock_guard lock(unknown_mutex_);
  std::erase_if(unknown_sends_, [&](const UnknownSend& u) { return !younger_than(u.at, now, kUnknownSendSeconds); });
  unknown_sends_.push_back(UnknownSend{follower, instrument, std::move(client_order_id), now});
}

bool CopyMirror::unknown_send_pending(const core::AccountId& follower, const core::InstrumentId& instrument,
                                      const std::vector<core::Order>& orders) {
  const auto now = clock_->now();
  // Both account and client order id must match: the same id on another account proves nothing
  // about this send.
  const auto shows = [&](const UnknownSend& u) {
    return std::any_of(orders.begin(), orders.end(), [&](const core::Order& o) {
      return o.request.account_id == u.account && o.request.client_order_id == u.client_order_id;
    });
  };
  std::lock_guard lock(unknown_mutex_);
  // Another follower's sends go only by age here, because the orders given are this follower's.
  // Dropping comes before the check below, so a send whose order has just shown no longer holds
  // back its contract.
  std::erase_if(unknown_sends_, [&](const UnknownSend& u) {
    return !younger_than(u.at, now, kUnknownSendSeconds) || (u.account == follower && shows(u));
  });
  return std::any_of(unknown_sends_.begin(), unknown_sends_.end(), [&](const UnknownSend& u) {
    return u.account == follower && u.instrument == instrument;
  });
}

// exchange sets the flag and answers its old value in one step, so of several callers at once only
// the first gets true.
bool CopyMirror::take_links_rebuild() { return !links_rebuilt_.exchange(true); }

void CopyMirror::set_call_observer(CallObserver observer) {
  // An empty function is stored as a null pointer, so passing one turns recording off; calling an
  // empty std::function would throw.
  auto next = observer ? std::make_shared<const CallObserver>(std::move(observer)) : nullptr;
  std::unique_lock lock(observer_mutex_);
  observer_ = std::move(next);
}

bool CopyMirror::records_calls() const {
  std::shared_lock lock(observer_mutex_);
  return observer_ != nullptr;
}

void CopyMirror::record_follower_call(const LeaderCall& call, const CopyGroup& group, std::string_view leader_name,
                                      const core::AccountId& follower, std::string_view copy_of, json::Value input,
                                      const std::expected<std::string, host::ToolErrorInfo>& result) const {
  // The shared pointer is copied out and called after the lock is released. An observer replaced
  // meanwhile lives until this call ends, and one that calls set_call_observer itself does not
  // block on the mutex.
  std::shared_ptr<const CallObserver> observer;
  {
    std::shared_lock lock(observer_mutex_);
    observer = observer_;
  }
  if (!observer) return;
  json::Object object;
  if (input.is_object()) {
    object = std::move(input.as_object());
  } else {
    object.insert_or_assign("input", std::move(input));
  }
  // Set after the input's own fields so that these win: an accountId already in the input gives
  // way to the follower's.
  object.insert_or_assign("accountId", json::Value(follower.text()));
  object.insert_or_assign("copyOf", json::Value(std::string(copy_of)));
  object.insert_or_assign("leaderAccountId", json::Value(group.leader_id.text()));
  object.insert_or_assign("groupId", json::Value(group.id));
  const auto now = clock_->utc_now();

  host::ToolCallRecord record;
  record.call_id = core::new_call_id();
  record.tool = "orders.copy";
  record.risk = host::ToolRisk::financial;
  record.origin = call.origin;
  record.session_id = call.session_id;
  record.input = json::Value(std::move(object));
  // Hashed once the fields above are in, so the hash matches the input as recorded and differs
  // between two followers of the same leader action.
  record.input_hash = json::canonical_json_sha256(record.input);
  // The action is already over when it is recorded and its start is not passed in, so both times
  // are the moment of recording and the duration is zero.
  record.started_at = now;
  record.finished_at = now;
  record.duration_ms = 0.0;
  record.approval_id = call.approval_id;
  record.approved_by = call.approval_id;
  if (result) {
    record.status = host::ToolCallStatus::ok;
    record.summary = fmt::format("Copied from {}: {}", leader_name, *result);
  } else {
    record.status = host::ToolCallStatus::error;
    record.error = host::ToolErrorInfo(result.error().code, result.error().message);
    record.summary = fmt::format("Not copied from {}: {}", leader_name, result.error().message);
  }
  (*observer)(record);
}

}  // namespace corvane::broker::copy
