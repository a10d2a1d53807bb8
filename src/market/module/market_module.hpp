#pragma once
// The market module: the market-data tools, the market topics, the health of every
// market-data connection and their part of the runtime's capabilities. It holds the
// router and the hub; each tool and topic keeps its own share of what it needs.
//
// Threading: register_tools and topics run on the start-up path; health and
// market_capabilities are safe from any thread.
#include <memory>
#include <string>
#include <vector>

#include "core/capabilities.hpp"
#include "host/module.hpp"
#include "market/hub/market_hub.hpp"
#include "market/market_router.hpp"
#include "market/module/market_topics.hpp"
#include "market/module/replay_tools.hpp"

namespace corvane::market {

// One market-data connection in the runtime's capabilities.
struct ProviderCapabilities {
  std::string provider_id;
  std::string display_name;
  core::MarketCapabilities capabilities;
  friend bool operator==(const ProviderCapabilities&, const ProviderCapabilities&) = default;
};
const core::json::Record& json_decl(core::json::Tag<ProviderCapabilities>);

// A connection's capabilities as the runtime describes them: footprints are built
// from prints whose aggressor side is known, so a connection that gives trades and
// names an aggressor source offers footprints too.
core::MarketCapabilities described_capabilities(core::MarketCapabilities capabilities);

class MarketModule final : public host::Module {
 public:
  MarketModule(std::shared_ptr<MarketRouter> router, std::shared_ptr<MarketHub> hub, HistoryFillHook fill = {})
      : router_(std::move(router)), hub_(std::move(hub)), fill_(std::move(fill)) {}
  // The replay registry the replay tools use; none in a runtime that keeps no
  // saved prints.
  void set_replays(std::shared_ptr<Replays> replays) { replays_->set(std::move(replays)); }
  std::string name() const override { return "market"; }
  std::expected<void, host::RegisterError> register_tools(host::ToolRegistry& registry) override;
  std::vector<std::shared_ptr<host::Topic>> topics(const host::ModuleContext&) override;
  std::vector<core::ProviderHealth> health() const override;
  std::vector<core::json::Value> market_capabilities() const override;

 private:
  std::shared_ptr<MarketRouter> router_;
  std::shared_ptr<MarketHub> hub_;
  HistoryFillHook fill_;
  std::shared_ptr<ReplaysHandle> replays_ = std::make_shared<ReplaysHandle>();
};

}  // namespace corvane::market
