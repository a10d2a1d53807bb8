#include "runtime/market/market_setup.hpp"

#include <boost/asio/post.hpp>

#include "market/pull/pull_plan.hpp"
#include "runtime/market/watchlist_recording.hpp"
#include "runtime/settings/settings_readers.hpp"

namespace corvane::runtime {

namespace {

void apply_routing(market::MarketRouter& router, const settings::Settings& settings) {
  auto market = settings::read_market_settings(settings);
  router.set_data_source(std::move(market.data_source));
  router.set_exchange_overrides(std::move(market.data_by_exchange));
}

// The pull registry with the kept pulls read back (before the first full prune, so
// their days are protected from it) and its automatic-download flag following the
// setting.
std::shared_ptr<market::Pulls> start_pulls(std::shared_ptr<const store::TickStore> ticks,
                                           std::shared_ptr<market::SavedTrades> saved,
                                           std::shared_ptr<market::MarketRouter> router,
                                           std::shared_ptr<async::Clock> clock, async::BlockingPool& blocking,
                                           const std::shared_ptr<settings::Settings>& settings) {
  market::PullPlanner planner = [router = std::weak_ptr<market::MarketRouter>(router),
                                 saved = std::weak_ptr<market::SavedTrades>(saved)](
                                    core::PullRequest request,
                                    core::Timestamp now) -> boost::asio::awaitable<std::expected<core::RangePull, market::PullError>> {
    auto r = router.lock();
    if (!r) co_return std::unexpected(market::PullError::unavailable(std::string(market::kHubStoppedText)));
    co_return co_await market::plan_pull(*r, std::move(request), now, saved.lock());
  };
  auto pulls = std::make_shared<market::Pulls>(std::move(ticks), std::move(saved), std::move(clock), blocking,
                                               std::move(planner));
  pulls->restore();
  if (settings) {
    pulls->set_auto_download(settings::read_market_settings(*settings).auto_download);
    settings->add_listener([weak = std::weak_ptr<market::Pulls>(pulls), s = std::weak_ptr<settings::Settings>(settings)](
                               std::string_view key, const core::json::Value&) {
      if (key != "market.autoDownload") return;
      auto p = weak.lock();
      auto held = s.lock();
      if (p && held) p->set_auto_download(settings::read_market_settings(*held).auto_download);
    });
  }
  return pulls;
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
  auto saved_state = std::make_shared<market::SavedTradesState>();
  saved_state->router = out.router;
  saved_state->clock = clock;
  saved_state->pool = &blocking;
  if (stores.ticks) {
    auto ticks = stores.ticks;
    auto prints = market::SavedTrades::start(std::move(stores.ticks), blocking);
    out.hub->set_print_store(prints);
    // Requests for an open replay's id go to the registry, never to a live connection.
    out.replays = std::make_shared<market::Replays>(prints, stores.bars, clock, &blocking);
    out.replays->set_router(out.router);
    market::install_replay_provider(*out.router, out.replays);
    out.pulls = start_pulls(ticks, prints, out.router, clock, blocking, settings);
    out.history_meter = std::make_shared<market::HistoryMeter>(ticks, clock, [router = out.router] {
      auto live = router->connections();
      return std::vector<std::shared_ptr<const market::MarketDataProvider>>(live.begin(), live.end());
    });
    saved_state->pulls = out.pulls;
    saved_state->saved = prints;
    saved_state->ticks = ticks;
    saved_state->meter = out.history_meter;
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
  out.saved_trades = std::make_shared<market::SavedTradesModule>(std::move(saved_state));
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
