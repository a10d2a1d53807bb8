#pragma once
// The dated contracts of a futures root over time: each cycle month's last trading day
// by the root's expiry rule, the day front-month views roll to the next contract, and
// which contract is the front month on a date. Computed from the root table and the US
// holiday rules alone (no list of dates). Pure functions, safe from any thread.
#include <optional>
#include <string>
#include <string_view>

#include "core/futures_roots.hpp"
#include "core/instrument.hpp"
#include "core/time.hpp"

namespace corvane::core {

// One contract month of a root's cycle and its dates.
struct CycleContract {
  ContractMonth month;
  CalendarDate expiry;                    // the last trading day
  std::optional<CalendarDate> roll_date;  // none: the contract is the front month through its expiry
  friend bool operator==(const CycleContract&, const CycleContract&) = default;
};

// The day front-month views move to the next contract: eight days before the expiry
// for an equity-index contract; none for other products.
std::optional<CalendarDate> roll_date_of(SessionCalendar calendar, CalendarDate expiry);

// The last trading day of the root's contract of `month` by its expiry rule (any month,
// in the cycle or not).
CalendarDate expiry_date(const FuturesRoot& root, ContractMonth month);

// The contract of `month` with its expiry and roll dates.
CycleContract cycle_contract(const FuturesRoot& root, ContractMonth month);

// The front month on `today`: the first cycle contract that has neither rolled (its roll
// date is after today) nor, without a roll date, expired (its expiry is today or later).
CycleContract front_contract(const FuturesRoot& root, CalendarDate today);

// The cycle contract after, and before, the one of `month`.
CycleContract next_cycle_contract(const FuturesRoot& root, ContractMonth month);
CycleContract previous_cycle_contract(const FuturesRoot& root, ContractMonth month);

// The exchange's contract code: root, month code, last digit of the year (NQ, 2026-12
// gives NQZ6).
std::string contract_symbol(std::string_view root, ContractMonth month);

}  // namespace corvane::core
