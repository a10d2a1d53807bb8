#pragma once
// The hub's module: the live market topics "market.quotes", "market.trades",
// "market.bars" and "market.depth". A subscriber names its instruments (and the
// timeframe or level count); its subscription joins the matching hub streams and holds
// them for as long as it lives, and its filter passes only the events of those streams.
// A new subscriber gets no replayed state: events begin with the next one published.
//
// Threading: topics are built on the start-up path; snapshots run on the subscribing
// connection's task and only call the hub, which is safe from any thread.
#include <memory>

#include "host/module.hpp"
#include "market/hub/market_hub.hpp"

namespace corvane::market {

class MarketHubModule final : public host::Module {
 public:
  explicit MarketHubModule(std::shared_ptr<MarketHub> hub) : hub_(std::move(hub)) {}
  std::string name() const override { return "market_hub"; }
  std::expected<void, host::RegisterError> register_tools(host::ToolRegistry&) override { return {}; }
  std::vector<std::shared_ptr<host::Topic>> topics(const host::ModuleContext&) override;

 private:
  std::shared_ptr<MarketHub> hub_;
};

// Levels a side of a depth subscription that names none.
inline constexpr std::uint32_t kDefaultDepthLevels = 20;

}  // namespace corvane::market
