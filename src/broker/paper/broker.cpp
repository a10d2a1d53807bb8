/*
 * Puts a synchronous paper engine behind an asynchronous broker connection. An order operation
 * checks that the writer can store and, unless it is a cancel, awaits a market reading; then, in
 * one hold of engine_mutex_, it runs the engine step and hands the change set to commit. commit
 * publishes events and queues a batch, which the operation flushes once the lock is released.
 * Market data arrives separately: follow_pass opens a feeder per followed instrument, and its two
 * pumps call market_step. Feeders sit under their own mutex, and background coroutines hold the
 * broker weakly while they wait, so it can be destroyed.
 */
#include "broker/paper/broker.hpp"
#include "core/text.hpp"

#include <algorithm>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/multiple_exceptions.hpp>
#include <spdlog/spdlog.h>


namespace corvane::broker::paper {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

// spdlog::get returns null when no logger is registered under the name, so the default logger
// stands in and callers can use the result unchecked.
std::shared_ptr<spdlog::logger> paper_log() {
  auto l = spdlog::get("corvane_broker::paper");
  return l ? l : spdlog::default_logger();
}

// Only an unknown instrument becomes not_found; every other market error becomes unavailable and
// carries the market's own text.
BrokerError market_error(const core::InstrumentId& instrument, const market::MarketError& e) {
  if (e.kind == market::MarketError::Kind::unknown_instrument) return BrokerError::not_found("instrument " + instrument.str());
  return BrokerError::unavailable(e.text);
}

// Awaits two operations raced with `||`. When the task is stopped both branches end
// with operation_aborted, which asio bundles; the first is what the task's owner expects.
template <class A>
auto race(A op) -> A {
  try {
    // A result, or an exception that is not a bundle, passes through unchanged; only the bundle is
    // unpacked below.
    co_return co_await std::move(op);
  } catch (const asio::multiple_exceptions& e) {
    std::rethrow_exception(e.first_exception());
  }
}


}  // namespace

// Sorts indexes instead of accounts, then moves each account once. With one environment and the
// names "beta", "Alpha", "alpha", order goes from 0,1,2 to 1,2,0: the last two are equal once
// lowered, and the stable sort leaves them in their given order.
void sort_paper_accounts(std::vector<core::TradingAccount>& accounts) {
  // Each name is lowered once, and the accounts (many strings each) are moved once, to
  // their place, rather than at every step of the sort.
  std::vector<std::string> lowered;
  lowered.reserve(accounts.size());
  for (const auto& a : accounts) lowered.push_back(core::ascii_lower(a.display_name));
  std::vector<std::size_t> order(accounts.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    const auto& a = accounts[x];
    const auto& b = accounts[y];
    if (a.environment != b.environment) return static_cast<int>(a.environment) < static_cast<int>(b.environment);
    return lowered[x] < lowered[y];
  });
  std::vector<core::TradingAccount> sorted;
  sorted.reserve(accounts.size());
  // Each index occurs once in order, so no account is read after it was moved from.
  for (const auto i : order) sorted.push_back(std::move(accounts[i]));
  accounts = std::move(sorted);
}

// Takes an engine that is already loaded; open does the loading. Only the sending end of the
// broadcast is kept, since each call of events() subscribes a receiver of its own.
PaperBroker::PaperBroker(Options options, PaperEngine engine)
    : executor_(std::move(options.executor)),
      clock_(std::move(options.clock)),
      market_(std::move(options.market)),
      store_(std::move(options.store)),
      blocking_(options.blocking),
      writer_(std::move(options.writer)),
      events_(async::make_broadcast<BrokerEvent>(kEventCapacity).first),
      engine_(std::move(engine)) {}

// Feeders refer to the broker weakly, so they can still be waiting on their streams when it goes.
// Aborting them here ends that wait instead of leaving it to the next item.
PaperBroker::~PaperBroker() {
  stop_feeds();
}

