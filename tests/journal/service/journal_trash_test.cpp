// Trades logged by hand and the Trash on a seeded service over a fresh corvane.db: the
// checks of journal.log_trade (nothing written on a refusal), the accounts it finds or
// makes, moving trades to the Trash and back, listing and purging it, and the faults of
// each step, made by SQLite triggers that refuse one write.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "core/json/canonical.hpp"
#include "core/json/json.hpp"
#include "journal/service/journal_service.hpp"
#include "journal/journal_fills_fixture.hpp"
#include "journal/journal_store_fixture.hpp"
#include "support/io_loop.hpp"
#include "support/set_wall_clock.hpp"

namespace corvane::journal {
namespace {

using testing::buy;
using testing::sell;

// Clock values and core::Timestamp are counted in nanoseconds here: clock_.set(5 * kSecond) later
// shows up in the database as trashed_at = 5000000000.
constexpr std::int64_t kSecond = 1'000'000'000;

// Services in one test share the base fixture's store_ and bus_, plus the clock_ below. The base's
// events() hands over what was published since it was last called, so tests call it bare to drop
// the events of their preparation before the step they check.
class JournalTrashTest : public testing::JournalStoreFixture {
 protected:
  // A second call opens another service on the same store, which is how tests play a restart:
  // stored trades come back, while revisions start again from 1 for the first change.
  std::shared_ptr<JournalService> open_journal() {
    JournalService::Parts parts{*store_};
    parts.bus = bus_;
    // The service gets a pointer to the fixture's clock, so a later clock_.set() changes the
    // deletion times it stamps.
    parts.wall = &clock_;
    // A fixed UTC display zone keeps results from depending on the zone of the machine that runs
    // the tests.
    parts.zone = core::DisplayZone(core::ExchangeTz::utc());
    auto service = JournalService::open(std::move(parts));
    EXPECT_TRUE(service) << service.error().to_string();
    return *service;
  }
  // Runs SQL straight on the store's connection, without the service noticing; used to add and
  // drop triggers. ASSERT_TRUE needs a void function, and on failure it leaves this helper, not
  // the calling test.
  void exec(std::string_view sql) {
    auto c = store_->conn();
    auto r = (*c)->execute(sql, {});
    ASSERT_TRUE(r) << sql << ": " << r.error().to_string();
  }
  // Meant for queries that yield exactly one row with an integer first, such as SELECT count(*).
  // The two dereferences unwrap the result and then the optional row without checking either.
  std::int64_t count(std::string_view sql) {
    auto c = store_->conn();
    auto stmt = (*c)->prepare(sql);
    return **stmt->query_row({}, [](const store::Row& r) { return r.integer(0); });
  }
  // log_trade is a coroutine, so it is run to its end on io_ and the tests can stay sequential.
  // Use this form where the `joined` flag matters.
  std::expected<LoggedTrade, host::ToolErrorInfo> logged(JournalService& service, LogTradeInput input) {
    return corvane::testing::run_task(io_, service.log_trade(std::move(input)));
  }
  // For calls that must make a trade of their own: a joined answer fails the test here. A refusal
  // passes through unchanged for the caller to check.
  std::expected<JournalTrade, host::ToolErrorInfo> log(JournalService& service, LogTradeInput input) {
    auto r = logged(service, std::move(input));
    if (!r) return std::unexpected(std::move(r.error()));
    EXPECT_FALSE(r->joined) << r->trade.id;
    return std::move(r->trade);
  }
  // Every table's row count, by table name: a refused call leaves it as it was.
  std::map<std::string, std::int64_t> row_counts() {
    // Names are read from sqlite_master, so a table added to the schema later is covered without
    // touching this helper. Counts reveal rows added or removed, not values changed in place.
    auto c = store_->conn();
    auto tables = (*c)->prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    auto names = *store::collect_rows(*tables, {}, [](const store::Row& r) { return r.text(0); });
    std::map<std::string, std::int64_t> out;
    for (const std::string& t : names) out[t] = count("SELECT count(*) FROM \"" + t + "\"");
    return out;
  }
  // The base input most tests alter in one or two places: long 1 from 21000 to 21010. At 20 per
  // point that is 10 * 20 = 200, less 4.5 of fees = 195.5 net.
  static LogTradeInput swing() {
    LogTradeInput in;
    in.account = "Swing";
    in.symbol = "NQZ5";
    in.side = core::Side::buy;
    in.qty = 1;
    in.entry_price = 21000;
    in.entry_time = "2026-03-02T14:30:00Z";
    in.exit_price = 21010;
    in.exit_time = "2026-03-02T14:45:00Z";
    in.fees = 4.5;
    return in;
  }
  // A hand-logged closed trade of account "acc-1" opened at `second`.
  static std::vector<JournalFill> manual(std::string id, std::int64_t second) {
    auto in = buy(id + "-in", "1", "100", second);
    auto out = sell(id + "-out", "1", "101", second + 60);
    return {in, out};
  }
  // Stores the fills directly, past the checks of log_trade. The returned id is computed from
  // account, contract and the entry fill's id, so it is known without reading the journal. Callers
  // space `second` by more than the 60 seconds a trade lasts, because overlapping trades on one
  // account and contract would merge into one.
  std::string add_manual(JournalService& service, const std::string& id, std::int64_t second) {
    auto stored = service.store_new_fills(manual(id, second), FillStoreKind::manual);
    EXPECT_TRUE(stored);
    return trade_id("acc-1", "NQZ6.CME", id + "-in");
  }
  // The fill ids are fixed, so this serves for one broker trade per test. Storing under
  // FillStoreKind::fills makes it the connection's own record, which deletion refuses.
  std::string add_broker(JournalService& service, std::int64_t second) {
    auto stored = service.store_new_fills({buy("x-in", "1", "100", second), sell("x-out", "1", "102", second + 60)},
                                          FillStoreKind::fills);
    EXPECT_TRUE(stored);
    return trade_id("acc-1", "NQZ6.CME", "x-in");
  }
  // Keeps the order of the answer, since the order of the Trash is itself checked.
  static std::vector<std::string> ids_of(const TrashOutput& out) {
    std::vector<std::string> ids;
    for (const auto& t : out.trades) ids.push_back(t.trade.id);
    return ids;
  }
  static std::vector<std::string> listed(JournalService& service) {
    std::vector<std::string> ids;
    for (const auto& t : *service.journal_trades()) ids.push_back(t.id);
    return ids;
  }
  // Builds the exact event text, because events are compared as strings: key order and spacing
  // count. change(2, "edit", {"t1"}) gives {"revision":2,"reason":"edit","tradeIds":["t1"]}. Ids
  // are not escaped, so they must hold no quotes or backslashes.
  static std::string change(std::uint64_t revision, std::string_view reason, const std::vector<std::string>& ids) {
    std::string out = "{\"revision\":" + std::to_string(revision) + ",\"reason\":\"" + std::string(reason) +
                      "\",\"tradeIds\":[";
    // Each id after the first brings its own comma, so an empty list gives "tradeIds":[] as a
    // purge publishes it.
    for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? ",\"" : "\"") + ids[i] + "\"";
    return out + "]}";
  }

