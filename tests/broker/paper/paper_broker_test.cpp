// The paper broker over a scripted market and a real (temporary) database: the
// state-changing pattern, persistence across a restart, failed writes, market following.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "broker/drive.hpp"
#include "broker/fake_connection.hpp"
#include "broker/paper/broker.hpp"
#include "broker/paper/feed_file.hpp"
#include "core/json/json.hpp"
#include "store/broker_repo.hpp"
#include "support/io_loop.hpp"

namespace corvane::broker::paper {
namespace {

using broker::testing::drive;
using core::ExactDecimal;
using core::OrderType;
using core::Side;
using core::Timestamp;

// Runs an awaitable without a result to its end.
void run(boost::asio::io_context& io, boost::asio::awaitable<void> a) {
  // Gives the awaitable a bool result so that it fits drive. The inner awaitable comes in as a
  // parameter and not as a capture, so the coroutine frame owns it for as long as it runs.
  auto wrapped = [](boost::asio::awaitable<void> inner) -> boost::asio::awaitable<bool> {
    co_await std::move(inner);
    co_return true;
  };
  drive(io, wrapped(std::move(a)));
}

ExactDecimal dec(std::string_view t) { return *core::parse_decimal_text(t); }
// Like dec, this dereferences the parse result unchecked, so the text has to be a well-formed id.
core::InstrumentId inst(std::string_view t) { return *core::InstrumentId::from_str(t); }
const core::AccountId kMain("paper-main");
// A Tuesday afternoon in New York, CME open.
const Timestamp kT0 = *Timestamp::parse("2026-12-15T19:30:00Z");

// Gives a test its own temporary database, a clock that moves when told to and a scripted market.
// Since the database belongs to the fixture and not to the broker, open, close and open again act
// as a restart on the same stored data.
class PaperBrokerTest : public ::testing::Test {
 protected:
  PaperBrokerTest() : pool(2), clock(std::make_shared<async::FakeClock>(kT0)), market(std::make_shared<ScriptedMarket>()) {
    // EXPECT is used because gtest's ASSERT macros return from the function, which a constructor
    // does not allow.
    auto s = store::Store::open_temp();
    EXPECT_TRUE(s) << s.error().to_string();
    db.emplace(std::move(*s));
    // An equity with cent ticks and no fees, so averages carry long fractions.
    core::ContractSpec xyz;
    xyz.instrument = inst("XYZ.TEST");
    xyz.asset_class = core::AssetClass::equity;
    xyz.tick_size = core::Price(dec("0.01"));
    xyz.multiplier = ExactDecimal(1);
    xyz.price_decimals = 2;
    xyz.qty_step = core::Qty(ExactDecimal(1));
    xyz.min_qty = core::Qty(ExactDecimal(1));
    market->set_contract(xyz);
  }
  ~PaperBrokerTest() override {
    // The broker's writer is closed before the pool is joined, because storing what it still holds
    // is blocking work that needs the pool's threads.
    close();
    pool.join();
  }

  // Opens a broker on the fixture's database and keeps it in the broker member, which submit and
  // close work on. Without a writer argument the broker comes with one of its own; `over` replaces
  // the scripted market.
  std::shared_ptr<PaperBroker> open(std::shared_ptr<PaperWriter> writer = nullptr,
                                    std::shared_ptr<PaperMarket> over = nullptr) {
    PaperBroker::Options o;
    o.executor = io.get_executor();
    o.clock = clock;
    o.market = over ? std::move(over) : market;
    // The same store goes into each opening, which is how a second broker finds the first one's
    // rows.
    o.store = *db;
    o.blocking = &pool;
    o.writer = std::move(writer);
    auto b = drive(io, PaperBroker::open(std::move(o)));
    EXPECT_TRUE(b) << b.error().display();
    broker = *b;
    return broker;
  }
  // The broker goes away as at shutdown: its writer stores what it holds.
  void close() {
    // Does nothing when no broker is open, so the destructor may call it after a test has already
    // closed.
    if (!broker) return;
    // The writer is given up to 5 seconds to store its batches and must report success; dropping
    // the broker first would leave the test unable to tell whether the rows arrived.
    if (auto w = broker->writer()) { EXPECT_TRUE(drive(io, w->close(std::chrono::seconds(5)))); }
    broker.reset();
  }

