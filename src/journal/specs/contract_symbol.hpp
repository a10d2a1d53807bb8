#pragma once
// Contract texts as traders type them and platform exports hold them (NQZ5, nqz25, MNQH6,
// "NQ 12-25"): read into a futures root, a contract month and a full year, and turned into
// the instrument id the journal keeps the fill under. The reference year resolves one-digit
// years: a digit names a year from reference − 2 to reference + 7. Roots known to the core
// futures table are preferred over a reading that would swallow a month letter. Pure
// functions, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/instrument.hpp"

namespace corvane::journal {

struct ContractSymbol {
  std::string root;                 // ASCII upper-case letters and digits, never empty
  std::optional<unsigned> month;    // month-code index 0 (F) .. 11 (Z)
  std::int32_t year = 0;            // full year; 0 without a month
  friend bool operator==(const ContractSymbol&, const ContractSymbol&) = default;
};

// None for an empty text, white space only, or a first piece with no letter or digit.
std::optional<ContractSymbol> parse_contract_symbol(std::string_view text, std::int32_t reference_year);

// The root of a contract text as parse_contract_symbol reads it, and whether the text
// names a month; no year plays a part. None where parse_contract_symbol gives none.
struct ContractRoot {
  std::string root;
  bool dated = false;
  friend bool operator==(const ContractRoot&, const ContractRoot&) = default;
};
std::optional<ContractRoot> contract_symbol_root(std::string_view text);

// Root, month letter, last digit of the year and the root's exchange for a known root with
// a month (NQZ5.CME); the root alone otherwise; "UNKNOWN" when that is no valid id.
core::InstrumentId parse_futures_contract_symbol(const ContractSymbol& symbol);

}  // namespace corvane::journal
