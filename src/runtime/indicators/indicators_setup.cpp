/*
 * Starts the indicators service on the blocking pool, then ties its series cache to the bar
 * history and wraps it in a module. A failed start returns a sentence and creates neither the
 * module nor the update task.
 */
#include "runtime/indicators/indicators_setup.hpp"

namespace corvane::runtime {

boost::asio::awaitable<std::expected<IndicatorsStart, std::string>> start_indicators(
    boost::asio::any_io_executor executor, store::Store db, std::shared_ptr<host::Bus> bus,
    async::BlockingPool& blocking, std::shared_ptr<async::Clock> clock, std::shared_ptr<market::MarketRouter> router,
    std::shared_ptr<market::MarketHub> hub, std::shared_ptr<market::HistoryContext> history) {
  indicators::SeriesSources sources{std::move(hub), std::move(clock)};
  // The pool is captured by reference and must outlive the job; `mutable` lets the captured
  // handles be moved out.
  auto start = [db = std::move(db), bus = std::move(bus), &blocking, router = std::move(router),
                sources = std::move(sources)]() mutable {
    return indicators::IndicatorService::start(std::move(db), std::move(bus), blocking, std::move(router),
                                               std::move(sources));
  };
  auto service = co_await async::spawn_blocking(blocking, std::move(start));
  if (!service) co_return std::unexpected("starting the indicators service: " + service.error().to_string());
  IndicatorsStart out;
  // This must come before the next line, which moves the service handle away.
  out.bar_updates = indicators::SeriesCache::start_bar_updates((*service)->series(), history, std::move(executor));
  out.module = std::make_shared<indicators::IndicatorsModule>(std::move(*service));
  co_return out;
}

}  // namespace corvane::runtime
