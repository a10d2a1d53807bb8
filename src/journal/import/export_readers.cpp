/*
 * Turns the text of a trading platform's export into fills, together with row errors, warnings and
 * counts. parse_export settles the platform through export_platform and runs the matching reader,
 * which builds a table, picks one decimal mark for it and checks it row by row. Rows that hold one
 * execution or order go through push_fill; rows that hold a whole trade go through
 * push_round_trip, which makes an entry and, if there is one, an exit. A row that fails a check is
 * left out and reading goes on, so one bad row does not cost the file.
 */
#include "journal/import/export_readers.hpp"

#include "core/csv.hpp"
#include "core/unicode_space.hpp"
#include "journal/import/platform_infos.hpp"
#include "journal/import/zone_hint.hpp"
#include "journal/messages.hpp"
#include "journal/specs/contract_specs.hpp"

namespace corvane::journal {

namespace {

// Changes only A to Z and leaves other bytes as they are, so the result does not depend on the
// locale.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// `headers` must not be empty. The braces evaluate left to right, so the first name is read before
// the list is moved away.
std::optional<std::string> cell(const ImportRow& row, std::vector<std::string_view> headers) {
  return row_cell(row, ColumnAliases{headers.front(), std::move(headers)});
}

// The number of the row's first non-empty column of `headers` (none when absent or no
// number); false, with the row's error recorded under `name`, when it reads two ways.
bool number(const ImportRow& row, DecimalMark mark, std::string_view name, std::vector<std::string_view> headers,
            std::optional<core::ExactDecimal>& value, ReaderOutput& out) {
  auto read = read_amount(cell(row, std::move(headers)), mark);
  if (!read) {
    out.row_error(row.line, name, std::move(read.error()));
    return false;
  }
  // A cell that is absent or holds no number also gets here: `value` is then empty and the answer
  // is still true, so callers must test the columns they require.
  value = *read;
  return true;
}

// A size a trade can have: a whole number of contracts up to the bound; else the row's error.
bool size_fits(const core::ExactDecimal& qty, std::uint64_t line, std::string_view column, const ImportBounds& bounds,
               ReaderOutput& out) {
  // Zero and negative sizes are not refused here; the readers of whole trades test for them before
  // calling. A size of 2.5 fails, and a size equal to the bound passes.
  if (!qty.is_integer()) {
    out.row_error(line, column, std::string(msg::kNotWholeContracts));
    return false;
  }
  if (qty > core::ExactDecimal::from_u64(bounds.max_qty)) {
    out.row_error(line, column, msg::above_max_contracts(bounds.max_qty));
    return false;
  }
  return true;
}

// A price a contract of `root` can trade at: above zero and up to its bound; else the row's error.
bool price_fits(const core::ExactDecimal& price, std::uint64_t line, std::string_view column, std::string_view root,
                ReaderOutput& out) {
  if (price.is_zero() || price.negative()) {
    out.row_error(line, column, std::string(msg::kPriceNotPositive));
    return false;
  }
  const core::ExactDecimal bound = price_bound(root);
  if (price > bound) {
    out.row_error(line, column, msg::above_price_bound(bound.normalized().to_string(), root));
    return false;
  }
  return true;
}

std::optional<core::Timestamp> time_of(const ImportRow& row, std::vector<std::string_view> headers,
                                       const core::ExchangeTz& zone) {
  return parse_import_time(cell(row, std::move(headers)), zone);
}

// True when each name is present, in whatever order and among other columns. Both sides are
// normalized before they are compared.
bool header_has(const std::vector<std::string>& header, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    const std::string wanted = normalize_column_name(name);
    bool found = false;
    for (const std::string& h : header) found = found || normalize_column_name(h) == wanted;
    if (!found) return false;
  }
  return true;
}

// Runs after the last row, because the warning gives the final number of errors.
void finish(ReaderOutput& out) {
  if (!out.errors.empty()) out.warnings.push_back(msg::rows_not_read(out.errors.size()));
}

ParsedFill fill_of(std::string_view contract_text, const ContractSymbol& contract, std::uint64_t line) {
  ParsedFill fill;
  fill.contract_text = std::string(contract_text);
  fill.contract = contract;
  fill.line = line;
  return fill;
}

}  // namespace

