// Trading locks: their stored form and words, setting and lifting them, every entry path
// refused while one holds (exits still work), and the book read back after a restart.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "async/blocking.hpp"
#include "broker/copy/mirror/mirror.hpp"
#include "broker/drive.hpp"
#include "broker/quotes.hpp"
#include "broker/fake_connection.hpp"
#include "broker/lockout/lock_account.hpp"
#include "broker/lockout/lockout.hpp"
#include "broker/copying_orders.hpp"
#include "broker/orders/service.hpp"
#include "broker/paper/broker.hpp"
#include "broker/router.hpp"
#include "broker/topics.hpp"
#include "host/bus.hpp"
#include "core/json/json.hpp"
#include "store/settings_repo.hpp"

namespace corvane::broker::lockout {
namespace {

using broker::testing::drive;
using core::ExactDecimal;
using core::OrderType;
using core::Side;
using core::Timestamp;
using host::ToolErrorCode;

// The parse result is dereferenced unchecked, so pass only text known to parse. The decimal keeps
// the zeros it was typed with: "500.00" and "500" are written back differently in the stored forms
// below.
ExactDecimal dec(std::string_view t) { return *core::parse_decimal_text(t); }
// Dereferenced unchecked like dec, so a mistyped literal is undefined behaviour and not a test
// failure.
Timestamp at(std::string_view t) { return *Timestamp::parse(t); }
// In December New York is five hours behind UTC, which is how the UTC literals and the clock times
// in the expected words fit together: 19:30Z reads 14:30.
const core::ExchangeTz kNewYork = *core::ExchangeTz::find("America/New_York");
const core::AccountId kMain("paper-main");
// Tuesday 14:30 New York, CME open.
const Timestamp kT0 = at("2026-12-15T19:30:00Z");
// Timestamp counts nanoseconds in ns, so a minute is 60 times 1,000,000,000. Tests add multiples
// of this to ns to place the end of a lock.
constexpr std::int64_t kMinute = 60'000'000'000;

// Builds only the span a lock was asked for. Where a test calls manual_lock itself, the end is a
// separate argument and is not worked out from this span.
core::LockSpan minutes(std::uint32_t n) { return core::LockSpan{core::LockSpan::Minutes{n}}; }

// Runs a coroutine that returns nothing through drive by wrapping it in one that returns a bool.
// The awaitable is passed as a parameter, not captured, so it is moved into the coroutine frame
// and lives there until it has been awaited.
void run(boost::asio::io_context& io, boost::asio::awaitable<void> a) {
  auto wrapped = [](boost::asio::awaitable<void> inner) -> boost::asio::awaitable<bool> {
    co_await std::move(inner);
    co_return true;
  };
  drive(io, wrapped(std::move(a)));
}

// ---- records and words ----

TEST(AccountLockTest, StoredFormsAndTheirOrder) {
  // The thirty-minute span and the end at 200 ns do not agree on purpose of the data: the record
  // keeps both as given, and the stored text must show each unchanged.
  auto agent = manual_lock(core::AccountId("b"), true, minutes(30), Timestamp(100), Timestamp(200));
  EXPECT_EQ(core::json::to_text(lock_value(agent)),
            R"({"accountId":"b","at":100,"manual":{"by":"agent","span":{"kind":"minutes","minutes":30}},"until":200})");
  // A daily-loss lock is stored with a "limit" and no "manual" object, and that difference is what
  // tells the two kinds apart when the row is read. The limit is written as text, so its two
  // decimals survive.
  auto daily = AccountLock{core::AccountId("b"), DailyLossCause{dec("500.00")}, Timestamp(150), Timestamp(300)};
  EXPECT_EQ(core::json::to_text(lock_value(daily)), R"({"accountId":"b","at":150,"limit":"500.00","until":300})");
  auto whole = AccountLock{core::AccountId("a"), DailyLossCause{dec("500")}, Timestamp(1), Timestamp(2)};

  // By account, and the daily-loss lock before the manual one added earlier.
  LossLocks state{{agent, daily, whole}, {LiftedMark{core::AccountId("z"), std::nullopt},
                                          LiftedMark{core::AccountId("c"), dec("-620.5")}}};
  // Both lists go in unsorted: locks as b manual, b daily, a daily, and marks as z, c. The text
  // must come out sorted, so the same state gives the same row whatever order the locks were added
  // in.
  const auto value = loss_locks_value(state);
  EXPECT_EQ(core::json::to_text(value),
            R"({"lifted":[{"accountId":"c","dayPnl":"-620.5"},{"accountId":"z","dayPnl":null}],"locks":[)"
            R"({"accountId":"a","at":1,"limit":"500","until":2},)"
            R"({"accountId":"b","at":150,"limit":"500.00","until":300},)"
            R"({"accountId":"b","at":100,"manual":{"by":"agent","span":{"kind":"minutes","minutes":30}},"until":200}]})");
  // Reading back gives the sorted order, so the agent's lock, first in the state above, is now at
  // index 2. The comparison covers the whole record, cause and span included.
  auto back = read_loss_locks(value);
  ASSERT_TRUE(back) << back.error();
  ASSERT_EQ(back->locks.size(), 3u);
  EXPECT_EQ(back->locks[2], agent);
  EXPECT_EQ(back->lifted[0].day_pnl, dec("-620.5"));
}

TEST(AccountLockTest, Words) {
  const auto now = at("2026-12-15T14:41:00Z");  // Tuesday 09:41 New York
  // The end given is 21:00Z, 16:00 in New York, although 09:41 plus thirty minutes would be 10:11.
  // The sentence must take its time from the stored end and not work it out from the span.
  auto agent = manual_lock(kMain, true, minutes(30), now, at("2026-12-15T21:00:00Z"));
  EXPECT_EQ(lock_words(agent, now, kNewYork),
            "Trading on this account is locked by an agent at your request since 09:41, until 16:00: no new entries. "
            "Exits, stops and targets work.");
  // A loss at 10:05 on a Tuesday locks until the Globex open that evening.
  const auto loss_at = at("2026-12-15T15:05:00Z");
  auto daily = daily_loss_lock(kMain, dec("500"), loss_at);
  EXPECT_EQ(daily.until, at("2026-12-15T23:00:00Z"));
  EXPECT_EQ(lock_words(daily, loss_at, kNewYork),
            "Your $500 daily loss limit was reached at 10:05: Corvane closed the account's positions. New entries wait "
            "for the next session at 18:00. Exits work.");
  // Friday afternoon: until the Sunday evening open, shown with its weekday.
  const auto friday = at("2026-12-18T20:00:00Z");
  auto weekend = daily_loss_lock(kMain, dec("500"), friday);
  EXPECT_EQ(weekend.until, at("2026-12-20T23:00:00Z"));
  EXPECT_EQ(lock_time_words(weekend.until, friday, kNewYork), "Sun 18:00");
  // The weekday appears from exactly 24 hours ahead, when a bare clock time would read like the
  // present moment. One nanosecond less gives the time alone, and it is cut down to the minute:
  // 14:59, not 15:00.
  EXPECT_EQ(lock_time_words(Timestamp(friday.ns + 24 * 60 * kMinute), friday, kNewYork), "Sat 15:00");
  EXPECT_EQ(lock_time_words(Timestamp(friday.ns + 24 * 60 * kMinute - 1), friday, kNewYork), "14:59");
}

TEST(LockoutBookTest, WhichLockHolds) {
  auto clock = std::make_shared<async::FakeClock>(kT0);
  // This book has no store, so the test exercises just the rules kept in memory: which lock holds,
  // when it ends and what it leaves behind.
  Lockout book(clock, core::DisplayZone(kNewYork));
  const auto t = kT0;
  // Three locks pile up on one account, two of them manual. Adding one does not replace or merge
  // the earlier ones, which is why the upkeep further down reports three ended locks.
  book.add_lock(manual_lock(kMain, false, minutes(60), t, Timestamp(t.ns + 60 * kMinute)));
  book.add_lock(AccountLock{kMain, DailyLossCause{dec("500")}, t, Timestamp(t.ns + 60 * kMinute)});
  book.add_lock(manual_lock(kMain, false, minutes(30), t, Timestamp(t.ns + 30 * kMinute)));
  // Equal ends: the daily-loss lock holds.
  EXPECT_TRUE(book.active_lock(kMain, t)->daily_loss());
  // Of the two manual locks, ending after 60 and 30 minutes, the one that ends last is returned,
  // although the shorter one was added later.
  EXPECT_EQ(book.lock_of_kind(kMain, core::LockKind::manual, t)->until.ns, t.ns + 60 * kMinute);
  // The end is exclusive: at the very instant a lock ends it no longer holds, so an order at that
  // time is not refused.
  EXPECT_FALSE(book.active_lock(kMain, Timestamp(t.ns + 60 * kMinute)));
  EXPECT_FALSE(book.active_lock(core::AccountId("other"), t));
  // Liftable only for a manual lock, only while early unlock is allowed.
  EXPECT_TRUE(book.lock_state(*book.lock_of_kind(kMain, core::LockKind::manual, t), true).liftable);
  EXPECT_FALSE(book.lock_state(*book.lock_of_kind(kMain, core::LockKind::manual, t), false).liftable);
  EXPECT_FALSE(book.lock_state(*book.active_lock(kMain, t), true).liftable);
  // The ended daily-loss lock leaves an empty mark behind.
  auto ended = book.upkeep(Timestamp(t.ns + 60 * kMinute));
  // Upkeep runs at the exact end of the two longer locks and removes them along with the
  // thirty-minute one. That agrees with active_lock, which also treats the end as already over.
  EXPECT_EQ(ended.size(), 3u);
  EXPECT_TRUE(book.locks().empty());
  // present and day_pnl are separate answers: a mark can exist without a day result, and a caller
  // must not read the missing amount as "no mark".
  auto mark = book.lifted_mark(kMain);
  EXPECT_TRUE(mark.present);
  EXPECT_FALSE(mark.day_pnl);
  // Three adds and an upkeep touched the account, yet it is listed once. Taking the list also
  // empties it, so a second caller gets nothing until something changes again.
  EXPECT_EQ(book.take_changed(), std::vector<core::AccountId>{kMain});
  EXPECT_TRUE(book.take_changed().empty());
}

// ---- the order service over the paper broker, with a store ----

class LockoutTest : public ::testing::Test {
 protected:
  // The store must be open before start(), which hands it to the paper broker and to the lock
  // book. The opening quote gives market orders a price to fill at: buys at 20000.25 and sells at
  // 20000.00.
  LockoutTest()
      : pool(2), clock(std::make_shared<async::FakeClock>(kT0)), market(std::make_shared<paper::ScriptedMarket>()) {
    auto s = store::Store::open_temp();
    EXPECT_TRUE(s) << s.error().to_string();
    db.emplace(std::move(*s));
    start();
    quote("MNQZ6.CME", "20000.00", "20000.25");
  }
  // The runtime is stopped before the pool is joined, because closing the broker's writer may
  // still need the pool that the broker was given for its blocking work.
  ~LockoutTest() override {
    stop();
    pool.join();
  }

