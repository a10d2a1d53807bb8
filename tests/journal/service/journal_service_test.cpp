// The journal service over a fresh corvane.db: loading at start, fills entering the book
// (numbering, reversals split for good, rebuilds), change notices and the shared list.
#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "core/json/json.hpp"
#include "host/bus.hpp"
#include "host/invoker.hpp"
#include "journal/activity/backfill_activity.hpp"
#include "journal/service/journal_service.hpp"
#include "journal/module/journal_market.hpp"
#include "journal/module/journal_tools.hpp"
#include "journal/module/trade_excursion.hpp"
#include "journal/journal_fills_fixture.hpp"
#include "journal/journal_store_fixture.hpp"
#include "journal/slow_market.hpp"
#include "support/io_loop.hpp"

#include <boost/asio/io_context.hpp>
#include "store/test_dir.hpp"

namespace corvane::journal {
namespace {

using testing::buy;
using testing::dec;
using testing::sell;

// Exercises a journal service opened on a real store and checks it from two sides: what its own
// calls return and what repo() then reads back from the tables. Rows are either stored through the
// service or put into the tables directly, which stands for data left by an earlier run. A further
// open() on the same store plays a restart, so what must survive has to come from the tables.
// events() hands over the notices published since it was last called, so some tests call it once
// and drop the result before the step they measure. Tests of excursions and activity run
// coroutines on a local io_context, with a fake market, clock or audit barrier in place of the
// real one.
class JournalServiceTest : public testing::JournalStoreFixture {};

// Seeding depends on the checklist being empty at start, not on a record of having seeded before.
// The second start finds one item and adds none; after the list is saved empty, the next start
// seeds it again.
TEST_F(JournalServiceTest, AnEmptyJournalSeedsTheChecklistOnceAndAgainWhenEmptied) {
  auto service = open();
  EXPECT_TRUE(service->journal_trades()->empty());
  auto items = repo().get_checklist();
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].id, "pre-market");
  EXPECT_EQ((*items)[0].text, "Pre-market check");
  // The returned service is dropped at once, since only the work done while opening matters here.
  open();
  EXPECT_EQ(repo().get_checklist()->size(), 1u);
  ASSERT_TRUE(repo().save_checklist({}));
  open();
  EXPECT_EQ(repo().get_checklist()->size(), 1u);
  // A list holding just the user's own item is not empty, so the next start must leave it alone
  // even though "pre-market" is absent from it.
  const ChecklistItem mine{"mine", "Sleep", true};
  ASSERT_TRUE(repo().save_checklist(std::span<const ChecklistItem>(&mine, 1)));
  open();
  EXPECT_EQ((*repo().get_checklist())[0].id, "mine");
}

// The highest number, 7, belongs to the fill that goes to the trash. Counting the remaining rows
// alone would stop at 3 and hand out 4; the service must go on from 7 and hand out 8.
TEST_F(JournalServiceTest, TheNextSequenceNumberCoversTheTrash) {
  auto a = buy("a", "1", "100", 1);
  a.seq = 1;
  auto b = sell("b", "1", "101", 2);
  b.seq = 7;
  auto c = buy("c", "1", "100", 3);
  c.seq = 3;
  ASSERT_TRUE(repo().insert_fills(std::vector{a, b, c}));
  ASSERT_TRUE(repo().trash_fills(std::vector<std::string>{"b"}, "tX", core::Timestamp{5}));
  auto service = open();
  auto stored = service->store_new_fills({sell("d", "1", "101", 4)}, FillStoreKind::manual);
  ASSERT_TRUE(stored);
  EXPECT_EQ(repo().list_fills()->back().seq, 8);
  // A trashed fill's id still counts as known, although list_fills no longer has to show it.
  EXPECT_TRUE(service->known_fill_ids().contains("b"));
}

// A fill's number follows from its place in the batch handed in, and a fill passed over still uses
// up its number. Numbers therefore rise in batch order but may have gaps, and code must not take
// them for a count of stored fills.
TEST_F(JournalServiceTest, StoringNumbersFillsAndSkipsThoseAlreadyStored) {
  ASSERT_TRUE(repo().insert_fills(std::vector{buy("old", "1", "100", 1)}));
  auto stored_first = repo().list_fills();
  auto service = open();
  // Empties the notices gathered so far, so that the later check sees only what the next store
  // publishes.
  events();
  // The journal holds seq 0; ask for numbers from 40 on by storing 39 first.
  std::vector<JournalFill> filler;
  for (int i = 0; i < 39; ++i) filler.push_back(buy("old", "1", "100", 1));  // all passed over
  auto none = service->store_new_fills(filler, FillStoreKind::fills);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->inserted, 0u);
  EXPECT_TRUE(events().empty());  // nothing new from the recorder: nothing published

  // Numbers 1 to 39 went to the filler. Here n1 takes 40, the stored "old" uses up 41 without
  // being written, and n2 takes 42, so two rows are inserted with a gap between them.
  auto three = service->store_new_fills({buy("n1", "1", "100", 2), buy("old", "1", "100", 1), sell("n2", "2", "101", 3)},
                                        FillStoreKind::fills);
  ASSERT_TRUE(three);
  EXPECT_EQ(three->inserted, 2u);
  auto fills = *repo().list_fills();
  ASSERT_EQ(fills.size(), 3u);
  EXPECT_EQ(fills[1].seq, 40);
  EXPECT_EQ(fills[2].seq, 42);
  EXPECT_EQ(fills[1].origin, FillOrigin::broker);
  // The whole batch gives one notice. Its revision is 1, so the earlier call that stored nothing
  // did not use up a revision. The list names one trade because buys of 1 and 1 and a sell of 2
  // make a single round trip.
  const auto published = events();
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0], "{\"revision\":1,\"reason\":\"fills\",\"tradeIds\":[\"" + three->trade_ids.at(0) + "\"]}");

  // Numbering goes on from 42, the last number used, and the kind passed in decides the origin:
  // fills gives broker, manual gives manual.
  auto next = service->store_new_fills({buy("n3", "1", "100", 4)}, FillStoreKind::manual);
  ASSERT_TRUE(next);
  EXPECT_EQ(repo().list_fills()->back().seq, 43);
  EXPECT_EQ(repo().list_fills()->back().origin, FillOrigin::manual);
}

// The same duplicate that stays silent with FillStoreKind::fills must leave a trace as an import:
// a row in the import list and a notice, with no trade ids since no trade changed.
TEST_F(JournalServiceTest, AnImportOfStoredFillsStillRecordsItselfAndPublishes) {
  auto service = open();
  ASSERT_TRUE(service->store_new_fills({buy("x", "1", "100", 1)}, FillStoreKind::fills));
  events();
  ImportInfo info;
  info.id = "imp-1";
  info.duplicates = 1;
  auto stored = service->store_new_fills({buy("x", "1", "100", 1)}, FillStoreKind::import, info);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->inserted, 0u);
  auto imports = *repo().list_imports();
  ASSERT_EQ(imports.size(), 1u);
  EXPECT_EQ(imports[0].fills, 0u);
  EXPECT_EQ(imports[0].duplicates, 1u);
  // The first store took revision 1, so the import gets 2 even though it inserted no fill.
  EXPECT_EQ(events(), std::vector<std::string>{"{\"revision\":2,\"reason\":\"import\",\"tradeIds\":[]}"});
}

