// Stepping back through quarterly contracts, the front-month schedule of a root,
// and the plan of a date-range pull over a roll.
#include "market/history/contract_roll.hpp"

#include <gtest/gtest.h>

#include "core/bar_buckets.hpp"
#include "core/calendar.hpp"
#include "market/candles.hpp"
#include "support/io_loop.hpp"

namespace corvane::market {
namespace {

using core::CalendarDate;
using core::ContractMonth;

// The id carries a single year digit, so December 2026 gives NQZ6.CME and 2016 would give the
// same. Reading an id back therefore needs a reference year, which is why the lookups below pass
// 2026.
std::string nq_id(ContractMonth m) {
  return fmt::format("NQ{}{}.CME", core::month_code(m.month), m.year % 10);
}

// Lists the quarterly NQ contracts from `first` on; each expires on the 18th of its
// month and rolls 8 days earlier.
class RollConn final : public MarketDataProvider {
 public:
  std::string_view id() const override { return "rithmic-test"; }
  std::string_view name() const override { return "Test"; }
  // Answers for any NQ month it can read, even one before `first`; only contract_instrument treats
  // those as not listed.
  boost::asio::awaitable<MarketResult<core::Instrument>> instrument(core::InstrumentId id) override {
    const auto month = core::contract_month_of(id.symbol(), "NQ", 2026);
    if (!month) co_return std::unexpected(MarketError::unknown_instrument(id.str()));
    co_return nq(*month);
  }
  // One daily bar per weekday up to today, whose open is the contract's month number,
  // so a test can tell which contract a bar came from. Contracts listed in
  // `failing_bars` fail.
  boost::asio::awaitable<MarketResult<BarHistory>> history_bars(BarHistoryRequest request) override {
    // Noted before the failure check, so a read that then fails still appears in `bar_reads`.
    bar_reads.push_back(request.instrument);
    if (std::find(failing_bars.begin(), failing_bars.end(), request.instrument) != failing_bars.end())
      co_return std::unexpected(MarketError::unavailable("down"));
    const auto month = core::contract_month_of(core::InstrumentId::parse(request.instrument)->symbol(), "NQ", 2026);
    BarHistory out;
    // Walks the calendar up to and including `bars_until`. Each bar is stamped 10:00 New York
    // time, inside the trading day of the same date, so its trade date equals the calendar day.
    for (auto day = date::sys_days(date::year{2024} / 1 / 1); day <= date::sys_days(bars_until.ymd); day += date::days{1}) {
      if (date::weekday(day) == date::Saturday || date::weekday(day) == date::Sunday) continue;
      const auto t = core::local_time_ns(core::new_york_zone(), CalendarDate(date::year_month_day(day)), 10, 0);
      // Both ends are inclusive: a bar exactly at `from` or `to` is kept.
      if ((request.from && t < *request.from) || (request.to && t > *request.to)) continue;
      core::Bar bar;
      bar.t = t;
      // December 2026 gives 2026 * 100 + 12 = 202612, the value the chain test looks for.
      bar.o = bar.h = bar.l = bar.c = core::Price(core::ExactDecimal(month->year * 100 + month->month));
      bar.v = core::Qty(1);
      out.bars.push_back(bar);
    }
    // A count keeps the newest bars: with 700 bars and a count of 300 the first 400 go. The size
    // check keeps the subtraction from going below zero.
    if (request.count && out.bars.size() > *request.count)
      out.bars.erase(out.bars.begin(), out.bars.end() - static_cast<std::ptrdiff_t>(*request.count));
    // Set on every successful answer, even an empty one or one whose range ends in the past.
    // Whoever joins several answers has to decide for itself whether the final bar is still
    // forming.
    out.last_bar_open = true;
    co_return out;
  }
  boost::asio::awaitable<MarketResult<std::optional<core::Instrument>>> contract_instrument(
      core::ExchangeContract contract) override {
    // A contract that is not listed is a successful answer without a value, not an error, so a
    // walk can tell the end of the listing from a failed connection.
    if (!contract.expiry || *contract.expiry < first) co_return std::nullopt;
    co_return std::optional(nq(*contract.expiry));
  }
  boost::asio::awaitable<MarketResult<core::ContractSpec>> contract_details(std::string instrument) override {
    // Every request for facts is logged, so tests can check how many predecessors were looked up
    // and not only what came out.
    asked_facts.push_back(instrument);
    const auto month = core::contract_month_of(core::InstrumentId::parse(instrument)->symbol(), "NQ", 2026);
    if (!month) co_return std::unexpected(MarketError::unknown_instrument(instrument));
    co_return facts(*month);
  }
  core::MarketCapabilities capabilities() const override { return caps; }

