#pragma once
// What every export reader shares: telling the platform from the column names, reading the
// file as a table of named columns, finding a column spelled several ways, reading amount,
// side, status and date-and-time cells, and recording a row that cannot be read. The text
// handed in has its byte-order mark removed already (`strip_byte_order_mark`); line numbers
// are those of the file. Pure functions and plain values; safe from any thread.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/decimal.hpp"
#include "core/orders.hpp"
#include "core/time.hpp"
#include "core/time_zone.hpp"
#include "journal/import/number_cells.hpp"
#include "journal/import/platform.hpp"
#include "journal/specs/contract_symbol.hpp"

namespace corvane::journal {

// The text without a leading UTF-8 byte-order mark (only when the text is longer than it).
std::string_view strip_byte_order_mark(std::string_view text);

// Trimmed, ASCII capitals lowered, every character but ASCII letters and digits dropped:
// "Fill Time" -> "filltime", "B/S" -> "bs".
std::string normalize_column_name(std::string_view name);

// The platform whose export columns appear on one of the first 40 lines (lines without a
// comma passed over); never apex. None when no export's columns are there.
std::optional<Platform> detect_platform(std::string_view text);

struct ImportRow {
  std::uint64_t line = 0;  // where the record starts
  std::map<std::string, std::string, std::less<>> cells;  // normalized column -> trimmed cell
};

struct ImportTable {
  std::vector<std::string> header;  // as written; empty when the table is
  std::vector<ImportRow> rows;
};

// The table whose header is the first non-blank line (line 1 when every line is blank).
ImportTable read_headed_table(std::string_view text);
// The table whose header record starts exactly on `header_line`; with `stop_at_commaless`
// it ends at the first non-blank record without a comma.
ImportTable read_table(std::string_view text, std::uint64_t header_line, bool stop_at_commaless);

// How a reader asks for a column: the name its row errors report and the header names to
// try, in order.
struct ColumnAliases {
  std::string_view name;
  std::vector<std::string_view> headers;
};

// The first listed column whose cell is not empty, trimmed; a cell that an export guarded
// against a spreadsheet's formulas (an apostrophe before "=", "-", ...) reads without it.
std::optional<std::string> row_cell(const ImportRow& row, const ColumnAliases& aliases);
// The decimal mark the table's cells under these headers show (number_cells.hpp).
DecimalMark table_decimal_mark(const ImportTable& table, std::span<const std::string_view> number_headers);
std::optional<core::Side> parse_side(const std::optional<std::string>& cell);
bool is_filled_status(const std::optional<std::string>& cell);

// The instant a wall clock shows in `zone`: the earlier of a repeated time, none for a
// skipped one.
std::optional<core::Timestamp> local_to_utc(const core::ExchangeTz& zone, std::int64_t local_ns);
std::optional<core::Timestamp> parse_import_time(const std::optional<std::string>& cell,
                                                 const core::ExchangeTz& zone);

// One reader's findings: the format text, the row errors in the order found, the warnings,
// the number of data rows and of the rows left out.
struct ParseCollector {
  std::string format;
  std::vector<RowError> errors;
  std::vector<std::string> warnings;
  std::uint64_t rows = 0;
  std::uint64_t skipped = 0;

  // Records the row's error; the row counts as skipped.
  void row_error(std::uint64_t line, std::string_view field, std::string message);
};

struct FillColumns {
  core::Side side = core::Side::buy;
  core::ExactDecimal quantity;
  core::ExactDecimal price;
  core::Timestamp time;
};

// Side, quantity, price and time of a one-execution row, its numbers read in a file of
// `mark`; the first that fails is recorded as the row's only error and the answer is none.
std::optional<FillColumns> read_fill_columns(const ImportRow& row, std::uint64_t line, const ColumnAliases& side,
                                             const ColumnAliases& quantity, const ColumnAliases& price,
                                             const ColumnAliases& time, const core::ExchangeTz& zone,
                                             DecimalMark mark, ParseCollector& out);

// The contract of an execution at `time` (its UTC year is the reference year); a contract
// that cannot be read is recorded as the row's error under "symbol".
std::optional<ContractSymbol> read_contract(std::string_view contract_text, core::Timestamp time,
                                            std::uint64_t line, ParseCollector& out);

}  // namespace corvane::journal