// Adds one fill or none. The contract is read before the price is checked, since the price bound
// depends on the contract's root.
void push_fill(ReaderOutput& out, std::uint64_t line, std::string_view contract_text, const Execution& execution) {
  const auto contract = read_contract(contract_text, execution.time, line, out);
  if (!contract) return;
  if (!price_fits(execution.price, line, execution.price_column, contract->root, out)) return;
  ParsedFill fill = fill_of(contract_text, *contract, line);
  fill.row_id = execution.id;
  fill.side = execution.side;
  fill.qty = execution.quantity;
  fill.price = execution.price;
  fill.ts = execution.time;
  fill.fee = execution.fee;
  out.fills.push_back(std::move(fill));
}

// Both prices are checked before anything is added, so a refused exit price cannot leave an entry
// behind that looks like an open position.
void push_round_trip(ReaderOutput& out, std::uint64_t line, std::string_view contract_text, const RoundTripRow& row) {
  const auto contract = read_contract(contract_text, row.entry_time, line, out);
  if (!contract) return;
  if (!price_fits(row.entry_price, line, row.entry_column, contract->root, out)) return;
  if (row.exit && !price_fits(row.exit->first, line, row.exit_column, contract->root, out)) return;
  ParsedFill entry = fill_of(contract_text, *contract, line);
  // The suffixes keep the two fills of one row apart: id 812 becomes 812:in and 812:out. Without
  // an id in the row, neither fill gets one.
  if (row.id) entry.row_id = *row.id + ":in";
  entry.side = row.is_long ? core::Side::buy : core::Side::sell;
  entry.qty = row.quantity;
  entry.price = row.entry_price;
  entry.ts = row.entry_time;
  // The row's fees cover the whole trade and are charged once: on the exit when there is one,
  // otherwise on the entry. Putting them on both would double them.
  if (!row.exit) entry.fee = row.fees;
  out.fills.push_back(std::move(entry));
  if (!row.exit) return;
  ParsedFill exit = fill_of(contract_text, *contract, line);
  if (row.id) exit.row_id = *row.id + ":out";
  exit.side = row.is_long ? core::Side::sell : core::Side::buy;
  exit.qty = row.quantity;
  exit.price = row.exit->first;
  exit.ts = row.exit->second;
  exit.fee = row.fees;
  exit.platform_pnl = row.platform_pnl;
  out.fills.push_back(std::move(exit));
}

