// The bracket legs of follower copies: once a follower's entry has filled, its stop and
// target move to the leader's distances from the follower's own fill.
#include <spdlog/spdlog.h>

#include "broker/copy/mirror/legs.hpp"

#include "broker/copy/mirror/changes.hpp"
#include "broker/copy/mirror/mirror.hpp"
#include "broker/orders/order_road.hpp"
#include "broker/protect/records.hpp"
#include "broker/words.hpp"

namespace corvane::broker::copy {

namespace asio = boost::asio;
namespace json = core::json;
using core::ExactDecimal;

namespace {

// The first placeholder takes the leg word, "stop" or "target", and the second the new price; the
// failure text below adds the broker's reason as a third.
constexpr std::string_view kLegMoved = "Copy: moved the {} to {}, the leader's distance from this fill";
constexpr std::string_view kLegStays = "Copy: could not move the {} to {}, the leader's distance from this fill: {}";

// The named logger is looked up on each call, and the default logger stands in when none is
// registered under that name, so callers never get null from a missing registration.
std::shared_ptr<spdlog::logger> mirror_log() {
  auto l = spdlog::get("corvane_broker::copy::mirror");
  return l ? l : spdlog::default_logger();
}

// The result is signed, leg minus fill: a stop at 98 on a fill at 100 gives -2, a target at 104
// gives 4. The sign carries the side, so no caller needs to know whether the order was a buy or a
// sell. A leg the leader never set has no distance.
std::optional<ExactDecimal> distance(const std::optional<core::Price>& leg, const ExactDecimal& fill) {
  if (!leg) return std::nullopt;
  return leg->checked_sub(fill);
}

}  // namespace

// Runs once the entry has filled, either straight from settle_legs or after the pending record was
// taken out. It measures from the entry's average fill price, so an entry the router doesn't know
// or that has no such price leaves the legs as sent.
asio::awaitable<void> CopyMirror::move_legs(core::OrderId entry_id, PendingLegs legs) {
  auto* service = order_road();
  if (!service || !router_) co_return;
  const auto entry = router_->order(entry_id);
  if (!entry || !entry->avg_fill_price) co_return;
  const core::Price fill = *entry->avg_fill_price;
  auto orders = co_await router_->orders(legs.account_id);
  if (!orders) {
    mirror_log()->warn("copy: the legs stay where they are order={} error={}", entry_id.text(),
                       orders.error().display());
    co_return;
  }

  // The leader's own fill, when it has one, measures the distances; else those of copy time.
  auto stop_distance = legs.stop_distance;
  auto target_distance = legs.target_distance;
  // The distances kept at copy time may rest on a limit price or an estimate, so the leader's
  // actual average fill replaces both when it is known and not zero. With a leader stop at 98, a
  // copy-time reference of 100 gave -2, but a fill at 99.75 gives -1.75.
  if (legs.leader_order_id) {
    const auto leader = router_->order(*legs.leader_order_id);
    if (leader && leader->avg_fill_price && !leader->avg_fill_price->is_zero()) {
      stop_distance = distance(legs.leader_stop, *leader->avg_fill_price);
      target_distance = distance(legs.leader_target, *leader->avg_fill_price);
    }
  }
  std::optional<core::Price> tick;
  // Only a positive tick is passed on; a missing, zero or negative one leaves the shift without a
  // tick.
  if (legs.tick_size && !legs.tick_size->is_zero() && !legs.tick_size->negative()) tick = core::Price(*legs.tick_size);

  // Each leg is handled on its own: a refused move is logged and recorded, and the loop goes on to
  // the other leg.
  for (const auto& leg : *orders) {
    if (leg.parent_id != entry_id || !core::is_live(leg.status)) continue;
    const bool stop = leg.role == core::OrderRole::stop_loss;
    if (!stop && leg.role != core::OrderRole::take_profit) continue;
    const auto& d = stop ? stop_distance : target_distance;
    const auto& price = stop ? leg.request.stop_price : leg.request.limit_price;
    if (!d || !price) continue;
    // The distance is passed as a price measured from zero, so the same shift that placed the legs
    // at copy time now applies it to the follower's fill.
    const auto to = shift_leg_price(core::Price(*d), core::Price(), fill, tick);
    // A leg already at its price is neither sent nor recorded.
    if (to == *price) continue;

    OrderChanges changes;
    if (stop) changes.stop_price = to;
    else changes.limit_price = to;
    // Both clocks are read before the modify is awaited, so the record starts at the send and not
    // at the answer.
    const auto started_at = clock_->utc_now();
    const auto start = clock_->now();
    auto changed = co_await service->guarded()->modify_exit_guarded(legs.account_id, leg.id, changes);

    const std::string_view word = stop ? "stop" : "target";
    std::optional<BrokerError> error;
    std::string text;
    if (changed) {
      mirror_log()->info("copy: a leg moved to its entry's fill order={}", leg.id.text());
      text = fmt::format(kLegMoved, word, plain_decimal(to));
    } else {
      mirror_log()->warn("copy: a leg stays where it is order={} error={}", leg.id.text(), changed.error().display());
      text = fmt::format(kLegStays, word, plain_decimal(to), changed.error().reason());
      error = changed.error();
    }
    auto protection = service->protection();
    if (!protection) continue;
    json::Object step;
    step.insert_or_assign("action", "move");
    step.insert_or_assign("orderId", leg.id.text());
    step.insert_or_assign("role", json::to_value(leg.role));
    // The old price is still right after the move, because it refers to the order list read before
    // the loop.
    step.insert_or_assign("from", protect::step_number(*price));
    step.insert_or_assign("to", protect::step_number(to));
    json::Object input;
    input.insert_or_assign("accountId", legs.account_id.text());
    input.insert_or_assign("instrument", leg.request.instrument.str());
    input.insert_or_assign("mode", "copy");
    input.insert_or_assign("merge", false);
    input.insert_or_assign("orders", json::Value::Array{json::Value(leg.id.text())});
    input.insert_or_assign("entries", json::Value::Array{json::Value(entry_id.text())});
    input.insert_or_assign("steps", json::Value::Array{json::Value(std::move(step))});
    const protect::PositionKey key{legs.account_id.text(), leg.request.instrument.str()};
    protection->record_protect_call(key, json::Value(std::move(input)), text, error, started_at, start);
  }
}

// An entry already filled has its legs moved at once, and one no longer live needs no record. Only
// a live entry is registered, to wait for its fill.
asio::awaitable<void> CopyMirror::settle_legs(const core::Order& placed, PendingLegs legs) {
  if (placed.status == core::OrderStatus::filled) {
    co_await move_legs(placed.id, std::move(legs));
    co_return;
  }
  if (!core::is_live(placed.status)) co_return;
  legs.registered_at = clock_->now();
  register_pending_legs(placed.id, std::move(legs));
  // The fill may have come between the answer and the record: read the entry again. The
  // event task and this read each take the record out under the lock, so only one moves.
  const auto now = router_ ? router_->order(placed.id) : std::nullopt;
  // Without a fresh reading the record stays registered, as it does for an entry that is still
  // live.
  if (!now) co_return;
  if (now->status == core::OrderStatus::filled) {
    if (auto taken = take_pending_legs(placed.id)) co_await move_legs(placed.id, std::move(*taken));
  } else if (!core::is_live(now->status)) {
    (void)take_pending_legs(placed.id);
  }
}

}  // namespace corvane::broker::copy