  // Static, as is `facts`, so tests can hand in the same December contract that the connection
  // itself would describe.
  static core::Instrument nq(ContractMonth m) {
    core::Instrument i;
    i.id = *core::InstrumentId::parse(nq_id(m));
    i.symbol = std::string(i.id.symbol());
    i.root = "NQ";
    i.exchange = "CME";
    i.asset_class = core::AssetClass::future;
    i.expiry = CalendarDate(m.year, m.month, 18);
    return i;
  }
  static core::ContractSpec facts(ContractMonth m) {
    core::ContractSpec s;
    s.instrument = *core::InstrumentId::parse(nq_id(m));
    s.root = "NQ";
    s.sessions = core::SessionCalendar::cme_equity_index;
    s.expiry = CalendarDate(m.year, m.month, 18);
    // For NQU6 this is 2026-09-10, the day from which NQZ6 serves. The schedules below are made of
    // these dates.
    s.roll_date = CalendarDate(m.year, m.month, 10);
    return s;
  }

  // Far earlier than a walk of eight quarters from 2026 can reach, so by default no predecessor is
  // missing; a test raises it to cut the walk short.
  ContractMonth first{2000, 3};
  // Returned as it stands at the time of the call, so a test may change a limit after the
  // connection has joined the router.
  core::MarketCapabilities caps;
  std::vector<std::string> asked_facts;
  std::vector<std::string> bar_reads;
  std::vector<std::string> failing_bars;
  CalendarDate bars_until{2026, 12, 15};
};

class ContractRollTest : public ::testing::Test {
 protected:
  void SetUp() override { router_.add_provider(conn_); }
  template <class T>
  T run(boost::asio::awaitable<T> op) {
    return testing::run_task(io_, std::move(op));
  }
  // The walk starts from NQZ6 whatever `today` is; its facts are passed in, so they are not asked
  // of the connection.
  std::vector<ScheduleEntry> schedule(CalendarDate from, CalendarDate today) {
    const ContractMonth dec{2026, 12};
    return run(front_month_schedule(router_, *conn_, RollConn::nq(dec), RollConn::facts(dec), from, today));
  }

