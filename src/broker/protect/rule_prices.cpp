/*
 * Feeds live prints to the protection manager for the instruments its stop rules need. One endless
 * loop asks the manager for those instruments, finds the contract facts of new ones, and gives the
 * print watchers the list to match. The watchers call a shared callback that looks the facts up
 * and passes the price on. Both sides hold the manager weakly, so neither keeps it alive.
 */
#include "broker/protect/rule_prices.hpp"

#include <map>
#include <mutex>

#include <boost/asio/this_coro.hpp>
#include <spdlog/spdlog.h>

#include "broker/print_watch.hpp"
#include "core/futures_roots.hpp"
#include "market/contract_reader.hpp"

namespace corvane::broker::protect {

namespace {

// The contract facts of each watched instrument, read once per instrument; the loop
// adds, the watchers' tasks read.
struct Specs {
  // Hands out a copy, so the caller uses the facts after the lock is released. The mutex isn't
  // recursive: don't call this or `contains` while holding it.
  std::optional<core::ContractSpec> find(const std::string& instrument) const {
    std::lock_guard lock(mutex);
    auto it = map.find(instrument);
    if (it == map.end()) return std::nullopt;
    return it->second;
  }
  bool contains(const std::string& instrument) const { return find(instrument).has_value(); }
  void add(const std::string& instrument, core::ContractSpec spec) {
    std::lock_guard lock(mutex);
    map.insert_or_assign(instrument, std::move(spec));
  }
  mutable std::mutex mutex;
  std::map<std::string, core::ContractSpec> map;
};

boost::asio::awaitable<std::optional<core::ContractSpec>> contract_of(market::MarketRouter& router,
                                                                      const core::InstrumentId& instrument) {
  // The rules count in ticks: facts without a tick size are no use to them.
  auto spec = co_await market::routed_spec(router, instrument);
  // A zero or negative tick size is treated like missing facts and falls back to the root table.
  if (spec && spec->tick_size > core::ExactDecimal{}) co_return std::move(*spec);
  co_return core::spec_from_root_table(instrument);
}

}  // namespace

boost::asio::awaitable<void> watch_rule_prices(std::weak_ptr<ProtectionManager> weak,
                                               std::shared_ptr<market::MarketRouter> market,
                                               std::shared_ptr<async::Clock> clock) {
  PrintWatchers watchers(co_await boost::asio::this_coro::executor, market, clock, "stop rule prices");
  // Shared with the callback, whose copies may outlive this coroutine's frame.
  auto specs = std::make_shared<Specs>();
  const PrintSink feed = [weak, specs](const std::string& instrument, const core::Print& print) {
    auto manager = weak.lock();
    // False means the manager is gone. A print dropped for want of an id or facts still returns
    // true.
    if (!manager) return false;
    auto id = core::InstrumentId::from_str(instrument);
    auto spec = specs->find(instrument);
    if (id && spec) manager->on_print(*id, *spec, print.price);
    return true;
  };
  for (;;) {
    std::vector<core::InstrumentId> wanted;
    {
      // The strong reference ends with this block, before the awaits below; held across the sleep,
      // it would keep the manager alive and the loop would not end.
      auto manager = weak.lock();
      if (!manager) co_return;
      wanted = manager->kept_rules().instruments();
    }
    std::vector<std::string> ready;
    for (const auto& instrument : wanted) {
      if (!specs->contains(instrument.str())) {
        auto spec = co_await contract_of(*market, instrument);
        if (!spec) {
          spdlog::debug("stop rule prices: no contract facts for {}", instrument.str());
          continue;
        }
        // Stored before `reconcile`, so the callback finds the facts from the first print on.
        specs->add(instrument.str(), std::move(*spec));
      }
      ready.push_back(instrument.str());
    }
    co_await watchers.reconcile(std::move(ready), feed);
    co_await clock->sleep_for(kRulePricesPass);
  }
}

}  // namespace corvane::broker::protect
