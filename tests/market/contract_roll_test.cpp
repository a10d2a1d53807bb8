// Stepping back through quarterly contracts, the front-month schedule of a root,
// and the plan of a date-range pull over a roll.
#include "market/history/contract_roll.hpp"

#include <gtest/gtest.h>

#include "core/calendar.hpp"
#include "support/io_loop.hpp"

namespace corvane::market {
namespace {

using core::CalendarDate;
using core::ContractMonth;

// Only the last digit of the year goes into the id: December 2026 gives NQZ6.CME, and so would
// December 2016.
std::string nq_id(ContractMonth m) {
  return fmt::format("NQ{}{}.CME", core::month_code(m.month), m.year % 10);
}

// Lists the quarterly NQ contracts from `first` on; each expires on the 18th of its
// month and rolls 8 days earlier.
class RollConn final : public MarketDataProvider {
 public:
  std::string_view id() const override { return "rithmic-test"; }
  std::string_view name() const override { return "Test"; }
  boost::asio::awaitable<MarketResult<core::Instrument>> instrument(core::InstrumentId) override {
    co_return std::unexpected(MarketError::unsupported("no"));
  }
  // A contract that is not listed is an empty success, not an error, so the caller can tell the
  // end of the listing from a failing connection.
  boost::asio::awaitable<MarketResult<std::optional<core::Instrument>>> contract_instrument(
      core::ExchangeContract contract) override {
    if (!contract.expiry || *contract.expiry < first) co_return std::nullopt;
    co_return std::optional(nq(*contract.expiry));
  }
  boost::asio::awaitable<MarketResult<core::ContractSpec>> contract_details(std::string instrument) override {
    // Noted before the id is resolved, so the list also shows requests that end in an error.
    asked_facts.push_back(instrument);
    // The symbol has a single year digit, so a reference year is passed along to place it in a
    // decade.
    const auto month = core::contract_month_of(core::InstrumentId::parse(instrument)->symbol(), "NQ", 2026);
    if (!month) co_return std::unexpected(MarketError::unknown_instrument(instrument));
    co_return facts(*month);
  }
  core::MarketCapabilities capabilities() const override { return caps; }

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
    // The roll date is where the next contract takes over: NQU6 rolls on 10 September, so NQZ6
    // starts that day.
    s.roll_date = CalendarDate(m.year, m.month, 10);
    return s;
  }

  // The oldest contract the connection lists. Tests move it forward to make the walk run out of
  // predecessors.
  ContractMonth first{2000, 3};
  core::MarketCapabilities caps;
  std::vector<std::string> asked_facts;
};

class ContractRollTest : public ::testing::Test {
 protected:
  void SetUp() override { router_.add_provider(conn_); }
  template <class T>
  T run(boost::asio::awaitable<T> op) {
    return testing::run_task(io_, std::move(op));
  }
  // The walk starts at December 2026 whatever `today` is, as if the connection named NQZ6 the
  // front contract.
  std::vector<ScheduleEntry> schedule(CalendarDate from, CalendarDate today) {
    const ContractMonth dec{2026, 12};
    return run(front_month_schedule(router_, *conn_, RollConn::nq(dec), RollConn::facts(dec), from, today));
  }

