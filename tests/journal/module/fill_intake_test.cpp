// The stop and target a connection's fill takes from its order's bracket.
#include <gtest/gtest.h>

#include "journal/module/fill_intake.hpp"
#include "journal/journal_fills_fixture.hpp"

namespace corvane::journal {
namespace {

using testing::dec;

// Checks which stop and target prices `planned_levels` takes from an order's bracket for a fill.
// `bracketed` builds orders with distances of 8 and 16 ticks, plus an average fill price and a
// written stop where given, and the table runs them with a tick of 0.25 or none. At that tick the
// distances are 2.00 and 4.00, so a buy filled at 100.00 expects 98.00 and 104.00.
core::Order bracketed(core::Side side, std::optional<std::string_view> avg, std::optional<std::string_view> stop) {
  core::Order o;
  o.request.side = side;
  core::Bracket b;
  b.stop_ticks = 8;
  b.target_ticks = 16;
  if (stop) b.stop_loss = core::Price(dec(*stop));
  o.request.bracket = b;
  if (avg) o.avg_fill_price = core::Price(dec(*avg));
  return o;
}

TEST(FillIntake, PlannedLevelsFromTheBracket) {
  const std::optional<core::ExactDecimal> tick = dec("0.25");
  struct Case {
    const char* name;
    core::Order order;
    std::optional<core::ExactDecimal> tick;
    std::optional<std::string_view> stop, target;
  };
  const Case cases[] = {
      {"a buy from its fill", bracketed(core::Side::buy, std::nullopt, std::nullopt), tick, "98.00", "104.00"},
      {"a buy from its average fill", bracketed(core::Side::buy, "100.25", std::nullopt), tick, "98.25", "104.25"},
      {"a written stop wins", bracketed(core::Side::buy, std::nullopt, "97.50"), tick, "97.50", "104.00"},
      {"a sell mirrored", bracketed(core::Side::sell, std::nullopt, std::nullopt), tick, "102.00", "96.00"},
      {"no spec: written prices only", bracketed(core::Side::buy, std::nullopt, "97.50"), std::nullopt, "97.50",
       std::nullopt},
      {"no bracket", core::Order{}, tick, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // The fill price stays at 100.00 throughout, which shows that the average price wins as the
    // base: 100.25 - 2.00 = 98.25.
    const PlannedLevels levels = planned_levels(c.order, core::Price(dec("100.00")), c.tick);
    EXPECT_EQ(levels.stop.has_value(), c.stop.has_value()) << c.name;
    EXPECT_EQ(levels.target.has_value(), c.target.has_value()) << c.name;
    // Presence is compared above; the guard keeps a mismatch from dereferencing an empty optional,
    // so the remaining cases still run.
    if (c.stop && levels.stop) { EXPECT_EQ(*levels.stop, dec(*c.stop)) << c.name; }
    if (c.target && levels.target) { EXPECT_EQ(*levels.target, dec(*c.target)) << c.name; }
  }
}

}  // namespace
}  // namespace corvane::journal
