// The bar history read against a scripted connection and a real bar store: what
// is stored is served from the store, gaps are asked in bounded pieces, the tail
// is fetched fresh, and the cases where the connection answers as asked.
#include "market/history/history_read.hpp"

#include "market/history/history_fill.hpp"

#include <gtest/gtest.h>

#include "core/calendar.hpp"
#include "store/test_dir.hpp"
#include "support/io_loop.hpp"

namespace corvane::market {
namespace {

std::int64_t ny(int y, unsigned m, unsigned d, unsigned h, unsigned min) {
  return core::local_time_ns(core::new_york_zone(), core::CalendarDate(y, m, d), h, min).ns;
}

struct Asked {
  std::optional<std::int64_t> from;
  std::optional<std::int64_t> to;
  core::Timeframe tf;
};

// Answers 1m bars for every trading minute of what is asked, up to now.
class BarsConn final : public MarketDataProvider {
 public:
  explicit BarsConn(std::shared_ptr<async::Clock> clock) : clock_(std::move(clock)) {
    caps.history_timeframes = {{1, core::TimeUnit::minutes}};
    spec.instrument = *core::InstrumentId::parse("NQZ6.CME");
    spec.asset_class = core::AssetClass::future;
    spec.root = "NQ";
    spec.expiry = core::CalendarDate(2026, 12, 18);
    spec.sessions = core::SessionCalendar::cme_globex;
  }
  std::string_view id() const override { return "rithmic-test"; }
  std::string_view name() const override { return "Test"; }
  boost::asio::awaitable<MarketResult<core::Instrument>> instrument(core::InstrumentId) override {
    co_return std::unexpected(MarketError::unsupported("no"));
  }
  boost::asio::awaitable<MarketResult<std::optional<core::Instrument>>> contract_instrument(
      core::ExchangeContract) override {
    co_return std::nullopt;
  }
  core::MarketCapabilities capabilities() const override { return caps; }
  boost::asio::awaitable<MarketResult<core::ContractSpec>> contract_details(std::string) override { co_return spec; }
  boost::asio::awaitable<MarketResult<BarHistory>> history_bars(BarHistoryRequest request) override {
    asked.push_back({request.from ? std::optional(request.from->ns) : std::nullopt,
                     request.to ? std::optional(request.to->ns) : std::nullopt, request.tf});
    // A connection that never answers (the test clock does not move on its own).
    if (silent) co_await clock_->sleep_for(std::chrono::hours(24));
    const auto now = clock_->utc_now().ns;
    const auto from = request.from ? request.from->ns : now - 86'400 * kSecondNs;
    const auto to = std::min(request.to ? request.to->ns : now, now);
    BarHistory out;
    const auto calendar = spec.sessions;
    for (const auto& session : core::sessions_between(calendar, core::trade_date(calendar, core::Timestamp(from)),
                                                      core::trade_date(calendar, core::Timestamp(to)))) {
      for (const auto& segment : session.segments) {
        for (auto t = segment.start.ns; t < segment.end.ns; t += kMinuteNs) {
          if (t < from || t > to) continue;
          core::Bar b;
          b.t = core::Timestamp(t);
          b.o = b.h = b.l = b.c = core::Price(core::ExactDecimal(21000));
          b.v = core::Qty(core::ExactDecimal(1));
          out.bars.push_back(b);
        }
      }
    }
    co_return out;
  }

  core::MarketCapabilities caps;
  core::ContractSpec spec;
  std::vector<Asked> asked;
  bool silent = false;

 private:
  std::shared_ptr<async::Clock> clock_;
};

class HistoryReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto bars = store::BarStore::open(dir_.path());
    ASSERT_TRUE(bars) << bars.error().to_string();
    ctx_ = std::make_shared<HistoryContext>(std::make_shared<const store::BarStore>(std::move(*bars)), clock_,
                                            blocking_);
  }
  MarketResult<BarHistory> read(BarHistoryRequest request, HistoryMode mode = HistoryMode::Default) {
    return testing::run_task(io_, read_history(*ctx_, conn_, std::move(request), mode));
  }

