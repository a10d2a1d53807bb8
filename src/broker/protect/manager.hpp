#pragma once
// ProtectionManager: keeps every open position's stops and targets in line with the
// trader's bracket mode. Two tasks: the event task feeds the broker's events into the
// shared ProtectionState (after reading every account once, and again after each
// disconnect); the planning loop wakes on the state's signal or every 50 ms, plans each
// due position and carries the plan out through the guarded broker, one position at a
// time under the state's run lock. Every run that changed something leaves one
// `orders.protect` row and one protection note.
//
// A run never leaves contracts without a stop on its account: a failed re-price does not
// stop the run, and when growing a stop fails, a reduce-only stop is placed for what it
// no longer covers.
//
// For connections that do not move stops by their breakeven and trailing rules, the
// manager keeps those rules (KeptStopRules), stored in "orders.stop_rules" once per
// planning cycle when they changed, and moves the stops on the prints it is fed
// (`on_print`), each move a task of its own through the guarded broker. The stops of a
// connection that moves them by their rules itself (the paper broker) are left to it:
// their orders never enter the table, and one that did (its connection unread then) is
// handed over at its first move.
//
// Threading: the tasks hold the manager weakly and end at their next step once it is
// gone. `protect` and `run_plan_steps` may be called from any task; they take the run
// lock (the caller of run_plan_steps holds it).
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/task.hpp"
#include "broker/guarded.hpp"
#include "broker/protect/kept_rules.hpp"
#include "broker/protect/state.hpp"
#include "store/store.hpp"

namespace corvane::broker::protect {

// One position as a plan needs it: the signed size (0 when the account holds none of
// the instrument) and the orders on the instrument, with the parent entry of every leg
// the broker still knows.
struct PositionSnapshot {
  core::ExactDecimal qty;
  std::vector<core::Order> orders;
};
BrokerFuture<PositionSnapshot> read_position_orders(BrokerConnection& router, const AccountId& account,
                                                    const core::InstrumentId& instrument);

// What one run of steps did.
struct RunReport {
  std::string summary;
  std::string call_id;  // of its audit row; a fresh id no row carries when nothing was done
  bool ok = true;
};

// Carries steps out in order through the guarded broker and records the run. A step
// whose order is gone or has ended is skipped; a resize already in place counts as done
// without a send. A failed re-price is recorded and the run goes on; a failed growth of
// a stop places a reduce-only stop for the uncovered quantity and ends the run; any other
// failure ends the run. The caller holds the state's run lock.
boost::asio::awaitable<RunReport> run_plan_steps(std::vector<PlanStep> steps, ProtectionState& state,
                                                 GuardedBroker& broker, const PositionKey& key,
                                                 const std::vector<core::Order>& snapshot, bool merge);

class ProtectionManager : public std::enable_shared_from_this<ProtectionManager> {
 public:
  static constexpr auto kCycle = std::chrono::milliseconds(50);

  ProtectionManager(std::shared_ptr<GuardedBroker> broker, std::shared_ptr<ProtectionState> state);

  // Where the kept stop rules are stored; without it they live in memory only.
  void set_rule_store(store::Store store, async::BlockingPool* pool);
  // Reads the stored rules back (before the tasks start). A missing setting means none;
  // an unreadable one is logged and leaves the table empty.
  boost::asio::awaitable<void> restore_rules();

  // The event task and the planning loop. The executor also runs the stop moves.
  std::vector<async::TaskHandle<void>> spawn(const boost::asio::any_io_executor& executor);

  // One trade price of an instrument: starts one task per stop move the rules ask for.
  void on_print(const core::InstrumentId& instrument, const core::ContractSpec& spec, const core::Price& price);
  // Carries one move out and reports its outcome to the rule table.
  boost::asio::awaitable<void> move_stop(RuleMove move);
  // Writes the kept rules when they changed since the last write.
  boost::asio::awaitable<void> persist_rules();

  // Reads every account's positions and working orders and marks their positions due.
  boost::asio::awaitable<void> initial_read();
  // Plans every due position once.
  boost::asio::awaitable<void> cycle();
  // One plan run for a position under the run lock; fails only when a read fails.
  BrokerFuture<void> protect(DuePosition due);

  const std::shared_ptr<ProtectionState>& state() const { return state_; }
  KeptStopRules& kept_rules() { return rules_; }

 private:
  static boost::asio::awaitable<void> event_task(std::weak_ptr<ProtectionManager> weak);
  static boost::asio::awaitable<void> planning_loop(std::weak_ptr<ProtectionManager> weak,
                                                    async::WatchReceiver<std::uint64_t> wake,
                                                    std::shared_ptr<async::Clock> clock);

  std::shared_ptr<GuardedBroker> broker_;
  // Whether the account's connection moves stops by their rules itself; remembered once
  // read (an unreadable profile counts as no, and is read again next time).
  boost::asio::awaitable<bool> moves_own_stops(const AccountId& account);
  boost::asio::awaitable<void> take_order(const core::Order& order);

  std::shared_ptr<ProtectionState> state_;
  KeptStopRules rules_;
  std::mutex own_stops_mutex_;
  std::map<std::string, bool> own_stops_;
  std::optional<store::Store> store_;
  async::BlockingPool* pool_ = nullptr;
  boost::asio::any_io_executor executor_;
};

}  // namespace corvane::broker::protect
