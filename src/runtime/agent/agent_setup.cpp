/*
 * Starts the analyst service and connects it to the rest of the runtime. The service is created on
 * the blocking pool with its provider factories and a serial queue for writes, then given an
 * attachment store when there is a data folder. After that the current settings are applied and a
 * listener passes on later changes, and the MCP address follows once the local port is known.
 * Failing to create the service ends the start, while failing to open the attachments only logs a
 * warning.
 */
#include "runtime/agent/agent_setup.hpp"

#include <fmt/format.h>

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <spdlog/spdlog.h>

#include <boost/asio/this_coro.hpp>

#include "agent/attachment_store.hpp"
#include "agent/claude/claude_provider.hpp"
#include "agent/codex/codex_provider.hpp"
#include "agent/provider/settings.hpp"
#include "core/version.hpp"
#include "runtime/settings/settings_readers.hpp"
#include "runtime/settings/settings_listeners.hpp"

namespace corvane::runtime::agent {

namespace asio = boost::asio;
using corvane::agent::AgentService;

namespace {

// The settings the analyst service follows.
// Each member of `agent.providers` read as a provider's settings; one that does not
// read is left out, which leaves that provider off.
std::map<std::string, corvane::agent::ProviderSettings> provider_settings(
    const std::map<std::string, core::json::Value>& raw) {
  std::map<std::string, corvane::agent::ProviderSettings> out;
  // `raw` has unique keys, so emplace never meets an id that is already there.
  for (const auto& [id, value] : raw)
    if (auto read = corvane::agent::read_provider_settings(value)) out.emplace(id, std::move(*read));
  return out;
}

// Codex first, then Claude Code, working in the `cwd` (and Claude Code's `sessions`)
// folder of the agents folder.
std::vector<corvane::agent::ProviderFactory> provider_factories(const std::filesystem::path& agents,
                                                               std::shared_ptr<async::Clock> clock) {
  // Copies the clock, which has to happen before the second factory below moves it away. The
  // configuration is built anew from the given settings at each call, not once at start-up.
  auto make_codex = [cwd = agents / "cwd", clock](const corvane::agent::ProviderSettings& s) {
    auto config = corvane::agent::codex_config(s, cwd, std::string(core::kVersion), corvane::agent::process_env_reader());
    return std::make_shared<corvane::agent::CodexProvider>(std::move(config), clock);
  };
  auto make_claude = [cwd = agents / "cwd", sessions = agents / "sessions",
                      clock = std::move(clock)](const corvane::agent::ProviderSettings& s) {
    auto config = corvane::agent::claude_config(s, cwd, sessions, corvane::agent::process_env_reader());
    return std::make_shared<corvane::agent::ClaudeProvider>(std::move(config), clock);
  };
  return {{"codex", std::move(make_codex)}, {"claude-code", std::move(make_claude)}};
}

// With a data folder this is its `agents` subfolder; without one, `corvane-agents` in the system's
// temporary folder. The error_code overload reports a failed lookup without throwing, and /tmp
// then stands in.
std::filesystem::path agents_folder(const std::optional<std::filesystem::path>& data_dir) {
  if (data_dir) return *data_dir / "agents";
  std::error_code ec;
  auto temp = std::filesystem::temp_directory_path(ec);
  return (ec ? std::filesystem::path("/tmp") : temp) / "corvane-agents";
}

// Passes settings changes on to the service. It shares ownership of the service, so whoever holds
// this target keeps the service alive too.
class AnalystSettings final : public settings::AnalystSettingsTarget {
 public:
  AnalystSettings(std::shared_ptr<AgentService> service, asio::any_io_executor executor)
      : service_(std::move(service)), executor_(std::move(executor)) {}
  // The new map, then an application in the background.
  void set_provider_settings(std::map<std::string, core::json::Value> providers) override {
    service_->providers()->set_settings(provider_settings(providers));
    // The registry is a parameter and not a capture: the coroutine keeps its own copy of the
    // pointer, whereas a capture would be lost with this local lambda as soon as the setter
    // returns.
    auto apply = [](std::shared_ptr<corvane::agent::ProviderRegistry> r) -> asio::awaitable<void> {
      co_await r->apply_settings();
    };
    // Spawned after set_settings, so the application finds the new map, and the setter returns
    // without waiting for it.
    async::spawn(executor_, apply(service_->providers()), "agent provider settings");
  }
  void set_custom_instructions(std::string text) override { service_->set_custom_instructions(text); }
  void set_default_mode(protocol::SessionMode mode) override { service_->set_default_mode(mode); }
  void set_default_pick(std::optional<settings::AgentPick> pick) override {
    // No pick clears the default model, so a removed setting does not leave the earlier choice in
    // force.
    if (!pick) return service_->set_default_model(std::nullopt);
    service_->set_default_model(corvane::agent::ModelChoice{pick->provider, pick->model, pick->effort});
  }

