// The replay tools' own rules: which saved day an open picks, what a runtime
// without saved prints answers, the speed bounds and the ids they take.
#include "market/module/replay_tools.hpp"

#include <gtest/gtest.h>

#include "host/invoker.hpp"
#include "support/io_loop.hpp"

namespace corvane::market {
namespace {

using core::CalendarDate;
const CalendarDate kTue(2026, 12, 15), kWed(2026, 12, 16);

// The id is dereferenced without a check, so it must parse or the test itself has undefined
// behaviour. Every saved day gets the same stamps 0 and 1, which leaves the date and the print
// count as what tells two days apart.
SavedContractDays contract(const char* id, const char* source, std::vector<std::pair<CalendarDate, std::uint64_t>> days) {
  SavedContractDays c{*core::InstrumentId::parse(id), source, {}};
  for (auto [date, prints] : days) c.days.push_back({date, core::Timestamp{0}, core::Timestamp{1}, prints});
  return c;
}

TEST(PickFullestSavedDay, MostPrintsWinsAndATieGoesToTheLastListed) {
  const std::vector<SavedContractDays> listed{
      contract("NQZ6.CME", "a", {{kTue, 50}, {kWed, 10}}),
      contract("NQZ6.CME", "b", {{kTue, 70}}),
      contract("NQZ6.CME", "c", {{kTue, 70}}),
      contract("NQZ6.CMX", "d", {{kTue, 900}}),
      contract("ESZ6.CME", "e", {{kTue, 999}}),
  };
  struct Case {
    const char* name;
    std::string instrument;
    std::optional<std::string> source;
    CalendarDate date;
    // First the position in `listed`, then the position in that contract's `days`. Wednesday on
    // "a" is {0, 1} because its 10 prints sit second in the list, behind Tuesday's 50.
    std::optional<std::pair<std::size_t, std::size_t>> want;
  } cases[] = {
      {"the symbol matches every venue", " nqz6 ", std::nullopt, kTue, std::pair<std::size_t, std::size_t>{3, 0}},
      {"a tie goes to the last", "NQZ6.CME", std::nullopt, kTue, std::pair<std::size_t, std::size_t>{2, 0}},
      {"one source", "nqz6.cme", "a", kTue, std::pair<std::size_t, std::size_t>{0, 0}},
      {"another date", "NQZ6", std::nullopt, kWed, std::pair<std::size_t, std::size_t>{0, 1}},
      {"the root names its contracts", "NQ", std::nullopt, kTue, std::pair<std::size_t, std::size_t>{3, 0}},
      {"a source that saved none", "NQZ6", "z", kTue, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pick_fullest_saved_day(listed, c.instrument, c.source, c.date), c.want) << c.name;
}

TEST(PickFullestSavedDay, EverySpellingTheOrderRoadTakesNamesTheSavedContract) {
  const std::vector<SavedContractDays> listed{contract("NQZ6.CME-RITHMIC", "rithmic-1", {{kTue, 5}})};
  const std::pair<std::size_t, std::size_t> it{0, 0};
  for (const char* text : {"NQZ6.CME", "NQZ6.CME-RITHMIC", "nqz6", " nqz6.cme ", "NQ"})
    EXPECT_EQ(pick_fullest_saved_day(listed, text, std::nullopt, kTue), it) << text;
  // Near misses: another venue, another contract of the same root, another root, a root that
  // merely ends in NQ, and a venue on its own. A match by substring would wrongly accept some of
  // these.
  for (const char* text : {"NQZ6.CBOT", "NQH7.CME", "ES", "MNQ", "CME"})
    EXPECT_EQ(pick_fullest_saved_day(listed, text, std::nullopt, kTue), std::nullopt) << text;
}

class ReplayToolsTest : public ::testing::Test {
 protected:
  // `H::Input` cannot be deduced, so callers can pass a bare braced list and the handler's type
  // alone decides what it fills. The task is run to its end on `io_` before the result is
  // returned.
  template <class H>
  host::ToolResult<typename H::Output> call(const H& handler, typename H::Input input) {
    return testing::run_task(io_, handler.run(std::move(input), ctx_));
  }
  boost::asio::io_context io_;
  host::ToolContext ctx_;
  // This handle never gets a registry, while `handle_` below holds one built without its stores.
  // The two tell "no registry at all" from "a registry with nothing open".
  std::shared_ptr<ReplaysHandle> none_ = std::make_shared<ReplaysHandle>();
  std::shared_ptr<ReplaysHandle> handle_ = [] {
    auto h = std::make_shared<ReplaysHandle>();
    h->set(std::make_shared<Replays>(nullptr, nullptr, std::make_shared<async::FakeClock>(), nullptr));
    return h;
  }();
};

TEST_F(ReplayToolsTest, WithoutSavedPrintsEveryToolIsUnavailable) {
  // A failed ASSERT leaves just this lambda, so the tools after it are still checked.
  const auto check = [](const auto& result) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, host::ToolErrorCode::unavailable);
    EXPECT_TRUE(result.error().retryable);
    EXPECT_EQ(result.error().message, "this runtime keeps no saved trades");
  };
  check(call(GetReplaysHandler(none_), {}));
  check(call(CloseReplayHandler(none_), {"NQZ6-R1.CME"}));
  check(call(ControlReplayHandler(none_), {"NQZ6-R1.CME", true, std::nullopt, std::nullopt}));
  check(call(ListReplayDaysHandler(none_), {}));
  check(call(OpenReplayHandler(none_), {"NQZ6", std::nullopt, kTue, std::nullopt, std::nullopt, std::nullopt}));
  // A registry with no tick store behind it lists nothing either.
  check(call(ListReplayDaysHandler(handle_), {}));
}

TEST_F(ReplayToolsTest, SpeedsAndIdsAreCheckedFirst) {
  for (std::uint32_t speed : {0u, 601u}) {
    // The handle is empty, so a speed checked after the registry lookup would give `unavailable`
    // here. Getting `invalid_input` for 0 and 601, one step outside each bound, shows that the
    // check comes first.
    auto opened = call(OpenReplayHandler(none_), {"NQZ6", std::nullopt, kTue, std::nullopt, speed, std::nullopt});
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().code, host::ToolErrorCode::invalid_input);
    EXPECT_EQ(opened.error().message, "speed must be 1..=600");
    auto controlled = call(ControlReplayHandler(none_), {"NQZ6-R1.CME", std::nullopt, speed, std::nullopt});
    EXPECT_EQ(controlled.error().message, "speed must be 1..=600");
  }
  auto bad = call(CloseReplayHandler(handle_), {"NQ Z6"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, host::ToolErrorCode::invalid_input);
  EXPECT_EQ(bad.error().message, "invalid instrument id \"NQ Z6\": expected SYMBOL or SYMBOL.VENUE using A-Z 0-9 - _ /");
  // Closing an id that has no open replay succeeds and reports `closed` as false, whereas asking
  // for the same id below is a `not_found` error that spells it in upper case.
  auto closed = call(CloseReplayHandler(handle_), {"nqz6-r1.cme"});
  ASSERT_TRUE(closed);
  EXPECT_FALSE(closed->closed);
  auto unknown = call(GetReplaysHandler(handle_), {"nqz6-r1.cme"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, host::ToolErrorCode::not_found);
  EXPECT_EQ(unknown.error().message, "unknown instrument NQZ6-R1.CME is no open replay; try market.search_instruments");
}

}  // namespace
}  // namespace corvane::market
