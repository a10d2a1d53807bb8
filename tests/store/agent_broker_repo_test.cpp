/*
 * Runs the session, transcript and broker repositories against a store and checks what they keep,
 * refuse and give back. Two fixtures build rows with fixed ids, so that a second save meets the
 * row of the first. Results are checked through the repositories' own reads and, where the stored
 * columns or exact text matter, through raw SQL with text(). Damage that the repositories refuse
 * to write is put in with exec(), to see how later reads fail. Repositories are made anew for each
 * call, so whatever one call sees of an earlier one went through store_.
 */
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "core/orders.hpp"
#include "store/agent_repo.hpp"
#include "store/broker_repo.hpp"
#include "store/search_repo.hpp"
#include "store_fixture.hpp"

namespace corvane::store {
namespace {

using core::json::Value;

// Each test starts with session "s1" stored, created and updated at 10, because appending events
// without a session row fails.
class AgentRepoTest : public testing::StoreTest {
 protected:
  // The base set-up comes first because repo() dereferences store_.
  void SetUp() override {
    StoreTest::SetUp();
    ASSERT_TRUE(repo().put_session(session("s1", 10, 10)));
  }
  AgentRepo repo() { return AgentRepo(*store_); }
  // The body repeats the id and update time but leaves out the creation time, so a check of the
  // creation time has to read the column.
  static AgentSessionRow session(std::string id, std::int64_t created, std::int64_t updated) {
    return AgentSessionRow{id, "title", "preset", "provider", std::nullopt, "supervised", "idle", created, updated,
                           fmt::format(R"({{"id":"{}","updatedAt":{}}})", id, updated)};
  }
  // The body repeats seq, which is what seqs() reads back. The text goes into the JSON unescaped,
  // so it must hold no quotes or backslashes.
  static AgentEventRow event(std::uint64_t seq, std::string session = "s1", std::string text = "hello") {
    return AgentEventRow{session, seq, static_cast<std::int64_t>(seq) * 100, std::nullopt, "user_message",
                         fmt::format(R"({{"seq":{},"event":{{"type":"user_message","text":"{}"}}}})", seq, text)};
  }
  // Dereferences the page unchecked, so it suits reads that are expected to succeed; a test of a
  // failing read calls events_after itself.
  std::vector<std::int64_t> seqs(std::int64_t after = 0, std::uint32_t limit = 50) {
    std::vector<std::int64_t> out;
    auto page = repo().events_after("s1", after, limit);
    for (const auto& v : *page) out.push_back(static_cast<std::int64_t>(v.as_object().find("seq")->as_uint()));
    return out;
  }
  // Folds the result into one string, the last stored seq or the error text, so that both outcomes
  // compare with a literal. The target is "s1" even when an event names another session.
  std::string append(std::vector<AgentEventRow> events) {
    auto r = repo().append_events("s1", events);
    return r ? std::to_string(*r) : r.error().to_string();
  }
};

TEST_F(AgentRepoTest, AppendsContinueTheStoredTranscriptExactly) {
  // An empty batch is accepted and reports the last stored seq, 0 for an empty transcript.
  EXPECT_EQ(append({}), "0");
  EXPECT_EQ(append({event(1), event(2), event(3)}), "3");
  EXPECT_EQ(seqs(), (std::vector<std::int64_t>{1, 2, 3}));
  // Sending stored events again succeeds and adds nothing, so a caller may repeat a batch.
  EXPECT_EQ(append({event(1), event(2), event(3)}), "3");
  // The transcript ends at 3, so 4 must come next; a 5 would leave a gap.
  EXPECT_EQ(append({event(5)}), "conflict: expected revision 4, found 5");
  // A batch may overlap what is stored: 2 and 3 are there already and 4 is new.
  EXPECT_EQ(append({event(2), event(3), event(4)}), "4");
  // The first 5 fits and moves the expected seq to 6, where the second 5 fails. The list read
  // below still ends at 4, so the first 5 was not kept either.
  EXPECT_EQ(append({event(5), event(5)}), "conflict: expected revision 6, found 5");
  // Here the seq is the right one and the session is wrong, which is why the message expects 5 and
  // finds 5.
  EXPECT_EQ(append({event(5, "other")}), "conflict: expected revision 5, found 5");
  EXPECT_EQ(seqs(), (std::vector<std::int64_t>{1, 2, 3, 4}));
  // The lower bound is exclusive: after 1 with a limit of 2 gives 2 and 3.
  EXPECT_EQ(seqs(1, 2), (std::vector<std::int64_t>{2, 3}));
  // A limit of 0 means no rows, not an unlimited page.
  EXPECT_TRUE(seqs(0, 0).empty());
  EXPECT_TRUE(seqs(4).empty());
  // A transcript needs its session row.
  auto orphan = repo().append_events("nobody", std::vector{event(1, "nobody")});
  ASSERT_FALSE(orphan);
  // The refusal comes from the database rather than from the seq check, since 1 is the right first
  // seq.
  EXPECT_TRUE(orphan.error().is<StoreError::Sqlite>());
}

TEST_F(AgentRepoTest, SessionsKeepCreationAndListNewestFirst) {
  ASSERT_TRUE(repo().put_session(session("s2", 20, 30)));
  // The second write offers creation time 99, but the row keeps 10 and takes the new update time
  // 40.
  ASSERT_TRUE(repo().put_session(session("s1", 99, 40)));
  EXPECT_EQ(text("SELECT created_at FROM sessions WHERE session_id = 's1'"), "10");
  auto list = repo().list_sessions();
  ASSERT_EQ(list->size(), 2u);
  // The order follows the update time: s1 has 40 against 30 for s2. By creation time s2 would
  // lead, with 20 against 10.
  EXPECT_EQ((*list)[0].as_object().find("id")->as_string(), "s1");
  // The read itself succeeds and holds an empty optional; a missing session is not an error.
  EXPECT_FALSE(*repo().get_session("missing"));
  auto bad = session("s3", 1, 1);
  // The body is parsed before it is accepted, so an unclosed object is refused on writing.
  bad.body = "{";
  EXPECT_TRUE(repo().put_session(bad).error().is<StoreError::Json>());
}

TEST_F(AgentRepoTest, DeletingASessionTakesItsTranscriptAndSearchEntries) {
  ASSERT_EQ(append({event(1, "s1", "the market runs hot")}), "1");
  SearchRepo search(*store_);
  // The stored text says "runs", so this match needs the search to bring both words to a common
  // stem.
  EXPECT_EQ(search.search("running", std::string_view("agent_event"), 10)->size(), 1u);
  EXPECT_EQ(*repo().delete_session("s1"), 1);
  // Deleting again succeeds with a count of 0.
  EXPECT_EQ(*repo().delete_session("s1"), 0);
  EXPECT_TRUE(seqs().empty());
  // Searched without a kind this time, so an entry left under any kind would show.
  EXPECT_TRUE(search.search("running", std::nullopt, 10)->empty());
}

TEST_F(AgentRepoTest, OneUnreadableEventFailsThePage) {
  ASSERT_EQ(append({event(1), event(2)}), "2");
  // Written straight into the table, so that the read meets a body that is not JSON.
  exec("UPDATE agent_events SET body = 'nope' WHERE seq = 2");
  EXPECT_TRUE(repo().events_after("s1", 0, 10).error().is<StoreError::Json>());
  // With a limit of 1 the page ends before the damaged row, so the intact event can still be read.
  EXPECT_EQ(seqs(0, 1), (std::vector<std::int64_t>{1}));
}

class BrokerRepoTest : public testing::StoreTest {
 protected:
  // The name given here separates the rows of one connection from those of another in the same
  // tables.
  BrokerRepo paper() { return BrokerRepo(*store_, "paper"); }
  // The parse result is dereferenced unchecked, so the text must be a valid decimal.
  static core::ExactDecimal dec(std::string_view t) { return *core::parse_decimal_text(t); }
  // The id is fixed at "o1", so saving a second order made here replaces the first.
  static core::Order order(core::OrderStatus status, std::int64_t updated) {
    core::Order o;
    o.id = core::OrderId("o1");
    o.request.account_id = core::AccountId("A1");
    o.request.instrument = *core::InstrumentId::from_str("ESZ6.CME");
    o.request.qty = core::Qty(dec("1"));
    o.status = status;
    o.created_at = core::Timestamp{1};
    o.updated_at = core::Timestamp{updated};
    return o;
  }
  static core::Position position(std::string_view qty, std::string_view instrument = "ESZ6.CME") {
    core::Position p;
    p.account_id = core::AccountId("A1");
    p.instrument = *core::InstrumentId::from_str(instrument);
    p.qty = core::Qty(dec(qty));
    p.avg_price = core::Price(dec("100.25"));
    return p;
  }
  static core::Fill fill(std::string_view id, std::string_view account, std::int64_t ts) {
    core::Fill f;
    f.id = core::FillId(std::string(id));
    f.account_id = core::AccountId(std::string(account));
    f.instrument = *core::InstrumentId::from_str("ESZ6.CME");
    f.qty = core::Qty(dec("1"));
    f.price = core::Price(dec("100"));
    f.ts = core::Timestamp{ts};
    return f;
  }
};

TEST_F(BrokerRepoTest, OrdersAreReplacedWholeAndClosedOnesAgeOut) {
  BrokerChanges c;
  c.orders = {order(core::OrderStatus::working, 100)};
  ASSERT_TRUE(paper().save_changes(c, 1));
  // Reads the columns rather than the body, as they are filled separately from it.
  EXPECT_EQ(text("SELECT status || ' ' || open || ' ' || account_id || ' ' || instrument FROM orders"),
            "working 1 A1 ESZ6.CME");
  c.orders = {order(core::OrderStatus::filled, 200)};
  ASSERT_TRUE(paper().save_changes(c, 2));
  // The count of 1 shows that the second save replaced the row instead of adding one.
  EXPECT_EQ(text("SELECT status || ' ' || open || ' ' || count(*) FROM orders"), "filled 0 1");
  // The bound is inclusive on the update time: 201 leaves out the order updated at 200, while 200
  // below returns it.
  EXPECT_TRUE(paper().orders_since(201)->empty());
  auto back = paper().orders_since<core::Order>(200);
  ASSERT_EQ(back->size(), 1u);
  EXPECT_EQ(back->front(), order(core::OrderStatus::filled, 200));
  EXPECT_TRUE(BrokerRepo(*store_, "other").orders_since(0)->empty());
}

// Averages and balances carry more digits than a double holds; a restart must not
// round them.
TEST_F(BrokerRepoTest, DecimalsComeBackDigitForDigit) {
  BrokerChanges c;
  c.positions = {position("3")};
  c.positions[0].avg_price = core::Price(dec("100.0066666666666666666666667"));
  c.positions[0].realized_pnl = core::Money{dec("-12345678901234.56789"), core::Currency::kUsd};
  ASSERT_TRUE(paper().save_changes(c, 1));
  // Looks at the stored text before decoding, so digits lost in writing can be told from digits
  // lost in reading.
  EXPECT_NE(text("SELECT body FROM positions").find("100.0066666666666666666666667"), std::string::npos);
  auto back = paper().positions<core::Position>();
  ASSERT_EQ(back->size(), 1u);
  EXPECT_EQ(back->front().avg_price.to_string(), "100.0066666666666666666666667");
  EXPECT_EQ(back->front().realized_pnl.amount.to_string(), "-12345678901234.56789");
}

TEST_F(BrokerRepoTest, FlatPositionDeletesItsRow) {
  BrokerChanges c;
  c.positions = {position("2"), position("1", "NQZ6.CME")};
  ASSERT_TRUE(paper().save_changes(c, 5));
  BrokerChanges flat;
  // Zero counts as flat at any scale, hence "0.00". YMZ6 was never stored, so removing a missing
  // row must succeed, and NQZ6, absent from this batch, must stay.
  flat.positions = {position("0.00"), position("0", "YMZ6.CBOT")};
  ASSERT_TRUE(paper().save_changes(flat, 6));
  auto rows = paper().positions<core::Position>();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].instrument.str(), "NQZ6.CME");
}