  boost::asio::io_context io_;
  // 1.8e18 nanoseconds is in January 2027, after the March 2026 trades logged here, and still fits
  // a signed 64-bit integer. Tests that check deletion times set small round values instead.
  corvane::testing::SetWallClock clock_{1'800'000'000 * kSecond};
};

// ---- journal.log_trade ----

TEST_F(JournalTrashTest, ALoggedTradeIsAClosedManualTradeInAnAccountOfItsOwn) {
  auto service = open_journal();
  events();
  auto trade = log(*service, swing());
  ASSERT_TRUE(trade) << trade.error().message;
  EXPECT_EQ(trade->origin, FillOrigin::manual);
  // The input says just NQZ5; the exchange suffix is added while the symbol is read.
  EXPECT_EQ(trade->instrument, "NQZ5.CME");
  EXPECT_EQ(trade->status, TradeStatus::closed);
  EXPECT_DOUBLE_EQ(trade->net_pnl, 195.5);
  EXPECT_DOUBLE_EQ(trade->fees, 4.5);
  // The id comes from the trimmed, lower-cased name: "manual-" and the first 16 hex digits of its
  // SHA-256. That is why " swing " and "SWING" below land in the same account without a lookup by
  // spelling.
  const std::string account = "manual-" + core::json::sha256_hex("swing").substr(0, 16);
  EXPECT_EQ(trade->account_id, account);
  EXPECT_EQ(trade->account_name, "Swing");
  // Entry and exit go in as one change: one revision and one event for two fills.
  EXPECT_EQ(events(), std::vector<std::string>{change(1, "manual", {trade->id})});

  // The fills: "man-" ids, source manual, fee on the exit only, normalised decimals.
  const auto fills = *repo().list_fills();
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_TRUE(fills[0].fill.id.text().starts_with("man-"));
  // 36 characters are the 4 of "man-" and 32 more.
  EXPECT_EQ(fills[0].fill.id.text().size(), 36u);
  EXPECT_EQ(fills[0].fill.source, "manual");
  // With the whole fee on the exit fill, a trade logged without an exit has no fee to carry, as
  // the open trade at the end of this test shows.
  EXPECT_EQ(fills[0].fill.fee.amount, testing::dec("0"));
  EXPECT_EQ(fills[1].fill.fee.amount, testing::dec("4.5"));
  EXPECT_EQ(fills[1].fill.side, core::Side::sell);
  EXPECT_EQ(fills[0].fill.price.to_string(), "21000");

  // The same account for " swing " and for another letter case, on later days.
  auto spaced = swing();
  spaced.account = " swing ";
  spaced.entry_time = "2026-03-03T14:30:00Z";
  spaced.exit_time = "2026-03-03T14:45:00Z";
  auto again = log(*service, spaced);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->account_id, account);
  auto upper = swing();
  upper.account = "SWING";
  upper.entry_time = "2026-03-04T14:30:00Z";
  upper.exit_time = "2026-03-04T14:45:00Z";
  auto third = log(*service, upper);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->account_id, account);
  EXPECT_NE(third->id, again->id);
  EXPECT_EQ(service->journal_trades()->size(), 3u);
  // Three spellings leave one account row, and it keeps the name as first typed.
  EXPECT_EQ(*repo().list_accounts(), (std::vector<StoredAccount>{{account, "Swing", FillOrigin::manual, std::nullopt}}));

