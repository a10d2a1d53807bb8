/*
 * Collects what broker events, account reads and bracket requests say about each position and
 * turns it into a list of positions ready to be planned. The intake methods mark an entry of
 * watch_ as due and call poke() once mutex_ is released; due_positions() then decides which marked
 * entries have waited long enough, and with what scope. A plan's result comes back through
 * note_plan(), which can book another look. Steps filed with remember_step() let drop_in_flight()
 * filter repeats and unconfirmed_steps() name the orders still lagging. The mode flag and the
 * sinks have their own locks, never held together with mutex_.
 */
#include "broker/protect/state.hpp"

#include "broker/amounts.hpp"
#include "core/generated_id.hpp"
#include "core/json/canonical.hpp"
#include "core/json/json.hpp"

namespace corvane::broker::protect {

namespace {

using core::ExactDecimal;
using core::OrderStatus;

// An order waiting for its cancel still counts as working, so its fills stay tracked and seed()
// still marks its position. That is why reflected() has to test pending_cancel separately.
bool working(OrderStatus s) {
  return s == OrderStatus::pending_submit || s == OrderStatus::held || s == OrderStatus::working ||
         s == OrderStatus::partially_filled || s == OrderStatus::pending_cancel;
}

PositionKey key_of(const core::AccountId& account, const core::InstrumentId& instrument) {
  return {account.text(), instrument.str()};
}

// Whether the order already shows the step's effect.
bool reflected(const PlanStep& step, const core::Order& o) {
  return std::visit(
      [&](const auto& s) -> bool {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, CancelStep>) {
          return o.status == OrderStatus::pending_cancel || !working(o.status);
        } else if constexpr (std::is_same_v<T, ResizeStep>) {
          return ExactDecimal(o.request.qty) == s.order_qty;
        } else if constexpr (std::is_same_v<T, RepriceStep>) {
          // A stop loss is compared by its stop price, any other role by its limit price. An order
          // without that price counts as not yet changed.
          const auto& price = s.kind == core::OrderRole::stop_loss ? o.request.stop_price : o.request.limit_price;
          return price && ExactDecimal(*price) == s.to;
        } else {
          return true;
        }
      },
      step);
}

}  // namespace

const core::OrderId& step_order_id(const PlanStep& step) {
  return std::visit(
      [](const auto& s) -> const core::OrderId& {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, AttachStep>) return s.entry_order_id;
        else return s.order_id;
      },
      step);
}

ProtectionState::ProtectionState(std::shared_ptr<async::Clock> clock, std::function<void()> wake)
    : clock_(std::move(clock)), wake_(std::move(wake)) {}

// The caller must hold mutex_. The stored total only rises here, so a late event with a smaller
// filled_qty cannot make old fills look new: after 3, an order showing 2 leaves 3.
void ProtectionState::note_fill_seen_locked(const core::Order& order) {
  auto& seen = seen_fills_[order.id.text()];
  if (ExactDecimal(order.filled_qty) > seen) seen = order.filled_qty;
}

void ProtectionState::note_fill_seen(const core::Order& order) {
  std::lock_guard lock(mutex_);
  note_fill_seen_locked(order);
}

void ProtectionState::on_broker_event(const BrokerEvent& event) {
  const auto now = clock_->now();
  {
    std::lock_guard lock(mutex_);
    PositionKey key;
    bool order_change = false;
    ExactDecimal exit_fill;
    std::optional<ExactDecimal> position_qty;
    if (const auto* o = std::get_if<core::Order>(&event)) {
      key = key_of(o->request.account_id, o->request.instrument);
      const auto it = seen_fills_.find(o->id.text());
      // filled_qty is a running total, so the new part is its excess over the total last seen: 5
      // after 3 gives 2. An order not seen before counts from zero, and a lower total counts as no
      // fill.
      auto fill = sub(o->filled_qty, it == seen_fills_.end() ? ExactDecimal() : it->second);
      if (fill < ExactDecimal()) fill = ExactDecimal();
      // Has to follow the subtraction, because it overwrites the total that was compared.
      if (working(o->status)) note_fill_seen_locked(*o);
      else seen_fills_.erase(o->id.text());
      order_change = fill > ExactDecimal();
      const bool exit = o->role == core::OrderRole::stop_loss || o->role == core::OrderRole::take_profit ||
                        o->request.reduce_only;
      if (exit) exit_fill = fill;
    } else if (const auto* f = std::get_if<core::Fill>(&event)) {
      key = key_of(f->account_id, f->instrument);
      // A fill marks an order change but adds nothing to exit_qty. That quantity comes from the
      // order's running total, and taking it from both would count one execution twice.
      order_change = true;
    } else if (const auto* p = std::get_if<core::Position>(&event)) {
      key = key_of(p->account_id, p->instrument);
      position_qty = p->qty;
    } else {
      return;
    }
    auto& w = watch_[key];
    w.due = true;
    w.last_event = now;
    if (order_change) w.last_order_change = now;
    if (exit_fill > ExactDecimal()) {
      // exit_qty holds exit fills that the reported position does not show yet: fills add to it
      // here, and a shrinking position takes them off again below.
      w.exit_qty = add(w.exit_qty, exit_fill);
      w.last_exit_fill = now;
    }
    if (position_qty) {
      w.last_position_update = now;
      if (w.last_qty) {
        const auto before = *w.last_qty;
        ExactDecimal shrink;
        const bool reversed = !position_qty->is_zero() && !before.is_zero() && position_qty->negative() != before.negative();
        // A reversal closes the whole old side: from 3 to -2 the shrink is 3, whereas from 5 to 3
        // it is 2.
        if (reversed) shrink = before.abs();
        else if (position_qty->abs() < before.abs()) shrink = sub(before.abs(), position_qty->abs());
        w.exit_qty = sub(w.exit_qty, shrink);
        // The position can shrink by more than the exits counted, for instance through an ordinary
        // opposite order; the excess is not carried over as a negative.
        if (w.exit_qty < ExactDecimal()) w.exit_qty = ExactDecimal();
      }
      w.last_qty = *position_qty;
    }
  }
  // Runs after the lock is released: mutex_ is not recursive, so a wake callback that called back
  // into this object would deadlock.
  poke();
}