TEST_F(BrokerRepoTest, FailedBatchLeavesNothing) {
  BrokerChanges c;
  c.accounts = {{"A1", "1"}};
  c.orders = {order(core::OrderStatus::working, 1)};
  c.fills = {fill("f1", "A1", 5)};
  c.positions = {position("1")};
  // One bad body among valid records has to undo the entire batch, including the valid account
  // listed before it.
  c.accounts.push_back({"A2", "{broken"});
  EXPECT_TRUE(paper().save_changes(c, 1).error().is<StoreError::Json>());
  // Counts cannot be negative, so a sum of 0 means that all three tables are empty.
  EXPECT_EQ(text("SELECT (SELECT count(*) FROM broker_accounts) + (SELECT count(*) FROM orders) + "
                 "(SELECT count(*) FROM fills)"),
            "0");
}

TEST_F(BrokerRepoTest, FillsByAccountAndTime) {
  BrokerChanges c;
  // f2 is given before f1 with the same time, so the expected f1, f2 order must come from the id
  // as tie-breaker and not from insertion.
  c.fills = {fill("f2", "A1", 10), fill("f1", "A1", 10), fill("f3", "A2", 5)};
  // The same account twice in one batch: the later body wins, leaving the single value 2.
  c.accounts = {{"A1", "1"}, {"A1", "2"}};
  ASSERT_TRUE(paper().save_changes(c, 1));
  auto ids = [](const StoreResult<std::vector<core::Fill>>& v) {
    std::vector<std::string> out;
    for (const auto& x : *v) out.push_back(x.id.text());
    return out;
  };
  // No account means all of them, and the time bound is inclusive, so f3 at 5 comes first.
  EXPECT_EQ(ids(paper().fills_since<core::Fill>(std::nullopt, 5)), (std::vector<std::string>{"f3", "f1", "f2"}));
  EXPECT_EQ(ids(paper().fills_since<core::Fill>("A1", 10)), (std::vector<std::string>{"f1", "f2"}));
  EXPECT_EQ(*paper().accounts(), std::vector<Value>{Value(2)});
}


