/*
 * Builds the alert service from the store and connects it to the settings, Discord, the tool-call
 * log and the market. start_alerts() loads the service on the blocking pool first, because every
 * later step configures that one instance, and then hands the same instance to the module and to
 * the caller. The small adapters here hold their targets weakly, so neither the settings nor the
 * service extends the life of what it reports to.
 */
#include "runtime/alerts/alerts_setup.hpp"

#include <exception>

#include "alerts/engine/retarget.hpp"
#include "async/blocking.hpp"
#include "core/version.hpp"
#include "runtime/alerts/discord_webhook.hpp"
#include "runtime/alerts/discord_webhook_secret.hpp"
#include "runtime/logging/logging.hpp"
#include "runtime/net/http_client.hpp"
#include "market/hub/market_hub.hpp"
#include "market/market_router.hpp"
#include "runtime/observer/event_sink.hpp"
#include "runtime/settings/settings_listeners.hpp"

namespace corvane::runtime::alerts {

namespace asio = boost::asio;
using corvane::alerts::AlertService;

namespace {

// The settings' view of the service's default delivery.
class DeliveryTarget final : public settings::AlertDeliveryTarget {
 public:
  // The settings keep the listener and the listener keeps this object, so a strong pointer here
  // would tie the service's life to the settings. Once the service is gone, a change has no
  // effect.
  explicit DeliveryTarget(std::weak_ptr<AlertService> service) : service_(std::move(service)) {}
  void set_default_delivery(settings::AlertDelivery delivery) override {
    if (auto s = service_.lock()) s->set_default_delivery(delivery);
  }

 private:
  std::weak_ptr<AlertService> service_;
};

// Hands a finished record to the event sink; when the sink is gone the record is dropped and the
// firing carries on.
class SinkRecorder final : public corvane::alerts::ToolCallRecorder {
 public:
  explicit SinkRecorder(std::weak_ptr<observer::EventSink> sink) : sink_(std::move(sink)) {}
  void record(const host::ToolCallRecord& record) override {
    if (auto s = sink_.lock()) s->call_finished(record);
  }

 private:
  std::weak_ptr<observer::EventSink> sink_;
};

}  // namespace

asio::awaitable<std::expected<AlertsStart, std::string>> start_alerts(
    store::Store db, std::shared_ptr<host::Bus> bus, std::shared_ptr<async::Clock> clock, async::BlockingPool& blocking,
    std::shared_ptr<settings::Settings> settings, std::shared_ptr<market::MarketRouter> router,
    std::shared_ptr<market::MarketHub> hub, AlertsNeighbours neighbours) {
  // `db`, `clock` and `router` are copied because later steps use them again; `bus` has its last
  // use here and is moved.
  AlertService::Parts parts{db, std::move(bus), clock, &blocking, router};
  auto load = [parts = std::move(parts)]() mutable { return AlertService::load(std::move(parts)); };
  // Declared outside the try block so that the result outlives it. The starting error is a
  // placeholder: the load overwrites it, or the catch returns first.
  std::expected<std::shared_ptr<AlertService>, host::ToolErrorInfo> loaded =
      std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::internal, "alerts store: the load did not run"));
  try {
    loaded = co_await async::spawn_blocking(blocking, std::move(load));
  } catch (const std::exception& e) {
    // A thrown failure gets the same "loading alerts: " prefix as a returned one, so the caller
    // handles both alike.
    co_return std::unexpected(std::string("loading alerts: alerts store: ") + e.what());
  }
  if (!loaded) co_return std::unexpected("loading alerts: " + loaded.error().message);
  auto service = *loaded;

  // The present value is applied by hand because the listener added below only hears of later
  // changes. The display zone further down follows the same pattern.
  service->set_default_delivery(settings::read_alert_delivery(*settings));
  auto target = std::make_shared<DeliveryTarget>(service);
  auto listener = settings::on_alert_delivery_changed(target, settings);
  // The lambda's own copy of `target` keeps the adapter alive for as long as the settings hold
  // this listener.
  settings->add_listener(
      [target, listener](std::string_view key, const core::json::Value& value) { listener(key, value); });
  auto& zone = service->display_zone();
  zone.set(settings->display_time_zone());
  settings->add_listener(settings::display_time_zone_listener(zone, settings));

  // `db` and `clock` are moved away here, so a new step that needs either has to come before this
  // line or take a copy.
  install_discord(*service, neighbours.executor, std::move(db), neighbours.secrets, blocking, std::move(clock),
                  neighbours.env);
  record_fire_calls(*service, std::move(neighbours.calls));

  auto module = std::make_shared<corvane::alerts::AlertsModule>(service, std::move(hub));
  module->use_chart_data(std::move(neighbours.chart_data));
  module->use_routing(corvane::alerts::router_routing(std::move(router)));
  co_return AlertsStart{service, std::move(module)};
}

void install_discord(AlertService& service, asio::any_io_executor executor, store::Store db,
                     secrets::SecretStore secrets, async::BlockingPool& blocking, std::shared_ptr<async::Clock> clock,
                     const EnvLookup& env) {
  net::HttpSettings http;
  http.user_agent = "Corvane/" + std::string(core::kVersion);
  // An unset or empty variable leaves the client's default origin. A loopback value replaces it,
  // and any other value is warned about and leaves the default as well.
  if (auto origin = env("CORVANE_DISCORD_ORIGIN"); origin && !origin->empty()) {
    if (net::is_loopback_origin(*origin)) {
      log("corvane_runtime::alerts")->info("Discord posts go to {} (CORVANE_DISCORD_ORIGIN)", *origin);
      http.origin = *origin;
    } else {
      // The message does not repeat the refused value, unlike the one for an accepted origin.
      log("corvane_runtime::alerts")
          ->warn("ignoring CORVANE_DISCORD_ORIGIN: only a loopback origin such as http://127.0.0.1:PORT is taken");
    }
  }
  // The work is split in two: the poster sends to a URL it is given, and the secret object stores
  // and finds that URL. The service gets both in one call.
  auto poster = std::make_shared<DiscordWebhook>(net::make_http_client(std::move(executor), std::move(http)));
  auto webhooks = std::make_shared<DiscordWebhookSecret>(std::move(db), std::move(secrets), blocking, std::move(clock));
  service.set_discord(std::move(webhooks), std::move(poster));
}

void record_fire_calls(AlertService& service, std::weak_ptr<observer::EventSink> sink) {
  service.set_call_recorder(std::make_shared<SinkRecorder>(std::move(sink)));
}

}  // namespace corvane::runtime::alerts
