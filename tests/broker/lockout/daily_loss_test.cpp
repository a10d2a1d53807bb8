// The daily loss watch over a scripted connection on a fake clock, and the notice that
// tells each attempt once.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "broker/copy/mirror/mirror.hpp"
#include "broker/drive.hpp"
#include "broker/fake_connection.hpp"
#include "broker/lockout/daily_loss.hpp"
#include "broker/copying_orders.hpp"
#include "broker/orders/service.hpp"
#include "broker/paper/market.hpp"
#include "broker/router.hpp"
#include "core/json/json.hpp"

namespace corvane::broker::lockout {
namespace {

using broker::testing::drive;
using broker::testing::FakeConnection;
using core::ExactDecimal;
using core::Timestamp;

// The parse result is dereferenced unchecked, so pass only literals that are known to parse.
ExactDecimal dec(std::string_view t) { return *core::parse_decimal_text(t); }
// Three and a half hours before the 23:00Z lock end expected below, so advancing the clock by 4 or
// 5 hours passes that end while the seconds used elsewhere stay well inside it.
const Timestamp kT0 = *Timestamp::parse("2026-12-15T19:30:00Z");  // Tuesday 14:30 New York
const core::AccountId kAcct("acct");

// Puts a real order service on top of a fake connection and a fake clock. A test sets the position
// and day P&L on the fake, runs one pass with watch(), and moves the clock itself before the next
// pass. State carries over between passes through the service's lockout book, which is what most
// of the tests examine.
class DailyLossTest : public ::testing::Test {
 protected:
  DailyLossTest()
      : clock(std::make_shared<async::FakeClock>(kT0)),
        fake(std::make_shared<FakeConnection>("paper")),
        log(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64)) {
    fake->add_account(kAcct.text(), core::Environment::paper);
    router = BrokerRouter::create(io.get_executor());
    EXPECT_TRUE(router->add(fake));
    service = broker::make_copying_orders(std::make_shared<GuardedBroker>(router), clock,
                                                     std::make_shared<paper::ScriptedMarket>()).service;
    // A zone other than New York lets the wording tests show which zone was used: the 23:00Z lock
    // end reads 08:00 here, not 18:00.
    service->lockout()->display_zone().set(*core::ExchangeTz::find("Asia/Tokyo"));
    core::LimitsSetting s;
    // The limit goes in as a plain 500.0; the lock's cause is later compared with the exact
    // decimal 500.
    s.every.daily_loss_limit = 500.0;
    service->set_limits(s);
    // spdlog throws when a name is registered twice, so any logger already under this name is
    // dropped before the ring-backed one takes its place.
    spdlog::drop("corvane_broker::lockout");
    spdlog::register_logger(std::make_shared<spdlog::logger>("corvane_broker::lockout", log));
  }
  // The spdlog registry is process-wide. Dropping the name keeps this test's ring from collecting
  // lines of a later one.
  ~DailyLossTest() override { spdlog::drop("corvane_broker::lockout"); }

  // Runs a single pass to its end on the fixture's io context and returns its report.
  DailyLossReport watch() { return drive(io, daily_loss_watch(*service, kAcct)); }
  // Counts matching lines, not matches: a line holding the text twice adds one. Reading does not
  // empty the ring, so the count covers everything logged since the fixture was built, up to the
  // ring's 64 lines.
  std::size_t warnings(std::string_view text) {
    std::size_t n = 0;
    for (const auto& line : log->last_formatted())
      if (line.find(text) != std::string::npos) ++n;
    return n;
  }

