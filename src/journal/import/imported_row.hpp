#pragma once
// Fill ids of imported export rows. Each id depends only on what the file says, the
// destination account and the platform, so importing one file twice yields the same ids
// (and adds nothing), while two identical rows of one file still get two ids: the row key
// (the export's own row id, else contract|Buy or Sell|qty|price|time in nanoseconds, the
// decimals as written) is numbered by its occurrence within the file. Pure; safe from any
// thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/money.hpp"
#include "core/orders.hpp"
#include "core/time.hpp"
#include "journal/import/platform.hpp"
#include "journal/specs/contract_symbol.hpp"

namespace corvane::journal {

struct ImportedRow {
  std::string contract_text;      // as written in the file
  ContractSymbol contract;
  std::optional<std::string> row_id;  // the platform's own fill or execution id
  core::Side side = core::Side::buy;
  core::Qty qty;
  core::Price price;
  core::Timestamp ts;
  std::optional<core::ExactDecimal> fee;           // fees and commissions of this execution
  std::optional<core::ExactDecimal> platform_pnl;  // the export's P&L, on a round trip's exit only
  std::uint64_t line = 0;                          // the row's line in the file
};

// One execution read from an export.
using ParsedFill = ImportedRow;

// One id per row, in file order: "imp-" and 24 hex digits. The occurrence counts live for
// this one call (one file).
std::vector<std::string> imported_fill_ids(const std::vector<ImportedRow>& rows,
                                           std::string_view account_id, Platform platform);

}  // namespace corvane::journal
