#include "runtime/market/watchlist_recording.hpp"

#include <algorithm>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <spdlog/spdlog.h>

#include "async/interval.hpp"
#include "runtime/settings/settings_listeners.hpp"
#include "runtime/watchlists/watchlists_document.hpp"

namespace corvane::runtime {

namespace {

using namespace boost::asio::experimental::awaitable_operators;

// The instruments the hub records now: none while recording is switched off, else
// each watchlist symbol as the serving connection names it. A symbol no connection
// knows yet is left out until a later pass, which comes at the latest with the next
// period or routing change.
boost::asio::awaitable<std::vector<std::string>> wanted_instruments(market::MarketRouter& router,
                                                                    std::vector<std::string> symbols) {
  std::vector<std::string> out;
  for (auto& symbol : symbols) {
    auto resolved = co_await router.resolve_text(symbol);
    if (!resolved) continue;
    if (std::find(out.begin(), out.end(), resolved->str()) == out.end()) out.push_back(resolved->str());
  }
  co_return out;
}

// The symbols the settings ask to record: none while market.recordWatchlists is false.
std::vector<std::string> symbols_to_record(const settings::Settings& settings) {
  if (auto on = settings.get("market.recordWatchlists"); on && on->is_bool() && !on->as_bool()) return {};
  auto lists = settings.get(watchlists::kWatchlistsKey);
  return lists ? watchlist_symbols(*lists) : std::vector<std::string>{};
}

}  // namespace

std::vector<std::string> watchlist_symbols(const core::json::Value& watchlists) {
  std::vector<std::string> out;
  for (const auto& list : watchlists::watchlists_from_value(watchlists))
    for (const auto& symbol : list.symbols)
      if (!symbol.empty() && std::find(out.begin(), out.end(), symbol) == out.end()) out.push_back(symbol);
  return out;
}

boost::asio::awaitable<void> watchlist_refresh_loop(std::shared_ptr<async::Clock> clock,
                                                    async::WatchReceiver<std::uint64_t> wake,
                                                    std::optional<async::WatchReceiver<std::uint64_t>> routes,
                                                    std::function<boost::asio::awaitable<bool>()> refresh) {
  async::Interval every(std::move(clock), kWatchlistRecordingPeriod, async::MissedTick::skip);
  for (;;) {
    // Marked seen before the refresh reads anything: what changes during it wakes the
    // loop once more instead of being lost.
    (void)wake.get_and_update();
    if (routes) (void)routes->get_and_update();
    if (!co_await refresh()) co_return;
    if (routes) {
      auto woken = co_await (every.tick() || wake.changed() || routes->changed());
      if (woken.index() == 1 && !std::get<1>(woken)) co_return;
      if (woken.index() == 2 && !std::get<2>(woken)) co_return;
    } else {
      auto woken = co_await (every.tick() || wake.changed());
      if (woken.index() == 1 && !std::get<1>(woken)) co_return;
    }
  }
}

async::TaskHandle<void> start_watchlist_recording(boost::asio::any_io_executor executor,
                                                  std::shared_ptr<market::MarketHub> hub,
                                                  std::shared_ptr<settings::Settings> settings,
                                                  std::shared_ptr<async::Clock> clock) {
  // The listener owns the wake-up's sender: when the settings go, the receiver sees it
  // closed and the recorder ends (a sender held by the task itself would keep the
  // task's own frame alive).
  auto wake = std::make_shared<async::WatchSender<std::uint64_t>>(0);
  auto receiver = wake->subscribe();
  settings->add_listener(settings::watchlists_changed_listener([wake] { wake->modify([](std::uint64_t& n) { ++n; }); }));
  // A connection that logs in, or a new routing, may serve symbols that were left out.
  std::optional<async::WatchReceiver<std::uint64_t>> routes = hub->router().changes();
  std::weak_ptr<market::MarketHub> weak_hub = hub;
  std::weak_ptr<settings::Settings> weak_settings = settings;
  auto recorded = std::make_shared<std::vector<std::string>>();
  auto refresh = [weak_hub, weak_settings, recorded]() -> boost::asio::awaitable<bool> {
    auto hub = weak_hub.lock();
    std::vector<std::string> symbols;
    {
      // The settings are held only for the two reads.
      auto settings = weak_settings.lock();
      if (!hub || !settings) co_return false;
      symbols = symbols_to_record(*settings);
    }
    auto wanted = co_await wanted_instruments(hub->router(), std::move(symbols));
    auto now = hub->record_instruments(wanted);
    if (now != *recorded) spdlog::info("corvane_runtime::recording: recording the watchlists instruments={}", now.size());
    *recorded = std::move(now);
    co_return true;
  };
  auto run = watchlist_refresh_loop(std::move(clock), std::move(receiver), std::move(routes), std::move(refresh));
  return async::spawn(std::move(executor), std::move(run), "watchlist recording");
}

}  // namespace corvane::runtime