  store::testing::TestDir dir_;
  boost::asio::io_context io_;
  async::BlockingPool blocking_{2};
  // Tuesday 15 December 2026, 12:00 in New York: the CME is trading.
  std::shared_ptr<async::FakeClock> clock_ =
      std::make_shared<async::FakeClock>(core::Timestamp(ny(2026, 12, 15, 12, 0)));
  std::shared_ptr<BarsConn> conn_ = std::make_shared<BarsConn>(clock_);
  std::shared_ptr<HistoryContext> ctx_;
};

TEST_F(HistoryReadTest, StoredMinutesLeaveOnlyTheTailToAsk) {
  const BarHistoryRequest request{"NQZ6.CME", {5, core::TimeUnit::minutes}, {}, {}, 500};
  auto first = read(request);
  ASSERT_TRUE(first) << first.error().to_string();
  EXPECT_EQ(first->bars.size(), 500u);
  EXPECT_TRUE(first->last_bar_open);
  EXPECT_GT(conn_->asked.size(), 1u);

  conn_->asked.clear();
  clock_->advance(std::chrono::seconds(1));
  auto again = read(request);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->bars, first->bars);
  ASSERT_EQ(conn_->asked.size(), 1u);
  // The settled boundary: the start of the minute that holds now, less two minutes.
  EXPECT_EQ(conn_->asked[0].from, ny(2026, 12, 15, 11, 58));
  EXPECT_EQ(conn_->asked[0].to, std::nullopt);
}

