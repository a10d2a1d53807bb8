/*
 * Declares the JSON form of the import records and of a hand-logged trade, binding each key to a
 * struct member with its help text and limits. The chains depend on order: a modifier such as
 * defaulted or min_length applies to the field named just before it. The three inputs refuse
 * unknown keys and let their optional members be left out, while the records handed back do
 * neither. ImportInput contains an ImportAccount and ImportResult a list of PreviewTrade, so a
 * change to an inner declaration also changes the outer JSON.
 */
#include "journal/model/import_records.hpp"

#include "core/json/declare.hpp"

namespace corvane::journal {

// Neither key is required and nothing here makes them exclude each other, so `{}` and an object
// with both id and name pass this declaration; choosing between them is left to the reader of the
// record.
const json::Record& json_decl(json::Tag<ImportAccount>) {
  // A function-local static is built on the first call, under the language's own lock, and lives
  // until exit, so the returned reference stays valid and later calls cost only a check.
  static const json::Record r =
      json::record<ImportAccount>("ImportAccount",
                                  "Where imported trades go: an account the journal has, or a new one by name.")
          .field("id", &ImportAccount::id, "An imported account's id.").defaulted()
          .field("name", &ImportAccount::name, "A new account's name.").defaulted()
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<ImportInput>) {
  using I = ImportInput;
  // The size limit is 8 MiB (8,388,608 bytes) of CSV text. Escaping makes that text longer in its
  // message, since a newline or a quote becomes two characters, so text made only of those would
  // double to 16 MiB. An absent timezone selects the user's zone, whereas an empty string is
  // refused by min_length rather than treated as absent.
  static const json::Record r =
      json::record<I>("ImportInput", "`journal.preview_import` / `journal.import_csv` input.")
          .field("csv", &I::csv, "The file's text.")
          .min_length(1)
          .input_bytes(kMaxImportBytes)
          .field("filename", &I::filename, "File name.").defaulted()
          .field("platform", &I::platform, "Platform (detected from the columns when absent).").defaulted()
          .field("account", &I::account, "Destination (default: a new account named after the platform).").defaulted()
          .field("timezone", &I::timezone,
                 "IANA zone of times written without an offset or a named zone (default the user's time zone, "
                 "`display.timeZone`).")
          .defaulted()
          .min_length(1)
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<PreviewTrade>) {
  using P = PreviewTrade;
  // The member pointers follow a rename in C++, but the key strings are what clients read and must
  // stay as they are. Exit price, exit time and reported P&L are optional values in the struct,
  // which lets a trade that is still open be previewed without inventing an exit.
  static const json::Record r = json::record<P>("PreviewTrade", "A trade an import makes, as previewed.")
                                    .field("symbol", &P::symbol, "Symbol.")
                                    .field("instrument", &P::instrument, "Contract.")
                                    .field("side", &P::side, "Long or short.")
                                    .field("qty", &P::qty, "Quantity.")
                                    .field("entryPrice", &P::entry_price, "Entry.")
                                    .field("exitPrice", &P::exit_price, "Exit.")
                                    .field("openedAt", &P::opened_at, "Entry time.")
                                    .field("closedAt", &P::closed_at, "Exit time.")
                                    .field("netPnl", &P::net_pnl, "Net P&L from the contract spec.")
                                    .field("reportedPnl", &P::reported_pnl, "The platform's P&L, when it says.")
                                    .field("priceDecimals", &P::price_decimals, "Price decimals.");
  return r;
}

const json::Record& json_decl(json::Tag<ImportResult>) {
  using R = ImportResult;
  // A preview and a real import share this shape, which is why importId and accountId are
  // optional. For a file of 10 fills of which 4 are already known, fills is 10, newFills 6 and
  // duplicates 4.
  static const json::Record r =
      json::record<R>("ImportResult", "`journal.preview_import` / `journal.import_csv` output.")
          .field("platform", &R::platform, "Platform read.")
          .field("format", &R::format, "Format read.")
          .field("rows", &R::rows, "Data rows.")
          .field("fills", &R::fills, "Fills read.")
          .field("newFills", &R::new_fills, "Fills new to the journal.")
          .field("duplicates", &R::duplicates, "Fills it already has (a file imported twice adds nothing).")
          .field("trades", &R::trades, "Trades the new fills make.")
          .field("skipped", &R::skipped, "Rows left out.")
          .field("errors", &R::errors, "Rows that could not be read.")
          .field("warnings", &R::warnings, "What to know.")
          .field("preview", &R::preview, "The first trades.")
          .field("importId", &R::import_id, "The import (`journal.import_csv`).")
          .field("accountId", &R::account_id, "The account they went to.")
          .field("unknownSymbols", &R::unknown_symbols, "Symbols without a known point value (their P&L is in points).");
  return r;
}

const json::Record& json_decl(json::Tag<ImportInfo>) {
  using I = ImportInfo;
  // Here fills counts only what was added, unlike ImportResult, where it counts what was read. The
  // same file of 10 fills with 4 known gives fills 6 and duplicates 4.
  static const json::Record r = json::record<I>("ImportInfo", "An import done.")
                                    .field("id", &I::id, "Id.")
                                    .field("platform", &I::platform, "Platform.")
                                    .field("format", &I::format, "Format read.")
                                    .field("filename", &I::filename, "File name.")
                                    .field("accountId", &I::account_id, "Account it went to.")
                                    .field("createdAt", &I::created_at, "When.")
                                    .field("fills", &I::fills, "Fills added.")
                                    .field("duplicates", &I::duplicates, "Fills already in the journal.");
  return r;
}

namespace {
// The numbers a decimal holds: less than 2^96 either way.
const json::Value kDecimalLimit(79228162514264337593543950336.0);
}  // namespace

// The upper limit is exclusive because 2^96 is exact as a double while 2^96 - 1 is not and would
// round up to it; an inclusive limit would let 2^96 itself through. kDecimalLimit is a
// namespace-scope object set up at program start, so this must not be called from another source
// file's static initialiser, which may run first.
const json::Record& json_decl(json::Tag<LogTradeInput>) {
  using I = LogTradeInput;
  // Quantity and both prices must be above zero, but fees, stopPrice and targetPrice have no
  // bounds here, so code using them cannot assume a positive number. The times are only required
  // to be non-empty; their format is not checked at this stage.
  static const json::Record r =
      json::record<I>("LogTradeInput", "`journal.log_trade` input: a trade written by hand.")
          .field("account", &I::account, "Account: a journal account id, or a new account's name.")
          .min_length(1)
          .field("symbol", &I::symbol, "Contract (`NQZ6`, `MNQ`, `ES 12-26`, `QQQ`).")
          .min_length(1)
          .field("side", &I::side, "`buy` for a long.")
          .field("qty", &I::qty, "Quantity.")
          .exclusive_minimum(0)
          .states("exclusiveMaximum", kDecimalLimit)
          .field("entryPrice", &I::entry_price, "Entry price.")
          .exclusive_minimum(0)
          .states("exclusiveMaximum", kDecimalLimit)
          .field("entryTime", &I::entry_time, "Entry time (RFC 3339).")
          .min_length(1)
          .field("exitPrice", &I::exit_price, "Exit price.").defaulted()
          .exclusive_minimum(0)
          .states("exclusiveMaximum", kDecimalLimit)
          .field("exitTime", &I::exit_time, "Exit time.").defaulted()
          .min_length(1)
          .field("fees", &I::fees, "Fees.").defaulted()
          .field("stopPrice", &I::stop_price, "Planned stop.").defaulted()
          .field("targetPrice", &I::target_price, "Planned target.").defaulted()
          .field("setupId", &I::setup_id, "Setup id.").defaulted()
          .min_length(1)
          .field("notes", &I::notes, "Notes.").defaulted()
          .refuse_unknown();
  return r;
}

}  // namespace corvane::journal
