#pragma once
// The telemetry's start-up step: the one Telemetry object from the environment's (or
// the build's) analytics settings, the stored consent applied, and a settings listener
// that re-applies every change of telemetry.consent. Call once, while building the
// runtime; at shutdown await Telemetry::flush.
#include <filesystem>
#include <memory>
#include <optional>

#include <boost/asio/any_io_executor.hpp>

#include "async/clock.hpp"
#include "async/task.hpp"
#include "async/watch.hpp"
#include "broker/connection.hpp"
#include "host/bus.hpp"
#include "runtime/env.hpp"
#include "runtime/settings/settings.hpp"
#include "runtime/telemetry/telemetry.hpp"

namespace corvane::runtime::telemetry {

std::shared_ptr<Telemetry> start_telemetry(settings::Settings& settings, std::optional<std::filesystem::path> data_dir,
                                           boost::asio::any_io_executor executor, std::shared_ptr<async::Clock> clock,
                                           const EnvLookup& env = process_env());

// The account watchers (account_watch.hpp), on topics `account` and `accounts` once the
// modules' topics are registered; a topic that is not there has no watcher.
// `logins` signals each change of the broker logins (their accounts are listed again).
std::vector<async::TaskHandle<void>> start_account_watchers(const std::shared_ptr<Telemetry>& telemetry,
                                                            host::Bus& bus,
                                                            std::shared_ptr<broker::BrokerConnection> broker,
                                                            async::WatchReceiver<std::uint64_t> logins,
                                                            boost::asio::any_io_executor executor);

// The call observer's usage hook: each finished call to Telemetry::tool_call_event.
// Holds the telemetry weakly.
std::function<void(const host::ToolCallRecord&)> tool_call_hook(const std::shared_ptr<Telemetry>& telemetry);
// The analyst service's turn observer: each finished turn to Telemetry::ai_trace_event.
// Holds the telemetry weakly.
corvane::agent::TurnObserver turn_observer(const std::shared_ptr<Telemetry>& telemetry);

}  // namespace corvane::runtime::telemetry