  // Stamps the quote with the fake clock's time, so it is fresh until a test advances the clock.
  // Both sides show a size of 10.
  core::Quote quote(std::string_view instrument, std::string_view bid, std::string_view ask) {
    core::Quote q;
    q.instrument = inst(instrument);
    q.ts = clock->utc_now();
    q.bid = core::Price(dec(bid));
    q.bid_size = core::Qty(dec("10"));
    q.ask = core::Price(dec(ask));
    q.ask_size = core::Qty(dec("10"));
    return q;
  }
  // Builds a request for the main paper account, a market order unless told otherwise. It carries
  // no client order id, so two equal requests are two orders.
  core::OrderRequest request(std::string_view instrument, Side side, std::string_view qty,
                             OrderType type = OrderType::market, std::optional<std::string_view> limit = {}) {
    core::OrderRequest r;
    r.account_id = kMain;
    r.instrument = inst(instrument);
    r.side = side;
    r.qty = core::Qty(dec(qty));
    r.order_type = type;
    if (limit) r.limit_price = core::Price(dec(*limit));
    return r;
  }
  // Runs the loop until the broker has answered, so whatever the answer waits for has happened
  // when this returns.
  BrokerResult<core::Order> submit(core::OrderRequest r) {
    return drive(io, broker->submit(SendPermitForTests::make(), std::move(r), std::nullopt));
  }
  // Returns the first column of the first row as text. A null column gives "NULL", while no row or
  // a failed query gives "", so an expected "0" cannot be met by a query that failed.
  std::string sql(std::string_view query) {
    auto c = db->conn();
    auto stmt = (*c)->prepare(query);
    auto v = stmt->query_row({}, [](const store::Row& r) -> store::StoreResult<std::string> {
      // Text is tried first; when the column does not read as text, as with count(*), the integer
      // is read and converted.
      auto o = r.opt_text(0);
      if (o) return o->value_or("NULL");
      auto i = r.integer(0);
      if (!i) return std::unexpected(i.error());
      return std::to_string(*i);
    });
    return v && *v ? **v : "";
  }

