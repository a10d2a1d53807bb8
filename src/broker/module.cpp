/*
 * Builds the broker side of the runtime and connects it to the host. open assembles the shared
 * objects from the bottom up: the paper broker, the router it is registered with, the guarded
 * order service with its copy mirror, and the protection state and manager. It then reads the
 * stored rules, locks and copy data back. register_tools, topics and start hand those same objects
 * to the host, so they need a module that came from open: a bare one holds null pointers. start
 * spawns the background loops and returns their handles, and shutdown closes the paper writer at
 * the end.
 */
#include "broker/module.hpp"

#include "broker/copy/tools.hpp"
#include "broker/copy/mirror/mirror.hpp"
#include "broker/copy/sync/actions.hpp"
#include "broker/copy/sync/sync_task.hpp"
#include "broker/copy/topics.hpp"
#include "broker/lockout/daily_loss.hpp"
#include "broker/lockout/lock_tools.hpp"
#include "broker/orders/tools.hpp"
#include "broker/print_watch.hpp"
#include "broker/protect/rule_prices.hpp"
#include "broker/topics.hpp"
#include "core/json/json.hpp"

namespace corvane::broker {

// Two steps can end the start with an error text: opening the paper broker and registering it with
// the router. The read-backs further down give no result here; health() later shows what the
// lockout and the copy book report as their store problem.
boost::asio::awaitable<std::expected<std::shared_ptr<BrokerModule>, std::string>> BrokerModule::open(Options options) {
  // The fields are copied, not moved, because the executor, clock, market, store and blocking pool
  // are all used again further down.
  paper::PaperBroker::Options p;
  p.executor = options.executor;
  p.clock = options.clock;
  p.market = options.market;
  p.store = options.store;
  p.blocking = options.blocking;
  p.definitions = options.paper_accounts;
  auto opened = co_await paper::PaperBroker::open(std::move(p));
  if (!opened) co_return std::unexpected("opening the paper broker: " + opened.error().display());
  auto module = std::make_shared<BrokerModule>();
  module->paper_ = std::move(*opened);
  module->router_ = BrokerRouter::create(options.executor);
  module->prices_ = options.prices;
  module->router_->set_market_prices(options.prices);
  if (auto added = module->router_->add(module->paper_); !added)
    co_return std::unexpected("registering the paper broker: " + added.error().display());
  module->executor_ = options.executor;
  module->market_router_ = options.market_router;
  // The order service is built over a GuardedBroker that wraps the router, so its sends pass the
  // guard first. One call makes both the service and its mirror, which belong together and must
  // not be replaced one without the other.
  auto orders = make_copying_orders(std::make_shared<GuardedBroker>(module->router_), options.clock, options.market);
  module->service_ = std::move(orders.service);
  module->mirror_ = std::move(orders.mirror);
  module->protection_ = std::make_shared<protect::ProtectionState>(options.clock);
  module->service_->set_protection(module->protection_);
  module->service_->set_market_router(options.market_router);
  // The manager gets the service's own guarded broker and the same ProtectionState the service was
  // given above, so both work on one state.
  module->manager_ = std::make_shared<protect::ProtectionManager>(module->service_->guarded(), module->protection_);
  // The kept stop rules are back before the first order record reaches them.
  if (options.store && options.blocking) {
    // The store has to be set first, since restore_rules takes no argument that says where to
    // read. Without both a store and a blocking pool, this and the two blocks below are skipped
    // and the module starts with nothing read back.
    module->manager_->set_rule_store(*options.store, options.blocking);
    co_await module->manager_->restore_rules();
  }
  // The locks are read back before anything can place an order.
  if (options.store && options.blocking) {
    module->service_->lockout()->set_store(*options.store, options.blocking);
    co_await module->service_->lockout()->load();
  }
  // The copy groups and the links of their copies are back before any tool runs.
  if (options.store && options.blocking) {
    // Taken by reference, so that the store and the loaded groups land in the mirror's own book,
    // the one health() asks for its problem.
    auto& book = module->mirror_->book();
    book.set_store(*options.store, options.blocking, options.clock);
    co_await book.load();
    module->mirror_->set_link_store(*options.store, options.blocking);
    co_await module->mirror_->load_links();
  }
  co_return module;
}

// Stops at the first registration that fails and returns its error; tools registered by the
// earlier steps are not taken out again here.
std::expected<void, host::RegisterError> BrokerModule::register_tools(host::ToolRegistry& registry) {
  if (auto r = orders::register_order_tools(registry, service_); !r) return r;
  if (auto r = copy::register_copy_tools(registry, mirror_); !r) return r;
  if (auto r = copy::sync::register_sync_tools(registry, mirror_); !r) return r;
  if (auto r = copy::sync::register_action_tools(registry, mirror_); !r) return r;
  return lockout::register_lock_tools(registry, service_);
}

std::vector<std::shared_ptr<host::Topic>> BrokerModule::topics(const host::ModuleContext&) {
  auto out = broker_topics(service_);
  for (auto& topic : copy::copy_topics(mirror_->book_handle())) out.push_back(std::move(topic));
  out.push_back(copy::sync::sync_topic(mirror_));
  return out;
}

// Without a bus both sinks stay unset. With one, each event is published under its account's id,
// and an event that arrives after the bus is gone is dropped, because lock() then gives null.
lockout::LockoutSinks BrokerModule::sinks(std::shared_ptr<host::Bus> bus) {
  lockout::LockoutSinks sinks;
  if (!bus) return sinks;
  // Weak: the loop that holds the sinks must not keep the bus alive.
  std::weak_ptr<host::Bus> weak = bus;
  sinks.note = [weak](const lockout::ProtectionNote& note) {
    if (auto b = weak.lock()) b->publish_value(kProtectionTopic, host::EventKey::Account{note.account_id.text()}, note);
  };
  sinks.account = [weak](const orders::io::AccountUpdate& update) {
    if (auto b = weak.lock())
      b->publish_value(kAccountsTopic, host::EventKey::Account{update.account.id.text()}, update);
  };
  return sinks;
}

// The set of tasks depends on what is there: the three forwarders need a bus, the draft ticks need
// a market router and a live invoker, and the stop rule prices need the market router. The paper,
// mirror, lockout and manager tasks start in every case.
std::vector<async::TaskHandle<void>> BrokerModule::start(const host::ModuleContext& context) {
  bus_ = context.bus;
  auto tasks = paper_->start();
  if (context.bus) {
    tasks.push_back(async::spawn(executor_, forward_events(service_, context.bus), "broker events"));
    tasks.push_back(async::spawn(executor_, copy::forward_copy_channels(mirror_->book_handle(), context.bus),
                                 "copy topics"));
    tasks.push_back(async::spawn(executor_, copy::sync::forward_sync_updates(mirror_, context.bus), "copy sync topic"));
  }
  // The mirror's order-event and tick tasks, then the copy sync task.
  for (auto& task : mirror_->start_tasks(executor_, mirror_)) tasks.push_back(std::move(task));
  if (market_router_ && !context.invoker.expired()) {
    auto ticks = watch_draft_ticks(ticked_approvals(context.invoker), market_router_, service_->clock());
    tasks.push_back(async::spawn(executor_, std::move(ticks), "draft ticks"));
  }
  auto lockout_sinks = sinks(context.bus);
  // The note sink is read before the next statement moves lockout_sinks into the lockout loop; in
  // the other order, protection would be given a moved-from sink.
  protection_->set_note_sink(lockout_sinks.note);
  tasks.push_back(async::spawn(executor_, lockout::run_lockout_loop(service_, std::move(lockout_sinks)), "lockout loop"));
  for (auto& task : manager_->spawn(executor_)) tasks.push_back(std::move(task));
  if (market_router_)
    tasks.push_back(async::spawn(executor_, protect::watch_rule_prices(manager_, market_router_, service_->clock()),
                                 "stop rule prices"));
  return tasks;
}

void BrokerModule::set_audit_sink(const protect::AuditSink& sink) {
  service_->lockout()->set_audit_sink(sink);
  protection_->set_audit_sink(sink);
  // Follower actions of copy trading are recorded as `orders.copy` calls the same way.
  mirror_->set_call_observer(sink);
}

void BrokerModule::set_position_bracket_mode(bool per_entry) { protection_->set_per_entry(per_entry); }

// The connection records come first, and a record for the locks or the copy groups is appended
// only while its store reports a problem. With one connection and a failing lock store the result
// has two records, the second one degraded; it is gone on the first call after the problem clears.
std::vector<core::ProviderHealth> BrokerModule::health() const {
  auto out = router_->connection_health();
  if (auto problem = service_->lockout()->store_problem()) {
    core::ProviderHealth h;
    h.provider_id = "lockout";
    h.display_name = "Trading locks";
    h.status = core::HealthStatus::degraded;
    h.message = *problem;
    out.push_back(std::move(h));
  }
  if (auto problem = mirror_->book().store_problem()) {
    core::ProviderHealth h;
    h.provider_id = "copy";
    h.display_name = "Copy groups";
    h.status = core::HealthStatus::degraded;
    h.message = *problem;
    out.push_back(std::move(h));
  }
  return out;
}

// The feeds stop first, so that they add no new work while the writer drains. The result of close
// is dropped, so the caller does not learn whether `grace` was long enough. The module must stay
// alive until this has finished, as the coroutine works through `this`.
boost::asio::awaitable<void> BrokerModule::shutdown(std::chrono::nanoseconds grace) {
  paper_->stop_feeds();
  if (const auto& writer = paper_->writer()) (void)co_await writer->close(grace);
}

// A null module, a module without a router and an unknown order all give the same empty answer, so
// callers need no check of their own.
std::optional<std::string> lookup_order_instrument(const BrokerModule* broker, std::string_view order_id) {
  if (!broker || !broker->router()) return std::nullopt;
  auto order = broker->router()->order(core::OrderId(std::string(order_id)));
  if (!order) return std::nullopt;
  return order->request.instrument.str();
}

}  // namespace corvane::broker
