#include "runtime/settings/settings_module.hpp"

#include <atomic>
#include <mutex>

#include "core/time_zone.hpp"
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

namespace {

// settings.get with its answer for every key kept between changes. That is the window's
// usual read, and its answer is long (every key's value, default, description and
// schema: ~130 KB); writing it again for each call cost more than the rest of the call.
// The kept reply is the typed tool's own for `{}`, made again once a value has changed
// (a settings listener counts the changes) or the computer's zone, which
// display.timeZone's default follows, is another. Asked keys, and everything but the
// run, are the typed tool's.
//
// Threading: shared read-only as every tool; the kept reply has its own mutex, held for
// one look-up or replacement, never while the reply is made.
class SettingsGetTool final : public host::Tool {
 public:
  explicit SettingsGetTool(std::shared_ptr<Settings> settings)
      : typed_(host::make_tool(tools::settings_get_spec(), std::make_shared<const SettingsGetHandler>(settings))),
        kept_(std::make_shared<Kept>()) {
    settings->add_listener([kept = kept_](std::string_view, const Value&) { kept->changes.fetch_add(1); });
  }

  const host::ToolSpec& spec() const override { return typed_->spec(); }
  const host::ToolDescriptor& descriptor() const override { return typed_->descriptor(); }
  host::ToolResult<void> parse_input(const Value& input) const override { return typed_->parse_input(input); }
  host::ToolFuture<host::ToolReply> run(Value input, host::ToolContext& ctx) const override {
    auto read = core::json::from_value<SettingsGetInput>(input);
    if (read && !read->keys) return every_key(typed_, kept_, ctx);
    return typed_->run(std::move(input), ctx);
  }
  host::ToolFuture<Value> preview(Value input, host::ToolContext& ctx) const override {
    return typed_->preview(std::move(input), ctx);
  }
  host::ToolFuture<void> recheck(Value input, host::ToolContext& ctx) const override {
    return typed_->recheck(std::move(input), ctx);
  }
  host::ToolFuture<std::optional<host::ToolTarget>> target(Value input, host::ToolContext& ctx) const override {
    return typed_->target(std::move(input), ctx);
  }

 private:
  struct Kept {
    std::atomic<std::uint64_t> changes{0};
    std::mutex mutex;
    std::optional<std::uint64_t> made_at;  // under mutex: the count of changes the reply was made at
    std::string zone;                      // under mutex
    host::ToolReply reply;                 // under mutex
  };

  static host::ToolFuture<host::ToolReply> every_key(std::shared_ptr<host::Tool> typed, std::shared_ptr<Kept> kept,
                                                      host::ToolContext& ctx) {
    // Read before the reply is made: a change that lands meanwhile counts after it, and
    // the next call makes the reply again.
    const auto changes = kept->changes.load();
    std::string zone(core::local_time_zone().name());
    {
      std::lock_guard lock(kept->mutex);
      if (kept->made_at == changes && kept->zone == zone) co_return kept->reply;
    }
    auto reply = co_await typed->run(Value::object(), ctx);
    if (!reply) co_return reply;
    std::lock_guard lock(kept->mutex);
    if (!kept->made_at || *kept->made_at <= changes) {
      kept->made_at = changes;
      kept->zone = std::move(zone);
      kept->reply = *reply;
    }
    co_return reply;
  }

  std::shared_ptr<host::Tool> typed_;
  std::shared_ptr<Kept> kept_;
};

}  // namespace

std::shared_ptr<host::Tool> make_settings_get_tool(std::shared_ptr<Settings> settings) {
  return std::make_shared<SettingsGetTool>(std::move(settings));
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
