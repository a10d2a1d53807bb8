/*
 * Wires one Telemetry object into the runtime and supplies the callbacks and tasks around it.
 * start_telemetry comes first, since the hooks and watchers take the shared pointer it returns.
 * The two hooks do nothing once that object is gone, while the watchers run as tasks on the given
 * executor and their handles go back to the caller.
 */
#include "runtime/telemetry/telemetry_setup.hpp"

#include "broker/topics.hpp"
#include "core/version.hpp"
#include "runtime/account/account_shared.hpp"
#include "runtime/telemetry/account_watch.hpp"

namespace corvane::runtime::telemetry {

std::shared_ptr<Telemetry> start_telemetry(settings::Settings& settings, std::optional<std::filesystem::path> data_dir,
                                           boost::asio::any_io_executor executor, std::shared_ptr<async::Clock> clock,
                                           const EnvLookup& env) {
  TelemetryDeps deps;
  deps.executor = executor;
  deps.clock = std::move(clock);
  deps.env = env;
  deps.log_forwarder = &process_log_forwarder();
  // A factory, so no HTTP client is made at this point; it captures its own copy of the executor,
  // because deps is moved away below.
  deps.make_http = [executor]() -> std::shared_ptr<const net::HttpClient> {
    net::HttpSettings http;
    http.user_agent = "Corvane/" + std::string(core::kVersion);
    return net::make_http_client(executor, std::move(http));
  };
  auto telemetry =
      Telemetry::make(read_telemetry_settings(env, telemetry_build_defaults()), std::move(data_dir), std::move(deps));
  // Applied before the listener is added, so the saved choice is in place before the first change
  // can arrive.
  telemetry->apply_stored_consent(settings.get_stored("telemetry.consent"));
  settings.add_listener(settings::telemetry_consent_listener(telemetry));
  return telemetry;
}

std::vector<async::TaskHandle<void>> start_account_watchers(const std::shared_ptr<Telemetry>& telemetry,
                                                            host::Bus& bus,
                                                            std::shared_ptr<broker::BrokerConnection> broker,
                                                            async::WatchReceiver<std::uint64_t> logins,
                                                            boost::asio::any_io_executor executor) {
  std::vector<async::TaskHandle<void>> tasks;
  // broker is copied here and moved into the next task; swapping the two spawns would hand this
  // one an emptied pointer.
  tasks.push_back(async::spawn(executor, remember_login_accounts(std::move(logins), broker), "telemetry login accounts"));
  if (auto accounts = bus.subscribe(broker::kAccountsTopic))
    tasks.push_back(async::spawn(executor, watch_accounts(std::move(*accounts), std::move(broker)), "telemetry accounts"));
  if (auto account = bus.subscribe(account::kAccountTopic))
    tasks.push_back(async::spawn(executor, watch_account(std::move(*account), telemetry), "telemetry account"));
  return tasks;
}

std::function<void(const host::ToolCallRecord&)> tool_call_hook(const std::shared_ptr<Telemetry>& telemetry) {
  // lock() keeps the object alive for the length of the call, while a strong capture would let the
  // hook alone keep it alive for good.
  return [weak = std::weak_ptr<Telemetry>(telemetry)](const host::ToolCallRecord& record) {
    if (auto live = weak.lock()) live->tool_call_event(record);
  };
}

corvane::agent::TurnObserver turn_observer(const std::shared_ptr<Telemetry>& telemetry) {
  return [weak = std::weak_ptr<Telemetry>(telemetry)](const corvane::agent::TurnSummary& turn) {
    if (auto live = weak.lock()) live->ai_trace_event(turn);
  };
}

}  // namespace corvane::runtime::telemetry
