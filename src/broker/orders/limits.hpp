#pragma once
// The trader's own limits weighed against one order: which limit yields which check,
// with which words. Exits are never weighed: an order that opens nothing gets no check.
// Pure functions of their arguments, safe from any thread.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/decimal.hpp"
#include "core/limits.hpp"
#include "core/orders.hpp"

namespace corvane::broker::orders {

// A lock in force on the account: its kind, its own words and when it ends.
struct LockInForce {
  bool daily_loss = false;
  std::string words;
  std::optional<core::Timestamp> until;
};

// Where the account stands today.
struct AccountDayState {
  std::optional<core::RiskStatus> firm;   // while the trader holds the account to its firm's rules
  std::optional<LockInForce> lock;
  std::optional<std::uint32_t> trades_today;
  core::ExactDecimal day_pnl;
};

// What is weighed about the order itself.
struct OrderRiskFacts {
  std::optional<core::ExactDecimal> risk;  // the loss if its stop is hit; none without a stop
  core::ExactDecimal qty;
  core::ExactDecimal opening;              // the part that opens or adds
  // The largest position the account can reach once this order and its working orders
  // on the instrument fill (signed by the side that reaches it).
  core::ExactDecimal position_after;
  core::ExactDecimal open_stop_risk;       // what its working protective stops may lose
  bool starts_trade = false;
};

// A money limit as an exact decimal: its shortest decimal text; not finite: 0.
core::ExactDecimal limit_money(double value);
// Whether a limit is on: a money limit set and above 0, a count set and not 0.
bool limit_on(const std::optional<double>& money);
bool limit_on(const std::optional<std::uint32_t>& count);
bool any_limit_on(const core::RiskLimits& limits);

// Why new positions are refused now (a lock, a reached daily loss limit, the firm's
// rules), as the one block check an opening order gets; none when they are not.
std::optional<core::PreTradeCheck> entry_lock_check(const core::RiskLimits& limits, const AccountDayState& day);

std::vector<core::PreTradeCheck> evaluate_limits(const core::RiskLimits& limits, const OrderRiskFacts& order,
                                                 const AccountDayState& day);

// Why new positions are refused now, first reason first: the lock in force, the daily
// loss limit reached, the firm's platform lock, no room under the firm's rules. The
// code goes with the refusal's check.
struct EntryBlock {
  std::string code;
  std::string words;
};
std::optional<EntryBlock> entry_block_reason(const core::RiskLimits& limits, const AccountDayState& day);

// What is left of the daily loss limit today (the limit plus the day's P&L, never below
// 0), while the limit is on.
std::optional<core::ExactDecimal> daily_loss_left(const core::RiskLimits& limits, const core::ExactDecimal& day_pnl);

// A working stop moved to a new price: `stop_risk` is what it risks from its entry
// there, `stops_risk` what all the account's working stops risk with it there. The
// refusal's words, or none when the move is allowed.
std::optional<std::string> check_stop_change(const core::RiskLimits& limits, const core::ExactDecimal& stop_risk,
                                             const core::ExactDecimal& stops_risk, const AccountDayState& day);

// What the account loses if every working stop is hit: the reduce-only stops that cover
// its open positions (measured from the mark, else the average price, each position
// counted at most once), plus the stop legs of entries still waiting to fill (from the
// entry's price). Instruments without a point value add nothing; `left_out` is not
// counted. Never below 0.
core::ExactDecimal working_stop_risk(const std::vector<core::Position>& positions,
                                     const std::vector<core::Order>& orders,
                                     const std::map<std::string, core::ExactDecimal>& point_values,
                                     const std::optional<core::OrderId>& left_out = std::nullopt);

// max(|P + B|, |P − S|): the largest position reachable if all buys or all sells fill.
core::ExactDecimal worst_exposure(const core::ExactDecimal& position, const core::ExactDecimal& open_buys,
                                  const core::ExactDecimal& open_sells);

}  // namespace corvane::broker::orders
