// JournalRepo over a fresh corvane.db: fills, the Trash, imports, accounts and specs,
// order activity, and its reads of the paper broker's orders and the audit.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "async/blocking.hpp"
#include "core/json/json.hpp"
#include "journal/repo/journal_repo.hpp"
#include "store/test_dir.hpp"

namespace corvane::journal {
namespace {

using store::Row;

// Runs JournalRepo against a real temporary store, with fills and orders built by small helpers
// and raw SQL for the rows, triggers and damage the repo would not produce itself. make_fill
// varies just the id, time, sequence number and import, because storing, ordering and deleting
// turn on those; the rest is the same for all fills. The tests share three questions: whether a
// batch is stored whole or not at all, in which order rows come back, and what a body that does
// not read does to the call. The last answer differs: reads of fills fail, while several lists
// leave the row out.
JournalFill make_fill(const std::string& id, std::int64_t ts, std::int64_t seq = 0,
                      std::optional<std::string> import_id = std::nullopt) {
  JournalFill f;
  f.fill.id = core::FillId(id);
  f.fill.account_id = core::AccountId("acc-1");
  f.fill.instrument = core::InstrumentId::parse("NQZ6", "CME").value();
  f.fill.qty = core::Qty(core::ExactDecimal::from_u64(1));
  f.fill.price = core::Price(core::ExactDecimal::from_scaled(2100025, 2));
  f.fill.ts = core::Timestamp{ts};
  f.fill.source = "paper";
  f.seq = seq;
  // An import id is what makes a fill an imported one; without it the fill counts as the broker's.
  f.origin = import_id ? FillOrigin::import : FillOrigin::broker;
  f.import_id = std::move(import_id);
  return f;
}

class JournalRepoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store::StoreOptions options;
    options.temp_root = tmp_.path();
    auto s = store::Store::open_temp(options);
    ASSERT_TRUE(s) << s.error().to_string();
    store_.emplace(std::move(*s));
    // No clock is passed, since the times checked in these tests are handed over as arguments.
    repo_.emplace(*store_);
  }
  // EXPECT_TRUE is used because gtest's ASSERT macros return without a value and so do not compile
  // in a function that returns one. The query has to give a row, as count(*) does.
  std::int64_t scalar(std::string_view sql, std::initializer_list<store::SqlParam> params = {}) {
    auto c = store_->conn();
    auto stmt = (*c)->prepare(sql);
    EXPECT_TRUE(stmt) << sql;
    return **stmt->query_row(store::Params(params.begin(), params.size()), [](const Row& r) { return r.integer(0); });
  }
  // The params fill ?1, ?2 and so on in order, which spares a JSON body the quoting it would need
  // inside the SQL text.
  void exec(std::string_view sql, std::initializer_list<store::SqlParam> params = {}) {
    auto c = store_->conn();
    auto r = (*c)->execute(sql, params);
    ASSERT_TRUE(r) << sql << ": " << r.error().to_string();
  }
  // Keeps the order of the fills, so comparing with a list of ids checks order and content at
  // once.
  std::vector<std::string> ids(const std::vector<JournalFill>& fills) {
    std::vector<std::string> out;
    for (const auto& f : fills) out.push_back(f.fill.id.text());
    return out;
  }
  const JournalRepo& repo() { return *repo_; }

  store::testing::TestDir tmp_;
  std::optional<store::Store> store_;
  std::optional<JournalRepo> repo_;
};