TEST_F(HistoryReadTest, ANineDayGapIsAColdReadAnEightDayGapComesInBoundedPieces) {
  // Nine trading days missing: the connection answers the request itself.
  BarHistoryRequest request{"NQZ6.CME", {1, core::TimeUnit::minutes}, core::Timestamp(ny(2026, 12, 1, 18, 0)), {}, {}};
  ASSERT_TRUE(read(request));
  ASSERT_EQ(conn_->asked.size(), 1u);
  EXPECT_EQ(conn_->asked[0].from, request.from->ns);

  conn_->asked.clear();
  request.from = core::Timestamp(ny(2026, 12, 3, 18, 0));
  ASSERT_TRUE(read(request));
  const auto settled = ny(2026, 12, 15, 11, 58);
  std::optional<std::int64_t> next;
  int pieces = 0;
  for (const auto& a : conn_->asked) {
    if (a.from == settled) continue;  // the tail
    ASSERT_TRUE(a.from && a.to);
    EXPECT_LE(*a.to - *a.from + 1, 540'000 * kSecondNs);
    if (next) { EXPECT_EQ(*a.from, *next); }  // oldest first, one after the other
    next = *a.to + 1;
    ++pieces;
  }
  EXPECT_EQ(pieces, 2);
}

TEST_F(HistoryReadTest, CachedOnlyAndBadRanges) {
  const BarHistoryRequest request{"NQZ6.CME", {5, core::TimeUnit::minutes}, {}, {}, 500};
  auto cached = read(request, HistoryMode::CachedOnly);
  ASSERT_TRUE(cached);
  EXPECT_TRUE(cached->bars.empty());
  EXPECT_TRUE(conn_->asked.empty());

  BarHistoryRequest backwards = request;
  backwards.from = core::Timestamp(ny(2026, 12, 15, 10, 0) + 1);
  backwards.to = core::Timestamp(ny(2026, 12, 15, 10, 0));
  EXPECT_EQ(read(backwards).error().to_string(), "invalid request: from is after to");
  backwards.from = backwards.to;
  EXPECT_TRUE(read(backwards));

  // Once stored, a cached-only read answers from the store alone.
  ASSERT_TRUE(read(request));
  conn_->asked.clear();
  cached = read(request, HistoryMode::CachedOnly);
  ASSERT_TRUE(cached);
  EXPECT_FALSE(cached->bars.empty());
  EXPECT_TRUE(conn_->asked.empty());
}

TEST_F(HistoryReadTest, AConnectionWithoutTheBaseSeriesAnswersAsAsked) {
  conn_->caps.history_timeframes = {{1, core::TimeUnit::sessions}};
  const BarHistoryRequest request{"NQZ6.CME", {5, core::TimeUnit::minutes}, {}, {}, 10};
  EXPECT_TRUE(read(request, HistoryMode::CachedOnly)->bars.empty());
  EXPECT_TRUE(conn_->asked.empty());
  ASSERT_TRUE(read(request));
  ASSERT_EQ(conn_->asked.size(), 1u);
  EXPECT_EQ(conn_->asked[0].tf, (core::Timeframe{5, core::TimeUnit::minutes}));
}

TEST_F(HistoryReadTest, ABackgroundFillWalksBackWhileWatched) {
  auto router = std::make_shared<MarketRouter>();
  router->add_provider(conn_);
  ctx_->set_fill_pause(std::chrono::milliseconds(0));
  std::vector<HistoryCoverage> notices;
  auto publish = [&](HistoryCoverage c) { notices.push_back(std::move(c)); };
  EXPECT_FALSE(ctx_->register_fill(io_.get_executor(), router, "NQZ6.CME", {1, core::TimeUnit::sessions}, publish));

  // Registered from a task on the runtime, as the bars topic does: the fill task may
  // start on the spot, on the registering thread.
  auto registering = [&]() -> boost::asio::awaitable<std::shared_ptr<FillInterest>> {
    co_return ctx_->register_fill(co_await boost::asio::this_coro::executor, router, "NQZ6.CME",
                                  {1, core::TimeUnit::minutes}, publish);
  };
  auto interest = testing::run_task(io_, registering());
  ASSERT_TRUE(interest);
  EXPECT_TRUE(ctx_->is_filling("NQZ6.CME"));
  ASSERT_TRUE(testing::run_until(io_, [&] { return !notices.empty() && !notices.back().more; }));
  EXPECT_FALSE(ctx_->is_filling("NQZ6.CME"));
  // Thirty sessions back from the settled minute, newest first, at most three sessions a piece.
  const auto settled = ny(2026, 12, 15, 11, 58);
  ASSERT_GE(conn_->asked.size(), 10u);
  EXPECT_EQ(conn_->asked.front().to, settled - 1);
  for (std::size_t i = 1; i < conn_->asked.size(); ++i) {
    EXPECT_EQ(*conn_->asked[i].to + 1, *conn_->asked[i - 1].from);
    // Sessions that open inside the piece: three at most.
    const auto calendar = core::SessionCalendar::cme_globex;
    const auto from = *conn_->asked[i].from;
    const auto to = *conn_->asked[i].to;
    std::size_t opened = 0;
    for (const auto& session : core::sessions_between(calendar, core::trade_date(calendar, core::Timestamp(from)),
                                                      core::trade_date(calendar, core::Timestamp(to))))
      if (session.open.ns >= from && session.open.ns <= to) ++opened;
    EXPECT_LE(opened, 3u);
  }
  EXPECT_EQ(notices.back().to, core::Timestamp(settled));

  // The last interest gone, the task ends and forgets the instrument.
  const auto asked = conn_->asked.size();
  interest.reset();
  testing::run_ready(io_);
  EXPECT_FALSE(ctx_->fill_reach("NQZ6.CME", 1));
  EXPECT_EQ(conn_->asked.size(), asked);
  testing::run_task(io_, ctx_->stop_fills());
}

// Shutdown does not wait for the connection: a fill whose piece is still asked for
// stops at once, before the bar store closes, and no fill starts after.
TEST_F(HistoryReadTest, FillsStopWhileTheConnectionIsAsked) {
  auto router = std::make_shared<MarketRouter>();
  router->add_provider(conn_);
  conn_->silent = true;
  auto interest = ctx_->register_fill(io_.get_executor(), router, "NQZ6.CME", {1, core::TimeUnit::minutes}, {});
  ASSERT_TRUE(interest);
  ASSERT_TRUE(testing::run_until(io_, [&] { return !conn_->asked.empty(); }));
  testing::run_task(io_, ctx_->stop_fills());
  EXPECT_EQ(conn_->asked.size(), 1u);
  EXPECT_FALSE(ctx_->register_fill(io_.get_executor(), router, "NQZ6.CME", {1, core::TimeUnit::minutes}, {}));
}

}  // namespace
}  // namespace corvane::market
