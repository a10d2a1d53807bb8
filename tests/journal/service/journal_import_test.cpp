// Imports from other platforms' exports on a service over a fresh corvane.db: the preview
// (nothing kept), the import into an account of its own, a second import of the same file,
// the refusals (nothing written), content ids and the undo of an import, Trash included.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "journal/service/journal_service.hpp"
#include "journal/journal_store_fixture.hpp"

namespace corvane::journal {
namespace {

// Feeds CSV text to run_import over a fresh store and checks three views against one another: the
// returned report, the rows counted by SQL and the announced events. The constants are single
// lines of one export format, joined behind kHeader to make a file, and file() wraps the text into
// an input. The second argument of run_import decides whether the result is stored (true) or only
// reported (false). Reading events() also empties it, so a test has to take the events of one step
// before it can judge the next.
const std::string kHeader = "Id,ContractName,EnteredAt,ExitedAt,EntryPrice,ExitPrice,Fees,Commissions,PnL,Size,Type\n";
// A long from 18000.00 to 18006.25 gains 6.25 points, which at 20 a point is the 125.00 in the PnL
// column. The two cost columns, 2.00 and 0.50, are both taken off to give the net.
const std::string kGood1 = "1,NQZ5,2025-11-03T15:00:00Z,2025-11-03T15:05:00Z,18000.00,18006.25,2.00,0.50,125.00,1,Long\n";
// A short that falls 10 points, so 200.00 at 20 a point. The commission is left blank, which must
// not refuse the row.
const std::string kGood2 = "2,NQZ5,2025-11-03T16:00:00Z,2025-11-03T16:05:00Z,18010.00,18000.00,2.00,,200.00,1,Short\n";
// Only "Flat" refuses this row: the same blank fee, commission and PnL columns stand in
// kFlatMended, which imports.
const std::string kFlat = "3,NQZ5,2025-11-03T17:00:00Z,2025-11-03T17:05:00Z,18000,18001,,,,1,Flat\n";
const std::string kZero = "4,NQZ5,2025-11-03T18:00:00Z,2025-11-03T18:05:00Z,18000,18001,,,,0,Long\n";
// The mended rows keep the ids 3 and 4 and change just the refused field. A file with them
// therefore repeats rows 1 and 2 and adds two rows that were not stored before.
const std::string kFlatMended = "3,NQZ5,2025-11-03T17:00:00Z,2025-11-03T17:05:00Z,18000,18001,,,,1,Long\n";
const std::string kZeroMended = "4,NQZ5,2025-11-03T18:00:00Z,2025-11-03T18:05:00Z,18000,18001,,,,1,Long\n";

// Platform, account and time zone stay unset, so the platform is told from the header and the
// account gets a default name. Tests that need one of them set it on the returned input.
ImportInput file(std::string csv) {
  ImportInput in;
  in.csv = std::move(csv);
  return in;
}

class JournalImportTest : public testing::JournalStoreFixture {
 protected:
  // The results are dereferenced directly, so the SQL must be valid and yield a row with an
  // integer in its first column. count(*) does so on an empty table too.
  std::int64_t count(std::string_view sql) {
    auto c = store_->conn();
    auto stmt = (*c)->prepare(sql);
    return **stmt->query_row({}, [](const store::Row& r) { return r.integer(0); });
  }
  // Counts executions, not trades: a row with an entry and an exit is stored as two fills.
  std::int64_t stored_fills() { return count("SELECT count(*) FROM journal_fills"); }
  std::int64_t stored_imports() { return count("SELECT count(*) FROM journal_imports"); }
  // Sorted, so that the result does not depend on the order in which the service lists its trades.
  std::vector<std::string> trade_ids(JournalService& service) {
    std::vector<std::string> ids;
    for (const JournalTrade& t : *service.journal_trades()) ids.push_back(t.id);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
};

TEST_F(JournalImportTest, PreviewKeepsNothing) {
  auto service = open();
  const auto r = service->run_import(file(kHeader + kGood1 + kGood2 + kFlat + kZero), false);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->platform, Platform::projectx);
  EXPECT_EQ(r->format, "ProjectX trades");
  // The row count takes in the refused rows, while the fills come from the two good ones alone: 2
  // rows with an entry and an exit each make 4.
  EXPECT_EQ(r->rows, 4U);
  EXPECT_EQ(r->fills, 4U);
  EXPECT_EQ(r->new_fills, 4U);
  EXPECT_EQ(r->trades, 2U);
  EXPECT_EQ(r->skipped, 2U);
  const std::vector<RowError> errors = {{4, "Type", "Type must be Long or Short"},
                                        {5, "Size", "Size must be a positive number"}};
  EXPECT_EQ(r->errors, errors);
  EXPECT_EQ(r->import_id, std::nullopt);
  // The account id is derived from the name, so a preview can already give the id of an account
  // that is not stored yet.
  EXPECT_EQ(r->account_id, imported_account_id("ProjectX import"));
  ASSERT_EQ(r->preview.size(), 2U);
  EXPECT_EQ(r->preview[0].reported_pnl, 125.0);
  EXPECT_EQ(r->preview[0].net_pnl, 122.5);  // 6.25 points of NQ less 2.50 of fees
  EXPECT_EQ(r->preview[0].symbol, "NQ");
  EXPECT_EQ(r->preview[1].side, core::Side::sell);
  // new_fills above says what an import would add; the tables show that the preview added none of
  // it.
  EXPECT_EQ(stored_fills(), 0);
  EXPECT_EQ(stored_imports(), 0);
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(service->journal_trades()->empty());
}

TEST_F(JournalImportTest, ImportThenAgainThenTheMendedFile) {
  auto service = open();
  const std::string first = kHeader + kGood1 + kGood2 + kFlat + kZero;
  const auto r = service->run_import(file(first), true);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->new_fills, 4U);
  EXPECT_EQ(r->trades, 2U);
  ASSERT_TRUE(r->import_id);
  EXPECT_TRUE(std::regex_match(*r->import_id, std::regex("imp-[0-9a-f]{32}")));
  // Taking the event here matters for the second import below, whose check for no events would
  // otherwise find this one.
  const auto ev = events();
  ASSERT_EQ(ev.size(), 1U);
  EXPECT_NE(ev[0].find("\"reason\":\"import\""), std::string::npos);
  EXPECT_EQ(stored_fills(), 4);
  EXPECT_EQ(count("SELECT count(*) FROM journal_accounts WHERE name = 'ProjectX import'"), 1);
  // Kept to show further down that a later import into the same account leaves the ids of existing
  // trades as they are.
  const auto trades = trade_ids(*service);
  ASSERT_EQ(trades.size(), 2U);
  for (const JournalTrade& t : *service->journal_trades()) EXPECT_EQ(t.origin, FillOrigin::import);

