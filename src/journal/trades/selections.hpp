#pragma once
// The small picks journal operations make before they measure: each walks its input once,
// keeps the items its test holds for, and gives them (or a value of each) in input order.
// None fails; an empty input gives an empty output. Trades are given back as pointers into
// the caller's list, which must outlive the result. Pure; safe from any thread.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "journal/model/order_event.hpp"
#include "journal/model/days.hpp"
#include "journal/model/stats.hpp"
#include "journal/model/trade.hpp"
#include "journal/repo/bodies.hpp"

namespace corvane::journal {

using TradeRefs = std::vector<const JournalTrade*>;
using TradeActivityPair = std::pair<const JournalTrade*, const ActivitySummary*>;
// Rule ticks as the repository keeps them: trade id -> rule id -> ticked.
using RuleTicks = std::map<std::string, std::map<std::string, bool>>;

TradeRefs closed_trades(const std::vector<JournalTrade>& trades);
// `setupId` equal to the setup's id byte for byte (no case folding).
TradeRefs trades_of_setup(const std::vector<JournalTrade>& trades, const Setup& setup);
// Per rule: how many of `trades` have a tick kept as true for it; `trades` = `count`.
std::vector<RuleAdherence> rule_adherence(const std::vector<SetupRule>& rules, const TradeRefs& trades,
                                          std::uint32_t count, const RuleTicks& ticks);
std::vector<std::pair<std::string, std::string>> tag_id_names(const std::vector<Tag>& tags);
std::vector<double> r_of_outcome(const TradeRefs& trades, Outcome outcome);
std::vector<std::int64_t> hold_times_where(const TradeRefs& trades,
                                           const std::function<bool(const JournalTrade&)>& keep);
std::vector<double> mae_values(const TradeRefs& trades);
std::vector<double> mfe_values(const TradeRefs& trades);
// Below 0; a NaN is left out.
std::vector<double> negative_values(const std::vector<double>& values);
std::vector<TradeActivityPair> trades_with_activity(const TradeRefs& trades);
std::vector<TradeActivityPair> with_initial_stop(const std::vector<TradeActivityPair>& pairs);
std::vector<double> initial_risk_values(const std::vector<TradeActivityPair>& pairs);
std::vector<double> initial_risk_tick_values(const std::vector<TradeActivityPair>& pairs);
// From the journal's list (newest first): the first `n` closed trades without a measured MAE
// whose meta does not mark the excursion missing.
std::vector<std::string> excursion_candidates(const std::vector<JournalTrade>& trades,
                                              const std::map<std::string, TradeMeta, std::less<>>& meta,
                                              std::size_t n);
// Event times strictly after `t` in event order, then `activated_at` when it is after `t`.
std::vector<core::Timestamp> event_times_after(const std::vector<OrderEvent>& events,
                                               std::optional<core::Timestamp> activated_at,
                                               core::Timestamp t);
// Events of the trade's orders within [from, to], both ends included.
std::vector<const OrderEvent*> events_in_window(const std::vector<OrderEvent>& events,
                                                const std::set<std::string>& order_ids,
                                                core::Timestamp from, core::Timestamp to);

}  // namespace corvane::journal
