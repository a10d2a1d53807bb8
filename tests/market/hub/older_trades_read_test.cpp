// Fetching older prints from a connection: the download pacing, the retries of
// fetch_older_trades and of the log-in wait, and the background read of a live
// instrument's missing session (newest half hour first, the empty-answer rule,
// refusals, waits after failures), on a fake clock with a scripted connection.
#include "market/hub/older_trades_read.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "support/set_wall_clock.hpp"
#include "core/calendar.hpp"
#include "market/hub/market_hub.hpp"
#include "market/hub/market_retry.hpp"
#include "store/tick_store_fixture.hpp"
#include "support/io_loop.hpp"
#include "support/scripted_market_provider.hpp"

namespace corvane::market {
namespace {

using namespace std::chrono_literals;
using testing::print_at;
constexpr std::int64_t kMin = 60'000'000'000;
constexpr std::int64_t kHour = 60 * kMin;
constexpr auto kCal = core::SessionCalendar::cme_globex;
const std::string kId = "NQZ6.CME";

// The open of the session of trade date 2026-07-22 (17:00 Chicago on the 21st).
std::int64_t session_open() { return core::session(kCal, core::CalendarDate(2026, 7, 22))->open.ns; }

TEST(DownloadPace, OverlappingDownloadsCountTheirUnionOnce) {
  async::FakeClock clock;
  DownloadPace pace;
  const auto t0 = clock.now();
  EXPECT_EQ(pace.usage("rithmic", t0), (DownloadPace::Usage{}));
  {
    auto first = pace.begin("rithmic", clock);  // 0 s to 10 s
    clock.advance(5s);
    auto second = std::make_optional(pace.begin("rithmic", clock));  // 5 s to 20 s
    first.set_prints(7);
    clock.advance(5s);
    {
      auto done = std::move(first);
    }
    clock.advance(5s);
    // The running period counts while the second download runs.
    EXPECT_EQ(pace.usage("rithmic", clock.now()), (DownloadPace::Usage{7, 15s}));
    second->set_prints(3);
    clock.advance(5s);
    second.reset();
  }
  clock.advance(60s);
  EXPECT_EQ(pace.usage("rithmic", clock.now()), (DownloadPace::Usage{10, 20s}));
  EXPECT_EQ(pace.usage("other", clock.now()), (DownloadPace::Usage{}));
}

class OlderTradesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ticks_ = store::testing::open_test_ticks(dir_);
    ASSERT_TRUE(ticks_);
    registry_ = SavedTrades::start(ticks_, pool_);
    provider_->spec_.sessions = kCal;
    router_->add_provider(provider_);
    live_->trades_starts = 1;
    wall_.set(clock_->utc_now().ns);
    provider_->quote_time = clock_->utc_now();
  }

  // Each call of the connection: when (seconds since the test began) and its span.
  struct Asked {
    std::int64_t at_s;
    std::int64_t from, to;
    friend bool operator==(const Asked&, const Asked&) = default;
  };
  // The connection answers with `answer`; every call is logged.
  void answer_with(std::function<MarketResult<std::vector<core::Print>>(std::int64_t, std::int64_t)> answer) {
    provider_->prints_answer = [this, answer = std::move(answer)](std::int64_t from, std::int64_t to) {
      asked_.push_back({std::chrono::duration_cast<std::chrono::seconds>(clock_->now() - start_).count(), from, to});
      return answer(from, to);
    };
  }
  // Runs `op` to its end, moving the fake clock to each sleeper's deadline.
  template <class T>
  T drive(boost::asio::awaitable<T> op) {
    std::optional<T> out;
    boost::asio::co_spawn(io_, std::move(op), [&](std::exception_ptr e, T v) {
      if (e) std::rethrow_exception(e);
      out = std::move(v);
    });
    drive_until([&] { return out.has_value(); });
    return std::move(*out);
  }
  // Time moves only once every handler that is ready has run and a task sleeps on
  // the clock; otherwise the loop waits for work of the blocking pool to come back.
  // (No test here has a sleeper and pool work pending at once.)
  template <class Pred>
  void drive_until(Pred done) {
    for (int i = 0; i < 100'000; ++i) {
      testing::run_ready(io_);
      if (done()) return;
      if (clock_->sleepers() > 0) {
        clock_->advance(500ms);
      } else {
        io_.restart();
        io_.run_one_for(10ms);
      }
    }
    FAIL() << "the task did not finish";
  }
  // One run of the read of [from, to); answers when it ended.
  void read(std::int64_t from, std::int64_t to) {
    {
      std::lock_guard lock(live_->older_mutex);
      live_->older.status = OlderReadRunning{from, to};
    }
    OlderTradesRead r{kId, series(), registry_, router_, live_, clock_, &pool_};
    drive(run_and_say_done(older_trades_read_task(std::move(r))));
  }
  static boost::asio::awaitable<bool> run_and_say_done(boost::asio::awaitable<void> op) {
    co_await std::move(op);
    co_return true;
  }
  SavedSeries series() { return SavedSeries{saved_series_key("rithmic", kId), ticks_, kCal, &wall_}; }
  OlderReadState older() {
    std::lock_guard lock(live_->older_mutex);
    return live_->older;
  }
  std::vector<store::TimeSpan> missing(std::int64_t from, std::int64_t to) {
    return *ticks_->missing_spans(series().key.tick(), from, to);
  }

