#include "runtime/indicators/indicators_setup.hpp"

namespace corvane::runtime {

boost::asio::awaitable<std::expected<std::shared_ptr<indicators::IndicatorsModule>, std::string>> start_indicators(
    store::Store db, std::shared_ptr<host::Bus> bus, async::BlockingPool& blocking,
    std::shared_ptr<market::MarketRouter> router) {
  auto start = [db = std::move(db), bus = std::move(bus), &blocking, router = std::move(router)]() mutable {
    return indicators::IndicatorService::start(std::move(db), std::move(bus), blocking, std::move(router));
  };
  auto service = co_await async::spawn_blocking(blocking, std::move(start));
  if (!service) co_return std::unexpected("starting the indicators service: " + service.error().to_string());
  co_return std::make_shared<indicators::IndicatorsModule>(std::move(*service));
}

}  // namespace corvane::runtime