  // A runtime's start: the paper broker and the lock book read from the store.
  void start() {
    paper::PaperBroker::Options o;
    o.executor = io.get_executor();
    o.clock = clock;
    o.market = market;
    // The fixture holds on to db across stop and start, so each new runtime opens the same store.
    // This is what lets a test see whether a lock was really written.
    o.store = *db;
    o.blocking = &pool;
    paper = *drive(io, paper::PaperBroker::open(std::move(o)));
    router = BrokerRouter::create(io.get_executor());
    EXPECT_TRUE(router->add(paper));
    // The service, and the lock book inside it, are new on every start. Zone, store and limits
    // therefore have to be set again after a restart, which is why the next lines belong here and
    // not in the constructor.
    service = broker::make_copying_orders(std::make_shared<GuardedBroker>(router), clock, market).service;
    service->lockout()->display_zone().set(kNewYork);
    // The store has to be in place before load, which reads the saved locks from it. Without this
    // pair a restarted book would begin empty.
    service->lockout()->set_store(*db, &pool);
    run(io, service->lockout()->load());
  }
  // Returns at once when nothing is running, so it may be called twice. Otherwise the writer is
  // closed first, with five seconds to finish, while the broker still exists; then the objects go
  // in the order of use: service, router, broker.
  void stop() {
    if (!paper) return;
    if (auto w = paper->writer()) { EXPECT_TRUE(drive(io, w->close(std::chrono::seconds(5)))); }
    service.reset();
    router.reset();
    paper.reset();
  }
  // Store, market and fake clock outlive the restart, so time goes on from where the test left it
  // and a lock has exactly as long to run as before.
  void restart() {
    stop();
    start();
  }

