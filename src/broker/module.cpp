#include "broker/module.hpp"

#include "broker/orders/tools.hpp"
#include "broker/topics.hpp"

namespace corvane::broker {

boost::asio::awaitable<std::expected<std::shared_ptr<BrokerModule>, std::string>> BrokerModule::open(Options options) {
  paper::PaperBroker::Options p;
  p.executor = options.executor;
  p.clock = options.clock;
  p.market = options.market;
  p.store = options.store;
  p.blocking = options.blocking;
  auto opened = co_await paper::PaperBroker::open(std::move(p));
  if (!opened) co_return std::unexpected("opening the paper broker: " + opened.error().display());
  auto module = std::make_shared<BrokerModule>();
  module->paper_ = std::move(*opened);
  module->router_ = BrokerRouter::create(options.executor);
  if (auto added = module->router_->add(module->paper_); !added)
    co_return std::unexpected("registering the paper broker: " + added.error().display());
  module->executor_ = options.executor;
  module->service_ =
      std::make_shared<orders::OrderService>(std::make_shared<GuardedBroker>(module->router_), options.clock,
                                             options.market);
  co_return module;
}

std::expected<void, host::RegisterError> BrokerModule::register_tools(host::ToolRegistry& registry) {
  return orders::register_order_tools(registry, service_);
}

std::vector<std::shared_ptr<host::Topic>> BrokerModule::topics(const host::ModuleContext&) {
  return broker_topics(service_);
}

std::vector<async::TaskHandle<void>> BrokerModule::start(const host::ModuleContext& context) {
  auto tasks = paper_->start();
  if (context.bus) tasks.push_back(async::spawn(executor_, forward_events(service_, context.bus), "broker events"));
  return tasks;
}

std::vector<core::ProviderHealth> BrokerModule::health() const { return router_->healths(); }

boost::asio::awaitable<void> BrokerModule::shutdown(std::chrono::nanoseconds grace) {
  paper_->stop_feeds();
  if (const auto& writer = paper_->writer()) (void)co_await writer->close(grace);
}

std::optional<std::string> lookup_order_instrument(const BrokerModule* broker, std::string_view order_id) {
  if (!broker || !broker->router()) return std::nullopt;
  auto order = broker->router()->order(core::OrderId(std::string(order_id)));
  if (!order) return std::nullopt;
  return order->request.instrument.str();
}

}  // namespace corvane::broker
