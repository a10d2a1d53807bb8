/*
 * Keeps open positions covered by exit orders and moves stops by their rules. The event task feeds
 * broker events to the rule table and the protection state; the planning loop takes due positions
 * from that state, builds a plan for each and sends its steps, then stores changed rules. Prints
 * take a separate path: on_print asks the rule table for moves and starts a task for each. Call
 * set_rule_store and restore_rules before spawn, and spawn before the first print, because spawn
 * sets the executor those tasks run on.
 */
#include "broker/protect/manager.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <boost/asio/deferred.hpp>

#include "async/deadline.hpp"
#include "broker/amounts.hpp"
#include "broker/router.hpp"
#include "broker/words.hpp"
#include "core/generated_id.hpp"
#include "core/json/json.hpp"
#include "store/settings_repo.hpp"

namespace corvane::broker::protect {

namespace {

namespace asio = boost::asio;
namespace json = core::json;
using core::ExactDecimal;
using core::OrderStatus;

std::shared_ptr<spdlog::logger> manager_log() {
  auto l = spdlog::get("corvane_broker::protect::manager");
  return l ? l : spdlog::default_logger();
}

// A stop that could not grow leaves quantity uncovered: a reduce-only stop at the same
// price covers the rest, so no contract is ever left without one.
struct Cover {
  std::optional<json::Value> record;  // none when it could not be placed either
  std::string words;
};
// Places a new stop for just the missing part, since the old one still covers its former size: a
// failed resize from 2 to 3 places a stop for 1. Type, prices and time in force are copied from
// the old stop.
boost::asio::awaitable<Cover> cover_uncovered(GuardedBroker& broker, const core::Order& stop, const ResizeStep& step) {
  Cover out;
  const auto qty = sub(step.to, step.from);
  core::OrderRequest request;
  request.account_id = stop.request.account_id;
  request.instrument = stop.request.instrument;
  request.qty = core::Qty(qty);
  request.side = stop.request.side;
  request.order_type = stop.request.order_type;
  request.stop_price = stop.request.stop_price;
  request.limit_price = stop.request.limit_price;
  request.tif = stop.request.tif;
  request.reduce_only = true;
  auto placed = co_await broker.submit_exit_guarded(std::move(request), std::nullopt);
  const auto price = stop.request.stop_price ? price_text(*stop.request.stop_price) : std::string("market");
  // A submit can succeed as a call and still return a rejected order, so both cases are turned
  // into one error. The words are filled in either way, so the run's summary tells what happened
  // to the rest.
  if (!placed || placed->status == OrderStatus::rejected) {
    auto error = placed ? BrokerError::rejected(placed->reason.value_or("Rejected by the broker."))
                        : placed.error();
    out.words = fmt::format("Could not place a stop for the other {}: {}", plain_decimal(qty), error.reason());
    manager_log()->warn("position protection: quantity left without a stop account={} instrument={} qty={} error={}",
                        stop.request.account_id.text(), stop.request.instrument.str(), plain_decimal(qty),
                        error.display());
    co_return out;
  }
  json::Object o;
  o.insert_or_assign("action", "place");
  o.insert_or_assign("orderId", placed->id.text());
  o.insert_or_assign("role", json::to_value(core::OrderRole::stop_loss));
  o.insert_or_assign("qty", step_number(qty));
  o.insert_or_assign("to", stop.request.stop_price ? step_number(*stop.request.stop_price) : json::Value());
  o.insert_or_assign("why", std::string(kUnprotectedWhy));
  out.record = json::Value(std::move(o));
  out.words = fmt::format("Placed a stop for the other {} at {}", plain_decimal(qty), price);
  co_return out;
}

std::shared_ptr<spdlog::logger> rules_log() {
  auto l = spdlog::get("corvane_broker::protect::rules");
  return l ? l : spdlog::default_logger();
}

// Only a stop loss that failed to grow leaves quantity uncovered; after a failed shrink the larger
// stop is still there.
bool grows_stop(const PlanStep& step) {
  const auto* r = std::get_if<ResizeStep>(&step);
  return r && r->kind == core::OrderRole::stop_loss && r->to > r->from;
}

}  // namespace

// The position and the orders come from two calls, one after the other, and a failure of either
// fails the whole read, so no plan is built on half a picture. If the instrument has no position,
// the quantity keeps its default.
BrokerFuture<PositionSnapshot> read_position_orders(BrokerConnection& router, const AccountId& account,
                                                    const core::InstrumentId& instrument) {
  PositionSnapshot out;
  auto positions = co_await router.positions(account);
  if (!positions) co_return std::unexpected(positions.error());
  for (const auto& p : *positions)
    if (p.instrument == instrument) {
      out.qty = p.qty;
      break;
    }
  auto orders = co_await router.orders(account);
  if (!orders) co_return std::unexpected(orders.error());
  for (auto& o : *orders)
    if (o.request.instrument == instrument) out.orders.push_back(std::move(o));
  // Also sees the parents added below, so two exits of one entry add that entry only once.
  const auto listed = [&](const core::OrderId& id) {
    for (const auto& o : out.orders)
      if (o.id == id) return true;
    return false;
  };
  // The count is fixed before the loop because the loop appends: added parents are not searched
  // for parents of their own. Indexing is needed as well, since push_back can move the elements.
  const auto count = out.orders.size();
  for (std::size_t i = 0; i < count; ++i) {
    const auto parent = out.orders[i].parent_id;
    if (!parent || listed(*parent)) continue;
    if (auto entry = router.order(*parent)) out.orders.push_back(std::move(*entry));
  }
  co_return out;
}

// Sends the steps in order, one at a time, then reports the run as a whole. A failed reprice lets
// the run go on; any other failure ends it, and the steps after it are not sent. The report is ok
// only without failures, so a run whose missing quantity was covered by a new stop still counts as
// failed.
boost::asio::awaitable<RunReport> run_plan_steps(std::vector<PlanStep> steps, ProtectionState& state,
                                                 GuardedBroker& broker, const PositionKey& key,
                                                 const std::vector<core::Order>& snapshot, bool merge) {
  const auto started_at = state.clock()->utc_now();
  const auto start = state.clock()->now();
  auto& router = *broker.router();
  const AccountId account(key.first);
  std::vector<PlanStep> done;
  std::vector<StepFailure> failures;
  std::vector<json::Value> cover_records;
  std::vector<std::string> cover_words;

  for (const auto& step : steps) {
    std::optional<core::Order> order;
    if (!std::holds_alternative<AttachStep>(step)) {
      // Read again for each step, because an order can fill or be cancelled while earlier steps
      // wait for the broker. Attach steps skip this check.
      order = router.order(step_order_id(step));
      if (!order || !core::is_live(order->status)) continue;  // gone or ended meanwhile: nothing to do
    }
    // A placeholder that each branch below replaces; only success or the error is read from it
    // afterwards.
    BrokerResult<core::Order> sent = std::unexpected(BrokerError::unavailable("not sent"));
    if (const auto* c = std::get_if<CancelStep>(&step)) {
      sent = co_await broker.cancel_guarded(account, c->order_id);
    } else if (const auto* r = std::get_if<ResizeStep>(&step)) {
      // The order already has the wanted size, so the step counts as done with nothing sent and
      // nothing remembered in the state.
      if (ExactDecimal(order->request.qty) == r->order_qty) {
        done.push_back(step);
        continue;
      }
      OrderChanges changes;
      changes.qty = core::Qty(r->order_qty);
      sent = co_await broker.modify_exit_guarded(account, r->order_id, changes);
    } else if (const auto* p = std::get_if<RepriceStep>(&step)) {
      OrderChanges changes;
      // A stop loss moves by its stop price and the other kind by its limit price.
      if (p->kind == core::OrderRole::stop_loss) changes.stop_price = core::Price(p->to);
      else changes.limit_price = core::Price(p->to);
      sent = co_await broker.modify_exit_guarded(account, p->order_id, changes);
    } else {
      const auto& a = std::get<AttachStep>(step);
      auto legs = co_await broker.attach_legs_guarded(account, a.entry_order_id, a.bracket, core::Qty(a.qty));
      // Several legs come back from one attach; the first stands for them all, and an empty list
      // still counts as success.
      if (legs) sent = legs->empty() ? core::Order{} : legs->front();
      else sent = std::unexpected(std::move(legs.error()));
    }
    if (sent) {
      state.remember_step(step, false);
      done.push_back(step);
      continue;
    }
    state.remember_step(step, true);
    failures.push_back(StepFailure{step, sent.error()});
    if (std::holds_alternative<RepriceStep>(step)) continue;  // the stop still covers at its old price
    // Covering has to happen before the run ends, or the added quantity would stay without a stop
    // at least until another plan.
    if (grows_stop(step) && order) {
      auto cover = co_await cover_uncovered(broker, *order, std::get<ResizeStep>(step));
      cover_words.push_back(std::move(cover.words));
      if (cover.record) cover_records.push_back(std::move(*cover.record));
    }
    break;
  }

  auto summary = run_words(done, failures, snapshot, merge);
  // Joined with a full stop and a space, but without a leading one when the run itself had nothing
  // to say.
  for (auto& words : cover_words) summary += (summary.empty() ? "" : ". ") + words;
  const bool ok = failures.empty();
  // Every order was gone or ended before its step came up: nothing is recorded or published, and
  // the report still carries a fresh call id.
  if (done.empty() && failures.empty()) co_return RunReport{summary, core::new_call_id(), true};

  json::Value::Array order_ids, entries, records;
  for (const auto& step : done) {
    order_ids.emplace_back(step_order_id(step).text());
    if (const auto* a = std::get_if<AttachStep>(&step)) entries.emplace_back(a->entry_order_id.text());
    records.push_back(step_record(step));
  }
  // Covering stops follow the completed steps in the record. Failed steps are not listed there;
  // the first failure's error is passed along separately.
  for (auto& r : cover_records) records.push_back(std::move(r));
  json::Object input;
  input.insert_or_assign("accountId", key.first);
  input.insert_or_assign("instrument", key.second);
  input.insert_or_assign("mode", state.per_entry() ? "per_entry" : "grow");
  input.insert_or_assign("merge", merge);
  input.insert_or_assign("orders", std::move(order_ids));
  input.insert_or_assign("entries", std::move(entries));
  input.insert_or_assign("steps", std::move(records));
  std::optional<BrokerError> error;
  if (!failures.empty()) error = failures.front().error;
  // The note is published with the id of the record just made, so the two can be matched.
  auto call_id = state.record_protect_call(key, json::Value(std::move(input)), summary, error, started_at, start);
  state.publish_protect_note(key, summary, ok, call_id);
  manager_log()->info("position protection steps={} ok={} mode={}", done.size(), ok,
                      state.per_entry() ? "per_entry" : "grow");
  co_return RunReport{std::move(summary), std::move(call_id), ok};
}

ProtectionManager::ProtectionManager(std::shared_ptr<GuardedBroker> broker, std::shared_ptr<ProtectionState> state)
    : broker_(std::move(broker)), state_(std::move(state)) {}

// The pool is borrowed, not owned, so it must outlive its use here. Without a store and a pool,
// restore_rules and persist_rules return at once and the rules live in memory only.
void ProtectionManager::set_rule_store(store::Store store, async::BlockingPool* pool) {
  store_ = std::move(store);
  pool_ = pool;
}

// Must finish before the first orders are read: an order record without rules of its own is looked
// up in the restored ones, and if nothing is found there its stop is not tracked. A missing
// setting is normal and silent, while a failed or unreadable read is logged and leaves the table
// as it was.
boost::asio::awaitable<void> ProtectionManager::restore_rules() {
  if (!store_ || !pool_) co_return;
  auto job = std::make_shared<const store::Store>(*store_);
  auto read = [job] { return store::SettingsRepo(*job).get(kStopRulesKey); };
  // The store is read on the blocking pool so that the executor's other tasks are not held up.
  auto got = co_await async::spawn_blocking(*pool_, std::move(read));
  if (!got) {
    rules_log()->warn("cannot read the kept stop rules: error={}", got.error().to_string());
    co_return;
  }
  if (!*got) co_return;
  auto rules = read_kept_rules(**got);
  if (!rules) {
    rules_log()->warn("cannot read the kept stop rules: error={}", rules.error());
    co_return;
  }
  rules_.restore(std::move(*rules));
}

// take_snapshot clears the change mark before the write starts, so a rule changed during the write
// raises it again and goes out with a later cycle. A failed write raises the mark by hand for the
// same effect.
boost::asio::awaitable<void> ProtectionManager::persist_rules() {
  if (!store_ || !pool_) co_return;
  auto snapshot = rules_.take_snapshot();
  if (!snapshot) co_return;
  struct Job {
    store::Store store;
    json::Value value;
    std::int64_t now_ns;
  };
  auto job = std::make_shared<const Job>(Job{*store_, kept_rules_value(*snapshot), state_->clock()->utc_now().ns});
  auto write = [job] { return store::SettingsRepo(job->store).put(kStopRulesKey, job->value, job->now_ns); };
  auto written = co_await async::spawn_blocking(*pool_, std::move(write));
  if (written) co_return;
  rules_log()->warn("cannot keep the stop rules; trying again error={}", written.error().to_string());
  rules_.mark_changed();
}

// The lock is released before the wait and taken again to store the answer, so two callers may
// both ask the broker and store their answers in turn. A failed read answers false without being
// remembered, so the next order asks again. A stop let in by such a false is caught later, when
// move_stop reads the profile itself and hands the stop over.
boost::asio::awaitable<bool> ProtectionManager::moves_own_stops(const AccountId& account) {
  {
    std::lock_guard lock(own_stops_mutex_);
    if (auto it = own_stops_.find(account.text()); it != own_stops_.end()) co_return it->second;
  }
  auto profile = co_await broker_->router()->account_profile(account);
  if (!profile) co_return false;
  std::lock_guard lock(own_stops_mutex_);
  own_stops_.insert_or_assign(account.text(), profile->capabilities.stop_rules);
  co_return profile->capabilities.stop_rules;
}

boost::asio::awaitable<void> ProtectionManager::take_order(const core::Order& order) {
  const bool own = co_await moves_own_stops(order.request.account_id);
  if (!own) rules_.take_order(order);
}

// Each move gets its own detached task, so a slow broker does not delay the next print. The table
// has already marked these stops in flight, which keeps a later print from starting a second move
// of the same stop.
void ProtectionManager::on_print(const core::InstrumentId& instrument, const core::ContractSpec& spec,
                                 const core::Price& price) {
  auto moves = rules_.on_print(instrument, spec, price, state_->clock()->now());
  for (auto& move : moves) {
    auto task = async::spawn(executor_, move_stop(std::move(move)), "stop move");
    task.detach();
  }
}

// Every way out reports moved, failed or handed_over to the table; a path that did not would leave
// the stop in flight, and no later print would move it.
boost::asio::awaitable<void> ProtectionManager::move_stop(RuleMove move) {
  // Held for the move: its outcome must reach the table it came from.
  auto self = shared_from_this();
  const auto started_at = state_->clock()->utc_now();
  const auto start = state_->clock()->now();
  auto profile = co_await broker_->router()->account_profile(move.account_id);
  if (profile && profile->capabilities.stop_rules) {
    rules_.handed_over(move);
    co_return;
  }
  if (profile && profile->capabilities.read_only) {
    // Nothing can be sent on a read-only account, so the move is put on the failure hold without a
    // record or a note.
    rules_.failed(move, state_->clock()->now());
    co_return;
  }
  BrokerResult<core::Order> sent = std::unexpected(BrokerError::unavailable("not sent"));
  if (!profile) {
    // A profile that could not be read is treated like a refused change: it is recorded, a note
    // goes out, and a later print tries again.
    sent = std::unexpected(profile.error());
  } else {
    OrderChanges changes;
    changes.stop_price = move.to;
    sent = co_await broker_->modify_exit_guarded(move.account_id, move.order_id, changes);
  }

  json::Object step;
  step.insert_or_assign("action", "move");
  step.insert_or_assign("orderId", move.order_id.text());
  step.insert_or_assign("role", json::to_value(core::OrderRole::stop_loss));
  step.insert_or_assign("from", step_number(move.from));
  step.insert_or_assign("to", step_number(move.to));
  step.insert_or_assign("rule", move.breakeven ? "breakeven" : "trailing");
  json::Object input;
  input.insert_or_assign("accountId", move.account_id.text());
  input.insert_or_assign("instrument", move.instrument.str());
  input.insert_or_assign("mode", "rules");
  input.insert_or_assign("merge", false);
  input.insert_or_assign("orders", json::Value::Array{json::Value(move.order_id.text())});
  input.insert_or_assign("entries", json::Value::Array{});
  input.insert_or_assign("steps", json::Value::Array{json::Value(std::move(step))});
  const PositionKey key{move.account_id.text(), move.instrument.str()};

  // A successful move is recorded but publishes no note; only a failure does both.
  if (sent) {
    rules_.moved(move, state_->clock()->now());
    auto text = move.breakeven ? fmt::format("Moved the stop to breakeven, {}", price_text(move.to))
                               : fmt::format("Trailed the stop to {}", price_text(move.to));
    state_->record_protect_call(key, json::Value(std::move(input)), text, std::nullopt, started_at, start);
    co_return;
  }
  // Starts the hold of 5 s and, if breakeven fired in this move, arms it again. The text names
  // both prices, as in "Could not trail the stop (20,595.00): ... It stays at 20,590.00".
  rules_.failed(move, state_->clock()->now());
  auto text = fmt::format("Could not {} ({}): {}. It stays at {}",
                          move.breakeven ? "move the stop to breakeven" : "trail the stop", price_text(move.to),
                          sent.error().reason(), price_text(move.from));
  rules_log()->warn("stop move failed account={} order={} error={}", move.account_id.text(), move.order_id.text(),
                    sent.error().display());
  auto call_id = state_->record_protect_call(key, json::Value(std::move(input)), text, sent.error(), started_at, start);
  state_->publish_protect_note(key, std::move(text), false, std::move(call_id));
}

// The manager must be owned by a shared_ptr, or the weak references given to the tasks would be
// empty and both would end at once. The caller gets the handles; the tasks themselves do not keep
// the manager alive.
std::vector<async::TaskHandle<void>> ProtectionManager::spawn(const asio::any_io_executor& executor) {
  executor_ = executor;
  std::vector<async::TaskHandle<void>> out;
  out.push_back(async::spawn(executor, event_task(weak_from_this()), "protection events"));
  out.push_back(
      async::spawn(executor, planning_loop(weak_from_this(), state_->wake_signal(), state_->clock()), "protection"));
  return out;
}

// Used at the start and again after each disconnect. An account whose positions cannot be read is
// skipped. If only its orders fail, an empty list takes their place, so that its positions still
// reach the state.
boost::asio::awaitable<void> ProtectionManager::initial_read() {
  auto& router = *broker_->router();
  auto accounts = co_await router.accounts();
  if (!accounts) co_return;
  for (const auto& account : *accounts) {
    auto positions = co_await router.positions(account.id);
    if (!positions) continue;
    auto orders = co_await router.orders(account.id);
    if (!orders) {
      manager_log()->warn("position protection: orders not read account={} error={}", account.id.text(),
                          orders.error().display());
      orders.emplace();
    }
    // The rule table sees the orders before the state is seeded, the same order of steps as in
    // event_task.
    for (const auto& o : *orders) co_await take_order(o);
    state_->seed(*orders, *positions);
  }
}

boost::asio::awaitable<void> ProtectionManager::event_task(std::weak_ptr<ProtectionManager> weak) {
  auto first = weak.lock();
  if (!first) co_return;
  // Subscribed before the read, so nothing that happens meanwhile is missed.
  auto events = first->broker_->router()->events();
  co_await first->initial_read();
  // Keeping this reference would hold the manager alive through every wait below.
  first.reset();
  // Holds the manager only while it handles an event: the router's stream ends when the
  // router goes, and so does this task.
  while (auto event = co_await next_event(events)) {
    auto self = weak.lock();
    if (!self) co_return;
    // A disconnect is answered with a fresh read of all accounts and is not passed on to the
    // state.
    if (std::holds_alternative<Disconnected>(*event)) {
      co_await self->initial_read();
      continue;
    }
    // The rules take an order before the positions hear of it.
    if (const auto* order = std::get_if<core::Order>(&*event)) co_await self->take_order(*order);
    self->state_->on_broker_event(*event);
  }
}

// The first cycle runs at once. The signal and the clock are passed in separately so that the wait
// needs no reference to the manager, which can then go away between cycles.
boost::asio::awaitable<void> ProtectionManager::planning_loop(std::weak_ptr<ProtectionManager> weak,
                                                              async::WatchReceiver<std::uint64_t> wake,
                                                              std::shared_ptr<async::Clock> clock) {
  for (;;) {
    {
      auto self = weak.lock();
      if (!self) co_return;
      co_await self->cycle();
    }
    // A signal raised during the cycle is still unseen, so this wait ends at once.
    auto signal = wake.async_wait_changed(asio::deferred);
    // On a signal the value is marked as seen, or the next wait would end at once for the same
    // one. When the deadline comes first there is nothing to mark, and the next cycle simply runs.
    if (co_await async::before_deadline(*clock, clock->now() + kCycle, std::move(signal)))
      (void)wake.get_and_update();
  }
}

// Positions are handled one after the other, and one that cannot be planned does not stop the
// rest. Rules are written last, so changes made by orders and moves since the previous cycle go
// out together.
boost::asio::awaitable<void> ProtectionManager::cycle() {
  for (auto& due : state_->due_positions()) {
    auto run = co_await protect(std::move(due));
    if (!run) manager_log()->debug("position protection: not planned error={}", run.error().display());
  }
  co_await persist_rules();
}

// Holds the run lock from before the snapshot until the last step is answered, so another run
// under that lock cannot plan from orders this one is still changing. Failed steps do not show in
// the result, because run_plan_steps reports them itself; an error here means that no plan was
// made.
BrokerFuture<void> ProtectionManager::protect(DuePosition due) {
  auto guard = co_await state_->run_lock().lock();
  const AccountId account(due.key.first);
  auto instrument = core::InstrumentId::from_str(due.key.second);
  if (!instrument) co_return std::unexpected(BrokerError::not_found("instrument " + due.key.second));
  auto profile = co_await broker_->router()->account_profile(account);
  if (!profile) co_return std::unexpected(profile.error());
  if (profile->capabilities.read_only) co_return BrokerResult<void>{};

  auto snapshot = co_await read_position_orders(*broker_->router(), account, *instrument);
  if (!snapshot) co_return std::unexpected(snapshot.error());
  for (const auto& o : snapshot->orders)
    if (core::is_live(o.status)) state_->note_fill_seen(o);

  PlanRequest request;
  request.orders = snapshot->orders;
  // Worked out from the same orders the plan will see, so that both rest on one snapshot.
  request.in_flight = state_->unconfirmed_steps(request.orders);
  request.asked = state_->asked(due.key);
  request.qty = snapshot->qty;
  request.scope = due.scope;
  request.mode = state_->per_entry() ? BracketMode::per_entry : BracketMode::grow;
  auto plan = ProtectionPlan::build(request, state_->memory(due.key));
  // Noted before the next line moves the steps out of the plan.
  state_->note_plan(due.key, plan);
  // Steps the state still counts as under way are taken out, so they are not sent twice; if none
  // remain, the run ends without a record.
  auto steps = state_->drop_in_flight(std::move(plan.steps));
  if (steps.empty()) co_return BrokerResult<void>{};
  co_await run_plan_steps(std::move(steps), *state_, *broker_, due.key, request.orders, false);
  co_return BrokerResult<void>{};
}

}  // namespace corvane::broker::protect
