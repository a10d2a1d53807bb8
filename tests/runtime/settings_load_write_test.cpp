// Loading the stored settings, and the write path: order, failures, listeners and
// callers that stop waiting.
#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>

#include "async/task.hpp"
#include "settings_fixture.hpp"

namespace corvane::runtime::settings::testing {
namespace {

using host::ToolErrorCode;

TEST_F(SettingsTest, NothingStoredReadsDefaults) {
  EXPECT_EQ(settings_->get("agent.maxStepsPerTurn"), Value(20));
  EXPECT_EQ(settings_->get("paper.commissionStandard"), Value(2.87));
  EXPECT_EQ(settings_->get("market.defaultInstrument"), Value());
  EXPECT_EQ(settings_->get("ui.workspace"), Value(""));
  // get_stored() is empty for a key with no stored value, while get() falls back to the default.
  EXPECT_FALSE(settings_->get_stored("ui.area"));
  EXPECT_FALSE(settings_->get("nope"));
  EXPECT_EQ(settings_->get_string("agent.maxStepsPerTurn"), "");  // a number is no text
  EXPECT_EQ(settings_->get_string("ui.area"), "desk");
}

TEST_F(SettingsTest, LoadSkipsBadRowsAndKeepsThemInTheTable) {
  put_row("agent.maxStepsPerTurn", R"("twenty")");  // fails its schema
  put_row("ui.area", "not json at all");            // not JSON
  put_row("Ui.Workspace", R"("w1")");               // another letter case: unknown
  put_row("risk.loss_locks", R"({"A":{}})");        // module state, never a setting
  put_row("appearance.chartTheme", R"({"palette":{}})");
  // A good row after the bad ones: a row that cannot be used must not stop the rest from loading.
  put_row("agent.dedupWindowMs", "5000");
  reopen();
  EXPECT_EQ(settings_->get("agent.maxStepsPerTurn"), Value(20));
  EXPECT_EQ(settings_->get("ui.area"), Value("desk"));
  EXPECT_EQ(settings_->get("agent.dedupWindowMs"), Value(5000));
  // The chart look is kept inside appearance.theme, so a row under its own key is not taken up.
  EXPECT_FALSE(settings_->get_stored("appearance.chartTheme"));
  EXPECT_FALSE(settings_->get("risk.loss_locks"));
  // Nothing was deleted or rewritten.
  EXPECT_EQ(row_text("agent.maxStepsPerTurn"), R"("twenty")");
  EXPECT_EQ(row_text("ui.area"), "not json at all");
  EXPECT_EQ(row_text("Ui.Workspace"), R"("w1")");
  EXPECT_EQ(row_text("risk.loss_locks"), R"({"A":{}})");
  // The next change overwrites the bad row.
  ASSERT_TRUE(set("agent.maxStepsPerTurn", Value(30)));
  EXPECT_EQ(row_text("agent.maxStepsPerTurn"), "30");
}

TEST_F(SettingsTest, ChangesWriteUpdatedAtFromTheClock) {
  ASSERT_TRUE(set("ui.area", Value("research")));
  auto conn = store_->conn();
  auto stmt = (*conn)->prepare(R"(SELECT updated_at FROM settings WHERE "key" = 'ui.area')");
  auto at = stmt->query_row({}, [](const store::Row& r) { return r.integer(0); });
  ASSERT_TRUE(at && *at);
  // The column holds the clock's time in nanoseconds. The test does not move the fake clock, so
  // the time read now equals the time of the write.
  EXPECT_EQ(**at, clock_->utc_now().ns);
}

TEST_F(SettingsTest, PrvalueArgumentsAreSafe) {
  // The fixture's set() moves from named parameters; here temporaries go straight into the
  // coroutine.
  auto out = run_sync(settings_->set("ui.area", Value("markets"), core::Origin::user()));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->previous, Value("desk"));
}

TEST_F(SettingsTest, ListenersSeeTheStoredValueInRegistrationOrder) {
  std::vector<std::string> calls;
  // The recorded text holds both the value passed in and the value get() returns during the call,
  // so a map updated too late would show up as a difference.
  settings_->add_listener([&](std::string_view key, const Value& v) {
    // The map is updated before any listener runs.
    calls.push_back(fmt::format("first {} {} {}", key, core::json::print(v),
                                core::json::print(*settings_->get(key))));
  });
  settings_->add_listener([&](std::string_view key, const Value&) { calls.push_back(fmt::format("second {}", key)); });
  ASSERT_TRUE(set("ui.preferences", js(R"({"panelOpen":true})")));
  EXPECT_EQ(calls, (std::vector<std::string>{R"(first ui.preferences {"panelOpen":true} {"panelOpen":true})",
                                             "second ui.preferences"}));
  calls.clear();
  // A refused change must reach no listener.
  EXPECT_FALSE(set("ui.preferences", js(R"({"defaultChartType":"area"})")));
  EXPECT_TRUE(calls.empty());
}

// No database here: Settings is built from given rows and a writer function, so a test decides
// when a write fails, throws or blocks. The pool has a single thread.
class FailingStoreTest : public ::testing::Test {
 protected:
  std::shared_ptr<async::FakeClock> clock_ = std::make_shared<async::FakeClock>();
  async::BlockingPool pool_{1};
};

TEST_F(FailingStoreTest, StoreFailureLeavesMapAndListenersUntouched) {
  bool fail = true;
  // fail is captured by reference, so the same writer can refuse the first change and accept the
  // next.
  auto writer = [&](std::string_view, const Value&, std::int64_t) -> store::StoreResult<void> {
    if (fail) return std::unexpected(store::StoreError::sqlite("database is locked"));
    return {};
  };
  auto settings = Settings::from_rows({{"ui.area", R"("journal")"}}, writer, clock_, pool_);
  int heard = 0;
  settings->add_listener([&](std::string_view, const Value&) { ++heard; });
  auto out = run_sync(settings->set("ui.area", Value("markets"), core::Origin::user()));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().code, ToolErrorCode::internal);
  EXPECT_EQ(out.error().message, "could not store setting: " + store::StoreError::sqlite("database is locked").to_string());
  // "journal" is neither the new value nor the default "desk", so this shows that the old stored
  // value was kept.
  EXPECT_EQ(settings->get("ui.area"), Value("journal"));
  EXPECT_EQ(heard, 0);
  // The lock was released: the next change goes through.
  fail = false;
  auto next = run_sync(settings->set("ui.area", Value("markets"), core::Origin::user()));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->previous, Value("journal"));
  EXPECT_EQ(heard, 1);
}

