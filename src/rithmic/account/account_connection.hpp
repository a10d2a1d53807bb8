#pragma once
// The account side of one Rithmic login: the order plant and the PnL plant with their
// phase and generation, the table of the login's accounts, and the broadcast on which
// every change of an order, fill, position or account goes out. The login's session
// (its request rules and time-out) is shared with the market-data side; the plants'
// logins, their reading task and reconnects run on top of this state.
//
// Locks, in the order they may nest: open_lock and fills_lock (asynchronous, held across
// requests to Rithmic); then the phase lock, the account table's read-write lock and the
// plants slot's read-write lock, each held for one look-up or one change and never
// across a request. The plants slot's lock and the account table's lock are never held
// together. The events of one change are published while the account table's write lock
// is still held, so a subscriber never sees an event before the state it describes.
//
// Every task that works for the account side carries the generation it started with and
// stops touching the state once the generation has moved on.
//
// Threading: every member is safe from any thread.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/broadcast.hpp"
#include "async/clock.hpp"
#include "async/mutex.hpp"
#include "async/watch.hpp"
#include "core/connection_phase.hpp"
#include "rithmic/account/plant_messages.hpp"
#include "rithmic/credentials.hpp"
#include "rithmic/request_rules.hpp"

namespace corvane::rithmic {

// How a request names an account on the order and PnL plants.
struct AccountHandle {
  std::string fcm_id;
  std::string ib_id;
  std::string account_id;
  friend bool operator==(const AccountHandle&, const AccountHandle&) = default;
};

// The order and PnL plants of one plants login, with the handles of its accounts. Both
// handle maps are made from the same account list.
struct AccountPlants {
  std::shared_ptr<Plant> order;
  std::shared_ptr<Plant> pnl;
  std::map<core::AccountId, AccountHandle> order_handles;
  std::map<core::AccountId, AccountHandle> pnl_handles;
  std::map<std::string, std::string> trade_routes;  // exchange -> the route orders take

  void close() const {
    if (order) order->close();
    if (pnl) pnl->close();
  }
};

// When an account's fills are known complete (trade dates as YYYYMMDD, 0 = none).
struct FillMarks {
  std::int32_t fills_complete_since = 0;
  std::int32_t fills_gap_date = 0;
  bool today_fills_complete = false;
  friend bool operator==(const FillMarks&, const FillMarks&) = default;
};

// YYYYMMDD of a calendar date.
std::int32_t date_number(const core::CalendarDate& date);

// The words shown when an account operation cannot be served in a phase.
std::string account_state_text(const core::ConnectionPhase& phase);

// The broker error of a request the session's rules refused.
broker::BrokerError refusal_error(const RequestRefusal& refusal);

class AccountConnection {
 public:
  struct Options {
    std::string connection_id;  // "rithmic-" and the lower-case system name
    std::string system_name;
    RequestRules* rules = nullptr;  // the session's; outlives the connection
    RithmicCredentials login;       // only to keep its secrets out of texts
    std::chrono::nanoseconds request_timeout = std::chrono::seconds(20);
    std::shared_ptr<async::Clock> clock;
    // The guards against sending an order twice, shared by every connection object of
    // this connection id; a set of its own when empty.
    std::shared_ptr<SendGuards> guards;
  };
  static constexpr std::size_t kEventCapacity = 4096;

  explicit AccountConnection(Options options);

  const std::string& connection_id() const { return options_.connection_id; }
  const std::string& system_name() const { return options_.system_name; }
  RequestRules& rules() const { return *options_.rules; }
  const std::shared_ptr<async::Clock>& clock() const { return options_.clock; }
  std::chrono::nanoseconds request_timeout() const { return options_.request_timeout; }
  const std::shared_ptr<SendGuards>& guards() const { return options_.guards; }
  // The password and the gateway's address and host replaced in a text.
  std::string redact(std::string_view text) const;

  // --- phase and generation ---
  core::ConnectionPhase phase() const;
  std::uint64_t generation() const;
  // A new generation in the phase connecting; answers it.
  std::uint64_t begin_opening();
  // Replaces the phase when `generation` is current and the phase can still move by
  // itself (connecting, live, reconnecting, waiting).
  bool replace_state_if_current(std::uint64_t generation, core::ConnectionPhase phase);
  // The account side stops with its login: a new generation in the phase stopped, so its
  // tasks end, and both plants close.
  void stop();
  std::string state_text() const { return account_state_text(phase()); }

  // --- accounts ---
  // Accounts that stay keep their state; new ones start empty (and not loaded); the others
  // leave. A load of the new table begins.
  void replace_accounts(const std::vector<AccountEntry>& entries);
  // NotFound "account {}" when accounts are known, else unavailable with the phase's words.
  broker::BrokerError account_missing(const core::AccountId& account) const;
  std::optional<FillMarks> fill_marks(const core::AccountId& account) const;
  // Every account whose today's fills were complete gets the trade date of `now` as its
  // gap date; the mark is cleared.
  void mark_fill_gap(core::Timestamp now);
  void store_order(core::Order order);
  std::vector<RithmicAccount> accounts_copy() const;
  std::size_t account_count() const;

