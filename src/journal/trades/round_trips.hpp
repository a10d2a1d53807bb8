#pragma once
// Round trips rebuilt from fills, first in, first out, from flat to flat. One trade key
// (account id, instrument text) is built at a time from its fills in stored order (ts,
// seq, fill id); a fill larger than the open position closes the trip and opens the next
// one in the other direction with the same fill. Everything here is exact decimals; the
// trade measures turn a round trip into the floating-point JournalTrade. Nothing is
// stored: the same fills in the same order always give the same trips and the same ids.
// Pure functions, safe from any thread.
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/decimal.hpp"
#include "core/instrument.hpp"
#include "core/orders.hpp"
#include "core/time.hpp"
#include "journal/repo/bodies.hpp"
#include "journal/trades/execution_kind.hpp"
#include "journal/trades/trade_record.hpp"

namespace corvane::journal {

// (account id, instrument text), ordered account first, byte order.
using TradeKey = std::pair<std::string, std::string>;

// What one fill did to a trip, in exact decimals.
struct TripExecution {
  std::string fill_id;
  ExecutionKind kind = ExecutionKind::entry;
  core::ExactDecimal qty;
  core::ExactDecimal price;
  core::Timestamp time;
  core::ExactDecimal fee;
  std::optional<core::ExactDecimal> realized;
  core::Side side = core::Side::buy;
};

struct Holding {
  core::ExactDecimal qty;  // > 0
  core::ExactDecimal price;
};

// A trip that is not flat yet.
struct OpenTrip {
  std::vector<Holding> holdings;  // FIFO, front first
  std::vector<std::string> fill_ids;
  std::vector<TripExecution> executions;
  core::ExactDecimal qty_in;
  core::ExactDecimal entry_notional;
  core::ExactDecimal qty_out;
  core::ExactDecimal exit_notional;
  core::ExactDecimal realized_gross;
  core::ExactDecimal fees;
  core::Timestamp opened_at;
  core::ExactDecimal largest;
  core::Side side = core::Side::buy;
};

using OpenTrips = std::map<TradeKey, OpenTrip>;

// A trip that went flat: averages rounded to the spec's price decimals + 4 (ties to
// even, trailing zeros dropped), gross and fees to cents (ties away from zero).
struct ClosedTrip {
  std::string account_id;
  std::string instrument;
  std::vector<std::string> fill_ids;
  std::vector<TripExecution> executions;
  core::ExactDecimal qty_in;
  core::ExactDecimal avg_entry;
  core::ExactDecimal avg_exit;
  core::Timestamp opened_at;
  core::Timestamp closed_at;
  core::ExactDecimal largest;
  core::ExactDecimal gross;
  core::ExactDecimal fees;
  core::CalendarDate trade_date;
  core::Side side = core::Side::buy;
};

// One round trip, closed or open. The record part carries the id, provenance, status,
// side, trade date and the executions as rows; the rest is exact.
struct RoundTrip {
  TradeRecord record;
  std::vector<TripExecution> executions;
  core::ExactDecimal qty;       // everything that entered
  core::ExactDecimal open_qty;  // the lots still open (0 once closed)
  core::ExactDecimal max_qty;
  core::ExactDecimal entry_price;
  std::optional<core::ExactDecimal> exit_price;
  core::Timestamp opened_at;
  std::optional<core::Timestamp> closed_at;
  core::ExactDecimal gross;
  core::ExactDecimal fees;
};

// Applies one fill to the trips. Refused: an instrument other than the spec's ("no spec
// for {instrument}"), a fee in another currency ("fee currency mismatch on fill {id}"),
// a sum leaving the decimal range ("amount out of range on fill {id}"); a refused fill
// changes no trip. A fill of quantity 0 does nothing.
std::expected<std::vector<ClosedTrip>, std::string> apply_fill(OpenTrips& trips, const core::Fill& fill,
                                                               const core::ContractSpec& spec);

// A fill build_trades refused, and why.
struct LeftOutFill {
  std::string fill_id;
  std::string error;
};

// The trips of one key's fills (given in stored order): closed ones in closing order,
// then the open ones in key order. The spec's instrument becomes the first fill's, and
// every fill is taken in that instrument and the spec's currency; a refused fill is left
// out with the warning "journal: fill left out", or, given `left_out`, added to it for
// the caller to warn of (keys built side by side then warn in the order of one pass).
std::vector<RoundTrip> build_trades(std::span<const JournalFill> fills, core::ContractSpec spec,
                                    std::vector<LeftOutFill>* left_out = nullptr);
// The warnings build_trades gives for the fills it left out, in their order.
void warn_left_out(std::span<const LeftOutFill> left_out);

}  // namespace corvane::journal