  // Members are destroyed in reverse order, so the loop, whose executor the broker and its writer
  // use, is declared first and goes last.
  boost::asio::io_context io;
  async::BlockingPool pool;
  std::shared_ptr<async::FakeClock> clock;
  std::shared_ptr<ScriptedMarket> market;
  std::optional<store::Store> db;
  std::shared_ptr<PaperBroker> broker;
};

TEST_F(PaperBrokerTest, FirstStartStoresThePaperAccount) {
  open();
  // Opening does not promise that the new account is stored yet; the flush lets the writer finish
  // before the table is read directly.
  run(io, broker->writer()->flush());
  const auto body = sql("SELECT body FROM broker_accounts WHERE connection = 'paper'");
  EXPECT_NE(body.find("\"displayName\":\"Paper\""), std::string::npos) << body;
  EXPECT_NE(body.find("\"balance\":{\"amount\":100000"), std::string::npos) << body;
  EXPECT_EQ(broker->first_environment(), core::Environment::paper);
  auto accounts = drive(io, broker->accounts());
  ASSERT_EQ(accounts->size(), 1u);
  EXPECT_EQ(accounts->front().display_name, "Paper");
}

TEST_F(PaperBrokerTest, ALegacyNamedAccountIsRenamedAndStoredAgain) {
  // The stored account carries its id as its display name. Opening must replace that with the
  // offered name "Paper" and write the row again, not just correct it in memory.
  auto stale = PaperAccount::open(default_paper_accounts().front(), kPaperConnectionId, kT0);
  stale.account.display_name = "paper-main";
  store::BrokerChanges c;
  c.accounts = {{"paper-main", core::json::to_text_exact(stale)}};
  // Saved under the connection name "paper", the one the broker reads its rows by.
  ASSERT_TRUE(store::BrokerRepo(*db, "paper").save_changes(c, 1));
  open();
  run(io, broker->writer()->flush());
  EXPECT_NE(sql("SELECT body FROM broker_accounts").find("\"displayName\":\"Paper\""), std::string::npos);
}

// Stored rows of accounts this build no longer offers stay out of the engine; rows kept
// under an account's older id are its own.
TEST(PaperLoad, StoredRowsOfUnknownAccountsAreLeftOut) {
  // The pair holds the id and name the account had before, which lets load_engine see that a row
  // stored as "paper-old" belongs to "paper-new".
  const PaperAccountSeed offered{core::AccountId("paper-new"), "Paper", ExactDecimal(100000),
                                  std::pair<core::AccountId, std::string>(core::AccountId("paper-old"), "Old"),
                                  core::Environment::paper};
  StoredPaperState stored;
  // Both ids get an account and a position of the same shape, so the id alone decides which pair
  // is kept.
  for (auto id : {"paper-old", "stranger"}) {
    auto a = PaperAccount::open(offered, kPaperConnectionId, kT0);
    a.account.id = core::AccountId(id);
    a.account.display_name = "Old";
    stored.accounts.push_back(core::json::to_text_exact(a));
    core::Position p;
    p.account_id = core::AccountId(id);
    p.instrument = inst("XYZ.TEST");
    p.qty = core::Qty(dec("2"));
    p.avg_price = core::Price(dec("100"));
    stored.positions.push_back(p);
  }
  auto loaded = load_engine(std::move(stored), {offered}, kT0);
  EXPECT_TRUE(loaded.engine.has_account(core::AccountId("paper-old")));
  EXPECT_FALSE(loaded.engine.has_account(core::AccountId("stranger")));
  EXPECT_FALSE(loaded.engine.has_account(core::AccountId("paper-new")));  // not opened again beside its old id
  // The name follows the offered account while the id stays the stored one, so positions under the
  // old id still find their account.
  EXPECT_EQ(loaded.engine.account(core::AccountId("paper-old"))->account.display_name, "Paper");
  const auto positions = loaded.engine.positions(std::nullopt);
  ASSERT_EQ(positions.size(), 1u);
  EXPECT_EQ(positions[0].account_id, core::AccountId("paper-old"));
  // The kept account differs from its stored row through the new name, so it is listed for
  // writing; the unknown one is not.
  EXPECT_EQ(loaded.to_store, std::vector<core::AccountId>{core::AccountId("paper-old")});
}

// A restart brings back orders, positions, fills and money exactly, a 28-digit average
// included; a client order id sent again after the restart finds its order.
TEST_F(PaperBrokerTest, ARestartBringsEverythingBackDigitForDigit) {
  open();
  // One bought at 100.00 and two at 100.01 cost 300.02, and 300.02 / 3 does not end. The average
  // therefore uses the decimal's full precision, and lost digits in storage would show.
  market->push_quote(quote("XYZ.TEST", "99.99", "100.00"));
  auto r1 = request("XYZ.TEST", Side::buy, "1");
  r1.client_order_id = "first";
  ASSERT_TRUE(submit(r1));
  market->push_quote(quote("XYZ.TEST", "100.00", "100.01"));
  ASSERT_TRUE(submit(request("XYZ.TEST", Side::buy, "2")));
  // Rests below the ask of 100.01, so the restart has to bring back an open order as well as
  // filled ones.
  ASSERT_TRUE(submit(request("XYZ.TEST", Side::buy, "1", OrderType::limit, "99.50")));

  auto positions = *drive(io, broker->positions(kMain));
  ASSERT_EQ(positions.size(), 1u);
  EXPECT_EQ(positions[0].avg_price.to_string(), "100.0066666666666666666666667");
  // Taken before the close, to be compared whole with what the second broker reads from the
  // database.
  auto orders = *drive(io, broker->orders(kMain));
  auto fills = *drive(io, broker->fills(kMain, Timestamp{0}));
  auto summary = *drive(io, broker->account_summary(kMain));
  ASSERT_EQ(fills.size(), 2u);
  close();

  open();
  EXPECT_EQ(*drive(io, broker->positions(kMain)), positions);
  // Read alone, a position and an account are what the lists hold.
  EXPECT_EQ(*drive(io, broker->position(kMain, inst("XYZ.TEST"))), std::optional(positions[0]));
  EXPECT_EQ(*drive(io, broker->position(kMain, inst("NQZ6.CME"))), std::nullopt);
  EXPECT_EQ(*drive(io, broker->listed_account(kMain)), std::optional(drive(io, broker->accounts())->front()));
  EXPECT_EQ(*drive(io, broker->listed_account(core::AccountId("ghost"))), std::nullopt);
  EXPECT_EQ(*drive(io, broker->orders(kMain)), orders);
  EXPECT_EQ(*drive(io, broker->fills(kMain, Timestamp{0})), fills);
  EXPECT_EQ(drive(io, broker->account_summary(kMain))->balance.amount.to_string(), summary.balance.amount.to_string());

  // The same request with client order id "first" returns the stored order and adds none, although
  // this broker has not placed it itself.
  auto again = submit(r1);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, orders.front().id);
  EXPECT_EQ(drive(io, broker->orders(kMain))->size(), orders.size());
}

TEST_F(PaperBrokerTest, AMarketOrderFillsAtTheAskAndTheAnswerWaitsForTheStore) {
  open();
  market->push_quote(quote("NQZ6.CME", "20000.00", "20000.25"));
  // No flush follows this call on purpose: the rows are read right after the answer, so they are
  // there only if the answer waited for the write.
  auto order = submit(request("NQZ6.CME", Side::buy, "1"));
  ASSERT_TRUE(order) << order.error().display();
  EXPECT_EQ(order->status, core::OrderStatus::filled);
  EXPECT_EQ(order->avg_fill_price->to_string(), "20000.25");
  // Stored before the answer came.
  EXPECT_EQ(sql("SELECT status FROM orders"), "filled");
  EXPECT_EQ(sql("SELECT count(*) FROM fills"), "1");
  EXPECT_EQ(sql("SELECT count(*) FROM positions"), "1");
}

TEST_F(PaperBrokerTest, RefreshErrorsAndTheCancelThatNeedsNoPrices) {
  open();
  auto unknown = submit(request("ZZZZ9.NOPE", Side::buy, "1"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(to_tool_error(unknown.error()).message, "instrument ZZZZ9.NOPE not found");
  auto contract = drive(io, broker->instrument_for(kMain, core::ExchangeContract{}));
  EXPECT_EQ(to_tool_error(contract.error()).message, "paper names no contracts of its own");

  market->push_quote(quote("NQZ6.CME", "20000.00", "20000.25"));
  auto limit = submit(request("NQZ6.CME", Side::buy, "1", OrderType::limit, "19990.00"));
  ASSERT_TRUE(limit);
  // From here the contract look-up fails. The cancel must still work, since a trader has to be
  // able to pull an order while the feed is down.
  market->fail_contract(inst("NQZ6.CME"), market::MarketError::unavailable("feed down"));
  EXPECT_TRUE(drive(io, broker->cancel(SendPermitForTests::make(), limit->id)));
  auto summary = drive(io, broker->account_summary(core::AccountId("nobody")));
  EXPECT_EQ(to_tool_error(summary.error()).message, "account nobody not found");
}

// A store that refuses writes: the batch is kept and tried again in order; meanwhile
// health is degraded and new changes are refused before anything changes.
TEST_F(PaperBrokerTest, FailedWritesAreRetriedNeverDropped) {
  // Atomic and shared, because the save function runs on the pool's threads while the test changes
  // the value from its own.
  auto fail = std::make_shared<std::atomic<int>>(0);
  store::BrokerRepo repo(*db, "paper");
  auto save = [repo, fail](const store::BrokerChanges& c, std::int64_t now) -> store::StoreResult<void> {
    // The value is tested and not counted down, so writes keep failing, retries included, until
    // the test sets it back to 0.
    if (fail->load() > 0) return std::unexpected(store::StoreError::Json{"disk full"});
    return repo.save_changes(c, now);
  };
  auto writer = PaperWriter::start(io.get_executor(), pool, clock, save, PaperWriter::Options{});
  open(writer);
  // Stores the new account first, so that the failure below hits the order's batch and nothing
  // older.
  run(io, writer->flush());
  market->push_quote(quote("NQZ6.CME", "20000.00", "20000.25"));

  fail->store(1);
  auto filled = submit(request("NQZ6.CME", Side::buy, "1"));
  ASSERT_TRUE(filled);  // it happened: it is kept and stored once writes work again
  ASSERT_TRUE(corvane::testing::run_until(io, [&] { return writer->failing().has_value(); }));
  EXPECT_EQ(broker->health().status, core::HealthStatus::degraded);
  // With a batch still waiting, a new change is turned away as unavailable. It must leave no
  // trace, which the count of one fill after recovery confirms.
  auto refused = submit(request("NQZ6.CME", Side::buy, "1"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, BrokerError::Kind::unavailable);
  EXPECT_EQ(sql("SELECT count(*) FROM fills"), "0");

  fail->store(0);
  // The retry waits on the fake clock, so time has to be moved by hand for it to come.
  clock->advance(std::chrono::seconds(1));
  ASSERT_TRUE(corvane::testing::run_until(io, [&] { return !writer->failing(); }));
  run(io, writer->flush());
  // One fill: the kept batch was stored once, and the refused order added nothing.
  EXPECT_EQ(sql("SELECT count(*) FROM fills"), "1");
  EXPECT_EQ(sql("SELECT status FROM orders"), "filled");
  EXPECT_EQ(broker->health().status, core::HealthStatus::ok);
  EXPECT_TRUE(submit(request("NQZ6.CME", Side::sell, "1")));
}

TEST_F(PaperBrokerTest, TheFollowerFeedsOrderedInstrumentsAndLetsThemGo) {
  open();
  // The follower runs as background tasks that the test has to end itself, as it does in its last
  // lines.
  auto tasks = broker->start();
  market->push_quote(quote("NQZ6.CME", "20000.00", "20000.25"));
  auto limit = submit(request("NQZ6.CME", Side::buy, "1", OrderType::limit, "19990.00"));
  ASSERT_TRUE(limit);
  // The place's signal starts a pass at once, without the second's wait.
  ASSERT_TRUE(corvane::testing::run_until(io, [&] { return broker->followed().size() == 1; }));
  // Two readers for one instrument: its quote stream and its print stream.
  ASSERT_TRUE(corvane::testing::run_until(io, [&] { return market->readers(inst("NQZ6.CME")) == 2; }));

  // A print through the limit fills it; the filled long keeps the feed.
  market->push_print(MarketPrint{inst("NQZ6.CME"), clock->utc_now(), core::Price(dec("19989.75")), core::Qty(dec("3"))});
  ASSERT_TRUE(corvane::testing::run_until(io, [&] { return broker->order(limit->id)->status == core::OrderStatus::filled; }));
  // The print was at 19989.75, but a resting limit fills at its own price of 19990.00.
  EXPECT_EQ(broker->order(limit->id)->avg_fill_price->to_string(), "19990.00");

  // Flat again: the next pass lets the feed go.
  market->push_quote(quote("NQZ6.CME", "20000.00", "20000.25"));
  ASSERT_TRUE(submit(request("NQZ6.CME", Side::sell, "1")));
  ASSERT_TRUE(corvane::testing::run_until(io, [&] { return broker->followed().empty(); }));
  // The tasks are aborted and the feeds stopped first; running the loop once more lets the
  // cancelled coroutines finish while the broker and market still exist.
  for (auto& t : tasks) t.abort();
  broker->stop_feeds();
  corvane::testing::run_ready(io);
}

TEST_F(PaperBrokerTest, AFollowerPassLogsAndSkipsWhatCannotBeFed) {
  open();
  market->push_quote(quote("NQZ6.CME", "20000.00", "20000.25"));
  ASSERT_TRUE(submit(request("NQZ6.CME", Side::buy, "1", OrderType::limit, "19990.00")));
  // Quotes can still be opened and prints cannot, so the pass fails half way. An instrument counts
  // as followed when both streams are open.
  market->refuse_streams(inst("NQZ6.CME"), ScriptedMarket::Refuse::prints, market::MarketError::unavailable("no prints"));
  // The pass is run by hand without start(), so nothing happens between the checks on its own.
  run(io, broker->follow_pass());
  EXPECT_TRUE(broker->followed().empty());
  EXPECT_EQ(market->readers(inst("NQZ6.CME")), 0u);  // the quote stream that opened is closed again
  market->refuse_streams(inst("NQZ6.CME"), ScriptedMarket::Refuse::none, market::MarketError::unavailable(""));
  // The refusal left no mark on the instrument: the next pass tries it again and succeeds.
  run(io, broker->follow_pass());
  EXPECT_EQ(broker->followed(), std::vector<std::string>{"NQZ6.CME"});
  broker->stop_feeds();
  corvane::testing::run_ready(io);
}

// A market whose latest quote runs ahead of its quote stream, as the serving connection's
// does of the quotes still on their way through the hub.
class AheadMarket final : public PaperMarket {
 public:
  explicit AheadMarket(std::shared_ptr<ScriptedMarket> stream) : stream_(std::move(stream)) {}
  // Sets the quote that latest_quote answers with, without sending it down the stream. That gap
  // between the two is what the test needs.
  void set_latest(core::Quote q) {
    std::lock_guard lock(mutex_);
    latest_ = std::move(q);
  }
  boost::asio::awaitable<MarketResult<ContractFacts>> contract(core::InstrumentId instrument) override {
    return stream_->contract(std::move(instrument));
  }
  boost::asio::awaitable<std::optional<core::Quote>> latest_quote(core::InstrumentId) override {
    // Copied inside its own scope, so the mutex is released before the coroutine returns its
    // value.
    std::optional<core::Quote> latest;
    {
      std::lock_guard lock(mutex_);
      latest = latest_;
    }
    co_return latest;
  }
  std::optional<std::string> price_problem(const core::InstrumentId& instrument) const override {
    return stream_->price_problem(instrument);
  }
  std::optional<core::Timestamp> last_data_time(const core::InstrumentId& instrument) const override {
    return stream_->last_data_time(instrument);
  }
  // Streams come from the scripted market, so quotes pushed there reach the follower but leave
  // latest_ as it is.
  MarketResult<async::Receiver<core::Quote>> quote_stream(const core::InstrumentId& instrument) override {
    return stream_->quote_stream(instrument);
  }
  MarketResult<async::Receiver<MarketPrint>> print_stream(const core::InstrumentId& instrument) override {
    return stream_->print_stream(instrument);
  }

 private:
  std::shared_ptr<ScriptedMarket> stream_;
  std::mutex mutex_;
  std::optional<core::Quote> latest_;
};

// An order is placed against the market's latest quote while older quotes still arrive
// on the followed stream (on other threads): every market buy fills at the latest ask,
// never at an older one that landed between the look at the market and the placing.
TEST_F(PaperBrokerTest, AMarketOrderFillsAtTheQuoteItWasPlacedAgainstWhileOlderOnesArrive) {
  auto ahead = std::make_shared<AheadMarket>(market);
  ahead->set_latest(quote("XYZ.TEST", "100.00", "100.01"));
  open(nullptr, ahead);
  ASSERT_TRUE(submit(request("XYZ.TEST", Side::buy, "1")));  // the position keeps the instrument followed
  run(io, broker->follow_pass());
  ASSERT_EQ(broker->followed(), std::vector<std::string>{"XYZ.TEST"});

  // Stamped 1 ms before the latest quote and with an ask of 100.11, so a fill priced from it
  // cannot be mistaken for one at 100.01.
  auto older = quote("XYZ.TEST", "100.10", "100.11");
  older.ts = Timestamp{kT0.ns - 1'000'000};
  // Keeps io.run() from returning in the worker threads whenever the loop has no work for a
  // moment.
  auto work = boost::asio::make_work_guard(io);
  // Needed because the loop has been run to an end before; run() would otherwise return at once.
  io.restart();
  std::vector<std::thread> runners;
  // Two threads, so that a quote from the stream can be handled while a submit is under way on the
  // other.
  for (int i = 0; i < 2; ++i) runners.emplace_back([this] { io.run(); });
  std::atomic<bool> stop{false};
  std::thread stale([&] {
    while (!stop.load()) market->push_quote(older);
  });
  int stale_fills = 0;
  for (int i = 0; i < 200; ++i) {
    // The test thread does not run the loop here, so it can block on the future while the workers
    // carry the submit. The drive helper would run the loop itself.
    auto placed = boost::asio::co_spawn(io, broker->submit(SendPermitForTests::make(), request("XYZ.TEST", Side::buy, "1"),
                                                           std::nullopt),
                                        boost::asio::use_future)
                      .get();
    ASSERT_TRUE(placed) << placed.error().display();
    const auto order = broker->order(placed->id);
    ASSERT_TRUE(order && order->avg_fill_price);
    if (order->avg_fill_price->to_string() != "100.01") ++stale_fills;
  }
  // Shutdown goes from the source outwards: the pushing thread ends first, then the guard and the
  // feeds are let go, and the loop is stopped before its threads are joined.
  stop = true;
  stale.join();
  work.reset();
  broker->stop_feeds();
  io.stop();
  for (auto& t : runners) t.join();
  EXPECT_EQ(stale_fills, 0) << "market buys filled at an older quote's ask";
}

TEST(PaperFeedLines, ReadQuotesPrintsAndProblems) {
  ScriptedMarket market;
  const Timestamp now = kT0;
  // The quote line also moves the instrument's last data time to the time passed in.
  ASSERT_TRUE(apply_feed_line(market, R"({"type":"quote","instrument":"NQZ6.CME","bid":1,"ask":1.25})", now));
  EXPECT_EQ(market.last_data_time(inst("NQZ6.CME")), now);
  // A line can carry a price problem besides its data, and it is kept for the instrument.
  ASSERT_TRUE(apply_feed_line(market, R"({"type":"print","instrument":"NQZ6.CME","price":1,"size":1,"problem":"down"})", now));
  EXPECT_EQ(market.price_problem(inst("NQZ6.CME")), "down");
  EXPECT_EQ(apply_feed_line(market, R"({"type":"print","instrument":"NQZ6.CME"})", now).error(),
            "a print needs price and size");
  // A line with a key the reader does not know is refused, so a misspelt field does not pass
  // unnoticed.
  EXPECT_FALSE(apply_feed_line(market, R"({"type":"quote","instrument":"NQZ6.CME","bid":1,"zzz":2})", now));
}

}  // namespace
}  // namespace corvane::broker::paper