  // The quote carries the fake clock's present time. A test that moves the clock and then wants a
  // market order filled pushes a new one first, as EarlyUnlock does.
  void quote(std::string_view instrument, std::string_view bid, std::string_view ask) {
    market->push_quote(broker::testing::quote_of(instrument, clock->utc_now(), bid, ask));
  }
  // Leaves limit_price unset when no limit is given, and reduce_only and the bracket at their
  // defaults, so a plain sell from here is not marked as an exit. Tests set those fields on the
  // returned copy.
  static orders::io::OrderInput input(Side side, std::string_view qty, OrderType type = OrderType::market,
                                      std::optional<std::string_view> limit = {}) {
    orders::io::OrderInput in;
    in.account_id = kMain.text();
    in.instrument = "MNQZ6.CME";
    in.side = side;
    in.qty = core::Qty(dec(qty));
    in.order_type = type;
    if (limit) in.limit_price = core::Price(dec(*limit));
    return in;
  }
  // Keeps the text of a refusal so that a later assertion can print it with the failure. The
  // result itself is passed on unchanged.
  std::expected<orders::io::SubmitOutput, host::ToolErrorInfo> submit(orders::io::OrderInput in) {
    auto out = drive(io, service->submit(std::move(in), std::nullopt, std::nullopt));
    if (!out) last_refusal = out.error().message;
    return out;
  }
  // Not cleared by a submit that succeeds: it holds the latest refusal, which may come from an
  // earlier order.
  std::string last_refusal;
  // Goes through lock_account, the full path that also cancels working entries and can decline to
  // shorten. Tests that want a lock without those effects call add_lock on the book instead.
  std::expected<orders::io::LockAccountOutput, host::ToolErrorInfo> lock(std::uint32_t n,
                                                                         core::Origin origin = core::Origin::user()) {
    orders::io::LockAccountInput in;
    in.account_id = kMain.text();
    in.span = minutes(n);
    return drive(io, lock_account(*service, std::move(origin), std::move(in)));
  }
  std::expected<orders::io::UnlockAccountOutput, host::ToolErrorInfo> unlock(std::string confirm,
                                                                             core::Origin origin = core::Origin::user()) {
    return drive(io, unlock_account(*service, std::move(origin), orders::io::UnlockAccountInput{kMain.text(), confirm}));
  }
  // Replaces the whole limits setting with a default one that differs just in this flag, so limits
  // set earlier in a test would be gone.
  void allow_early_unlock(bool allow) {
    core::LimitsSetting s;
    s.allow_early_unlock = allow;
    service->set_limits(s);
  }
  // Gives the row as text so two moments can be compared whole. A failed read and a missing row
  // both come back empty, so a test asserts that there is a row before comparing.
  std::optional<std::string> stored_row() {
    auto v = store::SettingsRepo(*db).get(kLossLocksKey);
    if (!v || !*v) return std::nullopt;
    return core::json::to_text(**v);
  }
  std::vector<core::Order> orders() { return *drive(io, service->broker()->orders(kMain)); }