// What the open column says of each status: the first five are open.
TEST_F(BrokerRepoTest, OpenStatusesAreTheFirstFive) {
  using S = core::OrderStatus;
  const std::pair<S, bool> statuses[] = {
      {S::pending_submit, true}, {S::held, true},       {S::working, true},
      {S::partially_filled, true}, {S::pending_cancel, true}, {S::filled, false},
      {S::cancelled, false},     {S::rejected, false},   {S::expired, false},
  };
  for (const auto& [status, open] : statuses) {
    // Checks the function first and then, through a save, the stored column, so the two cannot
    // drift apart unnoticed.
    EXPECT_EQ(order_is_open(status), open) << order_status_text(status);
    BrokerChanges c;
    c.orders = {order(status, 1)};
    // The orders share one id, so the table holds one row throughout and the query below needs no
    // filter.
    ASSERT_TRUE(paper().save_changes(c, 1));
    EXPECT_EQ(text("SELECT status || ' ' || open FROM orders"), order_status_text(status) + (open ? " 1" : " 0"));
  }
}

// Bodies as today's writer stores them, a bracket's stop with its rules and digits no
// double holds among them. They must keep reading back the same, also with their
// decimals written as strings, and a record saved again must give the same text.
constexpr std::string_view kEntryBody =
    R"({"id":"ord_1","brokerOrderId":null,"draftId":null,"request":{"accountId":"paper-main",)"
    R"("instrument":"NQZ6.CME","side":"buy","qty":3,"orderType":"market","limitPrice":null,"stopPrice":null,)"
    R"("tif":"day","bracket":{"stopLoss":null,"takeProfit":null,"stopTicks":40,"breakeven":{"triggerTicks":8,)"
    R"("offsetTicks":2}},"clientOrderId":"first","reduceOnly":false},"role":"entry","parentId":null,)"
    R"("status":"filled","filledQty":3,"avgFillPrice":21000.083333333333333333333333,"queueAhead":null,)"
    R"("triggeredAt":null,"environment":"paper","reason":null,"createdAt":1797433200000000000,)"
    R"("updatedAt":1797433200500000000})";
