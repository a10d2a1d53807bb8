#include "runtime/market/market_setup.hpp"

#include <boost/asio/post.hpp>

#include "runtime/market/watchlist_recording.hpp"
#include "runtime/settings/settings_readers.hpp"

namespace corvane::runtime {

namespace {

void apply_routing(market::MarketRouter& router, const settings::Settings& settings) {
  auto market = settings::read_market_settings(settings);
  router.set_data_source(std::move(market.data_source));
  router.set_exchange_overrides(std::move(market.data_by_exchange));
}

}  // namespace

MarketStart start_market(boost::asio::any_io_executor executor, std::shared_ptr<async::Clock> clock,
                         std::shared_ptr<host::Bus> bus, MarketStores stores, async::BlockingPool& blocking,
                         const std::shared_ptr<settings::Settings>& settings) {
  MarketStart out;
  // The hub runs with no connection registered and serves as soon as one is.
  out.router = std::make_shared<market::MarketRouter>();
  if (stores.bars) {
    out.history = std::make_shared<market::HistoryContext>(stores.bars, clock, blocking);
    out.router->set_history_reader(out.history);
  }
  if (settings) {
    apply_routing(*out.router, *settings);
    settings->add_listener([router = std::weak_ptr<market::MarketRouter>(out.router),
                            weak = std::weak_ptr<settings::Settings>(settings)](std::string_view key,
                                                                                const core::json::Value&) {
      if (key != "market.dataSource" && key != "market.dataByExchange") return;
      auto r = router.lock();
      auto s = weak.lock();
      if (r && s) apply_routing(*r, *s);
    });
  }
  out.hub = market::MarketHub::create(out.router, bus, executor, clock);
  if (stores.ticks) {
    auto prints = market::SavedTrades::start(std::move(stores.ticks), blocking);
    out.hub->set_print_store(prints);
    // Requests for an open replay's id go to the registry, never to a live connection.
    out.replays = std::make_shared<market::Replays>(prints, stores.bars, clock, &blocking);
    out.replays->set_router(out.router);
    market::install_replay_provider(*out.router, out.replays);
    // How many saved dates each series keeps follows the setting; each change prunes
    // every series at once, on the blocking pool.
    if (settings) {
      const auto apply = [&blocking](std::weak_ptr<market::SavedTrades> registry,
                                     std::optional<core::json::Value> value) {
        boost::asio::post(blocking.executor(), [registry = std::move(registry), value = std::move(value)] {
          if (auto r = registry.lock()) market::apply_saved_trade_sessions(*r, value ? &*value : nullptr);
        });
      };
      apply(prints, settings->get("market.savedTradeSessions"));
      settings->add_listener([apply, registry = std::weak_ptr<market::SavedTrades>(prints),
                              weak = std::weak_ptr<settings::Settings>(settings)](std::string_view key,
                                                                                  const core::json::Value&) {
        if (key != "market.savedTradeSessions") return;
        if (auto s = weak.lock()) apply(registry, s->get("market.savedTradeSessions"));
      });
    }
  }
  if (stores.depth) out.hub->set_depth_archive(std::make_shared<market::DepthArchiver>(std::move(stores.depth), blocking));
  out.module = std::make_shared<market::MarketModule>(
      out.router, out.hub, market::HistoryFillHook{out.history, std::move(bus), executor});
  out.module->set_replays(out.replays);
  if (settings) out.recording = start_watchlist_recording(std::move(executor), out.hub, settings, std::move(clock));
  return out;
}

boost::asio::awaitable<void> stop_market(std::optional<async::TaskHandle<void>> recording,
                                         std::shared_ptr<market::MarketHub> hub,
                                         std::shared_ptr<market::HistoryContext> history,
                                         async::BlockingPool& blocking) {
  // The recorder would start recordings again behind the hub's shutdown.
  if (recording) {
    recording->abort();
    co_await recording->done();
  }
  // The fills write to the bar store: they end before it closes.
  if (history) co_await history->stop_fills();
  if (!hub) co_return;
  // Every stream task has ended when this returns: one still waiting once the task
  // threads stop would keep the router and its connections alive with it.
  co_await hub->stop();
  // The book minutes go to depth.db before it closes with the runtime.
  if (auto depth = hub->depth_archive()) {
    auto drain_depth = [depth] { depth->drain(); };
    co_await async::spawn_blocking(blocking, std::move(drain_depth));
  }
  auto prints = hub->print_store();
  if (!prints) co_return;
  // Named before the wait: a temporary lambda in a co_await is not safe with g++ 12.
  auto drain = [prints] { prints->drain(); };
  co_await async::spawn_blocking(blocking, std::move(drain));
}

}  // namespace corvane::runtime