// Long 2, then a sell of 5: 2 close the long and the other 3 open a short. The closing part keeps
// the id s1 and the rest becomes s1~open. Both parts are stored as rows of their own, which is
// what keeps the trade ids the same after a restart.
TEST_F(JournalServiceTest, AReversalIsSplitForGoodAndKeepsItsIdsAfterARestart) {
  auto service = open();
  ASSERT_TRUE(service->store_new_fills({buy("b1", "2", "100", 1), sell("s1", "5", "101", 2, "5.00")},
                                       FillStoreKind::fills));
  EXPECT_EQ(stored_ids(), (std::vector<std::string>{"b1", "s1", "s1~open"}));
  auto fills = *repo().list_fills();
  EXPECT_EQ(fills[1].fill.qty, dec("2"));
  // The fee is shared out by quantity: of 5.00 the closing part bears 2/5, which is 2, and the
  // opening part 3/5, which is 3. The two still add up to the fee charged.
  EXPECT_EQ(fills[1].fill.fee.amount, dec("2"));
  EXPECT_EQ(fills[2].fill.qty, dec("3"));
  EXPECT_EQ(fills[2].fill.fee.amount, dec("3"));
  const auto trades = service->journal_trades();
  ASSERT_EQ(trades->size(), 2u);
  std::vector<std::string> ids;
  for (const auto& t : *trades) ids.push_back(t.id);
  // A trade's id is made from account, instrument and the fill that opened it. The list runs
  // newest first, so the short opened by s1~open comes before the long opened by b1.
  EXPECT_EQ(ids, (std::vector{trade_id("acc-1", "NQZ6.CME", "s1~open"), trade_id("acc-1", "NQZ6.CME", "b1")}));
  // This start builds its trades from the rows already split; splitting them a second time would
  // change the ids or the number of trades.
  const auto reopened = open()->journal_trades();
  ASSERT_EQ(reopened->size(), 2u);
  EXPECT_EQ((*reopened)[0].id, ids[0]);
  EXPECT_EQ((*reopened)[1].id, ids[1]);
}

// The fills go in through the repository, past the service, so they are still whole when it opens.
// Position by position: +1, then a sell of 2 leads to -1, then a buy of 2 leads to +1. Both later
// fills cross zero and must be split.
TEST_F(JournalServiceTest, StartUpSplitsFillsStoredWhole) {
  ASSERT_TRUE(repo().insert_fills(std::vector{buy("b1", "1", "100", 1), sell("s1", "2", "101", 2),
                                              buy("b2", "2", "99", 3)}));
  auto service = open();
  // The opening part stands directly after the closing part of the same fill, ahead of later
  // fills. Replaying the rows in this order gives the same positions again.
  EXPECT_EQ(stored_ids(), (std::vector<std::string>{"b1", "s1", "s1~open", "b2", "b2~open"}));
  const auto trades = service->journal_trades();
  // The three trades are the long opened by b1, the short opened by s1~open and the long opened by
  // b2~open. Only the last is still open, and being the newest it comes first.
  ASSERT_EQ(trades->size(), 3u);
  EXPECT_EQ((*trades)[0].status, TradeStatus::open);
  EXPECT_EQ((*trades)[0].side, core::Side::buy);
}

