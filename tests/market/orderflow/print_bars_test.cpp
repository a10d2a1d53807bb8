// The print-bar builder, kind by kind (tick, range, volume, delta, renko), with its
// session starts, buy volume and flow summaries, and the tool's input checks.
#include "market/orderflow/print_bars.hpp"

#include <gtest/gtest.h>

#include "market/orderflow/print_bars_tool.hpp"

namespace corvane::market {
namespace {

// Pushes single prints into a PrintBarBuilder and looks at which bars are finished and which one
// is still forming. The prints come from a helper that defaults to size 1 and a buyer, so a test
// spells out just what matters to it, and times mostly step by a nanosecond from one fixed
// instant. The last test covers the tool's input checks, which refuse a bad size before they look
// at the sessions.
constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kT = 1'797'433'200 * kSecond;  // Wednesday 2026-12-16 15:00 UTC
constexpr std::int64_t kDay = 86'400 * kSecond;
constexpr auto kBuy = core::Aggressor::buy;
constexpr auto kSell = core::Aggressor::sell;
constexpr auto kUnknown = core::Aggressor::unknown;

core::ExactDecimal dec(const char* text) { return *core::parse_decimal_text(text); }

core::Print print(std::int64_t t, const char* price, std::int64_t size = 1, core::Aggressor side = kBuy) {
  core::Print p;
  p.time = t;
  p.price = core::Price(dec(price));
  p.size = core::Qty(core::ExactDecimal(size));
  p.aggressor = side;
  return p;
}

// `size` is counted in the unit of the kind: prints for tick bars, price ticks for range and renko
// bars (10 of 0.25 make 2.50), traded size for volume bars, net signed size for delta bars.
PrintBarBuilder builder(core::PrintBarsKind kind, std::uint32_t size, const char* tick = "0.25") {
  return PrintBarBuilder(core::PrintBars{kind, size}, core::Price(dec(tick)), core::SessionCalendar::cme_equity_index);
}

TEST(PrintBarBuilder, TickBarsAndTheSessionStart) {
  auto b = builder(core::PrintBarsKind::tick, 3);
  for (int i = 0; i < 7; ++i) b.push(print(kT + i, "100"));
  // Prints 1 to 3 and 4 to 6 fill two bars; the seventh is left forming.
  EXPECT_EQ(b.finished().size(), 2u);
  ASSERT_TRUE(b.forming());
  EXPECT_EQ(b.forming()->volume, core::Qty(core::ExactDecimal(1)));
  // A new trade date closes the short bar and opens one on its first print.
  b.push(print(kT + kDay, "101"));
  EXPECT_EQ(b.finished().size(), 3u);
  EXPECT_EQ(b.finished().back().volume, core::Qty(core::ExactDecimal(1)));
  EXPECT_EQ(b.forming()->t, kT + kDay);
}

TEST(PrintBarBuilder, RangeVolumeAndDeltaBars) {
  auto range = builder(core::PrintBarsKind::range, 10);
  range.push(print(kT, "100.00"));
  range.push(print(kT + 1, "102.50"));  // exactly 2.50: stays
  EXPECT_TRUE(range.finished().empty());
  // Taking this print in would stretch the bar to 2.75, over the 2.50 allowed, so it closes the
  // bar without entering it and opens the next.
  range.push(print(kT + 2, "102.75"));
  ASSERT_EQ(range.finished().size(), 1u);
  EXPECT_EQ(range.finished()[0].high, core::Price(dec("102.50")));
  const auto& next = *range.forming();
  EXPECT_EQ(next.open, core::Price(dec("102.75")));
  EXPECT_EQ(next.low, core::Price(dec("102.75")));

  auto volume = builder(core::PrintBarsKind::volume, 10);
  for (const int size : {4, 4}) volume.push(print(kT, "100", size));
  EXPECT_TRUE(volume.finished().empty());
  // 8 + 5 passes 10: the closing print stays whole in its bar, which ends at 13, and nothing is
  // carried into a new one.
  volume.push(print(kT + 1, "100", 5));
  ASSERT_EQ(volume.finished().size(), 1u);
  EXPECT_EQ(volume.finished()[0].volume, core::Qty(core::ExactDecimal(13)));
  EXPECT_FALSE(volume.forming());

  auto delta = builder(core::PrintBarsKind::delta, 300);
  delta.push(print(kT, "100", 120, kSell));
  delta.push(print(kT + 1, "100", 1'000, kUnknown));  // volume only
  EXPECT_TRUE(delta.finished().empty());
  EXPECT_EQ(delta.forming()->flow.delta, -120);
  // -120 - 200 = -320 reaches 300 in size, as the sign does not matter. The unknown 1,000 counts
  // in the bar's volume but not in the flow's, and delta_high stays at its start of 0.
  delta.push(print(kT + 2, "100", 200, kSell));
  ASSERT_EQ(delta.finished().size(), 1u);
  const auto& bar = delta.finished()[0];
  EXPECT_EQ(bar.volume, core::Qty(core::ExactDecimal(1'320)));
  EXPECT_EQ(bar.buy_volume, core::Qty{});  // present, 0 on a bar of sellers
  EXPECT_EQ(bar.flow.volume, 320);
  EXPECT_EQ(bar.flow.delta_low, -320);
  EXPECT_EQ(bar.flow.delta_high, 0);

  auto unknown = builder(core::PrintBarsKind::tick, 5);
  unknown.push(print(kT, "100", 3, kUnknown));
  EXPECT_EQ(unknown.forming()->flow, FlowSummary{});
  EXPECT_EQ(unknown.forming()->buy_volume, core::Qty{});
}

TEST(PrintBarBuilder, RenkoBricksJumpsAndThresholds) {
  auto b = builder(core::PrintBarsKind::renko, 10);  // box 2.50
  b.push(print(kT, "100.00"));
  b.push(print(kT + 1, "102.25"));
  b.push(print(kT + 2, "97.75"));
  EXPECT_TRUE(b.finished().empty());
  // Passes 102.50 and 105.00 but not 107.50, so two bricks close at once. The first takes all the
  // volume so far, 1 + 1 + 1 + 2; the second gets 0 and a time at least a millisecond later.
  b.push(print(kT + 3, "106.00", 2));
  ASSERT_EQ(b.finished().size(), 2u);
  const auto& first = b.finished()[0];
  const auto& second = b.finished()[1];
  EXPECT_EQ(first.open, core::Price(dec("100.00")));
  EXPECT_EQ(first.close, core::Price(dec("102.50")));
  EXPECT_EQ(first.low, core::Price(dec("100.00")));  // the body alone
  EXPECT_EQ(first.volume, core::Qty(core::ExactDecimal(5)));
  EXPECT_EQ(second.open, core::Price(dec("102.50")));
  EXPECT_EQ(second.close, core::Price(dec("105.00")));
  EXPECT_EQ(second.volume, core::Qty{});
  EXPECT_GE(second.t, first.t + 1'000'000);
  EXPECT_FALSE(b.forming());
  // The forming brick runs from the last close.
  b.push(print(kT + 4, "104.00"));
  EXPECT_EQ(b.forming()->open, core::Price(dec("105.00")));
  EXPECT_EQ(b.forming()->high, core::Price(dec("105.00")));
  EXPECT_EQ(b.forming()->low, core::Price(dec("104.00")));
  b.push(print(kT + 5, "107.25"));
  b.push(print(kT + 6, "100.25"));
  EXPECT_EQ(b.finished().size(), 2u);  // 107.50 up, 100.00 down
  // A turn takes two boxes from the last close of 105.00: the new brick starts at the last one's
  // open, 102.50, and ends a box lower.
  b.push(print(kT + 7, "100.00"));
  ASSERT_EQ(b.finished().size(), 3u);
  EXPECT_EQ(b.finished()[2].open, core::Price(dec("102.50")));
  EXPECT_EQ(b.finished()[2].close, core::Price(dec("100.00")));
  // A new trade date does not cut a brick.
  b.push(print(kT + kDay, "99.00"));
  // The next brick down would close at 97.50, which 99.00 does not reach.
  EXPECT_EQ(b.finished().size(), 3u);
}

TEST(PrintBarsInput, SizeBeforeSessions) {
  struct Case {
    std::uint32_t size;
    std::optional<std::uint32_t> sessions;
    const char* refusal;
  };
  for (const auto& c : {Case{0, 9, "size must be 1..=100000"}, Case{100'001, std::nullopt, "size must be 1..=100000"},
                        Case{3, 6, "sessions must be 1..=5"}, Case{3, 0, "sessions must be 1..=5"},
                        Case{3, std::nullopt, nullptr}, Case{100'000, 5, nullptr}}) {
    GetPrintBarsInput in{"NQ", core::PrintBars{core::PrintBarsKind::tick, c.size}, c.sessions};
    auto got = check_print_bars_input(in);
    if (!c.refusal) {
      ASSERT_TRUE(got);
      // Success carries the number of sessions to use, 2 when none was given.
      EXPECT_EQ(*got, c.sessions.value_or(2));
      continue;
    }
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, host::ToolErrorCode::invalid_input);
    EXPECT_EQ(got.error().message, c.refusal);
  }
}

}  // namespace
}  // namespace corvane::market
