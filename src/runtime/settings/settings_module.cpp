#include "runtime/settings/settings_module.hpp"

#include "runtime/settings/appearance_tools.hpp"
#include "runtime/settings/change_rules.hpp"
#include "runtime/tools/module_tool_specs.hpp"
#include "runtime/watchlists/watchlist_tools.hpp"

namespace corvane::runtime::settings {

host::ToolFuture<SettingsGetOutput> SettingsGetHandler::run(Input input, host::ToolContext&) const {
  co_return settings_->get_many(input.keys);
}

std::optional<std::string> SettingsGetHandler::summary(const Output& out) const {
  return std::to_string(out.settings.size()) + " settings";
}

std::optional<std::string> SettingsSetHandler::summary(const Output& out) const {
  return out.key + " = " + core::json::print(out.value);
}

host::ToolFuture<SettingsSetOutput> SettingsSetHandler::run(Input input, host::ToolContext& ctx) const {
  auto settings = settings_;
  core::Origin origin = origin_of_(ctx);
  co_return co_await settings->set(std::move(input.key), std::move(input.value), std::move(origin));
}

std::expected<void, ToolErrorInfo> SettingsSetHandler::check_change(const Input& input,
                                                                    const core::Origin& origin) const {
  if (auto row = check_key_allowed(input.key, origin); !row) return std::unexpected(std::move(row.error()));
  auto merged = settings_->check(input.key, input.value);
  if (!merged) return std::unexpected(std::move(merged.error()));
  return check_hotkey_origin(*settings_, input.key, *merged, origin);
}

host::ToolFuture<core::json::Value> SettingsSetHandler::preview(Input input, host::ToolContext& ctx) const {
  if (auto ok = check_change(input, origin_of_(ctx)); !ok) co_return std::unexpected(std::move(ok.error()));
  core::json::Value out = core::json::Value::object();
  out["key"] = std::move(input.key);
  out["value"] = std::move(input.value);
  co_return out;
}

std::shared_ptr<host::Tool> make_settings_get_tool(std::shared_ptr<Settings> settings) {
  return host::make_tool(tools::settings_get_spec(), std::make_shared<const SettingsGetHandler>(std::move(settings)));
}

std::shared_ptr<host::Tool> make_settings_set_tool(std::shared_ptr<Settings> settings, OriginOf origin_of) {
  return host::make_tool(tools::settings_set_spec(),
                         std::make_shared<const SettingsSetHandler>(std::move(settings), std::move(origin_of)));
}

SettingsListener settings_listener_publish(std::weak_ptr<host::Bus> bus) {
  return [bus = std::move(bus)](std::string_view key, const Value& value) {
    if (auto b = bus.lock()) b->publish(kSettingsTopic, host::EventKey(host::EventKey::Global{}), settings_event_json(key, value));
  };
}

boost::asio::awaitable<host::SnapshotResult> SettingsTopic::snapshot(core::json::Value) {
  host::SnapshotReply reply;
  auto all = settings_->get_many(std::nullopt);
  if (all) reply.events.push_back(settings_snapshot_json(*all));
  std::weak_ptr<Settings> weak = settings_;
  reply.resync = [weak]() -> std::optional<std::string> {
    auto settings = weak.lock();
    if (!settings) return std::nullopt;
    auto all = settings->get_many(std::nullopt);
    if (!all) return std::nullopt;
    return settings_snapshot_json(*all);
  };
  co_return reply;
}

std::expected<void, host::RegisterError> SettingsModule::register_tools(host::ToolRegistry& registry) {
  if (auto ok = registry.register_tool(make_settings_get_tool(settings_)); !ok) return ok;
  if (auto ok = registry.register_tool(make_settings_set_tool(settings_, origin_of_)); !ok) return ok;
  for (auto& tool : make_appearance_tools(tools_, origin_of_))
    if (auto ok = registry.register_tool(std::move(tool)); !ok) return ok;
  for (auto& tool : watchlists::make_watchlist_tools(tools_, origin_of_))
    if (auto ok = registry.register_tool(std::move(tool)); !ok) return ok;
  return {};
}

std::vector<std::shared_ptr<host::Topic>> SettingsModule::topics(const host::ModuleContext& context) {
  settings_->add_listener(settings_listener_publish(context.bus));
  return {std::make_shared<SettingsTopic>(settings_)};
}

}  // namespace corvane::runtime::settings
