#pragma once
// Moving between the contracts of a futures root: the step from a contract to the
// quarterly contract before it, the front-month schedule of a root (which contract
// serves which trade dates), and the plan of a date-range pull of prints whose
// days each name their contract. A contract is the front month from the roll date
// of the contract before it up to (not including) its own roll date; only contracts
// whose facts carry a roll date roll. An older contract is always asked of the
// connection that serves the instrument, never guessed from a symbol.
//
// Threading: coroutines on the caller's task; connection and router calls are
// awaited one at a time.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/instrument.hpp"
#include "core/pulls.hpp"
#include "core/session_calendar.hpp"
#include "market/market_router.hpp"

namespace corvane::market {

// The quarterly contract month before (H, M, U, Z): March 2026 gives December 2025.
core::ContractMonth previous_quarter(core::ContractMonth month);

struct PreviousContract {
  std::string instrument;  // as the serving connection names it
  core::ContractMonth month;
  core::CalendarDate roll_date;
  friend bool operator==(const PreviousContract&, const PreviousContract&) = default;
};

// The quarterly contract before `month` of the contract's exchange and root, as the
// connection lists it, when its roll date is known and not later than `date`.
boost::asio::awaitable<std::optional<PreviousContract>> previous_contract(MarketRouter& router,
                                                                         MarketDataProvider& connection,
                                                                         const core::ExchangeContract& contract,
                                                                         core::ContractMonth month,
                                                                         core::CalendarDate date);

// One contract of a schedule and the first trade date it serves (none: no bound).
struct ScheduleEntry {
  std::string instrument;
  std::optional<core::CalendarDate> start;
  friend bool operator==(const ScheduleEntry&, const ScheduleEntry&) = default;
};

// The contracts that serve the trade dates from `from` to `today`, newest first:
// at most nine, the oldest serving everything before.
boost::asio::awaitable<std::vector<ScheduleEntry>> front_month_schedule(MarketRouter& router,
                                                                        MarketDataProvider& connection,
                                                                        const core::Instrument& instrument,
                                                                        const core::ContractSpec& facts,
                                                                        core::CalendarDate from,
                                                                        core::CalendarDate today);

// One planned day of a pull: its trade date, its contract and connection, and
// whether it lies beyond the connection's history.
struct PlannedPullDay {
  core::CalendarDate date;
  std::string contract;
  std::string source;
  bool out_of_reach = false;
  friend bool operator==(const PlannedPullDay&, const PlannedPullDay&) = default;
};

struct PullPlan {
  std::string id;
  std::string instrument;  // as the request names it
  core::CalendarDate from;
  core::CalendarDate to;
  core::Scope scope = core::Scope::rth;
  std::vector<PlannedPullDay> days;  // trade-date order
  core::Timestamp created;
  core::SessionCalendar calendar = core::SessionCalendar::cme_globex;
};

// Keeps the facts of the contracts a plan names (the saved contracts), given the
// connection id; what it reports does not stop the plan.
using KeepContracts = std::function<boost::asio::awaitable<void>(std::string, std::vector<core::ContractSpec>)>;

// Lays out the days of a pull of `instrument` (already resolved to `connection`):
// a root follows the roll, a dated contract never does; only days whose hours have
// ended are planned, those opening before the connection's reach as out of reach.
// The span is not checked here (a pull checks it first, an estimate never); a range
// with no ended trading day plans no day.
boost::asio::awaitable<std::expected<PullPlan, std::string>> plan_pull_days(
    const core::PullRequest& request, const core::Instrument& instrument, const core::ContractSpec& facts,
    ProviderPtr connection, MarketRouter& router, const KeepContracts& keep, core::Timestamp now);

}  // namespace corvane::market
