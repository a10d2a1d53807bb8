// What every export reader shares: detection by columns, the table, the cell readers and the
// row errors.
#include <gtest/gtest.h>

#include "journal/import/import_reading.hpp"

namespace corvane::journal {
namespace {

// The header constants end without a line break, so a test can add columns or rows behind them:
// appending ",TradeDay" to this one turns projectx into topstepx.
const std::string kProjectX = "Id,ContractName,EnteredAt,ExitedAt,EntryPrice,ExitPrice,Fees,PnL,Size,Type";
const std::string kRithmic = "Account,Status,Remarks,Buy/Sell,Symbol,Avg Fill Price,Qty Filled";
const std::string kNinja = "Instrument,Action,Quantity,Price,Time,ID,E/X";

std::string lines_before(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "Report title line\n";
  return out;
}

TEST(ImportReading, DetectsByColumns) {
  struct Case {
    std::string name;
    std::string text;
    std::optional<Platform> want;
  };
  // Extra columns do no harm, but a missing one rules the platform out: the third case lacks Fees,
  // PnL and Type. In the rithmic case the NinjaTrader header comes first in the text and still
  // loses, so the order of the lines does not decide. A Tradovate orders report needs a time
  // column, under either of its two names.
  const std::vector<Case> cases = {
      {"projectx", kProjectX + "\n1,NQZ5\n", Platform::projectx},
      {"projectx and TradeDay", kProjectX + ",TradeDay\n", Platform::topstepx},
      {"a listed column missing", "Id,ContractName,EnteredAt,ExitedAt,EntryPrice,ExitPrice,Size\n", std::nullopt},
      {"other names, case and punctuation", "instrument,ACTION,quantity,price,time,id,e / x,Extra\n",
       Platform::ninjatrader},
      {"rithmic beats ninjatrader", kNinja + "\n" + kRithmic + "\n", Platform::rithmic},
      {"tradovate positions", "Position ID,Buy Price,Sell Price,P/L\n", Platform::tradovate},
      {"tradovate orders, Fill Time", "orderId,B/S,Contract,Status,Fill_Time\n", Platform::tradovate},
      {"tradovate orders, Timestamp", "orderId,B/S,Contract,Status,Timestamp\n", Platform::tradovate},
      {"tradovate orders without a time", "orderId,B/S,Contract,Status\n", std::nullopt},
      {"header on line 40 after titles", lines_before(39) + kProjectX + "\n", Platform::projectx},
      {"header on line 41 unseen", lines_before(40) + kProjectX + "\n", std::nullopt},
      {"blank lines do not stop it", "\n\n   \n" + kNinja + "\n", Platform::ninjatrader},
      {"nothing known", "a,b,c\n1,2,3\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_platform(c.text), c.want) << c.name;
}

TEST(ImportReading, ByteOrderMarkKeepsLines) {
  // The three bytes of the mark sit directly before "Id". Left in place they would become part of
  // the first column's name. Stripping must not remove a line either, or the row's number would no
  // longer be 2.
  const std::string text = "\xEF\xBB\xBF" + kProjectX + "\n1,NQZ5\n";
  const std::string_view stripped = strip_byte_order_mark(text);
  EXPECT_EQ(detect_platform(stripped), Platform::projectx);
  const ImportTable table = read_headed_table(stripped);
  ASSERT_EQ(table.rows.size(), 1U);
  EXPECT_EQ(table.rows[0].line, 2U);
  EXPECT_EQ(table.header.front(), "Id");
  // A text that holds nothing but the mark comes back unchanged, not empty.
  EXPECT_EQ(strip_byte_order_mark("\xEF\xBB\xBF"), "\xEF\xBB\xBF");
}

TEST(ImportReading, ColumnNamesNormalise) {
  // Case, spaces and underscores all drop out, so the four spellings share one key.
  for (std::string_view name : {"fill time", "Fill_Time", "FILL TIME", " Fill Time "}) {
    EXPECT_EQ(normalize_column_name(name), "filltime") << name;
  }
  EXPECT_EQ(normalize_column_name("B/S"), "bs");
  EXPECT_EQ(normalize_column_name("Avg. Buy"), "avgbuy");
  // Only the brackets go, the zone's letters stay. Such a header is therefore a different key from
  // a plain "Update Time".
  EXPECT_EQ(normalize_column_name("Update Time (CDT)"), "updatetimecdt");
}

TEST(ImportReading, TableRows) {
  const std::string text =
      "\n"
      "Side,Price,Price,Note\n"
      "Buy,1,2,x\n"
      "\n"
      "Sell,3,,\n"
      "Buy\n";
  const ImportTable table = read_headed_table(text);
  // The header keeps the names as written, duplicates included, while the cells below are keyed by
  // the normalised name.
  EXPECT_EQ(table.header, (std::vector<std::string>{"Side", "Price", "Price", "Note"}));
  ASSERT_EQ(table.rows.size(), 3U);  // the blank line is no row
  EXPECT_EQ(table.rows[0].line, 3U);
  EXPECT_EQ(table.rows[0].cells.at("price"), "2");  // the later non-empty duplicate
  EXPECT_EQ(table.rows[1].line, 5U);
  EXPECT_EQ(table.rows[1].cells.at("price"), "3");  // the later one empty: the earlier's
  EXPECT_EQ(table.rows[2].cells.at("price"), "");  // a short row's missing cells
  EXPECT_EQ(table.rows[2].cells.at("note"), "");

  // The header line is counted from 1. With true the table ends before the one-cell line "Totals",
  // which leaves the row 1,2. With false the three lines after the header are all rows. A header
  // line past the end gives an empty table.
  const std::string sectioned = "Title\nA,B\n1,2\nTotals\n3,4\n";
  EXPECT_EQ(read_table(sectioned, 2, true).rows.size(), 1U);
  EXPECT_EQ(read_table(sectioned, 2, false).rows.size(), 3U);
  EXPECT_TRUE(read_table(sectioned, 9, false).header.empty());
  EXPECT_TRUE(read_headed_table("").rows.empty());
}

TEST(ImportReading, RowCellTriesAliasesInOrder) {
  ImportRow row;
  // The keys are given already normalised, as the lookup expects them. The first alias finds only
  // blanks, which counts as empty, so the second is tried and its text comes back trimmed.
  row.cells = {{"filltime", "  "}, {"timestamp", " 10:00 "}};
  EXPECT_EQ(row_cell(row, {"Time", {"Fill Time", "Timestamp"}}), "10:00");
  EXPECT_EQ(row_cell(row, {"Time", {"Nope"}}), std::nullopt);
}

TEST(ImportReading, Amounts) {
  struct Case {
    std::optional<std::string> cell;
    std::optional<std::string> want;  // the decimal's text
  };
  // Brackets negate what they hold, so (-5) becomes 5. A percent sign is dropped without dividing
  // by 100. No cell here reads two ways, because the unknown mark passed below would have such a
  // cell refused.
  const std::vector<Case> cases = {
      {"$1,234.50", "1234.50"}, {"(1,234.50)", "-1234.50"}, {"(12.5)", "-12.5"}, {"(-5)", "5"},
      {"12%", "12"},            {"1.5e3", "1500"},          {" -2 ", "-2"},     {"$", std::nullopt},
      {"1.2.3", std::nullopt},  {"", std::nullopt},         {std::nullopt, std::nullopt},
      {"abc", std::nullopt},    {"(", std::nullopt},        {"1_000", std::nullopt},
  };
  for (const auto& c : cases) {
    // The result has two layers: the outer one is false when the cell is refused, the inner one is
    // empty when the cell holds no number. Text such as "abc" is not refused, it is simply no
    // number.
    const auto got = read_amount(c.cell, DecimalMark::unknown);
    ASSERT_TRUE(got) << c.cell.value_or("<none>");
    ASSERT_EQ(got->has_value(), c.want.has_value()) << c.cell.value_or("<none>");
    if (*got) {
      EXPECT_TRUE((*got)->identical(*core::parse_decimal_text(*c.want))) << *c.cell;
    }
  }
}

TEST(ImportReading, AGuardedCellReadsAsItsText) {
  ImportRow row;
  // The leading quote goes only where a formula character such as = or - follows it. Blanks around
  // the cell are trimmed first, so " '-5 " gives -5.
  row.cells = {{"notes", "'=HYPERLINK(\"x\")"}, {"price", " '-5 "}, {"name", "'quoted"}};
  EXPECT_EQ(row_cell(row, {"Notes", {"Notes"}}), "=HYPERLINK(\"x\")");
  EXPECT_EQ(row_cell(row, {"Price", {"Price"}}), "-5");
  EXPECT_EQ(row_cell(row, {"Name", {"Name"}}), "'quoted");  // no formula behind it: kept
}

TEST(ImportReading, SidesAndStatuses) {
  // Words match whole, after trimming and without regard to case, so "buys" is no side although it
  // starts with "buy".
  for (std::string_view s : {"b", "BUY", " Bot ", "bought"}) EXPECT_EQ(parse_side(std::string(s)), core::Side::buy) << s;
  for (std::string_view s : {"S", "sell", "SLD", "Sold"}) EXPECT_EQ(parse_side(std::string(s)), core::Side::sell) << s;
  for (std::string_view s : {"", "long", "buys"}) EXPECT_EQ(parse_side(std::string(s)), std::nullopt) << s;
  EXPECT_EQ(parse_side(std::nullopt), std::nullopt);
  EXPECT_TRUE(is_filled_status(std::string(" Filled ")));
  EXPECT_TRUE(is_filled_status(std::string("FILL")));
  EXPECT_FALSE(is_filled_status(std::string("Canceled")));
  EXPECT_FALSE(is_filled_status(std::nullopt));
}

TEST(ImportReading, Times) {
  const auto ny = *core::ExchangeTz::find("America/New_York");
  const auto tokyo = *core::ExchangeTz::find("Asia/Tokyo");
  struct Case {
    std::string cell;
    core::ExchangeTz zone;
    std::optional<std::string> want;  // RFC 3339 in UTC
  };
  // Slashed dates are month first. An offset in the cell overrides the zone: 14:30 at -05:00 is
  // 19:30 UTC, while Tokyo time would have given 05:30. On 11/03/2024 the time 01:30 happens at
  // 05:30 and again at 06:30 UTC, and the first is taken. A date alone means midnight in the zone.
  // Two-digit years are read in the slashed form but not in the dashed one.
  const std::vector<Case> cases = {
      {"3/5/2024 2:30 PM", ny, "2024-03-05T19:30:00+00:00"},
      {"3/5/2024 2:30 pm", ny, "2024-03-05T19:30:00+00:00"},
      {"03/05/2024 12:05:07 AM", ny, "2024-03-05T05:05:07+00:00"},
      {"2024-03-05T14:30:00-05:00", tokyo, "2024-03-05T19:30:00+00:00"},
      {"2024-03-05 19:30:00.25Z", tokyo, "2024-03-05T19:30:00.250+00:00"},
      {"03/05/2024 14:30:00 -05:00", tokyo, "2024-03-05T19:30:00+00:00"},
      {"2024-03-05 14:30:00 +01:00", ny, "2024-03-05T13:30:00+00:00"},
      {"2024-03-05 14:30:00.123456789", ny, "2024-03-05T19:30:00.123456789+00:00"},
      {"2024-03-05 14:30", ny, "2024-03-05T19:30:00+00:00"},
      {"3/5/24 14:30:01", ny, "2024-03-05T19:30:01+00:00"},
      {"11/03/2024 01:30", ny, "2024-11-03T05:30:00+00:00"},  // the repeated hour: the earlier
      {"03/10/2024 02:30", ny, std::nullopt},                 // the skipped hour
      {"2024-03-05", ny, "2024-03-05T05:00:00+00:00"},
      {"2/30/2024 10:00", ny, std::nullopt},
      {"2024-03-05 25:00", ny, std::nullopt},
      {"yesterday", ny, std::nullopt},
      {"1000-01-01 10:00", ny, std::nullopt},  // outside the nanosecond range
      {"24-03-05 10:00", ny, std::nullopt},
      {"  ", ny, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parse_import_time(c.cell, c.zone);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.cell;
    if (got) {
      EXPECT_EQ(got->to_rfc3339(), *c.want) << c.cell;
    }
  }
}

TEST(ImportReading, FillColumnsReportTheFirstFault) {
  const auto ny = *core::ExchangeTz::find("America/New_York");
  // The first text is the column name that a RowError reports, the list holds the headers to look
  // for. "B/S" is looked up as "bs", the key used in the rows below.
  const ColumnAliases side{"B/S", {"B/S"}}, qty{"Qty", {"Qty"}}, price{"Price", {"Price"}}, time{"Time", {"Time"}};
  struct Case {
    std::string b, q, p, t;
    std::optional<RowError> want;
  };
  // In the first case all four cells are bad but only B/S is reported: the columns are checked in
  // the order side, quantity, price, time, and the first fault ends the row.
  const std::vector<Case> cases = {
      {"x", "0", "x", "x", RowError{7, "B/S", "must be a buy or a sell"}},
      {"Buy", "0", "1", "2024-03-05", RowError{7, "Qty", "must be a positive number"}},
      {"Buy", "-2", "1", "2024-03-05", RowError{7, "Qty", "must be a positive number"}},
      {"Buy", "2", "", "2024-03-05", RowError{7, "Price", "must be a number"}},
      {"Buy", "2", "1", "soon", RowError{7, "Time", "must be a date and time"}},
      {"Buy", "1,000", "1", "2024-03-05",
       RowError{7, "Qty", "\"1,000\" reads as 1000 or as 1.000, and the file's other numbers do not show which"}},
      {"Sell", "2", "-2", "2024-03-05", std::nullopt},  // the price's bounds are the contract's, checked later
  };
  for (const auto& c : cases) {
    ImportRow row;
    row.cells = {{"bs", c.b}, {"qty", c.q}, {"price", c.p}, {"time", c.t}};
    // A new collector for each case keeps the counts apart, so one bad row means exactly one error
    // and one skipped row.
    ParseCollector out;
    const auto got = read_fill_columns(row, 7, side, qty, price, time, ny, DecimalMark::unknown, out);
    if (c.want) {
      EXPECT_FALSE(got);
      EXPECT_EQ(out.errors, std::vector<RowError>{*c.want});
      EXPECT_EQ(out.skipped, 1U);
    } else {
      ASSERT_TRUE(got);
      // Only the last case expects a fill, so its price can be written out here.
      EXPECT_EQ(got->price, core::ExactDecimal(-2));
      EXPECT_TRUE(out.errors.empty());
    }
  }
}

TEST(ImportReading, ContractThatCannotBeRead) {
  ParseCollector out;
  EXPECT_FALSE(read_contract("  ", core::Timestamp{0}, 3, out));
  // The raw string is two characters, a quote and a backslash. The message escapes both, so the
  // cell's end stays visible inside the quotes.
  EXPECT_FALSE(read_contract(R"("\)", core::Timestamp{0}, 4, out));
  ASSERT_EQ(out.errors.size(), 2U);
  EXPECT_EQ(out.errors[0], (RowError{3, "symbol", "cannot read the contract \"  \""}));
  EXPECT_EQ(out.errors[1].message, R"(cannot read the contract "\"\\")");
  EXPECT_TRUE(read_contract("NQZ5", core::Timestamp{0}, 5, out));
}

}  // namespace
}  // namespace corvane::journal
