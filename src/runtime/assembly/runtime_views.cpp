/*
 * Puts together the runtime's health and capabilities from the database, the registry, the topics
 * and the modules, and gives them out as JSON text, on request or as bus events. Two loops publish
 * them, one on a timer and one when a watched signal changes. Both loops and the callbacks at the
 * end hold the views weakly, so they never keep them alive between uses. The last published health
 * text is shared under a mutex, so later requests need no new database query.
 */
#include "runtime/assembly/runtime_views.hpp"

#include "async/interval.hpp"
#include "async/watch_any.hpp"
#include "core/json/declare.hpp"
#include "core/json/json.hpp"

namespace corvane::runtime {

namespace json = core::json;

const json::Record& json_decl(json::Tag<HealthSnapshot>) {
  static const json::Record r = json::record<HealthSnapshot>("HealthSnapshot", "How the runtime's parts are doing.")
                                    .field("providers", &HealthSnapshot::providers, "One entry per provider.")
                                    .field("pricesDown", &HealthSnapshot::prices_down, "Price sources that are down.");
  return r;
}

// Queries the database on the calling thread, which is why publish_health runs it on the blocking
// pool. The runtime's own entry comes first, then the modules' entries in module order.
HealthSnapshot RuntimeViews::build_health() const {
  auto now = clock_->utc_now();
  bool database_ok = false;
  if (auto conn = store_.conn()) {
    auto stmt = (*conn)->prepare("SELECT coalesce(max(version), 0) FROM _migrations");
    // The version itself is ignored: a failed connection, prepare or read each leaves database_ok
    // false, and the status becomes degraded.
    database_ok = stmt && store::collect_rows(*stmt, {}, [](const store::Row&) -> store::StoreResult<bool> {
                            return true;
                          }).has_value();
  }
  core::ProviderHealth own;
  own.provider_id = "runtime";
  own.kind = core::ProviderKind::runtime;
  own.display_name = "Corvane runtime " + version_;
  own.status = database_ok ? core::HealthStatus::ok : core::HealthStatus::degraded;
  own.last_message_at = now;
  if (!database_ok) own.message = "database unavailable";
  own.checked_at = now;
  HealthSnapshot out;
  out.providers.push_back(std::move(own));
  for (const auto& module : modules_)
    for (auto& h : module->health()) out.providers.push_back(std::move(h));
  return out;
}

ws::RuntimeCapabilities RuntimeViews::capabilities() const {
  auto out = ws::basic_capabilities(*registry_, *topics_);
  for (const auto& module : modules_) {
    for (auto& entry : module->market_capabilities()) out.market.push_back(std::move(entry));
    for (auto& entry : module->intel_capabilities()) out.intel.push_back(std::move(entry));
    // One module that offers agents is enough to set both flags; later modules never clear them.
    if (module->offers_agents()) out.agents = out.mcp = true;
  }
  return out;
}

// Until the first publish there is no stored text, so each call builds a fresh snapshot and does
// not keep it. The lock ends before that build, so the query never runs under the mutex.
std::optional<std::string> RuntimeViews::health_text() {
  {
    std::lock_guard lock(mutex_);
    if (last_health_) return last_health_;
  }
  return json::to_text(build_health());
}

std::optional<std::string> RuntimeViews::capabilities_text() const { return json::to_text(capabilities()); }

boost::asio::awaitable<void> RuntimeViews::publish_health(async::BlockingPool& blocking) {
  // The shared pointer keeps the views alive while the pool runs the build.
  auto build = [self = shared_from_this()] { return json::to_text(self->build_health()); };
  auto text = co_await async::spawn_blocking(blocking, std::move(build));
  {
    std::lock_guard lock(mutex_);
    // Copied here because the publish below moves the text away; storing first also means a reader
    // woken by the event finds this text or a newer one.
    last_health_ = text;
  }
  bus_->publish("health", host::EventKey::Global{}, std::move(text));
}

void RuntimeViews::publish_capabilities() {
  bus_->publish("capabilities", host::EventKey::Global{}, json::to_text(capabilities()));
}

boost::asio::awaitable<void> run_health_task(std::weak_ptr<RuntimeViews> views, std::shared_ptr<async::Clock> clock,
                                             async::BlockingPool& blocking) {
  async::Interval interval(clock, RuntimeViews::kHealthPeriod, async::MissedTick::burst, clock->now());
  while (true) {
    co_await interval.tick();
    auto live = views.lock();
    // The strong pointer lasts for one round only, so waiting for the next tick does not hold the
    // views.
    if (!live) co_return;
    co_await live->publish_health(blocking);
  }
}

boost::asio::awaitable<void> run_capabilities_task(std::weak_ptr<RuntimeViews> views,
                                                   std::vector<async::WatchReceiver<std::uint64_t>> signals,
                                                   async::BlockingPool& blocking) {
  // Where the next wait starts looking. With three signals, a wake from index 1 gives 2, and one
  // from index 2 gives 3, passed on without wrapping.
  std::size_t from = 0;
  while (true) {
    auto woke = co_await async::any_changed(std::span(signals), from);
    auto live = views.lock();
    if (!live || !woke) co_return;
    // The next wait looks at the other signals first, so a busy one starves none.
    from = *woke + 1;
    live->publish_capabilities();
    co_await live->publish_health(blocking);
  }
}

}  // namespace corvane::runtime

namespace corvane::runtime {

// The handle is read at each call, so the callbacks can be made before the views exist; they give
// nullopt until it is set and again once the views are gone.
ViewSources view_sources(core::LateHandle<std::weak_ptr<RuntimeViews>> views) {
  auto live = [views] {
    auto given = views->get();
    return given ? given->lock() : nullptr;
  };
  return {[live]() -> std::optional<std::string> {
            auto v = live();
            return v ? v->health_text() : std::nullopt;
          },
          [live]() -> std::optional<std::string> {
            auto v = live();
            return v ? v->capabilities_text() : std::nullopt;
          }};
}

// Needs views that already exist; once they are gone, callers get default capabilities instead of
// an absent value.
std::function<ws::RuntimeCapabilities()> views_capabilities(std::weak_ptr<RuntimeViews> views) {
  return [views = std::move(views)] {
    auto v = views.lock();
    return v ? v->capabilities() : ws::RuntimeCapabilities{};
  };
}

}  // namespace corvane::runtime
