#pragma once
// The hub's module: the live market topics "market.quotes", "market.trades",
// "market.bars", "market.depth" and "market.history" (the background fill's
// notices of an instrument's kept minute bars). A subscriber names its instruments (and the
// timeframe or level count); its subscription joins the matching hub streams and holds
// them for as long as it lives, and its filter passes only the events of those streams.
// A new subscriber gets no replayed state: events begin with the next one published.
//
// Threading: topics are built on the start-up path; snapshots run on the subscribing
// connection's task and only call the hub, which is safe from any thread.
#include <memory>

#include "host/module.hpp"
#include "market/history/history_context.hpp"
#include "market/hub/market_hub.hpp"

namespace corvane::market {

class MarketHubModule final : public host::Module {
 public:
  explicit MarketHubModule(std::shared_ptr<MarketHub> hub) : hub_(std::move(hub)) {}
  // With the history context, a `market.bars` subscription in a minute or hour
  // timeframe keeps a background fill of the instrument's minute bars running,
  // whose notices go out on `market.history`.
  MarketHubModule(std::shared_ptr<MarketHub> hub, std::shared_ptr<HistoryContext> history,
                  std::shared_ptr<host::Bus> bus, boost::asio::any_io_executor executor)
      : hub_(std::move(hub)), history_(std::move(history)), bus_(std::move(bus)), executor_(std::move(executor)) {}
  std::string name() const override { return "market_hub"; }
  std::expected<void, host::RegisterError> register_tools(host::ToolRegistry&) override { return {}; }
  std::vector<std::shared_ptr<host::Topic>> topics(const host::ModuleContext&) override;

 private:
  std::shared_ptr<MarketHub> hub_;
  std::shared_ptr<HistoryContext> history_;
  std::shared_ptr<host::Bus> bus_;
  boost::asio::any_io_executor executor_;
};

// Levels a side of a depth subscription that names none.
inline constexpr std::uint32_t kDefaultDepthLevels = 20;

}  // namespace corvane::market
