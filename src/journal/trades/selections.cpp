/*
 * Picks subsets and value lists out of trades, tags and order events for later calculations. Each
 * function makes its own pass and keeps the input's order, and a missing optional value is left
 * out, not counted as zero. Trade and event selections hold pointers into the caller's containers,
 * so those must outlive the result and must not be resized meanwhile. The pairs from
 * trades_with_activity are what the stop and risk selections take.
 */
#include "journal/trades/selections.hpp"


namespace corvane::journal {

TradeRefs closed_trades(const std::vector<JournalTrade>& trades) {
  TradeRefs out;
  for (const JournalTrade& t : trades) {
    if (t.status == TradeStatus::closed) out.push_back(&t);
  }
  return out;
}

TradeRefs trades_of_setup(const std::vector<JournalTrade>& trades, const Setup& setup) {
  TradeRefs out;
  for (const JournalTrade& t : trades) {
    if (t.setup_id && *t.setup_id == setup.id) out.push_back(&t);
  }
  return out;
}

// `count` is passed through as given, not taken from `trades`, so the caller must keep the two in
// step. A trade with no tick for the rule counts like one ticked false: three trades ticked true,
// false and not at all give followed = 1.
std::vector<RuleAdherence> rule_adherence(const std::vector<SetupRule>& rules, const TradeRefs& trades,
                                          std::uint32_t count, const RuleTicks& ticks) {
  std::vector<RuleAdherence> out;
  out.reserve(rules.size());
  for (const SetupRule& rule : rules) {
    RuleAdherence a{rule.id, 0, count};
    for (const JournalTrade* t : trades) {
      const auto of_trade = ticks.find(t->id);
      if (of_trade == ticks.end()) continue;
      const auto tick = of_trade->second.find(rule.id);
      if (tick != of_trade->second.end() && tick->second) ++a.followed;
    }
    out.push_back(std::move(a));
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> tag_id_names(const std::vector<Tag>& tags) {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(tags.size());
  for (const Tag& t : tags) out.emplace_back(t.id, t.name);
  return out;
}

// The result can be shorter than the number of trades with that outcome, since those without an R
// multiple drop out.
std::vector<double> r_of_outcome(const TradeRefs& trades, Outcome outcome) {
  std::vector<double> out;
  for (const JournalTrade* t : trades) {
    if (t->outcome == outcome && t->r_multiple) out.push_back(*t->r_multiple);
  }
  return out;
}

std::vector<std::int64_t> hold_times_where(const TradeRefs& trades,
                                           const std::function<bool(const JournalTrade&)>& keep) {
  std::vector<std::int64_t> out;
  for (const JournalTrade* t : trades) {
    // `keep` runs first, so it also sees trades that have no hold time.
    if (keep(*t) && t->hold_secs) out.push_back(*t->hold_secs);
  }
  return out;
}

std::vector<double> mae_values(const TradeRefs& trades) {
  std::vector<double> out;
  for (const JournalTrade* t : trades) {
    if (t->mae) out.push_back(*t->mae);
  }
  return out;
}

std::vector<double> mfe_values(const TradeRefs& trades) {
  std::vector<double> out;
  for (const JournalTrade* t : trades) {
    if (t->mfe) out.push_back(*t->mfe);
  }
  return out;
}

std::vector<double> negative_values(const std::vector<double>& values) {
  std::vector<double> out;
  for (const double v : values) {
    if (v < 0) out.push_back(v);  // false for NaN
  }
  return out;
}

std::vector<TradeActivityPair> trades_with_activity(const TradeRefs& trades) {
  std::vector<TradeActivityPair> out;
  for (const JournalTrade* t : trades) {
    // The second pointer refers to the activity inside the trade itself, so it lives no longer
    // than the trade.
    if (t->activity) out.emplace_back(t, &*t->activity);
  }
  return out;
}

std::vector<TradeActivityPair> with_initial_stop(const std::vector<TradeActivityPair>& pairs) {
  std::vector<TradeActivityPair> out;
  for (const TradeActivityPair& p : pairs) {
    if (p.second->initial_stop) out.push_back(p);
  }
  return out;
}

std::vector<double> initial_risk_values(const std::vector<TradeActivityPair>& pairs) {
  std::vector<double> out;
  for (const TradeActivityPair& p : pairs) {
    if (p.second->initial_risk) out.push_back(*p.second->initial_risk);
  }
  return out;
}

// Filtered apart from initial_risk_values: a pair with only one of the two values appears in one
// list alone, so the lists can't be matched by index.
std::vector<double> initial_risk_tick_values(const std::vector<TradeActivityPair>& pairs) {
  std::vector<double> out;
  for (const TradeActivityPair& p : pairs) {
    if (p.second->initial_risk_ticks) out.push_back(*p.second->initial_risk_ticks);
  }
  return out;
}

std::vector<std::string> excursion_candidates(const std::vector<JournalTrade>& trades,
                                              const std::map<std::string, TradeMeta, std::less<>>& meta,
                                              std::size_t n) {
  std::vector<std::string> out;
  for (const JournalTrade& t : trades) {
    // Tested before each trade, so n = 0 gives an empty list and a full list ends the pass early.
    if (out.size() >= n) break;
    if (t.status != TradeStatus::closed || t.mae) continue;
    const auto m = meta.find(t.id);
    // A trade without meta stays a candidate; only a set flag rules it out.
    if (m != meta.end() && m->second.excursion_missing) continue;
    out.push_back(t.id);
  }
  return out;
}

std::vector<core::Timestamp> event_times_after(const std::vector<OrderEvent>& events,
                                               std::optional<core::Timestamp> activated_at,
                                               core::Timestamp t) {
  std::vector<core::Timestamp> out;
  for (const OrderEvent& e : events) {
    if (e.ts > t) out.push_back(e.ts);
  }
  // Added last whatever its time, so the result may be out of time order, and an event at the same
  // moment gives that time twice. A time equal to `t` is left out here as in the loop.
  if (activated_at && *activated_at > t) out.push_back(*activated_at);
  return out;
}

std::vector<const OrderEvent*> events_in_window(const std::vector<OrderEvent>& events,
                                                const std::set<std::string>& order_ids,
                                                core::Timestamp from, core::Timestamp to) {
  std::vector<const OrderEvent*> out;
  for (const OrderEvent& e : events) {
    // Both ends of the window count, so from = to still finds events at that very moment, while
    // from > to finds none.
    if (e.ts >= from && e.ts <= to && order_ids.contains(e.order_id)) out.push_back(&e);
  }
  return out;
}

}  // namespace corvane::journal
