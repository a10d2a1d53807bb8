/*
 * Tracks working stops with breakeven or trailing rules and answers which of them a print should
 * move. Order records fill live_, the stops being evaluated, and kept_, the rules to be stored. A
 * move from on_print marks its stop in flight until moved, failed or handed_over reports the
 * outcome, so each move needs one of those calls. Changes to kept_ raise changed_, which
 * take_snapshot clears as it hands the rules out for writing.
 */
#include "broker/protect/kept_rules.hpp"

#include <algorithm>
#include <set>

#include "broker/protect/stop_rules.hpp"
#include "core/json/json.hpp"

namespace corvane::broker::protect {

namespace json = core::json;
using core::OrderStatus;

const json::Record& json_decl(json::Tag<KeptRule>) {
  static const json::Record r =
      json::record<KeptRule>("KeptRule", "The breakeven and trailing rules of one working stop at a live broker.")
          .field("accountId", &KeptRule::account_id, "The stop's account.")
          .field("brokerOrderId", &KeptRule::broker_order_id, "The broker's id of the stop order.")
          .field("rules", &KeptRule::rules, "Its rules, entry price and whether breakeven has fired.");
  return r;
}

json::Value kept_rules_value(const std::vector<KeptRule>& rules) { return json::to_value(rules); }

std::expected<std::vector<KeptRule>, std::string> read_kept_rules(const json::Value& value) {
  auto read = json::from_value<std::vector<KeptRule>>(value);
  if (!read) return std::unexpected(read.error().to_string());
  // A stored best price is dropped, so trailing after a restart follows only prices seen since.
  for (auto& r : *read) r.rules.best_price.reset();
  return std::move(*read);
}

// Without a broker order id there is no key to store under. The best price is left out, so a print
// that only improves it causes no write; an equal value causes none either.
void KeptStopRules::write_kept(const Entry& entry) {
  if (!entry.broker_order_id) return;
  core::StopRules value{entry.rules.breakeven, entry.rules.trail, entry.rules.entry_price, std::nullopt,
                        entry.rules.breakeven_done};
  auto& slot = kept_[{entry.account_id.text(), *entry.broker_order_id}];
  if (slot == value) return;
  slot = std::move(value);
  changed_ = true;
}

void KeptStopRules::take_order(const core::Order& order) {
  std::lock_guard lock(mutex_);
  const auto account = order.request.account_id.text();
  std::optional<RuleKey> key;
  if (order.broker_order_id) key = RuleKey{account, *order.broker_order_id};
  // An ended order loses its kept rule before the lookup below, which therefore cannot bring it
  // back.
  if (key && !core::is_live(order.status) && kept_.erase(*key) > 0) changed_ = true;

  std::optional<core::StopRules> rules = order.stop_rules;
  if (!rules && key)
    if (auto it = kept_.find(*key); it != kept_.end()) rules = it->second;

  // Any other state, such as a pending cancel, takes the stop out of evaluation but leaves the
  // kept rule of a live order, so the stop can return with its rules.
  const bool live = rules && rules->entry_price &&
                    (order.status == OrderStatus::working || order.status == OrderStatus::partially_filled) &&
                    order.request.stop_price && !order.triggered_at;
  const auto id = order.id.text();
  if (!live) {
    live_.erase(id);
    return;
  }
  auto [it, fresh] = live_.try_emplace(id);
  auto& entry = it->second;
  // The best price is taken from the record only at first sight; after that the table's own value,
  // fed by prints, stands.
  if (fresh) {
    entry.account_id = order.request.account_id;
    entry.instrument = order.request.instrument;
    entry.long_position = order.request.side == core::Side::sell;
    entry.rules.best_price = rules->best_price;
  }
  entry.current_stop = *order.request.stop_price;
  entry.broker_order_id = order.broker_order_id;
  entry.rules.breakeven = rules->breakeven;
  entry.rules.trail = rules->trail;
  entry.rules.entry_price = rules->entry_price;
  // Once fired, breakeven stays fired even if a later record does not show it; only failed() takes
  // it back.
  entry.rules.breakeven_done = entry.rules.breakeven_done || rules->breakeven_done;
  write_kept(entry);
}

// Leaves changed_ alone, since these rules came from the store. Running it after order records
// could overwrite newer rules.
void KeptStopRules::restore(std::vector<KeptRule> rules) {
  std::lock_guard lock(mutex_);
  for (auto& r : rules) {
    r.rules.best_price.reset();
    kept_.insert_or_assign(RuleKey{r.account_id.text(), r.broker_order_id}, std::move(r.rules));
  }
}

std::vector<RuleMove> KeptStopRules::on_print(const core::InstrumentId& instrument, const core::ContractSpec& spec,
                                              const core::Price& price, async::MonoTime now) {
  std::vector<RuleMove> out;
  std::lock_guard lock(mutex_);
  for (auto& [id, entry] : live_) {
    if (entry.instrument != instrument || entry.phase == Phase::handed_over) continue;
    // The stop is not evaluated yet, but a long's highest and a short's lowest price are still
    // noted, so the trail does not lose an extreme reached meanwhile.
    if (entry.in_flight || (entry.hold_until && now < *entry.hold_until)) {
      const auto& best = entry.rules.best_price;
      if (!best || (entry.long_position ? price > *best : price < *best)) entry.rules.best_price = price;
      continue;
    }
    const bool breakeven_before = entry.rules.breakeven_done;
    auto next = apply_stop_rules(entry.rules, spec, entry.long_position, price, entry.current_stop);
    if (!next) continue;
    entry.in_flight = true;
    // The last field is true only when breakeven fired in this very step, which tells failed()
    // whether to undo it.
    out.push_back(RuleMove{core::OrderId(id), entry.account_id, entry.instrument, entry.current_stop, *next,
                           !breakeven_before && entry.rules.breakeven_done});
  }
  return out;
}

// The new price counts as the current stop at once, without waiting for the order's own record.
void KeptStopRules::moved(const RuleMove& move, async::MonoTime now) {
  std::lock_guard lock(mutex_);
  auto it = live_.find(move.order_id.text());
  if (it == live_.end()) return;
  auto& entry = it->second;
  entry.in_flight = false;
  entry.phase = Phase::moved;
  entry.current_stop = move.to;
  entry.hold_until = now + kMovedHold;
  write_kept(entry);
}

void KeptStopRules::failed(const RuleMove& move, async::MonoTime now) {
  std::lock_guard lock(mutex_);
  auto it = live_.find(move.order_id.text());
  if (it == live_.end()) return;
  auto& entry = it->second;
  entry.in_flight = false;
  if (move.breakeven) entry.rules.breakeven_done = false;  // tried again on a later print
  entry.hold_until = now + kFailedHold;
}

// The entry stays in live_ with its phase set, so that later prints skip it.
void KeptStopRules::handed_over(const RuleMove& move) {
  std::lock_guard lock(mutex_);
  auto it = live_.find(move.order_id.text());
  if (it == live_.end()) return;
  auto& entry = it->second;
  entry.in_flight = false;
  entry.phase = Phase::handed_over;
  if (entry.broker_order_id && kept_.erase(RuleKey{entry.account_id.text(), *entry.broker_order_id}) > 0)
    changed_ = true;
}

// Copying and clearing the mark share one lock, so a later change raises it again. The stable sort
// keeps equal broker order ids in account order.
std::optional<std::vector<KeptRule>> KeptStopRules::take_snapshot() {
  std::lock_guard lock(mutex_);
  if (!changed_) return std::nullopt;
  changed_ = false;
  std::vector<KeptRule> out;
  out.reserve(kept_.size());
  for (const auto& [key, rules] : kept_) out.push_back(KeptRule{core::AccountId(key.first), key.second, rules});
  std::stable_sort(out.begin(), out.end(),
                   [](const KeptRule& a, const KeptRule& b) { return a.broker_order_id < b.broker_order_id; });
  return out;
}

void KeptStopRules::mark_changed() {
  std::lock_guard lock(mutex_);
  changed_ = true;
}

// Stops in flight or on hold are included, because they still need prints for their best price.
std::vector<core::InstrumentId> KeptStopRules::instruments() const {
  std::lock_guard lock(mutex_);
  std::set<std::string> seen;
  std::vector<core::InstrumentId> out;
  for (const auto& [_, entry] : live_)
    if (entry.phase != Phase::handed_over && seen.insert(entry.instrument.str()).second) out.push_back(entry.instrument);
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.str() < b.str(); });
  return out;
}

}  // namespace corvane::broker::protect