// Read in table order at start, each key's fills are put in time order; rows whose
// columns stray from their bodies are read again in column order, as ever.
TEST_F(JournalServiceTest, FillsStoredOutOfTimeOrderAreTakenInTimeOrderAtStart) {
  // Table order: the sell first; time order: both buys first, so one long trade of three.
  ASSERT_TRUE(repo().insert_fills(std::vector{sell("s1", "2", "101", 3), buy("b2", "1", "100", 2),
                                              buy("b1", "1", "99", 1)}));
  // The updates touch the ts or seq column alone and leave the body as it was. They add up over
  // the rounds, because the store is not reset: in the third round both rows stray.
  const char* strays[] = {nullptr, "UPDATE journal_fills SET ts = 99 WHERE fill_id = 'b1'",
                          "UPDATE journal_fills SET seq = 5 WHERE fill_id = 's1'"};
  for (const char* stray : strays) {
    const std::string name = stray ? stray : "as stored";
    if (stray) { ASSERT_TRUE((*store_->conn())->execute(stray, {})) << name; }
    // Opening anew in each round is essential, because the order under test is the one made while
    // loading at start.
    const auto trades = open()->journal_trades();
    ASSERT_EQ(trades->size(), 1u) << name;
    EXPECT_EQ((*trades)[0].id, trade_id("acc-1", "NQZ6.CME", "b1")) << name;
    EXPECT_EQ((*trades)[0].status, TradeStatus::closed) << name;
    EXPECT_EQ((*trades)[0].executions, 3u) << name;
    // The time is the first buy's own second in nanoseconds, not the 99 written into the column,
    // so the body's time is the one that counts.
    EXPECT_EQ((*trades)[0].opened_at, core::Timestamp{1'000'000'000}) << name;
  }
}

// The batch arrives with the sell before its buy and with another instrument between them. Taken
// as they come, the sell would open a short named after s1; the id built on b1 shows that the
// fills were sorted by time within their key.
TEST_F(JournalServiceTest, RecordedFillsAreSortedIntoPlaceAndBothKeysRebuilt) {
  auto service = open();
  auto es = testing::fill("e1", core::Side::buy, "1", "6000", 5, "0", "ESZ6.CME");
  auto ids = service->record_fills({sell("s1", "1", "101", 2), es, buy("b1", "1", "100", 1)});
  // Key order: (acc-1, ESZ6.CME) before (acc-1, NQZ6.CME).
  EXPECT_EQ(ids, (std::vector{trade_id("acc-1", "ESZ6.CME", "e1"), trade_id("acc-1", "NQZ6.CME", "b1")}));
  // The returned ids come in key order, while this list runs newest first. ES opened at 5 s and so
  // stands at index 0, with the NQ trade of 1 s at index 1.
  const auto trades = service->journal_trades();
  ASSERT_EQ(trades->size(), 2u);
  EXPECT_EQ((*trades)[1].status, TradeStatus::closed);  // the buy at 1 s came before the sell
}

// Readers share one list object instead of getting copies, so a change must build a new list and
// leave the old one untouched. A caller may go on reading a list it holds while edits come in.
TEST_F(JournalServiceTest, TheListIsSharedAndAHeldListKeepsItsValues) {
  auto service = open();
  ASSERT_TRUE(service->store_new_fills({buy("b1", "1", "100", 1), sell("s1", "1", "101", 2)}, FillStoreKind::fills));
  // Both readers wait on the same shared future, so they are let go together and their reads can
  // overlap. Without this gate the first might be done before the second had started.
  std::promise<void> go;
  auto started = go.get_future().share();
  auto read = [&] {
    started.wait();
    return service->journal_trades();
  };
  auto first = std::async(std::launch::async, read);
  auto second = std::async(std::launch::async, read);
  go.set_value();
  const TradeList a = first.get();
  // Compares the pointers, not the contents: two equal lists built separately would fail here.
  EXPECT_EQ(a.get(), second.get().get());

  TradeMeta meta;
  meta.rating = 4;
  // The rating is written straight to the repository, behind the service's back. mark_edited is
  // what tells the service that its list is out of date and publishes the notice.
  ASSERT_TRUE(repo().save_trade_meta((*a)[0].id, meta));
  service->mark_edited({(*a)[0].id});
  EXPECT_FALSE((*a)[0].rating);  // what was handed out stays
  // Since a still holds the old list, its memory cannot be used again, so a different address
  // really means a different list.
  EXPECT_NE(service->journal_trades().get(), a.get());
  EXPECT_EQ(events().back(), "{\"revision\":2,\"reason\":\"edit\",\"tradeIds\":[\"" + (*a)[0].id + "\"]}");
}

// Paging cuts only the rows returned. The total and the summary cover the whole selection, so they
// stay at 6 and 5 in every case, even where the page is empty.
TEST_F(JournalServiceTest, ListTradesPagesTheSortedSelection) {
  auto service = open();
  std::vector<JournalFill> fills;
  for (int i = 0; i < 5; ++i) {
    fills.push_back(buy("b" + std::to_string(i), "1", "100", 10 * i + 1));
    // Exit prices run from 100 to 104 against entries at 100. The first round trip therefore gains
    // nothing, yet it still counts among the 5 measured trades.
    fills.push_back(sell("s" + std::to_string(i), "1", std::to_string(100 + i), 10 * i + 2));
  }
  fills.push_back(buy("open", "1", "100", 100));
  ASSERT_TRUE(service->store_new_fills(fills, FillStoreKind::fills));
  struct Case {
    const char* name;
    ListTradesInput input;
    std::size_t page;
  };
  ListTradesInput zero, big, past, oldest;
  // A limit of 0 is raised to 1 and does not mean "no rows" or "no limit". A limit far beyond the
  // list simply gives all there is, here 6.
  zero.limit = 0;
  big.limit = 5000;
  past.offset = 6;
  oldest.ascending = true;
  for (const Case& c : {Case{"no fields", {}, 6}, Case{"limit 0", zero, 1}, Case{"limit 5000", big, 6},
                        Case{"offset past the end", past, 0}}) {
    const auto out = service->list_trades(c.input);
    EXPECT_EQ(out.trades.size(), c.page) << c.name;
    EXPECT_EQ(out.total, 6u) << c.name;
    EXPECT_EQ(out.summary.n, 5u) << c.name;  // the open trade is listed, not measured
    EXPECT_EQ(out.summary.key, "filter");
    EXPECT_EQ(out.summary.label, "These trades");
  }
  // Without fields the order is newest first, which puts the open buy of 100 s in front. With
  // ascending set, the trade opened at 1 s comes first instead.
  EXPECT_EQ(service->list_trades({}).trades.front().status, TradeStatus::open);
  EXPECT_EQ(service->list_trades(oldest).trades.front().id, trade_id("acc-1", "NQZ6.CME", "b0"));
}

// The whole list in its own order is summed with the list; it must page and sum as a
// filter keeping every trade does, also after the list is rebuilt.
TEST_F(JournalServiceTest, ListingTheWholeListGivesWhatAFilterKeepingEveryTradeGives) {
  // Two routes must agree here: the plain request for the whole list and a request that really
  // filters. Comparing them catches a stored sum that was not renewed after new fills came in.
  auto service = open();
  // Stores the round trips numbered from up to but not including to. The second call thus adds 7,
  // 8 and 9 with fresh ids, where repeated ids would be passed over as already stored.
  const auto store_trades = [&](int from, int to) {
    std::vector<JournalFill> fills;
    for (int i = from; i < to; ++i) {
      fills.push_back(buy("b" + std::to_string(i), "1", "100.25", 10 * i + 1, "1.05"));
      // Multiples of 3 lose 0.75 points and the others gain 1.5, so of the first 7 trades 3 lose
      // and 4 win. With fees in odd cents, a difference between the two ways of summing has a
      // chance to show.
      fills.push_back(sell("s" + std::to_string(i), "1", i % 3 ? "101.75" : "99.50", 10 * i + 2, "1.05"));
    }
    ASSERT_TRUE(service->store_new_fills(fills, FillStoreKind::fills));
  };
  struct Case {
    const char* name;
    std::optional<std::uint32_t> offset, limit;
    bool empty_filter_given;
  };
  // For the page over the end, offset 5 leaves 2 rows of 7 in the first round and 5 rows of 10 in
  // the second, both fewer than the limit of 10. Offset 40 leaves none in either.
  const Case cases[] = {{"no fields", {}, {}, false},
                        {"the empty filter given", {}, {}, true},
                        {"a page inside", 3, 2, false},
                        {"a page over the end", 5, 10, false},
                        {"past the end", 40, {}, false}};
  int stored = 0;
  for (const int n : {7, 10}) {  // then three more: the list is built again
    store_trades(stored, n);
    stored = n;
    for (const Case& c : cases) {
      ListTradesInput whole;
      whole.offset = c.offset;
      whole.limit = c.limit;
      if (c.empty_filter_given) whole.filter = TradeFilter{};
      ListTradesInput all = whole;
      all.filter = TradeFilter{};
      // All these fills belong to acc-1, so this filter drops nothing, but it is not empty and so
      // cannot be taken for a request without a filter.
      all.filter->accounts = std::vector<std::string>{"acc-1"};
      const ListTradesOutput a = service->list_trades(whole);
      const ListTradesOutput b = service->list_trades(all);
      EXPECT_EQ(a.total, static_cast<std::uint32_t>(n)) << c.name;
      // Compares the complete outputs, so the rows of the page, the total and the summary must all
      // match.
      EXPECT_EQ(a, b) << c.name;
    }
  }
}

// The order id is fixed, so two calls give two snapshots of the same order that differ only in
// update time and stop price. The time is in plain nanoseconds, and callers in need of separate
// orders must replace the id.
core::Order stop_order(std::int64_t updated, std::string_view stop) {
  core::Order o;
  o.id = core::OrderId("o1");
  o.request.account_id = core::AccountId("acc-1");
  o.request.instrument = core::InstrumentId::from_str("NQZ6.CME").value();
  o.request.qty = core::Qty(dec("1"));
  o.request.order_type = core::OrderType::stop;
  o.request.stop_price = core::Price(dec(stop));
  o.role = core::OrderRole::stop_loss;
  o.status = core::OrderStatus::working;
  o.created_at = core::Timestamp{1};
  o.updated_at = core::Timestamp{updated};
  return o;
}

// A table name cannot be bound as an SQL parameter, so it is joined into the text; pass only fixed
// names. count(*) gives exactly one row even for an empty table, so the row read here exists.
std::int64_t count(const store::Store& db, std::string_view table) {
  auto c = db.conn().value();
  auto stmt = c->prepare(std::string("SELECT count(*) FROM ") + std::string(table)).value();
  return stmt.query_row(store::Params{}, [](const store::Row& r) { return r.integer(0); }).value().value();
}

// Events come from comparing a snapshot with the one kept for that order. A first sight gives
// placed, an equal snapshot gives nothing, an older one is ignored, and a newer one gives an event
// for what changed.
TEST_F(JournalServiceTest, OrderUpdatesBecomeNumberedEventsOnce) {
  auto service = open();
  const auto first = service->record_order_updates({stop_order(10, "99")}, core::Timestamp{20}, false);
  ASSERT_TRUE(first);
  EXPECT_EQ(count(*store_, "journal_order_events"), 1);  // placed
  ASSERT_TRUE(service->record_order_updates({stop_order(10, "99")}, core::Timestamp{21}, false));
  EXPECT_EQ(count(*store_, "journal_order_events"), 1);  // the same snapshot again
  // The update time 5 lies before the kept 10. Without the check on age, the price of 98 would be
  // logged as a stop move that never followed the kept state.
  ASSERT_TRUE(service->record_order_updates({stop_order(5, "98")}, core::Timestamp{22}, true));
  EXPECT_EQ(count(*store_, "journal_order_events"), 1);  // older than the kept one
  ASSERT_TRUE(service->record_order_updates({stop_order(30, "99.5")}, core::Timestamp{31}, false));
  auto events = *repo().list_order_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].kind, OrderEventKind::stop_moved);
  // The numbers are adjacent, so the two calls that gave no event used up none.
  EXPECT_EQ(events[1].seq, events[0].seq + 1);
}