  // Declared first and so destroyed last: the broker and the router were built on its executor and
  // must not outlive it.
  boost::asio::io_context io;
  async::BlockingPool pool;
  std::shared_ptr<async::FakeClock> clock;
  std::shared_ptr<paper::ScriptedMarket> market;
  std::optional<store::Store> db;
  std::shared_ptr<paper::PaperBroker> paper;
  std::shared_ptr<BrokerRouter> router;
  std::shared_ptr<orders::OrderService> service;
};

TEST_F(LockoutTest, ALockCancelsWorkingEntriesAndIsNeverShortened) {
  // A long 1 with its stop and target, an entry whose bracket waits for it, another entry
  // and a reduce-only exit.
  auto bracketed = input(Side::buy, "1");
  bracketed.bracket = core::Bracket{};
  bracketed.bracket->stop_ticks = 8;
  bracketed.bracket->target_ticks = 8;
  // Fills at the ask of 20000.25 and leaves a long of 1 with a stop and a target, which have to
  // stay through the lock. The later limit buys sit below the market and the sell above it, so
  // those three rest.
  ASSERT_TRUE(submit(bracketed));
  auto waiting = input(Side::buy, "1", OrderType::limit, "19990.00");
  waiting.bracket = bracketed.bracket;
  ASSERT_TRUE(submit(waiting));
  ASSERT_TRUE(submit(input(Side::buy, "1", OrderType::limit, "19980.00"))) << last_refusal;
  auto exit = input(Side::sell, "1", OrderType::limit, "20100.00");
  exit.reduce_only = true;
  ASSERT_TRUE(submit(exit));

  auto first = lock(60, core::Origin::agent(core::SessionId("s1"), "local"));
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_TRUE(first->extended);
  EXPECT_EQ(first->summary, "Locked new entries until 15:30; cancelled 2 working entries");
  // The two cancelled orders are the buys at 19990.00 and 19980.00. The bracket waiting on the
  // first of them is not counted separately.
  EXPECT_EQ(first->cancelled.size(), 2u);
  EXPECT_EQ(first->lock.by, core::LockedBy::agent);
  EXPECT_EQ(first->lock.words,
            "Trading on this account is locked by an agent at your request since 14:30, until 15:30: no new entries. "
            "Exits, stops and targets work.");
  std::size_t exits_working = 0;
  for (const auto& o : orders())
    if (core::is_live(o.status)) {
      // An order with the entry role may stay if it is reduce-only, since it can then just close.
      // The role alone would wrongly count the sell at 20100.00 as an entry.
      EXPECT_TRUE(o.role != core::OrderRole::entry || o.request.reduce_only) << o.id.text();
      ++exits_working;
    }
  EXPECT_EQ(exits_working, 3u);  // the position's stop and target, the reduce-only exit

  // 30 minutes while 60 remain: nothing changes, nothing is written.
  const auto row = stored_row();
  ASSERT_TRUE(row);
  clock->advance(std::chrono::minutes(5));
  // At 14:35 thirty minutes would end at 15:05, before the 15:30 already held. The call still
  // succeeds and says so through extended, so asking for less is not an error.
  auto shorter = lock(30);
  ASSERT_TRUE(shorter) << shorter.error().message;
  EXPECT_FALSE(shorter->extended);
  EXPECT_EQ(shorter->summary, "Already locked until 15:30: a lock is never shortened");
  EXPECT_EQ(stored_row(), row);
  EXPECT_EQ(service->lockout()->locks().size(), 1u);
  // An equal end is no extension either.
  clock->advance(std::chrono::minutes(25));
  EXPECT_FALSE(lock(30)->extended);
  // It is now 15:00. Thirty minutes ends at 15:30, the same as the held lock, and 31 minutes ends
  // at 15:31, the first span that really extends it.
  EXPECT_TRUE(lock(31)->extended);
}

TEST_F(LockoutTest, EveryEntryPathIsRefusedWhileExitsWork) {
  ASSERT_TRUE(submit(input(Side::buy, "2")));
  auto resting = submit(input(Side::buy, "1", OrderType::limit, "19950.00"));
  ASSERT_TRUE(resting) << last_refusal;
  ASSERT_TRUE(lock(60));
  // The sentence is taken from the book at the same clock time as the orders below, so it can be
  // looked for word for word in each refusal.
  const auto words = service->lockout()->words(*service->lockout()->active_lock(kMain, clock->utc_now()),
                                               clock->utc_now());

  struct Case {
    const char* name;
    std::expected<void, host::ToolErrorInfo> result;
  };
  // Submit and reverse answer with different types. This drops the value and keeps the error, so
  // that one table can hold them all.
  auto as_void = [](auto r) -> std::expected<void, host::ToolErrorInfo> {
    if (!r) return std::unexpected(r.error());
    return {};
  };
  // A resting sell that is not reduce-only closes the long today but may open a short by
  // the time it fills: it counts as an entry.
  auto resting_exit = input(Side::sell, "1", OrderType::limit, "20100.00");
  // The orders run while the array is being filled, from top to bottom, all under the same lock.
  // Against the long of 2, selling 3 would leave a short of 1, so it is refused although part of
  // it closes.
  Case refused[] = {
      {"market buy", as_void(submit(input(Side::buy, "1")))},
      {"limit buy", as_void(submit(input(Side::buy, "1", OrderType::limit, "19990.00")))},
      {"sell beyond the long", as_void(submit(input(Side::sell, "3")))},
      {"resting sell", as_void(submit(resting_exit))},
      {"reverse", as_void(drive(io, service->reverse(orders::io::ReverseInput{kMain.text(), "MNQZ6.CME", std::nullopt})))},
  };
  for (auto& c : refused) {
    ASSERT_FALSE(c.result) << c.name;
    EXPECT_EQ(c.result.error().code, ToolErrorCode::rejected) << c.name;
    EXPECT_NE(c.result.error().message.find(words), std::string::npos) << c.name << ": " << c.result.error().message;
  }

  // Exits: a market sell within the long, a reduce-only limit, flatten.
  EXPECT_TRUE(submit(input(Side::sell, "1")));
  auto reduce = input(Side::sell, "1", OrderType::limit, "20100.00");
  // The same order as the resting sell refused above, with this flag added. The flag alone turns
  // it from a possible entry into an exit.
  reduce.reduce_only = true;
  EXPECT_TRUE(submit(reduce));
  auto flat = drive(io, service->flatten(orders::io::AccountScopeInput{kMain.text(), std::nullopt}));
  EXPECT_TRUE(flat) << flat.error().message;
}

TEST_F(LockoutTest, AWorkingEntryLeftUnderALockMayOnlyShrink) {
  auto entry = submit(input(Side::buy, "2", OrderType::limit, "19950.00"));
  ASSERT_TRUE(entry);
  // The lock's cancel failed for it: lock directly in the book.
  const auto now = clock->utc_now();
  // Adding to the book cancels nothing, so the buy for 2 is still working although the account is
  // locked. A call to lock() would have removed it.
  service->lockout()->add_lock(manual_lock(kMain, false, minutes(60), now, Timestamp(now.ns + 60 * kMinute)));
  orders::io::ModifyOrderInput change;
  change.account_id = kMain.text();
  change.order_id = entry->order.id;
  change.limit_price = core::Price(dec("19999.00"));
  auto moved = drive(io, service->modify(change));
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().code, ToolErrorCode::rejected);
  // The refused price is cleared so that the next change carries a quantity alone. Going from 2 to
  // 1 lowers what the order can open, and that is allowed under the lock.
  change.limit_price.reset();
  change.qty = core::Qty(dec("1"));
  auto smaller = drive(io, service->modify(change));
  EXPECT_TRUE(smaller) << smaller.error().message;
}

TEST_F(LockoutTest, EarlyUnlock) {
  ASSERT_TRUE(lock(60));
  struct Case {
    const char* name;
    core::Origin origin;
    bool allow;
    std::string confirm;
    ToolErrorCode code;
    std::string message;
  };
  const auto words = service->lockout()->words(*service->lockout()->active_lock(kMain, kT0), kT0);
  // Each row has one thing wrong and the rest right, so the message shows which check answered.
  // The agent and the outside client type the right word with early unlock allowed, and are still
  // refused for who they are.
  const Case refused[] = {
      {"agent", core::Origin::agent(core::SessionId("s"), "local"), true, "RELENT", ToolErrorCode::permission_denied,
       "Only the trader lifts a lock, in the app. It holds until its time."},
      {"outside client", core::Origin::external("c1"), true, "RELENT", ToolErrorCode::permission_denied,
       "Only the trader lifts a lock, in the app. It holds until its time."},
      {"off", core::Origin::user(), false, "RELENT", ToolErrorCode::rejected,
       words + " Lifting a lock early is off (Settings \u203a Trading and risk)."},
      {"lower case", core::Origin::user(), true, "relent", ToolErrorCode::invalid_input,
       "Type RELENT to lift the lock. It still holds."},
      {"extra", core::Origin::user(), true, "RELENT!", ToolErrorCode::invalid_input,
       "Type RELENT to lift the lock. It still holds."},
  };
  for (const auto& c : refused) {
    allow_early_unlock(c.allow);
    auto r = unlock(c.confirm, c.origin);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().code, c.code) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
  }
  // An agent is refused even for an unknown account.
  auto unknown = drive(io, unlock_account(*service, core::Origin::external("c1"),
                                          orders::io::UnlockAccountInput{"nobody", "RELENT"}));
  EXPECT_EQ(unknown.error().code, ToolErrorCode::permission_denied);

