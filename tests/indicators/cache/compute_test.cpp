// The series cache's computations over a scripted bar history that counts its reads: the
// cached path (a new frame filled, extended and warmed up; a repeat; spans the frame cannot
// cover going detached), the detached path (exact reads, the warm-up read, print-bar keys,
// no input reads without needs), and the opening-window reads.
#include <gtest/gtest.h>

#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "indicators/frame_fixture.hpp"
#include "indicators/cache/cache_messages.hpp"
#include "indicators/cache/series_cache.hpp"
#include "indicators/frame/openings.hpp"
#include "support/set_wall_clock.hpp"

namespace corvane::indicators {
namespace {

using namespace testing;

// Bars of a span (the newest `limit`) and one-minute market bars; every read recorded.
class CountingReader : public BarReader {
 public:
  std::vector<FrameBar> history;
  std::vector<TimeBarRequest> reads;
  std::vector<core::Bar> minutes;
  std::vector<MinuteBarRequest> minute_reads;
  std::function<std::optional<host::ToolErrorInfo>(const MinuteBarRequest&)> minute_fail;
  std::function<void()> during_minute_read;
  std::optional<host::ToolErrorInfo> fail;  // every time-bar read

  boost::asio::awaitable<ToolResult<std::string>> resolve_source(const FrameKey&) override {
    co_return std::string("conn-a");
  }
  boost::asio::awaitable<ToolResult<TimeBars>> read_time_bars(const TimeBarRequest& r) override {
    reads.push_back(r);
    if (fail) co_return std::unexpected(*fail);
    TimeBars out{"conn-a", {}};
    for (const auto& b : history)
      if ((!r.from || b.time >= *r.from) && (!r.to || b.time <= *r.to)) out.bars.push_back(b);
    if (out.bars.size() > r.limit) out.bars.erase(out.bars.begin(), out.bars.end() - static_cast<std::ptrdiff_t>(r.limit));
    co_return out;
  }
  boost::asio::awaitable<ToolResult<std::vector<core::Bar>>> read_minute_bars(const MinuteBarRequest& r) override {
    minute_reads.push_back(r);
    if (during_minute_read) during_minute_read();
    if (minute_fail)
      if (auto e = minute_fail(r)) co_return std::unexpected(*e);
    std::vector<core::Bar> out;
    for (const auto& b : minutes)
      if (b.t.ns >= r.from && b.t.ns <= r.to) out.push_back(b);
    co_return out;
  }
};

class CountingFlows : public FlowReader {
 public:
  std::vector<FlowRequest> asked;
  boost::asio::awaitable<ToolResult<BarFlows>> read_bar_flows(const FlowRequest& r) override {
    asked.push_back(r);
    BarFlows f;
    f.flows.assign(r.opens.size(), std::nullopt);
    co_return f;
  }
};

// A probe whose values restart each session.
class SessionProbe : public ProbeStudy {
 public:
  std::optional<Period> period() const override { return Period::session; }
};

core::Bar minute_bar(std::int64_t t) {
  const core::Price p(core::ExactDecimal(100));
  return core::Bar{core::Timestamp{t}, p, p, p, p, core::Qty(core::ExactDecimal(1)), std::nullopt};
}

// The opens of two sessions (04:00 New York under the frames' calendar).
const std::int64_t kMon = ny(2026, 1, 5, 4, 0);
const std::int64_t kTue = ny(2026, 1, 6, 4, 0);

// Two whole sessions of one-minute bars, 04:00 to 19:59.
std::vector<FrameBar> two_sessions() {
  auto out = bars(960, kMon);
  const auto tue = bars(960, kTue, 1000);
  out.insert(out.end(), tue.begin(), tue.end());
  return out;
}

struct Compute : ::testing::Test {
  boost::asio::io_context io;
  async::BlockingPool pool{4};
  std::shared_ptr<CountingReader> reader = std::make_shared<CountingReader>();
  std::shared_ptr<CountingFlows> flows = std::make_shared<CountingFlows>();
  std::int64_t now_ns = kTue + 1000 * kMin;
  std::shared_ptr<corvane::testing::SetWallClock> clock_ = std::make_shared<corvane::testing::SetWallClock>(now_ns);
  std::shared_ptr<SeriesCache> cache = SeriesCache::create(
      {&pool, nullptr, SeriesCache::kBudget, nullptr, reader, nullptr, clock_, flows});
  FrameKey key{"NQ", core::Timeframe{1, core::TimeUnit::minutes}, 0};
  std::shared_ptr<SessionProbe> study = std::make_shared<SessionProbe>();

  Compute() { reader->history = two_sessions(); }