  // With 4 of 4 fills known there is nothing to store, so the call succeeds without an import id,
  // an import record or an event.
  const auto again = service->run_import(file(first), true);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->new_fills, 0U);
  EXPECT_EQ(again->duplicates, 4U);
  EXPECT_EQ(again->import_id, std::nullopt);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(stored_imports(), 1);

  // The file holds 8 fills: 4 from rows 1 and 2 are duplicates, 4 from the mended rows are new.
  // Together with the 4 stored before, the table then has 8.
  const auto mended = service->run_import(file(kHeader + kGood1 + kGood2 + kFlatMended + kZeroMended), true);
  ASSERT_TRUE(mended);
  EXPECT_EQ(mended->new_fills, 4U);
  EXPECT_EQ(mended->duplicates, 4U);
  EXPECT_EQ(stored_fills(), 8);
  const auto after = trade_ids(*service);
  EXPECT_EQ(after.size(), 4U);
  for (const std::string& id : trades) EXPECT_NE(std::find(after.begin(), after.end(), id), after.end()) << id;
  // The record counts the fills an import added, not those in its file: the mended file held 8,
  // yet its record says 4, like the first one.
  EXPECT_EQ(count("SELECT count(*) FROM journal_imports WHERE body LIKE '%\"fills\":4%'"), 2);
}

