/*
 * Puts several broker connections behind one interface and sends each call to the connection that
 * owns the account or order in question. Calls for an account go through known_connection_for()
 * and, failing that, connection_for_account(); changes to an order go through
 * connection_for_order(). Questions without a single owner, such as health or the account list,
 * are merged from the connections. Each added connection also gets a forwarder task that passes
 * its events into events_, from which events() hands out receivers. Work on the connections runs
 * over a snapshot() of the list, so connections_mutex_ is not held while one is awaited.
 */
#include "broker/router.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace corvane::broker {

namespace {

// Keeps the order of first appearance and leaves out duplicates; the linear search suits the short
// capability lists it is used for.
template <class T>
void add_once(std::vector<T>& into, const std::vector<T>& from) {
  for (const auto& v : from)
    if (std::find(into.begin(), into.end(), v) == into.end()) into.push_back(v);
}

// Higher is more severe.
int severity(core::HealthStatus s) {
  switch (s) {
    case core::HealthStatus::disabled: return 5;
    case core::HealthStatus::down: return 4;
    case core::HealthStatus::disconnected: return 3;
    case core::HealthStatus::degraded: return 2;
    case core::HealthStatus::unknown: return 1;
    case core::HealthStatus::ok: return 0;
  }
  return 0;
}

// Takes both channel ends by value, so the task depends on neither the router nor the connection
// object staying alive. It ends when the source stream closes or the task is aborted.
boost::asio::awaitable<void> forward(async::Receiver<BrokerEvent> from, async::Sender<BrokerEvent> to) {
  for (;;) {
    auto r = co_await from.recv();
    if (auto* ev = std::get_if<BrokerEvent>(&r)) {
      to.send(std::move(*ev));
    } else if (std::holds_alternative<async::Closed>(r)) {
      co_return;
    }
    // A lag of the connection's own stream is skipped silently.
  }
}

}  // namespace

std::shared_ptr<BrokerRouter> BrokerRouter::create(boost::asio::any_io_executor executor) {
  return std::shared_ptr<BrokerRouter>(new BrokerRouter(std::move(executor)));
}

BrokerRouter::BrokerRouter(boost::asio::any_io_executor executor)
    : executor_(std::move(executor)), events_(async::make_broadcast<BrokerEvent>(kEventCapacity).first) {}

BrokerRouter::~BrokerRouter() {
  // The forwarders own their channel ends, so without the abort they would run on until their
  // connections closed their streams.
  for (auto& e : connections_) e.forwarder.abort();
}

BrokerResult<void> BrokerRouter::add(std::shared_ptr<BrokerConnection> connection) {
  // The lock covers both the id check and the insertion; otherwise two simultaneous calls with the
  // same id could both pass the check.
  std::unique_lock lock(connections_mutex_);
  auto id = connection->id();
  for (const auto& e : connections_)
    if (e.connection->id() == id)
      return std::unexpected(BrokerError::rejected(
          fmt::format("a broker connection with id {} is already connected", id)));
  // The price source is handed over before the forwarder starts and before the connection can be
  // found by a routed call.
  connection->use_market_prices(prices_);
  auto forwarder = async::spawn(executor_, forward(connection->events(), events_), "broker events " + id);
  connections_.push_back(Entry{std::move(connection), std::move(forwarder)});
  return {};
}

void BrokerRouter::set_market_prices(std::weak_ptr<MarketPrices> prices) {
  // add() passes prices_ to a connection as it joins, so this has to run before add() for that
  // connection to receive the new source.
  std::unique_lock lock(connections_mutex_);
  prices_ = std::move(prices);
}

std::shared_ptr<BrokerConnection> BrokerRouter::remove(std::string_view connection_id) {
  std::optional<Entry> removed;
  {
    std::unique_lock lock(connections_mutex_);
    auto it = std::find_if(connections_.begin(), connections_.end(),
                           [&](const Entry& e) { return e.connection->id() == connection_id; });
    if (it == connections_.end()) return nullptr;
    // The entry is moved out under the lock and its task aborted after it. The caller receives the
    // router's handle, while a snapshot taken earlier can keep the connection in use a little
    // longer.
    removed.emplace(std::move(*it));
    connections_.erase(it);
  }
  removed->forwarder.abort();
  return std::move(removed->connection);
}

std::shared_ptr<BrokerConnection> BrokerRouter::connection(std::string_view connection_id) const {
  std::shared_lock lock(connections_mutex_);
  for (const auto& e : connections_)
    if (e.connection->id() == connection_id) return e.connection;
  return nullptr;
}

