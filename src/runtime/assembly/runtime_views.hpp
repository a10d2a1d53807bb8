#pragma once
// The runtime's own views for clients: its health (the `health` topic, published every
// 5 seconds, the first time at once) and its capabilities (the hello answer and the
// `capabilities` topic, published after every change of the services it describes,
// each time followed by a fresh health). The health is the runtime's own entry
// followed by each module's records, in module order.
//
// Threading: RuntimeViews is shared; `health_text` and `capabilities_text` are safe
// from any thread. Building health runs the database check, so it goes to the
// blocking pool; the topics' snapshots answer the last health built.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "async/watch.hpp"
#include "core/health.hpp"
#include "core/late.hpp"
#include "host/bus.hpp"
#include "host/module.hpp"
#include "host/tool_registry.hpp"
#include "runtime/assembly/core_module.hpp"
#include "runtime/ws/ws_runtime.hpp"
#include "store/store.hpp"

namespace corvane::runtime {

// The event of the `health` topic.
struct HealthSnapshot {
  std::vector<core::ProviderHealth> providers;
  std::vector<std::string> prices_down;
};
const core::json::Record& json_decl(core::json::Tag<HealthSnapshot>);

class RuntimeViews : public std::enable_shared_from_this<RuntimeViews> {
 public:
  inline static constexpr std::chrono::seconds kHealthPeriod{5};

  // `modules`: those whose health follows the runtime's own entry.
  RuntimeViews(store::Store store, std::shared_ptr<async::Clock> clock, std::shared_ptr<host::Bus> bus,
               std::shared_ptr<const host::ToolRegistry> registry, std::shared_ptr<const host::TopicMap> topics,
               std::string version, std::vector<std::shared_ptr<host::Module>> modules = {})
      : store_(std::move(store)),
        clock_(std::move(clock)),
        bus_(std::move(bus)),
        registry_(std::move(registry)),
        topics_(std::move(topics)),
        version_(std::move(version)),
        modules_(std::move(modules)) {}

  // Blocking (the database check): the runtime's entry, "ok", or "degraded" with
  // "database unavailable" when the check fails, then each module's records.
  HealthSnapshot build_health() const;
  ws::RuntimeCapabilities capabilities() const;

  // The last health built (built now when there is none yet), and the capabilities.
  std::optional<std::string> health_text();
  std::optional<std::string> capabilities_text() const;

  // Builds the health on the pool, keeps it for new subscribers and publishes it.
  boost::asio::awaitable<void> publish_health(async::BlockingPool& blocking);
  void publish_capabilities();

 private:
  store::Store store_;
  std::shared_ptr<async::Clock> clock_;
  std::shared_ptr<host::Bus> bus_;
  std::shared_ptr<const host::ToolRegistry> registry_;
  std::shared_ptr<const host::TopicMap> topics_;
  std::string version_;
  std::vector<std::shared_ptr<host::Module>> modules_;
  std::mutex mutex_;
  std::optional<std::string> last_health_;  // under mutex_
};

// The core topics' health and capabilities, read from views that exist only once every
// module is built (none until then, and once the views are gone).
struct ViewSources {
  SnapshotSource health;
  SnapshotSource capabilities;
};
ViewSources view_sources(core::LateHandle<std::weak_ptr<RuntimeViews>> views);
// The hello answer's capabilities; empty once the views are gone.
std::function<ws::RuntimeCapabilities()> views_capabilities(std::weak_ptr<RuntimeViews> views);

// The health task: publishes at once and then every 5 seconds; ends once the views
// are gone.
boost::asio::awaitable<void> run_health_task(std::weak_ptr<RuntimeViews> views, std::shared_ptr<async::Clock> clock,
                                             async::BlockingPool& blocking);

// The capabilities task: publishes nothing at start; after a change of any of
// `signals` (the change signals of the services the capabilities describe), the
// capabilities and then the health. A burst of changes of one signal while it
// publishes is one more pair; a change of each of two signals is a pair each. Ends at
// its next wake-up once the views are gone, or when a signal's owner is gone.
// The signals' receivers count what they hold as seen: take them when the task starts.
boost::asio::awaitable<void> run_capabilities_task(std::weak_ptr<RuntimeViews> views,
                                                   std::vector<async::WatchReceiver<std::uint64_t>> signals,
                                                   async::BlockingPool& blocking);

}  // namespace corvane::runtime