  boost::asio::io_context io_;
  MarketRouter router_;
  std::shared_ptr<RollConn> conn_ = std::make_shared<RollConn>();
};

TEST(ContractRoll, PreviousQuarter) {
  // A quarterly month steps back a full quarter, while a month between quarters falls to the
  // nearest quarter before it: November gives September, not June. March and February both cross
  // into the previous year.
  const std::vector<std::pair<ContractMonth, ContractMonth>> cases = {
      {{2026, 3}, {2025, 12}}, {{2026, 2}, {2025, 12}}, {{2026, 6}, {2026, 3}},
      {{2026, 9}, {2026, 6}},  {{2026, 12}, {2026, 9}}, {{2026, 11}, {2026, 9}},
  };
  for (const auto& [from, want] : cases) EXPECT_EQ(previous_quarter(from), want) << from.to_string();
}

TEST_F(ContractRollTest, ScheduleWalksBackToFrom) {
  const CalendarDate today(2026, 12, 15);
  // An entry's date is the first day its contract serves, which is the roll date of the contract
  // before it. NQM6 starts on 10 March, still after the wanted 1 March, so the walk takes one more
  // step; NQH6 starts on 2025-12-10, which covers it.
  EXPECT_EQ(schedule(CalendarDate(2026, 3, 1), today),
            (std::vector<ScheduleEntry>{{"NQZ6.CME", CalendarDate(2026, 9, 10)},
                                        {"NQU6.CME", CalendarDate(2026, 6, 10)},
                                        {"NQM6.CME", CalendarDate(2026, 3, 10)},
                                        {"NQH6.CME", CalendarDate(2025, 12, 10)}}));
  // From after the first predecessor's roll: one entry, the predecessor asked once.
  conn_->asked_facts.clear();
  EXPECT_EQ(schedule(CalendarDate(2026, 11, 1), today),
            (std::vector<ScheduleEntry>{{"NQZ6.CME", CalendarDate(2026, 9, 10)}}));
  // NQU6 had to be asked because its roll date is where NQZ6 starts. That date already lies before
  // 1 November, so nothing older is looked up.
  EXPECT_EQ(conn_->asked_facts, (std::vector<std::string>{"NQU6.CME"}));
  // Eight steps at most; the ninth contract takes everything before.
  auto long_walk = schedule(CalendarDate(2000, 1, 1), today);
  ASSERT_EQ(long_walk.size(), 9u);
  // Eight quarters back from December 2026 is December 2024. An entry without a date has no lower
  // bound, so every earlier day falls to it.
  EXPECT_EQ(long_walk.back(), (ScheduleEntry{"NQZ4.CME", std::nullopt}));
  // A missing predecessor ends the walk.
  conn_->first = {2026, 6};
  // The walk reaches NQM6 and finds no March contract, so NQM6 has no known start and stays open
  // to the past.
  EXPECT_EQ(schedule(CalendarDate(2026, 1, 1), today),
            (std::vector<ScheduleEntry>{{"NQZ6.CME", CalendarDate(2026, 9, 10)},
                                        {"NQU6.CME", CalendarDate(2026, 6, 10)},
                                        {"NQM6.CME", std::nullopt}}));
  // The connection names the next contract before the predecessor's roll date.
  EXPECT_EQ(schedule(CalendarDate(2026, 1, 1), CalendarDate(2026, 9, 5)),
            (std::vector<ScheduleEntry>{{"NQZ6.CME", std::nullopt}}));
}

TEST_F(ContractRollTest, PullPlans) {
  // Noon on a Tuesday: the session of the 15th is still running, so the 14th is the latest day
  // that can be planned.
  const auto now = core::Timestamp(core::local_time_ns(core::new_york_zone(), CalendarDate(2026, 12, 15), 12, 0));
  const ContractMonth dec{2026, 12};
  std::vector<std::string> kept;
  // This coroutine reaches `kept` through the lambda's captures, which live in the lambda object
  // and not in the coroutine frame. `keep` must therefore outlive every run that awaits it.
  KeepContracts keep = [&](std::string source, std::vector<core::ContractSpec> facts) -> boost::asio::awaitable<void> {
    for (const auto& f : facts) kept.push_back(source + " " + f.instrument.str());
    co_return;
  };
  const auto plan = [&](const char* instrument, CalendarDate from, CalendarDate to) {
    core::PullRequest request{instrument, from, to, core::Scope::session};
    // Each plan gets the same December contract and facts; only the instrument text tells a root
    // from a dated contract.
    return run(plan_pull_days(request, RollConn::nq(dec), RollConn::facts(dec), conn_, router_, keep, now));
  };
  const auto contracts = [](const PullPlan& p) {
    std::vector<std::string> out;
    for (const auto& d : p.days) out.push_back(fmt::format("{} {}", d.date, d.contract));
    return out;
  };

  // A root follows the roll: the roll date itself is the newer contract's.
  auto nq = plan("nq", CalendarDate(2026, 9, 8), CalendarDate(2026, 9, 11));
  ASSERT_TRUE(nq) << nq.error();
  EXPECT_EQ(contracts(*nq), (std::vector<std::string>{"2026-09-08 NQU6.CME", "2026-09-09 NQU6.CME",
                                                      "2026-09-10 NQZ6.CME", "2026-09-11 NQZ6.CME"}));
  EXPECT_EQ(nq->days[0].source, "rithmic-test");
  // The id uses the root in upper case although the request said "nq".
  EXPECT_EQ(nq->id, "NQ-2026-09-08-2026-09-11-session");
  // Facts are kept for both contracts that the days use, the given one first and then its
  // predecessor. `kept` goes on growing with later plans, so it is compared here, after the first.
  EXPECT_EQ(kept, (std::vector<std::string>{"rithmic-test NQZ6.CME", "rithmic-test NQU6.CME"}));

  // A dated contract never rolls.
  auto dated = plan("NQZ6", CalendarDate(2026, 9, 8), CalendarDate(2026, 9, 11));
  // NQU6 was in front on 8 and 9 September, yet a named contract keeps those days. The short name
  // "NQZ6" still comes out as the full id.
  ASSERT_TRUE(dated);
  EXPECT_EQ(contracts(*dated), (std::vector<std::string>{"2026-09-08 NQZ6.CME", "2026-09-09 NQZ6.CME",
                                                         "2026-09-10 NQZ6.CME", "2026-09-11 NQZ6.CME"}));

  // Nothing has ended yet.
  auto none = plan("NQ", CalendarDate(2026, 12, 15), CalendarDate(2026, 12, 15));
  // A range with nothing to pull is a successful, empty plan, not an error.
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->days.empty());
  // A day has ended from the instant its last span ends, not a nanosecond before.
  const auto close =
      core::session_spans(dated->calendar, CalendarDate(2026, 12, 14), core::Scope::session).back().end;
  // Plans only Monday the 14th, with the clock as the sole variable, to pin the boundary on both
  // sides.
  const auto ended_at = [&](core::Timestamp t) {
    core::PullRequest request{"NQZ6", CalendarDate(2026, 12, 14), CalendarDate(2026, 12, 14), core::Scope::session};
    return run(plan_pull_days(request, RollConn::nq(dec), RollConn::facts(dec), conn_, router_, keep, t));
  };
  auto at_close = ended_at(close);
  ASSERT_TRUE(at_close) << at_close.error();
  EXPECT_EQ(contracts(*at_close), std::vector<std::string>{"2026-12-14 NQZ6.CME"});
  auto before_close = ended_at(core::Timestamp(close.ns - 1));
  ASSERT_TRUE(before_close);
  EXPECT_TRUE(before_close->days.empty());
  // A range that ends before it starts plans nothing and does not fail.
  auto backwards = plan("NQ", CalendarDate(2026, 12, 15), CalendarDate(2024, 1, 1));
  ASSERT_TRUE(backwards);
  EXPECT_TRUE(backwards->days.empty());