  // Without the exit: an open trade, no fee charged.
  auto open_one = swing();
  // A separate account, because on "Swing" this entry at 14:30 on 2 March would fall inside the
  // first trade. The input still has fees of 4.5, which are dropped for want of an exit fill.
  open_one.account = "Other";
  open_one.exit_price.reset();
  open_one.exit_time.reset();
  auto opened = log(*service, open_one);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->status, TradeStatus::open);
  EXPECT_DOUBLE_EQ(opened->fees, 0);
  EXPECT_NE(opened->account_id, account);
}

TEST_F(JournalTrashTest, ARefusedLogWritesNothingAndPublishesNothing) {
  // The setup and the broker account are written through the repository, which the service does
  // not see, so they go in before it opens.
  SetupBody setup;
  setup.name = "Breakout";
  ASSERT_TRUE(repo().save_setup("setup-1", setup));
  ASSERT_TRUE(repo().upsert_account(StoredAccount{"paper-main", "Paper", FillOrigin::broker, std::nullopt}));
  auto service = open_journal();
  events();
  // Taken after opening, so that any rows opening itself may add do not show up as a difference.
  const auto before = row_counts();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each case spoils one thing in a fresh swing(), so the message shows which check refused it.
  struct Case {
    const char* what;
    std::function<void(LogTradeInput&)> change;
    std::string message;
  };
  // The zero and negative cases stop at the check for positive numbers, but NaN compares false
  // with everything and gets past a test such as qty <= 0; it is refused with a message of its
  // own. An infinite fee is reported as a bad exit price, the fill that carries it. The broker
  // account is recognised by its id and also by its name, trimmed and in any letter case.
  const std::vector<Case> cases = {
      {"entry not a time", [](auto& in) { in.entry_time = "soon"; }, "the entry time is not a time"},
      {"exit not a time", [](auto& in) { in.exit_time = "later"; }, "the exit time is not a time"},
      {"qty 0", [](auto& in) { in.qty = 0; }, "quantity and price must be positive"},
      {"negative entry", [](auto& in) { in.entry_price = -1; }, "quantity and price must be positive"},
      {"exit price alone", [](auto& in) { in.exit_time.reset(); }, "an exit needs both its price and its time"},
      {"exit time alone", [](auto& in) { in.exit_price.reset(); }, "an exit needs both its price and its time"},
      {"exit first", [](auto& in) { in.exit_time = "2026-03-02T14:29:59Z"; }, "the exit is before the entry"},
      {"symbol", [](auto& in) { in.symbol = "???"; }, "cannot read ???"},
      {"blank account", [](auto& in) { in.account = "  "; }, "name the account"},
      {"connection by id", [](auto& in) { in.account = "paper-main"; },
       "a connection's account gets its trades from the connection; log into an account of its own"},
      {"connection by name", [](auto& in) { in.account = " PAPER "; },
       "a connection's account gets its trades from the connection; log into an account of its own"},
      {"qty not a number", [nan](auto& in) { in.qty = nan; }, "bad quantity"},
      {"entry not a number", [nan](auto& in) { in.entry_price = nan; }, "bad entry price"},
      {"exit not a number", [nan](auto& in) { in.exit_price = nan; }, "bad exit price"},
      {"fee not finite", [](auto& in) { in.fees = std::numeric_limits<double>::infinity(); }, "bad exit price"},
      {"unknown setup", [](auto& in) { in.setup_id = "setup-x"; }, "no setup setup-x"},
  };
  for (const Case& c : cases) {
    auto in = swing();
    c.change(in);
    auto r = log(*service, in);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().code, host::ToolErrorCode::invalid_input) << c.what;
    EXPECT_EQ(r.error().message, c.message) << c.what;
  }
  EXPECT_TRUE(repo().list_fills()->empty());
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(repo().list_accounts()->size(), 1u);  // the blank and refused texts made no account
  // The contract spec is state the service holds in memory, which the row counts below would not
  // reveal.
  EXPECT_FALSE(service->has_contract_spec("NQZ5.CME"));  // no spec kept either
  EXPECT_EQ(row_counts(), before);

  // Accepted edges: the exit at the entry's instant, a negative exit price, a stop that is
  // not finite (left out of the fills), and a known setup with notes.
  auto edge = swing();
  // Equality is the boundary: 14:29:59 was refused above as before the entry, 14:30:00 itself is
  // accepted.
  edge.exit_time = edge.entry_time;
  // Only quantity and entry price have to be positive; an exit may be below zero.
  edge.exit_price = -5;
  // Unlike the prices and the quantity, a stop that is NaN does not refuse the call; it is simply
  // not stored.
  edge.stop_price = nan;
  edge.target_price = 21050;
  edge.setup_id = "setup-1";
  edge.notes = "held";
  auto r = log(*service, edge);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->setup_id, "setup-1");
  EXPECT_EQ(r->setup_name, "Breakout");
  EXPECT_TRUE(r->has_notes);
  const auto fills = *repo().list_fills();
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_FALSE(fills[0].stop);
  EXPECT_EQ(fills[0].target->to_string(), "21050");
  // Fills come first as "manual", then setup and notes as a second change, "edit". Starting at
  // revision 1 also proves that the refused calls above used up no revision.
  EXPECT_EQ(events(), (std::vector<std::string>{change(1, "manual", {r->id}), change(2, "edit", {r->id})}));
}