  template <class T>
  T run(boost::asio::awaitable<T> a) {
    std::optional<T> out;
    std::exception_ptr failure;
    boost::asio::co_spawn(io, std::move(a), [&](std::exception_ptr e, T v) {
      failure = e;
      out.emplace(std::move(v));
    });
    for (int i = 0; i < 20'000 && !out; ++i) {
      io.restart();
      io.poll();
      if (!out) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (failure) std::rethrow_exception(failure);
    EXPECT_TRUE(out);
    return std::move(*out);
  }
  static boost::asio::awaitable<int> done(boost::asio::awaitable<void> a) {
    co_await std::move(a);
    co_return 0;
  }
  ToolResult<SeriesCache::Computed> cached(ComputeSpan span, StudyPtr s = nullptr) {
    return run(cache->compute(span, testing::key("probe"), s ? s : study, minute_spec(), key));
  }
  ToolResult<SeriesCache::Computed> detached(ComputeSpan span, bool warm_up, FrameKey k = {}) {
    if (k.instrument.empty()) k = key;
    return run(cache->compute_detached(span, testing::key("probe"), study, minute_spec(), k, warm_up));
  }
  EntryPtr held() { return cache->frame_entry(key, minute_spec()); }
};

TEST_F(Compute, AFirstRequestFillsExtendsToTheLimitAndBackToTheSessionsOpen) {
  auto out = cached({std::nullopt, std::nullopt, 100});
  ASSERT_TRUE(out) << out.error().message;
  ASSERT_EQ(reader->reads.size(), 2u);
  EXPECT_EQ(reader->reads[0].limit, 100u);  // the newest 100 bars
  EXPECT_FALSE(reader->reads[0].from);
  EXPECT_EQ(reader->reads[1].from, kTue);  // the session's open, up to the first bar held
  EXPECT_EQ(reader->reads[1].to, kTue + 860 * kMin - 1);
  ASSERT_EQ(out->output.times.size(), 100u);
  EXPECT_EQ(out->output.times.front(), kTue + 860 * kMin);
  EXPECT_EQ(out->output.first_time, kTue) << "computed from the session's open";
  EXPECT_EQ(out->source, "conn-a");
  EXPECT_EQ(out->output.columns.at(0).second.back(), 1959.0);
  // The frame stays cached with the study in it.
  auto entry = held();
  EXPECT_EQ(entry->frame.rows.size(), 960u);
  EXPECT_TRUE(entry->frame.studies.contains(testing::key("probe")));

  // A repeat re-reads only the tail from the settled mark and computes nothing new.
  const int runs = study->runs.load();
  const auto settled = entry->frame.settled_mark;
  ASSERT_TRUE(settled);
  reader->reads.clear();
  auto again = cached({std::nullopt, std::nullopt, 100});
  ASSERT_TRUE(again);
  ASSERT_EQ(reader->reads.size(), 1u);
  EXPECT_EQ(reader->reads[0].from, settled);
  EXPECT_EQ(study->runs.load(), runs);
  EXPECT_EQ(again->output.times, out->output.times);
  EXPECT_EQ(again->output.columns, out->output.columns);
}

TEST_F(Compute, AFollowedFrameAnswersItsCurrentValuesAndComputesAChangedRowFirst) {
  ASSERT_TRUE(cached({std::nullopt, std::nullopt, 100}));
  auto entry = held();
  entry->live_tasks.store(1);  // a chart's series task keeps the frame current
  const int runs = study->runs.load();
  reader->reads.clear();
  auto same = cached({std::nullopt, std::nullopt, 100});
  ASSERT_TRUE(same);
  EXPECT_TRUE(reader->reads.empty());
  EXPECT_EQ(study->runs.load(), runs);
  EXPECT_EQ(same->output.columns.at(0).second.back(), 1959.0);
  EXPECT_EQ(same->source, "conn-a");

  // The series task's live bar changes the newest row: the next answer is computed anew.
  ApplyLiveBar live{bar(kTue + 959 * kMin, 5000), false};
  run(done(cache->run_frame_job(entry, std::move(live))));
  auto after = cached({std::nullopt, std::nullopt, 100});
  ASSERT_TRUE(after);
  EXPECT_GT(study->runs.load(), runs);
  EXPECT_EQ(after->output.columns.at(0).second.back(), 5000.0);
  EXPECT_EQ(after->output.times, same->output.times);
  entry->live_tasks.store(0);
}

TEST_F(Compute, AFailingReadIsTheAnswerAndTheEntryStays) {
  const host::ToolErrorInfo down(host::ToolErrorCode::unavailable, "history down");
  reader->fail = down;
  auto first = cached({std::nullopt, std::nullopt, 100});
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message, "history down");
  EXPECT_EQ(cache->store_totals().second, 1u) << "the new entry stays";
  // The kept entry without bars is loaded like a new one next time, not computed detached.
  reader->fail.reset();
  ASSERT_TRUE(cached({std::nullopt, std::nullopt, 100}));
  EXPECT_EQ(held()->frame.rows.size(), 960u);
  EXPECT_TRUE(held()->frame.studies.contains(testing::key("probe")));
  // A failing refresh of the kept frame: its error, the frame as it was.
  reader->fail = down;
  auto refresh = cached({std::nullopt, std::nullopt, 100});
  ASSERT_FALSE(refresh);
  EXPECT_EQ(refresh.error().code, host::ToolErrorCode::unavailable);
  EXPECT_EQ(held()->frame.rows.size(), 960u);
}

TEST_F(Compute, SpansTheCachedFrameCannotCoverGoDetachedWithoutExtendingIt) {
  ASSERT_TRUE(cached({std::nullopt, std::nullopt, 100}));
  auto entry = held();
  ASSERT_EQ(entry->frame.rows.size(), 960u);
  struct Case {
    const char* what;
    ComputeSpan span;
    std::size_t times;
  } cases[] = {
      {"from before the frame's reach", {kMon + 30 * kMin, std::nullopt, 20'000}, 1890},
      {"more bars than held", {std::nullopt, std::nullopt, 1000}, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reader->reads.clear();
    auto out = cached(c.span);
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(out->output.times.size(), c.times);
    // The tail refresh, then the detached read and its warm-up from Monday's open.
    ASSERT_EQ(reader->reads.size(), 3u);
    EXPECT_EQ(reader->reads[1].from, c.span.from);
    EXPECT_EQ(reader->reads[2].from, kMon);
    EXPECT_EQ(out->output.first_time, kMon);
    EXPECT_EQ(entry->frame.rows.size(), 960u) << "the cached frame is not extended";
  }
}

TEST_F(Compute, AnEmptyWindowComputesButReadsNoOrderFlow) {
  study->need = PrintNeed::prints();
  auto out = cached({kTue + 200 * kMin, kTue + 100 * kMin, 500});
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_TRUE(out->output.times.empty());
  EXPECT_TRUE(flows->asked.empty());
  EXPECT_TRUE(held()->frame.studies.contains(testing::key("probe")));
  // A window with bars reads the order flow from the window's session on.
  auto filled = cached({std::nullopt, std::nullopt, 10});
  ASSERT_TRUE(filled);
  ASSERT_FALSE(flows->asked.empty());
}

TEST_F(Compute, DetachedReadsExactlyItsBarsAndWarmsUpFromThePeriodsOpen) {
  // No warm-up: the newest 500 bars and nothing else.
  auto preview = detached({std::nullopt, std::nullopt, 500}, false);
  ASSERT_TRUE(preview) << preview.error().message;
  ASSERT_EQ(reader->reads.size(), 1u);
  EXPECT_EQ(reader->reads[0].limit, 500u);
  EXPECT_FALSE(reader->reads[0].from);
  EXPECT_FALSE(reader->reads[0].to);
  EXPECT_EQ(preview->output.times.size(), 500u);
  EXPECT_EQ(preview->output.first_time, preview->output.times.front());
  EXPECT_TRUE(flows->asked.empty());
  EXPECT_TRUE(reader->minute_reads.empty());
  EXPECT_EQ(cache->store_totals().second, 0u) << "nothing cached";

  // Warm-up: the first bar's session is read from its open; the window still starts at the
  // span's own first bar.
  reader->reads.clear();
  auto warm = detached({std::nullopt, std::nullopt, 100}, true);
  ASSERT_TRUE(warm);
  ASSERT_EQ(reader->reads.size(), 2u);
  EXPECT_EQ(reader->reads[1].from, kTue);
  EXPECT_EQ(reader->reads[1].to, kTue + 860 * kMin - 1);
  EXPECT_EQ(reader->reads[1].limit, SeriesCache::kMaxFrameBars);
  EXPECT_EQ(warm->output.times.front(), kTue + 860 * kMin);
  EXPECT_EQ(warm->output.first_time, kTue);

  // A first bar at its session's open needs no second read.
  reader->reads.clear();
  ASSERT_TRUE(detached({std::nullopt, std::nullopt, 960}, true));
  EXPECT_EQ(reader->reads.size(), 1u);

  // From after to: an empty window.
  auto empty = detached({kTue + 10 * kMin, kTue, 500}, false);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->output.times.empty());

  // A print-bar key: the read's refusal.
  auto prints = detached({std::nullopt, std::nullopt, 500}, true, FrameKey{"NQ", core::PrintBars{}, 0});
  ASSERT_FALSE(prints);
  EXPECT_EQ(prints.error().code, host::ToolErrorCode::internal);
  EXPECT_EQ(prints.error().message, cache_messages::kPrintBarsNotRead);
}

TEST_F(Compute, DetachedReadsTheStudysOrderFlowAndOpeningWindows) {
  study->need = PrintNeed::prints();
  study->rule = Opening{30, 60, OpensAt::regular};
  ASSERT_TRUE(detached({std::nullopt, std::nullopt, 500}, false));
  EXPECT_FALSE(flows->asked.empty());
  // One-minute bars line up with every window: no window read.
  EXPECT_TRUE(reader->minute_reads.empty());
}

struct Openings : Compute {
  Openings() {
    for (std::int64_t t = kTue; t <= kTue + 60 * kMin; t += kMin) reader->minutes.push_back(minute_bar(t));
  }
  std::vector<TimedUpdate> read(std::vector<OpeningWindow> windows) {
    return run(cache->read_opening_windows(std::move(windows), key));
  }
};

TEST_F(Openings, AWindowAsksForItsMinutesAndKeepsThoseBeforeItsEnd) {
  now_ns = kTue + 20 * kMin;
  clock_->set(now_ns);
  const auto out = read({{kTue, kTue + 30 * kMin, true}, {kMon, kMon + 30 * kMin, false}});
  ASSERT_EQ(reader->minute_reads.size(), 2u);
  const auto& r = reader->minute_reads[0];
  EXPECT_EQ(r.instrument, "NQ");
  EXPECT_EQ(r.from, kTue);
  EXPECT_EQ(r.to, kTue + 30 * kMin);
  EXPECT_EQ(r.limit, 31u);
  EXPECT_EQ(r.mode, market::HistoryMode::Default) << "a recent window";
  EXPECT_FALSE(reader->minute_reads[1].mode) << "an older window leaves the mode to the read";
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].start, kTue);
  EXPECT_EQ(out[0].window.bars.size(), 30u) << "the bar at the window's end is dropped";
  EXPECT_EQ(out[0].window.end, kTue + 30 * kMin);
  EXPECT_EQ(out[0].window.as_of, now_ns) << "a window still open is as of now";
  EXPECT_EQ(out[1].window.as_of, kMon + 30 * kMin) << "a past window is as of its end";
}

TEST_F(Openings, AFailingWindowIsLoggedOnceAndTheOthersRead) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  auto logger = std::make_shared<spdlog::logger>("corvane_indicators::cache", sink);
  logger->set_level(spdlog::level::debug);
  spdlog::drop("corvane_indicators::cache");
  spdlog::register_logger(logger);
  reader->minute_fail = [](const MinuteBarRequest& r) -> std::optional<host::ToolErrorInfo> {
    if (r.from == kMon) return host::ToolErrorInfo{host::ToolErrorCode::unavailable, "history down"};
    return std::nullopt;
  };
  const auto out = read({{kTue, kTue + 30 * kMin, true}, {kMon, kMon + 30 * kMin, false}});
  spdlog::drop("corvane_indicators::cache");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].start, kTue);
  const auto lines = sink->last_formatted();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("indicators: an opening window was not read"), std::string::npos);
  EXPECT_NE(lines[0].find("error=history down"), std::string::npos);
}