// Reads the store, builds the engine, fetches contracts and then rolls the day. The clock is read
// once, so the load and the roll work with the same instant.
asio::awaitable<BrokerResult<std::shared_ptr<PaperBroker>>> PaperBroker::open(Options options) {
  const auto now = options.clock->utc_now();
  StoredPaperState stored;
  if (options.store) {
    // Both the load and the default writer run on the blocking pool, so a store without a pool is
    // refused before anything is read.
    if (!options.blocking) co_return std::unexpected(BrokerError::unavailable("paper broker: no blocking pool"));
    // The closure owns its copy of the store object, because it runs on a pool thread.
    auto read = [store = *options.store, now] { return load_paper_state(store, now); };
    // A placeholder to declare the result outside the try: it is either overwritten by the read or
    // left behind by the return in the handler.
    store::StoreResult<StoredPaperState> loaded = std::unexpected(store::StoreError::Json{"not read"});
    try {
      loaded = co_await async::spawn_blocking(*options.blocking, std::move(read));
    } catch (const std::exception& e) {
      co_return std::unexpected(BrokerError::unavailable(e.what()));
    }
    if (!loaded) co_return std::unexpected(BrokerError::unavailable(loaded.error().to_string()));
    stored = std::move(*loaded);
    // A writer given by the caller takes precedence. The default one is started only after the
    // load succeeded, so a failed open leaves no writer running.
    if (!options.writer)
      options.writer = PaperWriter::start(options.executor, *options.blocking, options.clock, *options.store);
  }
  // The ids are moved out here, before the next statement moves the rest of the options.
  auto built = load_engine(std::move(stored), options.definitions, now, options.config, std::move(options.ids));
  // The constructor is private, which rules out make_shared.
  std::shared_ptr<PaperBroker> self(new PaperBroker(std::move(options), std::move(built.engine)));

  for (const auto& instrument : self->follow_set()) {
    // A contract that cannot be fetched does not stop the broker from opening: it is logged, and
    // follow_pass asks again while the instrument is still followed.
    if (auto ok = co_await self->ensure_contract(instrument); !ok)
      paper_log()->warn("paper broker: no contract spec instrument={} error={}", instrument.str(), ok.error().display());
  }
  {
    std::lock_guard lock(self->engine_mutex_);
    auto changes = self->engine_.roll_days(now);
    // Accounts the load wants stored join the roll's change set, so one commit covers both even
    // when the roll itself changed nothing. touch drops an id that is already listed.
    for (const auto& id : built.to_store) changes.touch(id);
    self->commit(changes, now);
  }
  co_return self;
}

// ---- identity ----

core::BrokerCapabilities PaperBroker::capabilities() const {
  using core::OrderType;
  using core::TimeInForce;
  core::BrokerCapabilities c;
  c.order_types = {OrderType::market, OrderType::limit, OrderType::stop, OrderType::stop_limit};
  c.time_in_force = {TimeInForce::day, TimeInForce::gtc, TimeInForce::ioc, TimeInForce::fok};
  c.brackets = true;
  c.oco = true;
  c.modify = true;
  c.read_only = false;
  c.environments = {core::Environment::paper, core::Environment::eval};
  c.fractional_qty = true;
  c.stop_rules = true;
  return c;
}

BrokerSystem PaperBroker::system() const { return BrokerSystem{"Corvane Paper", core::Environment::paper}; }

core::ProviderHealth PaperBroker::health() const {
  core::ProviderHealth h;
  h.provider_id = id();
  h.kind = core::ProviderKind::broker;
  h.display_name = "Corvane Paper";
  h.status = core::HealthStatus::ok;
  h.message = "Simulated fills against the market's quotes and trades";
  // Without a store there is no writer, and the status stays ok.
  if (writer_) {
    if (auto failing = writer_->failing()) {
      h.status = core::HealthStatus::degraded;
      h.message = "Paper changes cannot be stored (" + *failing + "); they are kept and retried";
    }
  }
  h.checked_at = clock_->utc_now();
  return h;
}

// ---- reads ----

