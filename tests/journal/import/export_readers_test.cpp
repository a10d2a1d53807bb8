// Each platform's export reader: the fills, fees and ids it reads, the rows it leaves out and
// its warnings; and parse_export's choice of reader.
#include <gtest/gtest.h>

#include "journal/import/export_readers.hpp"

namespace corvane::journal {
namespace {

// The zone for times that name none. On the November dates used here New York is five hours behind
// UTC, so 10:00 reads as 15:00 UTC.
const core::ExchangeTz kNy = *core::ExchangeTz::find("America/New_York");
const std::string kProjectX = "Id,ContractName,EnteredAt,ExitedAt,EntryPrice,ExitPrice,Fees,Commissions,PnL,Size,Type\n";
const std::string kNinja = "Instrument,Action,Quantity,Price,Time,ID,E/X,Commission\n";

// Dereferences the parse unchecked, so it is only for literals known to be numbers.
core::ExactDecimal dec(std::string_view text) { return *core::parse_decimal_text(text); }
std::optional<core::ExactDecimal> opt(std::string_view text) { return dec(text); }

// Each closed trade becomes two fills, with ":in" and ":out" added to its id. Fees and profit sit
// on the exit alone, so they count once. Of the seven rows one gives two fills, the open one gives
// one, and five are refused.
TEST(ExportReaders, ProjectXRoundTrips) {
  const std::string text = kProjectX +
                           "7,NQZ5,2025-11-03 10:00:00,2025-11-03 10:05:00,18000.00,18006.25,1.24,0.50,125.00,2,LONG\n"
                           "8,NQZ5,2025-11-03 11:00:00,,18010,,1.24,,,1,short\n"
                           "9,NQZ5,2025-11-03 12:00:00,2025-11-03 12:01:00,1,2,,,,1,Buy\n"
                           "10,NQZ5,2025-11-03 12:00:00,2025-11-03 12:01:00,1,2,,,,0,Long\n"
                           "11,NQZ5,,2025-11-03 12:01:00,1,2,,,,1,Long\n"
                           "12,,2025-11-03 12:00:00,2025-11-03 12:01:00,1,2,,,,1,Long\n"
                           "13,--,2025-11-03 12:00:00,2025-11-03 12:01:00,1,2,,,,1,Long\n";
  // The last argument only has to change the format's name here: false gives "ProjectX trades",
  // and true, used in the fees test, "TopstepX trades".
  const ReaderOutput out = read_projectx(text, kNy, false);
  EXPECT_EQ(out.format, "ProjectX trades");
  EXPECT_EQ(out.rows, 7U);
  ASSERT_EQ(out.fills.size(), 3U);
  const ParsedFill& in = out.fills[0];
  const ParsedFill& exit = out.fills[1];
  EXPECT_EQ(in.row_id, "7:in");
  EXPECT_EQ(in.side, core::Side::buy);
  EXPECT_EQ(in.qty, dec("2"));
  EXPECT_EQ(in.ts.to_rfc3339(), "2025-11-03T15:00:00+00:00");
  EXPECT_EQ(in.fee, std::nullopt);
  EXPECT_EQ(exit.row_id, "7:out");
  EXPECT_EQ(exit.side, core::Side::sell);
  EXPECT_EQ(exit.price, dec("18006.25"));
  // Fees and commissions are added up: 1.24 + 0.50.
  EXPECT_EQ(exit.fee, opt("1.74"));
  EXPECT_EQ(exit.platform_pnl, opt("125"));
  EXPECT_EQ(exit.line, 2U);
  EXPECT_EQ(exit.contract.root, "NQ");
  // The contract has a single year digit, and the 5 of NQZ5 is read as 2025.
  EXPECT_EQ(exit.contract.year, 2025);
  // The open short: one entry fill carrying the fees, not skipped.
  EXPECT_EQ(out.fills[2].row_id, "8:in");
  EXPECT_EQ(out.fills[2].side, core::Side::sell);
  EXPECT_EQ(out.fills[2].fee, opt("1.24"));
  const std::vector<RowError> want = {{4, "Type", "Type must be Long or Short"},
                                      {5, "Size", "Size must be a positive number"},
                                      {6, "EnteredAt", "no entry price or time"},
                                      {7, "ContractName", "no contract"},
                                      {8, "symbol", "cannot read the contract \"--\""}};
  // One error for each refused row, in file order. A contract cell that is empty is reported under
  // its column, while one with unreadable text is reported under "symbol".
  EXPECT_EQ(out.errors, want);
  // The open trade is not counted as skipped, though it has a warning of its own.
  EXPECT_EQ(out.skipped, 5U);
  EXPECT_EQ(out.warnings, (std::vector<std::string>{"1 trade had no exit yet and stays open.",
                                                   "5 rows could not be read and were left out."}));
}

// Two amounts are added, one alone stands for the fee, and with neither the fee is absent. Zero
// would claim that the trade was free, which the file does not say.
TEST(ExportReaders, ProjectXFees) {
  struct Case {
    std::string fees, commissions;
    std::optional<core::ExactDecimal> want;
  };
  const std::vector<Case> cases = {{"1.24", "0.50", opt("1.74")}, {"1.24", "", opt("1.24")},
                                   {"", "0.5", opt("0.5")},       {"", "", std::nullopt}};
  for (const auto& c : cases) {
    // These times have no seconds and still have to be read.
    const std::string text = kProjectX + "1,NQZ5,2025-11-03 10:00,2025-11-03 10:05,1,2," + c.fees + "," +
                             c.commissions + ",,1,Long\n";
    const ReaderOutput out = read_projectx(text, kNy, true);
    EXPECT_EQ(out.format, "TopstepX trades");
    ASSERT_EQ(out.fills.size(), 2U);
    EXPECT_EQ(out.fills[1].fee, c.want) << c.fees << "/" << c.commissions;
    EXPECT_TRUE(out.warnings.empty());
  }
}

// The last row is bad in several cells but gives only the Action error, so a row is reported at
// its first fault. "exit" in lower case is accepted, "Both" is not.
TEST(ExportReaders, NinjaTraderExecutions) {
  const std::string text =
      kNinja +
      "NQ 12-25,Buy,1,18000.25,11/3/2025 10:00:00 AM,abc,Entry,2.10\n"
      "NQ 12-25,Sell,1,18001,11/3/2025 10:01:00 AM,,exit,\n"
      "NQ 12-25,Sell,1,18001,11/3/2025 10:01:00 AM,,Both,\n"
      ",Sell,1,18001,11/3/2025 10:01:00 AM,,Exit,\n"
      "NQ 12-25,Hold,x,x,x,,Exit,\n";
  const ReaderOutput out = read_ninjatrader(text, kNy);
  EXPECT_EQ(out.format, "NinjaTrader executions");
  ASSERT_EQ(out.fills.size(), 2U);
  EXPECT_EQ(out.fills[0].row_id, "abc");
  EXPECT_EQ(out.fills[0].fee, opt("2.10"));
  EXPECT_EQ(out.fills[0].contract_text, "NQ 12-25");
  // An empty ID cell leaves the fill without an id; none is made up for it.
  EXPECT_EQ(out.fills[1].row_id, std::nullopt);
  EXPECT_EQ(out.fills[1].side, core::Side::sell);
  const std::vector<RowError> want = {{4, "E/X", "must be Entry or Exit"},
                                      {5, "Instrument", "no instrument"},
                                      {6, "Action", "must be a buy or a sell"}};
  EXPECT_EQ(out.errors, want);
  EXPECT_EQ(out.warnings, std::vector<std::string>{"3 rows could not be read and were left out."});
}

// The status decides whether a row is a fill, not the quantity: order 3 has 3 in filledQty but was
// cancelled, so it is left out. Both "Filled" and "fill" count as filled.
TEST(ExportReaders, TradovateOrders) {
  const std::string text =
      "orderId,B/S,Contract,Status,filledQty,Filled Qty,Quantity,avgPrice,Fill Time,commission\n"
      "1,Buy,MNQZ5,Filled,,,3,20000,11/03/2025 10:00:00,0.74\n"
      "2,Sell,MNQZ5,fill,3,,,20010,11/03/2025 10:05:00,\n"
      "3,Sell,MNQZ5,Canceled,3,,,20010,11/03/2025 10:05:00,\n"
      "4,Sell,MNQZ5,Working,3,,,20010,11/03/2025 10:05:00,\n";
  const ReaderOutput out = read_tradovate(text, kNy);
  EXPECT_EQ(out.format, "Tradovate orders");
  ASSERT_EQ(out.fills.size(), 2U);
  EXPECT_EQ(out.fills[0].qty, dec("3"));  // "Quantity" when both filled-quantity columns are empty
  EXPECT_EQ(out.fills[0].row_id, "1");
  EXPECT_EQ(out.fills[0].fee, opt("0.74"));
  // Unfilled orders are a normal part of this export, so they count as skipped and are named in a
  // warning, but are not errors.
  EXPECT_EQ(out.skipped, 2U);
  EXPECT_TRUE(out.errors.empty());
  EXPECT_EQ(out.warnings, std::vector<std::string>{"2 unfilled or cancelled orders were left out."});
  // The same warning for a single order, to check its singular wording.
  const ReaderOutput one = read_tradovate(
      "orderId,B/S,Contract,Status,filledQty,avgPrice,Fill Time\n1,Buy,MNQZ5,Canceled,1,1,11/03/2025 10:00\n", kNy);
  EXPECT_EQ(one.warnings, std::vector<std::string>{"1 unfilled or cancelled order was left out."});
}

// One row holds both sides of a trade, and whichever timestamp is earlier is the entry. Ids are
// built from the Pair ID, not the Position ID.
TEST(ExportReaders, TradovatePositionHistory) {
  const std::string text =
      "Position ID,Pair ID,orderId,Product,Paired Qty,Buy Price,Sell Price,P/L,Bought Timestamp,Sold Timestamp\n"
      "p1,pair1,9,NQZ5,1,18000,18010,$200.00,11/03/2025 10:00:00,11/03/2025 10:05:00\n"
      "p2,pair2,9,NQZ5,2,18000,18010,($400.00),11/03/2025 10:10:00,11/03/2025 10:05:00\n"
      "p3,,9,NQZ5,1,18000,18010,,11/03/2025 10:00:00,\n"
      "p4,,9,NQZ5,0,18000,18010,,11/03/2025 10:00:00,11/03/2025 10:05:00\n";
  const ReaderOutput out = read_tradovate(text, kNy);
  EXPECT_EQ(out.format, "Tradovate position history");  // despite its orderId column
  ASSERT_EQ(out.fills.size(), 4U);
  EXPECT_EQ(out.fills[0].row_id, "pair1:in");
  // The profit is the file's own figure and is not worked out from the prices; the dollar sign is
  // dropped, and parentheses make it negative, as in the second trade.
  EXPECT_EQ(out.fills[1].platform_pnl, opt("200"));
  EXPECT_EQ(out.fills[1].fee, std::nullopt);
  // Sold before bought: a short entered at the sell price, at the sold time.
  EXPECT_EQ(out.fills[2].side, core::Side::sell);
  EXPECT_EQ(out.fills[2].price, dec("18010"));
  EXPECT_EQ(out.fills[2].ts.to_rfc3339(), "2025-11-03T15:05:00+00:00");
  EXPECT_EQ(out.fills[3].side, core::Side::buy);
  EXPECT_EQ(out.fills[3].platform_pnl, opt("-400"));
  EXPECT_EQ(out.errors, (std::vector<RowError>{RowError{5, "Paired Qty", "quantity must be positive"}}));
  // One open position without a sold time and one row with quantity 0. They are counted together
  // but warned of separately, and only the second is an error.
  EXPECT_EQ(out.skipped, 2U);
  EXPECT_EQ(out.warnings, (std::vector<std::string>{"1 open position was left out.",
                                                   "1 row could not be read and was left out."}));
}

std::string rithmic_file(std::string_view header_extra, std::string_view rows) {
  std::string text =
      "Orders report\n"
      "Account: A1\n"
      "\n"
      "Completed Orders\n";
  text += "Account,Status,Remarks,Buy/Sell,Symbol,Avg Fill Price,Qty Filled,Order Number,Commission Fill Rate";
  text += header_extra;
  text += "\n";
  text += rows;
  // This section holds a filled order too, so reading past the end of the completed orders would
  // show up as an extra row and fill.
  text += "Working Orders\nAccount,Status,Remarks,Buy/Sell,Symbol,Avg Fill Price,Qty Filled\n"
          "A1,Filled,,B,NQZ5,1,1\n";
  return text;
}

// The commission is a rate per contract, so the fee is 0.25 * 4 = 1.00. The update time is taken
// over the create time: 10:00 in Chicago is 16:00 UTC, while the create time would give 14:00 UTC.
TEST(ExportReaders, RithmicCompletedOrders) {
  const std::string text = rithmic_file(",Update Time (CST),Create Time (EST)",
                                        "A1,Filled,,B,NQZ5,18000,4,o1,0.25,2025-11-03 10:00:00,2025-11-03 09:00:00\n"
                                        "A1,Cancelled,,S,NQZ5,,0,o2,0.25,2025-11-03 10:00:00,\n"
                                        "A1,Working,,S,NQZ5,,0,o3,0.25,2025-11-03 10:00:00,\n");
  const ReaderOutput out = read_rithmic(text, kNy);
  EXPECT_EQ(out.format, "R | Trader completed orders");
  EXPECT_EQ(out.rows, 3U);  // the section below is not read
  ASSERT_EQ(out.fills.size(), 1U);
  EXPECT_EQ(out.fills[0].ts.to_rfc3339(), "2025-11-03T16:00:00+00:00");  // Chicago, not New York
  EXPECT_EQ(out.fills[0].fee, opt("1.00"));
  EXPECT_EQ(out.fills[0].row_id, "o1");
  EXPECT_EQ(out.fills[0].line, 6U);
  // Cancelled and working orders share one count and one warning.
  EXPECT_EQ(out.warnings,
            std::vector<std::string>{"2 orders were not filled (cancelled or working) and left out."});
}

// The zone comes from the label of the column that is used. An unknown label, or none, falls back
// to the import's zone. If the update time is empty, the create time is read in its own zone.
TEST(ExportReaders, RithmicTimeColumns) {
  struct Case {
    std::string extra;
    // Starts with a comma, which is dropped when the row is built, since the fixed part of the row
    // already ends in one.
    std::string times;
    std::string want;
  };
  const std::vector<Case> cases = {
      {",Update Time (XYZ)", ",2025-11-03 10:00:00", "2025-11-03T15:00:00+00:00"},  // the import's zone
      {",Create Time (CST),Update Time", ",2025-11-03 10:00:00,", "2025-11-03T16:00:00+00:00"},
      {",Update Time (UTC),Create Time (CST)", ",2025-11-03 10:00:00,", "2025-11-03T10:00:00+00:00"},
      {",Update Time", ",2025-11-03 10:00:00", "2025-11-03T15:00:00+00:00"},
  };
  for (const auto& c : cases) {
    const ReaderOutput out = read_rithmic(rithmic_file(c.extra, "A1,Filled,,B,NQZ5,1,1,,," + c.times.substr(1) + "\n"), kNy);
    ASSERT_EQ(out.fills.size(), 1U) << c.extra;
    EXPECT_EQ(out.fills[0].ts.to_rfc3339(), c.want) << c.extra;
  }
}

// A header that lacks the needed columns is not taken as one. A complete header after 40 other
// lines is not found either, as the search covers only the start of the file; the result is no
// rows, not a failure.
TEST(ExportReaders, RithmicHeaderNotFound) {
  EXPECT_EQ(read_rithmic("title\nAccount,Status\n", kNy).rows, 0U);
  std::string late;
  for (int i = 0; i < 40; ++i) late += "x,y\n";
  late += "Account,Status,Remarks,Buy/Sell,Symbol,Avg Fill Price,Qty Filled\nA1,Filled,,B,NQZ5,1,1\n";
  EXPECT_EQ(read_rithmic(late, kNy).rows, 0U);
}

// Each format's numbers as its exporter writes them, and the rows no trade can be: a
// number that reads two ways, a size that is not a whole number of contracts within the
// bound, a price not above zero or beyond the contract's bound. The other rows import.
TEST(ExportReaders, NumbersAsTheExporterWritesThemAndRowsNoTradeCanBe) {
  // A European NinjaTrader export: decimal commas, so each number cell is quoted.
  const std::string european =
      kNinja +
      "NQ 12-25,Buy,1,\"21012,25\",11/3/2025 10:00:00 AM,a,Entry,\"2,10\"\n"
      "NQ 12-25,Sell,1,\"21.013,50\",11/3/2025 10:01:00 AM,b,Exit,\"1.234\"\n";
  // The first price has two digits after its comma, which no thousands group has, and the second
  // uses both marks with the comma last. Either shows a decimal comma, and that then settles cells
  // such as 1.234.
  const ReaderOutput eu = read_ninjatrader(european, kNy);
  ASSERT_EQ(eu.fills.size(), 2U);
  EXPECT_TRUE(eu.errors.empty());
  EXPECT_EQ(eu.fills[0].price, dec("21012.25"));  // never 2,101,225
  EXPECT_EQ(eu.fills[0].fee, opt("2.10"));
  EXPECT_EQ(eu.fills[1].price, dec("21013.50"));
  EXPECT_EQ(eu.fills[1].fee, opt("1234"));  // the file's comma decides 1.234

  // A file that shows no decimal mark cannot tell what 1,234 is.
  const std::string silent =
      kNinja +
      "NQ 12-25,Buy,1,21012,11/3/2025 10:00:00 AM,a,Entry,\"1,234\"\n"
      "NQ 12-25,Sell,1,21013,11/3/2025 10:01:00 AM,b,Exit,\n";
  const ReaderOutput unsure = read_ninjatrader(silent, kNy);
  // The doubt costs only the row with the unclear number. The second row has an empty commission
  // and still imports.
  ASSERT_EQ(unsure.fills.size(), 1U);
  EXPECT_EQ(unsure.errors, (std::vector<RowError>{{2, "Commission",
                                                  "\"1,234\" reads as 1234 or as 1.234, and the file's other "
                                                  "numbers do not show which"}}));

  // Tradovate's accounting losses, and sizes and prices no trade has.
  const std::string positions =
      "Position ID,Pair ID,Product,Paired Qty,Buy Price,Sell Price,P/L,Bought Timestamp,Sold Timestamp\n"
      "p1,a,NQZ5,1,18000.25,17999.75,$(10.00),11/03/2025 10:00:00,11/03/2025 10:05:00\n"
      "p2,b,NQZ5,100000000000000000000,18000.25,18001,$20.00,11/03/2025 10:00:00,11/03/2025 10:05:00\n"
      "p3,c,NQZ5,1.5,18000.25,18001,$15.00,11/03/2025 10:00:00,11/03/2025 10:05:00\n"
      "p4,d,NQZ5,1,1e15,18001,$5.00,11/03/2025 10:00:00,11/03/2025 10:05:00\n"
      "p5,e,NQZ5,1,18000.25,-5,$5.00,11/03/2025 10:00:00,11/03/2025 10:05:00\n"
      "p6,f,NQZ5,10000,18000.25,18000.50,$5.00,11/03/2025 10:00:00,11/03/2025 10:05:00\n"
      "p7,g,NQZ5,10001,18000.25,18000.50,$5.00,11/03/2025 10:00:00,11/03/2025 10:05:00\n";
  const ReaderOutput out = read_tradovate(positions, kNy);
  ASSERT_EQ(out.fills.size(), 4U);  // p1 and p6
  // A minus written as parentheses after the dollar sign, $(10.00), is read like the form with the
  // sign inside.
  EXPECT_EQ(out.fills[1].platform_pnl, opt("-10.00"));
  // The limit is inclusive: 10000 contracts import and 10001 do not.
  EXPECT_EQ(out.fills[3].qty, dec("10000"));
  const std::vector<RowError> want = {
      {3, "Paired Qty", "must be at most 10000 contracts (the most one order may hold)"},
      {4, "Paired Qty", "must be a whole number of contracts"},
      {5, "Buy Price", "must be at most 250000000 for NQ"},
      {6, "Sell Price", "must be above zero"},
      {8, "Paired Qty", "must be at most 10000 contracts (the most one order may hold)"},
  };
  EXPECT_EQ(out.errors, want);
  EXPECT_EQ(out.skipped, 5U);
  EXPECT_EQ(out.warnings.back(), "5 rows could not be read and were left out.");
  // The trader's largest order is the bound when a limit sets one.
  const ReaderOutput limited = read_tradovate(positions, kNy, ImportBounds{2});
  EXPECT_EQ(limited.fills.size(), 2U);
  EXPECT_EQ(limited.errors[0], (RowError{3, "Paired Qty", "must be at most 2 contracts (the most one order may hold)"}));

  // ProjectX: a zero entry price is refused, an unknown root's bound is a billion cents.
  const std::string projectx = kProjectX +
                               "1,NQZ5,2025-11-03 10:00,2025-11-03 10:05,0,2,,,,1,Long\n"
                               "2,ZZZZ,2025-11-03 10:00,2025-11-03 10:05,10000000.01,2,,,,1,Long\n"
                               "3,NQZ5,2025-11-03 10:00,2025-11-03 10:05,18000,18001.25,,,$(12.50),1,Long\n";
  const ReaderOutput px = read_projectx(projectx, kNy, false);
  EXPECT_EQ(px.errors, (std::vector<RowError>{{2, "EntryPrice", "must be above zero"},
                                              {3, "EntryPrice", "must be at most 10000000 for ZZZZ"}}));
  // Only the last row imports; its profit is on the exit, the second fill.
  ASSERT_EQ(px.fills.size(), 2U);
  EXPECT_EQ(px.fills[1].platform_pnl, opt("-12.50"));
}

// The reader is chosen by the header. A TopstepX file may be read as ProjectX on request, but a
// ProjectX file asked for as TopstepX is refused, because its columns contradict the request.
TEST(ExportReaders, ParseExportChoosesTheReader) {
  const std::string projectx = kProjectX + "1,NQZ5,2025-11-03 10:00,2025-11-03 10:05,1,2,,,,1,Long\n";
  const std::string topstepx =
      "Id,ContractName,EnteredAt,ExitedAt,EntryPrice,ExitPrice,Size,Type,TradeDay\n"
      "1,NQZ5,2025-11-03 10:00,2025-11-03 10:05,1,2,1,Long,2025-11-03\n";
  // There is no price or quantity column, yet the export still has to be accepted as Tradovate's.
  const std::string tradovate = "orderId,B/S,Contract,Status,Fill Time\n1,Buy,NQZ5,Filled,11/03/2025 10:00\n";
  struct Case {
    std::string name;
    std::string text;
    // None leaves the choice to the file's columns. Apex has no format of its own here: the result
    // names the platform whose columns were found.
    std::optional<Platform> requested;
    std::optional<Platform> platform;  // none: refused with `message`
    std::string message;
  };
  const std::vector<Case> cases = {
      {"detected", projectx, std::nullopt, Platform::projectx, ""},
      {"topstepx read as projectx", topstepx, Platform::projectx, Platform::projectx, ""},
      {"topstepx detected", topstepx, std::nullopt, Platform::topstepx, ""},
      {"apex reads the file's own", tradovate, Platform::apex, Platform::tradovate, ""},
      {"not topstepx", projectx, Platform::topstepx, std::nullopt,
       "this is not a TopstepX export: its columns are ProjectX's"},
      {"unknown columns", "a,b\n1,2\n", std::nullopt, std::nullopt,
       "this file's columns match no export the journal reads (ProjectX, TopstepX, NinjaTrader, Tradovate, R | "
       "Trader)"},
      {"blank", " \n\t\n", std::nullopt, std::nullopt, "the file has no rows"},
      {"header alone", kProjectX, std::nullopt, std::nullopt, "the file has no rows"},
  };
  for (const auto& c : cases) {
    // A refusal carries the message meant for the trader, so the cases compare its full text.
    const auto got = parse_export(c.text, c.requested, kNy);
    if (c.platform) {
      ASSERT_TRUE(got) << c.name << ": " << got.error();
      EXPECT_EQ(got->platform, *c.platform) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error(), c.message) << c.name;
    }
  }
  // The requested platform also decides the format's name, even though the columns are TopstepX's.
  EXPECT_EQ(parse_export(topstepx, Platform::projectx, kNy)->format, "ProjectX trades");
}

}  // namespace
}  // namespace corvane::journal