// Copies the shared handles, so callers can wait on a connection without blocking add() or
// remove(), and a connection removed meanwhile stays alive until the copy is gone.
std::vector<std::shared_ptr<BrokerConnection>> BrokerRouter::snapshot() const {
  std::shared_lock lock(connections_mutex_);
  std::vector<std::shared_ptr<BrokerConnection>> out;
  out.reserve(connections_.size());
  for (const auto& e : connections_) out.push_back(e.connection);
  return out;
}

std::vector<core::ProviderHealth> BrokerRouter::connection_health() const {
  // The handles are copied under the lock; the connections answer outside it.
  const auto connections = snapshot();
  std::vector<core::ProviderHealth> out;
  out.reserve(connections.size());
  for (const auto& c : connections) out.push_back(c->health());
  return out;
}

void BrokerRouter::set_account_types(std::map<std::string, core::Environment> types) {
  std::unique_lock lock(types_mutex_);
  // Replaces the whole map, so an account missing from the new one goes back to the environment
  // its connection reports.
  account_types_ = std::move(types);
}

std::optional<core::Environment> BrokerRouter::account_type(const AccountId& account) const {
  std::shared_lock lock(types_mutex_);
  auto it = account_types_.find(account.text());
  if (it == account_types_.end()) return std::nullopt;
  return it->second;
}

std::shared_ptr<BrokerConnection> BrokerRouter::known_connection_for(const AccountId& account) const {
  // Asks without waiting: a connection that can name the account's environment is taken as its
  // owner. The move empties only this call's own snapshot, not the router's list.
  for (auto& c : snapshot())
    if (c->account_environment(account)) return std::move(c);
  return nullptr;
}

// The account is taken by value because the coroutine may still need it after the caller's
// expression has ended.
BrokerFuture<std::shared_ptr<BrokerConnection>> BrokerRouter::connection_for_account(AccountId account) {
  if (auto known = known_connection_for(account)) co_return known;
  for (const auto& c : snapshot()) {
    auto accounts = co_await c->accounts();
    // A connection that fails to list its accounts is passed over, so the no_account answer below
    // can also mean that the owner did not reply.
    if (!accounts) continue;
    for (const auto& a : *accounts)
      if (a.id == account) co_return c;
  }
  co_return std::unexpected(BrokerError::no_account(account));
}

BrokerFuture<std::shared_ptr<BrokerConnection>> BrokerRouter::connection_for_order(OrderId order) {
  std::shared_ptr<BrokerConnection> holder;
  std::optional<core::Order> found;
  for (const auto& c : snapshot()) {
    found = c->order(order);
    if (found) {
      holder = c;
      break;
    }
  }
  if (!holder) co_return std::unexpected(BrokerError::no_order(order));
  // Holding the order is not enough: its account must resolve to the same connection. An order
  // held by A whose account resolves to B is refused as a mismatch, and an account that cannot be
  // resolved ends the call as well, so modify(), cancel() and attach_bracket() reach a connection
  // only when both agree.
  auto owner = co_await connection_for_account(found->request.account_id);
  if (!owner) co_return std::unexpected(std::move(owner.error()));
  if ((*owner)->id() != holder->id())
    co_return std::unexpected(BrokerError::refused(RouteRefusal::mismatch(
        fmt::format("order {} is on {} but its account {} is on {}", order.text(), holder->id(),
                    found->request.account_id.text(), (*owner)->id()))));
  co_return holder;
}

core::BrokerCapabilities BrokerRouter::capabilities() const {
  core::BrokerCapabilities out;
  auto list = snapshot();
  // Starts true because it is combined with "and", while the other flags use "or": one connection
  // that can trade makes the whole not read-only. With no connections the answer is read-only with
  // nothing on offer. Since this is a union, a listed feature need not exist on the connection
  // that owns a given account.
  out.read_only = true;
  for (const auto& c : list) {
    auto caps = c->capabilities();
    add_once(out.order_types, caps.order_types);
    add_once(out.time_in_force, caps.time_in_force);
    add_once(out.environments, caps.environments);
    out.brackets = out.brackets || caps.brackets;
    out.oco = out.oco || caps.oco;
    out.modify = out.modify || caps.modify;
    out.fractional_qty = out.fractional_qty || caps.fractional_qty;
    out.stop_rules = out.stop_rules || caps.stop_rules;
    out.read_only = out.read_only && caps.read_only;
  }
  return out;
}

BrokerSystem BrokerRouter::system() const {
  auto list = snapshot();
  // With connections present the first one added speaks for all; an empty list still has to give
  // an answer, hence the fixed value.
  if (list.empty()) return BrokerSystem{"none", core::Environment::live};
  return list.front()->system();
}

