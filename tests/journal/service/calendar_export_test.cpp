// The P&L calendar and the CSV export over a journal service on a temporary database:
// default ranges, journaled days without trades, unreviewed counts, the journaling
// streak; the export's header, quoting and value forms.
#include <gtest/gtest.h>

#include "core/csv.hpp"

#include "journal/service/trade_csv.hpp"
#include "journal/journal_fills_fixture.hpp"
#include "journal/journal_store_fixture.hpp"

namespace corvane::journal {
namespace {

using namespace testing;

// The tests here write day rows through repo() before they call open(), so the service meets them
// as rows already stored.
class CalendarExportTest : public JournalStoreFixture {};

// The parse result is dereferenced unchecked, so text has to be a valid timestamp; the integer
// division drops a fraction of a second.
std::int64_t second_of(const char* text) { return core::Timestamp::parse(text)->ns / 1'000'000'000; }

// One NQ round trip a day, entered at 14:00 UTC (the same CME session date).
std::vector<JournalFill> days_trades(std::initializer_list<const char*> dates) {
  std::vector<JournalFill> out;
  for (const char* d : dates) {
    // The joined string is a temporary that lives until the whole statement ends, so its c_str()
    // stays valid during the call.
    const std::int64_t s = second_of((std::string(d) + "T14:00:00Z").c_str());
    // The fill ids carry the date ("b2026-10-05", "s2026-10-05"), which keeps them distinct across
    // days. The sell a minute later has the same quantity, so the position is flat again and each
    // date yields one trade.
    out.push_back(buy(std::string("b") + d, "1", "18000", s));
    out.push_back(sell(std::string("s") + d, "1", "18001", s + 60));
  }
  return out;
}

TEST_F(CalendarExportTest, RangesDaysAndTheStreak) {
  // Four kinds of day: the 6th and 8th also get trades below, the 20th has an entry but no trades,
  // and 2 November lies outside the month asked for.
  ASSERT_TRUE(repo().save_day("2026-10-06", "tuesday", std::nullopt));
  ASSERT_TRUE(repo().save_day("2026-10-08", "thursday", std::nullopt));
  ASSERT_TRUE(repo().save_day("2026-10-20", "no trades", std::nullopt));
  ASSERT_TRUE(repo().save_day("2026-11-02", "next month", std::nullopt));
  auto service = open();
  ASSERT_TRUE(service->store_new_fills(days_trades({"2026-10-05", "2026-10-06", "2026-10-08", "2026-10-12"}),
                                       FillStoreKind::fills));
  const core::CalendarDate friday{2026, 10, 9};

  // With no dates given, the range is the whole month holding the passed today, so it runs past
  // the 9th to the 31st.
  const CalendarOutput month = service->get_calendar({}, friday);
  EXPECT_EQ(month.from, (core::CalendarDate{2026, 10, 1}));
  EXPECT_EQ(month.to, (core::CalendarDate{2026, 10, 31}));
  std::vector<std::string> keys;
  for (const auto& d : month.days) keys.push_back(d.stats.key);
  // The list joins traded days and journaled days in date order. The 20th is there for its entry
  // alone, and the 5th and 12th for their trades alone.
  EXPECT_EQ(keys, (std::vector<std::string>{"2026-10-05", "2026-10-06", "2026-10-08", "2026-10-12", "2026-10-20"}));
  EXPECT_EQ(month.days[0].stats.label, "Mon 5 Oct");
  EXPECT_EQ(month.days[0].unreviewed, 1u);
  EXPECT_FALSE(month.days[0].journaled);
  EXPECT_TRUE(month.days[4].journaled);
  EXPECT_EQ(month.days[4].stats.n, 0u);
  EXPECT_EQ(month.days[4].unreviewed, 0u);
  EXPECT_EQ(month.total.n, 4u);
  EXPECT_EQ(month.total.key, "range");
  // Monday, Tuesday, Thursday traded, Tuesday and Thursday journaled; the 12th is after today.
  EXPECT_EQ(month.journal_streak, 2u);

  // A start without an end runs to the end of the start's own month: 3 December gives 31 December
  // although today is in October.
  GetCalendarInput from_mid, december, backwards, narrowed;
  from_mid.from = core::CalendarDate{2026, 10, 15};
  december.from = core::CalendarDate{2026, 12, 3};
  backwards.from = core::CalendarDate{2026, 10, 20};
  backwards.to = core::CalendarDate{2026, 10, 1};
  narrowed.filter = TradeFilter{};
  narrowed.filter->from = core::CalendarDate{2020, 1, 1};
  narrowed.filter->to = core::CalendarDate{2026, 10, 5};
  EXPECT_EQ(service->get_calendar(from_mid, friday).to, (core::CalendarDate{2026, 10, 31}));
  EXPECT_EQ(service->get_calendar(december, friday).to, (core::CalendarDate{2026, 12, 31}));
  // A start after the end is answered with an empty range, not an error. The streak is still 2,
  // because it is counted back from today and not from the range.
  const CalendarOutput none = service->get_calendar(backwards, friday);
  EXPECT_TRUE(none.days.empty());
  EXPECT_EQ(none.total.n, 0u);
  EXPECT_EQ(none.journal_streak, 2u);
  // The filter's own dates give way to the range.
  EXPECT_EQ(service->get_calendar(narrowed, friday).total.n, 4u);
}

TEST_F(CalendarExportTest, AStreakBrokenByTheLatestTradingDay) {
  ASSERT_TRUE(repo().save_day("2026-10-05", "monday", std::nullopt));
  auto service = open();
  // The latest traded day up to the 9th is the 8th, which has no entry, so the streak is 0 even
  // though the 5th was journaled.
  ASSERT_TRUE(service->store_new_fills(days_trades({"2026-10-05", "2026-10-06", "2026-10-08"}), FillStoreKind::fills));
  EXPECT_EQ(service->get_calendar({}, {2026, 10, 9}).journal_streak, 0u);
}

TEST(TradeCsv, ValueForms) {
  struct Case {
    std::string got, want;
  };
  // Whole numbers lose their decimals and 1e21 is written out in digits, without an exponent. A
  // time's fraction takes three, six or nine digits as needed: 1'000'001'000 ns is one second and
  // 1000 ns, hence .000001. A lone carriage return does not bring quotes; in the last case the
  // field is quoted and its inner quotes are doubled.
  const Case cases[] = {
      {csv_number(-125.0), "-125"},
      {csv_number(4.12), "4.12"},
      {csv_number(0.25), "0.25"},
      {csv_number(1e21), "1000000000000000000000"},
      {csv_time(*core::Timestamp::parse("2026-10-02T13:30:05.250Z")), "2026-10-02T13:30:05.250+00:00"},
      {csv_time(*core::Timestamp::parse("2026-10-02T13:30:05Z")), "2026-10-02T13:30:05+00:00"},
      {csv_time(core::Timestamp(1'000'001'000)), "1970-01-01T00:00:01.000001+00:00"},
      {csv_time(core::Timestamp(1'000'000'001)), "1970-01-01T00:00:01.000000001+00:00"},
      {csv_field("plain"), "plain"},
      {csv_field(""), ""},
      {csv_field("a\rb"), "a\rb"},
      {csv_field("one, \"two\"\nthree\n"), "\"one, \"\"two\"\"\nthree\n\""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// An open NQ trade entered at 18000.25 on 2026-10-02 13:30:05 UTC.
JournalTrade nq_trade(std::string account, core::Side side, double qty) {
  // Status, exit and hold time are left at their defaults, which a row shows as Open and as empty
  // cells.
  JournalTrade t;
  t.account_name = std::move(account);
  t.symbol = "NQ";
  t.instrument = "NQZ6.CME";
  t.side = side;
  t.qty = qty;
  t.entry_price = 18000.25;
  t.opened_at = *core::Timestamp::parse("2026-10-02T13:30:05Z");
  return t;
}

TEST(TradeCsv, RowsOfOpenAndTaggedTrades) {
  JournalTrade t = nq_trade("Main", core::Side::sell, 2);
  // The row gives the hold in minutes to one decimal: 100 s / 60 = 1.67, written 1.7.
  t.hold_secs = 100;
  // Tag names are joined with "; " first and the joined text is quoted as one field, here because
  // of the comma in the second name.
  t.tags = {TagRef{"a", "A", "", ""}, TagRef{"b", "B, C", "", ""}};
  EXPECT_EQ(trade_csv_row(t, ""),
            "Main,NQ,NQZ6.CME,Short,Open,2,2026-10-02T13:30:05+00:00,18000.25,,,0,0,0,,1.7,,\"A; B, C\",,no,,");
  t.tags = {TagRef{"a", "A", "", ""}, TagRef{"b", "B", "", ""}};
  t.hold_secs.reset();
  t.rating = 4;
  t.emotion = Emotion::fearful;
  // Without a hold time that cell is empty, not 0, and tags without a comma stay unquoted.
  const std::string row = trade_csv_row(t, "");
  EXPECT_NE(row.find(",,,A; B,4,no,Fearful,"), std::string::npos) << row;
}

// Texts a spreadsheet would run (an account named =cmd|..., a note =HYPERLINK(...)) get an
// apostrophe in front; numbers stay numbers, negative ones included; reading the file back
// (the CSV reader, then the guard undone) gives every text as it was.
TEST(TradeCsv, TextsASpreadsheetWouldRunAreWrittenAsText) {
  JournalTrade t = nq_trade("=cmd|' /C calc'!A0", core::Side::buy, 1);
  t.net_pnl = -125;
  t.gross_pnl = -120;
  t.setup_name = "@SUM(A1)";
  t.tags = {TagRef{"a", "+tag", "", ""}, TagRef{"b", "b", "", ""}};
  const std::string notes = "=HYPERLINK(\"http://x\",\"y\")";
  // The guard goes on the finished field: the joined tags get one apostrophe in front, and in the
  // notes it stands inside the CSV quotes, before the equals sign.
  const std::string row = trade_csv_row(t, notes);
  EXPECT_EQ(row,
            "'=cmd|' /C calc'!A0,NQ,NQZ6.CME,Long,Open,1,2026-10-02T13:30:05+00:00,18000.25,,,-120,0,-125,,,'@SUM(A1),"
            "'+tag; b,,no,,\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"");
  core::CsvReader reader(row, ',');
  const auto record = reader.next_record();
  ASSERT_TRUE(record);
  // Asserted, not expected, because the lines below index up to field 20.
  ASSERT_EQ(record->fields.size(), 21u);
  EXPECT_EQ(core::csv_formula_unguarded(record->fields[0]), t.account_name);
  EXPECT_EQ(core::csv_formula_unguarded(record->fields[15]), *t.setup_name);
  EXPECT_EQ(core::csv_formula_unguarded(record->fields[16]), "+tag; b");
  EXPECT_EQ(core::csv_formula_unguarded(record->fields[20]), notes);
  // Net P&L begins with a minus sign but is a number, so it carries no apostrophe.
  EXPECT_EQ(record->fields[12], "-125");
}

TEST(TradeCsv, TheGuardIsUndoneExactly) {
  // Texts that already start with an apostrophe are the delicate ones. "-5" is written as "'-5",
  // so a text that is itself "'-5" has to be written differently or it would come back as "-5".
  for (std::string_view text : {"=1+1", "+1", "-1", "@x", "\tx", "\rx", "'=x", "''-x", "'x", "x=1", "", "'", "plain"}) {
    const std::string guarded = core::csv_formula_guarded(text);
    EXPECT_EQ(core::csv_formula_unguarded(guarded), text) << guarded;
    // The empty check comes first because front() on an empty string is undefined.
    const bool runs = !guarded.empty() && std::string_view("=+-@\t\r").find(guarded.front()) != std::string_view::npos;
    EXPECT_FALSE(runs) << guarded;
  }
  EXPECT_EQ(core::csv_formula_guarded("-5"), "'-5");
  // Just the first character decides, so a minus sign further in changes nothing.
  EXPECT_EQ(core::csv_formula_guarded("x-5"), "x-5");
}

TEST_F(CalendarExportTest, ExportOfTheKeptTrades) {
  auto service = open();
  // An export without trades is still a valid file: the header line and its newline.
  const ExportOutput empty = service->export_trades({});
  EXPECT_EQ(empty.csv, std::string(kTradeCsvHeader) + "\n");
  EXPECT_EQ(empty.trades, 0u);
  EXPECT_TRUE(empty.filename.starts_with("corvane-journal-"));
  EXPECT_TRUE(empty.filename.ends_with(".csv"));

  ASSERT_TRUE(service->store_new_fills(days_trades({"2026-10-05", "2026-10-06"}), FillStoreKind::fills));
  const ExportOutput two = service->export_trades({});
  EXPECT_EQ(two.trades, 2u);
  // Skips the header and the one newline after it.
  const auto first_row = two.csv.substr(kTradeCsvHeader.size() + 1);
  // Rows run from the newest trade to the oldest, though the fills were stored oldest first.
  EXPECT_TRUE(first_row.find("2026-10-06T14:00:00+00:00") < first_row.find("2026-10-05T14:00:00+00:00"));
  ExportInput none;
  none.filter = TradeFilter{};
  // Both trades are NQ, so a filter on ES matches none and leaves the header alone.
  none.filter->symbols = std::vector<std::string>{"ES"};
  EXPECT_EQ(service->export_trades(none).csv, std::string(kTradeCsvHeader) + "\n");
}

}  // namespace
}  // namespace corvane::journal
