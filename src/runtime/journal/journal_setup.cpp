/*
 * Starts the journal module from the runtime's services and keeps it in step with the settings.
 * The time zone is set before the start, while the audit barrier and the order limits are handed
 * to the running service. A settings listener then passes on later changes of the zone or the
 * limits. The listener and the print scan hold weak handles, so neither keeps its target alive.
 */
#include "runtime/journal/journal_setup.hpp"

#include "market/hub/market_hub.hpp"
#include "market/market_router.hpp"
#include "runtime/settings/settings_readers.hpp"

namespace corvane::runtime::journal {

namespace {

// The hub's windowed read of an instrument's saved and recorded prints, never asking the
// connection for older prints in the background.
corvane::journal::SavedPrintsScan hub_prints(std::weak_ptr<market::MarketHub> hub) {
  // The hub is looked up again for each scan: a stopped hub gives an error, and a live one is held
  // until the scan ends.
  return [hub](std::string instrument, std::int64_t from, std::int64_t to, corvane::journal::PrintVisit visit)
             -> boost::asio::awaitable<std::expected<std::vector<corvane::journal::SpanNs>, std::string>> {
    auto live = hub.lock();
    if (!live) co_return std::unexpected(std::string("the market hub has stopped"));
    // `visit` is captured by reference, which holds because it lives in this coroutine's frame
    // until the awaited scan is done. Prices are passed on as floating point numbers.
    market::PrintVisitor each = [&visit](const core::Print& p) { visit(p.time, p.price.to_f64()); };
    auto scan = co_await live->scan_prints(std::move(instrument), std::nullopt, from, to, false, std::move(each));
    if (!scan) co_return std::unexpected(scan.error().to_string());
    // What the caller gets back is the gaps the scan reports; the prints themselves have already
    // gone through `visit`.
    co_return std::move(scan->gaps);
  };
}

}  // namespace

boost::asio::awaitable<std::expected<std::shared_ptr<corvane::journal::JournalModule>, std::string>> start_journal(
    std::optional<std::filesystem::path> data_dir, store::Store db, std::shared_ptr<host::Bus> bus,
    std::shared_ptr<market::MarketRouter> router, std::shared_ptr<market::MarketHub> hub,
    std::shared_ptr<broker::BrokerConnection> broker, std::shared_ptr<async::Clock> clock,
    async::BlockingPool& blocking, std::shared_ptr<settings::Settings> settings,
    corvane::journal::JournalService::AuditBarrier audit_barrier) {
  corvane::journal::JournalStartParts parts{std::move(data_dir), std::move(db)};
  parts.bus = std::move(bus);
  parts.market = std::move(router);
  // The hub may be null, and the journal then starts without a print scan; `settings` is used
  // unchecked and must be present.
  if (hub) parts.prints = hub_prints(hub);
  parts.broker = std::move(broker);
  parts.clock = std::move(clock);
  parts.blocking = &blocking;
  parts.zone.set(settings->display_time_zone());
  auto started = co_await corvane::journal::start_journal(std::move(parts));
  if (!started) co_return started;
  (*started)->service()->use_audit_barrier(std::move(audit_barrier));
  // A changed zone goes through the service: it drops the measured list and announces it.
  std::weak_ptr<corvane::journal::JournalService> service = (*started)->service();
  (*started)->service()->set_order_limits(settings::read_risk_limits(*settings));
  // A strong handle captured in the settings' own listener would be a cycle, and the settings
  // would not be freed.
  std::weak_ptr<settings::Settings> weak_settings = settings;
  settings->add_listener([service, weak_settings](std::string_view key, const settings::Value&) {
    if (key != "display.timeZone" && key != "risk.limits") return;
    auto s = weak_settings.lock();
    auto journal = service.lock();
    // Either side may be gone during shutdown; the change is then dropped.
    if (!s || !journal) return;
    // The value is read afresh from the settings through the same readers as at the start, so both
    // paths interpret it alike.
    if (key == "display.timeZone") journal->set_time_zone(s->display_time_zone());
    else journal->set_order_limits(settings::read_risk_limits(*s));
  });
  co_return started;
}

}  // namespace corvane::runtime::journal
