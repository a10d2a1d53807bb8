#include "runtime/market/watchlist_recording.hpp"

#include <algorithm>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <spdlog/spdlog.h>

#include "async/interval.hpp"
#include "async/watch.hpp"
#include "runtime/settings/settings_listeners.hpp"

namespace corvane::runtime {

namespace {

using namespace boost::asio::experimental::awaitable_operators;

// The instruments the hub records now: none while recording is switched off, else
// each watchlist symbol as the serving connection names it (a symbol no connection
// knows yet is left out until a later pass).
boost::asio::awaitable<std::vector<std::string>> wanted_instruments(market::MarketRouter& router,
                                                                    const settings::Settings& settings) {
  std::vector<std::string> out;
  if (auto on = settings.get("market.recordWatchlists"); on && on->is_bool() && !on->as_bool()) co_return out;
  auto lists = settings.get("markets.watchlists");
  if (!lists) co_return out;
  for (auto& symbol : watchlist_symbols(*lists)) {
    auto resolved = co_await router.resolve_text(symbol);
    if (!resolved) {
      spdlog::debug("corvane_runtime::recording: a watchlist symbol is not recorded symbol={} error={}", symbol,
                    resolved.error().to_string());
      continue;
    }
    if (std::find(out.begin(), out.end(), resolved->str()) == out.end()) out.push_back(resolved->str());
  }
  co_return out;
}

boost::asio::awaitable<void> record_watchlists(std::weak_ptr<market::MarketHub> weak_hub,
                                               std::weak_ptr<settings::Settings> weak_settings,
                                               std::shared_ptr<async::Clock> clock,
                                               async::WatchReceiver<std::uint64_t> wake) {
  async::Interval every(clock, kWatchlistRecordingPeriod, async::MissedTick::skip);
  std::optional<async::WatchReceiver<std::uint64_t>> connections;
  if (auto hub = weak_hub.lock()) connections = hub->router().changes();
  std::vector<std::string> recorded;
  for (;;) {
    {
      auto hub = weak_hub.lock();
      auto settings = weak_settings.lock();
      if (!hub || !settings) co_return;
      auto wanted = co_await wanted_instruments(hub->router(), *settings);
      auto now = hub->record_instruments(wanted);
      if (now != recorded)
        spdlog::info("corvane_runtime::recording: recording the watchlists instruments={}", now.size());
      recorded = std::move(now);
    }
    (void)wake.get_and_update();
    (void)connections->get_and_update();
    // A connection that logs in or a new routing may serve symbols that were left out.
    auto woken = co_await (every.tick() || wake.changed() || connections->changed());
    if (woken.index() == 1 && !std::get<1>(woken)) co_return;
    if (woken.index() == 2 && !std::get<2>(woken)) co_return;
  }
}

}  // namespace

std::vector<std::string> watchlist_symbols(const core::json::Value& watchlists) {
  std::vector<std::string> out;
  const auto* lists = watchlists.is_object() ? watchlists.find("lists") : nullptr;
  if (!lists || !lists->is_array()) return out;
  for (const auto& list : lists->as_array()) {
    const auto* symbols = list.is_object() ? list.find("symbols") : nullptr;
    if (!symbols || !symbols->is_array()) continue;
    for (const auto& symbol : symbols->as_array())
      if (symbol.is_string() && !symbol.as_string().empty() &&
          std::find(out.begin(), out.end(), symbol.as_string()) == out.end())
        out.push_back(symbol.as_string());
  }
  return out;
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
  auto run = record_watchlists(hub, settings, std::move(clock), std::move(receiver));
  return async::spawn(std::move(executor), std::move(run), "watchlist recording");
}

}  // namespace corvane::runtime