// stopRules appears here but not in the entry body, while other empty fields are written as null.
// Since the text must come back exactly, an order without stop rules has to omit the key.
constexpr std::string_view kStopBody =
    R"({"id":"ord_2","brokerOrderId":null,"draftId":null,"request":{"accountId":"paper-main",)"
    R"("instrument":"NQZ6.CME","side":"sell","qty":3,"orderType":"stop","limitPrice":null,"stopPrice":20990,)"
    R"("tif":"gtc","bracket":null,"clientOrderId":null,"reduceOnly":true},"role":"stop_loss","parentId":"ord_1",)"
    R"("status":"working","filledQty":0,"avgFillPrice":null,"queueAhead":null,"stopRules":{"breakeven":)"
    R"({"triggerTicks":8,"offsetTicks":2},"entryPrice":21000.083333333333333333333333,"bestPrice":21001.5,)"
    R"("breakevenDone":false},"triggeredAt":null,"environment":"paper","reason":null,)"
    R"("createdAt":1797433200500000000,"updatedAt":1797433260000000000})";
constexpr std::string_view kFillBody =
    R"({"id":"fill_1","brokerFillId":null,"orderId":"ord_1","accountId":"paper-main","instrument":"NQZ6.CME",)"
    R"("side":"buy","qty":3,"price":21000.25,"ts":1797433200500000000,"fee":{"amount":1.24,"currency":"USD"},)"
    R"("realizedPnl":{"amount":-1234567890123.4567891,"currency":"USD"},"source":"paper"})";