core::ProviderHealth BrokerRouter::health() const {
  auto all = connection_health();
  core::ProviderHealth out;
  out.provider_id = "brokers";
  out.display_name = "Brokers";
  out.kind = core::ProviderKind::broker;
  out.message = fmt::format("{} connection(s)", all.size());
  out.status = core::HealthStatus::disconnected;
  out.checked_at = core::Timestamp{};
  bool first = true;
  for (const auto& h : all) {
    // The worst status wins, so ok and degraded give degraded. The first connection is taken
    // regardless, because the starting value of disconnected outranks ok and would otherwise hide
    // a healthy one; with no connections that starting value is the answer.
    if (first || severity(h.status) > severity(out.status)) out.status = h.status;
    // The two times are merged on their own and show the newest of each, so they may come from a
    // different connection than the status does.
    if (h.last_message_at && (!out.last_message_at || *out.last_message_at < *h.last_message_at))
      out.last_message_at = h.last_message_at;
    if (first || out.checked_at < h.checked_at) out.checked_at = h.checked_at;
    first = false;
  }
  return out;
}

// The account's connection: the one that knows it already without a coroutine of its
// own (every routed call pays for it), else by asking each for its accounts.
#define CORVANE_ROUTE_ACCOUNT(account)                                                     \
  BrokerResult<std::shared_ptr<BrokerConnection>> owner = known_connection_for(account);   \
  if (!*owner) owner = co_await connection_for_account(account);                           \
  if (!owner) co_return std::unexpected(std::move(owner.error()));

// This and the other calls for an account resolve the owner first, and a failed lookup returns its
// error before a connection is called. The account is moved only after the lookup has finished
// with it.
BrokerFuture<AccountProfile> BrokerRouter::account_profile(AccountId account) {
  CORVANE_ROUTE_ACCOUNT(account)
  co_return co_await (*owner)->account_profile(std::move(account));
}

std::optional<core::Environment> BrokerRouter::account_environment(const AccountId& account) const {
  std::optional<core::Environment> env;
  for (const auto& c : snapshot()) {
    env = c->account_environment(account);
    if (env) break;
  }
  // A configured type only overrides what a connection reports. An account no connection knows
  // gets no environment, even if account_types_ has an entry for it.
  if (!env) return std::nullopt;
  if (auto typed = account_type(account)) return typed;
  return env;
}

std::optional<core::Order> BrokerRouter::order(const OrderId& order) const {
  // Answers from what the connections hold now, without waiting; the first one in the list that
  // has the order wins.
  for (const auto& c : snapshot())
    if (auto o = c->order(order)) return o;
  return std::nullopt;
}

BrokerFuture<core::Instrument> BrokerRouter::instrument_for(AccountId account,
                                                            core::ExchangeContract contract) {
  CORVANE_ROUTE_ACCOUNT(account)
  co_return co_await (*owner)->instrument_for(std::move(account), std::move(contract));
}

BrokerFuture<std::vector<core::TradingAccount>> BrokerRouter::accounts() {
  std::vector<core::TradingAccount> out;
  std::optional<BrokerError> last_error;
  bool answered = false;
  for (const auto& c : snapshot()) {
    auto list = co_await c->accounts();
    if (list) out.reserve(out.size() + list->size());
    if (!list) {
      spdlog::debug("[corvane_broker::router] accounts unavailable connection={} error={}", c->id(), list.error().display());
      last_error = std::move(list.error());
      continue;
    }
    answered = true;
    for (auto& a : *list) {
      if (auto typed = account_type(a.id)) a.environment = *typed;
      out.push_back(std::move(a));
    }
  }
  // Partial results count as success. If two of three connections fail and the third returns an
  // empty list, the answer is that empty list; only when none answered is the last error returned.
  // Without connections the result is empty too, not an error.
  if (!answered && last_error) co_return std::unexpected(std::move(*last_error));
  co_return out;
}

BrokerFuture<std::optional<core::TradingAccount>> BrokerRouter::listed_account(AccountId account) {
  // As `accounts` answers: the connections in turn, a failed one passed over unless none
  // answered.
  std::optional<BrokerError> last_error;
  bool answered = false;
  for (const auto& c : snapshot()) {
    auto found = co_await c->listed_account(account);
    if (!found) {
      spdlog::debug("[corvane_broker::router] accounts unavailable connection={} error={}", c->id(), found.error().display());
      last_error = std::move(found.error());
      continue;
    }
    answered = true;
    // An answer without the account still counts as an answer, so one such reply turns the final
    // result into "not listed" even if another connection failed.
    if (!*found) continue;
    if (auto typed = account_type((*found)->id)) (*found)->environment = *typed;
    co_return std::move(*found);
  }
  if (!answered && last_error) co_return std::unexpected(std::move(*last_error));
  co_return std::optional<core::TradingAccount>{};
}