namespace corvane::broker::copy {

// The reference is the price the leader's bracket is measured from, taken in order of certainty:
// average fill once any quantity has filled, then limit price, stop price and finally an entry
// estimate. It can end up empty, which follower_bracket handles.
boost::asio::awaitable<BracketBasis> bracket_basis(CopyMirror& mirror, const core::Order& leader) {
  BracketBasis out;
  const auto& r = leader.request;
  out.spec = co_await mirror.road().contract_spec(r.instrument);
  if (out.spec) out.tick = out.spec->tick_size;
  if (!leader.filled_qty.is_zero() && leader.avg_fill_price) out.reference = *leader.avg_fill_price;
  else if (r.limit_price) out.reference = *r.limit_price;
  else if (r.stop_price) out.reference = *r.stop_price;
  else out.reference = co_await mirror.road().entry_estimate(r.instrument, r.side);
  co_return out;
}

// The leader's legs are shifted from its reference to the follower's expected entry. Take a limit
// of 100 that filled the leader at 99.75, with a stop at 98: the distance is -1.75, so the
// follower's stop goes out at 98.25, measured from its own limit. The arguments are held by
// reference, so they must outlive the awaits.
boost::asio::awaitable<FollowerBracket> follower_bracket(CopyMirror& mirror, const core::Order& leader,
                                                         const BracketBasis& basis, const core::AccountId& follower,
                                                         const core::InstrumentId& contract) {
  const auto& reference = basis.reference;
  const auto& tick = basis.tick;
  FollowerBracket out;
  const auto& r = leader.request;
  if (!r.bracket || orders::bracket_is_empty(*r.bracket)) co_return out;
  out.bracket = r.bracket;
  // With nothing to measure from, the leader's leg prices are copied unchanged and no pending legs
  // are returned.
  if (!reference) co_return out;
  std::optional<core::Price> base;
  if (r.limit_price) base = *r.limit_price;
  else if (r.stop_price) base = *r.stop_price;
  else base = co_await mirror.road().entry_estimate(contract, r.side);
  // A follower contract without an estimate falls back to the leader's reference, which leaves the
  // legs unshifted apart from tick handling.
  if (!base) base = *reference;
  std::optional<core::Price> tick_price;
  if (tick && !tick->is_zero() && !tick->negative()) tick_price = core::Price(*tick);

  PendingLegs legs;
  legs.account_id = follower;
  legs.leader_order_id = leader.id;
  // The leader's raw leg prices are kept beside the distances so that move_legs can measure again
  // from the leader's fill.
  legs.leader_stop = r.bracket->stop_loss;
  legs.leader_target = r.bracket->take_profit;
  legs.tick_size = tick;
  if (r.bracket->stop_loss) {
    legs.stop_distance = r.bracket->stop_loss->checked_sub(*reference);
    out.bracket->stop_loss = shift_leg_price(*r.bracket->stop_loss, *reference, *base, tick_price);
  }
  if (r.bracket->take_profit) {
    legs.target_distance = r.bracket->take_profit->checked_sub(*reference);
    out.bracket->take_profit = shift_leg_price(*r.bracket->take_profit, *reference, *base, tick_price);
  }
  out.legs = std::move(legs);
  co_return out;
}

// Followers whose result holds no order are left out, and the last order listed stands for each of
// the others. If none remains, no note is added.
void start_fill_note(CopyMirror& mirror, const CopyReport& report, const core::Order& leader,
                     std::string leader_name, const BracketBasis& basis) {
  PendingFillNote note;
  note.contract = basis.spec;
  note.group_id = report.group_id;
  note.leader_id = report.leader_id;
  note.leader_name = std::move(leader_name);
  note.leader_order_id = leader.id;
  note.order_words = describe_request(leader.request, basis.spec ? &*basis.spec : nullptr);
  note.followers.reserve(report.results.size());
  for (const auto& result : report.results)
    if (!result.orders.empty()) note.followers.emplace_back(result.account, result.orders.back());
  if (note.followers.empty()) return;
  note.created_at = mirror.clock()->now();
  mirror.add_fill_note(std::move(note));
}

}  // namespace corvane::broker::copy