TEST_F(JournalRepoTest, InsertFillsStoresEachOnceAndRollsBackWhole) {
  EXPECT_TRUE(repo().insert_fills({})->empty());
  const JournalFill a = make_fill("f1", 10);
  ASSERT_EQ(ids(*repo().insert_fills(std::vector{a})), std::vector<std::string>{"f1"});

  JournalFill changed = a;
  changed.seq = 99;
  const JournalFill b = make_fill("f2", 5);
  // f1 is stored already and f2 comes twice in the batch. Neither is an error: the first stored
  // version wins, and the call returns just the fills it newly stored, here f2 once.
  auto second = repo().insert_fills(std::vector{changed, b, b});
  ASSERT_TRUE(second) << second.error().to_string();
  EXPECT_EQ(ids(*second), std::vector<std::string>{"f2"});
  auto all = repo().list_fills();
  ASSERT_TRUE(all);
  EXPECT_EQ(ids(*all), (std::vector<std::string>{"f2", "f1"}));  // ts order
  EXPECT_EQ((*all)[1].seq, 0);                                    // the stored body is untouched

  // A NOT NULL broken by the second fill of a batch leaves the first unstored too.
  exec("CREATE TRIGGER no_f4 BEFORE INSERT ON journal_fills WHEN NEW.fill_id = 'f4' "
       "BEGIN SELECT RAISE(ABORT, 'NOT NULL constraint failed: journal_fills.body'); END");
  auto failed = repo().insert_fills(std::vector{make_fill("f3", 1), make_fill("f4", 2)});
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().to_string().find("NOT NULL"), std::string::npos) << failed.error().to_string();
  // The two are f1 and f2 from before. RAISE(ABORT) undoes just the statement that hit it, so f3
  // is gone because the batch runs in one transaction that is rolled back.
  EXPECT_EQ(scalar("SELECT count(*) FROM journal_fills"), 2);
}

TEST_F(JournalRepoTest, ReadsInTsSeqIdOrderAndFailWholeOnABadBody) {
  ASSERT_TRUE(repo().insert_fills(std::vector{make_fill("c", 5, 1), make_fill("b", 5, 1), make_fill("a", 5, 2),
                                              make_fill("z", 4, 9)}));
  // z leads with ts 4 in spite of its seq 9. The others share ts 5: b and c tie on seq 1 and go by
  // id, and a comes last with seq 2.
  EXPECT_EQ(ids(*repo().list_fills()), (std::vector<std::string>{"z", "b", "c", "a"}));
  exec("UPDATE journal_fills SET body = '{\"seq\":1}' WHERE fill_id = 'a'");
  auto r = repo().list_fills();
  ASSERT_FALSE(r);
  // rfind from position 0 asks whether the text starts with this message. One bad body fails the
  // read, so a caller never takes a list with a gap for the full one.
  EXPECT_EQ(r.error().to_string().rfind("json: missing field `fill`", 0), 0u) << r.error().to_string();
}