  boost::asio::io_context io_;
  MarketRouter router_;
  std::shared_ptr<RollConn> conn_ = std::make_shared<RollConn>();
};

TEST(ContractRoll, PreviousQuarter) {
  const std::vector<std::pair<ContractMonth, ContractMonth>> cases = {
      {{2026, 3}, {2025, 12}}, {{2026, 2}, {2025, 12}}, {{2026, 6}, {2026, 3}},
      {{2026, 9}, {2026, 6}},  {{2026, 12}, {2026, 9}}, {{2026, 11}, {2026, 9}},
  };
  // The result is strictly earlier, even for a month that is itself quarterly: March 2026 gives
  // December 2025. A month between quarters falls back to the last quarter before it, so November
  // gives September.
  for (const auto& [from, want] : cases) EXPECT_EQ(previous_quarter(from), want) << from.to_string();
}

TEST_F(ContractRollTest, ScheduleWalksBackToFrom) {
  const CalendarDate today(2026, 12, 15);
  // Each entry starts on the roll date of its predecessor. NQM6 starts on 10 March, still after
  // the requested 1 March, so the walk needs one more step to NQH6, whose start covers that date.
  EXPECT_EQ(schedule(CalendarDate(2026, 3, 1), today),
            (std::vector<ScheduleEntry>{{"NQZ6.CME", CalendarDate(2026, 9, 10)},
                                        {"NQU6.CME", CalendarDate(2026, 6, 10)},
                                        {"NQM6.CME", CalendarDate(2026, 3, 10)},
                                        {"NQH6.CME", CalendarDate(2025, 12, 10)}}));
  // From after the first predecessor's roll: one entry, the predecessor asked once.
  conn_->asked_facts.clear();
  EXPECT_EQ(schedule(CalendarDate(2026, 11, 1), today),
            (std::vector<ScheduleEntry>{{"NQZ6.CME", CalendarDate(2026, 9, 10)}}));
  EXPECT_EQ(conn_->asked_facts, (std::vector<std::string>{"NQU6.CME"}));
  // Eight steps at most; the ninth contract takes everything before.
  auto long_walk = schedule(CalendarDate(2000, 1, 1), today);
  ASSERT_EQ(long_walk.size(), 9u);
  // Eight quarters back from December 2026 is December 2024. The empty start means the entry has
  // no lower bound.
  EXPECT_EQ(long_walk.back(), (ScheduleEntry{"NQZ4.CME", std::nullopt}));
  // A missing predecessor ends the walk.
  conn_->first = {2026, 6};
  // NQH6 is no longer listed, so NQM6 has no roll date to start from and is left open at the
  // beginning.
  EXPECT_EQ(schedule(CalendarDate(2026, 1, 1), today),
            (std::vector<ScheduleEntry>{{"NQZ6.CME", CalendarDate(2026, 9, 10)},
                                        {"NQU6.CME", CalendarDate(2026, 6, 10)},
                                        {"NQM6.CME", std::nullopt}}));
  // The connection names the next contract before the predecessor's roll date.
  EXPECT_EQ(schedule(CalendarDate(2026, 1, 1), CalendarDate(2026, 9, 5)),
            (std::vector<ScheduleEntry>{{"NQZ6.CME", std::nullopt}}));
}

TEST_F(ContractRollTest, PullPlans) {
  // Noon in New York on 15 December falls inside that day's session, so 15 December has not ended
  // while the days before it have.
  const auto now = core::Timestamp(core::local_time_ns(core::new_york_zone(), CalendarDate(2026, 12, 15), 12, 0));
  const ContractMonth dec{2026, 12};
  std::vector<std::string> kept;
  // Writes down the source and the contracts in the order they arrive. It captures `kept` by
  // reference, so `kept` has to outlive each plan run.
  KeepContracts keep = [&](std::string source, std::vector<core::ContractSpec> facts) -> boost::asio::awaitable<void> {
    for (const auto& f : facts) kept.push_back(source + " " + f.instrument.str());
    co_return;
  };
  // The resolved contract passed in is December for each plan; only the instrument text in the
  // request tells a root from a dated contract.
  const auto plan = [&](const char* instrument, CalendarDate from, CalendarDate to) {
    core::PullRequest request{instrument, from, to, core::Scope::session};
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
  // The id is built from the upper-case root, both dates and the scope, although the request said
  // "nq".
  EXPECT_EQ(nq->id, "NQ-2026-09-08-2026-09-11-session");
  // The facts of both contracts are handed over, newest first, because the span reaches back
  // before the roll on 10 September.
  EXPECT_EQ(kept, (std::vector<std::string>{"rithmic-test NQZ6.CME", "rithmic-test NQU6.CME"}));

  // A dated contract never rolls.
  auto dated = plan("NQZ6", CalendarDate(2026, 9, 8), CalendarDate(2026, 9, 11));
  ASSERT_TRUE(dated);
  // The same four days as above, yet 8 and 9 September stay with NQZ6 instead of going to NQU6.
  EXPECT_EQ(contracts(*dated), (std::vector<std::string>{"2026-09-08 NQZ6.CME", "2026-09-09 NQZ6.CME",
                                                         "2026-09-10 NQZ6.CME", "2026-09-11 NQZ6.CME"}));

  // Nothing has ended yet.
  EXPECT_EQ(plan("NQ", CalendarDate(2026, 12, 15), CalendarDate(2026, 12, 15)).error(),
            "no trading day of NQ between 2026-12-15 and 2026-12-15 has ended");
  const core::PullRequest backwards{"NQ", CalendarDate(2026, 12, 15), CalendarDate(2024, 1, 1)};
  // A reversed span fails with the request's own message, so plan and request report it in the
  // same words.
  EXPECT_EQ(plan("NQ", backwards.from, backwards.to).error(), backwards.check_span().error());

  // Sessions that opened more than 399 days ago are out of reach.
  conn_->caps.max_intraday_history_days = 400;
  auto old = plan("NQZ6", CalendarDate(2025, 11, 10), CalendarDate(2025, 11, 12));
  ASSERT_TRUE(old);
  // Days out of reach stay in the plan and are only flagged, so the caller still sees all the days
  // asked for.
  ASSERT_EQ(old->days.size(), 3u);
  // 399 days before noon on 15 December 2026 is noon on 11 November 2025. The sessions of the 10th
  // and 11th opened on the evenings of the 9th and 10th, before that limit; the session of the
  // 12th opened at 18:00 on the 11th, just after it.
  EXPECT_TRUE(old->days[0].out_of_reach);
  EXPECT_TRUE(old->days[1].out_of_reach);
  EXPECT_FALSE(old->days[2].out_of_reach);
}

}  // namespace
}  // namespace corvane::market
