/*
 * Logs the order plant and the PnL plant in as a pair, reads both update streams while they are
 * up, and logs them in again when they end. open_account_connection makes the first login and
 * spawns run_account_plants, which feeds the updates to the connection and calls
 * reconnect_account_plants once an outcome says the plants are gone. Both the opening and the
 * reconnect go through login_plants, which hands its receivers and early outcome on in a
 * PlantsLogin. The generation number ties these steps together: after a wait, the code compares it
 * before touching phase or plants, and a stale one makes it clean up and leave.
 */
#include "rithmic/account/account_plants_task.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <spdlog/spdlog.h>

#include "async/task.hpp"
#include "core/clock.hpp"
#include "rithmic/account/account_load.hpp"
#include "rithmic/proto/order.pb.h"
#include "rithmic/session_state.hpp"
#include "rithmic/wire.hpp"

namespace corvane::rithmic {
namespace asio = boost::asio;
namespace rp = corvane::rprotocol;
using namespace asio::experimental::awaitable_operators;
using P = core::ConnectionPhase;

namespace {

const core::Backoff kReconnectBackoff{std::chrono::seconds(1), std::chrono::seconds(60), 0.2};
// Upper bound on how long the reader and the session wait sleep before they look again at the
// generation and the forced-logout flag. Neither of these wakes them, so a stop can go unnoticed
// for about this long.
constexpr auto kWakeUp = std::chrono::seconds(1);

// The kind chosen here decides what the reconnect loop does next: failed is retried after a
// back-off, logged_out goes back to waiting for the session, refused_by_rithmic ends the loop.
PlantsLoginError login_error(const LoginFailure& f, std::string_view plant) {
  using K = PlantsLoginError::Kind;
  switch (f.kind) {
    case LoginFailure::Kind::refused: return {K::refused_by_rithmic, f.reason};
    case LoginFailure::Kind::logged_out: return {K::logged_out, f.reason};
    case LoginFailure::Kind::unreachable:
      // The session words its own time-outs without the plant; ours name it.
      if (f.reason == "connect timed out" || f.reason == "login timed out")
        return {K::failed, fmt::format("{} {}", plant, f.reason)};
      return {K::failed, f.reason};
  }
  return {K::failed, f.reason};
}

// Used for the first opening, where a failure is final until someone opens again: failed shows as
// Unreachable. The reconnect loop sets its phases itself, because there the same failure leads to
// another attempt.
P phase_of(const PlantsLoginError& e) {
  switch (e.kind) {
    case PlantsLoginError::Kind::refused_by_rithmic: return P{P::Refused{e.text}};
    case PlantsLoginError::Kind::failed: return P{P::Unreachable{e.text}};
    case PlantsLoginError::Kind::logged_out: return P{P::LoggedOut{}};
  }
  return P{P::LoggedOut{}};
}

// The trade route of each exchange: the one Rithmic marks as default, else the first.
asio::awaitable<std::map<std::string, std::string>> read_trade_routes(AccountConnection& c,
                                                                     const std::shared_ptr<Plant>& order) {
  std::map<std::string, std::string> routes;
  rp::RequestLoginInfo info;
  // Writing the default back marks the field as set. Protobuf leaves an unset field out of the
  // encoded message, so without this the template id would not be sent.
  info.set_template_id(info.template_id());
  // A failure here costs a warning only; the trade routes are still asked for.
  if (auto answered = co_await c.guarded_request(order, info); !answered)
    spdlog::warn("corvane_rithmic::broker: rithmic login info unavailable provider={} e={}", c.connection_id(),
                 answered.error().display());
  rp::RequestTradeRoutes request;
  request.set_template_id(request.template_id());
  request.set_subscribe_for_updates(false);
  auto answers = co_await c.guarded_request(order, request);
  if (!answers) {
    spdlog::warn("corvane_rithmic::broker: rithmic trade routes unavailable provider={} e={}", c.connection_id(),
                 answers.error().display());
    // The empty map is not an error to login_plants, which carries on without routes.
    co_return routes;
  }
  for (const auto& m : *answers) {
    const auto* r = dynamic_cast<const rp::ResponseTradeRoutes*>(m.get());
    if (!r || !r->has_exchange() || !r->has_trade_route()) continue;
    // A default route overwrites what is there, another one only fills a gap. If an exchange
    // reports A, then B as default, then C, the map goes A, B and stays at B.
    if (r->is_default() || !routes.contains(r->exchange())) routes[r->exchange()] = r->trade_route();
  }
  co_return routes;
}

// One item of a plant's stream while the plants are live. Sets `outcome` when the plants
// ended.
void take_item(const std::shared_ptr<RithmicBroker>& broker, const std::shared_ptr<AccountPlants>& plants,
               bool from_order, async::RecvResult<PlantUpdate>& item, PlantOutcome& outcome) {
  auto& c = broker->connection();
  if (auto* update = std::get_if<PlantUpdate>(&item)) {
    outcome = from_order ? c.apply_order_plant_message(*update) : c.apply_pnl_plant_message(*update);
    // The text later goes into the log, the Disconnected event and the Reconnecting phase, so it
    // is redacted once here, before it spreads.
    if (outcome.kind == PlantOutcome::Kind::failed) outcome.text = c.redact(outcome.text);
    return;
  }
  if (const auto* lagged = std::get_if<async::Lagged>(&item)) {
    if (from_order) {
      spdlog::warn("corvane_rithmic::broker: rithmic order updates missed; reloading provider={} missed={}",
                   c.connection_id(), lagged->missed);
      // Executions may be among the missed order updates, so the fill record can't count as
      // complete across this moment. Missed P&L updates carry no such mark.
      c.mark_fill_gap(c.clock()->utc_now());
    } else {
      spdlog::warn("corvane_rithmic::broker: rithmic P&L updates missed; reloading provider={} missed={}",
                   c.connection_id(), lagged->missed);
    }
    // The broker and plants are parameters, not captures: a coroutine keeps its parameters in its
    // own frame, while captures would live in the lambda object, which is gone when take_item
    // returns and the task may still be running.
    auto resync = [](std::shared_ptr<RithmicBroker> b, std::shared_ptr<AccountPlants> p) -> asio::awaitable<void> {
      co_await resync_account_plants(b->connection(), std::move(p));
    };
    // Runs beside the reader instead of being awaited by it, so both streams go on being drained
    // during the reload.
    async::spawn(broker->session().executor(), resync(broker, plants), "rithmic resync").detach();
    return;
  }
  // Neither an update nor a lag is left in the item, so the stream has ended. Losing one plant
  // ends the pair, as the two are only used together.
  outcome = PlantOutcome::failed(from_order ? "the order plant stopped" : "the PnL plant stopped");
}

}  // namespace

asio::awaitable<std::expected<PlantsLogin, PlantsLoginError>> login_plants(std::shared_ptr<RithmicBroker> broker,
                                                                           std::uint64_t generation) {
  using K = PlantsLoginError::Kind;
  auto& session = broker->session();
  auto& c = broker->connection();
  // Read before the first wait, so it names the session under which this login began, even if
  // another one takes over meanwhile.
  const auto session_generation = session.generation();

  // Both templates are checked before a plant is logged in, so a refusal leaves nothing to close.
  for (const int t : {300, 310})
    if (auto refusal = session.request_verdict(RequestKind::account_plant, t))
      co_return std::unexpected(PlantsLoginError{K::logged_out, refusal->text()});

  auto order = co_await session.plant_login(InfraType::order);
  if (!order) co_return std::unexpected(login_error(order.error(), "order plant"));
  auto routes = co_await read_trade_routes(c, order->plant);

  auto entries = co_await read_account_list(c, order->plant);
  if (!entries) {
    // The plant is not in the connection's slot yet, so this function is the one that has to close
    // it on each early exit.
    order->plant->close();
    co_return std::unexpected(std::move(entries.error()));
  }

  auto pnl = co_await session.plant_login(InfraType::pnl);
  if (!pnl) {
    order->plant->close();
    co_return std::unexpected(login_error(pnl.error(), "PnL plant"));
  }

  // Reached only with both plants logged in; a failed PnL login returns before the account table
  // is replaced.
  c.replace_accounts(*entries);
  spdlog::info("corvane_rithmic::broker: rithmic order and PnL plants logged in provider={} accounts={}",
               c.connection_id(), entries->size());
  auto plants = account_plants(order->plant, pnl->plant, *entries);
  // Set before the plants go into the slot, because other code can reach them from then on.
  plants->trade_routes = std::move(routes);
  // A stop or a newer opening during the waits above has changed the generation. The slot then
  // stays untouched and both new plants are closed.
  if (!c.set_plants_if_current(generation, plants)) {
    plants->close();
    co_return std::unexpected(PlantsLoginError{K::failed, "the account connection was stopped while it opened"});
  }

  PlantsLogin login{PlantOutcome{}, plants, std::move(order->updates), std::move(pnl->updates), session_generation};
  // The load gets the outcome and both receivers by name. If a plant ends during it, the login
  // still counts as successful, and the outcome tells run_account_plants to go straight to its
  // reconnect path.
  co_await load_accounts(c, plants, login.outcome, login.order_updates, login.pnl_updates);
  co_return login;
}

asio::awaitable<void> open_account_connection(std::shared_ptr<RithmicBroker> broker) {
  auto& c = broker->connection();
  if (is_changeable(c.phase())) co_return;
  // A flag left from an earlier forced logout would make the new plants task end on its first
  // pass.
  broker->session().request_rules().set_forced_logout(false);

  // Waits for a plants login already under way. The new generation is taken only afterwards, and
  // it makes the older tasks stop at their next check.
  auto guard = co_await c.open_lock().lock();
  const auto generation = c.begin_opening();
  c.take_plants();
  auto login = co_await login_plants(broker, generation);
  std::optional<std::string> error;
  if (login) {
    if (c.replace_state_if_current(generation, P{P::Live{}})) {
      // Published before the task is spawned, so a Disconnected from that task can't come ahead of
      // it.
      c.publish(broker::Connected{c.connection_id()});
      broker->keep_task(async::spawn(broker->session().executor(),
                                     run_account_plants(broker, std::move(*login), generation),
                                     "rithmic account plants"),
                        generation);
    } else {
      // login_plants has already put these plants in the slot, so they are retired through the
      // connection instead of just being closed.
      c.retire_plants(login->plants);
      error = "the account connection was stopped while it opened";
    }
  } else {
    c.replace_state_if_current(generation, phase_of(login.error()));
    error = login.error().text;
  }
  guard.unlock();
  if (error)
    spdlog::warn("corvane_rithmic::broker: rithmic accounts did not load connection={} error={}", c.connection_id(),
                 *error);
}

asio::awaitable<void> run_account_plants(std::shared_ptr<RithmicBroker> broker, PlantsLogin login,
                                         std::uint64_t generation) {
  auto& c = broker->connection();
  auto& session = broker->session();
  const auto& clock = c.clock();
  while (true) {
    // Takes over what the load met and clears it. With an outcome already set, the inner loop is
    // skipped and nothing is read.
    PlantOutcome outcome = std::exchange(login.outcome, PlantOutcome{});
    bool superseded = false;
    bool order_first = true;
    while (outcome.is_none()) {
      if (c.generation() != generation) {
        superseded = true;
        break;
      }
      // Checked before each wait, so a logout that Rithmic announced elsewhere ends the plants as
      // ended, not as a lost connection.
      if (session.request_rules().forced_logout()) {
        outcome = PlantOutcome::ended();
        break;
      }
      // Readiness only: nothing is taken by the race, so no message is lost to it.
      auto raced = co_await (login.order_updates.ready() || login.pnl_updates.ready() || clock->sleep_for(kWakeUp));
      if (raced.index() == 2) continue;
      // One item of each ready stream, starting with the other one than last time.
      for (int i = 0; i < 2 && outcome.is_none(); ++i) {
        // With order_first true, pass 0 reads the order plant and pass 1 the PnL plant; with false
        // it is the reverse. Swapping after each round keeps a busy stream from always going
        // first.
        const bool from_order = (i == 0) == order_first;
        auto item = from_order ? login.order_updates.try_recv() : login.pnl_updates.try_recv();
        // The race may have been won by the other stream, so an empty result is normal here.
        if (item) take_item(broker, login.plants, from_order, *item, outcome);
      }
      order_first = !order_first;
    }

    // Done on every way out, a superseded one included: from now on this task no longer receives
    // executions. Its own plants are released before the generation decides whether it may go on.
    c.mark_fill_gap(clock->utc_now());
    c.retire_plants(login.plants);
    login.plants.reset();
    // The second test is needed because an outcome from the load skips the inner loop, and with it
    // the check that sets superseded.
    if (superseded || c.generation() != generation) co_return;

    std::optional<std::string> reason;
    if (outcome.kind == PlantOutcome::Kind::ended) {
      // The session is told only if its flag is not set yet; the stored generation says which
      // session the logout belongs to.
      if (!session.request_rules().forced_logout()) session.on_rithmic_forced_logout("order", login.session_generation);
      if (!c.replace_state_if_current(generation, P{P::Waiting{}})) co_return;
      c.publish(broker::Disconnected{forced_logout_text(session.status())});
    } else {
      spdlog::warn("corvane_rithmic::broker: rithmic account plants connection lost provider={} reason={}",
                   c.connection_id(), outcome.text);
      c.publish(broker::Disconnected{fmt::format("Connection to Rithmic lost ({}). Reconnecting.", outcome.text)});
      // A held reason selects the back-off in reconnect_account_plants. After a forced logout it
      // stays empty, which selects the wait for the session.
      reason = outcome.text;
    }
    auto next = co_await reconnect_account_plants(std::move(reason), broker, generation);
    if (!next) co_return;
    login = std::move(*next);
  }
}

asio::awaitable<std::optional<PlantsLogin>> reconnect_account_plants(std::optional<std::string> reason,
                                                                   std::shared_ptr<RithmicBroker> broker,
                                                                   std::uint64_t generation) {
  using K = PlantsLoginError::Kind;
  auto& c = broker->connection();
  auto& session = broker->session();
  const auto& clock = c.clock();
  // Counts over the whole call and is not reset by a wait for the session: after three back-offs
  // and such a wait, the next back-off is attempt 4.
  std::uint32_t attempt = 0;
  while (true) {
    if (reason) {
      // The back-off wait.
      if (attempt < UINT32_MAX) ++attempt;
      if (!c.replace_state_if_current(generation, P{P::Reconnecting{attempt, *reason}})) co_return std::nullopt;
      co_await clock->sleep_for(core::backoff_delay(kReconnectBackoff, attempt, broker->jitter().utc_now()));
      if (c.generation() != generation) co_return std::nullopt;
      // A forced logout during the back-off makes a login pointless, so the loop changes to the
      // session wait without trying.
      if (session.request_rules().forced_logout()) {
        reason.reset();
        continue;
      }
    } else {
      // The wait for the market-data session.
      if (!c.replace_state_if_current(generation, P{P::Waiting{}})) co_return std::nullopt;
      while (true) {
        co_await clock->sleep_for(kWakeUp);
        if (c.generation() != generation) co_return std::nullopt;
        const auto status = session.status();
        const bool live = std::holds_alternative<P::Live>(status.state);
        if (live && !session.request_rules().forced_logout()) break;
        // Still on its way, or live with the logout flag not yet cleared: look again after the
        // next sleep.
        if (live || is_changeable(status)) continue;
        // The session has come to a final state, so the account side gives up with it. TakenOver
        // is passed on as such, the other final states become LoggedOut.
        c.replace_state_if_current(generation, std::holds_alternative<P::TakenOver>(status.state) ? P{P::TakenOver{}}
                                                                                                 : P{P::LoggedOut{}});
        co_return std::nullopt;
      }
    }

    // Held to the end of this pass, so the lock is free again during the next back-off. The
    // generation is compared once more because another opening may have run while this one queued.
    auto guard = co_await c.open_lock().lock();
    if (c.generation() != generation) co_return std::nullopt;
    auto login = co_await login_plants(broker, generation);
    if (login) {
      if (c.replace_state_if_current(generation, P{P::Live{}})) {
        spdlog::info("corvane_rithmic::broker: rithmic account plants reconnected provider={} attempt={}",
                     c.connection_id(), attempt);
        c.publish(broker::Connected{c.connection_id()});
        co_return std::move(*login);
      }
      c.retire_plants(login->plants);
      co_return std::nullopt;
    }
    const auto& e = login.error();
    switch (e.kind) {
      case K::failed:
        spdlog::warn("corvane_rithmic::broker: rithmic account plants reconnect failed provider={} attempt={} reason={}",
                     c.connection_id(), attempt, e.text);
        // The first cause is kept: after "the order plant stopped", a later "connect timed out" is
        // logged but the phase goes on showing the former. Without a cause, this text starts the
        // back-off.
        if (!reason) reason = e.text;
        break;
      case K::logged_out: reason.reset(); break;
      case K::refused_by_rithmic:
        spdlog::warn("corvane_rithmic::broker: rithmic refused the login on reconnect; not retrying provider={}",
                     c.connection_id());
        // Terminal: the same login would be refused again, so no further attempt is made.
        c.replace_state_if_current(generation, P{P::Refused{e.text}});
        co_return std::nullopt;
    }
  }
}

}  // namespace corvane::rithmic