TEST_F(JournalRepoTest, OnePassGivesLiveAndTrashedFillsInStoredOrderWithTheirMarks) {
  ASSERT_TRUE(repo().insert_fills(std::vector{make_fill("f3", 3), make_fill("f1", 1), make_fill("f2", 2),
                                              make_fill("f4", 4)}));
  const std::vector<std::string> two{"f2"}, four{"f4"};
  ASSERT_TRUE(repo().trash_fills(two, "tA", core::Timestamp{100}));
  ASSERT_TRUE(repo().trash_fills(four, "tB", core::Timestamp{200}));
  // Clearing the trade while the time stays shows that a fill without a trade still counts as
  // trashed: f4 comes with a mark, an empty trade and the time 200.
  exec("UPDATE journal_fills SET trashed_trade = NULL WHERE fill_id = 'f4'");
  std::vector<std::string> seen;
  auto r = repo().each_fill([&](JournalFill&& f, const std::optional<TrashMark>& mark) {
    seen.push_back(f.fill.id.text() +
                   (mark ? "@" + std::string(mark->trade) + ":" + std::to_string(mark->trashed_at.ns) : ""));
  });
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(seen, (std::vector<std::string>{"f1", "f2@tA:100", "f3", "f4@:200"}));

  // f2 is in the Trash, and its bad body fails the pass just as a live one would.
  exec("UPDATE journal_fills SET body = '{\"seq\":1}' WHERE fill_id = 'f2'");
  r = repo().each_fill([](JournalFill&&, const std::optional<TrashMark>&) {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string().rfind("json: missing field `fill`", 0), 0u) << r.error().to_string();
}

// The bool answers whether ts and seq in the bodies match the columns, that is, whether a caller
// may sort the fills by their bodies and get the stored order. A false is an answer and not an
// error, so the result itself stays good in all cases.
TEST_F(JournalRepoTest, AReadInTableOrderSaysWhetherTheBodiesOrderAsTheColumns) {
  // f2 gets seq 4 so that setting its column to 0 below really departs from the body; with the
  // default seq of 0 that case would change nothing.
  ASSERT_TRUE(repo().insert_fills(std::vector{make_fill("f3", 3), make_fill("f1", 1), make_fill("f2", 2, 4)}));
  ASSERT_TRUE(repo().trash_fills(std::vector<std::string>{"f2"}, "tA", core::Timestamp{100}));
  // stray brings one row out of step and undo puts it back, so the next case again starts from
  // rows that agree.
  struct Case {
    const char* name;
    const char* stray;
    const char* undo;  // none: the last case
    bool agree;
  };
  const Case cases[] = {
      {"as stored", nullptr, nullptr, true},
      {"a ts column", "UPDATE journal_fills SET ts = 9 WHERE fill_id = 'f1'",
       "UPDATE journal_fills SET ts = 1 WHERE fill_id = 'f1'", false},
      {"a seq column of the Trash", "UPDATE journal_fills SET seq = 0 WHERE fill_id = 'f2'",
       "UPDATE journal_fills SET seq = 4 WHERE fill_id = 'f2'", false},
      {"a ts column as text", "UPDATE journal_fills SET ts = 'x' WHERE fill_id = 'f3'",
       "UPDATE journal_fills SET ts = 3 WHERE fill_id = 'f3'", false},
      {"a body that does not read", "UPDATE journal_fills SET body = '{\"seq\":1}' WHERE fill_id = 'f3'",
       nullptr, false},
  };
  for (const Case& c : cases) {
    if (c.stray) exec(c.stray);
    std::vector<std::string> seen;
    auto r = repo().each_fill_unsorted([&](JournalFill&& f, const std::optional<TrashMark>& mark) {
      seen.push_back(f.fill.id.text() + (mark ? "@" + std::string(mark->trade) : ""));
    });
    // A body that does not read gives false here, where each_fill returns the error.
    ASSERT_TRUE(r) << c.name << ": " << r.error().to_string();
    EXPECT_EQ(*r, c.agree) << c.name;
    // After a disagreement the read has stopped early, so what was seen is just part of the rows
    // and is not compared.
    if (c.agree) {
      std::sort(seen.begin(), seen.end());
      EXPECT_EQ(seen, (std::vector<std::string>{"f1", "f2@tA", "f3"})) << c.name;
    }
    if (!c.undo) continue;  // the last case
    exec(c.undo);
    // The answer must come from the rows as they are now: once the stray is undone, the next read
    // says true again.
    auto again = repo().each_fill_unsorted([](JournalFill&&, const std::optional<TrashMark>&) {});
    ASSERT_TRUE(again) << c.name;
    EXPECT_TRUE(*again) << c.name << " undone";
  }
}

// Many stretches of rows read side by side hand their fills over as one thread does: in
// table order, up to the first row that does not read or agree, and then no further.
TEST_F(JournalRepoTest, AReadInTableOrderOnHelpersHandsOverAsOneThreadDoes) {
  constexpr int kRows = 13'000;
  std::vector<JournalFill> fills;
  // Times fall as the rows go on: f0 has ts 130'000 and f12999 has 10. Table order is thus the
  // reverse of ts order, and a read that sorted would be caught.
  for (int i = 0; i < kRows; ++i) fills.push_back(make_fill("f" + std::to_string(i), (kRows - i) * 10, i));
  ASSERT_TRUE(repo().insert_fills(fills));
  ASSERT_TRUE(repo().trash_fills(std::vector<std::string>{"f7", "f9200"}, "tA", core::Timestamp{100}));
  std::vector<std::string> in_table;
  for (const JournalFill& f : fills) in_table.push_back(f.fill.id.text());
  // Row i holds fill "f" followed by i, so the number in the id is also the index here.
  in_table[7] += "@tA";
  in_table[9200] += "@tA";
  async::BlockingPool pool(4);
  struct Case {
    const char* name;
    const char* stray;
    // Equals the index of the stray row: with f6000 astray, the 6000 rows f0 to f5999 are handed
    // over and nothing after them.
    std::size_t good;  // rows handed over
  };
  const Case cases[] = {
      {"as stored", nullptr, kRows},
      // Each stray row comes before the ones already made stray.
      {"a body in the last stretch", "UPDATE journal_fills SET body = '{\"seq\":1}' WHERE fill_id = 'f12999'", 12'999},
      {"a seq column in the second", "UPDATE journal_fills SET seq = -1 WHERE fill_id = 'f6000'", 6000},
      {"a body in the first", "UPDATE journal_fills SET body = 'x' WHERE fill_id = 'f3'", 3},
  };
  for (const Case& c : cases) {
    // Nothing is undone between cases, so the strays pile up. The cases therefore go from the back
    // of the table to the front, and the newest stray is the first one met.
    if (c.stray) exec(c.stray);
    // The same expectation holds with no helpers and with three, so a row read early by a helper
    // must not reach the callback once an earlier row has failed.
    for (const async::Helpers helpers : {async::Helpers{}, async::Helpers{&pool, 3}}) {
      std::vector<std::string> seen;
      auto r = repo().each_fill_unsorted(
          [&](JournalFill&& f, const std::optional<TrashMark>& mark) {
            seen.push_back(f.fill.id.text() + (mark ? "@" + std::string(mark->trade) : ""));
          },
          helpers);
      ASSERT_TRUE(r) << c.name << ": " << r.error().to_string();
      EXPECT_EQ(*r, c.good == kRows) << c.name << ", " << helpers.count << " helpers";
      // The order of seen is compared unsorted on purpose: rows have to arrive in table order
      // whichever thread read them.
      EXPECT_EQ(seen, std::vector<std::string>(in_table.begin(), in_table.begin() + c.good))
          << c.name << ", " << helpers.count << " helpers";
    }
  }
}

TEST_F(JournalRepoTest, SplitFillRewritesEvenWhenTheAddedOneIsStored) {
  ASSERT_TRUE(repo().insert_fills(std::vector{make_fill("f1", 10), make_fill("f1b", 10, 1)}));
  JournalFill rewritten = make_fill("f1", 10);
  rewritten.fill.qty = core::Qty(core::ExactDecimal::from_u64(3));
  // f1b is stored already, so its insert adds nothing, yet f1 must still get its new quantity.
  // Treating the known fill as a reason to stop would leave f1 at 1 instead of 3.
  ASSERT_TRUE(repo().split_fill(rewritten, make_fill("f1b", 10, 1)));
  auto all = *repo().list_fills();
  ASSERT_EQ(all.size(), 2u);
  // Both fills have ts 10; f1 comes first with seq 0 against 1.
  EXPECT_EQ(all[0].fill.qty, rewritten.fill.qty);
}

// Splits stored together: one whose insert is refused (a trigger stands in for a failing
// write) is undone whole, its rewrite too, and reported alone; those before and after it
// are stored.
TEST_F(JournalRepoTest, SplitFillsStoresEachWholeAndReportsTheOneThatFails) {
  ASSERT_TRUE(repo().insert_fills(std::vector{make_fill("a", 10), make_fill("b", 20), make_fill("c", 30)}));
  exec(
      "CREATE TRIGGER refuse_b BEFORE INSERT ON journal_fills WHEN NEW.fill_id = 'b~open'\n"
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  std::vector<JournalFill> rewritten, added;
  for (const std::string id : {"a", "b", "c"}) {
    JournalFill r = make_fill(id, id == "a" ? 10 : id == "b" ? 20 : 30);
    r.fill.qty = core::Qty(core::ExactDecimal::from_u64(3));
    rewritten.push_back(r);
    // The added fill shares the time of the one it is split from and has seq 1, so it sorts right
    // behind it.
    added.push_back(make_fill(id + "~open", r.fill.ts.ns, 1));
  }
  // The splits hold pointers into rewritten and added, so both vectors must be complete first: a
  // push_back that grows one would move its fills and leave the pointers dangling.
  const std::vector<JournalRepo::FillRewrite> splits = {
      {&rewritten[0], &added[0]}, {&rewritten[1], &added[1]}, {&rewritten[2], &added[2]}};
  std::vector<std::size_t> failed;
  // A failure is reported by its index in splits, through the callback, and does not end the run:
  // index 1 is b, and c after it is still stored.
  repo().split_fills(splits, [&](std::size_t i, const store::StoreError&) { failed.push_back(i); });
  EXPECT_EQ(failed, (std::vector<std::size_t>{1}));
  const auto all = *repo().list_fills();
  EXPECT_EQ(ids(all), (std::vector<std::string>{"a", "a~open", "b", "c", "c~open"}));
  const auto qty_of = [&](std::string_view id) {
    // The result is used without a check for end, so the id asked for has to be in the list.
    return std::find_if(all.begin(), all.end(), [&](const JournalFill& f) { return f.fill.id.text() == id; })
        ->fill.qty;
  };
  EXPECT_EQ(qty_of("a"), rewritten[0].fill.qty);
  EXPECT_EQ(qty_of("b"), make_fill("b", 20).fill.qty);  // its rewrite undone with its insert
  EXPECT_EQ(qty_of("c"), rewritten[2].fill.qty);
}

TEST_F(JournalRepoTest, TrashRestoreAndPurge) {
  ASSERT_TRUE(repo().insert_fills(std::vector{make_fill("f1", 1), make_fill("f2", 2), make_fill("f3", 3)}));
  const std::vector<std::string> first{"f1"};
  EXPECT_EQ(*repo().trash_fills(first, "tA", core::Timestamp{100}), 1u);
  const std::vector<std::string> more{"f1", "f2", "nope"};
  // Just f2 counts: f1 is in the Trash already and keeps its trade tA and time 100, and "nope" is
  // not a stored fill.
  EXPECT_EQ(*repo().trash_fills(more, "tB", core::Timestamp{200}), 1u);
  auto trash = *repo().list_trashed_fills();
  ASSERT_EQ(trash.size(), 2u);
  EXPECT_EQ(trash[0].trade, "tA");  // first marks kept
  EXPECT_EQ(trash[0].trashed_at.ns, 100);
  EXPECT_EQ(ids(*repo().list_fills()), std::vector<std::string>{"f3"});

  EXPECT_EQ(*repo().restore_trade("untrashed"), 0u);
  // Restoring goes by the trade a fill was trashed under. f1 went in under tA, so it stays,
  // although tB's call named it too.
  EXPECT_EQ(*repo().restore_trade("tB"), 1u);
  EXPECT_EQ(ids(*repo().list_fills()), (std::vector<std::string>{"f2", "f3"}));

  // Purging an id without trashed fills still deletes what the trader added to it.
  exec("INSERT INTO journal_trade_meta (trade_id, updated_at, body) VALUES ('tX', 1, '{}')");
  exec("INSERT INTO journal_tags (tag_id, name, color, created_at) VALUES ('tag-1', 'A', '#fff', 1)");
  exec("INSERT INTO journal_trade_tags (trade_id, tag_id) VALUES ('tX', 'tag-1')");
  exec("INSERT INTO journal_rule_checks (trade_id, rule_id, checked) VALUES ('tX', 'r', 1)");
  exec("INSERT INTO journal_trade_drawings (trade_id, updated_at, body) VALUES ('tX', 1, '[]')");
  exec("INSERT INTO journal_attachments (attachment_id, owner_kind, owner_id, sha256, filename, media_type, size, "
       "created_at) VALUES ('file-1', 'trade', 'tX', 'h', 'a.png', 'image/png', 1, 1)");
  const std::vector<std::string> purge{"tX", "tA"};
  // The count is of fills: f1 under tA makes 1, and tX adds none even though its rows in five
  // tables go.
  EXPECT_EQ(*repo().purge_trash(purge), 1u);
  for (const char* table : {"journal_trade_meta", "journal_trade_tags", "journal_rule_checks",
                            "journal_trade_drawings", "journal_attachments"}) {
    EXPECT_EQ(scalar(std::string("SELECT count(*) FROM ") + table), 0) << table;
  }
  // f1 was the last fill in the Trash, f2 having been restored before the purge.
  EXPECT_TRUE(repo().list_trashed_fills()->empty());
}

TEST_F(JournalRepoTest, ImportsAndTheirFills) {
  // The two zeros are the counts passed in; the list below reports 2 fills all the same.
  ImportInfo info{"imp-1", Platform::projectx, "ProjectX trades", "x.csv", "acc-1", core::Timestamp{5}, 0, 0};
  // The fills carry the id of the import they are stored with, and delete_import below finds them
  // again by it.
  const std::vector fills{make_fill("i1", 1, 0, "imp-1"), make_fill("i2", 2, 0, "imp-1")};
  auto added = repo().insert_import(fills, info);
  ASSERT_TRUE(added) << added.error().to_string();
  EXPECT_EQ(added->size(), 2u);
  auto imports = *repo().list_imports();
  ASSERT_EQ(imports.size(), 1u);
  EXPECT_EQ(imports[0].fills, 2u);

  // Again: nothing new, and the id is taken, so nothing of the second call remains.
  auto again = repo().insert_import(fills, info);
  ASSERT_FALSE(again);
  EXPECT_EQ(scalar("SELECT count(*) FROM journal_imports"), 1);

  ImportInfo newer = info;
  newer.id = "imp-2";
  // A later time than the 5 of imp-1, so the list, newest first, has to start with imp-2.
  newer.created_at = core::Timestamp{9};
  ASSERT_TRUE(repo().add_import(newer));
  EXPECT_EQ(repo().list_imports()->front().id, "imp-2");
  EXPECT_FALSE(repo().add_import(newer));

  const std::vector<std::string> one{"i1"};
  ASSERT_TRUE(repo().trash_fills(one, "t1", core::Timestamp{3}));
  // The count covers i2, which is live, and i1, which is in the Trash, so no trashed fill outlives
  // its import.
  EXPECT_EQ(*repo().delete_import("imp-1"), 2u);  // the trashed one too
  EXPECT_EQ(*repo().delete_import("imp-1"), 0u);
  EXPECT_EQ(scalar("SELECT count(*) FROM journal_fills"), 0);
}

TEST_F(JournalRepoTest, AccountsAndSpecs) {
  ASSERT_TRUE(repo().upsert_account({"m1", "Hand", FillOrigin::manual, std::nullopt}));
  // The second call differs in origin and platform as well as in name, to show that an account
  // keeps the origin and platform it was first stored with.
  ASSERT_TRUE(repo().upsert_account({"m1", "Renamed", FillOrigin::import, std::string("projectx")}));
  exec("INSERT INTO journal_accounts (account_id, name, origin, platform, updated_at) VALUES ('x', 'X', 'Manual', NULL, 1)");
  auto accounts = *repo().list_accounts();
  ASSERT_EQ(accounts.size(), 2u);
  // Accounts are looked up by id, so the test does not depend on the order of the list.
  for (const auto& a : accounts) {
    if (a.id == "m1") {
      EXPECT_EQ(a.name, "Renamed");
      EXPECT_EQ(a.origin, FillOrigin::manual);  // only name and time change
      EXPECT_FALSE(a.platform.has_value());
    } else {
      EXPECT_EQ(a.origin, FillOrigin::broker);  // "Manual" is not "manual"
    }
  }
  // The body is cut off after its brace. The instrument is left out and the list still succeeds.
  exec("INSERT INTO journal_instruments (instrument, body) VALUES ('BAD', '{')");
  EXPECT_TRUE(repo().list_instruments()->empty());
}

core::Order paper_order(const std::string& id, std::int64_t t) {
  core::Order o;
  o.id = core::OrderId(id);
  o.request.account_id = core::AccountId("acc-1");
  o.request.instrument = core::InstrumentId::parse("NQZ6", "CME").value();
  o.request.qty = core::Qty(core::ExactDecimal::from_u64(2));
  // Both times start equal; a test that changes the order moves updated_at itself.
  o.created_at = core::Timestamp{t};
  o.updated_at = core::Timestamp{t};
  return o;
}

TEST_F(JournalRepoTest, OrderActivity) {
  core::Order o = paper_order("ord-1", 10);
  // Built while the order still has its first status, so the same event can be sent again after
  // the status changes.
  const OrderEvent placed = OrderEvent::make(o, OrderEventKind::placed, core::Timestamp{10}, std::nullopt,
                                             std::nullopt, std::nullopt, EventSource::live, false);
  EXPECT_EQ(*repo().record_order_activity(std::vector{placed}, std::vector{o}), 1u);
  o.status = core::OrderStatus::working;
  o.updated_at = core::Timestamp{20};
  // The event is known and adds nothing to the count, but the order beside it is still written:
  // last_order then says working.
  EXPECT_EQ(*repo().record_order_activity(std::vector{placed}, std::vector{o}), 0u);  // kept, not counted
  EXPECT_EQ(repo().last_order("ord-1")->value().status, core::OrderStatus::working);
  // An order without events is stored too; the count is of new events, hence 0.
  EXPECT_EQ(*repo().record_order_activity({}, std::vector{paper_order("ord-2", 5)}), 0u);
  EXPECT_EQ(repo().list_order_snapshots()->size(), 2u);
  EXPECT_FALSE(repo().last_order("nope")->has_value());
  exec("UPDATE journal_orders SET body = '[]' WHERE order_id = 'ord-2'");
  EXPECT_FALSE(repo().last_order("ord-2"));  // the error, not none
  // The list drops ord-2, whose body is an array, while asking for that order alone gives the
  // error. A caller of the list is not told that an order is absent.
  EXPECT_EQ(repo().list_order_snapshots()->size(), 1u);
  exec("INSERT INTO journal_order_events (event_id, order_id, account_id, instrument, ts, seq, kind, source, body) "
       "VALUES ('ev-bad', 'o', 'a', 'i', 0, 0, 'placed', 'live', 'nope')");
  auto events = *repo().list_order_events();
  // ev-bad is left out in the same way, leaving the one event recorded through the repo.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], placed);

  // Traced for acc-1: the first time is set to 1 and the later 2 does not replace it; the second
  // time goes from none to 10 to 20. A nullopt leaves the stored value alone, so the last call
  // changes neither.
  ASSERT_TRUE(repo().mark_activity_account("acc-1", core::Timestamp{1}, std::nullopt));
  ASSERT_TRUE(repo().mark_activity_account("acc-1", core::Timestamp{2}, core::Timestamp{10}));
  ASSERT_TRUE(repo().mark_activity_account("acc-1", std::nullopt, core::Timestamp{20}));
  ASSERT_TRUE(repo().mark_activity_account("acc-1", std::nullopt, std::nullopt));
  // With nothing known about either time, the account still gets its row.
  ASSERT_TRUE(repo().mark_activity_account("acc-2", std::nullopt, std::nullopt));
  auto accounts = *repo().list_activity_accounts();
  ASSERT_EQ(accounts.size(), 2u);
  for (const auto& a : accounts) {
    if (a.account_id == "acc-1") {
      EXPECT_EQ(a, (ActivityAccount{"acc-1", core::Timestamp{1}, core::Timestamp{20}}));
    } else {
      EXPECT_EQ(a, (ActivityAccount{"acc-2", std::nullopt, std::nullopt}));
    }
  }
}

TEST_F(JournalRepoTest, PaperBrokerOrders) {
  const std::string body = json::to_text_exact(paper_order("p1", 1));
  exec("INSERT INTO orders (order_id, connection, account_id, instrument, status, open, created_at, updated_at, body) "
       "VALUES ('p1', 'paper', 'acc-1', 'NQZ6.CME', 'working', 1, 1, 1, ?1)",
       {body});
  // The columns of p2 are all filled in, so its empty body is what keeps it from being read.
  exec("INSERT INTO orders (order_id, connection, account_id, instrument, status, open, created_at, updated_at, body) "
       "VALUES ('p2', 'paper', 'acc-1', 'NQZ6.CME', 'working', 1, 0, 1, '{}')");
  EXPECT_EQ(repo().broker_order("p1")->value().id.text(), "p1");
  // An order that does not read looks the same as one that is not there, unlike last_order, which
  // returns the error.
  EXPECT_FALSE(repo().broker_order("p2")->has_value());
  EXPECT_FALSE(repo().broker_order("p3")->has_value());
  EXPECT_EQ(repo().broker_orders()->size(), 1u);
}

TEST_F(JournalRepoTest, AuditedOrderCalls) {
  auto call = [&](const char* id, const char* tool, const char* status, std::int64_t started,
                  const char* origin = R"({"kind":"user"})", const char* input = R"({"orderId":"o1"})") {
    // The origin_kind column says user for all calls. c5 differs in its origin JSON alone, so that
    // text and not the column is what leaves it out.
    exec("INSERT INTO tool_calls (call_id, tool, risk, origin_kind, origin, input_hash, input, status, started_at) "
         "VALUES (?1, ?2, 'financial', 'user', ?3, 'h', ?4, ?5, ?6)",
         {id, tool, origin, input, status, started});
  };
  // c3 goes in before c1 with the same start time, so insertion order cannot pass for the order by
  // id.
  call("c3", "orders.modify", "ok", 100);
  call("c1", "orders.submit", "ok", 100);
  call("c2", "orders.submit", "error", 50);
  call("c4", "chart.set_symbol", "ok", 60);
  call("c5", "orders.cancel", "ok", 200, R"({"kind":"robot"})");
  call("c6", "orders.copy", "ok", 300, R"({"kind":"user"})", "not json");
  call("c7", "orders.flatten", "ok", 99);

  auto all = repo().audited_order_calls(std::nullopt);
  ASSERT_TRUE(all) << all.error().to_string();
  std::vector<std::string> got;
  for (const auto& c : *all) got.push_back(c.call_id);
  // Ordered by start, then call id: c7 at 99, c1 and c3 both at 100, c6 at 300. Missing are c2,
  // which ended in an error, c4, which is no order tool, and c5.
  EXPECT_EQ(got, (std::vector<std::string>{"c7", "c1", "c3", "c6"}));
  // c6 has input that is not JSON. The call is kept with a null input, so it can still be seen
  // that it took place.
  EXPECT_TRUE(all->back().input.is_null());
  EXPECT_EQ(json::print(all->front().input), R"({"orderId":"o1"})");

  // Both ends belong to the window: c1 and c3 start at exactly 100 and c6 at exactly 300, while c7
  // at 99 falls just outside.
  auto window = *repo().audited_order_calls(CallWindow{core::Timestamp{100}, core::Timestamp{300}});
  got.clear();
  for (const auto& c : window) got.push_back(c.call_id);
  EXPECT_EQ(got, (std::vector<std::string>{"c1", "c3", "c6"}));
}

}  // namespace
}  // namespace corvane::journal