  // Declared first so that it is destroyed last, after the router and the service that work on its
  // executor.
  boost::asio::io_context io;
  std::shared_ptr<async::FakeClock> clock;
  std::shared_ptr<FakeConnection> fake;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> log;
  std::shared_ptr<BrokerRouter> router;
  std::shared_ptr<orders::OrderService> service;
};

TEST_F(DailyLossTest, ReachingTheLimitLocksAndFlattensOnce) {
  fake->set_position(kAcct.text(), "NQZ6.CME", 2);
  // One cent short of the 500 limit: a loss of 499.99 must leave the account unlocked.
  fake->day_pnl = dec("-499.99");
  auto quiet = watch();
  EXPECT_FALSE(quiet.lock);
  EXPECT_TRUE(service->lockout()->locks().empty());

  // The limit itself counts as reached, so a loss of exactly 500.00 locks.
  fake->day_pnl = dec("-500.00");
  auto first = watch();
  ASSERT_TRUE(first.lock);
  // Set on the pass that creates the lock; later passes under the same lock report it as false.
  EXPECT_TRUE(first.locked_now);
  EXPECT_EQ(first.lock->until, *Timestamp::parse("2026-12-15T23:00:00Z"));  // the Globex open tonight
  EXPECT_EQ(std::get<DailyLossCause>(first.lock->cause).limit, dec("500"));
  // Two questions in one: the outer optional says an attempt was made, the inner expected says it
  // succeeded.
  ASSERT_TRUE(first.outcome && *first.outcome);
  EXPECT_FALSE(first.retry);
  EXPECT_EQ(fake->submitted().size(), 1u);
  // The closing order may only shrink the position, so it cannot open one the other way.
  EXPECT_TRUE(fake->submitted()[0].reduce_only);
  EXPECT_EQ(warnings("daily loss limit reached: flattening and locking"), 1u);

  // The next pass: the lock holds, nothing is sent again.
  clock->advance(std::chrono::seconds(11));
  // Eleven seconds is past the 10 s retry wait, so an absent outcome here means the flatten is
  // settled, not merely waiting for its next turn.
  auto next = watch();
  EXPECT_TRUE(next.lock);
  EXPECT_FALSE(next.locked_now);
  EXPECT_FALSE(next.outcome);
  EXPECT_EQ(fake->submitted().size(), 1u);
  EXPECT_EQ(service->lockout()->locks().size(), 1u);

  // New entries are refused with the lock's words; the notice names the same time, both in
  // the display zone (the Globex open, 18:00 New York, is 08:00 in Tokyo).
  auto check = service->lock_check(kAcct);
  ASSERT_TRUE(check);
  EXPECT_EQ(check->code, "limit_daily_loss");
  EXPECT_NE(check->message.find("New entries wait for the next session at 08:00."), std::string::npos)
      << check->message;
  auto notes = daily_loss_notice(*service->lockout(), *first.lock, first);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].text,
            "Daily loss limit reached: Corvane cancelled the working orders and closed the positions. New entries wait "
            "for the next session at 08:00");
  EXPECT_EQ(notes[0].tone, "ok");
}

// With no position there is nothing to close: the lock is made, no outcome is reported, and the
// account counts as settled. A position appearing 30 s later, past the retry wait, must still not
// start a flatten.
TEST_F(DailyLossTest, AFlatAccountIsLockedAndSettledWithoutAnAttempt) {
  fake->day_pnl = dec("-700");
  auto r = watch();
  EXPECT_TRUE(r.locked_now);
  EXPECT_FALSE(r.outcome);
  clock->advance(std::chrono::seconds(30));
  fake->set_position(kAcct.text(), "NQZ6.CME", 1);  // settled: not flattened again
  EXPECT_FALSE(watch().outcome);
}

