#pragma once
// The alerts area's start-up step: the alert service over the stored alerts, its settings
// listeners (the default delivery, the display zone) and the `alerts` module; and the
// recorder that writes a firing into the tool-call log through the event sink.
// Threading: call on the start-up path; it awaits the blocking pool.
#include <expected>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "alerts/service/alert_service.hpp"
#include "alerts/tools/alerts_module.hpp"
#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "host/bus.hpp"
#include "runtime/env.hpp"
#include "runtime/secrets/secret_store.hpp"
#include "runtime/settings/settings.hpp"
#include "store/store.hpp"

namespace corvane::market {
class MarketHub;
class MarketRouter;
}  // namespace corvane::market

namespace corvane::runtime::observer {
class EventSink;
}

namespace corvane::runtime::alerts {

struct AlertsStart {
  std::shared_ptr<corvane::alerts::AlertService> service;
  std::shared_ptr<corvane::alerts::AlertsModule> module;
};

// Fails "loading alerts: ..." when the stored alerts cannot be listed.
// What the alerts reach beyond the market: the charts' levels, drawings and series
// (`chart_data`), Discord (through `executor`, its webhook kept in `secrets`, `env` read
// for its origin) and the audit, where each firing's call is recorded (`calls`).
struct AlertsNeighbours {
  std::shared_ptr<corvane::alerts::ChartDataSource> chart_data;
  boost::asio::any_io_executor executor;
  secrets::SecretStore secrets = secrets::SecretStore::in_memory();
  EnvLookup env;
  std::weak_ptr<observer::EventSink> calls;
};

// The alert service over the stored alerts, its delivery and display-zone listeners, the
// routing of its instruments through `router`, and its neighbours above.
boost::asio::awaitable<std::expected<AlertsStart, std::string>> start_alerts(
    store::Store db, std::shared_ptr<host::Bus> bus, std::shared_ptr<async::Clock> clock, async::BlockingPool& blocking,
    std::shared_ptr<settings::Settings> settings, std::shared_ptr<market::MarketRouter> router,
    std::shared_ptr<market::MarketHub> hub, AlertsNeighbours neighbours);

// Firings and alerts.test_discord reach Discord: the webhook kept in `secrets`, posted
// through an HTTPS client ("Corvane/{version}", 5 s to connect, 10 s a request).
// CORVANE_DISCORD_ORIGIN, when it is a loopback origin (http://127.0.0.1:PORT), sends
// every post there instead, keeping the URL's path; another value is ignored with a
// warning. Logs the origin taken once.
void install_discord(corvane::alerts::AlertService& service, boost::asio::any_io_executor executor, store::Store db,
                     secrets::SecretStore secrets, async::BlockingPool& blocking, std::shared_ptr<async::Clock> clock,
                     const EnvLookup& env);

// Firings reach the tool-call log as finished calls through the event sink (held weakly).
void record_fire_calls(corvane::alerts::AlertService& service, std::weak_ptr<observer::EventSink> sink);

}  // namespace corvane::runtime::alerts