// A one-digit year has to be placed in a decade. All three cases fit a ten-year window starting
// the year before the entry: 2026 gives 2025 to 2034, so 5 is 2025 and 3 is 2033. Picking the
// nearest year would fail here, as 2023 is closer to 2026 than 2033.
TEST_F(JournalTrashTest, TheContractYearFollowsTheEntrysYear) {
  struct Case {
    const char* symbol;
    const char* entry;
    unsigned month;  // month-code index: H is March (2), Z December (11)
    int year;
  };
  for (const Case c : {Case{"NQH5", "2031-01-02T00:00:00Z", 2, 2035}, Case{"NQH3", "2026-05-01T00:00:00Z", 2, 2033},
                       Case{"NQZ5", "2026-03-02T14:30:00Z", 11, 2025}}) {
    const auto contract = read_logged_contract(c.symbol, *core::Timestamp::parse(c.entry));
    ASSERT_TRUE(contract) << c.symbol;
    EXPECT_EQ(contract->root, "NQ");
    EXPECT_EQ(contract->month, c.month) << c.symbol;
    EXPECT_EQ(contract->year, c.year) << c.symbol;
  }
}

// Trades are built from the fills of an account and contract, and one lasts until the position is
// back to zero. An entry made before that adds to the running trade instead of starting another,
// so the call answers with the older trade and sets `joined`.
TEST_F(JournalTrashTest, AnEntryInsideAnotherTradeJoinsItAndTheAnswerIsThatTrade) {
  auto service = open_journal();
  LogTradeInput entry_only = swing();
  entry_only.exit_price.reset();
  entry_only.exit_time.reset();
  LogTradeInput later_exit = swing();  // in at 14:35, out at 14:50, both 2 points higher
  later_exit.entry_time = "2026-03-02T14:35:00Z";
  later_exit.entry_price = 21002;
  later_exit.exit_time = "2026-03-02T14:50:00Z";
  later_exit.exit_price = 21012;
  // Copied from entry_only, so it has no exit either and the joined trade stays open.
  LogTradeInput half_hour_later = entry_only;
  half_hour_later.entry_time = "2026-03-02T15:00:00Z";
  struct Case {
    const char* account;
    LogTradeInput first;
    LogTradeInput joining;
    TradeStatus status;
    std::uint32_t executions;
    double net;  // each closed trade of 1: 10 points of 20 less 4.5 of fees
  };
  // Logging the same input twice is not treated as a duplicate: it gives 2 contracts, 4 executions
  // and 2 * 195.5 = 391. In the second case the 14:35 entry comes before the 14:45 exit, so the
  // position stays above zero until 14:50. The third has two entries and no exit, hence nothing
  // realised.
  const std::vector<Case> cases = {
      {"Twice", swing(), swing(), TradeStatus::closed, 4, 391},
      {"Inside a closed one", swing(), later_exit, TradeStatus::closed, 4, 391},
      {"An entry into an open one", entry_only, half_hour_later, TradeStatus::open, 2, 0},
  };
  for (const Case& c : cases) {
    auto first = c.first;
    // An account for each case keeps the trades of one from joining those of the next.
    first.account = c.account;
    auto joining = c.joining;
    joining.account = c.account;
    auto opened = log(*service, first);
    ASSERT_TRUE(opened) << c.account;
    // list_fills() covers all accounts, so the fills of earlier cases have to be subtracted.
    const std::size_t fills_before = repo().list_fills()->size();
    events();
    auto r = logged(*service, joining);
    ASSERT_TRUE(r) << c.account << ": " << r.error().message;
    EXPECT_TRUE(r->joined) << c.account;
    // The id stays that of the first trade, so whatever is attached to it still belongs to it.
    EXPECT_EQ(r->trade.id, opened->id) << c.account;
    EXPECT_EQ(r->trade.qty, 2) << c.account;
    EXPECT_EQ(r->trade.status, c.status) << c.account;
    EXPECT_EQ(r->trade.executions, c.executions) << c.account;
    EXPECT_DOUBLE_EQ(r->trade.net_pnl, c.net) << c.account;
    EXPECT_EQ(repo().list_fills()->size(), fills_before + (joining.exit_time ? 2 : 1)) << c.account;
    // The answer is the trade as the list shows it: one trade on that account.
    std::vector<JournalTrade> own;
    for (const JournalTrade& t : *service->journal_trades())
      if (t.account_id == opened->account_id) own.push_back(t);
    ASSERT_EQ(own.size(), 1u) << c.account;
    EXPECT_EQ(own[0], r->trade) << c.account;
    // The revision is read from the service because it keeps growing from case to case. A join
    // without notes or setup publishes a single event.
    EXPECT_EQ(events(), std::vector<std::string>{change(service->revision(), "manual", {opened->id})}) << c.account;
  }
}