TEST_F(DailyLossTest, RefusedAndFailedFlattens) {
  struct Case {
    const char* name;
    std::optional<std::string> block;  // the close's preview refuses with this code
    bool submit_fails;
    bool retry;
  };
  const Case cases[] = {
      {"market closed", "market_closed", false, false},
      {"no price yet", "no_price", false, true},
      {"stale price", "stale_price", false, true},
      {"connection down", std::nullopt, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto clock_now = clock->utc_now();
    // A new service starts without the previous case's lock, so each case locks afresh; its limits
    // have to be set again. The fake, the router and the clock carry over.
    service = broker::make_copying_orders(std::make_shared<GuardedBroker>(router), clock,
                                                     std::make_shared<paper::ScriptedMarket>()).service;
    core::LimitsSetting s;
    s.every.daily_loss_limit = 500.0;
    service->set_limits(s);
    fake->set_position(kAcct.text(), "NQZ6.CME", 1);
    fake->day_pnl = dec("-600");
    fake->preview_block = c.block;
    if (c.submit_fails) {
      // The threshold is the number of orders already submitted, so failures begin with the very
      // next one, whatever earlier cases sent.
      fake->fail_submits_after = static_cast<int>(fake->submitted().size());
      fake->submit_error = BrokerError::unavailable("connection lost");
    } else {
      // The fake is shared between cases, so a failure set up earlier has to be cleared.
      fake->fail_submits_after.reset();
    }
    auto first = watch();
    ASSERT_TRUE(first.outcome);
    ASSERT_FALSE(*first.outcome);
    EXPECT_EQ(first.retry, c.retry);
    // Nine seconds after the failed attempt nothing is sent in any case. One second later, at 10
    // s, the retryable cases try again and the closed market still does not.
    clock->advance(std::chrono::seconds(9));
    EXPECT_FALSE(watch().outcome);
    clock->advance(std::chrono::seconds(1));
    EXPECT_EQ(watch().outcome.has_value(), c.retry);
    (void)clock_now;
    clock->advance(std::chrono::seconds(20));
  }
}

TEST_F(DailyLossTest, AManualLockDoesNotStandForADailyLossLock) {
  const auto now = clock->utc_now();
  // 3'600'000'000'000 ns is the same 60 minutes as the span. The daily loss lock must be made
  // beside this one; if any lock counted, the account would be free again after an hour.
  service->lockout()->add_lock(manual_lock(kAcct, false, core::LockSpan{core::LockSpan::Minutes{60}}, now,
                                           Timestamp(now.ns + 3'600'000'000'000)));
  fake->day_pnl = dec("-500");
  auto r = watch();
  EXPECT_TRUE(r.locked_now);
  EXPECT_TRUE(service->lockout()->lock_of_kind(kAcct, core::LockKind::daily_loss, now));
}

TEST_F(DailyLossTest, AnEndedLockWaitsForTheDayPnlToMove) {
  fake->day_pnl = dec("-520");
  auto locked = watch();
  ASSERT_TRUE(locked.lock);
  clock->advance(std::chrono::hours(4));  // past 18:00: the lock ends
  // 19:30Z plus 4 hours is 23:30Z, half an hour past the lock's end, so upkeep hands back the one
  // lock it ended.
  EXPECT_EQ(service->lockout()->upkeep(clock->utc_now()).size(), 1u);
  // The broker still shows the old day's loss: recorded, not judged.
  EXPECT_FALSE(watch().lock);
  EXPECT_EQ(service->lockout()->lifted_mark(kAcct).day_pnl, dec("-520"));
  // The P&L still equals the mark of -520, so a second pass does not lock either, although the
  // loss is over the limit.
  EXPECT_FALSE(watch().lock);
  // The new day begins; checking resumes.
  fake->day_pnl = dec("-20");
  // -20 differs from the marked -520, which removes the mark; from here the limit is judged again,
  // and -500 locks.
  EXPECT_FALSE(watch().lock);
  EXPECT_FALSE(service->lockout()->lifted_mark(kAcct).present);
  fake->day_pnl = dec("-500");
  EXPECT_TRUE(watch().locked_now);
}

TEST_F(DailyLossTest, EachNoticeIsToldOnce) {
  std::vector<host::ToolCallRecord> audit;
  // The sink refers to a local vector, so nothing may be audited after the test body ends.
  service->lockout()->set_audit_sink([&](const host::ToolCallRecord& r) { audit.push_back(r); });
  auto& book = *service->lockout();
  const auto lock = daily_loss_lock(kAcct, dec("500"), clock->utc_now());
  auto failed = [](std::string message, bool retry) {
    DailyLossReport r;
    r.instruments = {"NQZ6.CME"};
    r.outcome = std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::unavailable, std::move(message)));
    r.retry = retry;
    return r;
  };
  auto notes = daily_loss_notice(book, lock, failed("connection lost.", true));
  ASSERT_EQ(notes.size(), 1u);
  // The message came with its own full stop, and the sentence still has just one.
  EXPECT_EQ(notes[0].text, "Daily loss limit reached, not flat yet: connection lost. Corvane tries again in 10 s");
  EXPECT_EQ(notes[0].tone, "err");
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0].tool, "orders.protect");
  EXPECT_EQ(audit[0].call_id, notes[0].call_id);
  EXPECT_EQ(audit[0].status, host::ToolCallStatus::error);
  EXPECT_EQ(core::json::to_text(audit[0].input),
            fmt::format(R"({{"accountId":"acct","entries":[],"merge":false,"mode":"loss_limit","orders":[],"until":{}}})",
                        lock.until.ns));
  // The same text again: nothing told, nothing recorded.
  EXPECT_TRUE(daily_loss_notice(book, lock, failed("connection lost", true)).empty());
  EXPECT_EQ(audit.size(), 1u);
  EXPECT_EQ(daily_loss_notice(book, lock, failed("Market closed...", false))[0].text,
            "Daily loss limit reached, not flat: Market closed. Corvane does not send it again");

  // Flat over two instruments: two notes, one call.
  DailyLossReport flat;
  flat.instruments = {"NQZ6.CME", "ESZ6.CME"};
  core::Order cancelled;
  cancelled.id = core::OrderId("o1");
  core::Order closing;
  closing.id = core::OrderId("o2");
  flat.outcome = orders::io::FlattenOutput{{cancelled}, {closing}, true, std::nullopt};
  auto told = daily_loss_notice(book, lock, flat);
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].call_id, told[1].call_id);
  EXPECT_EQ(told[1].tone, "ok");
  // Cancelled orders come first in the audit record, then the closing ones.
  EXPECT_NE(core::json::to_text(audit.back().input).find(R"("orders":["o1","o2"])"), std::string::npos);
  // The note is written in its own key order, unlike the audit input above, whose keys are sorted.
  EXPECT_EQ(core::json::to_text(told[0]),
            fmt::format(R"({{"accountId":"acct","instrument":"NQZ6.CME","text":"{}","tone":"ok","callId":"{}","ts":{}}})",
                        told[0].text, told[0].call_id, told[0].ts.ns));

  // Once the lock has ended, the same sentence on a new day is told again.
  EXPECT_TRUE(daily_loss_notice(book, lock, flat).empty());
  // The lock was only passed as an argument until now. It has to be in the book for upkeep to end
  // it, and ending it is what lets the sentence be told again.
  book.add_lock(lock);
  clock->advance(std::chrono::hours(5));
  book.upkeep(clock->utc_now());
  EXPECT_EQ(daily_loss_notice(book, lock, flat).size(), 2u);
}

}  // namespace
}  // namespace corvane::broker::lockout
