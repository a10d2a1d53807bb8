/*
 * Brings the settings up and wraps them in their module. The load runs as a job on the blocking
 * pool while the coroutine waits, then two moves run one after the other, and only then is the
 * handle given out, so no caller holds it before the moves have ended.
 */
#include "runtime/settings/settings_start.hpp"

#include "host/invoker.hpp"

#include "runtime/settings/settings_migrations.hpp"
#include "runtime/settings/settings_tools.hpp"

namespace corvane::runtime::settings {

boost::asio::awaitable<std::expected<std::shared_ptr<Settings>, std::string>> start_settings(
    store::Store db, std::shared_ptr<async::Clock> clock, async::BlockingPool& blocking) {
  // The pool is captured by reference and must outlive the job; db and clock are copied into it.
  auto load = [db, clock, &blocking] { return Settings::load(db, clock, blocking); };
  auto loaded = co_await async::try_spawn_blocking(blocking, std::move(load));
  // Two failures are told apart: the pool job itself failing, then the load inside it returning an
  // error.
  if (!loaded) co_return std::unexpected(loaded.error());
  if (!*loaded) co_return std::unexpected(loaded->error().to_string());
  auto settings = std::move(**loaded);
  co_await move_new_chart_layers(*settings);
  co_await move_level_keys(*settings);
  co_return settings;
}

std::shared_ptr<SettingsModule> make_settings_module(std::shared_ptr<Settings> settings, OriginOf origin_of) {
  if (!origin_of) origin_of = [](host::ToolContext& ctx) { return ctx.origin; };
  auto [handle, tools] = SettingsTools::make(std::move(settings));
  return std::make_shared<SettingsModule>(std::move(handle), std::move(tools), std::move(origin_of));
}

}  // namespace corvane::runtime::settings