TEST_F(JournalTrashTest, ATradeJoinedKeepsItsNotesAndTheNewOnesFollowThem) {
  auto service = open_journal();
  auto first = swing();
  first.notes = "faded the open";
  auto opened = log(*service, first);
  ASSERT_TRUE(opened);
  auto again = swing();
  again.notes = "added on the pullback";
  auto r = logged(*service, again);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(r->joined);
  // The blank line between the two notes comes from the join; neither the old text nor the new one
  // is lost.
  EXPECT_EQ(repo().list_trade_meta()->at(opened->id).notes, "faded the open\n\nadded on the pullback");
  // Notes on a trade that had none are the call's own.
  auto bare = swing();
  bare.account = "Bare";
  ASSERT_TRUE(log(*service, bare));
  auto noted = bare;
  noted.notes = "only these";
  auto second = logged(*service, noted);
  ASSERT_TRUE(second);
  EXPECT_EQ(repo().list_trade_meta()->at(second->trade.id).notes, "only these");
}

TEST_F(JournalTrashTest, FillsNoTradeWouldHoldAreRefusedWithNothingWritten) {
  auto service = open_journal();
  events();
  const auto before = row_counts();
  // 10^15 contracts at 10^15 is past what the trades' sums can hold: the entry would be
  // left out of every trade.
  auto huge = swing();
  // Each number alone is positive and finite, so the input checks let it through. The refusal
  // comes later, when the entry is looked for among the resulting trades and is in none of them.
  huge.account = "Huge";
  huge.qty = 1e15;
  huge.entry_price = 1e15;
  huge.exit_price = 1e15;
  auto r = logged(*service, huge);
  ASSERT_FALSE(r);
  // The code is conflict rather than invalid_input, the one used for every malformed input above.
  EXPECT_EQ(r.error().code, host::ToolErrorCode::conflict);
  EXPECT_EQ(r.error().message, "the trade joined another one open on that account and contract");
  EXPECT_EQ(row_counts(), before);  // no account, spec or fill
  EXPECT_FALSE(service->has_contract_spec("NQZ5.CME"));
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(service->revision(), 0u);
}