std::optional<core::Environment> PaperBroker::account_environment(const AccountId& account) const {
  std::lock_guard lock(engine_mutex_);
  const auto* a = engine_.account(account);
  if (!a) return std::nullopt;
  return a->account.environment;
}

std::optional<core::Order> PaperBroker::order(const OrderId& order) const {
  std::lock_guard lock(engine_mutex_);
  return engine_.order(order);
}

BrokerFuture<std::vector<core::TradingAccount>> PaperBroker::accounts() {
  std::vector<core::TradingAccount> out;
  {
    std::lock_guard lock(engine_mutex_);
    out = engine_.trading_accounts();
  }
  // Sorting works on the copy after the lock is released, so lowering the names does not hold up
  // market data.
  sort_paper_accounts(out);
  co_return out;
}

BrokerFuture<std::optional<core::TradingAccount>> PaperBroker::listed_account(AccountId account) {
  std::lock_guard lock(engine_mutex_);
  // The pointer leads into the engine's own map, so the account is copied out while the lock is
  // still held.
  const auto* a = engine_.account(account);
  if (!a) co_return std::optional<core::TradingAccount>{};
  co_return a->account;
}

// Uses the same sort as accounts(), so the answer agrees with the first account listed there.
std::optional<core::Environment> PaperBroker::first_environment() const {
  std::vector<core::TradingAccount> all;
  {
    std::lock_guard lock(engine_mutex_);
    all = engine_.trading_accounts();
  }
  sort_paper_accounts(all);
  if (all.empty()) return std::nullopt;
  return all.front().environment;
}

BrokerFuture<core::AccountSummary> PaperBroker::account_summary(AccountId account) {
  const auto now = clock_->utc_now();
  std::lock_guard lock(engine_mutex_);
  // The day is rolled first so that the day figures belong to the current trading day even when
  // the timer has not run since it turned. This read can therefore publish events and queue a
  // batch.
  commit(engine_.roll_days(now), now);
  auto summary = engine_.account_summary(account, now);
  if (!summary) co_return std::unexpected(BrokerError::no_account(account));
  co_return std::move(*summary);
}

BrokerFuture<std::vector<core::Position>> PaperBroker::positions(AccountId account) {
  std::lock_guard lock(engine_mutex_);
  co_return engine_.positions(account);
}

BrokerFuture<std::optional<core::Position>> PaperBroker::position(AccountId account, core::InstrumentId instrument) {
  std::lock_guard lock(engine_mutex_);
  co_return engine_.position(account, instrument);
}

BrokerFuture<std::vector<core::Order>> PaperBroker::orders(AccountId account) {
  std::lock_guard lock(engine_mutex_);
  co_return engine_.orders(account);
}

BrokerFuture<std::vector<core::Fill>> PaperBroker::fills(AccountId account, core::Timestamp since) {
  // Without a store the engine's memory is the only source. With one, the store is read instead,
  // because the engine drops older fills at each day roll.
  if (!store_ || !writer_) {
    std::lock_guard lock(engine_mutex_);
    co_return engine_.fills(account, since);
  }
  // Fills still queued in the writer would be absent from the read below.
  co_await flush();
  // The repository and the account text are held by value, since the closure runs on the pool.
  auto read = [repo = store::BrokerRepo(*store_, std::string(kPaperConnectionId)), account = account.text(),
               since] { return repo.fills_since<core::Fill>(std::string_view(account), since.ns); };
  try {
    auto fills = co_await async::spawn_blocking(*blocking_, std::move(read));
    if (!fills) co_return std::unexpected(BrokerError::unavailable(fills.error().to_string()));
    co_return std::move(*fills);
  } catch (const boost::system::system_error& e) {
    // A stopped task has to end as aborted, so this one code is thrown on; other failures become
    // an unavailable answer. This handler stands before the general one because system_error
    // derives from std::exception.
    if (e.code() == asio::error::operation_aborted) throw;
    co_return std::unexpected(BrokerError::unavailable(e.what()));
  } catch (const std::exception& e) {
    co_return std::unexpected(BrokerError::unavailable(e.what()));
  }
}