 private:
  std::shared_ptr<AgentService> service_;
  asio::any_io_executor executor_;
};

}  // namespace

asio::awaitable<std::expected<AgentStart, std::string>> start_agent(std::optional<std::filesystem::path> data_dir,
                                                                   store::Store db, std::shared_ptr<host::Bus> bus,
                                                                   std::shared_ptr<async::Clock> clock,
                                                                   async::BlockingPool& blocking,
                                                                   std::shared_ptr<settings::Settings> settings,
                                                                   core::LateHandle<std::uint16_t> local_port) {
  // One strand of the blocking pool: the service's writes run one at a time, in the
  // order it hands them over, and never on a task thread.
  auto strand = asio::make_strand(blocking.executor());
  // Each job is posted through a copy of the same strand; copies share one queue, which is what
  // keeps the order.
  AgentService::SerialRun writes = [strand](std::function<void()> job) { asio::post(strand, std::move(job)); };
  auto factories = provider_factories(agents_folder(data_dir), clock);
  // `db` and `clock` are copied in because they are used again below. The lambda is mutable so
  // that it can move its captures into the service, which makes it good for a single run.
  auto make = [db, bus, clock, writes = std::move(writes), factories = std::move(factories), pool = &blocking]() mutable {
    return AgentService::create(
        {std::move(db), std::move(bus), std::move(clock), std::move(writes), std::move(factories), pool});
  };
  auto service = co_await async::try_spawn_blocking(blocking, std::move(make));
  if (!service) co_return std::unexpected("starting the analyst: " + service.error());

  // Attachments are opened only in a real data folder; the temporary fallback that the providers
  // may use gets none.
  if (data_dir) {
    auto open = [folder = *data_dir / "agents" / "attachments", now = clock->utc_now().ns] {
      return corvane::agent::AttachmentStore::open(folder, now);
    };
    auto opened = co_await async::try_spawn_blocking(blocking, std::move(open));
    // There are two layers of failure: the outer result belongs to the job on the pool, the inner
    // one to the store's own opening. Both must hold before the store is moved out, and the
    // warning takes its text from whichever failed.
    if (opened && *opened) (*service)->set_attachments(std::move(**opened));
    else
      spdlog::warn("corvane_runtime: messages will take no attachments; error={}",
                   opened ? opened->error().message : opened.error());
  }

  // The provider watch's first application brings the providers in line with these.
  (*service)->providers()->set_settings(provider_settings(settings::read_agent_providers(*settings)));
  // Later provider applications are spawned on the executor this start-up coroutine runs on.
  auto target = std::make_shared<AnalystSettings>(*service, co_await asio::this_coro::executor);
  // The values already set are applied before the listener is added, as the listener is called
  // only for changes.
  settings::apply_agent_settings(*target, *settings);
  auto listener = settings::on_agent_settings_changed(target, settings);
  // The lambda holds `target`, and through it the service, for as long as the settings keep the
  // listener.
  settings->add_listener(
      [target, listener](std::string_view key, const core::json::Value& value) { listener(key, value); });

  // Held weakly, so a port that arrives after the service is gone is ignored and the port handle
  // does not prolong the service's life.
  local_port->when_set([weak = std::weak_ptr<AgentService>(*service)](std::uint16_t port) {
    if (auto live = weak.lock()) live->set_mcp_url(fmt::format("http://127.0.0.1:{}/mcp", port));
  });

  // Takes its own share of the service, so it must be built before the next line moves the pointer
  // into the result.
  auto module = std::make_shared<corvane::agent::AgentModule>(db, blocking, *service);
  co_return AgentStart{std::move(*service), std::move(module)};
}

}  // namespace corvane::runtime::agent
