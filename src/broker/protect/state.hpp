#pragma once
// ProtectionState: what the protection manager's tasks share about every open position:
// what happened to it since it was last planned, when it is due for a protection pass and
// with which scope, its bracket memory, the brackets that entries sent without legs asked
// for, the plan steps sent and not yet seen at the broker, and the bracket mode.
//
// Timing: a position is planned once its events have been quiet for 60 ms; an order
// change waits up to 1.5 s for its position update (meanwhile only the legs are evened);
// an exit fill withholds its quantity from growth for 10 s; an unsettled plan is looked at
// again after 400 ms; a sent step is held 5 s (15 s when long) against being sent twice.
//
// Besides, the run lock: one protection pass, bracket merge or executed breakeven at a
// time across all positions, held from its reads to its last change; and where the
// records of automatic actions go (the audit sink and the protection notes).
//
// Threading: safe from any thread. The maps sit behind one lock taken for one operation,
// never across a wait; the mode flag and the sinks behind their own. Only the run lock
// is held across waits.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "async/clock.hpp"
#include "async/mutex.hpp"
#include "async/watch.hpp"
#include "broker/connection.hpp"
#include "broker/protect/plan.hpp"
#include "broker/protect/records.hpp"

namespace corvane::broker::protect {

using PositionKey = std::pair<std::string, std::string>;  // (account id, instrument id)

struct DuePosition {
  PositionKey key;
  PlanScope scope;
  bool stale = false;  // an order change waited 1.5 s or more for its position update
};

class ProtectionState {
 public:
  static constexpr auto kQuiet = std::chrono::milliseconds(60);
  static constexpr auto kSettle = std::chrono::milliseconds(1500);
  static constexpr auto kExitWindow = std::chrono::seconds(10);
  static constexpr auto kRecheck = std::chrono::milliseconds(400);
  static constexpr auto kHold = std::chrono::seconds(5);
  static constexpr auto kLongHold = std::chrono::seconds(15);

  // `wake` is called (outside every lock) whenever a position may have become due.
  ProtectionState(std::shared_ptr<async::Clock> clock, std::function<void()> wake = {});

  void on_broker_event(const BrokerEvent& event);
  // What a read of an account found (at start-up, after a disconnect): every open
  // position and the position of every working order become due.
  void seed(const std::vector<core::Order>& orders, const std::vector<core::Position>& positions);
  void ask_bracket(const core::Order& entry, core::Bracket bracket);
  std::vector<DuePosition> due_positions();
  void note_plan(const PositionKey& key, const ProtectionPlan& plan);
  std::vector<core::OrderId> unconfirmed_steps(const std::vector<core::Order>& orders) const;
  std::vector<PlanStep> drop_in_flight(std::vector<PlanStep> steps);
  void remember_step(const PlanStep& step, bool long_hold = false);
  void note_fill_seen(const core::Order& order);

  bool per_entry() const;
  void set_per_entry(bool per_entry);

  // Raised whenever a position may have become due (several raises collapse into one).
  async::WatchReceiver<std::uint64_t> wake_signal() const { return signal_.subscribe(); }
  async::AsyncMutex& run_lock() { return run_; }
  const std::shared_ptr<async::Clock>& clock() const { return clock_; }

  // ---- records of automatic actions ----
  void set_audit_sink(AuditSink sink);
  void set_note_sink(NoteSink sink);
  // Writes the `orders.protect` row of one action (summary "NQZ6: {text}") when an audit
  // sink is set; answers the row's call id either way.
  std::string record_protect_call(const PositionKey& key, core::json::Value input, std::string_view text,
                                  const std::optional<BrokerError>& error, core::Timestamp started_at,
                                  async::MonoTime start);
  // The protection note beside that row; dropped when nobody listens.
  void publish_protect_note(const PositionKey& key, std::string text, bool ok, std::string call_id);

  BracketMemory memory(const PositionKey& key) const;
  std::vector<AskedBracket> asked(const PositionKey& key) const;

 private:
  using Mono = async::MonoTime;
  struct Watch {
    std::optional<Mono> last_event;
    std::optional<Mono> last_order_change;
    std::optional<Mono> last_position_update;
    std::optional<Mono> recheck_at;
    std::optional<Mono> reported_event;
    std::optional<Mono> last_exit_fill;
    core::ExactDecimal exit_qty;
    std::optional<core::ExactDecimal> last_qty;
    bool due = false;
  };
  struct InFlight {
    PlanStep step;
    Mono sent;
    bool long_hold = false;
  };
  void note_fill_seen_locked(const core::Order& order);
  void poke() {
    signal_.send(++raised_);
    if (wake_) wake_();
  }

  std::shared_ptr<async::Clock> clock_;
  std::function<void()> wake_;
  async::WatchSender<std::uint64_t> signal_{0};
  std::atomic<std::uint64_t> raised_{0};
  async::AsyncMutex run_;
  mutable std::shared_mutex sinks_mutex_;
  AuditSink audit_;
  NoteSink notes_;
  mutable std::shared_mutex mode_mutex_;
  bool per_entry_ = true;
  mutable std::mutex mutex_;
  std::map<PositionKey, Watch> watch_;
  std::map<PositionKey, BracketMemory> memory_;
  std::map<PositionKey, std::vector<AskedBracket>> asked_;
  std::map<std::string, InFlight> in_flight_;
  std::map<std::string, core::ExactDecimal> seen_fills_;
};

// The order id a step acts on (the entry's for an attach).
const core::OrderId& step_order_id(const PlanStep& step);

}  // namespace corvane::broker::protect