// The order is only checked and never stored, but the fetched quote does go into the engine, so a
// preview can commit new marks and queue estimates.
BrokerFuture<core::OrderPreview> PaperBroker::preview(core::OrderRequest request) {
  auto market = co_await fetch_market(request.instrument);
  if (!market) co_return std::unexpected(std::move(market.error()));
  const auto now = clock_->utc_now();
  std::lock_guard lock(engine_mutex_);
  apply_market(*market, now);
  auto checked = engine_.check_order(request, now);
  if (!checked) co_return std::unexpected(checked.error().to_broker_error());
  co_return std::move(*checked);
}

// ---- changes ----

BrokerResult<void> PaperBroker::writable() const {
  // With no writer there is nothing to store, so a broker kept in memory passes this check.
  if (writer_) {
    if (auto failing = writer_->failing())
      return std::unexpected(BrokerError::unavailable("paper trading cannot store its changes right now (" + *failing +
                                                      "). Nothing sent."));
  }
  return {};
}

asio::awaitable<void> PaperBroker::flush() {
  if (writer_) co_await writer_->flush();
}

// Runs under the same lock as the engine step, so events and batches leave in the order of the
// steps. Account summaries are worked out here, after the step, and thus show its final state.
void PaperBroker::commit(const PaperChanges& changes, core::Timestamp now) {
  if (changes.empty()) return;
  for (const auto& o : changes.orders) events_.send(BrokerEvent{o});
  for (const auto& f : changes.fills) events_.send(BrokerEvent{f});
  for (const auto& p : changes.positions) events_.send(BrokerEvent{p});
  PaperBatch batch;
  for (const auto& id : changes.accounts) {
    if (auto summary = engine_.account_summary(id, now)) events_.send(BrokerEvent{std::move(*summary)});
    if (writer_) {
      // The batch carries the whole account record, while subscribers get the summary.
      if (const auto* a = engine_.account(id)) batch.accounts.push_back(*a);
    }
  }
  if (!writer_) return;
  batch.orders = changes.orders;
  batch.fills = changes.fills;
  batch.positions = changes.positions;
  writer_->queue(std::move(batch));
}

void PaperBroker::wake() {
  // The follower only waits for a change; the number itself carries no meaning.
  wake_.modify([](std::uint64_t& n) { ++n; });
}

BrokerFuture<core::Order> PaperBroker::submit(const SendPermit&, core::OrderRequest request,
                                              std::optional<core::DraftId> draft) {
  if (auto w = writable(); !w) co_return std::unexpected(std::move(w.error()));
  // Awaited before the lock is taken, since the mutex must not be held across a suspension.
  auto market = co_await fetch_market(request.instrument);
  if (!market) co_return std::unexpected(std::move(market.error()));
  const auto now = clock_->utc_now();
  core::Order placed;
  {
    std::lock_guard lock(engine_mutex_);
    apply_market(*market, now);
    auto r = engine_.place_order(std::move(request), std::move(draft), now);
    if (!r) co_return std::unexpected(r.error().to_broker_error());
    commit(r->second, now);
    placed = std::move(r->first);
  }
  // The order may have brought a new instrument. Waking after the lock is released lets the
  // follower take it for its own pass.
  wake();
  co_await flush();
  co_return placed;
}

// Needs two holds of the lock: one to learn the instrument, one to change the order. The order may
// fill or end while the market is fetched between them, so modify_order looks it up and checks its
// status again.
BrokerFuture<core::Order> PaperBroker::modify(const SendPermit&, OrderId order, OrderChanges changes) {
  std::optional<core::InstrumentId> instrument;
  {
    std::lock_guard lock(engine_mutex_);
    if (auto o = engine_.order(order)) instrument = o->request.instrument;
  }
  if (!instrument) co_return std::unexpected(BrokerError::no_order(order));
  if (auto w = writable(); !w) co_return std::unexpected(std::move(w.error()));
  auto market = co_await fetch_market(*instrument);
  if (!market) co_return std::unexpected(std::move(market.error()));
  const auto now = clock_->utc_now();
  core::Order modified;
  {
    std::lock_guard lock(engine_mutex_);
    apply_market(*market, now);
    auto r = engine_.modify_order(order, changes, now);
    if (!r) co_return std::unexpected(r.error().to_broker_error());
    commit(r->second, now);
    modified = std::move(r->first);
  }
  co_await flush();
  co_return modified;
}