TEST_F(Openings, AFrameStartedOverDuringTheReadsTakesNothing) {
  // Seven-minute bars never line up with a 30-minute window: the window is read.
  const BarSpec seven{core::Timeframe{7, core::TimeUnit::minutes}, false, core::SessionCalendar::us_equities};
  const FrameKey k{"NQ", core::Timeframe{7, core::TimeUnit::minutes}, 0};
  auto entry = cache->frame_entry(k, seven);
  std::vector<FrameBar> in;
  for (int i = 0; i < 150; ++i) in.push_back(bar(kTue + i * 7 * kMin, 100));
  entry->frame.reset("conn-a");
  entry->frame.apply_bars(kMinTime, kMaxTime, in, nullptr, std::nullopt, 2);
  study->rule = Opening{30, 60, OpensAt::regular};
  entry->frame.touch_study(testing::key("probe"), study);
  run(done(cache->load_openings(entry, std::nullopt)));
  ASSERT_FALSE(reader->minute_reads.empty());
  EXPECT_FALSE(entry->frame.rows.timed().empty()) << "applied";

  entry->frame.rows.timed().clear();
  reader->minute_reads.clear();
  reader->during_minute_read = [&] { entry->frame.reset("conn-b"); };
  run(done(cache->load_openings(entry, std::nullopt)));
  EXPECT_FALSE(reader->minute_reads.empty());
  EXPECT_TRUE(entry->frame.rows.timed().empty()) << "the read was dropped";
}

}  // namespace
}  // namespace corvane::indicators
