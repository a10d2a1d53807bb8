// An account's fills by trade date: the ranges the fill history is asked in, and the
// loads against the fake order plant (each period asked once, a full answer halved).
#include <gtest/gtest.h>

#include "rithmic/broker_on_fake.hpp"
#include "core/calendar.hpp"
#include "rithmic/account/fill_days.hpp"
#include "rithmic/proto/order.pb.h"

namespace corvane::rithmic {
namespace {
using core::CalendarDate;

// Both ends of a range count, so a full one spans 30 days: January 31 to February 29, 2024 is 1 +
// 29. Each range starts the day after the one before it ends, and the last is cut at the day asked
// for.
TEST(FillDayRanges, ThirtyDaysAtATimeAndHalvesWithTheShorterFirst) {
  EXPECT_EQ(fill_history_ranges({2024, 1, 1}, {2024, 3, 15}),
            (std::vector<TradeDateRange>{{{2024, 1, 1}, {2024, 1, 30}},
                                         {{2024, 1, 31}, {2024, 2, 29}},
                                         {{2024, 3, 1}, {2024, 3, 15}}}));
  EXPECT_EQ(fill_history_ranges({2024, 1, 1}, {2024, 1, 1}), (std::vector<TradeDateRange>{{{2024, 1, 1}, {2024, 1, 1}}}));
  // A start after the end gives no range at all, so the caller sends nothing.
  EXPECT_TRUE(fill_history_ranges({2024, 1, 2}, {2024, 1, 1}).empty());

  // An odd number of days leaves the extra one in the second half: five days split into two and
  // three. The halves meet without sharing a day, so no fill is asked for twice.
  struct Case {
    TradeDateRange range;
    TradeDateRange first, second;
  } const cases[] = {
      {{{2024, 1, 1}, {2024, 1, 2}}, {{2024, 1, 1}, {2024, 1, 1}}, {{2024, 1, 2}, {2024, 1, 2}}},
      {{{2024, 1, 1}, {2024, 1, 30}}, {{2024, 1, 1}, {2024, 1, 15}}, {{2024, 1, 16}, {2024, 1, 30}}},
      {{{2024, 1, 1}, {2024, 1, 5}}, {{2024, 1, 1}, {2024, 1, 2}}, {{2024, 1, 3}, {2024, 1, 5}}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_range(c.range), std::pair(c.first, c.second)) << c.range.first.to_string();
}

class FillDays : public BrokerOnFake {
 protected:
  void SetUp() override {
    BrokerOnFake::SetUp();
    make();
    open_and_wait_live();
    account = run(broker->accounts())->front().id;
  }

  // The trade-date spans of the fill-history requests so far.
  std::vector<TradeDateRange> asked() const {
    // The dates travel as whole numbers, year first: 20240315 / 10,000 is 2024, 20240315 / 100 %
    // 100 is 3 and 20240315 % 100 is 15.
    std::vector<TradeDateRange> out;
    for (const auto& r : fake.requests(3512)) {
      const auto* m = dynamic_cast<const rprotocol::RequestShowFillHistory*>(r.message.get());
      EXPECT_EQ(m->index_format(), "trade_date");
      EXPECT_EQ(m->max_record_count(), 10'000);
      const auto date = [](std::int32_t n) {
        return CalendarDate(n / 10'000, static_cast<unsigned>(n / 100 % 100), static_cast<unsigned>(n % 100));
      };
      out.push_back({date(m->start_index()), date(m->finish_index())});
    }
    return out;
  }

  // The day follows the Globex session, not midnight, so an evening session already belongs to the
  // next trade date.
  core::CalendarDate today() const { return core::trade_date(core::SessionCalendar::cme_globex, clock->utc_now()); }

  core::AccountId account;
};

// A start of 0 would reach back to 1970; the load stops 92 days before now instead. The history is
// asked up to yesterday only, in the same ranges fill_history_ranges gives.
TEST_F(FillDays, EarlierDaysAreAskedOnceBackToNinetyTwoDaysWithoutACreationTime) {
  auto all = run(broker->fills(account, core::Timestamp{0}));
  ASSERT_TRUE(all) << all.error().display();
  // The LL keeps the product in 64 bits; 92 days in nanoseconds is far beyond an int.
  const auto first = core::trade_date(core::SessionCalendar::cme_globex,
                                      core::Timestamp(clock->utc_now().ns - 92LL * 86'400 * 1'000'000'000));
  EXPECT_EQ(asked(), fill_history_ranges(first, core::add_days(today(), -1)));

  // The same period again, or a later one: nothing more is asked.
  const auto requests = fake.requests(3512).size();
  ASSERT_TRUE(run(broker->fills(account, core::Timestamp{0})));
  // This start lies one day ahead of the clock, so no earlier day is needed.
  ASSERT_TRUE(run(broker->fills(account, core::Timestamp(clock->utc_now().ns + 86'400'000'000'000))));
  EXPECT_EQ(fake.requests(3512).size(), requests);
}

TEST_F(FillDays, AFullAnswerIsAskedAgainInHalves) {
  // 10,000 fills for any range longer than 15 days, one fill otherwise.
  int next_fill = 0;
  fake.on_request(InfraType::order, 3512, [&](fake_rithmic::RequestContext& ctx) {
    const auto& req = static_cast<const rprotocol::RequestShowFillHistory&>(ctx.request());
    // The 1 is added because both end days count: January 1 to 30 differ by 29 but cover 30 days.
    const auto days = (CalendarDate(req.finish_index() / 10'000, req.finish_index() / 100 % 100, req.finish_index() % 100).days() -
                       CalendarDate(req.start_index() / 10'000, req.start_index() / 100 % 100, req.start_index() % 100).days())
                          .count() + 1;
    // 10,000 equals the record limit of the request, so the answer may have been cut off. Halves
    // of a 30-day range have 15 days and get one fill, which ends the splitting after one step.
    const int count = days > 15 ? 10'000 : 1;
    for (int i = 0; i < count; ++i) {
      rprotocol::ResponseShowFillHistory f;
      f.set_template_id(3513);
      f.add_rq_handler_rp_code("0");
      f.set_account_id(req.account_id());
      // The numbers run on across answers, so a fill of the dropped answer cannot pass for one
      // that was kept.
      f.set_basket_id("H" + std::to_string(next_fill));
      f.set_fill_id("HF" + std::to_string(next_fill++));
      f.set_symbol("NQZ5");
      f.set_exchange("CME");
      f.set_transaction_type("B");
      f.set_fill_price(21000.0);
      f.set_fill_size(1);
      // Twenty days ago is later than the start asked for, 40 days ago, so the fill's time gives
      // no reason to leave it out.
      f.set_ssboe(static_cast<std::int32_t>(clock->utc_now().ns / 1'000'000'000 - 20 * 86'400));
      ctx.answer(f);
    }
    rprotocol::ResponseShowFillHistory last;
    last.set_template_id(3513);
    last.add_rp_code("0");
    ctx.answer(last);
  });
  const auto since = core::Timestamp(clock->utc_now().ns - 40LL * 86'400 * 1'000'000'000);
  auto fills = run(broker->fills(account, since));
  ASSERT_TRUE(fills) << fills.error().display();
  const auto start = core::trade_date(core::SessionCalendar::cme_globex, since);
  const auto ranges = fill_history_ranges(start, core::add_days(today(), -1));
  ASSERT_EQ(ranges.size(), 2u);
  // The first range must have its full 30 days, or the handler would not answer it with 10,000
  // fills.
  ASSERT_EQ(ranges[0].last, core::add_days(ranges[0].first, 29));
  const auto [early, late] = split_range(ranges[0]);
  // Both halves are asked before the next range, the earlier first, which keeps the requests in
  // date order.
  EXPECT_EQ(asked(), (std::vector<TradeDateRange>{ranges[0], early, late, ranges[1]}));
  // The dropped answer left nothing behind: three fills, one per answer kept.
  EXPECT_EQ(fills->size(), 3u);
}

}  // namespace
}  // namespace corvane::rithmic