// A snapshot may replace the kept one only if its events were stored. Otherwise the repeated call
// would find the snapshot equal to the kept one, and the move from 99 to 98 would never be logged.
TEST_F(JournalServiceTest, AFailedStoreOfOrderEventsLeavesTheKeptSnapshots) {
  auto service = open();
  ASSERT_TRUE(service->record_order_updates({stop_order(10, "99")}, core::Timestamp{20}, false));
  {
    auto c = store_->conn().value();
    // With the table renamed, writing an event fails in the database itself. The later rename puts
    // it back with the first event still in it.
    ASSERT_TRUE(c->execute("ALTER TABLE journal_order_events RENAME TO parked", {}));
  }
  auto failed = service->record_order_updates({stop_order(30, "98")}, core::Timestamp{31}, false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, host::ToolErrorCode::internal);
  {
    auto c = store_->conn().value();
    ASSERT_TRUE(c->execute("ALTER TABLE parked RENAME TO journal_order_events", {}));
  }
  // The move is still a change against the kept snapshot, so it is not lost.
  ASSERT_TRUE(service->record_order_updates({stop_order(30, "98")}, core::Timestamp{32}, false));
  auto events = *repo().list_order_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].kind, OrderEventKind::stop_moved);
}

// A known account takes the new name from the broker but keeps its origin, here import. The row is
// updated in place and no second one is added for the same id.
TEST_F(JournalServiceTest, BrokerAccountsAndTheirFirstLiveTime) {
  ASSERT_TRUE(repo().upsert_account({"acc-1", "Old name", FillOrigin::import, "projectx"}));
  auto service = open();
  service->keep_broker_account("acc-1", "New name");
  auto accounts = *repo().list_accounts();
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_EQ(accounts[0].name, "New name");
  EXPECT_EQ(accounts[0].origin, FillOrigin::import);
  ASSERT_TRUE(service->store_new_fills({buy("b", "1", "100", 1)}, FillStoreKind::fills));
  // The name reaches the trades as well, so the list shows the account as it is called now.
  EXPECT_EQ(service->journal_trades()->front().account_name, "New name");

  service->mark_live_since("acc-1", core::Timestamp{100});
  // The first time given stands: the later call with 200 must not move the 100, since recording
  // was already live from then on.
  service->mark_live_since("acc-1", core::Timestamp{200});
  auto live = *repo().list_activity_accounts();
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].live_since, core::Timestamp{100});
}

// Three trades are stored: a closed one from 10 s to 20 s, a closed one from 30 s to 40 s and an
// open one in an unknown instrument. They cover the fields of a detail, its neighbours in the list
// and the answer for an unknown id.
TEST_F(JournalServiceTest, ATradesDetail) {
  auto stop_fill = sell("s1", "1", "99.5", 20, "0.125");
  stop_fill.role = core::OrderRole::stop_loss;
  auto entry = buy("b1", "1", "100", 10, "0.004");
  entry.role = core::OrderRole::entry;
  auto service = open();
  ASSERT_TRUE(service->store_new_fills({entry, stop_fill, buy("b2", "1", "100", 30), sell("s2", "1", "101", 40),
                                        testing::fill("x1", core::Side::buy, "1", "5", 50, "0", "XYZ.CME")},
                                       FillStoreKind::fills));
  const std::string first = trade_id("acc-1", "NQZ6.CME", "b1");
  const std::string second = trade_id("acc-1", "NQZ6.CME", "b2");
  const std::string open_one = trade_id("acc-1", "XYZ.CME", "x1");

  auto detail = service->get_trade({first, std::nullopt});
  ASSERT_TRUE(detail) << detail.error().message;
  ASSERT_EQ(detail->executions.size(), 2u);
  // An entry role is left out of the execution, while a stop loss is named. The service was given
  // a role for both fills.
  EXPECT_FALSE(detail->executions[0].role);
  EXPECT_EQ(detail->executions[0].fee, 0.0);
  EXPECT_EQ(detail->executions[1].role, "stop_loss");
  // Fees are rounded to cents for display: 0.125 becomes 0.13 and the entry's 0.004 becomes 0.
  EXPECT_EQ(detail->executions[1].fee, 0.13);
  // Half a point lost at 20 per point is -10.0. The execution's fee stands in its own field and is
  // not taken off here.
  EXPECT_EQ(detail->executions[1].realized, -10.0);
  EXPECT_EQ(detail->point_value, 20.0);
  EXPECT_EQ(detail->tick_size, 0.25);
  EXPECT_EQ(detail->notes, "");
  EXPECT_TRUE(detail->rules.empty());
  EXPECT_TRUE(detail->drawings.empty());
  EXPECT_FALSE(detail->activity);
  EXPECT_EQ(detail->excursion_note, std::string(kNoExcursionNote));
  // The neighbours follow the newest-first list, so prev is the newer trade and next the older
  // one.
  EXPECT_EQ(detail->prev_id, second);  // the next newer
  EXPECT_FALSE(detail->next_id);       // the oldest

  auto newest = service->get_trade({open_one, std::nullopt});
  ASSERT_TRUE(newest);
  EXPECT_FALSE(newest->prev_id);
  EXPECT_FALSE(newest->excursion_note);  // open
  // XYZ is not a known future, so the detail falls back to a point value of 1 and a tick of 0.01.
  EXPECT_EQ(newest->point_value, 1.0);
  EXPECT_EQ(newest->tick_size, 0.01);

  TradeFilter other;
  // The filter leaves out the requested trade itself. It is still returned, since the filter only
  // decides which neighbours prev and next may name, and none are left for acc-2.
  other.accounts = {{"acc-2"}};
  auto filtered = service->get_trade({second, other});
  ASSERT_TRUE(filtered);
  EXPECT_FALSE(filtered->prev_id);
  EXPECT_FALSE(filtered->next_id);

  auto missing = service->get_trade({"tdeadbeefdeadbeef", std::nullopt});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, host::ToolErrorCode::not_found);
  EXPECT_EQ(missing.error().message, "no trade tdeadbeefdeadbeef");
}