// Reads one whole trade per row. `topstepx` changes only the format name; columns and checks are
// the same for both platforms.
ReaderOutput read_projectx(std::string_view text, const core::ExchangeTz& zone, bool topstepx,
                           const ImportBounds& bounds) {
  ReaderOutput out;
  out.format = topstepx ? "TopstepX trades" : "ProjectX trades";
  const ImportTable table = read_headed_table(text);
  out.rows = table.rows.size();
  constexpr std::string_view kNumbers[] = {"Size", "EntryPrice", "ExitPrice", "Fees", "Commissions", "PnL"};
  const DecimalMark mark = table_decimal_mark(table, kNumbers);
  std::uint64_t without_exit = 0;
  for (const ImportRow& row : table.rows) {
    const auto contract = cell(row, {"ContractName"});
    if (!contract) {
      out.row_error(row.line, "ContractName", std::string(msg::kNoContract));
      continue;
    }
    const std::string type = ascii_lower(cell(row, {"Type"}).value_or(""));
    if (type != "long" && type != "short") {
      out.row_error(row.line, "Type", std::string(msg::kTypeLongShort));
      continue;
    }
    std::optional<core::ExactDecimal> size, entry_price, exit_price, fees, commissions, pnl;
    // When number answers false it has already recorded the error, so the row is just left. An
    // empty value gets its own error in the next check.
    if (!number(row, mark, "Size", {"Size"}, size, out)) continue;
    if (!size || size->is_zero() || size->negative()) {
      out.row_error(row.line, "Size", std::string(msg::kSizePositive));
      continue;
    }
    if (!size_fits(*size, row.line, "Size", bounds, out)) continue;
    if (!number(row, mark, "EntryPrice", {"EntryPrice"}, entry_price, out)) continue;
    const auto entry_time = time_of(row, {"EnteredAt"}, zone);
    if (!entry_price || !entry_time) {
      out.row_error(row.line, "EnteredAt", std::string(msg::kNoEntry));
      continue;
    }
    // Evaluation stops at the first cell that fails, so these four columns add at most one error
    // per row.
    if (!number(row, mark, "ExitPrice", {"ExitPrice"}, exit_price, out) ||
        !number(row, mark, "Fees", {"Fees"}, fees, out) ||
        !number(row, mark, "Commissions", {"Commissions"}, commissions, out) ||
        !number(row, mark, "PnL", {"PnL"}, pnl, out))
      continue;
    RoundTripRow trip;
    trip.is_long = type == "long";
    trip.quantity = *size;
    trip.entry_price = *entry_price;
    trip.entry_time = *entry_time;
    trip.entry_column = "EntryPrice";
    trip.exit_column = "ExitPrice";
    const auto exit_time = time_of(row, {"ExitedAt"}, zone);
    // An exit needs both price and time. With only one of them the trade is kept as an entry alone
    // and counted for the warning.
    if (exit_price && exit_time) {
      trip.exit.emplace(*exit_price, *exit_time);
    } else {
      ++without_exit;
    }
    // Fees of 1.40 and commissions of 2.00 give 3.40. If only one is present it is used as it is;
    // with neither, the fee stays unset rather than zero.
    if (fees && commissions) {
      trip.fees = fees->checked_add(*commissions);
    } else {
      trip.fees = fees ? fees : commissions;
    }
    trip.platform_pnl = pnl;
    trip.id = cell(row, {"Id"});
    push_round_trip(out, row.line, *contract, trip);
  }
  if (without_exit > 0) out.warnings.push_back(msg::trades_without_exit(without_exit));
  finish(out);
  return out;
}

// Reads one execution per row. The side comes from the Action column; E/X must say entry or exit,
// but is not passed on to the fill.
ReaderOutput read_ninjatrader(std::string_view text, const core::ExchangeTz& zone, const ImportBounds& bounds) {
  ReaderOutput out;
  out.format = "NinjaTrader executions";
  const ImportTable table = read_headed_table(text);
  out.rows = table.rows.size();
  const ColumnAliases side{"Action", {"Action"}}, qty{"Quantity", {"Quantity"}}, price{"Price", {"Price"}},
      time{"Time", {"Time"}};
  constexpr std::string_view kNumbers[] = {"Quantity", "Price", "Commission"};
  const DecimalMark mark = table_decimal_mark(table, kNumbers);
  for (const ImportRow& row : table.rows) {
    const auto contract = cell(row, {"Instrument"});
    if (!contract) {
      out.row_error(row.line, "Instrument", std::string(msg::kNoInstrument));
      continue;
    }
    const std::string ex = ascii_lower(cell(row, {"E/X"}).value_or(""));
    if (ex != "entry" && ex != "exit") {
      out.row_error(row.line, "E/X", std::string(msg::kEntryOrExit));
      continue;
    }
    const auto columns = read_fill_columns(row, row.line, side, qty, price, time, zone, mark, out);
    if (!columns || !size_fits(columns->quantity, row.line, qty.name, bounds, out)) continue;
    std::optional<core::ExactDecimal> fee;
    if (!number(row, mark, "Commission", {"Commission"}, fee, out)) continue;
    // The row id falls back to Order ID when ID is empty. The price column's name goes along so
    // that push_fill can report a refused price under it.
    Execution e{columns->side, columns->quantity, columns->price, columns->time, cell(row, {"ID", "Order ID"}), fee,
                price.name};
    push_fill(out, row.line, *contract, e);
  }
  finish(out);
  return out;
}

