#pragma once
// market.data_coverage: which trading days of a range have their prints and their
// 1-minute bars saved on this machine, shown as the data-coverage card; with
// market.autoDownload on, the missing days start downloading as an automatic pull.
//
// Threading: one coroutine on the call's task; the store reads run on the pull
// registry's blocking pool; no lock is held across a wait.
#include <expected>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "host/card_store.hpp"
#include "host/tool_error.hpp"
#include "market/market_router.hpp"
#include "market/pull/pulls.hpp"
#include "market/pull/saved_trades_records.hpp"

namespace corvane::market {

// Complete, partial or missing by the missing time against the whole.
host::Held held_by(std::int64_t missing_ns, std::int64_t total_ns);

boost::asio::awaitable<std::expected<DataCoverageOutput, host::ToolErrorInfo>> coverage_check(
    std::shared_ptr<Pulls> pulls, std::shared_ptr<MarketRouter> router, std::shared_ptr<host::CardStore> cards,
    DataCoverageInput input);

}  // namespace corvane::market
