// The check of a study's level input names and daily window.
#include "research/levels/input_names.hpp"

#include <gtest/gtest.h>

namespace corvane::research {
namespace {

// Checks the screening of a study's level names and its daily time window, which gives the first
// refusal as text or nothing when all is well. Names are checked before the window. Rows with
// several faults at once show which check comes first.
const core::Timeframe k5m{5, core::TimeUnit::minutes};

TEST(LevelInputNames, InitialBalanceLinesAndVendorLevelsAreCheckedInOrder) {
  // The text starts with a space because the name, exactly as it was typed, is put in front of it.
  const std::string ib_refusal =
      " is not an initial balance line; use corvane.ib. with one of high, low, mid, high50, low50, high100, low100";
  struct Row {
    std::vector<std::string> names;
    std::optional<std::string> refusal;
  };
  // Case and outer spaces do not matter for accepting a name, but a refusal quotes it unchanged,
  // as with " corvane.ib.top". In the list with two bad names, only the first, gamma, is reported.
  const std::vector<Row> rows = {
      {{}, std::nullopt},
      {{"corvane.ib.high", " CORVANE.IB.Low100 ", "acme.zero_gamma", "acme.state.major_long_gamma@NDX"}, std::nullopt},
      {{"corvane.ib."}, "corvane.ib." + ib_refusal},
      {{" corvane.ib.top"}, " corvane.ib.top" + ib_refusal},
      {{"acme.zero_gamma", "gamma", "corvane.ib.top"},
       "gamma is not a level name: write vendor.level (acme.major_long_gamma) or vendor.package.level "
       "(acme.state.major_long_gamma)"},
      {{"acme.zero_gamma@"}, "acme.zero_gamma@: nothing after @"},
  };
  for (const Row& row : rows) EXPECT_EQ(check_level_inputs(row.names, std::nullopt, k5m), row.refusal);
}

TEST(LevelInputNames, TheWindowResolvesAfterTheNamesAndNeedsIntradayBars) {
  struct Row {
    TimeWindow window;
    core::Timeframe tf;
    std::optional<std::string> refusal;
  };
  const core::Timeframe daily{1, core::TimeUnit::sessions};
  // The start is checked first, then the end, their order and the time zone: 20:00 to 02:00 in
  // "Nowhere" is refused for its order. An hour may have one digit, 24:00 is no valid time, and an
  // equal start and end count as ending too early. Zone names are case-sensitive.
  const std::vector<Row> rows = {
      {{"9:30", "11:30", std::nullopt}, k5m, std::nullopt},
      {{"09:30", "11:30", "Europe/London"}, k5m, std::nullopt},
      {{"9h30", "11:30", std::nullopt}, k5m, "window start 9h30 is not HH:MM"},
      {{"9h30", "bad", "Nowhere"}, k5m, "window start 9h30 is not HH:MM"},
      {{"09:30", "24:00", std::nullopt}, k5m, "window end 24:00 is not HH:MM"},
      {{"20:00", "02:00", "Nowhere"}, k5m, "the window ends before it starts (one crossing midnight is not supported)"},
      {{"10:00", "10:00", std::nullopt}, k5m, "the window ends before it starts (one crossing midnight is not supported)"},
      {{"09:30", "11:30", "america/new_york"}, k5m, "america/new_york is not an IANA time zone"},
      {{"09:30", "11:30", std::nullopt}, daily, "a time-of-day window needs intraday bars, not 1D"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(check_level_inputs({}, row.window, row.tf), row.refusal) << row.window.start << "-" << row.window.end;
  // Name, window and bar size are all wrong here, and the text begins with the bad name, so names
  // are checked first.
  EXPECT_EQ(check_level_inputs(std::vector<std::string>{"bad"}, TimeWindow{"x", "y", std::nullopt}, daily)->substr(0, 3),
            "bad");
}

}  // namespace
}  // namespace corvane::research