namespace {

// Makes one fill per filled order, at the order's average price. The alias lists cover several
// header spellings, and size and price errors are reported under the first name.
void read_tradovate_orders(const ImportTable& table, const core::ExchangeTz& zone, const ImportBounds& bounds,
                           ReaderOutput& out) {
  out.format = "Tradovate orders";
  const ColumnAliases side{"B/S", {"B/S", "Buy/Sell"}};
  const ColumnAliases qty{"filledQty", {"filledQty", "Filled Qty", "Quantity"}};
  const ColumnAliases price{"avgPrice", {"avgPrice", "Avg Fill Price", "decimalFillAvg"}};
  const ColumnAliases time{"Fill Time", {"Fill Time", "Timestamp", "Date"}};
  // Repeats each numeric alias used in this function, because the decimal mark is judged from
  // these columns. A new numeric alias belongs in both places.
  constexpr std::string_view kNumbers[] = {"filledQty", "Filled Qty",     "Quantity",   "avgPrice",
                                           "Avg Fill Price", "decimalFillAvg", "commission", "Commission"};
  const DecimalMark mark = table_decimal_mark(table, kNumbers);
  std::uint64_t unfilled = 0;
  for (const ImportRow& row : table.rows) {
    // Tested before the other cells, so an order that never filled counts as skipped and its
    // missing price or time is not an error.
    if (!is_filled_status(cell(row, {"Status"}))) {
      ++unfilled;
      ++out.skipped;
      continue;
    }
    const auto contract = cell(row, {"Contract", "Product"});
    if (!contract) {
      out.row_error(row.line, "Contract", std::string(msg::kNoContract));
      continue;
    }
    const auto columns = read_fill_columns(row, row.line, side, qty, price, time, zone, mark, out);
    if (!columns || !size_fits(columns->quantity, row.line, qty.name, bounds, out)) continue;
    std::optional<core::ExactDecimal> fee;
    if (!number(row, mark, "commission", {"commission", "Commission"}, fee, out)) continue;
    Execution e{columns->side, columns->quantity, columns->price, columns->time, cell(row, {"orderId", "Order ID"}),
                fee, price.name};
    push_fill(out, row.line, *contract, e);
  }
  if (unfilled > 0) out.warnings.push_back(msg::unfilled_orders_left_out(unfilled));
}

// Each row pairs a buy with a sell and does not say which came first, so the direction is worked
// out from the two times. No fee column is read, and the fills carry no fee.
void read_tradovate_positions(const ImportTable& table, const core::ExchangeTz& zone, const ImportBounds& bounds,
                              ReaderOutput& out) {
  out.format = "Tradovate position history";
  constexpr std::string_view kNumbers[] = {"Buy Price", "Avg. Buy", "Sell Price", "Avg. Sell",
                                           "Paired Qty", "Bought",  "Sold",       "P/L"};
  const DecimalMark mark = table_decimal_mark(table, kNumbers);
  std::uint64_t open = 0;
  for (const ImportRow& row : table.rows) {
    const auto contract = cell(row, {"Contract", "Product"});
    if (!contract) {
      out.row_error(row.line, "Product", std::string(msg::kNoContract));
      continue;
    }
    std::optional<core::ExactDecimal> buy_price, sell_price, qty, pnl;
    if (!number(row, mark, "Buy Price", {"Buy Price", "Avg. Buy"}, buy_price, out) ||
        !number(row, mark, "Sell Price", {"Sell Price", "Avg. Sell"}, sell_price, out))
      continue;
    const auto bought = time_of(row, {"Bought Timestamp"}, zone);
    const auto sold = time_of(row, {"Sold Timestamp"}, zone);
    // A row without both prices and both times is taken as a position still open. It is skipped
    // with a warning, unlike in read_projectx, which keeps the entry.
    if (!buy_price || !sell_price || !bought || !sold) {
      ++open;
      ++out.skipped;
      continue;
    }
    if (!number(row, mark, "Paired Qty", {"Paired Qty", "Bought", "Sold"}, qty, out)) continue;
    if (!qty || qty->is_zero() || qty->negative()) {
      out.row_error(row.line, "Paired Qty", std::string(msg::kQuantityPositive));
      continue;
    }
    if (!size_fits(*qty, row.line, "Paired Qty", bounds, out)) continue;
    if (!number(row, mark, "P/L", {"P/L"}, pnl, out)) continue;
    RoundTripRow trip;
    // Bought at 10:00 and sold at 10:05 is a long entered at the buy price; sold at 10:00 and
    // bought at 10:05 is a short entered at the sell price. Equal times count as long.
    trip.is_long = *sold >= *bought;
    trip.quantity = *qty;
    trip.entry_price = trip.is_long ? *buy_price : *sell_price;
    trip.entry_time = trip.is_long ? *bought : *sold;
    trip.exit.emplace(trip.is_long ? *sell_price : *buy_price, trip.is_long ? *sold : *bought);
    // The column names swap with the direction, so a refused price is reported under the column it
    // was read from.
    trip.entry_column = trip.is_long ? "Buy Price" : "Sell Price";
    trip.exit_column = trip.is_long ? "Sell Price" : "Buy Price";
    trip.id = cell(row, {"Pair ID", "Position ID"});
    trip.platform_pnl = pnl;
    push_round_trip(out, row.line, *contract, trip);
  }
  if (open > 0) out.warnings.push_back(msg::open_positions_left_out(open));
}

}  // namespace

