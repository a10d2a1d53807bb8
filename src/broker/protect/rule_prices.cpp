#include "broker/protect/rule_prices.hpp"

#include <spdlog/spdlog.h>

#include "broker/print_watchers.hpp"

namespace corvane::broker::protect {

namespace {

boost::asio::awaitable<void> feed_rule_prices(std::weak_ptr<ProtectionManager> weak, core::ContractSpec spec,
                                              async::Receiver<paper::MarketPrint> prints) {
  for (;;) {
    auto item = co_await prints.recv();
    if (std::holds_alternative<async::Closed>(item)) co_return;
    const auto* print = std::get_if<paper::MarketPrint>(&item);
    if (!print) continue;  // lagged: the next print carries on
    auto manager = weak.lock();
    if (!manager) co_return;
    manager->on_print(print->instrument, spec, print->price);
  }
}

}  // namespace

boost::asio::awaitable<void> watch_rule_prices(std::weak_ptr<ProtectionManager> weak,
                                               std::shared_ptr<paper::PaperMarket> market,
                                               std::shared_ptr<async::Clock> clock,
                                               boost::asio::any_io_executor executor) {
  PrintWatchers watchers;
  const PrintWatchers::Start start =
      [weak, market, executor](core::InstrumentId instrument)
      -> boost::asio::awaitable<std::optional<async::TaskHandle<void>>> {
    auto facts = co_await market->contract(instrument);
    if (!facts) {
      spdlog::debug("stop rules: no contract for instrument={} error={}", instrument.str(), facts.error().to_string());
      co_return std::nullopt;
    }
    auto prints = market->print_stream(instrument);
    if (!prints) {
      spdlog::debug("stop rules: no prints for instrument={} error={}", instrument.str(), prints.error().to_string());
      co_return std::nullopt;
    }
    co_return async::spawn(executor, feed_rule_prices(weak, facts->spec, std::move(*prints)),
                           "stop rule prices " + instrument.str());
  };
  for (;;) {
    {
      auto manager = weak.lock();
      if (!manager) co_return;
      auto wanted = manager->kept_rules().instruments();
      manager.reset();
      co_await watchers.reconcile(std::move(wanted), start);
    }
    co_await clock->sleep_for(kRulePricesTick);
  }
}

}  // namespace corvane::broker::protect