  // An extended lock has two entries: one unlock lifts both.
  clock->advance(std::chrono::minutes(10));
  ASSERT_TRUE(lock(120)->extended);
  allow_early_unlock(true);
  // Spaces around the word are ignored, while letter case and extra characters, refused in the
  // table above, are not.
  auto lifted = unlock(" RELENT ");
  ASSERT_TRUE(lifted) << lifted.error().message;
  // The answer describes the lock as it was, with its end still ahead, although the book no longer
  // holds it.
  EXPECT_GT(lifted->lifted.until, clock->utc_now());
  EXPECT_FALSE(service->lockout()->active_lock(kMain, clock->utc_now()));
  quote("MNQZ6.CME", "20000.00", "20000.25");
  EXPECT_TRUE(submit(input(Side::buy, "1"))) << last_refusal;
  auto again = unlock("RELENT");
  EXPECT_EQ(again.error().message, "The account is not locked.");

  // A daily-loss lock never lifts early, even with a manual lock ended beside it.
  const auto now = clock->utc_now();
  // Added straight to the book, so no loss has to be made first. The unlock has the right origin,
  // setting and word; the kind of lock is the one reason left to refuse it.
  service->lockout()->add_lock(daily_loss_lock(kMain, dec("500"), now));
  auto daily = unlock("RELENT");
  ASSERT_FALSE(daily);
  EXPECT_EQ(daily.error().code, ToolErrorCode::rejected);
  EXPECT_TRUE(daily.error().message.ends_with(" A reached daily loss limit's lock never lifts early."))
      << daily.error().message;
}