// The sign of qty carries the direction, -3 being short, and a zero amount is written out rather
// than left off.
constexpr std::string_view kPositionBody =
    R"({"accountId":"paper-main","instrument":"NQZ6.CME","qty":-3,"avgPrice":21000.083333333333333333333333,)"
    R"("realizedPnl":{"amount":0,"currency":"USD"},"unrealizedPnl":{"amount":-12.5,"currency":"USD"},)"
    R"("mark":21000,"openedAt":1797433200500000000})";

// The body with the numbers under `keys` written as JSON strings.
std::string decimals_as_strings(std::string body, std::initializer_list<const char*> keys) {
  for (const auto key : keys) {
    // The opening quote and the colon make the match exact: "qty" does not hit "filledQty", nor
    // "price" hit "avgPrice".
    const std::string marker = "\"" + std::string(key) + "\":";
    for (auto at = body.find(marker); at != std::string::npos; at = body.find(marker, at + 1)) {
      const auto start = at + marker.size();
      // A number ends at the next comma or closing brace, which holds for a last member too.
      const auto end = body.find_first_of(",}", start);
      // Null and nested objects stay as they are. The search still moves on, because the loop step
      // starts one past this marker.
      if (body.compare(start, 4, "null") == 0 || body[start] == '{') continue;
      // The closing quote goes in first: inserting at start would shift end by one. So 3, becomes
      // 3", and then "3",.
      body.insert(end, "\"");
      body.insert(start, "\"");
    }
  }
  return body;
}

