#pragma once
// The journal's own message texts, in one place.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::journal::msg {

inline constexpr std::string_view kBreakevenBand = "the breakeven band is 0 or more";
inline constexpr std::string_view kSessionShape = "a session has a name and HH:MM start and end";
// "session {name}: {zone} is not an IANA time zone (Europe/London, America/New_York, Asia/Tokyo)"
std::string session_zone_unknown(std::string_view name, std::string_view zone);
inline constexpr std::string_view kRatingRange = "a rating is 1 to 5";
inline constexpr std::string_view kDrawingsTooLarge = "a trade's drawings are 1 MB at most";
inline constexpr std::string_view kTagNameLength = "a tag name is 1 to 50 characters";
inline constexpr std::string_view kNoSuchTag = "no such tag";
inline constexpr std::string_view kSetupNeedsName = "a setup needs a name";
inline constexpr std::string_view kFilterNeedsName = "a filter needs a name";
// "no trade {id}", "no setup {id}", "no tag {id}", "a tag {name} exists"
std::string no_trade(std::string_view id);
std::string no_setup(std::string_view id);
std::string no_tag(std::string_view id);
std::string tag_exists(std::string_view name);
inline constexpr std::string_view kAttachmentDate = "the date is YYYY-MM-DD";
inline constexpr std::string_view kBarsTimedOut = "no 1-minute bars within 10 s";
inline constexpr std::string_view kNoSavedPrints = "this runtime keeps no saved prints";
inline constexpr std::string_view kPrintsTimedOut = "the saved prints were not read within 10 s";
inline constexpr std::string_view kFillLeftOut = "journal: fill left out";
inline constexpr std::string_view kSplitNotStored = "a reversing fill could not be split";
inline constexpr std::string_view kAttachmentsOff = "journal: attachments are off; their folder could not be opened";
inline constexpr std::string_view kOrderChangeNotKept = "journal: an order change was not kept";
inline constexpr std::string_view kFillNotKept = "journal: a fill was not kept";
inline constexpr std::string_view kFillsNotKept = "journal: fills not kept";
inline constexpr std::string_view kOrdersNotKept = "journal: orders not kept";
inline constexpr std::string_view kNoFillsYet = "journal: no fills yet";
inline constexpr std::string_view kNoOrdersYet = "journal: no orders yet";
inline constexpr std::string_view kExcursionNotKept = "journal: the trade's MAE/MFE was not kept";
inline constexpr std::string_view kListLabel = "These trades";
inline constexpr std::string_view kDefaultChecklistId = "pre-market";
inline constexpr std::string_view kDefaultChecklistText = "Pre-market check";

// ---- Trades logged by hand and the Trash ----
inline constexpr std::string_view kEntryNotTime = "the entry time is not a time";
inline constexpr std::string_view kExitNotTime = "the exit time is not a time";
inline constexpr std::string_view kQtyPricePositive = "quantity and price must be positive";
inline constexpr std::string_view kExitNeedsBoth = "an exit needs both its price and its time";
inline constexpr std::string_view kExitBeforeEntry = "the exit is before the entry";
inline constexpr std::string_view kNameTheAccount = "name the account";
inline constexpr std::string_view kConnectionAccount =
    "a connection's account gets its trades from the connection; log into an account of its own";
inline constexpr std::string_view kBadQuantity = "bad quantity";
inline constexpr std::string_view kBadEntryPrice = "bad entry price";
inline constexpr std::string_view kBadExitPrice = "bad exit price";
inline constexpr std::string_view kJoinedOpenTrade = "the trade joined another one open on that account and contract";
// "the trade joined another one on that account and contract: {id}, now {n} executions"
std::string joined_trade(std::string_view trade_id, std::uint32_t executions);
inline constexpr std::string_view kConnectionTrade =
    "this trade is the connection's own record of its fills and cannot be deleted";
// ---- Journal days, files and search ----
inline constexpr std::string_view kFilesNeedDataDir = "files need a data directory";
inline constexpr std::string_view kImagesAndPdfsOnly = "images and PDFs only";
inline constexpr std::string_view kNotBase64 = "the data is not base64";
inline constexpr std::string_view kFileTooLarge = "a file is 10 MB at most";
inline constexpr std::string_view kTradeOrDate = "give a trade or a date";
inline constexpr std::string_view kSearchTooShort = "search for two letters or more";
// "no file {id}"
std::string no_file(std::string_view id);
// "cannot read {symbol}"
std::string cannot_read(std::string_view symbol);
// "no trade {id} in the Trash"
std::string not_in_trash(std::string_view trade_id);
// Export rows that cannot be read.
inline constexpr std::string_view kCellNotSide = "must be a buy or a sell";
inline constexpr std::string_view kCellNotPositive = "must be a positive number";
inline constexpr std::string_view kCellNotNumber = "must be a number";
inline constexpr std::string_view kCellNotTime = "must be a date and time";
// "cannot read the contract \"{text}\"" with '"' and '\\' in the text escaped
std::string cannot_read_contract(std::string_view text);
inline constexpr std::string_view kNoContract = "no contract";
inline constexpr std::string_view kTypeLongShort = "Type must be Long or Short";
inline constexpr std::string_view kSizePositive = "Size must be a positive number";
inline constexpr std::string_view kNoEntry = "no entry price or time";
inline constexpr std::string_view kNoInstrument = "no instrument";
inline constexpr std::string_view kEntryOrExit = "must be Entry or Exit";
inline constexpr std::string_view kQuantityPositive = "quantity must be positive";
inline constexpr std::string_view kNoSymbol = "no symbol";
// "\"1,234\" reads as 1234 or as 1.234, and the file's other numbers do not show which"
std::string number_two_ways(std::string_view cell, std::string_view as_point, std::string_view as_comma);
// Sizes and prices no trade can have: "must be a whole number of contracts", "must be at
// most 10000 contracts (the most one order may hold)", "must be above zero", "must be at
// most 250000000 for NQ".
inline constexpr std::string_view kNotWholeContracts = "must be a whole number of contracts";
std::string above_max_contracts(std::uint64_t max);
inline constexpr std::string_view kPriceNotPositive = "must be above zero";
std::string above_price_bound(std::string_view bound, std::string_view root);
// The readers' summaries: "1 trade had no exit yet and stays open.", "2 unfilled or cancelled
// orders were left out.", "1 open position was left out.", "3 orders were not filled
// (cancelled or working) and left out.", "2 rows could not be read and were left out."
std::string trades_without_exit(std::uint64_t n);
std::string unfilled_orders_left_out(std::uint64_t n);
std::string open_positions_left_out(std::uint64_t n);
std::string orders_not_filled(std::uint64_t n);
std::string rows_not_read(std::uint64_t n);
// Whole files that cannot be read.
inline constexpr std::string_view kFileHasNoRows = "the file has no rows";
inline constexpr std::string_view kNoKnownExport =
    "this file's columns match no export the journal reads (ProjectX, TopstepX, NinjaTrader, Tradovate, R | Trader)";
// "this is not a {requested} export: its columns are {read}'s"
std::string not_that_export(std::string_view requested, std::string_view read);
// "unknown time zone {text}", "no account {id}"
std::string unknown_time_zone(std::string_view text);
std::string no_account(std::string_view id);
inline constexpr std::string_view kImportIntoConnection =
    "a connection's account gets its trades from the connection; import into an account of its own";
// "{A, B} has|have no known point value: P&L is counted at $1 a point."
std::string no_point_value(const std::vector<std::string>& roots);

}  // namespace corvane::journal::msg
