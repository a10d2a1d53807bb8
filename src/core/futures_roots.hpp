#pragma once
// The built-in table of CME Group futures roots: the fallback reference for a
// contract's static terms before (or without) a connection's own reference data.
// Constant data, safe from any thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/decimal.hpp"
#include "core/session_calendar.hpp"

namespace corvane::core {

class InstrumentId;
struct ContractSpec;

// How the exchange fixes the last trading day of a contract month. A business day is a
// weekday on which the US exchanges do not close for a holiday; a rule's day that is none
// moves to the business day before it.
enum class ExpiryRule : std::uint8_t {
  third_friday,                                // equity index: the month's third Friday
  business_day_before_second_friday,           // Nikkei
  last_friday,                                 // bitcoin
  second_business_day_before_third_wednesday,  // currencies
  business_day_before_third_wednesday,         // Canadian dollar
  crude_oil,  // 3 business days before the 25th of the month before (4 when the 25th is no business day)
  business_day_before_crude_oil,               // micro and e-mini crude
  last_business_day_of_prior_month,            // heating oil, gasoline
  third_last_business_day_of_prior_month,      // natural gas, platinum
  fourth_last_business_day_of_prior_month,     // micro natural gas
  last_business_day,                           // 5- and 2-year notes, live cattle
  third_last_business_day,                     // gold, silver, copper
  seventh_business_day_before_last,            // bonds, 10-year notes
  business_day_before_fifteenth,               // grains
  last_thursday,                               // feeder cattle
  tenth_business_day,                          // lean hogs
};

struct FuturesRoot {
  std::string_view root;         // upper case: ES, MNQ, 6E
  std::string_view name;         // long name
  std::string_view exchange;     // CME, CBOT, NYMEX or COMEX
  std::string_view tick_size;    // decimal text, read exactly by tick_size_decimal()
  std::string_view point_value;  // money per 1.0 price move, one contract
  std::int64_t margin = 0;       // per-contract margin, whole US dollars
  std::optional<std::string_view> micro_of;  // full-size root of a micro contract
  SessionCalendar calendar = SessionCalendar::cme_globex;
  // The months whose contracts take turns as the front month, as month codes in
  // calendar order ("HMUZ": the quarterly cycle).
  std::string_view cycle;
  ExpiryRule expiry_rule = ExpiryRule::third_friday;

  ExactDecimal tick_size_decimal() const;
  ExactDecimal point_value_decimal() const;
  bool is_micro() const { return micro_of.has_value(); }
};

// All 54 rows in table order.
std::span<const FuturesRoot> futures_roots();

// The row whose root equals the trimmed text, ignoring ASCII case ("nq", " Nq ").
// Lengths must match: "NQZ6" finds nothing.
const FuturesRoot* futures_root_lookup(std::string_view text);

// The first micro contract that mirrors this row's root (ES gives MES); none for a
// contract without one in the table or for a micro itself.
const FuturesRoot* micro_for(const FuturesRoot& row);

// The contract facts of a dated CME Group future from the root table ("NQZ6.CME": tick
// 0.25, $20 a point, its sessions and its micro); none for anything else.
std::optional<ContractSpec> spec_from_root_table(const InstrumentId& instrument);

}  // namespace corvane::core
