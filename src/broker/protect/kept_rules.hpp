#pragma once
// KeptStopRules: the breakeven and trailing rules of every working protected stop on a
// connection that does not move stops by their rules itself. A live broker's order
// record does not carry the rules, so they are also kept by (account, broker order id)
// and stored in the setting "orders.stop_rules"; a broker order seen again after a
// restart gets its rules, entry price and breakeven state back.
//
// Each print of an instrument runs the stop-rule step over that instrument's stops and
// answers the moves to send. A stop with a move outstanding, or within its hold after
// one (250 ms after a move, 5 s after a failure), only follows the best price. A
// connection that turns out to move stops itself takes the stop over for good: it is
// never evaluated again and its kept rule goes.
//
// Threading: safe from any thread; every operation takes the table's lock for a short,
// non-waiting section.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "async/clock.hpp"
#include "core/ids.hpp"
#include "core/instrument.hpp"
#include "core/json/fwd.hpp"
#include "core/orders.hpp"

namespace corvane::broker::protect {

inline constexpr std::string_view kStopRulesKey = "orders.stop_rules";

// One stored rule: never carries a best price.
struct KeptRule {
  core::AccountId account_id;
  std::string broker_order_id;
  core::StopRules rules;
  friend bool operator==(const KeptRule&, const KeptRule&) = default;
};
const core::json::Record& json_decl(core::json::Tag<KeptRule>);

// The value of "orders.stop_rules", and its reading.
core::json::Value kept_rules_value(const std::vector<KeptRule>& rules);
std::expected<std::vector<KeptRule>, std::string> read_kept_rules(const core::json::Value& value);

// One change of a stop that the rules ask for.
struct RuleMove {
  core::OrderId order_id;
  core::AccountId account_id;
  core::InstrumentId instrument;
  core::Price from;
  core::Price to;
  bool breakeven = false;  // the breakeven rule fired in this step (else the trail moved it)
  friend bool operator==(const RuleMove&, const RuleMove&) = default;
};

class KeptStopRules {
 public:
  static constexpr auto kMovedHold = std::chrono::milliseconds(250);
  static constexpr auto kFailedHold = std::chrono::seconds(5);

  // One order record, from an order event or a read of the account.
  void take_order(const core::Order& order);
  // The stored rules, before the first order records arrive.
  void restore(std::vector<KeptRule> rules);
  // The moves one trade price asks for, in table order; each such stop is then in flight
  // until its outcome arrives.
  std::vector<RuleMove> on_print(const core::InstrumentId& instrument, const core::ContractSpec& spec,
                                 const core::Price& price, async::MonoTime now);
  void moved(const RuleMove& move, async::MonoTime now);
  void failed(const RuleMove& move, async::MonoTime now);
  void handed_over(const RuleMove& move);

  // Every kept rule, sorted by broker order id, when one changed since the last take
  // (which clears the mark); none otherwise. `mark_changed` sets it again after a failed
  // write.
  std::optional<std::vector<KeptRule>> take_snapshot();
  void mark_changed();

  // The instruments of the stops being evaluated, sorted, each once.
  std::vector<core::InstrumentId> instruments() const;

 private:
  enum class Phase : std::uint8_t { fresh, moved, handed_over };
  struct Entry {
    core::AccountId account_id;
    core::InstrumentId instrument;
    std::optional<std::string> broker_order_id;
    core::StopRules rules;
    core::Price current_stop;
    bool long_position = false;
    bool in_flight = false;
    Phase phase = Phase::fresh;
    std::optional<async::MonoTime> hold_until;
  };
  using RuleKey = std::pair<std::string, std::string>;  // (account id, broker order id)

  void write_kept(const Entry& entry);  // under mutex_

  mutable std::mutex mutex_;
  std::map<std::string, Entry> live_;  // by order id
  std::map<RuleKey, core::StopRules> kept_;
  bool changed_ = false;
};

}  // namespace corvane::broker::protect