// The header decides the layout: with all four of these columns the table holds positions,
// otherwise it is read as orders.
ReaderOutput read_tradovate(std::string_view text, const core::ExchangeTz& zone, const ImportBounds& bounds) {
  ReaderOutput out;
  const ImportTable table = read_headed_table(text);
  out.rows = table.rows.size();
  if (header_has(table.header, {"Position ID", "Buy Price", "Sell Price", "P/L"})) {
    read_tradovate_positions(table, zone, bounds, out);
  } else {
    read_tradovate_orders(table, zone, bounds, out);
  }
  finish(out);
  return out;
}

// Reads one fill per filled order from an export whose header need not be on the first line, so
// the header is searched for before the table is read.
ReaderOutput read_rithmic(std::string_view text, const core::ExchangeTz& zone, const ImportBounds& bounds) {
  ReaderOutput out;
  out.format = "R | Trader completed orders";
  std::optional<std::uint64_t> header_line;
  {
    core::CsvReader reader(text, ',');
    while (auto record = reader.next_record()) {
      // Only the first 40 lines are searched. Lines without a comma cannot hold the seven columns
      // and are passed over without being compared.
      if (record->line > 40) break;
      if (record->raw.find(',') == std::string::npos) continue;
      if (header_has(record->fields,
                     {"Account", "Status", "Remarks", "Buy/Sell", "Symbol", "Avg Fill Price", "Qty Filled"})) {
        header_line = record->line;
        break;
      }
    }
  }
  // With no header found, `rows` is still 0, which parse_export reports as a file without rows.
  if (!header_line) return out;
  const ImportTable table = read_table(text, *header_line, true);
  out.rows = table.rows.size();
  const std::string zone_default(zone.name());
  // Update Time is preferred, then Create Time, and last a plain Update Time column in the
  // caller's zone. A zone name that cannot be found also falls back to the caller's zone.
  auto hint = zone_hint_column(table.header, "Update Time ", zone_default);
  if (!hint) hint = zone_hint_column(table.header, "Create Time ", zone_default);
  const ZoneHint column = hint.value_or(ZoneHint{"Update Time", zone_default});
  const core::ExchangeTz time_zone = core::ExchangeTz::find(column.zone).value_or(zone);
  const ColumnAliases side{"Buy/Sell", {"Buy/Sell"}};
  const ColumnAliases qty{"Qty Filled", {"Qty Filled", "Qty To Fill"}};
  const ColumnAliases price{"Avg Fill Price", {"Avg Fill Price"}};
  const ColumnAliases time{column.header, {column.header}};
  constexpr std::string_view kNumbers[] = {"Qty Filled", "Qty To Fill", "Avg Fill Price", "Commission",
                                           "Commission Fill Rate"};
  const DecimalMark mark = table_decimal_mark(table, kNumbers);
  std::uint64_t not_filled = 0;
  for (const ImportRow& row : table.rows) {
    if (!is_filled_status(cell(row, {"Status"}))) {
      ++not_filled;
      ++out.skipped;
      continue;
    }
    const auto contract = cell(row, {"Symbol"});
    if (!contract) {
      out.row_error(row.line, "Symbol", std::string(msg::kNoSymbol));
      continue;
    }
    const auto columns = read_fill_columns(row, row.line, side, qty, price, time, time_zone, mark, out);
    if (!columns || !size_fits(columns->quantity, row.line, qty.name, bounds, out)) continue;
    std::optional<core::ExactDecimal> fee, rate;
    if (!number(row, mark, "Commission", {"Commission"}, fee, out)) continue;
    // The rate is per contract: 2.04 for 3 contracts gives 6.12. It is read only when Commission
    // is empty, so an ambiguous rate cannot cost a row that states its commission.
    if (!fee) {
      if (!number(row, mark, "Commission Fill Rate", {"Commission Fill Rate"}, rate, out)) continue;
      if (rate) fee = rate->checked_mul(columns->quantity);
    }
    Execution e{columns->side, columns->quantity, columns->price, columns->time,
                cell(row, {"Order Number", "Current Sequence Number", "Original Sequence Number"}), fee, price.name};
    push_fill(out, row.line, *contract, e);
  }
  if (not_filled > 0) out.warnings.push_back(msg::orders_not_filled(not_filled));
  finish(out);
  return out;
}