// Needs no price and fetches none, so an order can be cancelled while its market gives no data.
BrokerFuture<core::Order> PaperBroker::cancel(const SendPermit&, OrderId order) {
  if (auto w = writable(); !w) co_return std::unexpected(std::move(w.error()));
  const auto now = clock_->utc_now();
  core::Order cancelled;
  {
    std::lock_guard lock(engine_mutex_);
    auto r = engine_.cancel_order(order, now);
    if (!r) co_return std::unexpected(r.error().to_broker_error());
    commit(r->second, now);
    cancelled = std::move(r->first);
  }
  wake();
  co_await flush();
  co_return cancelled;
}

// Follows the two-hold pattern of modify: the entry is looked up for its instrument, the lock is
// dropped for the fetch, and attach_legs checks the entry anew.
BrokerFuture<std::vector<core::Order>> PaperBroker::attach_bracket(const SendPermit&, OrderId entry, core::Bracket bracket,
                                                                   core::Qty qty) {
  std::optional<core::InstrumentId> instrument;
  {
    std::lock_guard lock(engine_mutex_);
    if (auto o = engine_.order(entry)) instrument = o->request.instrument;
  }
  if (!instrument) co_return std::unexpected(BrokerError::no_order(entry));
  if (auto w = writable(); !w) co_return std::unexpected(std::move(w.error()));
  auto market = co_await fetch_market(*instrument);
  if (!market) co_return std::unexpected(std::move(market.error()));
  const auto now = clock_->utc_now();
  std::vector<core::Order> legs;
  {
    std::lock_guard lock(engine_mutex_);
    apply_market(*market, now);
    auto r = engine_.attach_legs(entry, bracket, qty, now);
    if (!r) co_return std::unexpected(r.error().to_broker_error());
    commit(r->second, now);
    legs = std::move(r->first);
  }
  wake();
  co_await flush();
  co_return legs;
}

async::Receiver<BrokerEvent> PaperBroker::events() { return events_.subscribe(); }

void PaperBroker::set_commissions(core::ExactDecimal standard, core::ExactDecimal micro) {
  const core::ExactDecimal zero;
  // Both rates change in one hold, so no fill is charged between a new standard rate and an old
  // micro rate.
  std::lock_guard lock(engine_mutex_);
  engine_.set_commissions(standard < zero ? zero : standard, micro < zero ? zero : micro);
}

void PaperBroker::day_step() {
  const auto now = clock_->utc_now();
  std::lock_guard lock(engine_mutex_);
  commit(engine_.roll_days(now), now);
}

// ---- market following ----

std::vector<core::InstrumentId> PaperBroker::follow_set() const {
  std::lock_guard lock(engine_mutex_);
  return engine_.instruments_to_follow();
}

// The lock is dropped while the market answers, so two callers may fetch the same contract. That
// does no harm: a second registration replaces the spec and keeps the quote already stored.
asio::awaitable<BrokerResult<void>> PaperBroker::ensure_contract(core::InstrumentId instrument) {
  {
    std::lock_guard lock(engine_mutex_);
    if (engine_.contract(instrument)) co_return BrokerResult<void>{};
  }
  auto facts = co_await market_->contract(instrument);
  if (!facts) co_return std::unexpected(market_error(instrument, facts.error()));
  std::lock_guard lock(engine_mutex_);
  engine_.register_instrument(std::move(facts->spec), facts->tradable);
  co_return BrokerResult<void>{};
}

