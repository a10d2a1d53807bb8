// A leader's change of a working order as a follower's copy takes it, and bracket legs
// moved to a follower's own price.
#include <gtest/gtest.h>

#include "broker/copy/copy_fixture.hpp"
#include "broker/copy/mirror/changes.hpp"

namespace corvane::broker::copy {
namespace {

using testing::dec;
using testing::follower;

core::Price px(std::string_view t) { return core::Price(dec(t)); }

// Leader orders and copies are both built here, so both carry account F and side buy; the tests
// tell them apart by order id. The limit comes before the stop in the arguments.
core::Order order(std::string id, core::OrderRole role, std::string_view qty, std::optional<std::string_view> limit,
                  std::optional<std::string_view> stop) {
  core::Order o;
  o.id = core::OrderId(std::move(id));
  o.request.account_id = core::AccountId("F");
  o.request.side = core::Side::buy;
  o.request.qty = core::Qty(dec(qty));
  if (limit) o.request.limit_price = px(*limit);
  if (stop) o.request.stop_price = px(*stop);
  o.role = role;
  return o;
}

// The leg moves by the difference between the second and third prices, then goes onto the tick
// grid: 20050.00 with 20000.00 and 20000.50 gives 20050.50. With no difference, 19991.125 lies
// halfway between two 0.25 ticks and takes the lower, 19991.00. A missing or zero tick means there
// is no grid, and the shifted price stays as it is.
TEST(CopyChangesTest, ShiftLegPrice) {
  EXPECT_EQ(shift_leg_price(px("19991.125"), px("0"), px("0"), px("0.25")), px("19991.00"));
  EXPECT_EQ(shift_leg_price(px("19991.125"), px("0"), px("0"), std::nullopt), px("19991.125"));
  EXPECT_EQ(shift_leg_price(px("20050.00"), px("20000.00"), px("20000.50"), px("0.25")), px("20050.50"));
  EXPECT_EQ(shift_leg_price(px("20050.00"), px("20000.00"), px("20000.50"), px("0")), px("20050.50"));
}

TEST(CopyChangesTest, FollowerModifyChange) {
  using io = orders::io::ModifyOrderInput;
  const auto entry = order("L", core::OrderRole::entry, "2", "20600", std::nullopt);
  // The quantity of 3 is what exit shares are measured against: a copy of 1 holds one third of the
  // leader's stop.
  const auto stop = order("LS", core::OrderRole::stop_loss, "3", std::nullopt, "20550");
  // Builds the leader's request. An argument left as nullopt means that field isn't being changed.
  const auto modify = [](std::optional<std::string_view> qty, std::optional<std::string_view> limit,
                         std::optional<std::string_view> stop_price) {
    io m{"L", core::OrderId("L"), std::nullopt, std::nullopt, std::nullopt};
    if (qty) m.qty = core::Qty(dec(*qty));
    if (limit) m.limit_price = px(*limit);
    if (stop_price) m.stop_price = px(*stop_price);
    return m;
  };
  // Builds the expected request, which must name the follower's account and the copy's own order
  // id, never the leader's. The return type lets it sit beside NoChange and AddsNothing in the
  // table.
  const auto change = [](std::optional<std::string_view> qty, std::optional<std::string_view> limit,
                         std::optional<std::string_view> stop_price) -> FollowerChange {
    io m{"F", core::OrderId("C"), std::nullopt, std::nullopt, std::nullopt};
    if (qty) m.qty = core::Qty(dec(*qty));
    if (limit) m.limit_price = px(*limit);
    if (stop_price) m.stop_price = px(*stop_price);
    return m;
  };
  struct Case {
    const char* what;
    core::Order leader;
    io leader_change;
    core::Order copy;
    CopyFollower f;
    // The follower's kept position, or nullopt when there is none to size against. That differs
    // from 0, which is a known flat position.
    std::optional<core::ExactDecimal> position;
    FollowerChange want;
  };
  // Prices: the leader's stop goes from 20550 to 20551, so a copy at 20548 moves by the same 1 to
  // 20549. Entries scale the new quantity by the multiplier: 3 at 0.5x is 1.5 and becomes 2, while
  // 1 at 0.4x is 0.4 and becomes 0, reported as AddsNothing. Exits keep their share of the
  // leader's old quantity: 1 of 3 with a new 2 is about 0.67 and stays 1, so nothing is sent, and
  // 2 of 3 with a new 1 is also about 0.67 and becomes 1.
  const Case cases[] = {
      {"an entry moved 4 ticks takes the new price", entry, modify(std::nullopt, "20601", std::nullopt),
       order("C", core::OrderRole::entry, "1", "20600", std::nullopt), follower("F", "0.5"), std::nullopt,
       change(std::nullopt, "20601", std::nullopt)},
      {"a stop keeps its own distance", stop, modify(std::nullopt, std::nullopt, "20551"),
       order("C", core::OrderRole::stop_loss, "1", std::nullopt, "20548"), follower("F"), std::nullopt,
       change(std::nullopt, std::nullopt, "20549")},
      {"a stop without a price of its own takes the leader's", stop, modify(std::nullopt, std::nullopt, "20551"),
       order("C", core::OrderRole::stop_loss, "1", std::nullopt, std::nullopt), follower("F"), std::nullopt,
       change(std::nullopt, std::nullopt, "20551")},
      {"at 0.4x the new quantity adds nothing", entry, modify("1", std::nullopt, std::nullopt),
       order("C", core::OrderRole::entry, "1", "20600", std::nullopt), follower("F", "0.4"), dec("0"), AddsNothing{}},
      {"an entry against the kept position", entry, modify("3", std::nullopt, std::nullopt),
       order("C", core::OrderRole::entry, "1", "20600", std::nullopt), follower("F", "0.5"), dec("0"),
       change("2", std::nullopt, std::nullopt)},
      {"an entry without a kept position", entry, modify("4", std::nullopt, std::nullopt),
       order("C", core::OrderRole::entry, "1", "20600", std::nullopt), follower("F", "0.5"), std::nullopt,
       change("2", std::nullopt, std::nullopt)},
      {"1 of 3 stays 1", stop, modify("2", std::nullopt, std::nullopt),
       order("C", core::OrderRole::stop_loss, "1", std::nullopt, "20548"), follower("F"), std::nullopt, NoChange{}},
      {"an exit's share never falls below 1", stop, modify("1", std::nullopt, std::nullopt),
       order("C", core::OrderRole::stop_loss, "2", std::nullopt, "20548"), follower("F"), std::nullopt,
       change("1", std::nullopt, std::nullopt)},
      {"the same price is no change", entry, modify(std::nullopt, "20600", std::nullopt),
       order("C", core::OrderRole::entry, "1", "20600", std::nullopt), follower("F"), std::nullopt, NoChange{}},
  };
  // The copy passed in is the order before the change, so a result equal to what it already holds
  // must come out as NoChange.
  for (const auto& c : cases)
    EXPECT_EQ(follower_modify_change(c.leader, c.leader_change, c.copy, c.f, c.position), c.want) << c.what;
}

}  // namespace
}  // namespace corvane::broker::copy