  // --- the account load ---
  // An account's orders, positions and fills are whole only once a load has run to its
  // end for it with both plants up: until then a read of them waits, so that it never
  // answers part of them as if it were all. An account whole once stays so (a reconnect's
  // load refreshes what is already listed). The wait is bounded by the request time-out after the load began (the
  // bound of one step of the load), after which the read is told the account is still
  // loading; it ends at once when the phase leaves those in which a load can still end.
  //
  // Marks every account of the table loaded (later replays of their fills are news) and,
  // when the load ran to its end with both plants up (`whole`), whole; wakes the reads
  // waiting on it. Called when a load ends.
  void finish_load(bool whole);
  // Whether a load has ended since this connection was made.
  bool loaded_once() const;
  // None when `account` can be read now: whole, or not in the table (the caller's own
  // look-up answers that). Otherwise, after waiting as above: unavailable "Rithmic is
  // still loading this account's {what}; ask again in a moment", or the phase's words
  // when no load can end the wait any more. `what` is a literal (it outlives the wait).
  boost::asio::awaitable<std::optional<broker::BrokerError>> wait_loaded(core::AccountId account,
                                                                        std::string_view what);
  // Raised on every change of the phase and at the end of every load.
  async::WatchReceiver<std::uint64_t> load_changes() const { return load_changes_.subscribe(); }

  // A change of the account table under its write lock; the events it appends are
  // published, in order, before the lock is released.
  template <class F>
  auto change(F&& f) {
    std::unique_lock lock(accounts_mutex_);
    Events events;
    struct Publish {
      AccountConnection& self;
      Events& events;
      ~Publish() {
        for (auto& e : events) self.publish(std::move(e));
      }
    } publish{*this, events};
    return f(accounts_, events);
  }
  template <class F>
  auto read(F&& f) const {
    std::shared_lock lock(accounts_mutex_);
    return f(static_cast<const AccountTable&>(accounts_));
  }

  PlantOutcome apply_order_plant_message(const PlantUpdate& update);
  PlantOutcome apply_pnl_plant_message(const PlantUpdate& update);
  void apply_rms_info(const Answers& answers);

  // --- plants ---
  std::shared_ptr<AccountPlants> plants() const;
  void set_plants(std::shared_ptr<AccountPlants> plants);
  // Puts the plants in the slot while `generation` is current and answers true; after a
  // stop (or a newer opening) leaves the slot alone and answers false, so plants logged in
  // while the login was being stopped are not left open.
  bool set_plants_if_current(std::uint64_t generation, std::shared_ptr<AccountPlants> plants);
  // Clears the slot when it still holds these plants; both are told to close.
  void retire_plants(const std::shared_ptr<AccountPlants>& plants);
  // Takes whatever plants the slot holds and closes them.
  void take_plants();

  // --- events ---
  async::Receiver<broker::BrokerEvent> subscribe() { return events_.subscribe(); }
  void publish(broker::BrokerEvent event) { events_.send(std::move(event)); }
  std::optional<core::Timestamp> last_message_at() const;

  async::AsyncMutex& open_lock() { return open_lock_; }
  async::AsyncMutex& fills_lock() { return fills_lock_; }

  // A request of the account plants: admitted by the session's rules (no account),
  // answered within the request time-out. Refusals inside the answers are the caller's.
  boost::asio::awaitable<broker::BrokerResult<Answers>> guarded_request(std::shared_ptr<Plant> plant,
                                                                        const google::protobuf::Message& request);

 private:
  Options options_;
  std::shared_ptr<PeerDrops> drops_ = std::make_shared<PeerDrops>("order plant");
  mutable std::mutex phase_mutex_;
  core::ConnectionPhase phase_;  // under phase_mutex_
  std::uint64_t generation_ = 0;  // under phase_mutex_
  mutable std::shared_mutex accounts_mutex_;
  AccountTable accounts_;  // under accounts_mutex_
  std::optional<async::MonoTime> load_began_;  // under accounts_mutex_: the table's latest load
  std::atomic<bool> loaded_once_{false};
  async::WatchSender<std::uint64_t> load_changes_{0};
  mutable std::shared_mutex plants_mutex_;
  std::shared_ptr<AccountPlants> plants_;  // under plants_mutex_
  async::Sender<broker::BrokerEvent> events_;
  std::atomic<std::int64_t> last_message_at_{0};
  async::AsyncMutex open_lock_;
  async::AsyncMutex fills_lock_;
};

}  // namespace corvane::rithmic