TEST_F(LockoutTest, ALockSurvivesARestart) {
  ASSERT_TRUE(lock(60));
  restart();
  auto held = service->lockout()->active_lock(kMain, clock->utc_now());
  ASSERT_TRUE(held);
  // The end is stored as a point in time, not as time remaining, so a restart neither lengthens
  // nor restarts the hour.
  EXPECT_EQ(held->until.ns, kT0.ns + 60 * kMinute);
  auto refused = submit(input(Side::buy, "1"));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("Trading on this account is locked since 14:30, until 15:30"),
            std::string::npos)
      << refused.error().message;
  // The lift is kept too.
  allow_early_unlock(true);
  // The setting was made again just above because the restart built a new service. The second
  // restart then shows that the lift was stored and not just applied in memory.
  ASSERT_TRUE(unlock("RELENT"));
  restart();
  EXPECT_FALSE(service->lockout()->active_lock(kMain, clock->utc_now()));
}

TEST_F(LockoutTest, AnUnreadableRowIsSetAsideAndReported) {
  // The row is planted while nothing is running, so no live book can write over it before the next
  // start reads it.
  stop();
  // Valid JSON that is not a valid lock: it has an account but no times and no cause. Reading has
  // to fail on the shape and not on the syntax.
  ASSERT_TRUE(store::SettingsRepo(*db).put(kLossLocksKey, *core::json::from_text<core::json::Value>(R"({"locks":[{"accountId":"x"}]})"), 1));
  start();
  EXPECT_TRUE(service->lockout()->locks().empty());
  auto problem = service->lockout()->store_problem();
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find("risk.loss_locks.unreadable"), std::string::npos) << *problem;
  auto aside = store::SettingsRepo(*db).get(kUnreadableKey);
  ASSERT_TRUE(aside && *aside);
  // The bad row is kept as a string inside the new value, so its quotes appear escaped. That way
  // even a row of the wrong shape is preserved as it was.
  EXPECT_NE(core::json::to_text(**aside).find(R"(accountId\":\"x\")"), std::string::npos) << core::json::to_text(**aside);
  // New locks are kept; a second unreadable row does not replace the first one set aside.
  ASSERT_TRUE(lock(60));
  ASSERT_TRUE(store::SettingsRepo(*db).put(kLossLocksKey, core::json::Value("junk"), 2));
  restart();
  EXPECT_EQ(core::json::to_text(**store::SettingsRepo(*db).get(kUnreadableKey)), core::json::to_text(**aside));
}

}  // namespace
}  // namespace corvane::broker::lockout