// ---- The Trash ----

TEST_F(JournalTrashTest, DeletingMovesALoggedTradeAndRefusesAConnectionsTrade) {
  ASSERT_TRUE(repo().save_tag(Tag{"tag-a", "A", "#111111", "", 0, 0}));
  auto service = open_journal();
  const std::string mine = add_manual(*service, "m", 100);
  const std::string theirs = add_broker(*service, 1000);
  // Tag and notes are written to the repository behind the service's back; the reopening below
  // makes it read them. It also restarts the revisions, so the deletion publishes 1 although two
  // stores came before.
  ASSERT_TRUE(repo().set_trade_tags(mine, std::vector<std::string>{"tag-a"}));
  TradeMeta meta;
  meta.notes = "kept";
  ASSERT_TRUE(repo().save_trade_meta(mine, meta));
  service = open_journal();
  events();

  // A broker trade exists but may not be deleted, an unknown id does not exist: the two get
  // different codes, and neither publishes anything.
  struct Refusal {
    std::string id;
    host::ToolErrorCode code;
    std::string message;
  };
  for (const Refusal& r : {Refusal{theirs, host::ToolErrorCode::invalid_input,
                                   "this trade is the connection's own record of its fills and cannot be deleted"},
                           Refusal{"tnothing", host::ToolErrorCode::not_found, "no trade tnothing"}}) {
    auto refused = service->delete_trade(IdInput{r.id});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, r.code);
    EXPECT_EQ(refused.error().message, r.message);
  }
  EXPECT_TRUE(events().empty());

  // A known time before the move, so trashed_at can be compared exactly in the list and in the
  // table.
  clock_.set(5 * kSecond);
  auto moved = service->delete_trade(IdInput{mine});
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->changed, 1u);
  EXPECT_EQ(events(), std::vector<std::string>{change(1, "trash", {mine})});
  EXPECT_EQ(listed(*service), std::vector<std::string>{theirs});
  const auto trash = service->list_trash();
  ASSERT_EQ(trash.trades.size(), 1u);
  EXPECT_EQ(trash.trades[0].trade.id, mine);
  EXPECT_EQ(trash.trades[0].trashed_at, core::Timestamp{5 * kSecond});
  EXPECT_TRUE(trash.trades[0].trade.has_notes);
  ASSERT_EQ(trash.trades[0].trade.tags.size(), 1u);
  EXPECT_EQ(trash.trades[0].trade.tags[0].id, "tag-a");
  // Moving to the Trash deletes no rows: both fills stay, marked with the trade's id and the
  // deletion time.
  EXPECT_EQ(count("SELECT count(*) FROM journal_fills WHERE trashed_trade = '" + mine + "' AND trashed_at = 5000000000"),
            2);

  // Twice: no longer a current trade. A restart lists the same Trash.
  auto twice = service->delete_trade(IdInput{mine});
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message, "no trade " + mine);
  // Whole-value comparison: a new service rebuilds the same Trash from the store, with its times,
  // tags and notes flag.
  EXPECT_EQ(open_journal()->list_trash(), trash);
}

TEST_F(JournalTrashTest, BulkDeleteMovesWithOneTimeAndCountsTheConnectionsTradesApart) {
  auto service = open_journal();
  const std::string older = add_manual(*service, "a", 100);
  const std::string newer = add_manual(*service, "b", 500);
  const std::string theirs = add_broker(*service, 1000);
  ImportInfo import;
  import.id = "imp-1";
  ASSERT_TRUE(service->store_new_fills({buy("i-in", "1", "100", 300), sell("i-out", "1", "99", 360)},
                                       FillStoreKind::import, import));
  const std::string imported = trade_id("acc-1", "NQZ6.CME", "i-in");
  events();

  // An empty list deletes nothing, and neither it nor an unknown id is an error or uses a
  // revision.
  auto none = service->bulk_delete(BulkDeleteInput{{}});
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, (BulkDeleteOutput{0, 0}));
  auto unknown = service->bulk_delete(BulkDeleteInput{{"tnothing"}});
  EXPECT_EQ(*unknown, (BulkDeleteOutput{0, 0}));
  EXPECT_TRUE(events().empty());

  clock_.set(9 * kSecond);
  // Of these six entries three trades move. The broker trade is counted in the second number, the
  // unknown id in neither, and the repeated `older` once, which gives {3, 1}.
  auto out = service->bulk_delete(BulkDeleteInput{{older, theirs, imported, newer, "tnothing", older}});
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, (BulkDeleteOutput{3, 1}));
  // The four stores above took revisions 1 to 4. All moves share one event, with the ids in the
  // order they were asked for, unlike the Trash list below.
  EXPECT_EQ(events(), std::vector<std::string>{change(5, "trash", {older, imported, newer})});
  const auto trash = service->list_trash();
  EXPECT_EQ(ids_of(trash), (std::vector<std::string>{newer, imported, older}));  // one time: newest opened first
  EXPECT_EQ(trash.trades[1].trade.origin, FillOrigin::import);
  for (const auto& t : trash.trades) EXPECT_EQ(t.trashed_at, core::Timestamp{9 * kSecond});
  EXPECT_EQ(listed(*service), std::vector<std::string>{theirs});
}