asio::awaitable<BrokerResult<PaperBroker::MarketNow>> PaperBroker::fetch_market(core::InstrumentId instrument) {
  if (auto r = co_await ensure_contract(instrument); !r) co_return std::unexpected(std::move(r.error()));
  MarketNow out;
  out.quote = co_await market_->latest_quote(instrument);
  // A quote alone does not make the market live: a reported price problem leaves the reading not
  // live while the quote is still passed on.
  out.live = out.quote.has_value() && !market_->price_problem(instrument);
  if (out.live) out.data_time = market_->last_data_time(instrument).value_or(out.quote->ts);
  // Moved last, because the calls above still need the instrument.
  out.instrument = std::move(instrument);
  co_return out;
}

// The quote goes first because on_quote sets the instrument's data time. For a market that is not
// live, note_live_data then clears that time, so the engine treats the price as not fresh; in the
// other order the quote would bring it back.
void PaperBroker::apply_market(const MarketNow& market, core::Timestamp now) {
  if (market.quote) commit(engine_.on_quote(*market.quote, now), now);
  engine_.note_live_data(market.instrument, !market.live, market.live ? market.data_time : now);
}

// Exactly one of the two pointers must be set: the print is dereferenced whenever quote is null.
void PaperBroker::market_step(const core::Quote* quote, const MarketPrint* print) {
  const auto now = clock_->utc_now();
  bool signal = false;
  {
    std::lock_guard lock(engine_mutex_);
    const auto before = engine_.instruments_to_follow().size();
    auto changes = quote ? engine_.on_quote(*quote, now) : engine_.on_market(*print, now);
    const bool moved = !changes.orders.empty() || !changes.positions.empty();
    commit(changes, now);
    // The follow set is counted a second time only if an order or a position changed, since a mark
    // or queue change is also reported but a step without either cannot alter the set.
    if (moved && engine_.instruments_to_follow().size() != before) signal = true;
  }
  if (signal) wake();
}

std::vector<std::string> PaperBroker::followed() const {
  std::lock_guard lock(feeds_mutex_);
  std::vector<std::string> out;
  for (const auto& [k, _] : feeds_) out.push_back(k);
  return out;
}

void PaperBroker::stop_feeds() {
  std::map<std::string, async::TaskHandle<void>> feeds;
  {
    std::lock_guard lock(feeds_mutex_);
    // The map is emptied under the lock and the handles are aborted after it, so no task is
    // stopped while feeds_mutex_ is held.
    feeds.swap(feeds_);
  }
  for (auto& [_, h] : feeds) h.abort();
}

// First drops the feeders that ended or are no longer wanted, then opens those that are wanted and
// absent. The feeder lock is taken in short pieces because contracts are awaited in between.
asio::awaitable<void> PaperBroker::follow_pass() {
  const auto wanted = follow_set();
  {
    std::lock_guard lock(feeds_mutex_);
    for (auto it = feeds_.begin(); it != feeds_.end();) {
      const bool listed = std::any_of(wanted.begin(), wanted.end(), [&](const auto& i) { return i.str() == it->first; });
      // A finished feeder is dropped even when its instrument is still wanted; that is how the
      // loop below comes to open its streams again.
      if (listed && !it->second.is_finished()) {
        ++it;
        continue;
      }
      it->second.abort();
      it = feeds_.erase(it);
    }
  }
  for (const auto& instrument : wanted) {
    {
      std::lock_guard lock(feeds_mutex_);
      if (feeds_.contains(instrument.str())) continue;
    }
    if (auto ok = co_await ensure_contract(instrument); !ok) {
      paper_log()->warn("paper broker: cannot follow instrument={} error={}", instrument.str(), ok.error().display());
      // Only this instrument is passed over; it has no entry in feeds_, so the next pass tries it
      // again.
      continue;
    }
    auto quotes = market_->quote_stream(instrument);
    auto prints = market_->print_stream(instrument);
    if (!quotes || !prints) {
      const auto& error = !quotes ? quotes.error() : prints.error();
      paper_log()->warn("paper broker: no live data instrument={} error={}", instrument.str(), error.to_string());
      continue;  // the stream that did open closes as it goes out of scope
    }
    auto task = async::spawn(executor_, feed_instrument(weak_from_this(), std::move(*quotes), std::move(*prints)),
                             "paper feed " + instrument.str());
    std::lock_guard lock(feeds_mutex_);
    // Another pass may have added a feeder while this one awaited the contract. The older one is
    // aborted so that no instrument is fed twice.
    if (auto it = feeds_.find(instrument.str()); it != feeds_.end()) it->second.abort();
    feeds_.insert_or_assign(instrument.str(), std::move(task));
  }
}

