#pragma once
// The market tools over the market router: candles and the instrument lists of
// every connection.
//
// Threading: registration on the start-up path; the handlers are safe from any thread.
#include <memory>
#include <string>

#include "host/module.hpp"
#include "market/market_router.hpp"

namespace corvane::market {

class MarketToolsModule final : public host::Module {
 public:
  explicit MarketToolsModule(std::shared_ptr<MarketRouter> router) : router_(std::move(router)) {}
  std::string name() const override { return "market"; }
  std::expected<void, host::RegisterError> register_tools(host::ToolRegistry& registry) override;

 private:
  std::shared_ptr<MarketRouter> router_;
};

}  // namespace corvane::market