TEST_F(BrokerRepoTest, StoredBodiesReadBackAsWritten) {
  // Inserts by SQL instead of save_changes, so reading is tested apart from the writer. The bodies
  // land inside single-quoted literals and must hold no single quote.
  const auto put = [&](std::string_view entry, std::string_view stop, std::string_view fill, std::string_view position) {
    // The second call uses the same ids again, so the earlier rows have to go first.
    exec("DELETE FROM orders; DELETE FROM fills; DELETE FROM positions;");
    exec(fmt::format("INSERT INTO orders (order_id, connection, account_id, instrument, status, open, draft_id, "
                     "created_at, updated_at, body) VALUES ('ord_1', 'paper', 'paper-main', 'NQZ6.CME', 'filled', 0, "
                     "NULL, 1, 1797433200500000000, '{}'), ('ord_2', 'paper', 'paper-main', 'NQZ6.CME', 'working', 1, "
                     "NULL, 2, 1797433260000000000, '{}');"
                     "INSERT INTO fills (fill_id, connection, account_id, order_id, instrument, ts, body) VALUES "
                     "('fill_1', 'paper', 'paper-main', 'ord_1', 'NQZ6.CME', 1797433200500000000, '{}');"
                     "INSERT INTO positions (connection, account_id, instrument, updated_at, body) VALUES "
                     "('paper', 'paper-main', 'NQZ6.CME', 1, '{}');",
                     entry, stop, fill, position));
  };
  put(kEntryBody, kStopBody, kFillBody, kPositionBody);
  auto orders = paper().orders_since<core::Order>(0);
  auto fills = paper().fills_since<core::Fill>(std::nullopt, 0);
  auto positions = paper().positions<core::Position>();
  ASSERT_TRUE(orders && fills && positions);
  ASSERT_EQ(orders->size(), 2u);
  ASSERT_EQ(fills->size(), 1u);
  ASSERT_EQ(positions->size(), 1u);
  // ord_2 is later in both creation and update time, so it stands second.
  const core::Order& stop = (*orders)[1];
  EXPECT_EQ(stop.stop_rules->entry_price->to_string(), "21000.083333333333333333333333");
  EXPECT_EQ(stop.stop_rules->breakeven, (core::BreakevenRule{8, 2}));
  EXPECT_EQ((*orders)[0].request.bracket->stop_ticks, 40u);
  EXPECT_EQ(fills->front().realized_pnl->amount.to_string(), "-1234567890123.4567891");
  EXPECT_EQ(positions->front().qty.to_string(), "-3");

  BrokerChanges again;
  again.orders = *orders;
  again.fills = *fills;
  again.positions = *positions;
  ASSERT_TRUE(paper().save_changes(again, 3));
  // Compared as text, so key order, nulls and number spelling must all survive a load and a save.
  EXPECT_EQ(text("SELECT body FROM orders WHERE order_id = 'ord_1'"), kEntryBody);
  EXPECT_EQ(text("SELECT body FROM orders WHERE order_id = 'ord_2'"), kStopBody);
  EXPECT_EQ(text("SELECT body FROM fills"), kFillBody);
  EXPECT_EQ(text("SELECT body FROM positions"), kPositionBody);

  // Tick counts such as stopTicks and triggerTicks are left out: they stay JSON numbers.
  const auto order_strings = {"qty", "filledQty", "avgFillPrice", "stopPrice", "entryPrice", "bestPrice"};
  put(decimals_as_strings(std::string(kEntryBody), order_strings),
      decimals_as_strings(std::string(kStopBody), order_strings),
      decimals_as_strings(std::string(kFillBody), {"qty", "price", "amount"}),
      decimals_as_strings(std::string(kPositionBody), {"qty", "avgPrice", "amount", "mark"}));
  // Proves that the rewriting took place; without it the comparisons below could pass on unchanged
  // bodies.
  EXPECT_NE(text("SELECT body FROM positions").find(R"("mark":"21000")"), std::string::npos);
  // Equal to what the number form gave, so both spellings load to the same records.
  EXPECT_EQ(*paper().orders_since<core::Order>(0), *orders);
  EXPECT_EQ(*paper().fills_since<core::Fill>(std::nullopt, 0), *fills);
  EXPECT_EQ(*paper().positions<core::Position>(), *positions);

  // One body that does not read fails the whole load, naming what it met.
  exec(R"(UPDATE orders SET body = replace(body, '"side":"sell"', '"side":"SELL"') WHERE order_id = 'ord_2')");
  // ord_1 is still readable, yet no orders are returned. Variant names are case-sensitive, so SELL
  // is not taken for sell.
  auto refused = paper().orders_since<core::Order>(0);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<StoreError::Json>());
  EXPECT_NE(refused.error().to_string().find("unknown variant `SELL`, expected `buy` or `sell`"), std::string::npos)
      << refused.error().to_string();
}

}  // namespace
}  // namespace corvane::store