void ProtectionState::seed(const std::vector<core::Order>& orders, const std::vector<core::Position>& positions) {
  const auto now = clock_->now();
  {
    std::lock_guard lock(mutex_);
    for (const auto& o : orders) {
      if (!working(o.status)) continue;
      // Records what was filled before the read, so the next event counts only new fills: a read
      // at 2 followed by an event at 3 gives 1.
      note_fill_seen_locked(o);
      watch_[key_of(o.request.account_id, o.request.instrument)].due = true;
    }
    for (const auto& p : positions) {
      if (p.qty.is_zero()) continue;
      auto& w = watch_[key_of(p.account_id, p.instrument)];
      // last_event is left alone, so a position known only from a read skips the quiet wait.
      w.due = true;
      w.last_qty = p.qty;
      w.last_position_update = now;
    }
  }
  poke();
}

void ProtectionState::ask_bracket(const core::Order& entry, core::Bracket bracket) {
  {
    std::lock_guard lock(mutex_);
    const auto key = key_of(entry.request.account_id, entry.request.instrument);
    auto& list = asked_[key];
    std::erase_if(list, [&](const AskedBracket& a) { return a.entry_order_id == entry.id; });
    list.push_back(AskedBracket{entry.id, std::move(bracket)});
    watch_[key].due = true;
  }
  poke();
}

std::vector<DuePosition> ProtectionState::due_positions() {
  // Read before the lock is taken, so an event recorded meanwhile may be later than now. The tests
  // below treat such a time as not yet quiet or settled.
  const auto now = clock_->now();
  std::vector<DuePosition> out;
  std::lock_guard lock(mutex_);
  for (auto& [key, w] : watch_) {
    // A recheck whose time has come is used up and becomes an ordinary due mark, so it still goes
    // through the waits below.
    if (w.recheck_at && *w.recheck_at <= now) {
      w.recheck_at.reset();
      w.due = true;
    }
    if (!w.due) continue;
    if (w.last_event && (*w.last_event > now || now - *w.last_event < kQuiet)) continue;
    DuePosition due{key, PlanScope::whole(), false};
    if (w.last_order_change && (!w.last_position_update || *w.last_order_change > *w.last_position_update)) {
      if (*w.last_order_change > now || now - *w.last_order_change < kSettle) {
        // Until kSettle has passed the position stays due and is offered with legs_only() once per
        // last_event. Without reported_event, each call in that span would return it again.
        if (w.reported_event == w.last_event) continue;
        w.reported_event = w.last_event;
        out.push_back(DuePosition{key, PlanScope::legs_only(), false});
        continue;
      }
      due.stale = true;
    }
    w.due = false;
    if (w.last_exit_fill && now - *w.last_exit_fill < kExitWindow && !w.exit_qty.is_zero()) {
      // The withheld quantity limits this pass, so another is booked for the end of the window: an
      // exit fill at second 4 gives a recheck at second 14.
      w.recheck_at = *w.last_exit_fill + kExitWindow;
      due.scope = PlanScope::withhold(w.exit_qty);
    }
    out.push_back(std::move(due));
  }
  return out;
}

void ProtectionState::note_plan(const PositionKey& key, const ProtectionPlan& plan) {
  std::lock_guard lock(mutex_);
  memory_[key] = plan.memory;
  if (auto it = asked_.find(key); it != asked_.end()) {
    std::erase_if(it->second, [&](const AskedBracket& a) {
      return std::find(plan.forget_asked.begin(), plan.forget_asked.end(), a.entry_order_id) != plan.forget_asked.end();
    });
  }
  // Replaces a recheck that due_positions() may have booked for the exit window; the earlier pass
  // books the window's end again if it is still open.
  if (plan.unsettled) watch_[key].recheck_at = clock_->now() + kRecheck;
}