// Twelve different orders give one placed event each, so the rows and totals can be counted in
// orders. As in the trade list, total counts what matches before the limit is applied.
TEST_F(JournalServiceTest, OrderActivityQuery) {
  auto service = open();
  std::vector<core::Order> orders;
  for (int i = 0; i < 12; ++i) {
    core::Order o = stop_order(10 + i, "99");
    o.id = core::OrderId("o" + std::to_string(i));
    orders.push_back(o);
  }
  ASSERT_TRUE(service->record_order_updates(orders, core::Timestamp{100}, false));
  service->mark_live_since("acc-1", core::Timestamp{5});
  struct Case {
    const char* name;
    GetActivityInput input;
    std::size_t rows;
    std::uint32_t total;
  };
  // Builds an input with one field changed from the defaults, so that a case in the table names
  // only what it tests.
  auto with = [](auto set) {
    GetActivityInput in;
    set(in);
    return in;
  };
  const Case cases[] = {
      {"everything", {}, 12, 12},
      {"limit 0", with([](auto& in) { in.limit = 0; }), 1, 12},
      {"limit 5", with([](auto& in) { in.limit = 5; }), 5, 12},
      {"symbol nq", with([](auto& in) { in.instrument = "nq"; }), 12, 12},
      {"NQZ6", with([](auto& in) { in.instrument = "NQZ6"; }), 12, 12},
      {"nqz6.cme", with([](auto& in) { in.instrument = "nqz6.cme"; }), 12, 12},
      {"NQZ", with([](auto& in) { in.instrument = "NQZ"; }), 0, 0},
      {"another account", with([](auto& in) { in.account_id = "acc-2"; }), 0, 0},
  };
  // An instrument matches by its root, its contract or its full id, without regard to case. NQZ is
  // only the beginning of a contract and matches nothing, so the comparison is not by prefix.
  for (const Case& c : cases) {
    auto out = service->get_activity(c.input);
    ASSERT_TRUE(out) << c.name;
    EXPECT_EQ(out->rows.size(), c.rows) << c.name;
    EXPECT_EQ(out->total, c.total) << c.name;
    // The accounts are listed whatever the filter: even the query for acc-2, which has no rows,
    // still returns acc-1 with its live time.
    ASSERT_EQ(out->accounts.size(), 1u) << c.name;
    EXPECT_EQ(out->accounts[0].live_since, core::Timestamp{5});
  }
  GetActivityInput five;
  // The limit keeps the latest events and not the first ones: of o0 to o11 it leaves o7 to o11,
  // then lists them in rising time order.
  five.limit = 5;
  const auto newest = *service->get_activity(five);
  EXPECT_EQ(newest.rows.front().event.order_id, "o7");  // the newest five, oldest first
  EXPECT_EQ(newest.rows.back().event.order_id, "o11");
  EXPECT_EQ(newest.rows[0].actor.kind, ActorKind::outside);  // no call of the program placed them

  // A trade id that is not known gives an error, whereas an account or instrument without events
  // gives an empty result.
  GetActivityInput unknown;
  unknown.trade_id = "tnope";
  auto refused = service->get_activity(unknown);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, host::ToolErrorCode::not_found);
  EXPECT_EQ(refused.error().message, "no activity for trade tnope");
}

