#pragma once
// The readers of each platform's export: ProjectX/TopstepX trades, NinjaTrader executions,
// Tradovate orders and position history, R | Trader completed orders. Each reads the text
// (its byte-order mark already removed) into parsed fills, row errors and warnings; a bad row
// never stops the file. `parse_export` detects the platform, checks it against the one asked
// for and runs its reader. Pure; safe from any thread.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/time_zone.hpp"
#include "journal/import/import_reading.hpp"
#include "journal/import/imported_row.hpp"

namespace corvane::journal {

struct ParsedExport {
  Platform platform = Platform::projectx;  // never apex
  std::string format;
  std::vector<ParsedFill> fills;
  std::vector<RowError> errors;
  std::vector<std::string> warnings;
  std::uint64_t rows = 0;
  std::uint64_t skipped = 0;
};

// The collector with the fills read.
struct ReaderOutput : ParseCollector {
  std::vector<ParsedFill> fills;
};

struct Execution {
  core::Side side = core::Side::buy;
  core::ExactDecimal quantity;
  core::ExactDecimal price;
  core::Timestamp time;
  std::optional<std::string> id;
  std::optional<core::ExactDecimal> fee;
  std::string_view price_column;  // names the price in the row's error
};

struct RoundTripRow {
  bool is_long = true;
  core::ExactDecimal quantity;
  core::ExactDecimal entry_price;
  core::Timestamp entry_time;
  std::optional<std::pair<core::ExactDecimal, core::Timestamp>> exit;
  std::optional<core::ExactDecimal> fees;
  std::optional<core::ExactDecimal> platform_pnl;
  std::optional<std::string> id;
  std::string_view entry_column;  // name the prices in the row's error
  std::string_view exit_column;
};

// What a row may hold: at most this many contracts (the trader's largest order when a
// limit sets one, else 10,000).
struct ImportBounds {
  static constexpr std::uint64_t kDefaultMaxQty = 10'000;
  std::uint64_t max_qty = kDefaultMaxQty;
};

// Both push the row's fills once its contract reads and its prices are above zero and
// within the contract's bound (`price_bound`); otherwise they record the row's error.
void push_fill(ReaderOutput& out, std::uint64_t line, std::string_view contract_text, const Execution& execution);
void push_round_trip(ReaderOutput& out, std::uint64_t line, std::string_view contract_text, const RoundTripRow& row);

// Each reads the numbers of the file in the style its cells show (number_cells.hpp) and
// refuses, row by row, a number that reads two ways, a size that is not a whole number of
// contracts within `bounds` and a price not above zero or beyond its contract's bound.
// `topstepx` only names the format "TopstepX trades".
ReaderOutput read_projectx(std::string_view text, const core::ExchangeTz& zone, bool topstepx,
                           const ImportBounds& bounds = {});
ReaderOutput read_ninjatrader(std::string_view text, const core::ExchangeTz& zone, const ImportBounds& bounds = {});
ReaderOutput read_tradovate(std::string_view text, const core::ExchangeTz& zone, const ImportBounds& bounds = {});
ReaderOutput read_rithmic(std::string_view text, const core::ExchangeTz& zone, const ImportBounds& bounds = {});

// The platform whose reader reads the file (the requested one, or the one detected), or
// the message of why none does: a blank file, columns of no known export, another
// platform's export than the requested one.
std::expected<Platform, std::string> export_platform(std::string_view text, std::optional<Platform> requested);
// The file read as a whole, or the message of why it cannot be.
std::expected<ParsedExport, std::string> parse_export(std::string_view text, std::optional<Platform> requested,
                                                      const core::ExchangeTz& zone, const ImportBounds& bounds = {});

}  // namespace corvane::journal
