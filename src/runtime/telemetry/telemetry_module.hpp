#pragma once
// The `telemetry` module: `telemetry.status` (whether this build has an analytics
// project), `telemetry.config` (the project's flags, replay setting and surveys for this
// install; user-only, hidden) and `telemetry.capture` (the window's events, sent as the
// consent allows; user-only, hidden, rate limited). No topics, no tasks of its own.
// Threading: the handlers are immutable and run on any thread; state lives in Telemetry.
#include <memory>

#include "host/module.hpp"
#include "host/service_handler.hpp"
#include "host/tool.hpp"
#include "runtime/telemetry/telemetry.hpp"
#include "runtime/telemetry/telemetry_records.hpp"

namespace corvane::runtime::telemetry {

class StatusHandler : public host::ServiceHandler<Telemetry, TelemetryStatusInput, TelemetryStatusOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
};

class ConfigHandler : public host::ServiceHandler<Telemetry, TelemetryConfigInput, TelemetryConfigOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
};

class CaptureHandler : public host::ServiceHandler<Telemetry, TelemetryCaptureInput, TelemetryCaptureOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
};

// A window event's timestamp: an RFC 3339 date-time kept as an instant; absent, null,
// a date alone or unreadable text: none.
std::optional<core::Timestamp> window_event_time(const std::optional<std::string>& text);

class TelemetryModule final : public host::Module {
 public:
  explicit TelemetryModule(std::shared_ptr<Telemetry> telemetry) : telemetry_(std::move(telemetry)) {}
  std::string name() const override { return "telemetry"; }
  std::expected<void, host::RegisterError> register_tools(host::ToolRegistry& registry) override;

 private:
  std::shared_ptr<Telemetry> telemetry_;
};

}  // namespace corvane::runtime::telemetry
