/*
 * Fills the account table after a plants login. load_accounts sends its requests one account and
 * one step at a time, while the messages the plants push wait in the two receivers; it then
 * applies them to the table through the AccountConnection and closes with finish_load. The fills
 * replay works apart from this, with a receiver of its own, and writes its fills and completeness
 * marks in one change of the table. When a stream reports lost messages, a resync runs beside the
 * load, so the receivers go on being read.
 */
#include "rithmic/account/account_load.hpp"

#include <algorithm>
#include <limits>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <spdlog/spdlog.h>

#include "core/calendar.hpp"
#include "rithmic/account/notifications.hpp"
#include "rithmic/proto/order.pb.h"
#include "rithmic/session_state.hpp"
#include "rithmic/wire.hpp"

namespace corvane::rithmic {
namespace asio = boost::asio;
namespace rp = corvane::rprotocol;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto kFinalWait = std::chrono::seconds(4);

// Until either plant's stream has something to read. Nothing is taken, so the race
// between the two (and with the deadline) loses no message.
asio::awaitable<void> either_ready(async::Receiver<PlantUpdate>& order, async::Receiver<PlantUpdate>& pnl) {
  co_await (order.ready() || pnl.ready());
}

// Builds a request addressed to one account. Writing template_id's own default back marks the
// field as present, since protobuf does not send a proto2 field merely left at its default. The
// account id is set only on messages that have such a field, so the same template also serves the
// others.
template <class M>
M for_account(const AccountHandle& h) {
  M m;
  m.set_template_id(m.template_id());
  m.set_fcm_id(h.fcm_id);
  m.set_ib_id(h.ib_id);
  if constexpr (requires { m.set_account_id(h.account_id); }) m.set_account_id(h.account_id);
  return m;
}

// The first refusal of Rithmic's among the answers, in its words.
std::optional<std::string> refusal_in(const Answers& answers) {
  for (const auto& m : answers)
    if (auto r = reply_refusal(rp_code(*m))) return rithmic_reason_text(r->code, r->text);
  return std::nullopt;
}

void warn_unavailable(const AccountConnection& c, std::string_view step, const broker::BrokerError& e) {
  spdlog::warn("corvane_rithmic::broker: rithmic {} unavailable provider={} e={}", step, c.connection_id(),
               e.display());
}

// Tells two failures apart: a request that brought no answers, and answers that carry a refusal.
// Both are only logged, which lets the caller go on with its next step.
void check_subscription(const AccountConnection& c, std::string_view step, const broker::BrokerResult<Answers>& r) {
  if (!r) return warn_unavailable(c, step, r.error());
  if (auto refusal = refusal_in(*r))
    spdlog::warn("corvane_rithmic::broker: rithmic {} refused provider={} error={}", step, c.connection_id(),
                 c.redact(*refusal));
}

// A plain cast would wrap out-of-range values; here -5 becomes 0 and anything above 2,147,483,647
// becomes that number.
std::int32_t clamp_seconds(std::int64_t s) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(s, 0, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// Today's executions of one account, replayed into its fills.
asio::awaitable<std::optional<broker::BrokerError>> replay_today_fills(AccountConnection& c, const AccountPlants& plants,
                                                                 const core::AccountId& id) {
  // The guard lives until the awaited replay has ended, so two replays never overlap. A caller
  // that waited here reads the marks only afterwards and returns without a request if the first
  // replay completed them.
  auto fills_guard = co_await c.fills_lock().lock();
  co_return co_await replay_today_fills_locked(c, plants, id);
}

// Asks for the executions since the session opened, drains what arrived, and records it in one
// change of the table. An error return leaves the marks untouched, so the next call asks again.
asio::awaitable<std::optional<broker::BrokerError>> replay_today_fills_locked(AccountConnection& c,
                                                                        const AccountPlants& plants,
                                                                        const core::AccountId& id) {
  const auto marks = c.fill_marks(id);
  if (!marks) co_return broker::BrokerError::no_account(id);
  if (marks->today_fills_complete) co_return std::nullopt;
  const auto handle = plants.order_handles.find(id);
  if (handle == plants.order_handles.end()) co_return broker::BrokerError::no_account(id);

  const auto now = c.clock()->utc_now();
  const auto today = core::trade_date(core::SessionCalendar::cme_globex, now);
  const auto session = core::session(core::SessionCalendar::cme_globex, today);
  // When the calendar has no session for the trade date, the window is the last 24 hours, in
  // nanoseconds.
  const auto open = session ? session->open : core::Timestamp(now.ns - 86'400'000'000'000);

  auto receiver = plants.order->updates();  // before the request, so nothing is missed
  auto request = for_account<rp::RequestReplayExecutions>(handle->second);
  request.set_start_index(clamp_seconds(open.ns / 1'000'000'000));
  // The division drops the fraction of a second, so one is added: at 100.7 s the finish is 101,
  // and executions of the current second are still inside the window.
  request.set_finish_index(clamp_seconds(now.ns / 1'000'000'000 + 1));
  auto answers = co_await c.guarded_request(plants.order, request);
  if (!answers) co_return std::optional(answers.error());
  if (auto refusal = refusal_in(*answers)) co_return broker::BrokerError::rejected(c.redact(*refusal));

  // The drain does not wait, so it counts on the replayed executions being queued by the time the
  // answer is back.
  auto drained = drain_plant_messages(receiver);
  if (drained.missed > 0)
    spdlog::warn("corvane_rithmic::broker: rithmic replayed more executions than the order plant buffers provider={} "
                 "missed={}",
                 c.connection_id(), drained.missed);
  c.change([&](AccountTable& accounts, Events& events) {
    // Looked up again because the table may have been replaced while the request was running; an
    // account that has left it is skipped.
    auto it = std::find_if(accounts.begin(), accounts.end(),
                           [&id](const RithmicAccount& a) { return a.entry.account_id == id; });
    if (it == accounts.end()) return;
    auto& a = *it;
    for (const auto& u : drained.messages) {
      const auto* n = u.as<rp::ExchangeOrderNotification>();
      // The receiver carries the whole order plant's stream, so other message types and other
      // accounts' executions are passed over.
      if (!n || n->account_id() != a.entry.rithmic_account_id) continue;
      auto fill = fill_for_account(a, c.connection_id(), *n);
      if (!fill) continue;
      // record_fill takes the fill by move, so the copy for the event has to be made first.
      const auto copy = *fill;
      // Fills made while the plants were away reach listeners once, as news.
      if (record_fill(a, std::move(*fill)) && a.loaded) events.emplace_back(copy);
    }
    // The fills recorded above stay, but the marks do not claim a complete day, so a later call
    // replays it again.
    if (drained.missed > 0) return;
    const auto t = date_number(today);
    // This replay covers only today, so the older start date survives only if no gap lies before
    // today. With t = 20240612 and a start of 20240610, a gap date of 0 or 20240612 keeps
    // 20240610, while a gap on 20240611 moves the start to 20240612.
    const bool keep_since = a.fills_complete_since != 0 && (a.fills_gap_date == 0 || a.fills_gap_date >= t);
    a.fills_complete_since = keep_since ? std::min(t, a.fills_complete_since) : t;
    a.today_fills_complete = true;
    a.fills_gap_date = 0;
  });
  co_return std::nullopt;
}

namespace {
// Returns at once; the requests run as a detached task. The task shares ownership of the plants
// but holds the connection by reference, so the connection must outlive it.
void start_resync(AccountConnection& c, std::shared_ptr<AccountPlants> plants, const asio::any_io_executor& ex) {
  asio::co_spawn(ex, resync_account_plants(c, std::move(plants)), asio::detached);
}
}  // namespace

// A lag notice adds to the count and the loop goes on, since messages after the lost ones can
// still be waiting. An empty receiver or the end of the stream stops it, and the caller is not
// told which.
Drained drain_plant_messages(async::Receiver<PlantUpdate>& receiver) {
  Drained out;
  while (auto r = receiver.try_recv()) {
    if (auto* u = std::get_if<PlantUpdate>(&*r)) out.messages.push_back(std::move(*u));
    else if (auto* lag = std::get_if<async::Lagged>(&*r)) out.missed += lag->missed;
    else break;
  }
  return out;
}

// One subscription-like step: the request, then its answer checked. (Requests and results
// are named locals: g++ 12 mishandles temporaries that live across a co_await.)
template <class M>
asio::awaitable<void> subscribe_step(AccountConnection& c, std::string_view step, std::shared_ptr<Plant> plant,
                                     M request) {
  // guarded_request takes the message by reference; the by-value parameter keeps it alive in this
  // coroutine's frame until the answer is in.
  auto result = co_await c.guarded_request(std::move(plant), request);
  check_subscription(c, step, result);
}

// Does not change the account table itself. Holding the plants by value keeps the handle maps
// alive while the loop is suspended in a request. An account without a PnL handle is asked only
// for its orders.
asio::awaitable<void> resync_account_plants(AccountConnection& c, std::shared_ptr<AccountPlants> plants) {
  for (const auto& [id, handle] : plants->order_handles) {
    co_await subscribe_step(c, "working orders", plants->order, for_account<rp::RequestShowOrders>(handle));
    if (auto pnl = plants->pnl_handles.find(id); pnl != plants->pnl_handles.end())
      co_await subscribe_step(c, "P&L snapshot", plants->pnl, for_account<rp::RequestPnLPositionSnapshot>(pnl->second));
  }
}

asio::awaitable<void> load_accounts(AccountConnection& c, std::shared_ptr<AccountPlants> plants, PlantOutcome& outcome,
                                    async::Receiver<PlantUpdate>& order_updates,
                                    async::Receiver<PlantUpdate>& pnl_updates) {
  std::vector<core::AccountId> ids;
  for (const auto& [id, handle] : plants->order_handles) ids.push_back(id);
  std::vector<core::AccountId> history_read;  // accounts whose order history came in full

  for (const auto& id : ids) {
    const auto handle = plants->order_handles.at(id);
    const auto rms_request = for_account<rp::RequestAccountRmsInfo>(handle);
    auto rms = co_await c.guarded_request(plants->order, rms_request);
    // The RMS settings are taken straight from the answers, unlike the stream messages, which wait
    // for the loops below.
    if (rms) c.apply_rms_info(*rms);
    else warn_unavailable(c, "RMS info", rms.error());

    auto rms_updates = for_account<rp::RequestAccountRmsUpdates>(handle);
    rms_updates.set_update_bits(1 | 2);
    co_await subscribe_step(c, "RMS updates", plants->order, std::move(rms_updates));
    // Subscribed before the working orders are asked for, so a change between the two steps still
    // arrives on the stream.
    co_await subscribe_step(c, "order updates", plants->order, for_account<rp::RequestSubscribeForOrderUpdates>(handle));
    co_await subscribe_step(c, "bracket updates", plants->order,
                            for_account<rp::RequestSubscribeToBracketUpdates>(handle));
    co_await subscribe_step(c, "working orders", plants->order, for_account<rp::RequestShowOrders>(handle));
    // Asked after every login, not only with unconfirmed sends: an order that ended while
    // the plants were away must not stay working.
    if (c.fill_marks(id)) {
      // The marks' values do not matter here; the test only leaves out an account that is no
      // longer in the table.
      const auto history_request = for_account<rp::RequestShowOrderHistory>(handle);
      auto history = co_await c.guarded_request(plants->order, history_request);
      if (!history) warn_unavailable(c, "order history", history.error());
      else history_read.push_back(id);
    }
    auto replayed = co_await replay_today_fills(c, *plants, id);
    if (replayed) warn_unavailable(c, "today's fills", *replayed);

    if (auto pnl = plants->pnl_handles.find(id); pnl != plants->pnl_handles.end()) {
      const auto pnl_handle = pnl->second;
      co_await subscribe_step(c, "P&L snapshot", plants->pnl, for_account<rp::RequestPnLPositionSnapshot>(pnl_handle));
      auto updates = for_account<rp::RequestPnLPositionUpdates>(pnl_handle);
      updates.set_request(rp::RequestPnLPositionUpdates::SUBSCRIBE);
      co_await subscribe_step(c, "P&L updates", plants->pnl, std::move(updates));
    }
  }

  const auto ex = co_await asio::this_coro::executor;
  // One deadline for the whole wait; set inside the loop, it would start afresh with each message.
  const auto deadline = c.clock()->now() + kFinalWait;
  while (outcome.is_none()) {
    // An empty table passes at once, because all_of over nothing is true.
    const bool all_seen = c.read([](const AccountTable& accounts) {
      return std::all_of(accounts.begin(), accounts.end(), [](const RithmicAccount& a) { return a.pnl_seen; });
    });
    if (all_seen) break;
    auto raced = co_await (either_ready(order_updates, pnl_updates) || c.clock()->sleep_until(deadline));
    // Index 1 means the deadline won the race. That is no failure: outcome stays none, and the
    // load can still count as whole without every first P&L.
    if (raced.index() == 1) break;
    // One message at a time, the order plant's first; the loop checks again after each.
    bool from_order = true;
    auto next = order_updates.try_recv();
    if (!next) {
      from_order = false;
      next = pnl_updates.try_recv();
    }
    // A wake-up that brings no message just leads back to the checks and the wait.
    if (!next) continue;
    if (auto* u = std::get_if<PlantUpdate>(&*next)) {
      outcome = from_order ? c.apply_order_plant_message(*u) : c.apply_pnl_plant_message(*u);
    } else if (std::holds_alternative<async::Lagged>(*next)) {
      // Fills come from the order plant, so only its losses open a gap in them; lost messages of
      // either plant call for a resync.
      if (from_order) c.mark_fill_gap(c.clock()->utc_now());
      start_resync(c, plants, ex);
    } else {
      outcome = PlantOutcome::failed(from_order ? "the order plant stopped" : "the PnL plant stopped");
    }
  }
  // Everything the order history sent came before its answer: once it is applied, a send
  // still unconfirmed was not among Rithmic's orders.
  while (outcome.is_none()) {
    // Takes only what is already queued, and only from the order plant; P&L messages still waiting
    // stay in the caller's receiver.
    auto next = order_updates.try_recv();
    if (!next) break;
    if (auto* u = std::get_if<PlantUpdate>(&*next)) {
      outcome = c.apply_order_plant_message(*u);
    } else if (std::holds_alternative<async::Lagged>(*next)) {
      c.mark_fill_gap(c.clock()->utc_now());
      start_resync(c, plants, ex);
      history_read.clear();  // lost messages may have named one of them
    } else {
      outcome = PlantOutcome::failed("the order plant stopped");
    }
  }
  // Reported only now, because telling the guards before the queue is applied could make an order
  // whose message was still waiting look unknown to Rithmic.
  if (outcome.is_none())
    for (const auto& id : history_read) c.guards()->history_read(id.text());
  // Failed steps do not return early, so a load whose plant stopped gets here too: the waiting
  // reads are woken, and false keeps accounts from being marked whole.
  c.finish_load(outcome.is_none());
}

}  // namespace corvane::rithmic
