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

struct FuturesRoot {
  std::string_view root;         // upper case: ES, MNQ, 6E
  std::string_view name;         // long name
  std::string_view exchange;     // CME, CBOT, NYMEX or COMEX
  std::string_view tick_size;    // decimal text, read exactly by tick_size_decimal()
  std::string_view point_value;  // money per 1.0 price move, one contract
  std::int64_t margin = 0;       // per-contract margin, whole US dollars
  std::optional<std::string_view> micro_of;  // full-size root of a micro contract
  SessionCalendar calendar = SessionCalendar::cme_globex;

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

}  // namespace corvane::core
