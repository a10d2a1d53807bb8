// Initial-balance levels over scripted one-minute bars: which session's window, the
// forming and dated labels, the values with their exact halves, and the cases that give
// no levels at all; the concept level records' keys, labels and source block.
#include "concepts/initial_balance.hpp"

#include <gtest/gtest.h>

#include "concepts/concept_levels.hpp"
#include "core/calendar.hpp"
#include "core/json/json.hpp"
#include "support/io_loop.hpp"

namespace corvane::concepts {
namespace {

using core::ExactDecimal;
// Timestamps here are nanoseconds, so minute offsets can be added straight to kOpen.
constexpr std::int64_t kMinute = 60'000'000'000;
// Wednesday 2026-12-16 14:30 UTC: the regular open (09:30 New York).
constexpr std::int64_t kOpen = 1'797'431'400'000'000'000;
constexpr auto kCal = core::SessionCalendar::cme_equity_index;

// Unwraps the parse result with no check, so the text has to be a valid decimal literal.
ExactDecimal d(const char* text) { return *core::parse_decimal_text(text); }

// Open and close both sit on the low, which leaves the high and the low as the only values a test
// has to choose.
core::Bar bar(std::int64_t t, const char* high, const char* low) {
  core::Bar b;
  b.t = core::Timestamp{t};
  b.h = d(high);
  b.l = d(low);
  b.o = b.c = b.l;
  return b;
}

// Bars of every minute of [from, from + n minutes), highs climbing a quarter a minute.
std::vector<core::Bar> minutes_from(std::int64_t from, int n) {
  std::vector<core::Bar> out;
  for (int i = 0; i < n; ++i) {
    // Scaled integers keep the climb exact: 25 * i with two decimals is a quarter per step, so bar
    // 0 tops at 21010.00, bar 9 at 21012.25 and bar 29 at 21017.25. The highest bar is thus the
    // last one counted, and a window off by one minute shows up as a wrong high.
    const auto high = ExactDecimal(21010).checked_add(ExactDecimal::from_scaled(25 * i, 2)).value();
    auto b = bar(from + i * kMinute, "0", "21000");
    b.h = high;
    out.push_back(b);
  }
  return out;
}

// The levels one computation gave and the range it asked for; asked stays empty when the read was
// not called.
struct Run {
  std::vector<core::Level> levels;
  std::optional<std::pair<std::int64_t, std::int64_t>> asked;
};

// Runs compute_initial_balance to its end on a fresh io_context with a scripted read. The read
// hands back all the given bars, whatever range was asked for, so leaving out bars outside the
// window or after now is up to the code under test.
Run run(std::int64_t now, std::vector<core::Bar> bars, bool fail = false, std::uint32_t minutes = 30,
        core::SessionCalendar calendar = kCal) {
  boost::asio::io_context io;
  Run out;
  // The lambda holds out, bars and fail by reference, so the task has to finish inside this frame;
  // run_task returning its result ensures that.
  MinuteBarRead read = [&](core::Timestamp from, core::Timestamp to,
                           std::uint32_t) -> boost::asio::awaitable<std::optional<std::vector<core::Bar>>> {
    out.asked = std::pair{from.ns, to.ns};
    // A failed read is nullopt, as distinct from an empty vector, which is a read that found no
    // bars.
    if (fail) co_return std::nullopt;
    co_return bars;
  };
  const auto id = *core::InstrumentId::parse("NQZ6.CME");
  out.levels = testing::run_task(io, compute_initial_balance(id, calendar, core::Timestamp{now}, minutes, read));
  return out;
}

TEST(InitialBalance, WindowsLabelsAndValues) {
  struct Case {
    const char* name;
    std::int64_t now;
    std::vector<core::Bar> bars;
    std::uint32_t minutes;
    const char* high_label;  // nullptr: no levels
    const char* high;
    // Expected on all seven levels: now while the window is forming, the window's end once it is
    // complete.
    std::int64_t as_of;
  };
  // A plain 24 hours lands on the same New York hour because the clocks do not change between
  // these two days.
  const auto tuesday_open = kOpen - 24 * 60 * kMinute;
  // The first three scripts run past the part that counts. Ten minutes in, bars 0 to 9 count, so
  // the high is 21010 + 9 * 0.25 = 21012.25; at the window's end bar 30, at 21017.50, is left out;
  // at 45 of 60 minutes bar 44 gives 21021.00. In the last row the five bars end with the one at
  // 09:29, just short of the window.
  const std::vector<Case> cases = {
      {"ten minutes in: forming", kOpen + 10 * kMinute, minutes_from(kOpen, 30), 30,
       "IB high (forming, 10 of 30 min)", "21012.25", kOpen + 10 * kMinute},
      {"at the window's end: complete", kOpen + 30 * kMinute, minutes_from(kOpen, 31), 30, "IB high", "21017.25",
       kOpen + 30 * kMinute},
      {"sixty minutes", kOpen + 45 * kMinute, minutes_from(kOpen, 61), 60, "IB high (forming, 45 of 60 min)",
       "21021.00", kOpen + 45 * kMinute},
      {"before today's open: yesterday's, dated", kOpen - 60 * kMinute, minutes_from(tuesday_open, 30), 30,
       "IB high (Tue 15 Dec)", "21017.25", tuesday_open + 30 * kMinute},
      {"a window without bars", kOpen + 40 * kMinute, {}, 30, nullptr, "", 0},
      {"only bars before the window", kOpen + 40 * kMinute, minutes_from(kOpen - 5 * kMinute, 5), 30, nullptr, "", 0},
  };
  for (const auto& c : cases) {
    const auto r = run(c.now, c.bars, false, c.minutes);
    if (!c.high_label) {
      EXPECT_TRUE(r.levels.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(r.levels.size(), 7u) << c.name;
    EXPECT_EQ(r.levels[0].label, c.high_label) << c.name;
    EXPECT_EQ(r.levels[0].price, d(c.high)) << c.name;
    EXPECT_EQ(r.levels[0].source.as_of.ns, c.as_of) << c.name;
    for (const auto& l : r.levels) EXPECT_EQ(l.source.as_of.ns, c.as_of) << c.name << " " << l.key;
  }
  // The read asks for the whole window from the regular open, whatever the hour.
  const auto asked = run(kOpen + 10 * kMinute, minutes_from(kOpen, 30)).asked;
  // Ten minutes in, the end asked for is still the open plus 30 minutes, not now.
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->first, kOpen);
  EXPECT_EQ(asked->second, kOpen + 30 * kMinute);
  // A failed read, a market without regular hours, and no session opened yet: nothing.
  EXPECT_TRUE(run(kOpen + 40 * kMinute, minutes_from(kOpen, 30), true).levels.empty());
  EXPECT_TRUE(run(kOpen + 40 * kMinute, minutes_from(kOpen, 30), false, 30, core::SessionCalendar::crypto24x7)
                  .levels.empty());
}

TEST(InitialBalance, SevenLevelsInOrderWithExactHalves) {
  core::RangeOfBars ib;
  ib.high = d("21020.25");
  ib.low = d("21000.00");
  ib.start = core::Timestamp{kOpen};
  // With as_of equal to the end the window is complete, so the expected labels carry no forming
  // note.
  ib.end = ib.as_of = core::Timestamp{kOpen + 30 * kMinute};
  ib.minutes = 30;
  ib.trade_date = core::CalendarDate(2026, 12, 16);
  const auto id = *core::InstrumentId::parse("NQZ6.CME");
  // Giving the range's own trade date as the third argument keeps the date out of the labels.
  const auto levels = initial_balance_levels(id, ib, ib.trade_date);
  struct Row {
    const char* key;
    const char* label;
    const char* short_label;
    const char* price;
  };
  // The range is 20.25 and its half 10.125, so the mid is 21010.125, the 50% levels are 21020.25 +
  // 10.125 and 21000 - 10.125, and the 100% levels lie a full 20.25 outside. The third decimal
  // must survive, hence no rounding to the quarter. The minus is U+2212 in UTF-8; its literal is
  // split before "50" because a hex escape would swallow the digits after it.
  const Row rows[] = {
      {"corvane.ib.high", "IB high", "IBH", "21020.25"},
      {"corvane.ib.low", "IB low", "IBL", "21000.00"},
      {"corvane.ib.mid", "IB mid", "IBM", "21010.125"},
      {"corvane.ib.high50", "IB +50%", "IB+50", "21030.375"},
      {"corvane.ib.low50", "IB \xE2\x88\x92" "50%", "IB\xE2\x88\x92" "50", "20989.875"},
      {"corvane.ib.high100", "IB +100%", "IB+100", "21040.50"},
      {"corvane.ib.low100", "IB \xE2\x88\x92" "100%", "IB\xE2\x88\x92" "100", "20979.75"},
  };
  ASSERT_EQ(levels.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    const auto& l = levels[i];
    EXPECT_EQ(l.key, rows[i].key);
    EXPECT_EQ(l.label, rows[i].label) << l.key;
    EXPECT_EQ(l.short_tag, rows[i].short_label) << l.key;
    EXPECT_EQ(l.price, d(rows[i].price)) << l.key;
    EXPECT_EQ(l.group, "ib");
    // "corvane.ib." is 11 characters, so the source field is the bare tail of the key, such as
    // "high50".
    EXPECT_EQ(l.source.field, l.key.substr(11));
    EXPECT_EQ(l.source.vendor, "Corvane");
    EXPECT_EQ(l.source.package, "Concepts");
    EXPECT_EQ(l.source.basis, "NQZ6");
    EXPECT_FALSE(l.unavailable_reason || l.native_price || l.concept_annotation || l.source.endpoint ||
                 l.source.conversion);
  }
  // Sizes are in bytes: seven visible characters, with the minus sign taking three bytes, make 9.
  // The plus sign of the next check is a single byte.
  EXPECT_EQ(levels[4].label.size(), 9u);
  EXPECT_EQ(levels[3].short_tag->size(), 5u);

  // A single-price window: all seven at that price.
  ib.low = ib.high;
  // With a range of zero the offsets vanish, and the levels are still all produced rather than
  // dropped.
  for (const auto& l : initial_balance_levels(id, ib, ib.trade_date)) EXPECT_EQ(l.price, ib.high) << l.key;
}

TEST(ConceptLevels, ProfileRecordsAndInputs) {
  std::vector<core::Level> out;
  const ProfileLevelValue values[] = {{"val", "VAL", d("21000.25")}};
  // The "c" goes in front of both the key's tail and the short tag, while the two label texts wrap
  // the "VAL" of the value, spaces included.
  fill_concept_level(out, *core::InstrumentId::parse("NQ"), "c", "Composite ", " (5 sessions) (recorded part)",
                     core::Timestamp{7}, values);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].key, "corvane.concepts.cval");
  EXPECT_EQ(out[0].label, "Composite VAL (5 sessions) (recorded part)");
  EXPECT_EQ(out[0].short_tag, "cVAL");
  EXPECT_EQ(out[0].source.field, "cval");
  EXPECT_EQ(out[0].source.basis, "NQ");
  EXPECT_EQ(out[0].group, "vp");