TEST_F(FailingStoreTest, AThrowingStoreJobIsAnInternalError) {
  auto writer = [](std::string_view, const Value&, std::int64_t) -> store::StoreResult<void> {
    throw std::runtime_error("the disk went away");
  };
  auto settings = Settings::from_rows({}, writer, clock_, pool_);
  auto out = run_sync(settings->set("ui.area", Value("markets"), core::Origin::user()));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().code, ToolErrorCode::internal);
  // An exception's own text is passed on without the "could not store setting: " prefix that a
  // returned store error gets.
  EXPECT_EQ(out.error().message, "the disk went away");
  EXPECT_EQ(settings->get("ui.area"), Value("desk"));
}

// A caller that stops waiting does not cut its write short, and the next change waits
// for that write.
TEST_F(FailingStoreTest, AnAbandonedCallerStillCompletesTheWrite) {
  // Two signals fix the order of events: entered tells the test that the write has begun, and
  // release holds it open until the test lets it finish.
  std::promise<void> entered;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<int> writes{0};
  auto writer = [&, released](std::string_view key, const Value&, std::int64_t) -> store::StoreResult<void> {
    // Only the first change blocks. entered can be set just once, so a second write of ui.area in
    // this test would throw.
    if (key == "ui.area") {
      entered.set_value();
      released.wait();
    }
    ++writes;
    return {};
  };
  auto settings = Settings::from_rows({}, writer, clock_, pool_);
  std::vector<std::string> heard;
  // Listeners do not run on the test's thread, so the list is locked. The last check reads it
  // without the lock, after the second change has answered and the runner has been joined.
  std::mutex heard_mu;
  settings->add_listener([&](std::string_view key, const Value&) {
    std::lock_guard l(heard_mu);
    heard.emplace_back(key);
  });

  boost::asio::io_context io;
  // Keeps io.run() from returning while nothing is queued. It has to be reset before the runner is
  // joined, or the join would never end.
  auto guard = boost::asio::make_work_guard(io);
  std::thread runner([&] { io.run(); });

  auto first = async::spawn(io.get_executor(), settings->set("ui.area", Value("journal"), core::Origin::user()));
  // Aborting before the writer has started could cancel the change with nothing written, which is
  // not the case under test.
  entered.get_future().wait();
  first.abort();
  // The join must finish while the write is still held, since release is set further down. If an
  // aborted caller waited for its write, the test would hang here.
  auto first_done = std::async(std::launch::async, [&] {
    std::promise<async::TaskHandle<std::expected<SettingsSetOutput, ToolErrorInfo>>::Result> p;
    auto f = p.get_future();
    boost::asio::co_spawn(io, [&]() -> boost::asio::awaitable<void> { p.set_value(co_await first.join()); },
                          boost::asio::detached);
    return f.get();
  }).get();
  EXPECT_FALSE(first_done);  // the caller was aborted

  // Started while the first write is still blocked, and for another key, so the waiting cannot
  // come from both changes touching the same setting.
  auto second = async::spawn(io.get_executor(), settings->set("ui.view", js(R"({"settings":"app"})"), core::Origin::user()));
  release.set_value();
  std::promise<std::expected<SettingsSetOutput, ToolErrorInfo>> second_out;
  boost::asio::co_spawn(io, [&]() -> boost::asio::awaitable<void> {
    auto r = co_await second.join();
    // An aborted join becomes an ordinary error, so the test fails with a message instead of
    // reading an empty result.
    second_out.set_value(r ? *r : std::unexpected(ToolErrorInfo(ToolErrorCode::internal, "aborted")));
  }, boost::asio::detached);
  auto out = second_out.get_future().get();
  guard.reset();
  runner.join();

  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(settings->get("ui.area"), Value("journal"));
  // Both writes count, the abandoned one included, and its listener call comes before that of the
  // second change.
  EXPECT_EQ(writes.load(), 2);
  EXPECT_EQ(heard, (std::vector<std::string>{"ui.area", "ui.view"}));
}

}  // namespace
}  // namespace corvane::runtime::settings::testing
