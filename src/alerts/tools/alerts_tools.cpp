/*
 * Adapts the typed input of each alerts tool to a call on the shared service and turns the result
 * into the tool's output. Failures from the service are passed on as they come. The handlers
 * themselves only fill in defaults, filter the list, bound the history size, word the summaries
 * and hide the webhook URL in previews.
 */
#include "alerts/tools/alerts_tools.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/json/declare.hpp"
#include "core/text.hpp"
#include "core/unicode_case.hpp"

namespace corvane::alerts {

using host::ToolContext;
using host::ToolFuture;

namespace {
constexpr std::uint32_t kDefaultHistory = 50;
constexpr std::uint32_t kMaxHistory = 500;
constexpr std::string_view kHiddenUrl = "[redacted]";
}  // namespace

// No value gives 50, 0 gives 1 and 9000 gives 500, so an out-of-range request is adjusted instead
// of refused.
std::uint32_t history_limit(std::optional<std::uint32_t> asked) {
  return std::clamp(asked.value_or(kDefaultHistory), std::uint32_t{1}, kMaxHistory);
}

ToolFuture<io::Alert> AlertsCreateHandler::run(Input input, ToolContext& ctx) const {
  co_return co_await service->create(std::move(input), ctx.origin);
}

ToolFuture<io::AlertsListOutput> AlertsListHandler::run(Input input, ToolContext&) const {
  std::optional<core::InstrumentId> only;
  if (input.instrument) {
    std::string text(core::trim_unicode_whitespace(*input.instrument));
    // An instrument of only whitespace counts as no filter. Other text must resolve, and a failure
    // ends the call instead of returning an unfiltered list.
    if (!text.empty()) {
      auto resolved = co_await service->resolve_instrument(std::move(text));
      if (!resolved) co_return std::unexpected(std::move(resolved.error()));
      only = std::move(*resolved);
    }
  }
  io::AlertsListOutput out;
  for (auto& alert : service->list()) {
    // The two filters combine: an alert has to pass each one that was given. The service's order
    // is kept.
    if (only && alert.instrument != *only) continue;
    if (input.status && alert.status != *input.status) continue;
    out.alerts.push_back(std::move(alert));
  }
  out.discord = service->discord_configured();
  co_return out;
}

std::optional<std::string> AlertsListHandler::summary(const Output& out) const {
  return fmt::format("{} alerts", out.alerts.size());
}

ToolFuture<io::Alert> AlertsUpdateHandler::run(Input input, ToolContext& ctx) const {
  co_return co_await service->update(std::move(input), ctx.origin);
}

ToolFuture<io::Alert> AlertsPauseHandler::run(Input input, ToolContext&) const {
  // Only an explicit false resumes the alert.
  co_return co_await service->pause(std::move(input.id), input.paused.value_or(true));
}

std::optional<std::string> AlertsPauseHandler::summary(const Output& alert) const {
  // Lower-casing covers the whole line, title included: "NQ above 21000" shows as "nq above
  // 21000".
  return core::unicode_lower(fmt::format("{} · {}", alert.title, core::json::word_of(alert.status)));
}

ToolFuture<io::AlertsDeleteOutput> AlertsDeleteHandler::run(Input input, ToolContext&) const {
  auto deleted = co_await service->remove(std::move(input.id));
  if (!deleted) co_return std::unexpected(std::move(deleted.error()));
  // The service's answer is passed on as the output, so only a store or service failure becomes a
  // tool error.
  co_return io::AlertsDeleteOutput{*deleted};
}

ToolFuture<io::AlertsHistoryOutput> AlertsHistoryHandler::run(Input input, ToolContext&) const {
  auto fires = co_await service->history(std::move(input.alert_id), history_limit(input.limit));
  if (!fires) co_return std::unexpected(std::move(fires.error()));
  co_return io::AlertsHistoryOutput{std::move(*fires)};
}

std::optional<std::string> AlertsHistoryHandler::summary(const Output& out) const {
  return fmt::format("{} firings", out.fires.size());
}

ToolFuture<io::AlertsDiscordOutput> AlertsSetDiscordHandler::run(Input input, ToolContext&) const {
  auto set = co_await service->set_discord_webhook(std::move(input.url));
  co_return set;
}

ToolFuture<core::json::Value> AlertsSetDiscordHandler::preview(Input input, ToolContext&) const {
  auto out = core::json::Value::object();
  // The preview shows whether a URL was given, never its text. An absent one becomes null, while
  // an empty string is still shown as the placeholder, because only presence is tested.
  out["url"] = input.url ? core::json::Value(std::string(kHiddenUrl)) : core::json::Value();
  co_return out;
}

ToolFuture<io::AlertsDiscordOutput> AlertsTestDiscordHandler::run(Input, ToolContext&) const {
  auto tried = co_await service->test_discord();
  co_return tried;
}

}  // namespace corvane::alerts