  namespace json = core::json;
  const auto parse = [](const char* text) { return *json::parse(text); };
  // An unknown key is tolerated by InstrumentParams but refused by GetConceptLevelsInput.
  EXPECT_TRUE(json::from_value<InstrumentParams>(parse(R"({"instrument":"NQ","extra":1})")));
  EXPECT_FALSE(json::from_value<GetConceptLevelsInput>(parse(R"({"instrument":"NQ","extra":1})")));
  // Both types take their fields by position from an array as well as by name from an object.
  for (const char* text : {R"(["NQ"])", R"({"instrument":"NQ"})"}) {
    EXPECT_EQ(json::from_value<GetConceptLevelsInput>(parse(text))->instrument, "NQ") << text;
    EXPECT_EQ(json::from_value<InstrumentParams>(parse(text))->instrument, "NQ") << text;
  }
  const auto empty = json::from_value<GetConceptLevelsInput>(parse("[]"));
  ASSERT_FALSE(empty);
  EXPECT_NE(empty.error().to_string().find("struct GetConceptLevelsInput with 1 element"), std::string::npos)
      << empty.error().to_string();
  // A surplus array element is an error even for the type that lets an unknown object key pass.
  EXPECT_FALSE(json::from_value<InstrumentParams>(parse(R"(["NQ","ES"])")));
}

}  // namespace
}  // namespace corvane::concepts