TEST_F(JournalTrashTest, ABulkDeleteWhoseSecondMoveFailsPublishesTheFirst) {
  auto service = open_journal();
  const std::string first = add_manual(*service, "a", 100);
  const std::string second = add_manual(*service, "b", 500);
  events();
  // The condition names the second trade, so the first move succeeds and the second one aborts.
  // RAISE(ABORT) undoes that statement and returns its text as the error, which is searched for
  // below.
  exec("CREATE TRIGGER refuse_second BEFORE UPDATE OF trashed_at ON journal_fills WHEN NEW.trashed_trade = '" + second +
       "' BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  auto out = service->bulk_delete(BulkDeleteInput{{first, second}});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().code, host::ToolErrorCode::internal);
  EXPECT_NE(out.error().message.find("disk full"), std::string::npos) << out.error().message;
  // Each trade is moved by a write of its own, so the first stays moved when the second fails.
  // Although the call returns an error, the change has to be published, or listeners would go on
  // showing a trade that is in the Trash.
  EXPECT_EQ(events(), std::vector<std::string>{change(3, "trash", {first})});
  EXPECT_EQ(ids_of(service->list_trash()), std::vector<std::string>{first});
  EXPECT_EQ(listed(*service), std::vector<std::string>{second});
  // Two rows are the first trade's entry and exit; none of the second trade's fills is left half
  // marked.
  EXPECT_EQ(count("SELECT count(*) FROM journal_fills WHERE trashed_at IS NOT NULL"), 2);
}

TEST_F(JournalTrashTest, RestoringBringsTheTradeBackUnderItsIdAndAFailedWriteKeepsTheTrash) {
  auto service = open_journal();
  const std::string mine = add_manual(*service, "m", 100);
  TradeMeta meta;
  meta.notes = "kept";
  ASSERT_TRUE(repo().save_trade_meta(mine, meta));
  const json::Value drawing = json::parse("{\"kind\":\"line\"}").value();
  ASSERT_TRUE(repo().save_trade_drawings(mine, std::span<const json::Value>(&drawing, 1)));
  service = open_journal();
  // A copy taken after reopening, so it includes the notes, to compare with the whole trade once
  // it is restored.
  const JournalTrade before = (*service->journal_trades())[0];
  clock_.set(5 * kSecond);
  ASSERT_TRUE(service->delete_trade(IdInput{mine}));
  events();

  auto listed_one = service->restore_trade(IdInput{"tnothing"});
  ASSERT_FALSE(listed_one);
  EXPECT_EQ(listed_one.error().code, host::ToolErrorCode::not_found);
  EXPECT_EQ(listed_one.error().message, "no trade tnothing in the Trash");

  // Fires only when trashed_at is being cleared, so it blocks a restore and would let a deletion
  // through.
  exec("CREATE TRIGGER refuse_restore BEFORE UPDATE OF trashed_at ON journal_fills WHEN NEW.trashed_at IS NULL "
       "BEGIN SELECT RAISE(ABORT, 'read-only'); END");
  // Moving the clock from 5 to 8 seconds exposes a failed restore that puts the trade back in the
  // Trash with a new time: the list must still say 5.
  clock_.set(8 * kSecond);
  auto failed = service->restore_trade(IdInput{mine});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, host::ToolErrorCode::internal);
  EXPECT_TRUE(events().empty());
  auto trash = service->list_trash();
  ASSERT_EQ(trash.trades.size(), 1u);
  EXPECT_EQ(trash.trades[0].trashed_at, core::Timestamp{5 * kSecond});  // its first deletion time

  exec("DROP TRIGGER refuse_restore");
  auto back = service->restore_trade(IdInput{mine});
  ASSERT_TRUE(back);
  EXPECT_EQ(back->changed, 1u);
  // The deletion was revision 1 and the failed restore took none, so this is 2. A restore is
  // published with the same reason as a deletion.
  EXPECT_EQ(events(), std::vector<std::string>{change(2, "trash", {mine})});
  EXPECT_TRUE(service->list_trash().trades.empty());
  ASSERT_EQ(service->journal_trades()->size(), 1u);
  EXPECT_EQ((*service->journal_trades())[0], before);
  EXPECT_EQ(repo().get_trade_drawings(mine)->size(), 1u);
  // Both marks have to be cleared: the time and the trade id recorded next to it.
  EXPECT_EQ(count("SELECT count(*) FROM journal_fills WHERE trashed_at IS NOT NULL OR trashed_trade IS NOT NULL"), 0);
}