TEST_F(JournalImportTest, RefusalsWriteNothing) {
  auto service = open();
  // Gives the "connection" case a broker's account to aim at. It has to exist before
  // accounts_before is taken, or it would look like something a refusal wrote.
  service->keep_broker_account("paper-main", "Paper");
  const std::string good = kHeader + kGood1;
  const std::string tradovate = "orderId,B/S,Contract,Status,Fill Time\n1,Buy,NQZ5,Filled,11/03/2025 10:00\n";
  struct Case {
    std::string name;
    ImportInput input;
    host::ToolErrorCode code;
    std::string message;
  };
  // This input and the three after it are a good file with one setting spoiled, so the refusal can
  // come from that setting alone.
  ImportInput eastern = file(good);
  eastern.timezone = "Eastern";
  ImportInput topstep = file(good);
  topstep.platform = Platform::topstepx;
  ImportInput broker = file(good);
  broker.account = ImportAccount{"paper-main", std::nullopt};
  ImportInput nope = file(good);
  // An id that is not found is refused even though a name comes with it; the name does not create
  // the account.
  nope.account = ImportAccount{"nope", "A name"};
  const std::vector<Case> cases = {
      {"columns", file("a,b\n1,2\n"), host::ToolErrorCode::invalid_input,
       "this file's columns match no export the journal reads (ProjectX, TopstepX, NinjaTrader, Tradovate, R | "
       "Trader)"},
      {"header alone", file(kHeader), host::ToolErrorCode::invalid_input, "the file has no rows"},
      {"blank", file(""), host::ToolErrorCode::invalid_input, "the file has no rows"},
      {"zone", eastern, host::ToolErrorCode::invalid_input, "unknown time zone Eastern"},
      {"platform", topstep, host::ToolErrorCode::invalid_input,
       "this is not a TopstepX export: its columns are ProjectX's"},
      {"connection", broker, host::ToolErrorCode::invalid_input,
       "a connection's account gets its trades from the connection; import into an account of its own"},
      {"unknown account", nope, host::ToolErrorCode::not_found, "no account nope"},
  };
  const auto accounts_before = count("SELECT count(*) FROM journal_accounts");
  for (const auto& c : cases) {
    // Run as real imports, since a preview would write nothing in either case and prove nothing
    // about the refusals.
    const auto r = service->run_import(c.input, true);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().code, c.code) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
  }
  EXPECT_EQ(stored_fills(), 0);
  EXPECT_EQ(stored_imports(), 0);
  EXPECT_EQ(count("SELECT count(*) FROM journal_accounts"), accounts_before);
  EXPECT_EQ(count("SELECT count(*) FROM journal_instruments"), 0);
  EXPECT_TRUE(events().empty());

  // Naming Apex for a file with Tradovate's columns is accepted, unlike TopstepX for ProjectX's
  // above, and the report gives the platform as Tradovate. The fill time carries no offset, so the
  // input names a zone for it.
  ImportInput apex = file(tradovate);
  apex.platform = Platform::apex;
  apex.timezone = "America/Chicago";
  const auto r = service->run_import(apex, false);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->platform, Platform::tradovate);
  EXPECT_EQ(r->account_id, imported_account_id("Tradovate import"));
  // Capitals do not count in the id, so two spellings of a name lead to one account.
  EXPECT_EQ(imported_account_id("Tradovate import"), imported_account_id("tradovate import"));
}

TEST_F(JournalImportTest, ContentIdsAndAccounts) {
  auto service = open();
  const std::string twice =
      "Instrument,Action,Quantity,Price,Time,ID,E/X\n"
      "NQ 12-25,Buy,1,18000,11/3/2025 10:00:00 AM,,Entry\n"
      "NQ 12-25,Buy,1,18000,11/3/2025 10:00:00 AM,,Entry\n";
  ImportInput in = file(twice);
  // The spaces around the name are dropped before the id is derived and the name is stored.
  in.account = ImportAccount{std::nullopt, "  My Apex  "};
  const auto r = service->run_import(in, true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->new_fills, 2U);  // identical rows: occurrences 1 and 2
  EXPECT_EQ(r->account_id, imported_account_id("My Apex"));
  EXPECT_EQ(count("SELECT count(*) FROM journal_accounts WHERE name = 'My Apex'"), 1);
  // Occurrences are counted afresh in each file, so the two identical rows get the same two ids as
  // before and both are recognised.
  const auto again = service->run_import(in, true);
  EXPECT_EQ(again->duplicates, 2U);
  // Into an account of the import's own making by id: accepted, the same ids.
  ImportInput by_id = file(twice);
  by_id.account = ImportAccount{r->account_id, std::nullopt};
  EXPECT_EQ(service->run_import(by_id, false)->duplicates, 2U);
  // Another account: other ids, imported again.
  ImportInput other = file(twice);
  other.account = ImportAccount{std::nullopt, "Second"};
  // The account takes part in the id, so the same text under another account is new; the table
  // then holds 2 + 2 fills.
  EXPECT_EQ(service->run_import(other, true)->new_fills, 2U);
  EXPECT_EQ(stored_fills(), 4);
}

TEST_F(JournalImportTest, PreviewHoldsFiftyAndCountsAll) {
  auto service = open();
  std::string text = kHeader;
  for (int i = 0; i < 80; ++i) {
    // Spreads the entries one minute apart: i = 5 gives 10:05, i = 65 gives 11:05 and the last, i
    // = 79, gives 11:19.
    const std::string minute = (i % 60 < 10 ? "0" : "") + std::to_string(i % 60);
    const std::string hour = std::to_string(10 + i / 60);
    // The exit comes 30 seconds after the entry, before the next row opens, so the position is
    // flat in between and the 80 rows stay 80 trades.
    text += std::to_string(i) + ",NQZ5,2025-11-03T" + hour + ":" + minute + ":00Z,2025-11-03T" + hour + ":" + minute +
            ":30Z,18000,18001,,,,1,Long\n";
  }
  const auto r = service->run_import(file(text), false);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->trades, 80U);
  ASSERT_EQ(r->preview.size(), 50U);
  EXPECT_TRUE(std::is_sorted(r->preview.begin(), r->preview.end(),
                             [](const PreviewTrade& a, const PreviewTrade& b) { return a.opened_at < b.opened_at; }));
}

