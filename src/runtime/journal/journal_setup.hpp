#pragma once
// The journal area's start-up step: the `journal` module over the journal tables, its
// display-zone listener (the zone filters read entry hours in), its risk-limits listener
// (the largest order bounds an import's rows), the market hub's saved prints (what a
// trade's MAE and MFE are measured from), the folder of its attached files and the audit
// barrier (its activity reads wait until the calls answered before them are stored, so
// order changes are credited to the audited calls). Threading: call on the start-up path; it awaits the blocking pool.
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "host/bus.hpp"
#include "journal/module/journal_module.hpp"
#include "runtime/settings/settings.hpp"
#include "store/store.hpp"

namespace corvane::market {
class MarketHub;
class MarketRouter;
}

namespace corvane::runtime::journal {

boost::asio::awaitable<std::expected<std::shared_ptr<corvane::journal::JournalModule>, std::string>> start_journal(
    std::optional<std::filesystem::path> data_dir, store::Store db, std::shared_ptr<host::Bus> bus,
    std::shared_ptr<market::MarketRouter> router, std::shared_ptr<market::MarketHub> hub,
    std::shared_ptr<broker::BrokerConnection> broker, std::shared_ptr<async::Clock> clock,
    async::BlockingPool& blocking, std::shared_ptr<settings::Settings> settings,
    corvane::journal::JournalService::AuditBarrier audit_barrier);

}  // namespace corvane::runtime::journal
