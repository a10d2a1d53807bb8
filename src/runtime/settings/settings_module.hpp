#pragma once
// The `settings` module: the tools settings.get and settings.set, the five appearance
// tools, then the seven watchlist tools, the bus topic `settings`, and the listener that publishes every
// stored change on it.
// Threading: the tools and the topic are shared read-only and may run on any thread;
// the module's registration steps run on the start-up path.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/origin.hpp"
#include "host/bus.hpp"
#include "host/module.hpp"
#include "host/tool.hpp"
#include "host/topic.hpp"
#include "runtime/settings/settings.hpp"
#include "runtime/settings/settings_tools.hpp"

namespace corvane::runtime::settings {

inline constexpr std::string_view kSettingsTopic = "settings";

class SettingsGetHandler {
 public:
  using Input = SettingsGetInput;
  using Output = SettingsGetOutput;
  explicit SettingsGetHandler(std::shared_ptr<Settings> settings) : settings_(std::move(settings)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // "N settings".
  std::optional<std::string> summary(const Output& out) const;

 private:
  std::shared_ptr<Settings> settings_;
};

class SettingsSetHandler {
 public:
  using Input = SettingsSetInput;
  using Output = SettingsSetOutput;
  SettingsSetHandler(std::shared_ptr<Settings> settings, OriginOf origin_of)
      : settings_(std::move(settings)), origin_of_(std::move(origin_of)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // "key = value", the value as compact JSON (a text keeps its quotes).
  std::optional<std::string> summary(const Output& out) const;
  // The approval preview: the change checked without writing it ({"key", "value"} as sent).
  host::ToolFuture<core::json::Value> preview(Input input, host::ToolContext& ctx) const;

  // The checks of the preview, for a caller that has the Origin at hand.
  std::expected<void, ToolErrorInfo> check_change(const Input& input, const core::Origin& origin) const;

 private:
  std::shared_ptr<Settings> settings_;
  OriginOf origin_of_;
};

std::shared_ptr<host::Tool> make_settings_get_tool(std::shared_ptr<Settings> settings);
std::shared_ptr<host::Tool> make_settings_set_tool(std::shared_ptr<Settings> settings, OriginOf origin_of);

// Publishes {"type":"changed","key":K,"value":V} on `settings` for every stored change.
SettingsListener settings_listener_publish(std::weak_ptr<host::Bus> bus);

class SettingsTopic final : public host::Topic {
 public:
  explicit SettingsTopic(std::shared_ptr<Settings> settings) : settings_(std::move(settings)) {}
  std::string name() const override { return std::string(kSettingsTopic); }
  host::TopicOptions options() const override { return {256, 0}; }
  // {"type":"snapshot","values":{...}} with every key's current value.
  boost::asio::awaitable<host::SnapshotResult> snapshot(core::json::Value params) override;

 private:
  std::shared_ptr<Settings> settings_;
};

// Registers settings.get and settings.set, the appearance tools, then the watchlist
// tools (each holding `tools`), stopping at the first refusal of the registry.
class SettingsModule final : public host::Module {
 public:
  SettingsModule(std::shared_ptr<Settings> settings, std::shared_ptr<SettingsTools> tools, OriginOf origin_of)
      : settings_(std::move(settings)), tools_(std::move(tools)), origin_of_(std::move(origin_of)) {}
  std::string name() const override { return "settings"; }
  std::expected<void, host::RegisterError> register_tools(host::ToolRegistry& registry) override;
  // Adds the publishing listener for the context's bus and offers the topic.
  std::vector<std::shared_ptr<host::Topic>> topics(const host::ModuleContext& context) override;

 private:
  std::shared_ptr<Settings> settings_;
  std::shared_ptr<SettingsTools> tools_;
  OriginOf origin_of_;
};

}  // namespace corvane::runtime::settings