TEST_F(JournalImportTest, UnknownRootsCountAtOneDollarAndTheirSpecIsKept) {
  auto service = open();
  const std::string text = kHeader + "1,ZZQQ,2025-11-03T15:00:00Z,2025-11-03T15:05:00Z,10,12,,,,3,Long\n";
  const auto preview = service->run_import(file(text), false);
  ASSERT_TRUE(preview);
  // A root the futures table does not know stays its own instrument (ZZQQ).
  EXPECT_EQ(preview->unknown_symbols, std::vector<std::string>{"ZZQQ"});
  EXPECT_EQ(preview->warnings.back(), "ZZQQ has no known point value: P&L is counted at $1 a point.");
  // From 10 to 12 is 2 points, times 3 contracts at $1 a point, with no fees: 6.0.
  EXPECT_EQ(preview->preview.at(0).net_pnl, 6.0);
  ASSERT_TRUE(service->run_import(file(text), true));
  EXPECT_EQ(count("SELECT count(*) FROM journal_instruments WHERE instrument = 'ZZQQ'"), 1);
  const std::string other = kHeader + "2,ZZQQ,2025-11-04T15:00:00Z,2025-11-04T15:05:00Z,10,12,,,,3,Long\n";
  // The import above stored a spec for ZZQQ, so even a preview of another file no longer lists it
  // as unknown.
  const auto later = service->run_import(file(other), false);
  EXPECT_TRUE(later->unknown_symbols.empty());
}

TEST_F(JournalImportTest, UndoingAnImport) {
  auto service = open();
  const auto r = service->run_import(file(kHeader + kGood1 + kGood2), true);
  ASSERT_TRUE(r && r->import_id);
  // An open long from a second import in the same account, closed by a third import's short:
  // one trade of two imports, moved to the Trash.
  const std::string open_long = kHeader + "9,NQZ5,2025-11-05T15:00:00Z,,18000,,,,,1,Long\n";
  // With the exit columns blank a row gives one fill only. This short closes the long of the other
  // import, which makes a trade whose two fills belong to different imports.
  const std::string short_row = kHeader + "10,NQZ5,2025-11-05T15:10:00Z,,18004,,,,,1,Short\n";
  const auto a = service->run_import(file(open_long), true);
  const auto b = service->run_import(file(short_row), true);
  ASSERT_TRUE(a && a->import_id && b && b->import_id);
  std::string mixed;
  // The bound is 4 November 2025, 23:46:40 UTC, between the trades of the 3rd and the mixed one of
  // the 5th, so only the latter can match.
  for (const JournalTrade& t : *service->journal_trades())
    if (t.opened_at.ns > 1762300000LL * 1'000'000'000) mixed = t.id;
  ASSERT_FALSE(mixed.empty());
  ASSERT_TRUE(service->delete_trade(IdInput{mixed}));
  events();

  const auto undone = service->delete_import(IdInput{*r->import_id});
  ASSERT_TRUE(undone);
  // Counts fills, not trades: two rows with an entry and an exit each. The list is empty
  // afterwards because the third trade is in the Trash.
  EXPECT_EQ(undone->changed, 4U);
  EXPECT_TRUE(service->journal_trades()->empty());
  auto ev = events();
  ASSERT_EQ(ev.size(), 1U);
  EXPECT_NE(ev[0].find("\"reason\":\"import\""), std::string::npos);
  EXPECT_NE(ev[0].find("\"tradeIds\":[]"), std::string::npos);

  // The Trash entry keeps the other import's fill once one import is undone ...
  ASSERT_TRUE(service->delete_import(IdInput{*a->import_id}));
  ASSERT_EQ(service->list_trash().trades.size(), 1U);
  // ... and leaves with the last.
  ASSERT_TRUE(service->delete_import(IdInput{*b->import_id}));
  EXPECT_TRUE(service->list_trash().trades.empty());
  EXPECT_EQ(stored_fills(), 0);
  EXPECT_EQ(stored_imports(), 0);
  events();

  // Undoing an import that is already gone is no error: it reports 0 changed and is still
  // announced once.
  const auto twice = service->delete_import(IdInput{*r->import_id});
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->changed, 0U);
  EXPECT_EQ(events().size(), 1U);
  // A restart reads the same: nothing of the imports is left.
  auto reopened = open();
  EXPECT_TRUE(reopened->journal_trades()->empty());
  EXPECT_TRUE(reopened->list_trash().trades.empty());
}

}  // namespace
}  // namespace corvane::journal
