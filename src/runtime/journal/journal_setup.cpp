#include "runtime/journal/journal_setup.hpp"

#include "market/market_router.hpp"
#include "runtime/settings/settings_listeners.hpp"

namespace corvane::runtime::journal {

boost::asio::awaitable<std::expected<std::shared_ptr<corvane::journal::JournalModule>, std::string>> start_journal(
    std::optional<std::filesystem::path> data_dir, store::Store db, std::shared_ptr<host::Bus> bus,
    std::shared_ptr<market::MarketRouter> router, std::shared_ptr<broker::BrokerConnection> broker,
    std::shared_ptr<async::Clock> clock, async::BlockingPool& blocking, std::shared_ptr<settings::Settings> settings) {
  corvane::journal::JournalStartParts parts{std::move(data_dir), std::move(db)};
  parts.bus = std::move(bus);
  parts.market = std::move(router);
  parts.broker = std::move(broker);
  parts.clock = std::move(clock);
  parts.blocking = &blocking;
  parts.zone.set(settings->display_time_zone());
  settings->add_listener(settings::display_time_zone_listener(parts.zone, settings));
  co_return co_await corvane::journal::start_journal(std::move(parts));
}

}  // namespace corvane::runtime::journal
