// Stop and target step paths and the two questions asked of one order's timeline: steps
// only where the price changes, the first order kept on equal prices, held legs counting
// from their activation, limit or stop price by the head, and cancels at a breakpoint.
#include <gtest/gtest.h>

#include <deque>

#include "journal/activity/order_timeline.hpp"

namespace corvane::journal {
namespace {

using S = core::OrderStatus;
core::Timestamp at(std::int64_t s) { return core::Timestamp{s * 1'000'000'000}; }

// Owns the events so that the timelines can point into them.
struct Orders {
  std::deque<OrderEvent> store;
  OrderTimeline order(std::vector<std::tuple<std::int64_t, S, std::optional<double>, std::optional<double>>> states,
                      core::OrderType type = core::OrderType::stop,
                      core::OrderRole role = core::OrderRole::stop_loss,
                      std::optional<std::int64_t> activated = std::nullopt) {
    OrderTimeline tl;
    for (const auto& [secs, status, stop, limit] : states) {
      OrderEvent& e = store.emplace_back();
      e.ts = at(secs);
      e.status = status;
      e.stop_price = stop;
      e.limit_price = limit;
      e.order_type = type;
      e.role = role;
      tl.events.push_back(&e);
    }
    tl.head = tl.events.front();
    if (activated) tl.activated_at = at(*activated);
    return tl;
  }
};

std::vector<PathStep> stops(const std::vector<OrderTimeline>& tls, bool is_long = true) {
  return step_path(at(10), at(100), tls, is_long, stop_is_tighter);
}

TEST(StepPath, Cases) {
  Orders o;
  // Nothing at the entry: a first step without price.
  EXPECT_EQ(stops({o.order({{20, S::working, 99, {}}})}),
            (std::vector<PathStep>{{at(10), std::nullopt}, {at(20), 99}}));
  // 100 -> 101 -> 100: three steps.
  EXPECT_EQ(stops({o.order({{5, S::working, 100, {}}, {30, S::working, 101, {}}, {40, S::working, 100, {}}})}),
            (std::vector<PathStep>{{at(10), 100}, {at(30), 101}, {at(40), 100}}));
  // A looser second stop moving adds no step; equal stops show once and a cancel of one
  // changes nothing.
  const OrderTimeline first = o.order({{5, S::working, 100, {}}});
  EXPECT_EQ(stops({first, o.order({{5, S::working, 98, {}}, {50, S::working, 97, {}}})}),
            (std::vector<PathStep>{{at(10), 100}}));
  EXPECT_EQ(stops({first, o.order({{5, S::working, 100, {}}, {50, S::cancelled, 100, {}}})}),
            (std::vector<PathStep>{{at(10), 100}}));
  // Short: the lower stop is tighter.
  EXPECT_EQ(stops({o.order({{5, S::working, 101, {}}}), o.order({{5, S::working, 102, {}}})}, false),
            (std::vector<PathStep>{{at(10), 101}}));
  // A held leg counts from its activation, before any event of its own after it.
  EXPECT_EQ(stops({o.order({{5, S::held, 99, {}}}, core::OrderType::stop, core::OrderRole::stop_loss, 25)}),
            (std::vector<PathStep>{{at(10), std::nullopt}, {at(25), 99}}));
  // Cancelled exactly at a breakpoint: gone from that breakpoint on.
  EXPECT_EQ(stops({o.order({{5, S::working, 99, {}}, {60, S::cancelled, 99, {}}})}),
            (std::vector<PathStep>{{at(10), 99}, {at(60), std::nullopt}}));
  // Events after the end are not breakpoints.
  EXPECT_EQ(stops({o.order({{5, S::working, 99, {}}, {150, S::working, 99.5, {}}})}),
            (std::vector<PathStep>{{at(10), 99}}));
}

TEST(StepPath, PriceByHead) {
  Orders o;
  const auto targets = [](const std::vector<OrderTimeline>& tls) {
    return step_path(at(10), at(100), tls, true, target_is_nearer);
  };
  EXPECT_EQ(targets({o.order({{5, S::working, std::nullopt, 105}}, core::OrderType::limit,
                             core::OrderRole::take_profit)}),
            (std::vector<PathStep>{{at(10), 105}}));
  EXPECT_EQ(targets({o.order({{5, S::working, 104, 106}}, core::OrderType::market, core::OrderRole::exit)}),
            (std::vector<PathStep>{{at(10), 106}}));
  EXPECT_EQ(stops({o.order({{5, S::working, 99, 98}}, core::OrderType::market, core::OrderRole::stop_loss)}),
            (std::vector<PathStep>{{at(10), 99}}));
  // A missing price contributes nothing.
  EXPECT_EQ(stops({o.order({{5, S::working, std::nullopt, 98}})}),
            (std::vector<PathStep>{{at(10), std::nullopt}}));
}

TEST(OrderTimeline, WorkingQuestions) {
  Orders o;
  const OrderTimeline never = o.order({{5, S::rejected, 99, {}}});
  EXPECT_FALSE(first_working_at_or_after(never, at(0)));
  EXPECT_FALSE(works_within(never, at(0), at(100)));

  const OrderTimeline held = o.order({{5, S::held, 99, {}}}, core::OrderType::stop, core::OrderRole::stop_loss, 30);
  EXPECT_EQ(first_working_at_or_after(held, at(10)), at(30));
  EXPECT_EQ(first_working_at_or_after(held, at(40)), at(40));
  EXPECT_TRUE(works_within(held, at(10), at(30)));
  EXPECT_FALSE(works_within(held, at(10), at(29)));

  const OrderTimeline later = o.order({{20, S::working, 99, {}}, {50, S::filled, 99, {}}});
  EXPECT_EQ(first_working_at_or_after(later, at(0)), at(20));
  EXPECT_EQ(first_working_at_or_after(later, at(20)), at(20));
  EXPECT_FALSE(first_working_at_or_after(later, at(50)));
  EXPECT_TRUE(works_within(later, at(0), at(20)));
  EXPECT_FALSE(works_within(later, at(0), at(19)));
  EXPECT_TRUE(works_within(later, at(49), at(60)));
  EXPECT_FALSE(works_within(later, at(50), at(60)));
}

}  // namespace
}  // namespace corvane::journal