  store::testing::TestDir dir_;
  boost::asio::io_context io_;
  // Joined before io_ goes: a read the test left running posts its answer to io_.
  async::BlockingPool pool_{2};
  std::shared_ptr<async::FakeClock> clock_ =
      std::make_shared<async::FakeClock>(core::Timestamp{session_open() + 20 * kHour});
  const async::MonoTime start_ = clock_->now();
  corvane::testing::SetWallClock wall_;
  std::shared_ptr<store::TickStore> ticks_;
  std::shared_ptr<SavedTrades> registry_;
  std::shared_ptr<MarketRouter> router_ = std::make_shared<MarketRouter>();
  std::shared_ptr<testing::ScriptedMarketProvider> provider_ =
      std::make_shared<testing::ScriptedMarketProvider>("rithmic");
  std::shared_ptr<InstrumentLive> live_ = std::make_shared<InstrumentLive>();
  std::vector<Asked> asked_;
};

TEST_F(OlderTradesTest, FetchOlderTradesRetriesOnlyUnavailableAfter2And4And8Seconds) {
  struct Case {
    const char* name;
    int failures;  // answers of `error` before the prints
    MarketError error;
    std::vector<std::int64_t> at_s;
    bool ok;
  };
  const std::vector<Case> cases{
      {"three unavailable, then the prints", 3, MarketError::unavailable("busy"), {0, 2, 6, 14}, true},
      {"a fourth unavailable is the answer", 4, MarketError::unavailable("busy"), {0, 2, 6, 14}, false},
      {"unsupported at once", 1, MarketError::unsupported("no replay"), {0}, false},
      {"invalid request at once", 1, MarketError::invalid_request("bad"), {0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    asked_.clear();
    int calls = 0;
    answer_with([&](std::int64_t, std::int64_t) -> MarketResult<std::vector<core::Print>> {
      if (calls++ < c.failures) return std::unexpected(c.error);
      // Out of order; the two at 5 keep their order.
      return std::vector{print_at(9), print_at(5, 1), print_at(5, 2), print_at(1)};
    });
    const auto began = clock_->now();
    auto got = drive(fetch_older_trades(*router_, kId, 0, 10, *clock_));
    std::vector<std::int64_t> at;
    for (const auto& a : asked_) at.push_back(a.at_s - std::chrono::duration_cast<std::chrono::seconds>(began - start_).count());
    EXPECT_EQ(at, c.at_s);
    ASSERT_EQ(got.has_value(), c.ok);
    if (c.ok) {
      std::vector<std::int64_t> times;
      for (const auto& p : *got) times.push_back(p.time);
      EXPECT_EQ(times, (std::vector<std::int64_t>{1, 5, 5, 9}));
      EXPECT_EQ((*got)[1].price, core::Price(core::ExactDecimal(1)));
    } else {
      EXPECT_EQ(got.error().kind, c.error.kind);
    }
  }
  // Every attempt was metered, the prints of the answers counted.
  EXPECT_EQ(router_->download_pace().usage("rithmic", clock_->now()).prints, 4u);
}

TEST_F(OlderTradesTest, UnavailableWhileLoggedInIsAskedFiveTimesWithPausesOf1To8Seconds) {
  answer_with([](std::int64_t, std::int64_t) -> MarketResult<std::vector<core::Print>> {
    return std::unexpected(MarketError::unavailable("busy"));
  });
  auto got = drive(fetch_with_login_wait(*router_, kId, 0, 10, *clock_));
  ASSERT_FALSE(got);
  std::vector<std::int64_t> at;
  for (const auto& a : asked_) at.push_back(a.at_s);
  // Each fetch asks at +0, 2, 6 and 14 s; 1, 2, 4 and 8 s pass between fetches.
  EXPECT_EQ(at, (std::vector<std::int64_t>{0,  2,  6,  14, 15, 17, 21, 29, 31, 33,
                                           37, 45, 49, 51, 55, 63, 71, 73, 77, 85}));
}

TEST_F(OlderTradesTest, ALoggedOutConnectionIsWaitedForWithoutUsingAnAttempt) {
  provider_->set_logged_in(false, *router_);
  answer_with([this](std::int64_t, std::int64_t) -> MarketResult<std::vector<core::Print>> {
    if (!provider_->is_logged_in()) return std::unexpected(MarketError::unavailable("not logged in"));
    return std::vector{print_at(1)};
  });
  boost::asio::co_spawn(io_, [this]() -> boost::asio::awaitable<void> {
    co_await clock_->sleep_for(17s);
    provider_->set_logged_in(true, *router_);
  }, boost::asio::detached);
  auto got = drive(fetch_with_login_wait(*router_, kId, 0, 10, *clock_));
  ASSERT_TRUE(got);
  std::vector<std::int64_t> at;
  for (const auto& a : asked_) at.push_back(a.at_s);
  EXPECT_EQ(at, (std::vector<std::int64_t>{0, 2, 6, 14, 17}));
}

TEST_F(OlderTradesTest, TwoMissingHoursAreReadAsFourHalfHoursNewestFirst) {
  const std::int64_t open = session_open();
  answer_with([](std::int64_t from, std::int64_t) -> MarketResult<std::vector<core::Print>> {
    return std::vector{print_at(from)};
  });
  auto changes = live_->past_changed.subscribe();
  read(open, open + 2 * kHour);
  std::vector<std::pair<std::int64_t, std::int64_t>> spans;
  for (const auto& a : asked_) spans.emplace_back(a.from, a.to);
  EXPECT_EQ(spans, (std::vector<std::pair<std::int64_t, std::int64_t>>{{open + 90 * kMin, open + 2 * kHour},
                                                                        {open + 60 * kMin, open + 90 * kMin},
                                                                        {open + 30 * kMin, open + 60 * kMin},
                                                                        {open, open + 30 * kMin}}));
  EXPECT_EQ(older().status, OlderReadStatus(OlderReadIdle{}));
  EXPECT_TRUE(missing(open, open + 2 * kHour).empty());
  // Once when the session's open was reached, once when the run ended.
  EXPECT_EQ(changes.get_and_update(), 2u);
  // The days read are pinned while the trade stream runs, and let go with it.
  EXPECT_EQ(registry_->protected_days(series().key), (std::set<core::CalendarDate>{core::CalendarDate(2026, 7, 22)}));
  live_->end_trade_stream();
  EXPECT_TRUE(registry_->protected_days(series().key).empty());
}

TEST_F(OlderTradesTest, AnEmptyAnswerMarksOnlyAPieceOlderThan48HoursHeld) {
  struct Case {
    const char* name;
    std::int64_t age;  // how long before the quote's time the piece ends
    bool held;
  };
  const std::vector<Case> cases{{"47 h", 47 * kHour, false}, {"49 h", 49 * kHour, true}};
  answer_with([](std::int64_t, std::int64_t) -> MarketResult<std::vector<core::Print>> {
    return std::vector<core::Print>{};
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    asked_.clear();
    live_ = std::make_shared<InstrumentLive>();
    live_->trades_starts = 1;
    // A quiet half hour inside a session, ending `age` before the market's time.
    const std::int64_t end = session_open() + 2 * kHour;
    provider_->quote_time = core::Timestamp{end + c.age};
    read(end - 30 * kMin, end);
    EXPECT_EQ(asked_.size(), 1u);
    EXPECT_EQ(missing(end - 30 * kMin, end).empty(), c.held);
    EXPECT_EQ(older().status, OlderReadStatus(OlderReadIdle{}));
    // Never asked again while the live state lives.
    read(end - 30 * kMin, end);
    EXPECT_EQ(asked_.size(), 1u);
  }
}

TEST_F(OlderTradesTest, ARefusalIsRememberedAndNothingBeforeItsEndIsAskedAgain) {
  const std::int64_t open = session_open();
  const std::int64_t to = open + 20 * kHour;
  answer_with([](std::int64_t, std::int64_t) -> MarketResult<std::vector<core::Print>> {
    return std::unexpected(MarketError::unsupported("no tick replay"));
  });
  read(open, to);
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0].to, to);
  drive_until([&] { return !ticks_->refusals(series().key.tick(), open, 0)->empty(); });
  EXPECT_EQ(*ticks_->refusals(series().key.tick(), open, 0), (std::vector<store::TimeSpan>{{to - 30 * kMin, to}}));
  const auto waiting = std::get<OlderReadWaiting>(older().status);
  EXPECT_EQ(waiting.floor, to);
  EXPECT_EQ(waiting.until - clock_->now(), 60s);
  // A fresh live state (a restart) in the same session finds nothing to read.
  live_ = std::make_shared<InstrumentLive>();
  live_->trades_starts = 1;
  read(open, to);
  EXPECT_EQ(asked_.size(), 1u);
  EXPECT_EQ(older().status, OlderReadStatus(OlderReadIdle{}));
}

TEST_F(OlderTradesTest, FailedRunsWait60Then120Then240AndAFetchedPieceResets) {
  const std::int64_t open = session_open();
  bool fail = true;
  answer_with([&](std::int64_t from, std::int64_t) -> MarketResult<std::vector<core::Print>> {
    if (fail) return std::unexpected(MarketError::invalid_request("refused"));
    return std::vector{print_at(from)};
  });
  std::vector<std::int64_t> waits;
  const auto failed_run = [&](std::int64_t end) {
    read(open, end);
    const auto w = std::get<OlderReadWaiting>(older().status);
    waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(w.until - clock_->now()).count());
  };
  failed_run(open + 4 * kHour);
  failed_run(open + 3 * kHour);
  failed_run(open + 2 * kHour);
  fail = false;
  read(open + 90 * kMin, open + 2 * kHour);  // one piece fetched
  EXPECT_EQ(older().failures, 0u);
  fail = true;
  failed_run(open + 90 * kMin);
  EXPECT_EQ(waits, (std::vector<std::int64_t>{60, 120, 240, 60}));
}