  // A weekend plans no day; today's regular hours join once they have ended, its whole
  // session only once that has.
  auto weekend = plan("NQZ6", CalendarDate(2026, 12, 12), CalendarDate(2026, 12, 13));
  ASSERT_TRUE(weekend);
  EXPECT_TRUE(weekend->days.empty());
  // 16:00 is the very end of regular hours, so the rth day already counts, while the full session
  // runs on past it.
  const auto at_four = core::Timestamp(core::local_time_ns(core::new_york_zone(), CalendarDate(2026, 12, 15), 16, 0));
  for (const auto& [scope, days] : {std::pair{core::Scope::rth, 1u}, std::pair{core::Scope::session, 0u}}) {
    core::PullRequest today{"NQZ6", CalendarDate(2026, 12, 15), CalendarDate(2026, 12, 15), scope};
    auto planned = run(plan_pull_days(today, RollConn::nq(dec), RollConn::facts(dec), conn_, router_, keep, at_four));
    ASSERT_TRUE(planned);
    EXPECT_EQ(planned->days.size(), days);
  }

  // Sessions that opened more than 399 days ago are out of reach.
  conn_->caps.max_intraday_history_days = 400;
  // 399 days before noon on 2026-12-15 is noon on 2025-11-11. A session opens the evening before
  // its date: that of the 11th opened on the 10th and is too old, that of the 12th opened on the
  // evening of the 11th and is in reach. With 400 days the 11th would pass too.
  auto old = plan("NQZ6", CalendarDate(2025, 11, 10), CalendarDate(2025, 11, 12));
  ASSERT_TRUE(old);
  // Days out of reach stay in the plan and are only marked.
  ASSERT_EQ(old->days.size(), 3u);
  EXPECT_TRUE(old->days[0].out_of_reach);
  EXPECT_TRUE(old->days[1].out_of_reach);
  EXPECT_FALSE(old->days[2].out_of_reach);
}

TEST_F(ContractRollTest, FrontMonthChainOfDailyCandles) {
  const auto now = core::Timestamp(core::local_time_ns(core::new_york_zone(), CalendarDate(2026, 12, 15), 12, 0));
  const auto ask = [&](core::Timeframe tf, std::optional<core::Timestamp> from, std::uint32_t limit) {
    CandlesRequest request;
    request.instrument = "NQZ6.CME";
    request.tf = tf;
    request.from = from;
    request.limit = limit;
    request.front_months = true;
    // Both logs start empty for each question, so the checks below see the reads of one answer
    // alone.
    conn_->bar_reads.clear();
    conn_->asked_facts.clear();
    auto answer = run(candles(router_, std::move(request), now));
    // A lambda that returns a value cannot use ASSERT, so a failure is recorded and an empty
    // answer handed back, which the checks that follow can still read.
    EXPECT_TRUE(answer) << answer.error().to_string();
    return answer ? *answer : CandlesAnswer{};
  };
  const auto day = [](const core::Bar& bar) { return core::trade_date(core::SessionCalendar::cme_equity_index, bar.t); };
  const auto one_day = *core::Timeframe::parse("1D");

  // Each contract serves from its predecessor's roll date up to the day before its own.
  auto chained = ask(one_day, std::nullopt, 300);
  // 300 weekdays are 60 weeks, so the oldest bar is from 2025-10-22, when NQZ5 was in front. That
  // makes five contracts.
  ASSERT_EQ(chained.series.bars.size(), 300u);
  std::vector<std::string> runs;
  for (const auto& r : chained.contracts)
    runs.push_back(fmt::format("{} {} {}", r.instrument, core::trade_date(core::SessionCalendar::cme_equity_index, r.from),
                               core::trade_date(core::SessionCalendar::cme_equity_index, r.to)));
  ASSERT_EQ(runs.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(runs.begin() + 1, runs.end()),
            (std::vector<std::string>{"NQH6.CME 2025-12-10 2026-03-09", "NQM6.CME 2026-03-10 2026-06-09",
                                      "NQU6.CME 2026-06-10 2026-09-09", "NQZ6.CME 2026-09-10 2026-12-15"}));
  // The first run begins wherever the limit cuts it, so only its contract and its last day are
  // checked.
  EXPECT_TRUE(runs.front().starts_with("NQZ5.CME ")) << runs.front();
  EXPECT_TRUE(runs.front().ends_with(" 2025-12-09")) << runs.front();
  for (std::size_t i = 1; i < chained.series.bars.size(); ++i) {
    const auto& a = chained.series.bars[i - 1];
    const auto& b = chained.series.bars[i];
    ASSERT_LT(a.t, b.t) << "bars stay in time order across the rolls";
  }
  EXPECT_EQ(day(chained.series.bars.back()), CalendarDate(2026, 12, 15));
  EXPECT_TRUE(chained.series.last_bar_open);

  // Other timeframes answer as without the chain.
  auto hourly = ask(*core::Timeframe::parse("1h"), std::nullopt, 50);
  EXPECT_TRUE(hourly.contracts.empty());
  // One read of the asked contract: the hourly answer does not touch the predecessors' bars.
  EXPECT_EQ(conn_->bar_reads, (std::vector<std::string>{"NQZ6.CME"}));

  // A from at or after the predecessor's roll: the plain answer, the predecessor asked once.
  auto recent = ask(one_day, core::local_time_ns(core::new_york_zone(), CalendarDate(2026, 10, 1), 0, 0), 300);
  EXPECT_TRUE(recent.contracts.empty());
  EXPECT_EQ(conn_->bar_reads, (std::vector<std::string>{"NQZ6.CME"}));
  // NQU6 is asked for its roll date, 10 September, but its bars are not read, since 1 October lies
  // after it.
  EXPECT_EQ(std::count(conn_->asked_facts.begin(), conn_->asked_facts.end(), "NQU6.CME"), 1);

  // An earlier contract that cannot be read ends the chain: no earlier bars, the plain answer.
  conn_->failing_bars = {"NQU6.CME"};
  auto plain = ask(one_day, std::nullopt, 300);
  EXPECT_TRUE(plain.contracts.empty());
  EXPECT_EQ(plain.series.bars.size(), 300u);
  // Even the oldest bar carries 202612, so all of the history came from NQZ6, including days when
  // other contracts were in front.
  EXPECT_EQ(plain.series.bars.front().o, core::Price(core::ExactDecimal(202612)));
  // The connection is shared by all the questions here; left in place, the failure would also
  // break the chain in the next one.
  conn_->failing_bars.clear();

  // The asked contract gave no bar: the chained answer's last bar is not forming.
  conn_->bars_until = CalendarDate(2026, 9, 1);
  // NQZ6 serves only from 10 September, after the last bar on the 1st, so all 30 bars come from
  // NQU6. The connection still flags its last bar as open, and the chained answer must not pass
  // that on.
  auto older_only = ask(one_day, std::nullopt, 30);
  ASSERT_FALSE(older_only.contracts.empty());
  EXPECT_EQ(older_only.contracts.back().instrument, "NQU6.CME");
  EXPECT_FALSE(older_only.series.last_bar_open);
}

}  // namespace
}  // namespace corvane::market