// Builds on stop_order for the account, instrument and quantity, then replaces the rest. Times are
// given in whole seconds, and creation equals the last update unless the caller changes it
// afterwards.
core::Order order_at(std::string id, core::Side side, core::OrderType type, core::OrderRole role,
                     std::optional<std::string> parent, core::OrderStatus status, std::int64_t second,
                     std::optional<std::string_view> stop = std::nullopt) {
  core::Order o = stop_order(0, "1");
  o.id = core::OrderId(std::move(id));
  o.request.side = side;
  o.request.order_type = type;
  // stop_order has filled in a placeholder price, which has to go or a market or limit order would
  // carry a stop.
  o.request.stop_price.reset();
  if (stop) o.request.stop_price = core::Price(dec(*stop));
  o.role = role;
  if (parent) o.parent_id = core::OrderId(*parent);
  o.status = status;
  o.created_at = core::Timestamp{second * 1'000'000'000};
  o.updated_at = o.created_at;
  return o;
}

// Follows one long from the placing of its bracket to the fill of its stop, with two unrelated
// orders mixed in. The trade's rows must hold all events of E and S and none of the others.
TEST_F(JournalServiceTest, ATradesOrderActivityWithItsRows) {
  using S = core::OrderStatus;
  using Side = core::Side;
  auto service = open();
  // Recording is live from 1 s, before the first order at 5 s, so the log covers the trade from
  // its beginning and the coverage is complete.
  service->mark_live_since("acc-1", core::Timestamp{1'000'000'000});
  auto entry = buy("b1", "1", "100", 10);
  // The order ids on the fills tie the trade to orders E and S; without them there would be only
  // time, side and instrument to go by.
  entry.fill.order_id = core::OrderId("E");
  auto exit = sell("s1", "1", "99.5", 40);
  exit.fill.order_id = core::OrderId("S");
  exit.role = core::OrderRole::stop_loss;
  ASSERT_TRUE(service->store_new_fills({entry, exit}, FillStoreKind::fills));
  const std::string id = trade_id("acc-1", "NQZ6.CME", "b1");

  const auto E = [&](S s, std::int64_t t) {
    return order_at("E", Side::buy, core::OrderType::market, core::OrderRole::entry, {}, s, t);
  };
  const auto Stop = [&](S s, std::int64_t t, std::string_view price) {
    auto o = order_at("S", Side::sell, core::OrderType::stop, core::OrderRole::stop_loss, "E", s, t, price);
    // A later snapshot of an order keeps its creation time. order_at would set it to the time of
    // the update, which would make the stop look newly created each time.
    o.created_at = core::Timestamp{5'000'000'000};
    return o;
  };
  // An unrelated buy stop of the same account and instrument, and an order long after.
  const auto other = order_at("U", Side::buy, core::OrderType::stop, core::OrderRole::entry, {}, S::working, 20, "101");
  const auto later = order_at("L", Side::sell, core::OrderType::limit, core::OrderRole::entry, {}, S::working, 500);
  // The batches run through the events in turn. At 5 s E and S are placed; at 10 s E fills and S
  // goes from held to working; at 30 s U appears and S moves to 99.5; at 40 s S fills, and L of
  // 500 s comes in the same batch.
  for (const std::vector<core::Order>& batch :
       {std::vector{E(S::working, 5), Stop(S::held, 5, "99")}, std::vector{E(S::filled, 10), Stop(S::working, 10, "99")},
        std::vector{other, Stop(S::working, 30, "99.5")}, std::vector{Stop(S::filled, 40, "99.5"), later}}) {
    auto changed = service->record_order_updates(batch, core::Timestamp{batch.back().updated_at.ns + 1}, false);
    ASSERT_TRUE(changed) << changed.error().message;
  }

  auto detail = service->get_trade({id, std::nullopt});
  ASSERT_TRUE(detail) << detail.error().message;
  ASSERT_TRUE(detail->activity);
  const TradeActivity& a = *detail->activity;
  EXPECT_EQ(a.summary.coverage, Coverage::complete);
  EXPECT_EQ(a.summary.orders, 2u);
  // The first stop price, 99, is kept as the initial stop although the order ended at 99.5. The
  // one move went towards the price of a long, so it counts as tightened.
  EXPECT_EQ(a.summary.initial_stop, 99.0);
  EXPECT_EQ(a.summary.stop_moves, 1u);
  EXPECT_EQ(a.summary.tightened, 1u);
  EXPECT_EQ(a.summary.ended_by, EndedBy::stop);
  EXPECT_EQ(a.live_since, core::Timestamp{1'000'000'000});
  std::vector<std::tuple<std::string, OrderEventKind, std::optional<Leg>>> rows;
  for (const ActivityRow& r : a.rows) {
    EXPECT_EQ(r.trade_id, id);
    rows.emplace_back(r.event.order_id, r.event.kind, r.leg);
  }
  using K = OrderEventKind;
  // Rows run in time order, and where both orders change at the same second, E stands before S.
  EXPECT_EQ(rows, (decltype(rows){{"E", K::placed, Leg::entry},
                                  {"S", K::placed, Leg::stop},
                                  {"E", K::filled, Leg::entry},
                                  {"S", K::activated, Leg::stop},
                                  {"S", K::stop_moved, Leg::stop},
                                  {"S", K::filled, Leg::stop}}));

  // The whole log: the unrelated orders carry no trade; the stop's move its size.
  auto all = service->get_activity({});
  ASSERT_TRUE(all);
  // The six rows of the trade plus the placing of U and of L make eight.
  ASSERT_EQ(all->rows.size(), 8u);
  for (const ActivityRow& r : all->rows) {
    const bool own = r.event.order_id == "E" || r.event.order_id == "S";
    EXPECT_EQ(r.trade_id.has_value(), own) << r.event.order_id;
    if (r.event.kind == K::stop_moved) {
      EXPECT_EQ(r.direction, MoveDirection::tightened);
      // From 99 to 99.5 is half a point, which is 2 ticks of 0.25.
      EXPECT_EQ(r.ticks, 2.0);
    }
  }
  GetActivityInput one;
  one.trade_id = id;
  auto mine = service->get_activity(one);
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->rows.size(), 6u);
  // Asking the log for one trade must give the same rows as the trade's own detail, in the same
  // order.
  EXPECT_EQ(mine->rows, a.rows);
}

// The audit writer stores a call's row a moment after the call answered: the activity
// read waits for it, so a stop moved through orders.modify and read right after the
// answer is the trader's, not an outside change.
TEST_F(JournalServiceTest, TheActivityReadWaitsForTheAuditOfCallsAlreadyAnswered) {
  constexpr std::int64_t kS = 1'000'000'000;
  auto service = open();
  ASSERT_TRUE(service->record_order_updates({stop_order(10 * kS, "99")}, core::Timestamp{10 * kS}, false));
  // The stop moves at 30 s, but at this point no audit row explains it. Read now, the change would
  // count as made from outside.
  ASSERT_TRUE(service->record_order_updates({stop_order(30 * kS, "99.5")}, core::Timestamp{30 * kS}, false));
  int barriers = 0;
  auto c = store_->conn().value();
  // Plays the audit writer catching up. The row tells of a call at 29 s, one second before the
  // move, for order o1 with the same stop price of 99.5, which lets the read match it to the move.
  // It is inserted on the first wait only.
  service->use_audit_barrier([&]() -> boost::asio::awaitable<void> {
    // What the writer still had queued goes in now.
    if (barriers++ == 0) {
      EXPECT_TRUE(c->execute("INSERT INTO tool_calls (call_id, tool, risk, origin_kind, origin, input_hash, input, "
                             "status, started_at) VALUES ('c-mod', 'orders.modify', 'financial', 'user', "
                             "'{\"kind\":\"user\"}', 'h', '{\"orderId\":\"o1\",\"stopPrice\":99.5}', 'ok', ?1)",
                             {29 * kS}));
    }
    co_return;
  });
  boost::asio::io_context io;
  host::ToolContext ctx;
  const GetActivityHandler handler(service);
  // The read goes through the handler and not directly through the service, because it is the
  // handler's coroutine that can wait for the barrier before it reads.
  auto out = corvane::testing::run_task(io, handler.run(GetActivityInput{}, ctx));
  // One read waits for the writer once.
  EXPECT_EQ(barriers, 1);
  ASSERT_TRUE(out) << out.error().message;
  ASSERT_EQ(out->rows.size(), 2u);
  EXPECT_EQ(out->rows[1].event.kind, OrderEventKind::stop_moved);
  EXPECT_EQ(out->rows[1].actor.kind, ActorKind::trader);
}

// The audit read for a trade's rows reaches 120 s before its window: a call there still
// names who placed the order, one further back is not read.
TEST_F(JournalServiceTest, ATradesRowsReadTheAuditFrom120SecondsBeforeItsWindow) {
  constexpr std::int64_t kS = 1'000'000'000;
  // The window opens at 1000 s, so the audit is read from 880 s on. The call at 900 s is found,
  // the one at 870 s is not.
  constexpr std::int64_t kFrom = 1'000 * kS;
  struct Case {
    const char* call;
    std::int64_t before;
    ActorKind actor;
  };
  const Case cases[] = {{"c-100", 100 * kS, ActorKind::trader}, {"c-130", 130 * kS, ActorKind::outside}};
  auto service = open();
  auto c = store_->conn().value();
  for (const Case& k : cases)
    ASSERT_TRUE(c->execute("INSERT INTO tool_calls (call_id, tool, risk, origin_kind, origin, input_hash, input, "
                           "status, started_at) VALUES (?1, 'orders.submit', 'financial', 'user', "
                           "'{\"kind\":\"user\"}', 'h', '{}', 'ok', ?2)",
                           {k.call, kFrom - k.before}));
  // The basis is written out by hand instead of being taken from stored fills, so the start of the
  // window is known exactly.
  TradeActivityBasis basis;
  basis.legs = {{"E", Leg::entry}};
  basis.rows_from = core::Timestamp{kFrom};
  basis.rows_to = core::Timestamp{kFrom + 60 * kS};
  for (const Case& k : cases) {
    const core::Order o = order_at("E", core::Side::buy, core::OrderType::market, core::OrderRole::entry, {},
                                   core::OrderStatus::working, kFrom / kS);
    OrderEvent placed = OrderEvent::make(o, OrderEventKind::placed, core::Timestamp{kFrom}, std::nullopt,
                                         std::nullopt, std::nullopt, EventSource::audit, false);
    // The event already names its call, but the actor comes from the audit row of that call. If
    // the row was not read, the placing counts as made from outside.
    placed.call_id = k.call;
    auto a = service->trade_activity("t1", basis, {placed}, std::nullopt);
    ASSERT_TRUE(a) << a.error().message;
    ASSERT_EQ(a->rows.size(), 1u) << k.call;
    EXPECT_EQ(a->rows[0].actor.kind, k.actor) << k.call;
  }
}

// Paper orders placed before any recording are rebuilt at the first start only, and a
// start whose backfill cannot be stored fails without the marker, so the next one runs it.
TEST_F(JournalServiceTest, EarlierPaperOrdersAreRebuiltOnceAtTheFirstStart) {
  constexpr std::int64_t kS = 1'000'000'000;
  auto c = store_->conn().value();
  // Writes an order row straight into the table, as if it had been stored before the journal
  // existed. The order is created at the given second and cancelled 5 s later, so its rebuild has
  // to yield two events.
  auto put_order = [&](const char* id, std::int64_t created) {
    core::Order o = order_at(id, core::Side::buy, core::OrderType::limit, core::OrderRole::entry, {},
                             core::OrderStatus::cancelled, created);
    o.request.limit_price = core::Price(dec("99"));
    o.updated_at = core::Timestamp{(created + 5) * kS};
    ASSERT_TRUE(c->execute("INSERT INTO orders (order_id, connection, account_id, instrument, status, open, "
                           "created_at, updated_at, body) VALUES (?1, 'paper', 'acc-1', 'NQZ6.CME', 'cancelled', 0, "
                           "?2, ?3, ?4)",
                           {id, o.created_at.ns, o.updated_at.ns, core::json::to_text_exact(o)}));
  };
  put_order("P1", 100);
  // The call was made at 99 s, one second before P1 was created, with the same account,
  // instrument, side, type and price. That is what lets the rebuild link the placing to c-p1.
  ASSERT_TRUE(c->execute("INSERT INTO tool_calls (call_id, tool, risk, origin_kind, origin, input_hash, input, "
                         "status, started_at) VALUES ('c-p1', 'orders.submit', 'financial', 'user', "
                         "'{\"kind\":\"user\"}', 'h', ?1, 'ok', ?2)",
                         {R"({"accountId":"acc-1","instrument":"NQZ6.CME","side":"buy","orderType":"limit","limitPrice":99})",
                          99 * kS}));
  // Makes fresh parts on the test's store, so that JournalService::open can be called directly and
  // its failure seen.
  auto parts = [&] {
    JournalService::Parts p{*store_};
    p.zone = core::DisplayZone(core::ExchangeTz::utc());
    return p;
  };
  // The trigger refuses every new event row, so the backfill fails at that write while the rest of
  // the database still works.
  ASSERT_TRUE(c->execute("CREATE TRIGGER refuse_events BEFORE INSERT ON journal_order_events "
                         "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                         {}));
  EXPECT_FALSE(JournalService::open(parts()));
  // The marker must be absent after the failure. If it were set, the next start would take the
  // rebuild for done and P1's events would be lost.
  EXPECT_FALSE(repo().get_value(kActivityBackfillKey)->has_value());
  EXPECT_TRUE(repo().list_activity_accounts()->empty());
  EXPECT_TRUE(repo().list_order_snapshots()->empty());  // one write: the snapshots went with it
  ASSERT_TRUE(c->execute("DROP TRIGGER refuse_events", {}));

  auto service = open();
  ASSERT_TRUE(service);
  std::vector<std::tuple<std::string, OrderEventKind, EventSource, std::optional<std::string>>> got;
  const auto rebuilt = repo().list_order_events();
  ASSERT_TRUE(rebuilt);
  for (const OrderEvent& e : *rebuilt) got.emplace_back(e.order_id, e.kind, e.source, e.call_id);
  // The placing was found in the audit and carries its call id. No call matches the cancelling, so
  // it rests on the stored order and has none.
  EXPECT_EQ(got, (decltype(got){{"P1", OrderEventKind::placed, EventSource::audit, "c-p1"},
                                {"P1", OrderEventKind::cancelled, EventSource::stored, std::nullopt}}));
  const auto accounts = *repo().list_activity_accounts();
  ASSERT_EQ(accounts.size(), 1u);
  // A rebuild is noted as backfilled but not as live, because these events were pieced together
  // later and not recorded as they happened.
  EXPECT_TRUE(accounts[0].backfilled_at.has_value());
  EXPECT_FALSE(accounts[0].live_since.has_value());
  EXPECT_EQ(repo().get_value(kActivityBackfillKey)->value_or(""), "1");
  // The rebuilt order shows in the activity log like a recorded one.
  auto log = service->get_activity({});
  ASSERT_TRUE(log);
  EXPECT_EQ(log->rows.size(), 2u);

  // A second start rebuilds nothing, even for an order stored since.
  service.reset();
  put_order("P2", 200);
  // P2 would also give two events; the count stays at 2 because the marker, not the contents of
  // the orders table, decides whether the rebuild runs.
  ASSERT_TRUE(open());
  EXPECT_EQ(repo().list_order_events()->size(), 2u);
}

// The result of a measurement, found or missing, is kept with the trade for its present close.
// This saves repeated requests to the market, and a new close makes the trade due again.
TEST_F(JournalServiceTest, ExcursionsAreMeasuredOncePerCloseAndMarkedMissingWithoutBars) {
  auto clock = std::make_shared<async::FakeClock>();
  auto slow = std::make_shared<testing::SlowMarket>(clock);
  auto service = open(std::make_shared<JournalMarket>(slow, clock));
  // Entry at 10:15:42 (from the epoch), exit at 10:20:00.
  constexpr std::int64_t kMin = 60;
  ASSERT_TRUE(service->store_new_fills({buy("b", "2", "100", 615 * kMin + 42), sell("s", "2", "101", 620 * kMin)},
                                       FillStoreKind::fills));
  const std::string id = trade_id("acc-1", "NQZ6.CME", "b");
  boost::asio::io_context io;
  // No bars: marked missing, not asked again unless forced.
  corvane::testing::run_task(io, measure_trade_excursion(service, id, false));
  EXPECT_EQ(slow->bar_calls.load(), 1);
  // The request starts at the full minute 10:15:00 and not at the entry at 10:15:42, because bars
  // begin on the minute.
  EXPECT_EQ(slow->last_request.from, core::Timestamp{615 * kMin * 1'000'000'000});
  EXPECT_TRUE(repo().list_trade_meta()->at(id).excursion_missing);
  // Marked missing, the trade no longer counts as waiting for a measurement.
  EXPECT_TRUE(service->trades_missing_excursion(20).empty());
  corvane::testing::run_task(io, measure_trade_excursion(service, id, false));
  EXPECT_EQ(slow->bar_calls.load(), 1);

  // Forced, with bars: only those wholly inside the trade count; without saved prints the
  // part minute at the entry is left out, and so is a bar after the close.
  slow->bar_times = {615 * kMin * 1'000'000'000, 616 * kMin * 1'000'000'000, 619 * kMin * 1'000'000'000,
                     620 * kMin * 1'000'000'000};
  // Forcing passes over the missing mark. Of the four bars, 10:15 starts before the entry and
  // 10:20 starts at the exit, which leaves those of 10:16 and 10:19.
  corvane::testing::run_task(io, measure_trade_excursion(service, id, true));
  const auto kept = repo().list_trade_meta()->at(id);
  ASSERT_TRUE(kept.excursion);
  EXPECT_FALSE(kept.excursion_missing);
  EXPECT_EQ(kept.excursion->bars, 2u);
  EXPECT_EQ(kept.excursion->mae, -40.0);  // low 99 on 2 x 20
  EXPECT_EQ(kept.excursion->basis, ExcursionBasis::bars);
  EXPECT_EQ(service->journal_trades()->front().mae, -40.0);
  EXPECT_EQ(service->journal_trades()->front().excursion_basis, ExcursionBasis::bars);
  // Forcing does not pass over an excursion already kept for this close, so the count stays at 2:
  // the first try and the forced one.
  corvane::testing::run_task(io, measure_trade_excursion(service, id, true));
  EXPECT_EQ(slow->bar_calls.load(), 2);  // measured for this close already

  // A late fill inside the trade and a later exit close it again: measured again.
  ASSERT_TRUE(service->store_new_fills({buy("late", "1", "100", 617 * kMin), sell("s2", "1", "100", 625 * kMin)},
                                       FillStoreKind::fills));
  // The late buy makes the position 3, the sell of 2 at 10:20 now leaves 1, and s2 closes it at
  // 10:25. The id is unchanged, since b still opens the trade, but the kept excursion belongs to
  // the old close.
  EXPECT_EQ(service->trades_missing_excursion(20), std::vector<std::string>{id});
}

// A long opened just after a spike and closed before the price came back: the prices
// printed while it was open never went above its entry, so its MFE is 0, though both its
// first and last minutes' bars reach the spike. Without prints for all of it, the bars
// wholly inside it count, and its part minutes come from the prints saved for them.
TEST_F(JournalServiceTest, ExcursionsAreMeasuredFromTheSavedPrintsOfTheTrade) {
  constexpr std::int64_t kS = 1'000'000'000;
  constexpr std::int64_t kMin = 60 * kS;
  constexpr std::int64_t kDay = 1440 * kMin;
  auto clock = std::make_shared<async::FakeClock>();
  auto slow = std::make_shared<testing::SlowMarket>(clock);
  // Each case its own day: 10:15:42 buy 1 at 100, 10:17:30 sell at 99.
  struct Print {
    std::int64_t at;  // from the day's 10:15:00
    double price;
  };
  // Measured from 10:15:00, the entry is at 42 s and the exit at 150 s. Between them prices run
  // from 98.5 to 100, and both prints at 105 lie outside.
  const std::vector<Print> tape = {
      {40 * kS + 500'000'000, 105},  // the spike, 1.5 s before the entry
      {42 * kS, 100},   {70 * kS, 99.75}, {100 * kS, 99.5},
      {130 * kS, 98.5},  // inside the last minute, before the exit
      {150 * kS, 99},   {170 * kS, 105},  // the price back after the exit
  };
  std::vector<SpanNs> gaps;
  std::int64_t base = 0;
  int scans = 0;
  // Visits the prints from from up to but not including to, then returns the stretches without
  // saved prints. It reads base and gaps by reference, so both must be set before a measurement
  // starts.
  SavedPrintsScan scan = [&](std::string, std::int64_t from, std::int64_t to, PrintVisit visit)
      -> boost::asio::awaitable<std::expected<std::vector<SpanNs>, std::string>> {
    ++scans;
    for (const Print& p : tape)
      if (base + p.at >= from && base + p.at < to) visit(base + p.at, p.price);
    co_return gaps;
  };
  auto service = open(std::make_shared<JournalMarket>(slow, clock, scan));
  // Every bar of the three minutes spans 99 to 101.
  const auto measure = [&](int day, std::vector<SpanNs> missing) {
    // Every case has a day of its own, so its trade, its bars and its tape cannot mix with those
    // of the cases before.
    base = day * kDay + 615 * kMin;
    gaps = std::move(missing);
    slow->bar_times = {base, base + kMin, base + 2 * kMin};
    const std::string b = "b" + std::to_string(day);
    EXPECT_TRUE(service->store_new_fills(
        {buy(b, "1", "100", (base + 42 * kS) / kS), sell("s" + std::to_string(day), "1", "99", (base + 150 * kS) / kS)},
        FillStoreKind::fills));
    const std::string id = trade_id("acc-1", "NQZ6.CME", b);
    boost::asio::io_context io;
    corvane::testing::run_task(io, measure_trade_excursion(service, id, true));
    return repo().list_trade_meta()->at(id).excursion;
  };

  const int bar_calls = slow->bar_calls.load();
  const auto whole = measure(1, {});
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->basis, ExcursionBasis::prints);
  // Had the bars been used, their high of 101 would give 20. The prints inside the trade never
  // rose above the entry, so the MFE is 0 and its price is the entry's.
  EXPECT_EQ(whole->mfe, 0.0);
  EXPECT_EQ(whole->mfe_price, 100.0);
  EXPECT_EQ(whole->mae, -30.0);  // 98.5 on 1 x 20
  // With no gaps in the prints, no bars are requested from the market.
  EXPECT_EQ(slow->bar_calls.load(), bar_calls) << "the prints decided alone";
  // The stats follow the kept excursion.
  EXPECT_EQ(service->get_stats({}).overview.n_excursion, 1u);
  EXPECT_EQ(service->get_stats({}).overview.avg_mfe, 0.0);

  // The middle minute unsaved: its whole bar counts, the part minutes come from prints.
  const auto holed = measure(2, {{2 * kDay + 616 * kMin, 2 * kDay + 617 * kMin}});
  ASSERT_TRUE(holed);
  EXPECT_EQ(holed->basis, ExcursionBasis::bars);
  EXPECT_EQ(holed->bars, 1u);
  EXPECT_EQ(holed->mfe, 20.0);   // the middle bar's 101
  // The middle bar's low of 99 would give only -20. The -30 therefore comes from the print at 130
  // s, in the part minute that the bars cannot cover.
  EXPECT_EQ(holed->mae, -30.0);  // the last part minute's 98.5

  // Nothing saved: only the middle bar; the part minutes are left out, spike and all.
  const auto bare = measure(3, {{3 * kDay + 615 * kMin, 3 * kDay + 618 * kMin}});
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->basis, ExcursionBasis::bars);
  EXPECT_EQ(bare->bars, 1u);
  EXPECT_EQ(bare->mfe, 20.0);
  // The scan still visits the whole tape here, yet the print of 98.5 has no effect: prints inside
  // a stretch reported as unsaved are not used. The low of 99 in the middle bar gives -20.
  EXPECT_EQ(bare->mae, -20.0);
  EXPECT_EQ(scans, 3);

  const JournalStats stats = service->get_stats({});
  EXPECT_EQ(stats.overview.n_excursion, 3u);
  // The three MFEs are 0, 20 and 20; their mean of 13.333 is rounded to cents.
  EXPECT_DOUBLE_EQ(*stats.overview.avg_mfe, 13.33);
}

// Without a market, a known future gets its values from the futures table and an unknown contract
// gets defaults. Both are stored, so later starts need not look them up.
TEST_F(JournalServiceTest, ContractSpecsAreKeptOnceFromTheMarketOrTheFuturesTable) {
  auto service = open();
  boost::asio::io_context io;
  corvane::testing::run_task(io, service->ensure_contract_spec("NQZ5.CME"));
  corvane::testing::run_task(io, service->ensure_contract_spec("XYZ.CME"));
  auto kept = *repo().list_instruments();
  ASSERT_EQ(kept.size(), 2u);
  // Sorted by instrument so that the checks by index do not depend on the order in which the
  // repository returns the rows.
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.instrument < b.instrument; });
  EXPECT_EQ(kept[0].instrument.str(), "NQZ5.CME");
  EXPECT_EQ(kept[0].root, "NQ");
  EXPECT_EQ(kept[0].multiplier, dec("20"));
  EXPECT_EQ(kept[1].instrument.str(), "XYZ.CME");
  // XYZ has no known root, and the spec is kept without one rather than being refused.
  EXPECT_FALSE(kept[1].root);
  EXPECT_EQ(kept[1].tick_size, dec("0.01"));

  auto clock = std::make_shared<async::FakeClock>();
  auto slow = std::make_shared<testing::SlowMarket>(clock);
  auto with_market = open(std::make_shared<JournalMarket>(slow, clock));
  corvane::testing::run_task(io, with_market->ensure_contract_spec("ESZ6.CME"));
  corvane::testing::run_task(io, with_market->ensure_contract_spec("ESZ6.CME"));
  corvane::testing::run_task(io, with_market->ensure_contract_spec("NQZ5.CME"));  // kept before this start
  // One market request for three calls: ESZ6 is asked for once and then known, and NQZ5 was stored
  // by the earlier service.
  EXPECT_EQ(slow->spec_calls.load(), 1);
  EXPECT_TRUE(with_market->has_contract_spec("ESZ6.CME"));
  auto specs = *repo().list_instruments();
  ASSERT_EQ(specs.size(), 3u);
  const auto es = std::find_if(specs.begin(), specs.end(), [](const auto& s) { return s.instrument.str() == "ESZ6.CME"; });
  ASSERT_NE(es, specs.end());
  // The root given by the fake market was kept, which shows that the market's answer comes before
  // the futures table when there is one.
  EXPECT_EQ(es->root, "FROMMARKET");
}

}  // namespace
}  // namespace corvane::journal
