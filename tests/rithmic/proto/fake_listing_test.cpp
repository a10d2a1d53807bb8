// The fake R|Protocol server lists the contracts its clock makes current, so a run on
// any date finds a front month to trade: the last expired month, a rolled one still
// trading, the front month and the next two of each root it serves, by the root's cycle
// and expiry rule.
#include <gtest/gtest.h>

#include "core/futures_roots.hpp"
#include "rithmic/proto/ticker.pb.h"
#include "support/fake_rithmic_fixture.hpp"
#include "tape.hpp"

namespace corvane::fake_rithmic {
namespace {

// Symbol -> expiration (YYYYMMDD) of one root's listed contracts, in listing order.
std::vector<std::pair<std::string, std::string>> listing(core::CalendarDate today, std::string_view root) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& c : listed_contracts(today))
    if (c.product == root) out.emplace_back(c.symbol, c.expiration);
  return out;
}

TEST(FakeListing, FrontMonthAndTheNextTwoOfEachRootAtThreeDates) {
  using L = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    core::CalendarDate today;
    std::string_view root;
    L listed;  // the last expired month, one rolled but still trading, the front month and the next two
  };
  const Case cases[] = {
      // The e2e runs' test week: NQ and ES rolled on 10 December; their December
      // contracts still trade through the 18th. June 2027's third Friday is the Juneteenth
      // holiday: its contracts end on the Thursday.
      {{2026, 12, 16}, "NQ", L{{"NQU6", "20260918"}, {"NQZ6", "20261218"}, {"NQH7", "20270319"}, {"NQM7", "20270617"}, {"NQU7", "20270917"}}},
      {{2026, 12, 16}, "ES", L{{"ESU6", "20260918"}, {"ESZ6", "20261218"}, {"ESH7", "20270319"}, {"ESM7", "20270617"}, {"ESU7", "20270917"}}},
      {{2026, 12, 16}, "GC", L{{"GCV6", "20261028"}, {"GCZ6", "20261229"}, {"GCG7", "20270224"}, {"GCJ7", "20270428"}}},
      {{2026, 12, 16}, "CL", L{{"CLZ6", "20261120"}, {"CLF7", "20261221"}, {"CLG7", "20270120"}, {"CLH7", "20270222"}}},
      // After the last month the fake listed before it followed its clock.
      {{2027, 3, 20}, "NQ", L{{"NQH7", "20270319"}, {"NQM7", "20270617"}, {"NQU7", "20270917"}, {"NQZ7", "20271217"}}},
      {{2027, 3, 20}, "ES", L{{"ESH7", "20270319"}, {"ESM7", "20270617"}, {"ESU7", "20270917"}, {"ESZ7", "20271217"}}},
      {{2027, 3, 20}, "GC", L{{"GCG7", "20270224"}, {"GCJ7", "20270428"}, {"GCM7", "20270628"}, {"GCQ7", "20270827"}}},
      {{2027, 3, 20}, "CL", L{{"CLH7", "20270222"}, {"CLJ7", "20270322"}, {"CLK7", "20270420"}, {"CLM7", "20270520"}}},
      {{2027, 12, 20}, "NQ", L{{"NQZ7", "20271217"}, {"NQH8", "20280317"}, {"NQM8", "20280616"}, {"NQU8", "20280915"}}},
      {{2027, 12, 20}, "GC", L{{"GCV7", "20271027"}, {"GCZ7", "20271229"}, {"GCG8", "20280225"}, {"GCJ8", "20280426"}}},
      // Christmas 2027 falls on a Saturday, observed on Friday the 24th: January's
      // crude oil trades through the 20th.
      {{2027, 12, 20}, "CL", L{{"CLZ7", "20271119"}, {"CLF8", "20271220"}, {"CLG8", "20280120"}, {"CLH8", "20280222"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(listing(c.today, c.root), c.listed) << c.root << " on " << c.today.to_string();
    const auto front = front_month(std::string(c.root), std::string(core::futures_root_lookup(c.root)->exchange), c.today);
    ASSERT_TRUE(front) << c.root;
    EXPECT_EQ(front->symbol, c.listed[c.listed.size() - 3].first) << c.root << " on " << c.today.to_string();
  }
}

TEST(FakeListing, TheFrontMonthMovesOnTheRollDate) {
  EXPECT_EQ(front_month("MNQ", "CME", {2027, 3, 10})->symbol, "MNQH7");
  EXPECT_EQ(front_month("MNQ", "CME", {2027, 3, 11})->symbol, "MNQM7");
  // Rolled but not expired: still listed, and it still trades.
  EXPECT_TRUE(find_contract("MNQH7", "CME", {2027, 3, 19}));
  // Listed as the last expired month until June's expires.
  EXPECT_TRUE(find_contract("MNQH7", "CME", {2027, 6, 17}));
  EXPECT_FALSE(find_contract("MNQH7", "CME", {2027, 6, 18}));
  EXPECT_FALSE(front_month("ZN", "CBOT", {2027, 3, 10}));
  EXPECT_FALSE(front_month("NQ", "CBOT", {2027, 3, 10}));
}

// Over the wire, on the fake's own clock.
class FakeListingOnClock : public testing::FakeRithmicTest {
 protected:
  FakeListingOnClock() : FakeRithmicTest(core::Timestamp{1'804'161'600'000'000'000}) {}  // 2027-03-04 12:00 UTC

  std::string front(const char* root) {
    auto plant = run(rithmic::Plant::connect(io.get_executor(), clock, plant_config(rithmic::InfraType::ticker)));
    EXPECT_TRUE(plant);
    EXPECT_TRUE(run((*plant)->login()));
    rprotocol::RequestFrontMonthContract r;
    r.set_template_id(113);
    r.set_symbol(root);
    r.set_exchange("CME");
    auto answer = run((*plant)->request(r));
    EXPECT_TRUE(answer);
    return dynamic_cast<const rprotocol::ResponseFrontMonthContract&>(*answer->back()).trading_symbol();
  }
};

TEST_F(FakeListingOnClock, FrontMonthFollowsTheClock) {
  EXPECT_EQ(front("ES"), "ESH7");
  advance(std::chrono::days(7));  // 11 March: the roll date
  EXPECT_EQ(front("ES"), "ESM7");
}

}  // namespace
}  // namespace corvane::fake_rithmic