boost::asio::awaitable<void> BrokerRouter::first_load() {
  // Loads run one after another, so a slow connection delays those behind it.
  for (const auto& c : snapshot()) co_await c->first_load();
}

BrokerFuture<core::AccountSummary> BrokerRouter::account_summary(AccountId account) {
  CORVANE_ROUTE_ACCOUNT(account)
  co_return co_await (*owner)->account_summary(std::move(account));
}

BrokerFuture<std::vector<core::Position>> BrokerRouter::positions(AccountId account) {
  CORVANE_ROUTE_ACCOUNT(account)
  co_return co_await (*owner)->positions(std::move(account));
}

BrokerFuture<std::optional<core::Position>> BrokerRouter::position(AccountId account,
                                                                   core::InstrumentId instrument) {
  CORVANE_ROUTE_ACCOUNT(account)
  co_return co_await (*owner)->position(std::move(account), std::move(instrument));
}

BrokerFuture<std::vector<core::Order>> BrokerRouter::orders(AccountId account) {
  CORVANE_ROUTE_ACCOUNT(account)
  co_return co_await (*owner)->orders(std::move(account));
}

BrokerFuture<std::vector<core::Fill>> BrokerRouter::fills(AccountId account, core::Timestamp since) {
  CORVANE_ROUTE_ACCOUNT(account)
  co_return co_await (*owner)->fills(std::move(account), since);
}

BrokerFuture<core::OrderPreview> BrokerRouter::preview(core::OrderRequest request) {
  CORVANE_ROUTE_ACCOUNT(request.account_id)
  co_return co_await (*owner)->preview(std::move(request));
}

BrokerFuture<std::optional<core::RiskStatus>> BrokerRouter::firm_risk(AccountId account) {
  CORVANE_ROUTE_ACCOUNT(account)
  co_return co_await (*owner)->firm_risk(std::move(account));
}

// The permit is held by reference across the waits, so the caller must keep it alive until the
// returned future has finished. The same holds for modify(), cancel() and attach_bracket().
BrokerFuture<core::Order> BrokerRouter::submit(const SendPermit& permit, core::OrderRequest request,
                                               std::optional<core::DraftId> draft) {
  CORVANE_ROUTE_ACCOUNT(request.account_id)
  co_return co_await (*owner)->submit(permit, std::move(request), std::move(draft));
}

BrokerFuture<core::Order> BrokerRouter::modify(const SendPermit& permit, OrderId order,
                                               OrderChanges changes) {
  // The lookup gets a copy of the id, because the original is still needed for the call to the
  // holder.
  auto holder = co_await connection_for_order(order);
  if (!holder) co_return std::unexpected(std::move(holder.error()));
  co_return co_await (*holder)->modify(permit, std::move(order), std::move(changes));
}

BrokerFuture<core::Order> BrokerRouter::cancel(const SendPermit& permit, OrderId order) {
  auto holder = co_await connection_for_order(order);
  if (!holder) co_return std::unexpected(std::move(holder.error()));
  co_return co_await (*holder)->cancel(permit, std::move(order));
}

BrokerFuture<std::vector<core::Order>> BrokerRouter::attach_bracket(const SendPermit& permit, OrderId entry,
                                                                    core::Bracket bracket, core::Qty qty) {
  auto holder = co_await connection_for_order(entry);
  if (!holder) co_return std::unexpected(std::move(holder.error()));
  co_return co_await (*holder)->attach_bracket(permit, std::move(entry), std::move(bracket), std::move(qty));
}

#undef CORVANE_ROUTE_ACCOUNT

async::Receiver<BrokerEvent> BrokerRouter::events() { return events_.subscribe(); }

// The receiver is used by reference and must outlive the wait. A lag is logged with the number of
// missed events and reading goes on, so a caller that keeps state from events is not told of the
// gap here; an empty result means that the stream has ended.
boost::asio::awaitable<std::optional<BrokerEvent>> next_event(async::Receiver<BrokerEvent>& events) {
  for (;;) {
    auto r = co_await events.recv();
    if (auto* ev = std::get_if<BrokerEvent>(&r)) co_return std::move(*ev);
    if (auto* lag = std::get_if<async::Lagged>(&r)) {
      spdlog::warn("[corvane_broker::router] broker events lagged dropped={}", lag->missed);
      continue;
    }
    co_return std::nullopt;
  }
}

}  // namespace corvane::broker