TEST_F(JournalTrashTest, PurgingDeletesTrashedTradesOnceWithWhatWasAddedToThem) {
  ASSERT_TRUE(repo().save_tag(Tag{"tag-a", "A", "#111111", "", 0, 0}));
  auto service = open_journal();
  const std::string a = add_manual(*service, "a", 100);
  const std::string b = add_manual(*service, "b", 500);
  const std::string live = add_manual(*service, "c", 900);
  // All three trades get the same additions, so the checks after the purge can tell that those of
  // the purged trade went and those of the current one stayed.
  for (const std::string& id : {a, b, live}) {
    TradeMeta meta;
    meta.notes = "n";
    ASSERT_TRUE(repo().save_trade_meta(id, meta));
    ASSERT_TRUE(repo().set_trade_tags(id, std::vector<std::string>{"tag-a"}));
    ASSERT_TRUE(repo().set_rule_check(id, "r1", true));
  }
  service = open_journal();
  ASSERT_TRUE(service->bulk_delete(BulkDeleteInput{{a, b}}));
  events();

  // Nothing taken: no store write (the trigger would refuse one), nothing published.
  exec("CREATE TRIGGER refuse_purge BEFORE DELETE ON journal_fills BEGIN SELECT RAISE(ABORT, 'locked'); END");
  // A list without entries means no trades, while leaving the list out means the whole Trash, as
  // the call near the end shows. Ids of current or unknown trades are passed over without an
  // error.
  for (const PurgeTrashInput& in : {PurgeTrashInput{std::vector<std::string>{}},
                                    PurgeTrashInput{std::vector<std::string>{live, "tnothing"}}}) {
    auto none = service->purge_trash(in);
    ASSERT_TRUE(none) << none.error().message;
    EXPECT_EQ(none->changed, 0u);
  }
  auto failed = service->purge_trash(PurgeTrashInput{std::vector<std::string>{a}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, host::ToolErrorCode::internal);
  // The refused delete leaves both trades listed, so memory still agrees with the store and the
  // purge can be tried again.
  EXPECT_EQ(service->list_trash().trades.size(), 2u);
  EXPECT_TRUE(events().empty());
  exec("DROP TRIGGER refuse_purge");

  // An id named twice is deleted and counted once; the current trade is never touched.
  auto once = service->purge_trash(PurgeTrashInput{std::vector<std::string>{a, live, a}});
  ASSERT_TRUE(once);
  EXPECT_EQ(once->changed, 1u);
  // A purge names no trades in its event. It is revision 2, after the bulk deletion's 1, so the
  // failed and empty purges took none.
  EXPECT_EQ(events(), std::vector<std::string>{change(2, "trash", {})});
  EXPECT_EQ(ids_of(service->list_trash()), std::vector<std::string>{b});
  for (std::string_view table : {"journal_trade_meta", "journal_trade_tags", "journal_rule_checks"})
    EXPECT_EQ(count("SELECT count(*) FROM " + std::string(table) + " WHERE trade_id = '" + a + "'"), 0) << table;
  EXPECT_EQ(count("SELECT count(*) FROM journal_trade_meta WHERE trade_id = '" + live + "'"), 1);

  // Without ids: everything in the Trash; then nothing is left to restore.
  auto all = service->purge_trash(PurgeTrashInput{});
  ASSERT_TRUE(all);
  EXPECT_EQ(all->changed, 1u);
  // The two rows left are the entry and exit of the current trade.
  EXPECT_EQ(count("SELECT count(*) FROM journal_fills"), 2);
  auto gone = service->restore_trade(IdInput{b});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().code, host::ToolErrorCode::not_found);
  EXPECT_EQ(listed(*service), std::vector<std::string>{live});
  // Purging an empty Trash succeeds with a count of 0.
  auto empty = service->purge_trash(PurgeTrashInput{});
  EXPECT_EQ(empty->changed, 0u);
}

}  // namespace
}  // namespace corvane::journal
