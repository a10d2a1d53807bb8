#include "runtime/agent/agent_setup.hpp"

#include <fmt/format.h>

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <spdlog/spdlog.h>

#include "agent/attachment_store.hpp"
#include "runtime/settings/settings_listeners.hpp"

namespace corvane::runtime::agent {

namespace asio = boost::asio;
using corvane::agent::AgentService;

namespace {

// The settings the analyst service follows.
class AnalystSettings final : public settings::AnalystSettingsTarget {
 public:
  explicit AnalystSettings(std::shared_ptr<AgentService> service) : service_(std::move(service)) {}
  // The service runs no agent providers: there is nothing to bring in line.
  void set_provider_settings(std::map<std::string, core::json::Value>) override {}
  void set_custom_instructions(std::string text) override { service_->set_custom_instructions(text); }
  void set_default_mode(protocol::SessionMode mode) override { service_->set_default_mode(mode); }
  void set_default_pick(std::optional<settings::AgentPick> pick) override {
    if (!pick) return service_->set_default_model(std::nullopt);
    service_->set_default_model(corvane::agent::ModelChoice{pick->provider, pick->model, pick->effort});
  }

 private:
  std::shared_ptr<AgentService> service_;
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
  AgentService::SerialRun writes = [strand](std::function<void()> job) { asio::post(strand, std::move(job)); };
  auto make = [db, bus, clock, writes = std::move(writes)]() mutable {
    return AgentService::create({std::move(db), std::move(bus), std::move(clock), std::move(writes)});
  };
  auto service = co_await async::try_spawn_blocking(blocking, std::move(make));
  if (!service) co_return std::unexpected("starting the analyst: " + service.error());

  if (data_dir) {
    auto open = [folder = *data_dir / "agents" / "attachments", now = clock->utc_now().ns] {
      return corvane::agent::AttachmentStore::open(folder, now);
    };
    auto opened = co_await async::try_spawn_blocking(blocking, std::move(open));
    if (opened && *opened) (*service)->set_attachments(std::move(**opened));
    else
      spdlog::warn("corvane_runtime: messages will take no attachments; error={}",
                   opened ? opened->error().message : opened.error());
  }

  auto target = std::make_shared<AnalystSettings>(*service);
  settings::apply_agent_settings(*target, *settings);
  auto listener = settings::on_agent_settings_changed(target, settings);
  settings->add_listener(
      [target, listener](std::string_view key, const core::json::Value& value) { listener(key, value); });

  local_port->when_set([weak = std::weak_ptr<AgentService>(*service)](std::uint16_t port) {
    if (auto live = weak.lock()) live->set_mcp_url(fmt::format("http://127.0.0.1:{}/mcp", port));
  });

  auto module = std::make_shared<corvane::agent::AgentModule>(db, blocking, *service);
  co_return AgentStart{std::move(*service), std::move(module)};
}

}  // namespace corvane::runtime::agent