namespace corvane::broker::lockout {
namespace {

// What each offered span would lock until, in the offered order, set now.
TEST_F(LockoutTest, LockOptionsKeepTheirOrderAndSayWhyOneCannotBeSet) {
  // Turns each option into its label with either the end time or "null: " and the reason, so one
  // comparison checks order, ends and reasons together. A missing reason would show as "?".
  const auto options = [&] {
    auto out = drive(io, get_lock(*service, orders::io::GetLockInput{kMain.text(), std::nullopt}));
    EXPECT_TRUE(out) << (out ? "" : out.error().message);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& o : out ? out->options : std::vector<orders::io::LockOption>{})
      got.emplace_back(o.label, o.until ? o.until->to_rfc3339() : "null: " + o.unavailable.value_or("?"));
    return got;
  };
  using Row = std::pair<std::string, std::string>;
  // Tuesday 14:30 New York: the market open, New York's session running, London's and
  // Tokyo's not.
  EXPECT_EQ(options(), (std::vector<Row>{
                           {"5 min", "2026-12-15T19:35:00+00:00"},
                           {"15 min", "2026-12-15T19:45:00+00:00"},
                           {"30 min", "2026-12-15T20:00:00+00:00"},
                           {"1 hour", "2026-12-15T20:30:00+00:00"},
                           {"2 hours", "2026-12-15T21:30:00+00:00"},
                           {"4 hours", "2026-12-15T23:30:00+00:00"},
                           {"Until market close", "2026-12-15T22:00:00+00:00"},
                           {"Until tomorrow\u2019s open", "2026-12-16T14:30:00+00:00"},
                           {"Rest of the trading day", "2026-12-15T23:00:00+00:00"},
                           {"Rest of the New York session", "2026-12-15T21:00:00+00:00"},
                           {"Until London opens", "2026-12-16T08:00:00+00:00"},
                           {"Until Tokyo opens", "2026-12-16T00:00:00+00:00"},
                       }));
  // 17:30 New York, between the close and the reopen: the close cannot be picked, the
  // minute spans still end now plus their minutes.
  clock->advance(std::chrono::hours(3));
  // It is 22:30Z now, so five minutes ends at 22:35Z. The list still has twelve entries: a choice
  // that cannot be set stays in its place with a reason.
  const auto closed = options();
  ASSERT_EQ(closed.size(), 12u);
  EXPECT_EQ(closed[0], (Row{"5 min", "2026-12-15T22:35:00+00:00"}));
  EXPECT_EQ(closed[6], (Row{"Until market close", "null: The market is closed now: pick another time"}));
  // The same place in the list read "Rest of the New York session" three hours earlier. That
  // session ended at 16:00, so the entry now offers its next opening.
  EXPECT_EQ(closed[9].first, "Until New York opens");
}

// The broker's topics as the bus registers them: their sizes, no replay, and event
// numbers that a failed publish does not use up.
TEST_F(LockoutTest, BrokerTopicsNumberTheirEventsAndReplayNone) {
  host::Bus bus;
  std::vector<std::string> names;
  for (const auto& topic : broker_topics(service)) {
    const auto options = topic->options();
    EXPECT_EQ(options.capacity, 2048u) << topic->name();
    EXPECT_EQ(options.replay, 0u) << topic->name();
    // Registers each topic with the sizes it states itself, so the publishing below runs against
    // the same setup the assertions above have checked.
    ASSERT_TRUE(bus.register_topic(topic->name(), options.capacity, options.replay));
    names.push_back(topic->name());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"orders", "positions", "accounts", "fills", "protection"}));
  const host::EventKey key = host::EventKey::Account{"paper-main"};
  // publish_value answers with the event's number in its topic, counted from 1.
  EXPECT_EQ(bus.publish_value(kOrdersTopic, key, OrderEvent{}), 1u);
  EXPECT_EQ(bus.publish_value(kOrdersTopic, key, OrderEvent{}), 2u);
  // "order" was not registered, so the answer is 0 and no number is spent: the next event on the
  // orders topic is 3. The fills topic then begins at 1, since each topic counts for itself.
  EXPECT_EQ(bus.publish_value("order", key, OrderEvent{}), 0u);
  EXPECT_EQ(bus.publish_value(kOrdersTopic, key, OrderEvent{}), 3u);
  EXPECT_EQ(bus.publish_value(kFillsTopic, key, FillEvent{}), 1u);
}

}  // namespace
}  // namespace corvane::broker::lockout