std::vector<async::TaskHandle<void>> PaperBroker::start() {
  std::vector<async::TaskHandle<void>> out;
  // The task gets its own watch receiver and clock, so it can wait without owning the broker.
  out.push_back(async::spawn(executor_, follow_market(weak_from_this(), wake_.subscribe(), clock_), "paper follower"));
  out.push_back(async::spawn(executor_, day_timer(weak_from_this(), clock_), "paper day timer"));
  return out;
}

asio::awaitable<void> PaperBroker::follow_market(std::weak_ptr<PaperBroker> weak,
                                                 async::WatchReceiver<std::uint64_t> wake,
                                                 std::shared_ptr<async::Clock> clock) {
  for (;;) {
    {
      // The strong reference lives only in this inner scope. Held across the wait below, it would
      // keep the broker alive for as long as the task runs.
      auto self = weak.lock();
      if (!self) co_return;
      co_await self->follow_pass();
    }
    // A signal given during the pass is still unseen, so this wait ends at once.
    auto woke = co_await race(wake.changed() || clock->sleep_for(kFollowPass));
    // Index 0 is the wake branch. A false result there is no signal, so the loop sleeps a full
    // pass rather than spin on a wait that ends at once.
    if (woke.index() == 0 && !std::get<0>(woke)) co_await clock->sleep_for(kFollowPass);
  }
}

asio::awaitable<void> PaperBroker::day_timer(std::weak_ptr<PaperBroker> weak, std::shared_ptr<async::Clock> clock) {
  for (;;) {
    {
      auto self = weak.lock();
      if (!self) co_return;
      // Steps before it first sleeps, so the first day step does not wait for the interval to
      // pass.
      self->day_step();
    }
    co_await clock->sleep_for(kDayStep);
  }
}

// Both references point into the frame of feed_instrument, which awaits the pumps and so outlives
// them. The broker is locked per item, after the wait, and a broker that is gone ends the pump.
asio::awaitable<void> PaperBroker::pump_quotes(std::weak_ptr<PaperBroker>& weak, async::Receiver<core::Quote>& rx) {
  for (;;) {
    auto item = co_await rx.recv();
    if (std::holds_alternative<async::Closed>(item)) co_return;
    if (!std::holds_alternative<core::Quote>(item)) continue;  // lagged: go on from the oldest held
    auto self = weak.lock();
    if (!self) co_return;
    self->market_step(&std::get<core::Quote>(item), nullptr);
  }
}

asio::awaitable<void> PaperBroker::pump_prints(std::weak_ptr<PaperBroker>& weak, async::Receiver<MarketPrint>& rx) {
  for (;;) {
    auto item = co_await rx.recv();
    if (std::holds_alternative<async::Closed>(item)) co_return;
    // Neither closed nor a print: the receiver lagged, and reading goes on as in pump_quotes.
    if (!std::holds_alternative<MarketPrint>(item)) continue;
    auto self = weak.lock();
    if (!self) co_return;
    self->market_step(nullptr, &std::get<MarketPrint>(item));
  }
}

asio::awaitable<void> PaperBroker::feed_instrument(std::weak_ptr<PaperBroker> weak, async::Receiver<core::Quote> quotes,
                                                   async::Receiver<MarketPrint> prints) {
  // Either stream ending ends the feeder; the follower opens both again.
  co_await race(pump_quotes(weak, quotes) || pump_prints(weak, prints));
}

}  // namespace corvane::broker::paper
