#pragma once
// The intel module ("intel"): the intel tools, the topic `intel.levels`, and the connected
// providers' part of the runtime's health and capabilities records. It holds the intel
// service over the provider registry and the instrument resolver, and the registry of
// level watches that publishes on the bus.
//
// Tools are registered from one table of the fourteen intel tools, in order, each with
// the service it needs; the first refusal ends the registration and is answered, the
// tools registered before it staying. A row runs when its service is held and its tool is
// built: the four reading tools, the dry run (`intel.test_source`, over the level
// sources' transport when the module holds one, else on samples only) and, with the
// drafts store, the three draft tools; the level history tools have no row bound in
// this build.
//
// Threading: built and registered on the start-up path; health, intel_capabilities and
// the tools are safe from any thread.
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "async/clock.hpp"
#include "host/bus.hpp"
#include "host/module.hpp"
#include "intel/hub/intel_hub.hpp"
#include "intel/drafts/source_drafts.hpp"
#include "intel/module/intel_service.hpp"
#include "intel/module/level_watches.hpp"
#include "intel/source/http/http_transport.hpp"

namespace corvane::intel {

class IntelModule;

// What a row of the tool table needs the module to hold.
enum class ToolNeeds : std::uint8_t { nothing, drafts, history };

struct IntelToolRow {
  std::string_view name;
  ToolNeeds needs;
  // Builds and registers the tool; null when this build has no such tool.
  std::expected<void, host::RegisterError> (*bind)(const IntelModule&, host::ToolRegistry&);
};

// The fourteen rows in registration order.
std::span<const IntelToolRow> intel_tool_rows();

class IntelModule final : public host::Module {
 public:
  // `transport`: how level sources reach vendors; none leaves the dry run to samples.
  IntelModule(std::shared_ptr<IntelHub> hub, std::shared_ptr<InstrumentResolver> resolver,
              std::shared_ptr<host::Bus> bus, std::shared_ptr<async::Clock> clock,
              boost::asio::any_io_executor executor, std::shared_ptr<const HttpTransport> transport = nullptr);

  std::string name() const override { return "intel"; }
  std::expected<void, host::RegisterError> register_tools(host::ToolRegistry& registry) override;
  std::vector<std::shared_ptr<host::Topic>> topics(const host::ModuleContext& context) override;
  // Each connected provider's health, in hub order.
  std::vector<core::ProviderHealth> health() const override;
  // {providerId, displayName, capabilities} of each connected provider, in hub order.
  std::vector<core::json::Value> intel_capabilities() const override;

  // Set once on the start-up path, before the tools are registered.
  void use_drafts(std::shared_ptr<SourceDrafts> drafts) { drafts_ = std::move(drafts); }
  const std::shared_ptr<SourceDrafts>& drafts() const { return drafts_; }

  // Whether the module holds what a row needs: the level history service is not held by
  // this build.
  bool holds(ToolNeeds needs) const {
    return needs == ToolNeeds::nothing || (needs == ToolNeeds::drafts && drafts_ != nullptr);
  }

  const std::shared_ptr<IntelService>& service() const { return service_; }
  const std::shared_ptr<LevelWatches>& watches() const { return watches_; }
  const std::shared_ptr<const HttpTransport>& transport() const { return transport_; }
  const std::shared_ptr<async::Clock>& clock() const { return clock_; }

 private:
  std::shared_ptr<IntelService> service_;
  std::shared_ptr<LevelWatches> watches_;
  std::shared_ptr<async::Clock> clock_;
  std::shared_ptr<const HttpTransport> transport_;
  std::shared_ptr<SourceDrafts> drafts_;
};

}  // namespace corvane::intel
