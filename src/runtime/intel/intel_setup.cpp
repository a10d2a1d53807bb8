#include "runtime/intel/intel_setup.hpp"

#include "market/market_router.hpp"

namespace corvane::runtime::intel {

namespace {

// An instrument as typed, resolved by the market routing (`NQ` to its front month).
class RouterResolver final : public corvane::intel::InstrumentResolver {
 public:
  explicit RouterResolver(std::shared_ptr<market::MarketRouter> router) : router_(std::move(router)) {}
  boost::asio::awaitable<std::expected<std::string, std::string>> resolve(std::string text) override {
    auto router = router_;
    auto resolved = co_await router->resolve_text(std::move(text));
    if (!resolved) co_return std::unexpected(resolved.error().to_string());
    co_return resolved->str();
  }

 private:
  std::shared_ptr<market::MarketRouter> router_;
};

}  // namespace

IntelStart start_intel(std::shared_ptr<market::MarketRouter> router, std::shared_ptr<host::Bus> bus,
                       std::shared_ptr<async::Clock> clock, boost::asio::any_io_executor executor) {
  IntelStart out;
  out.hub = std::make_shared<corvane::intel::IntelHub>();
  out.module = std::make_shared<corvane::intel::IntelModule>(
      out.hub, std::make_shared<RouterResolver>(std::move(router)), std::move(bus), std::move(clock),
      std::move(executor));
  return out;
}

}  // namespace corvane::runtime::intel
