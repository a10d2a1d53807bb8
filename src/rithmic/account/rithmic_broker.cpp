/*
 * Presents the accounts of one Rithmic session as a broker: queries answer from the account table
 * in connection_, and sends go to the order routing functions. open() starts the account side as a
 * background task, stop() ends the connection and aborts the tasks, and ended() then waits until
 * they are gone. Queries copy what they need inside connection_.read and do their waiting outside
 * it. Positions, orders and fills first wait for the account's load, while the summary and the
 * risk status answer at once from what has arrived. tasks_mutex_ and prices_mutex_ are released
 * before any co_await.
 */
#include "rithmic/account/rithmic_broker.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <boost/asio/deferred.hpp>

#include "async/deadline.hpp"
#include "async/task.hpp"
#include "core/calendar.hpp"
#include "rithmic/account/account_load.hpp"
#include "rithmic/account/account_plants_task.hpp"
#include "rithmic/account/fill_days.hpp"
#include "rithmic/account/order_routing.hpp"
#include "rithmic/account/positions.hpp"
#include "rithmic/account/pretrade_checks.hpp"
#include "rithmic/account/prop_firms.hpp"
#include "rithmic/proto/ticker.pb.h"
#include "rithmic/symbols.hpp"

namespace corvane::rithmic {
namespace asio = boost::asio;
using P = core::ConnectionPhase;

namespace {

// ---- messages ----
constexpr std::string_view kPnlNotYet = "Rithmic has not sent this account's P&L yet";
// Sent when open_positions gives nothing at all, which is not the same answer as an empty list.
constexpr std::string_view kPositionsNotYet = "Rithmic has not sent this account's positions yet";

AccountConnection::Options connection_options(const RithmicSession& session, std::shared_ptr<SendGuards> guards) {
  AccountConnection::Options o;
  o.connection_id = session.id();
  o.system_name = session.credentials().system;
  // The connection gets the address of the session's own rules, not a copy, so both look at the
  // same switches. The session must therefore live as long as the connection uses them;
  // RithmicBroker shares ownership of it.
  o.rules = &const_cast<RithmicSession&>(session).request_rules();
  o.login = session.credentials();
  o.request_timeout = session.profile().request_timeout;
  o.clock = session.clock();
  o.guards = std::move(guards);
  return o;
}

// A phase not named here reads as down, so one added to ConnectionPhase counts as down until it
// gets its own test. Connecting is unknown and not degraded, since nothing has yet worked or
// failed.
core::HealthStatus status_of(const P& phase) {
  if (std::holds_alternative<P::Stopped>(phase.state)) return core::HealthStatus::disconnected;
  if (std::holds_alternative<P::Connecting>(phase.state)) return core::HealthStatus::unknown;
  if (std::holds_alternative<P::Live>(phase.state)) return core::HealthStatus::ok;
  if (std::holds_alternative<P::Reconnecting>(phase.state) || std::holds_alternative<P::Waiting>(phase.state))
    return core::HealthStatus::degraded;
  return core::HealthStatus::down;
}

std::optional<core::Money> money(const std::optional<core::ExactDecimal>& v, core::Currency c) {
  if (!v) return std::nullopt;
  return core::Money{*v, c};
}

// Used for what is left before a limit: once the limit is passed, the room shown is zero and not a
// negative amount.
core::ExactDecimal at_least_zero(const core::ExactDecimal& v) { return v < core::ExactDecimal() ? core::ExactDecimal() : v; }

// Missing, 0 and negative all mean no limit. Without the test, the cast would turn -1 into a limit
// of 4294967295.
std::optional<std::uint32_t> limit(const std::optional<std::int32_t>& v) {
  if (!v || *v < 1) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

}  // namespace

std::shared_ptr<RithmicBroker> RithmicBroker::create(std::shared_ptr<RithmicSession> session, Options options) {
  if (!options.jitter)
    options.jitter = async::system_clock();
  // The object has to be owned by a shared_ptr from the start: open() and the sending calls use
  // shared_from_this(), which throws std::bad_weak_ptr without an owner.
  return std::make_shared<RithmicBroker>(Private{}, std::move(session), std::move(options));
}

// connection_ and created_at_ are built from session_ and options_, so those two must be declared
// before them in the class: members are initialised in the order of declaration, not of this list.
// created_at_ is where first_load() starts counting its time limit.
RithmicBroker::RithmicBroker(Private, std::shared_ptr<RithmicSession> session, Options options)
    : session_(std::move(session)),
      options_(std::move(options)),
      connection_(connection_options(*session_, options_.guards)),
      created_at_(session_->clock()->now()) {}

bool RithmicBroker::is_test_system() const { return is_rithmic_test_system(session_->credentials().system); }

// Asks whether any account may send, where order_entry_on asks about one. A test system has a
// single switch for the whole login; other systems keep a set of accounts, and one entry in it is
// enough here.
bool RithmicBroker::order_entry_possible() const {
  if (is_test_system()) return session_->request_rules().paper_routing();
  return !session_->request_rules().order_entry_accounts().empty();
}

bool RithmicBroker::order_entry_on(const core::AccountId& account) const {
  if (is_test_system()) return session_->request_rules().paper_routing();
  return session_->request_rules().order_entry_accounts().contains(account.text());
}

void RithmicBroker::open() {
  // The task is given its own shared_ptr to the broker, so dropping the last outside owner does
  // not destroy the broker under a running connection.
  auto task = async::spawn(session_->executor(), open_account_connection(shared_from_this()), "rithmic account side");
  std::lock_guard lock(tasks_mutex_);
  // Finished handles are swept out at each addition, so the list does not grow with every
  // reopening.
  std::erase_if(tasks_, [](const async::TaskHandle<void>& t) { return t.is_finished(); });
  tasks_.push_back(std::move(task));
}

void RithmicBroker::keep_task(async::TaskHandle<void> task, std::uint64_t generation) {
  std::lock_guard lock(tasks_mutex_);
  std::erase_if(tasks_, [](const async::TaskHandle<void>& t) { return t.is_finished(); });
  // stop() moves the generation on before it aborts what is kept, so a task kept after
  // that is seen here.
  if (connection_.generation() != generation) task.abort();
  tasks_.push_back(std::move(task));
}

void RithmicBroker::stop() {
  // The connection has to stop before the loop, because that moves the generation on. A task
  // stored before the lock is taken is aborted by the loop, and one that comes later is aborted by
  // keep_task(), which sees the new generation. The other way round, a task kept between the two
  // steps would escape both.
  connection_.stop();
  std::lock_guard lock(tasks_mutex_);
  for (auto& task : tasks_) task.abort();
}

// Only waits and aborts nothing: without a stop() before it, it lasts until the tasks end by
// themselves.
asio::awaitable<void> RithmicBroker::ended() {
  // An opening that ends may keep its plants task on the way out: wait until none is left.
  while (true) {
    std::vector<async::TaskHandle<void>> tasks;
    {
      // The handles are taken out under the lock and awaited without it. A task may call
      // keep_task() on its way out, and that would block if the mutex were held across the wait.
      std::lock_guard lock(tasks_mutex_);
      tasks = std::move(tasks_);
      // A moved-from vector is valid but its contents are unspecified; clear() makes it surely
      // empty, which the loop's exit test depends on.
      tasks_.clear();
    }
    if (tasks.empty()) co_return;
    for (auto& task : tasks) co_await task.done();
  }
}

// On a test system the account only appears in the log line, and the switch applies to every
// account of the login. Elsewhere the change is made for the named account.
std::expected<void, std::string> RithmicBroker::set_order_entry(const core::AccountId& account, bool on) {
  if (is_test_system()) {
    // One switch for the whole login: its order routing.
    session_->request_rules().set_paper_routing(on);
    spdlog::info("corvane_rithmic::broker: rithmic order routing switched provider={} account={} enabled={}", id(),
                 account.text(), on);
    return {};
  }
  session_->request_rules().set_order_entry(account.text(), on);
  spdlog::info("corvane_rithmic::broker: rithmic account order entry switched provider={} enabled={}", id(), on);
  return {};
}

std::optional<std::vector<std::string>> RithmicBroker::order_entry_accounts() const {
  // None says that no list by account applies; an empty list says that no account may send.
  // Callers have to keep the two apart.
  if (is_test_system()) return std::nullopt;
  const auto set = session_->request_rules().order_entry_accounts();
  return std::vector<std::string>(set.begin(), set.end());
}

core::BrokerCapabilities RithmicBroker::capabilities_for(bool order_entry) const {
  using core::OrderType;
  using core::TimeInForce;
  core::BrokerCapabilities c;
  // Without order entry the order types stay empty and brackets and modify are off, yet the times
  // in force are still listed.
  if (order_entry) c.order_types = {OrderType::market, OrderType::limit, OrderType::stop, OrderType::stop_limit};
  c.time_in_force = {TimeInForce::day, TimeInForce::gtc, TimeInForce::ioc, TimeInForce::fok};
  c.brackets = c.modify = order_entry;
  c.oco = false;
  c.read_only = !order_entry;
  c.environments = {system_environment(session_->credentials().system)};
  return c;
}

// Speaks for the whole login, while account_profile speaks for one account. Outside a test system,
// with entry on for account A only, this reports order entry and B's profile is still read_only.
core::BrokerCapabilities RithmicBroker::capabilities() const { return capabilities_for(order_entry_possible()); }

broker::BrokerSystem RithmicBroker::system() const {
  return {session_->credentials().system, system_environment(session_->credentials().system)};
}

core::ProviderHealth RithmicBroker::health() const {
  const auto now = session_->clock()->utc_now();
  core::ProviderHealth h;
  h.provider_id = id();
  h.display_name = session_->display_name();
  h.kind = core::ProviderKind::broker;
  h.connection = connection_.phase();
  h.status = status_of(*h.connection);
  const auto unconfirmed = connection_.guards()->recent_unconfirmed(now);
  // Only an ok status is lowered to degraded. A connection that is already degraded or down keeps
  // its status and gets no message about unconfirmed orders.
  if (h.status == core::HealthStatus::ok && unconfirmed > 0) {
    h.status = core::HealthStatus::degraded;
    h.message = fmt::format(
        "{} order{} sent as the connection dropped {} not confirmed by Rithmic; check the firm's platform.",
        unconfirmed, unconfirmed == 1 ? "" : "s", unconfirmed == 1 ? "is" : "are");
  }
  h.last_message_at = connection_.last_message_at();
  h.checked_at = now;
  return h;
}

// The account is taken by value, as the ids are in the coroutines below: a reference could dangle
// if the caller's argument went away while the coroutine was suspended.
broker::BrokerFuture<broker::AccountProfile> RithmicBroker::account_profile(core::AccountId account) {
  const auto& system = session_->credentials().system;
  co_return broker::AccountProfile{id(), system, system_environment(system), capabilities_for(order_entry_on(account))};
}

std::optional<core::Environment> RithmicBroker::account_environment(const core::AccountId& account) const {
  return connection_.read([&](const AccountTable& accounts) -> std::optional<core::Environment> {
    for (const auto& a : accounts)
      if (a.entry.account_id == account) return a.account.environment;
    return std::nullopt;
  });
}

std::optional<core::Order> RithmicBroker::order(const core::OrderId& order) const {
  // find_order gives a pointer into the table, so the order is copied inside the callback and no
  // pointer leaves it.
  return connection_.read([&](const AccountTable& accounts) -> std::optional<core::Order> {
    for (const auto& a : accounts)
      if (const auto* o = a.find_order(order.text())) return *o;
    return std::nullopt;
  });
}

broker::BrokerFuture<std::vector<core::TradingAccount>> RithmicBroker::accounts() {
  auto listed = connection_.read([](const AccountTable& accounts) {
    std::vector<core::TradingAccount> out;
    for (const auto& a : accounts) out.push_back(a.account);
    return out;
  });
  // Before the connection is live, an empty list would look like a login without accounts, so it
  // is answered as unavailable. Accounts already listed are still given while the connection is
  // being restored.
  if (listed.empty() && !std::holds_alternative<P::Live>(connection_.phase().state))
    co_return std::unexpected(broker::BrokerError::unavailable(connection_.state_text()));
  co_return listed;
}

broker::BrokerFuture<std::optional<core::TradingAccount>> RithmicBroker::listed_account(core::AccountId account) {
  // Set in the same read as the search, so that "nothing listed" and "not found" speak of the same
  // state of the table.
  bool none_listed = true;
  auto found = connection_.read([&](const AccountTable& accounts) -> std::optional<core::TradingAccount> {
    none_listed = accounts.empty();
    for (const auto& a : accounts)
      if (a.account.id == account) return a.account;
    return std::nullopt;
  });
  // As accounts() answers: nothing listed yet is "unavailable" until the connection is live.
  if (none_listed && !std::holds_alternative<P::Live>(connection_.phase().state))
    co_return std::unexpected(broker::BrokerError::unavailable(connection_.state_text()));
  co_return found;
}

broker::BrokerFuture<core::AccountSummary> RithmicBroker::account_summary(core::AccountId account) {
  const auto now = session_->clock()->utc_now();
  using R = broker::BrokerResult<core::AccountSummary>;
  // There are three outcomes in two layers: an empty optional is an account not in the table, an
  // error inside it is P&L not yet reported, and a value is the summary.
  auto found = connection_.read([&](const AccountTable& accounts) -> std::optional<R> {
    for (const auto& a : accounts) {
      if (a.entry.account_id != account) continue;
      // account_summary_of turns missing figures into zeros, so without this test an account still
      // waiting for its P&L would show a balance of 0 as if it had been reported.
      if (!a.pnl_seen) return R(std::unexpected(broker::BrokerError::unavailable(std::string(kPnlNotYet))));
      return R(account_summary_of(account, a.pnl, a.entry.currency, now));
    }
    return std::nullopt;
  });
  if (!found) co_return std::unexpected(connection_.account_missing(account));
  co_return std::move(*found);
}

bool RithmicBroker::first_load_running() const {
  if (connection_.loaded_once()) return false;
  // Before the account side opens, its market-data login is on the way (or over, with the
  // opening about to start).
  if (connection_.generation() == 0) {
    const auto session = session_->status();
    return std::holds_alternative<P::Connecting>(session.state) || std::holds_alternative<P::Live>(session.state);
  }
  // Any other phase ends the first load, so first_load() does not hold its caller through later
  // retries.
  return std::holds_alternative<P::Connecting>(connection_.phase().state);
}

asio::awaitable<void> RithmicBroker::first_load() {
  // The market-data login has no signal of its own: it is looked at again every so often.
  constexpr auto kLookAgain = std::chrono::milliseconds(100);
  const auto& clock = session_->clock();
  // Counted from the broker's creation, not from this call. With a request timeout of 10 s and a
  // call 4 s after creation, at most about 6 s are spent here, and a call after the deadline
  // returns at once.
  const auto deadline = created_at_ + connection_.request_timeout();
  auto changes = connection_.load_changes();
  while (first_load_running() && clock->now() < deadline) {
    auto signal = changes.async_wait_changed(asio::deferred);
    // Each wait ends at a change or after 100 ms, and never runs past the deadline. Whichever ends
    // it, the loop condition decides whether to go on.
    if (co_await async::before_deadline(*clock, std::min(deadline, clock->now() + kLookAgain), std::move(signal)))
      (void)changes.get_and_update();
  }
}

broker::BrokerFuture<std::vector<core::Position>> RithmicBroker::positions(core::AccountId account) {
  // A value here is the error to return. The table is read only after the wait, because the
  // account may have changed or gone in the meantime.
  if (auto loading = co_await connection_.wait_loaded(account, "positions")) co_return std::unexpected(*loading);
  using R = broker::BrokerResult<std::vector<core::Position>>;
  auto read = connection_.read([&](const AccountTable& accounts) -> std::optional<R> {
    for (const auto& a : accounts) {
      if (a.entry.account_id != account) continue;
      auto open = open_positions(a);
      if (!open) return R(std::unexpected(broker::BrokerError::unavailable(std::string(kPositionsNotYet))));
      return R(std::move(*open));
    }
    return std::nullopt;
  });
  if (!read) co_return std::unexpected(connection_.account_missing(account));
  if (!*read) co_return std::unexpected(std::move(read->error()));
  // Quotes are looked up on this copy, after the table read has ended, so the feeds and the market
  // prices are never asked from inside it.
  auto found = std::move(*read);
  // The mark: the latest trade, else the middle of the market, whichever login feeds it.
  for (auto& p : *found) {
    if (p.mark) continue;
    auto quote = current_quote(p.instrument);
    if (!quote) continue;
    if (quote->last) p.mark = *quote->last;
    else if (quote->bid && quote->ask) {
      // Bid 10.25 and ask 10.50 add up to 20.75 and give 10.375, so the mark may lie between two
      // ticks. With only one side quoted, or a sum that cannot be formed, the mark stays empty.
      if (auto sum = core::ExactDecimal(*quote->bid).checked_add(core::ExactDecimal(*quote->ask)))
        if (auto mid = sum->checked_div(core::ExactDecimal(2))) p.mark = core::Price(*mid);
    }
  }
  co_return std::move(*found);
}

broker::BrokerFuture<std::vector<core::Order>> RithmicBroker::orders(core::AccountId account) {
  if (auto loading = co_await connection_.wait_loaded(account, "orders")) co_return std::unexpected(*loading);
  auto found = connection_.read([&](const AccountTable& accounts) -> std::optional<std::vector<core::Order>> {
    for (const auto& a : accounts) {
      if (a.entry.account_id != account) continue;
      std::vector<core::Order> out;
      for (const auto& [id, order] : a.orders) out.push_back(order);
      // The stable sort keeps orders with the same creation time in the order in which a.orders
      // was walked.
      std::stable_sort(out.begin(), out.end(),
                       [](const core::Order& x, const core::Order& y) { return x.created_at < y.created_at; });
      return out;
    }
    return std::nullopt;
  });
  if (!found) co_return std::unexpected(connection_.account_missing(account));
  co_return std::move(*found);
}

broker::BrokerFuture<std::vector<core::Fill>> RithmicBroker::fills(core::AccountId account, core::Timestamp since) {
  if (auto loading = co_await connection_.wait_loaded(account, "fills")) co_return std::unexpected(*loading);
  co_return co_await replay_fill_days(connection_, account, since);
}

broker::BrokerFuture<std::optional<core::RiskStatus>> RithmicBroker::firm_risk(core::AccountId account) {
  const auto now = session_->clock()->utc_now();
  using R = std::optional<core::RiskStatus>;
  // The outer optional tells whether the account is in the table, the inner one whether it has any
  // risk status. An account without limits is thus a success with no status, not a missing
  // account.
  auto found = connection_.read([&](const AccountTable& accounts) -> std::optional<R> {
    for (const auto& a : accounts)
      if (a.entry.account_id == account) return account_risk_status(a, now);
    return std::nullopt;
  });
  if (!found) co_return std::unexpected(connection_.account_missing(account));
  co_return std::move(*found);
}

broker::BrokerFuture<core::OrderPreview> RithmicBroker::preview(core::OrderRequest request) {
  const auto now = session_->clock()->utc_now();
  const auto& rules = session_->request_rules();
  OrderEntrySwitches switches;
  switches.system = session_->credentials().system;
  switches.test_system = is_test_system();
  // Only the switch that applies to this kind of system is filled in; the other keeps its default.
  if (switches.test_system) switches.routing_on = rules.paper_routing();
  else switches.account_on = rules.order_entry_accounts().contains(request.account_id.text());
  auto found = connection_.read([&](const AccountTable& accounts) -> std::optional<core::OrderPreview> {
    for (const auto& a : accounts)
      if (a.entry.account_id == request.account_id) return rithmic_order_preview(a, request, switches, now);
    return std::nullopt;
  });
  if (!found) co_return std::unexpected(connection_.account_missing(request.account_id));
  co_return std::move(*found);
}

// The permit is not read: having to pass one is what ties sending to a caller that holds it.
// modify, cancel and attach_bracket ask for it in the same way.
broker::BrokerFuture<core::Order> RithmicBroker::submit(const broker::SendPermit&, core::OrderRequest request,
                                                        std::optional<core::DraftId> draft) {
  // The routing coroutine is given shared ownership of the broker, so the broker outlives a caller
  // that lets go before the answer arrives.
  co_return co_await submit_order(shared_from_this(), std::move(request), std::move(draft));
}

broker::BrokerFuture<core::Order> RithmicBroker::modify(const broker::SendPermit&, core::OrderId order,
                                                        broker::OrderChanges changes) {
  co_return co_await modify_order(shared_from_this(), std::move(order), std::move(changes));
}

broker::BrokerFuture<core::Order> RithmicBroker::cancel(const broker::SendPermit&, core::OrderId order) {
  co_return co_await cancel_order(shared_from_this(), std::move(order));
}

broker::BrokerFuture<std::vector<core::Order>> RithmicBroker::attach_bracket(const broker::SendPermit&,
                                                                             core::OrderId entry, core::Bracket bracket,
                                                                             core::Qty qty) {
  // The namespace is needed: a plain attach_bracket would find this member function first and hide
  // the free one.
  co_return co_await rithmic::attach_bracket(shared_from_this(), std::move(entry), std::move(bracket), std::move(qty));
}

void RithmicBroker::use_market_prices(std::weak_ptr<broker::MarketPrices> prices) {
  std::lock_guard lock(prices_mutex_);
  // Held as a weak pointer, so the broker does not keep the prices alive; every use has to lock it
  // and accept that they may be gone.
  prices_ = std::move(prices);
}

std::optional<core::Quote> RithmicBroker::current_quote(const core::InstrumentId& instrument) const {
  // This login's own feed is asked first. An instrument that does not read as a Rithmic symbol and
  // exchange goes straight to the market prices.
  if (const auto contract = rithmic_symbol_exchange(instrument.str())) {
    if (auto quote = session_->feeds().quote(contract->symbol, contract->exchange)) return quote;
  }
  std::shared_ptr<broker::MarketPrices> prices;
  {
    // The mutex covers only the copying of the pointer. The call on the prices runs after it is
    // released, and the shared_ptr keeps them alive until it returns.
    std::lock_guard lock(prices_mutex_);
    prices = prices_.lock();
  }
  return prices ? prices->current_quote(instrument) : std::nullopt;
}

// Each early return gives what was found so far, so the caller has to test the reference price and
// the tick size separately.
asio::awaitable<ContractTick> RithmicBroker::contract_tick(core::InstrumentId instrument, core::Side side) {
  ContractTick out;
  const auto contract = rithmic_symbol_exchange(instrument.str());
  if (!contract) co_return out;
  auto& feeds = session_->feeds();
  auto quote = feeds.quote(contract->symbol, contract->exchange);
  if (!quote) {
    // This login's feed does not carry the instrument: the market side's prices.
    std::shared_ptr<broker::MarketPrices> prices;
    {
      std::lock_guard lock(prices_mutex_);
      prices = prices_.lock();
    }
    if (prices) quote = co_await prices->quote(instrument);
  }
  if (quote) {
    // Without a last trade, the reference is the price the order would meet: the ask for a buy,
    // the bid for a sell. A buy with only a bid quoted gets no reference price.
    if (quote->last) out.reference_price = *quote->last;
    else if (side == core::Side::buy && quote->ask) out.reference_price = *quote->ask;
    else if (side == core::Side::sell && quote->bid) out.reference_price = *quote->bid;
  }
  out.tick_size = feeds.tick_size(contract->symbol, contract->exchange);
  if (out.tick_size) co_return out;
  // A contract nobody watches has no tick size yet: Rithmic's reference data has it.
  auto ticker = session_->ticker_plant();
  if (!ticker) co_return out;
  rprotocol::RequestReferenceData request;
  request.set_template_id(14);
  request.set_symbol(contract->symbol);
  request.set_exchange(contract->exchange);
  auto answers = co_await session_->request(*ticker, RequestKind::reference_data, 14, request);
  if (!answers) co_return out;
  for (const auto& m : *answers) {
    const auto* data = dynamic_cast<const rprotocol::ResponseReferenceData*>(m.get());
    // Written as !(x > 0) so that NaN is turned away as well, which x <= 0 would let through. An
    // answer of another message type gives a null pointer from the cast and is skipped too.
    if (!data || !data->has_min_qprice_change() || !(data->min_qprice_change() > 0)) continue;
    auto tick = core::decimal_from_f64(data->min_qprice_change());
    if (!tick) continue;
    out.tick_size = tick->round_dp(9).normalized();
    // Stored in the feeds, so the next call for this contract finds the tick size above and sends
    // no request. If several answers carry one, the last is kept.
    feeds.set_tick_size(contract->symbol, contract->exchange, out.tick_size);
  }
  co_return out;
}

std::optional<core::RiskStatus> account_risk_status(const RithmicAccount& a, core::Timestamp now) {
  const auto currency = a.entry.currency;
  const auto summary = account_summary_of(a.entry.account_id, a.pnl, currency, now);
  const auto& rms = a.rms;

  // The limit from the risk settings comes before the one in the account's entry.
  std::optional<core::ExactDecimal> loss_limit = rms && rms->loss_limit ? rms->loss_limit : a.entry.loss_limit;
  std::optional<core::ExactDecimal> threshold = a.auto_liq_threshold;
  if (!threshold) threshold = a.entry.auto_liq_threshold;
  // The minimum balance counts as a threshold only when the risk settings say that it is acted on,
  // and only if neither liquidation threshold is known. Their own figure comes before the one from
  // the P&L reports.
  if (!threshold && rms && (rms->auto_liquidate || rms->check_min_account_balance))
    threshold = rms->min_account_balance ? rms->min_account_balance : a.pnl.min_account_balance;

  core::RiskStatus r;
  r.account_id = a.entry.account_id;
  r.daily_loss_limit = money(loss_limit, currency);
  // A loss is a negative day P&L, so adding it reduces what is left: a limit of 1'000 with -400
  // leaves 600, and with -1'200 leaves 0. A gain of 250 raises it to 1'250. If the addition gives
  // no result, nothing is shown as left.
  if (loss_limit)
    r.daily_loss_remaining = core::Money{at_least_zero(loss_limit->checked_add(summary.day_pnl.amount).value_or(core::ExactDecimal())), currency};
  r.trailing_threshold = money(threshold, currency);
  // The distance from the account's net value down to the threshold: 50'000 against 48'000 leaves
  // 2'000, and a value under the threshold leaves 0.
  if (threshold)
    r.trailing_room = core::Money{at_least_zero(summary.net_liq.amount.checked_sub(*threshold).value_or(core::ExactDecimal())), currency};
  r.high_water_mark = money(a.auto_liq_peak_balance, currency);
  // The limit that would be hit first counts, so the smaller amount is taken. With only one of
  // them known, that one is the room.
  if (r.daily_loss_remaining && r.trailing_room)
    r.room = r.daily_loss_remaining->amount < r.trailing_room->amount ? r.daily_loss_remaining : r.trailing_room;
  else
    r.room = r.daily_loss_remaining ? r.daily_loss_remaining : r.trailing_room;
  r.locked = rms && rms_locked(*rms);
  if (rms) {
    core::ContractLimits limits{limit(rms->buy_limit), limit(rms->sell_limit), limit(rms->max_order_quantity)};
    // Set only when at least one limit is real, because the test at the end takes its presence as
    // a sign that the account is limited.
    if (limits.buy || limits.sell || limits.per_order) r.contract_limits = limits;
  }
  r.as_of = a.pnl.time.value_or(now);
  // With no limit, no threshold and no lock there is nothing to report; a high water mark alone
  // does not make a status.
  if (!r.contract_limits && !loss_limit && !threshold && !r.locked) return std::nullopt;
  return r;
}

}  // namespace corvane::rithmic