// The text decides and the request only confirms it. A request for apex accepts whatever was
// detected and returns that; a request for projectx also accepts a topstepx file and keeps the
// name projectx. The reverse, topstepx requested for a projectx file, fails.
std::expected<Platform, std::string> export_platform(std::string_view text, std::optional<Platform> requested) {
  if (core::trim_unicode_space(text).empty()) return std::unexpected(std::string(msg::kFileHasNoRows));
  const auto detected = detect_platform(text);
  if (!detected) return std::unexpected(std::string(msg::kNoKnownExport));
  Platform platform = *detected;
  if (requested && *requested != Platform::apex && *requested != platform) {
    if (*requested == Platform::projectx && platform == Platform::topstepx) {
      platform = Platform::projectx;
    } else {
      return std::unexpected(msg::not_that_export(platform_name(*requested), platform_name(platform)));
    }
  }
  return platform;
}

std::expected<ParsedExport, std::string> parse_export(std::string_view text, std::optional<Platform> requested,
                                                      const core::ExchangeTz& zone, const ImportBounds& bounds) {
  const auto read = export_platform(text, requested);
  if (!read) return std::unexpected(read.error());
  const Platform platform = *read;
  ReaderOutput out;
  switch (platform) {
    case Platform::projectx:
    case Platform::topstepx: out = read_projectx(text, zone, platform == Platform::topstepx, bounds); break;
    case Platform::ninjatrader: out = read_ninjatrader(text, zone, bounds); break;
    case Platform::tradovate: out = read_tradovate(text, zone, bounds); break;
    case Platform::rithmic:
    case Platform::apex: out = read_rithmic(text, zone, bounds); break;
  }
  // Zero rows fail the whole import. A file whose rows were all refused or skipped still succeeds,
  // with no fills but with its errors, warnings and counts, so callers must look at those too.
  if (out.rows == 0) return std::unexpected(std::string(msg::kFileHasNoRows));
  ParsedExport parsed;
  parsed.platform = platform;
  parsed.format = std::move(out.format);
  parsed.fills = std::move(out.fills);
  parsed.errors = std::move(out.errors);
  parsed.warnings = std::move(out.warnings);
  parsed.rows = out.rows;
  parsed.skipped = out.skipped;
  return parsed;
}

}  // namespace corvane::journal