TEST_F(OlderTradesTest, NoTradeStreamLeftEndsTheReadIdle) {
  live_->trades_starts = 0;
  answer_with([](std::int64_t from, std::int64_t) -> MarketResult<std::vector<core::Print>> {
    return std::vector{print_at(from)};
  });
  read(session_open(), session_open() + kHour);
  EXPECT_TRUE(asked_.empty());
  EXPECT_EQ(older().status, OlderReadStatus(OlderReadIdle{}));
  EXPECT_TRUE(registry_->protected_days(series().key).empty());
}

TEST(OlderPieceWanted, OnlyAWantedSpanWithAPieceLeftAsksForARead) {
  const std::int64_t open = session_open();
  const async::MonoTime now{};
  const std::vector<TimeSpan> open_spans{{open, open + kHour}};
  OlderReadState fresh;
  OlderReadState read_all;
  read_all.mark_held(open, open + kHour);
  EXPECT_FALSE(older_piece_wanted(std::nullopt, fresh, kCal, open_spans, now));
  EXPECT_TRUE(older_piece_wanted(TimeSpan{open, open + kHour}, fresh, kCal, open_spans, now));
  EXPECT_FALSE(older_piece_wanted(TimeSpan{open, open + kHour}, read_all, kCal, open_spans, now));
  EXPECT_FALSE(older_piece_wanted(TimeSpan{open, open + kHour}, fresh, kCal, {}, now));
}

}  // namespace
}  // namespace corvane::market
