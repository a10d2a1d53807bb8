#pragma once
// How fills a broker connection reports reach the journal: those the journal already
// holds (live or in the Trash) are dropped, each instrument gets a kept contract spec,
// each fill takes the role of the order it filled and the stop and target of that
// order's bracket, and the batch goes to the fill store as the connection's own fills.
// Threading: a coroutine of the recorder's task; it never holds the service's lock
// across a wait.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "core/orders.hpp"
#include "host/tool_error.hpp"
#include "journal/service/journal_service.hpp"

namespace corvane::journal {

// The connection's current order for an id, none when it does not know it.
using OrderLookup = std::function<std::optional<core::Order>(const core::OrderId&)>;

struct PlannedLevels {
  std::optional<core::Price> stop;
  std::optional<core::Price> target;
  friend bool operator==(const PlannedLevels&, const PlannedLevels&) = default;
};

// The stop and target of the order's bracket: distances in ticks from the order's
// average fill price (else the fill's price), below for a buy's stop and above for its
// target, mirrored for a sell; a price written in the bracket wins. Without a tick size
// only written prices count.
PlannedLevels planned_levels(const core::Order& order, const core::Price& fill_price,
                             const std::optional<core::ExactDecimal>& tick_size);

// What the fill store kept (`inserted` counts the fills that were new; nothing stored
// when none was), or its error.
boost::asio::awaitable<std::expected<StoredFills, host::ToolErrorInfo>> record_connection_fills(
    std::shared_ptr<JournalService> service, std::vector<core::Fill> fills, OrderLookup lookup,
    async::BlockingPool& blocking);

}  // namespace corvane::journal
