#pragma once
// The handlers of the alerts tools: each reads its typed input, acts on the shared alert
// service with the caller's origin and answers its output record and its one-line
// summary. The service does the locking; handlers hold no state of their own.
#include <memory>
#include <optional>
#include <string>

#include "alerts/io/tool_records.hpp"
#include "alerts/service/alert_service.hpp"
#include "host/invoker.hpp"
#include "host/tool.hpp"

namespace corvane::alerts {

struct AlertsCreateHandler {
  using Input = io::AlertsCreateInput;
  using Output = io::Alert;
  std::shared_ptr<AlertService> service;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  std::optional<std::string> summary(const Output& alert) const { return alert.title; }
};

struct AlertsListHandler {
  using Input = io::AlertsListInput;
  using Output = io::AlertsListOutput;
  std::shared_ptr<AlertService> service;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  std::optional<std::string> summary(const Output& out) const;
};

struct AlertsUpdateHandler {
  using Input = io::AlertsUpdateInput;
  using Output = io::Alert;
  std::shared_ptr<AlertService> service;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  std::optional<std::string> summary(const Output& alert) const { return alert.title; }
};

struct AlertsPauseHandler {
  using Input = io::AlertsPauseInput;
  using Output = io::Alert;
  std::shared_ptr<AlertService> service;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // "{title} · {status}", lower-cased.
  std::optional<std::string> summary(const Output& alert) const;
};

struct AlertsDeleteHandler {
  using Input = io::AlertsDeleteInput;
  using Output = io::AlertsDeleteOutput;
  std::shared_ptr<AlertService> service;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
};

struct AlertsHistoryHandler {
  using Input = io::AlertsHistoryInput;
  using Output = io::AlertsHistoryOutput;
  std::shared_ptr<AlertService> service;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  std::optional<std::string> summary(const Output& out) const;
};

struct AlertsSetDiscordHandler {
  using Input = io::AlertsSetDiscordInput;
  using Output = io::AlertsDiscordOutput;
  std::shared_ptr<AlertService> service;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // The input with the URL hidden: a preview is shown and kept like the input.
  host::ToolFuture<core::json::Value> preview(Input input, host::ToolContext& ctx) const;
};

struct AlertsTestDiscordHandler {
  using Input = io::AlertsTestDiscordInput;
  using Output = io::AlertsDiscordOutput;
  std::shared_ptr<AlertService> service;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
};

// The limit a history read uses: 50 when not given, then within 1 to 500.
std::uint32_t history_limit(std::optional<std::uint32_t> asked);

}  // namespace corvane::alerts
