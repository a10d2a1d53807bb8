// The volume profile model (rows, merge, the row height rule, point of control and
// value area, summaries), the market profile counted from its minutes, and the input
// checks of the volume profile tool with their texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/calendar.hpp"
#include "market/orderflow/profile.hpp"
#include "market/orderflow/tpo.hpp"
#include "market/orderflow/volume_profile_tool.hpp"

namespace corvane::market {
namespace {

// Covers how prints become a profile and how a profile is read. add_print files a print under a
// whole-number key, its price divided by the row height, and widens the low and high of its
// minute; summarize then groups the keys by a factor and finds the point of control and value
// area. The market profile reads the same object but counts time brackets from the minutes, not
// volume. The last tests check the tool's input and which periods a composite keeps.
constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;

core::ExactDecimal dec(const char* text) { return *core::parse_decimal_text(text); }

core::Print print(std::int64_t t, const char* price, std::int64_t size, core::Aggressor side = core::Aggressor::buy) {
  core::Print p;
  p.time = t;
  p.price = core::Price(dec(price));
  p.size = core::Qty(core::ExactDecimal(size));
  p.aggressor = side;
  return p;
}

std::vector<core::ExactDecimal> values(std::initializer_list<int> v) {
  std::vector<core::ExactDecimal> out;
  for (const int x : v) out.emplace_back(x);
  return out;
}

TEST(VolumeProfile, PointOfControlAndValueArea) {
  // An empty list gives index 0 as well, so a caller has to test for emptiness before using the
  // result.
  EXPECT_EQ(poc_index(values({})), 0u);
  EXPECT_EQ(poc_index(values({1, 9, 2, 9, 1})), 1u);  // both 2 from the middle: the lower
  EXPECT_EQ(poc_index(values({9, 1, 1, 9})), 0u);
  EXPECT_EQ(poc_index(values({1, 2, 9, 2, 9, 1, 1})), 2u);
  // Both neighbours of 40 are taken in one step.
  const auto both = value_area(values({10, 40, 100, 40, 10}), 2, 0.7);
  // The target is 0.7 × 200 = 140. Starting from 100, the neighbours tie at 40 and are taken
  // together, which gives 180; one of them alone would have been enough.
  EXPECT_EQ(both.low, 1u);
  EXPECT_EQ(both.high, 3u);
  EXPECT_EQ(both.volume, core::ExactDecimal(180));
  EXPECT_EQ(value_area(values({10, 40, 100, 40, 10}), 2, 1.5).volume, core::ExactDecimal(200));  // as 1
  const auto none = value_area(values({10, 40, 100, 40, 10}), 2, -1);  // as 0: the POC row
  EXPECT_EQ(none.low, 2u);
  EXPECT_EQ(none.high, 2u);
  // The larger side first.
  const auto larger = value_area(values({50, 10, 100, 20}), 2, 0.6);
  // The target is 0.6 × 180 = 108. Of the neighbours 10 and 20 the 20 is taken, and 120 is enough.
  // The 50 plays no part, as the area grows outward from the point of control.
  EXPECT_EQ(larger.low, 2u);
  EXPECT_EQ(larger.high, 3u);
}

TEST(VolumeProfile, RowFactors) {
  struct Case {
    std::uint64_t span;
    std::uint32_t most;
    std::uint32_t factor;
  };
  // The division is rounded up and then raised to a round step: 150 / 60 = 2.5 becomes 3 and then
  // 4, 601 / 60 becomes 11 and then 20, 21 becomes 25. A limit of 0 counts as 1, so 37 becomes 40,
  // and an empty span gives 1.
  for (const auto& c : {Case{150, 60, 4}, Case{61, 60, 2}, Case{60, 60, 1}, Case{121, 60, 4}, Case{601, 60, 20},
                        Case{37, 0, 40}, Case{0, 60, 1}, Case{6 * 60, 60, 10}, Case{21 * 60, 60, 25},
                        Case{41 * 60, 60, 50}})
    EXPECT_EQ(round_row_factor(c.span, c.most), c.factor) << c.span << " in " << c.most;
  // A factor beyond 32 bits is held at the largest value instead of wrapping round.
  EXPECT_EQ(round_row_factor(std::numeric_limits<std::uint64_t>::max(), 1), std::numeric_limits<std::uint32_t>::max());
  VolumeProfile wide(core::Price(dec("0.25")));
  wide.add_print(print(0, "0", 1));
  wide.add_print(print(0, "2499.75", 1));  // 10,000 rows
  // A factor asked for outranks the limit of 60 rows: 10,000 / 4 leaves 2,500 and is accepted.
  EXPECT_EQ(choose_row_factor(4, 60, wide), 4u);
  wide.add_print(print(0, "7499.75", 1));  // 30,000 rows
  // 30,000 / 4 = 7,500 rows is too many even on request, so the factor is raised to 10, which
  // leaves 3,000. With no request the limit decides: 30,000 / 60 = 500.
  EXPECT_EQ(choose_row_factor(4, 60, wide), 10u);
  EXPECT_EQ(choose_row_factor(std::nullopt, 60, wide), 500u);
}

TEST(VolumeProfile, SummariesOfEmptySingleAndRegroupedProfiles) {
  VolumeProfile empty(core::Price(dec("0.25")));
  // Absent optionals, not zeros, stand for prices an empty profile does not have; its volume and
  // print count are real zeros.
  const auto e = empty.summarize(1, 0.7);
  EXPECT_FALSE(e.value_area);
  EXPECT_FALSE(e.poc);
  EXPECT_FALSE(e.high);
  EXPECT_TRUE(e.rows.empty());
  EXPECT_EQ(e.volume, core::Qty{});
  EXPECT_EQ(e.prints, 0u);

  VolumeProfile one(core::Price(dec("0.25")));
  one.add_print(print(5, "100.50", 3));
  const auto o = one.summarize(4, 0.7);
  // 100.50 is key 402, and 402 / 4 floored is group 100, whose lowest price is 100.00 although
  // nothing traded there.
  EXPECT_EQ(o.poc, core::Price(dec("100.00")));  // the row's floor at 1.00 rows
  EXPECT_EQ(o.value_area->low, core::Price(dec("100.50")));   // never below the traded low
  EXPECT_EQ(o.value_area->high, core::Price(dec("100.50")));  // never above the traded high
  EXPECT_EQ(o.row_height, core::Price(dec("1.00")));

  // Factor 5 on keys -3 and 2: rows -1 and 0.
  VolumeProfile neg(core::Price(dec("0.25")));
  neg.add_print(print(0, "-0.75", 1, core::Aggressor::sell));
  neg.add_print(print(0, "0.50", 2, core::Aggressor::unknown));
  // Groups are floored as well: -3 / 5 gives -1, priced at -5 × 0.25 = -1.25. Cutting toward zero
  // would put both prints in row 0.
  const auto n = neg.summarize(5, 0.7);
  ASSERT_EQ(n.rows.size(), 2u);
  EXPECT_EQ(n.rows[0].price, core::Price(dec("-1.25")));
  EXPECT_EQ(n.rows[1].price, core::Price(dec("0.00")));
  EXPECT_EQ(n.rows[1].volume, core::Qty(core::ExactDecimal(2)));  // no side: in the volume only
  EXPECT_EQ(n.volume, core::Qty(core::ExactDecimal(3)));
  EXPECT_EQ(n.sell, core::Qty(core::ExactDecimal(1)));
  EXPECT_EQ(n.buy, core::Qty{});
  EXPECT_EQ(n.rows[0].price.scale(), 2u);

  // Halfway off the grid goes to the even key.
  VolumeProfile half(core::Price(dec("0.25")));
  // 100.125 / 0.25 = 400.5 goes down to 400, while 100.375 / 0.25 = 401.5 goes up to 402.
  EXPECT_EQ(half.key_of(core::Price(dec("100.125"))), 400);
  EXPECT_EQ(half.key_of(core::Price(dec("100.375"))), 402);
}

TEST(VolumeProfile, MergeAddsRowsAndWidensMinutes) {
  VolumeProfile a(core::Price(dec("1")));
  a.add_print(print(10 * kSecond, "100", 1));
  VolumeProfile b(core::Price(dec("1")));
  b.add_print(print(20 * kSecond, "104", 2, core::Aggressor::sell));
  b.add_print(print(5 * kMinute, "100", 1));
  VolumeProfile empty(core::Price(dec("1")));
  empty.merge(a);
  EXPECT_EQ(empty, a);
  a.merge(b);
  EXPECT_EQ(a.prints(), 3u);
  EXPECT_EQ(a.first_print(), 10 * kSecond);
  EXPECT_EQ(a.last_print(), 5 * kMinute);
  // Both profiles have prints in minute 0, at 100 and at 104, so the merged minute spans both. Row
  // 100 adds the buys 1 + 1, and the row span counts untraded keys too: 100 to 104 is 5.
  EXPECT_EQ(a.minutes().at(0), (std::pair<std::int64_t, std::int64_t>{100, 104}));
  EXPECT_EQ(a.rows().at(100).buy, core::Qty(core::ExactDecimal(2)));
  EXPECT_EQ(a.row_span(), 5u);
}

// A profile copied (or assigned) while it is built goes on apart from the one it came
// from: each one's later prints land in its own rows and minutes only. One price written
// at two scales is one row.
TEST(VolumeProfile, CopiesGoOnApartAndScalesMeetInOneRow) {
  VolumeProfile a(core::Price(dec("0.25")));
  a.add_print(print(10 * kSecond, "100.25", 1));
  a.add_print(print(11 * kSecond, "100.250", 2, core::Aggressor::sell));
  EXPECT_EQ(a.rows().size(), 1u);
  VolumeProfile copied = a;
  VolumeProfile assigned(core::Price(dec("0.25")));
  // This print at key 4 has to vanish with the assignment; if it stayed, minute 0 of `assigned`
  // would start at 4 and not at 401.
  assigned.add_print(print(0, "1", 1));
  assigned = a;
  a.add_print(print(12 * kSecond, "100.25", 4));
  copied.add_print(print(13 * kSecond, "100.25", 8));
  assigned.add_print(print(14 * kSecond, "101", 16));
  // 1 + 4 here and 1 + 8 in the copy: the sell of 2 is kept apart from the buys, and neither
  // profile sees the other's later print.
  EXPECT_EQ(a.rows().at(401).buy, core::Qty(core::ExactDecimal(5)));
  EXPECT_EQ(copied.rows().at(401).buy, core::Qty(core::ExactDecimal(9)));
  EXPECT_EQ(assigned.rows().at(401).buy, core::Qty(core::ExactDecimal(1)));
  EXPECT_EQ(assigned.rows().at(404).buy, core::Qty(core::ExactDecimal(16)));
  EXPECT_EQ(a.rows().size(), 1u);
  EXPECT_EQ(copied.rows().size(), 1u);
  EXPECT_EQ(assigned.minutes().at(0), (std::pair<std::int64_t, std::int64_t>{401, 404}));
  EXPECT_EQ(a.minutes().at(0), (std::pair<std::int64_t, std::int64_t>{401, 401}));
}

// ---------------------------------------------------------------- market profile

constexpr auto kCme = core::SessionCalendar::cme_equity_index;
// 00:00 UTC of a December 2026 day.
std::int64_t dec_day(int day) { return (1'796'083'200 + static_cast<std::int64_t>(day - 1) * 86'400) * kSecond; }

TEST(MarketProfile, LettersFromTheOpenOrTheSpanStart) {
  // Wednesday's session opens Tuesday 18:00 New York (23:00 UTC).
  const auto open = dec_day(15) + 23 * kHour;
  VolumeProfile p(core::Price(dec("1")));
  // One second before 30 minutes and exactly on it: a bracket's end already belongs to the next
  // letter.
  p.add_print(print(open + 29 * kMinute + 59 * kSecond, "100", 1));
  p.add_print(print(open + 30 * kMinute, "104", 1));
  const auto context = tpo_session_context(kCme, open, open + 3 * kHour, false);
  EXPECT_EQ(context.origins, (std::vector<std::int64_t>{open}));
  const auto brackets = tpo_brackets(p, context, 30);
  ASSERT_EQ(brackets.size(), 2u);
  EXPECT_EQ(brackets[0], (TpoBracket{open, 100, 100, 0}));
  EXPECT_EQ(brackets[1], (TpoBracket{open + 30 * kMinute, 104, 104, 1}));

  // A range from 10:07 counts from 10:07; a minute starting before it is in letter 0.
  const auto from = dec_day(16) + 15 * kHour + 7 * kMinute + 30 * kSecond;
  VolumeProfile r(core::Price(dec("1")));
  // This print's minute starts at 15:07:00, half a minute before the range, and is put in letter 0
  // rather than before the first. The second print's minute starts 30.5 minutes after `from`,
  // hence letter 1.
  r.add_print(print(from + 15 * kSecond, "100", 1));
  r.add_print(print(from + 31 * kMinute, "100", 1));
  const auto range = tpo_session_context(kCme, from, from + kHour, false);
  EXPECT_EQ(range.origins, (std::vector<std::int64_t>{from}));
  EXPECT_FALSE(range.initial_balance_start);  // the regular open is before the span
  const auto rb = tpo_brackets(r, range, 30);
  ASSERT_EQ(rb.size(), 2u);
  EXPECT_EQ(rb[0].letter, 0u);
  EXPECT_EQ(rb[0].start, from);
  EXPECT_EQ(rb[1].letter, 1u);

  // Two sessions of a week: the letter starts again at the second open.
  const auto second = dec_day(16) + 23 * kHour;
  VolumeProfile w(core::Price(dec("1")));
  // Two hours are four full brackets of 30 minutes, so this print has letter 4. Brackets without
  // prints are left out of the result but still use up their letters.
  w.add_print(print(open + 2 * kHour, "100", 1));
  w.add_print(print(second + kMinute, "100", 1));
  const auto week = tpo_session_context(kCme, open, second + 2 * kHour, false);
  const auto wb = tpo_brackets(w, week, 30);
  ASSERT_EQ(wb.size(), 2u);
  EXPECT_EQ(wb[0].letter, 4u);
  EXPECT_EQ(wb[1].letter, 0u);
  EXPECT_EQ(wb[1].start, second);
}

TEST(MarketProfile, CountsRowsOnceAndTheInitialBalance) {
  const auto open = dec_day(15) + 23 * kHour;
  const auto rth = dec_day(16) + 14 * kHour + 30 * kMinute;  // 09:30 New York
  VolumeProfile p(core::Price(dec("1")));
  p.add_print(print(rth + kMinute, "100", 1));
  p.add_print(print(rth + 2 * kMinute, "104", 5));
  p.add_print(print(rth + 2 * kMinute, "104", 5));
  const auto context = tpo_session_context(kCme, open, open + 23 * kHour, false);
  EXPECT_EQ(context.initial_balance_start, rth);
  // Marks are counted, not size: the repeated print at 104 adds nothing. Three rows with one mark
  // each set a target of 0.7 × 3 = 2.1, so both neighbours of 102 join the value area.
  const auto r = build_market_profile(p, context, 30, 2, 0.7);
  ASSERT_EQ(r.brackets.size(), 1u);
  // One bracket from 100 to 104 at factor 2 marks rows 50, 51 and 52 once each: the
  // middle row is the point of control.
  EXPECT_EQ(r.poc, core::Price(dec("102")));
  EXPECT_EQ(r.val, core::Price(dec("100")));
  EXPECT_EQ(r.vah, core::Price(dec("104")));
  EXPECT_EQ(r.ib_low, core::Price(dec("100")));
  EXPECT_EQ(r.ib_high, core::Price(dec("104")));
  EXPECT_EQ(tpo_output(r).ib_from, core::Timestamp{rth});

  // No prints in the first hour: no initial balance.
  VolumeProfile late(core::Price(dec("1")));
  late.add_print(print(rth + 2 * kHour, "100", 1));
  // The context still names 14:30 UTC as the start; the result drops it, since the one print comes
  // two hours later.
  const auto lr = build_market_profile(late, context, 30, 1, 0.7);
  EXPECT_FALSE(lr.initial_balance_start);
  EXPECT_FALSE(lr.ib_high);
  const auto empty = build_market_profile(VolumeProfile(core::Price(dec("1"))), context, 30, 1, 0.7);
  EXPECT_TRUE(empty.brackets.empty());
  EXPECT_FALSE(empty.poc);
}

// ---------------------------------------------------------------- the tool's checks

TEST(VolumeProfileInput, RefusalsAndTheirTexts) {
  const auto now = dec_day(16) + 15 * kHour;
  // Starts from an input that is accepted as it stands and lets `set` change it, so a refusal can
  // be traced to that change.
  const auto with = [](auto set) {
    GetVolumeProfileInput in;
    in.instrument = "NQ";
    set(in);
    return in;
  };
  // NaN is neither below 1 nor above 99, so a check that just looks for values outside the bounds
  // would let it pass.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    GetVolumeProfileInput input;
    const char* refusal;
  };
  const std::vector<Case> cases{
      {with([](auto& i) { i.value_area_percent = 99.5; }), "valueAreaPercent must be 1..=99"},
      {with([](auto& i) { i.value_area_percent = 0.5; }), "valueAreaPercent must be 1..=99"},
      {with([nan](auto& i) { i.value_area_percent = nan; }), "valueAreaPercent must be 1..=99"},
      {with([](auto& i) { i.value_area_percent = 68.2; }), nullptr},
      {with([](auto& i) { i.max_rows = 0; }), "maxRows must be 1..=500"},
      {with([](auto& i) { i.max_rows = 501; }), "maxRows must be 1..=500"},
      {with([](auto& i) { i.row_ticks = 100'001; }), "rowTicks must be 1..=100000"},
      {with([](auto& i) { i.tpo_minutes = 0; }), "tpoMinutes must be 1..=240"},
      {with([](auto& i) { i.tpo_minutes = 241; }), "tpoMinutes must be 1..=240"},
      {with([](auto& i) {
         i.mode = ProfileMode::week;
         i.period = ProfilePeriod::day;
       }),
       "mode week already names its period; drop period, or use mode composite to merge day periods"},
      {with([](auto& i) {
         i.mode = ProfileMode::week;
         i.period = ProfilePeriod::week;
       }),
       nullptr},
      {with([](auto& i) {
         i.mode = ProfileMode::range;
         i.period = ProfilePeriod::session;
       }),
       "period is for the period modes and composite; range takes from and to"},
      {with([](auto& i) { i.mode = ProfileMode::range; }), "range mode needs from"},
      {with([now](auto& i) {
         i.mode = ProfileMode::range;
         i.from = core::Timestamp{now + kHour};  // to is lowered to now
       }),
       "from must be before to"},
      {with([](auto& i) {
         // Two names for one setting are refused when they differ; the next case gives 2 for both
         // and is accepted.
         i.count = 2;
         i.sessions = 3;
       }),
       "count and sessions are one setting (sessions is its older name); give one"},
      {with([](auto& i) {
         i.count = 2;
         i.sessions = 2;
       }),
       nullptr},
      {with([](auto& i) { i.count = 0; }), "count must be 1 or more"},
      {with([](auto& i) { i.sessions = 0; }), "count must be 1 or more"},
      {with([](auto& i) { i.days_to_load = 0; }), "daysToLoad must be 1..=60"},
  };
  for (const auto& c : cases) {
    auto got = check_profile_input(c.input, now);
    if (!c.refusal) {
      EXPECT_TRUE(got) << got.error().message;
      continue;
    }
    ASSERT_FALSE(got) << c.refusal;
    EXPECT_EQ(got.error().code, host::ToolErrorCode::invalid_input);
    EXPECT_EQ(got.error().message, c.refusal);
  }
  auto defaults = check_profile_input(with([](auto&) {}), now);
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->count, 1u);
  EXPECT_EQ(defaults->period, ProfilePeriod::session);
  auto composite = check_profile_input(with([](auto& i) { i.mode = ProfileMode::composite; }), now);
  // Composite mode has a default of its own, 5 periods against the 1 above.
  EXPECT_EQ(composite->count, 5u);
  auto future = check_profile_input(with([now](auto& i) { i.to = core::Timestamp{now + kHour}; }), now);
  EXPECT_EQ(future->to, now);
  auto only_period = check_profile_input(with([](auto& i) { i.period = ProfilePeriod::week; }), now);
  // Giving a period alone leaves the mode at its default and changes just the span that mode
  // reads.
  EXPECT_EQ(only_period->mode, ProfileMode::session);
  EXPECT_EQ(only_period->period, ProfilePeriod::week);
}

TEST(VolumeProfileComposite, KeepsTradedPeriodsAndTheNewest) {
  using R = PeriodRead;
  struct Case {
    const char* what;
    std::vector<PeriodRead> newest_first;
    std::vector<std::size_t> kept;
  };
  const std::vector<Case> cases{
      {"five weeks, the last three traded", {R{5, false}, R{7, false}, R{2, false}, R{0, false}, R{0, false}},
       {0, 1, 2}},
      {"an empty week in the middle", {R{5, false}, R{0, false}, R{2, false}, R{0, false}}, {0, 2}},
      {"an empty week still filling", {R{5, false}, R{0, true}, R{0, false}}, {0, 1}},
      {"even the newest empty", {R{0, false}, R{0, false}}, {0}},
      {"no periods", {}, {}},
  };
  // The result holds indexes into the list as given, newest first. A period without prints is
  // dropped unless it is still filling, and index 0 is kept even when empty, so a list with
  // periods gives at least one.
  for (const auto& c : cases) EXPECT_EQ(composite_kept(c.newest_first), c.kept) << c.what;
}

}  // namespace
}  // namespace corvane::market
