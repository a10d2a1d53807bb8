/*
 * Serves the three telemetry tools by handing each call to the shared Telemetry object and
 * wrapping its answer in the tool's output record. Window events take the longest path: the batch
 * is checked and its timestamps are read here, then Telemetry applies the consent and sends.
 * Registration gives the handlers the same Telemetry, so they act on one consent state and one
 * project answer.
 */
#include "runtime/telemetry/telemetry_module.hpp"

#include "core/unicode_space.hpp"
#include "host/tool_registry.hpp"

namespace corvane::runtime::telemetry {

// Answers from the project key alone: with both consent switches off, a build that has a key still
// reports true.
host::ToolFuture<TelemetryStatusOutput> StatusHandler::run(Input, host::ToolContext&) const {
  co_return TelemetryStatusOutput{service_->has_key()};
}

host::ToolFuture<TelemetryConfigOutput> ConfigHandler::run(Input, host::ToolContext&) const {
  co_return co_await service_->project_config();
}

std::optional<core::Timestamp> window_event_time(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // Trimming comes first because the test below reads fixed positions: with a leading blank, the
  // "T" of "2024-05-01T10:00:00Z" would sit at 11 instead of 10. The view points into `text`, so
  // it must not outlive it.
  const std::string_view t = core::trim_unicode_space(*text);
  // A date-time: the date, then "T", "t" or a blank, then the time (a date alone or a
  // count of nanoseconds is not one).
  if (t.size() < 11 || (t[10] != 'T' && t[10] != 't' && t[10] != ' ') || t[4] != '-') return std::nullopt;
  auto at = core::Timestamp::parse(t);
  // Unreadable text gives none, not an error, so one bad timestamp does not cost the window its
  // whole batch.
  if (!at) return std::nullopt;
  return *at;
}

host::ToolFuture<TelemetryCaptureOutput> CaptureHandler::run(Input input, host::ToolContext&) const {
  std::vector<WindowEvent> events;
  events.reserve(input.events.size());
  for (auto& e : input.events) {
    // One event whose properties are not an object refuses the whole call. Nothing has been handed
    // to Telemetry by then, so a batch is never half sent.
    if (!e.properties.is_object())
      co_return std::unexpected(host::ToolErrorInfo::invalid_input("properties: invalid type, expected a map"));
    events.push_back({std::move(e.event), std::move(e.properties), window_event_time(e.timestamp)});
  }
  co_return TelemetryCaptureOutput{service_->capture_window_events(std::move(events))};
}

std::expected<void, host::RegisterError> TelemetryModule::register_tools(host::ToolRegistry& registry) {
  using host::ToolRisk;
  using host::ToolSpec;
  std::shared_ptr<host::Tool> tools[] = {
      host::make_tool(
          ToolSpec::make("telemetry.status", "Read the sharing status", ToolRisk::read)
              .with_description(
                  "Whether this build can send crash reports and usage analytics to the Corvane team (through "
                  "PostHog). Problem reports go through feedback.send, not PostHog. What the user lets it send is "
                  "the telemetry.consent setting, the user's alone.")
              .with_timeout_ms(30'000)
              .with_quiet(),
          std::make_shared<const StatusHandler>(telemetry_)),
      host::make_tool(
          ToolSpec::make("telemetry.config", "Read the team's flags and surveys", ToolRisk::read)
              .with_description(
                  "The Corvane team's feature flags, session replay setting and surveys for this install, from its "
                  "PostHog project. Asked only while the user shares usage analytics (telemetry.consent usage); "
                  "empty otherwise.")
              .with_timeout_ms(30'000)
              .with_user_only()
              .with_hidden()
              .with_quiet(),
          std::make_shared<const ConfigHandler>(telemetry_)),
      host::make_tool(
          ToolSpec::make("telemetry.capture", "Send window events", ToolRisk::modify)
              .with_description(
                  "The window's usage events, errors and session recording (every number and private text masked "
                  "by the window), sent to the Corvane team through PostHog as telemetry.consent allows: errors "
                  "($exception) as anonymous crash reports while crashes is on, everything else only while usage "
                  "is true; the rest is dropped. Every token, password, key, account id and login is taken out "
                  "first.")
              .with_timeout_ms(30'000)
              .with_user_only()
              .with_hidden()
              .with_rate_limit(2.0, 20)
              .with_quiet(),
          std::make_shared<const CaptureHandler>(telemetry_)),
  };
  // Stops at the first refusal and returns that error; tools registered earlier in the loop are
  // not taken back here.
  for (auto& tool : tools)
    if (auto ok = registry.register_tool(std::move(tool)); !ok) return ok;
  return {};
}

}  // namespace corvane::runtime::telemetry
