/*
 * Connects one shared AlertService to the host: as tools, as a topic and as background tasks. Each
 * handler, the topic and the engine hold their own shared pointer to the service, so they do not
 * depend on the module staying alive. The optional chart data and routing are copied into the
 * engine when `start` runs, so they have to be set before that.
 */
#include "alerts/tools/alerts_module.hpp"

#include "alerts/engine/alert_engine.hpp"
#include "alerts/tools/alerts_tool_specs.hpp"
#include "async/task.hpp"
#include "alerts/tools/alerts_tools.hpp"

namespace corvane::alerts {

namespace {

// Handler is built by aggregate initialisation, so the service must be its first member and the
// only one that needs a value. The handler is shared as const, which is why the `run` methods are
// const.
template <class Handler>
std::expected<void, host::RegisterError> add_tool(host::ToolRegistry& registry, host::ToolSpec spec,
                                                  const std::shared_ptr<AlertService>& service) {
  auto handler = std::make_shared<const Handler>(Handler{service});
  return registry.register_tool(host::make_tool(std::move(spec), std::move(handler)));
}

}  // namespace

// Stops at the first refusal and returns it; tools registered before that point are not taken back
// here.
std::expected<void, host::RegisterError> AlertsModule::register_tools(host::ToolRegistry& registry) {
  if (auto r = add_tool<AlertsCreateHandler>(registry, alerts_create_spec(), service_); !r) return r;
  if (auto r = add_tool<AlertsListHandler>(registry, alerts_list_spec(), service_); !r) return r;
  if (auto r = add_tool<AlertsUpdateHandler>(registry, alerts_update_spec(), service_); !r) return r;
  if (auto r = add_tool<AlertsPauseHandler>(registry, alerts_pause_spec(), service_); !r) return r;
  if (auto r = add_tool<AlertsDeleteHandler>(registry, alerts_delete_spec(), service_); !r) return r;
  if (auto r = add_tool<AlertsHistoryHandler>(registry, alerts_history_spec(), service_); !r) return r;
  if (auto r = add_tool<AlertsSetDiscordHandler>(registry, alerts_set_discord_spec(), service_); !r) return r;
  return add_tool<AlertsTestDiscordHandler>(registry, alerts_test_discord_spec(), service_);
}

std::vector<std::shared_ptr<host::Topic>> AlertsModule::topics(const host::ModuleContext&) {
  return {std::make_shared<AlertsTopic>(service_)};
}

namespace {

// The task holds the service: the flag is read into it after the module may be gone.
boost::asio::awaitable<void> load_discord_flag(std::shared_ptr<AlertService> service) {
  co_await service->load_discord_flag();
}

}  // namespace

std::vector<async::TaskHandle<void>> AlertsModule::start(const host::ModuleContext& context) {
  auto engine = std::make_shared<AlertEngine>(AlertEngine{service_, hub_, context.bus, context.clock});
  // Without a hub the engine keeps its default `zones`, since there is nothing to load them from.
  if (hub_) engine->zones = market_zone_loader(hub_);
  engine->chart_data = chart_data_;
  engine->routing = routing_;
  std::vector<async::TaskHandle<void>> tasks;
  // Whether a webhook is set, read once at start; the supervisor never waits for it.
  auto flag = load_discord_flag(service_);
  tasks.push_back(async::spawn(context.executor, std::move(flag), "alerts discord flag"));
  // The engine must be fully set up by now: this line moves the pointer into the supervisor, and
  // `start` keeps no copy.
  tasks.push_back(async::spawn(context.executor, supervise(std::move(engine)), "alerts supervisor"));
  return tasks;
}

// The parameters are ignored, so each subscriber gets the same kind of snapshot. When the service
// has no text the reply is a success with no events, not an error.
boost::asio::awaitable<host::SnapshotResult> AlertsTopic::snapshot(core::json::Value) {
  host::SnapshotReply reply;
  if (auto text = co_await service_->snapshot_text()) reply.events.push_back(std::move(*text));
  co_return reply;
}

}  // namespace corvane::alerts