std::vector<core::OrderId> ProtectionState::unconfirmed_steps(const std::vector<core::Order>& orders) const {
  const auto now = clock_->now();
  std::vector<core::OrderId> out;
  std::lock_guard lock(mutex_);
  for (const auto& [id, f] : in_flight_) {
    // Long holds are left out, and so is a step sent kHold ago or earlier; a send time later than
    // now still counts as recent.
    if (f.long_hold || (f.sent <= now && now - f.sent >= kHold)) continue;
    for (const auto& o : orders)
      if (o.id.text() == id) {
        if (!reflected(f.step, o)) out.push_back(o.id);
        break;
      }
  }
  return out;
}

std::vector<PlanStep> ProtectionState::drop_in_flight(std::vector<PlanStep> steps) {
  const auto now = clock_->now();
  std::lock_guard lock(mutex_);
  // Expired entries go first, so a step that is still planned after its hold can be sent again.
  std::erase_if(in_flight_, [&](const auto& entry) {
    const auto& f = entry.second;
    return now - f.sent >= (f.long_hold ? std::chrono::duration_cast<async::Duration>(kLongHold)
                                        : std::chrono::duration_cast<async::Duration>(kHold));
  });
  std::erase_if(steps, [&](const PlanStep& s) {
    auto it = in_flight_.find(step_order_id(s).text());
    // Only an identical step for the same order is dropped: a resize to 3 passes while a resize to
    // 2 is in flight.
    return it != in_flight_.end() && it->second.step == s;
  });
  return steps;
}

void ProtectionState::remember_step(const PlanStep& step, bool long_hold) {
  std::lock_guard lock(mutex_);
  // There is one entry per order id, so a newer step replaces the older one and starts its own
  // hold.
  in_flight_.insert_or_assign(step_order_id(step).text(), InFlight{step, clock_->now(), long_hold});
}

bool ProtectionState::per_entry() const {
  std::shared_lock lock(mode_mutex_);
  return per_entry_;
}

void ProtectionState::set_per_entry(bool per_entry) {
  {
    std::unique_lock lock(mode_mutex_);
    if (per_entry_ == per_entry) return;
    per_entry_ = per_entry;
  }
  {
    std::lock_guard lock(mutex_);
    // Bracket memory gathered under the previous mode is discarded, and every watched position is
    // planned again. An unchanged mode returned above and keeps its memory.
    memory_.clear();
    for (auto& [key, w] : watch_) w.due = true;
  }
  poke();
}

BracketMemory ProtectionState::memory(const PositionKey& key) const {
  std::lock_guard lock(mutex_);
  auto it = memory_.find(key);
  return it == memory_.end() ? BracketMemory{} : it->second;
}

std::vector<AskedBracket> ProtectionState::asked(const PositionKey& key) const {
  std::lock_guard lock(mutex_);
  auto it = asked_.find(key);
  return it == asked_.end() ? std::vector<AskedBracket>{} : it->second;
}

void ProtectionState::set_audit_sink(AuditSink sink) {
  std::unique_lock lock(sinks_mutex_);
  audit_ = std::move(sink);
}

void ProtectionState::set_note_sink(NoteSink sink) {
  std::unique_lock lock(sinks_mutex_);
  notes_ = std::move(sink);
}

std::string ProtectionState::record_protect_call(const PositionKey& key, core::json::Value input,
                                                 std::string_view text, const std::optional<BrokerError>& error,
                                                 core::Timestamp started_at, async::MonoTime start) {
  auto call_id = core::new_call_id();
  AuditSink sink;
  {
    std::shared_lock lock(sinks_mutex_);
    // Copied so that the sink runs without the lock; a sink that called set_audit_sink() would
    // otherwise deadlock.
    sink = audit_;
  }
  if (!sink) return call_id;
  const auto& instrument = key.second;
  // Keeps the part before the first dot, so "ABC.X" gives "ABC"; an id without a dot is kept
  // whole.
  const auto symbol = instrument.substr(0, instrument.find('.'));
  const auto elapsed = clock_->now() - start;
  host::ToolCallRecord record;
  record.call_id = call_id;
  record.tool = "orders.protect";
  record.risk = host::ToolRisk::financial;
  record.origin = core::Origin::user();
  // The hash has to be taken before the next line moves input away.
  record.input_hash = core::json::canonical_json_sha256(input);
  record.input = std::move(input);
  record.started_at = started_at;
  record.finished_at = clock_->utc_now();
  record.duration_ms =
      elapsed.count() < 0 ? 0.0 : std::chrono::duration<double, std::milli>(elapsed).count();
  record.summary = symbol + ": " + std::string(text);
  if (error) {
    record.status = host::ToolCallStatus::error;
    auto info = to_tool_error(*error);
    info.message = error->display();
    record.error = std::move(info);
  } else {
    record.status = host::ToolCallStatus::ok;
  }
  sink(record);
  return call_id;
}

void ProtectionState::publish_protect_note(const PositionKey& key, std::string text, bool ok, std::string call_id) {
  NoteSink sink;
  {
    std::shared_lock lock(sinks_mutex_);
    sink = notes_;
  }
  if (!sink) return;
  sink(ProtectionNote{core::AccountId(key.first), key.second, std::move(text), ok ? "ok" : "err",
                      std::move(call_id), clock_->utc_now()});
}

}  // namespace corvane::broker::protect
