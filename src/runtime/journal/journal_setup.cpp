#include "runtime/journal/journal_setup.hpp"

#include "market/market_router.hpp"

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
  auto started = co_await corvane::journal::start_journal(std::move(parts));
  if (!started) co_return started;
  // A changed zone goes through the service: it drops the measured list and announces it.
  std::weak_ptr<corvane::journal::JournalService> service = (*started)->service();
  std::weak_ptr<settings::Settings> weak_settings = settings;
  settings->add_listener([service, weak_settings](std::string_view key, const settings::Value&) {
    if (key != "display.timeZone") return;
    auto s = weak_settings.lock();
    auto journal = service.lock();
    if (s && journal) journal->set_time_zone(s->display_time_zone());
  });
  co_return started;
}

}  // namespace corvane::runtime::journal
