// The protection plan, the bracket merge and the breakeven price: pure tables over small
// order books.
#include <gtest/gtest.h>

#include "broker/protect/breakeven.hpp"
#include "broker/protect/plan.hpp"

namespace corvane::broker::protect {
namespace {

using core::ExactDecimal;
using core::Order;
using core::OrderRole;
using core::OrderStatus;
using core::Side;

// The parse result is dereferenced unchecked, so the text must be a valid decimal.
ExactDecimal dec(std::string_view t) { return *core::parse_decimal_text(t); }

// A tiny book: entries and their legs by name.
struct Book {
  std::vector<Order> orders;
  // Goes up with each order, so no two share a timestamp and an order added later is also the
  // newer one. The shrink cases depend on which bracket is newest.
  std::int64_t clock = 0;

  // The returned reference points into the vector and is good only until the next order is added.
  // The status follows the quantities: filled when both are equal, otherwise working, even for a
  // part fill.
  Order& entry(std::string id, Side side, std::string_view qty, std::string_view filled) {
    Order o;
    o.id = core::OrderId(std::move(id));
    o.role = OrderRole::entry;
    o.request.side = side;
    o.request.qty = core::Qty(dec(qty));
    o.filled_qty = core::Qty(dec(filled));
    o.status = dec(filled) == dec(qty) ? OrderStatus::filled : OrderStatus::working;
    o.created_at = o.updated_at = core::Timestamp(++clock);
    orders.push_back(o);
    return orders.back();
  }
  // The role decides where the price goes: a stop loss gets it as the stop price, any other role
  // as the limit price. The parent ties a leg to its entry, and without one it stands alone.
  Order& leg(std::string id, std::optional<std::string> parent, OrderRole role, Side side, std::string_view qty,
             std::string_view price, OrderStatus status = OrderStatus::working) {
    Order o;
    o.id = core::OrderId(std::move(id));
    if (parent) o.parent_id = core::OrderId(*parent);
    o.role = role;
    o.status = status;
    o.request.side = side;
    o.request.qty = core::Qty(dec(qty));
    o.request.reduce_only = true;
    if (role == OrderRole::stop_loss) {
      o.request.order_type = core::OrderType::stop;
      o.request.stop_price = core::Price(dec(price));
    } else {
      o.request.order_type = core::OrderType::limit;
      o.request.limit_price = core::Price(dec(price));
    }
    o.created_at = o.updated_at = core::Timestamp(++clock);
    orders.push_back(o);
    return orders.back();
  }
  // A filled long entry with its stop and target.
  void bracket(std::string name, std::string_view qty, std::string_view stop = "20590", std::string_view target = "20640") {
    entry(name, Side::buy, qty, qty);
    leg(name + "-s", name, OrderRole::stop_loss, Side::sell, qty, stop);
    leg(name + "-t", name, OrderRole::take_profit, Side::sell, qty, target);
  }
  // The request holds a copy of the orders, so a book must be fully set up before this is called.
  // Scope and asked brackets keep their defaults unless the test sets them.
  PlanRequest request(std::string_view qty, BracketMode mode = BracketMode::per_entry) const {
    PlanRequest r;
    r.orders = orders;
    r.qty = dec(qty);
    r.mode = mode;
    return r;
  }
};

// Turns a step into one line of text so that a whole plan can be compared and read in a failure.
// Numbers are normalized first, so 2 and 2.0 read the same.
std::string describe(const PlanStep& s) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        // Indexed by the numeric value of the reason, so this list must keep the order of the
        // StepReason enumerators. A reason added there needs its word here at the same place.
        static const char* reasons[] = {"flat", "wrong_side", "grow", "shrink", "even", "add_legs", "merge"};
        if constexpr (std::is_same_v<T, CancelStep>)
          return "cancel " + v.order_id.text() + " " + reasons[static_cast<int>(v.reason)];
        else if constexpr (std::is_same_v<T, ResizeStep>)
          return "resize " + v.order_id.text() + " " + v.from.normalized().to_string() + "->" +
                 v.to.normalized().to_string() + " qty " + v.order_qty.normalized().to_string() + " " +
                 reasons[static_cast<int>(v.reason)];
        else if constexpr (std::is_same_v<T, RepriceStep>)
          return "reprice " + v.order_id.text() + " " + v.from.normalized().to_string() + "->" +
                 v.to.normalized().to_string();
        else
          return "attach " + v.entry_order_id.text() + " " + v.qty.normalized().to_string();
      },
      s);
}
// Keeps the plan's order, so comparing the result checks the sequence of the steps as well as
// their content.
std::vector<std::string> describe(const ProtectionPlan& p) {
  std::vector<std::string> out;
  for (const auto& s : p.steps) out.push_back(describe(s));
  return out;
}
using Steps = std::vector<std::string>;

// Each case gets a new book and an empty memory, so no case depends on another. The quantity is
// the signed position: "0" is flat, "-1" is short one.
TEST(ProtectionPlanTest, PerEntry) {
  struct Case {
    const char* name;
    std::function<void(Book&)> setup;
    std::string_view qty;
    Steps steps;
  };
  const Case cases[] = {
      {"flat: every protective order goes",
       [](Book& b) {
         // The filled entry A gets no step. Its two legs go, and so does the exit X, although X
         // has no parent.
         b.bracket("A", "1");
         auto& exit = b.leg("X", std::nullopt, OrderRole::exit, Side::sell, "1", "20700");
         exit.role = OrderRole::exit;
       },
       "0", Steps{"cancel A-s flat", "cancel A-t flat", "cancel X flat"}},
      {"the target filled 1 of 3: the stop evens to 2",
       [](Book& b) {
         // The target filled 1 of 3 and has 2 left, which already matches the position of 2. Only
         // the stop still covers 3, so it alone is resized.
         b.bracket("A", "3");
         b.orders.back().filled_qty = core::Qty(dec("1"));
         b.orders.back().status = OrderStatus::partially_filled;
       },
       "2", Steps{"resize A-s 3->2 qty 2 even"}},
      {"a partial exit cancels the newest bracket",
       [](Book& b) {
         // The brackets cover 2 + 2 = 4 against a position of 2. The excess of 2 uses up all of B,
         // the newer one, and A stays untouched.
         b.bracket("A", "2");
         b.bracket("B", "2");
       },
       "2", Steps{"cancel B-s shrink", "cancel B-t shrink"}},
      {"a partial exit cuts the newest bracket to what is left",
       [](Book& b) {
         // Here the excess is 4 - 3 = 1, so B is cut from 2 to 1 and not cancelled. Stop and
         // target shrink alike, the stop first.
         b.bracket("A", "2");
         b.bracket("B", "2");
       },
       "3", Steps{"resize B-s 2->1 qty 1 shrink", "resize B-t 2->1 qty 1 shrink"}},
      {"a leg of an unfilled entry is no bracket",
       [](Book& b) {
         // The entry has filled nothing and its stop is only held, so the stop is neither
         // cancelled nor resized, even with a position of 1.
         b.entry("A", Side::buy, "1", "0");
         b.leg("A-s", "A", OrderRole::stop_loss, Side::sell, "1", "20590", OrderStatus::held);
       },
       "1", Steps{}},
      {"a sell stop on a short is on the wrong side",
       [](Book& b) { b.leg("S", std::nullopt, OrderRole::stop_loss, Side::sell, "1", "20590"); }, "-1",
       Steps{"cancel S wrong_side"}},
  };
  for (const auto& c : cases) {
    Book b;
    c.setup(b);
    auto plan = ProtectionPlan::build(b.request(c.qty), BracketMemory{});
    EXPECT_EQ(describe(plan), c.steps) << c.name;
    // Going flat must also clear the memory; otherwise an old anchor would carry over into the
    // next position.
    if (c.qty == "0") { EXPECT_EQ(plan.memory, BracketMemory{}) << c.name; }
  }
}

// In grow mode one bracket, the anchor, covers the position and grows with it. The memory one plan
// returns is handed to the next, which is how a later plan tells the anchor from the legs of an
// add.
TEST(ProtectionPlanTest, Grow) {
  // One bracket: the anchor; nothing goes.
  Book one;
  one.bracket("A", "2");
  auto first = ProtectionPlan::build(one.request("2", BracketMode::grow), {});
  EXPECT_TRUE(first.steps.empty());
  EXPECT_EQ(first.memory.anchor, "A");

  // Two brackets, no memory: the tightest stop anchors, the other is adopted.
  Book two;
  // For a long position the higher stop is the tighter one, so B at 20595 anchors before A at
  // 20590. Together they cover 1 + 1 = 2, the whole position, so nothing has to change.
  two.bracket("A", "1", "20590");
  two.bracket("B", "1", "20595");
  auto adopted = ProtectionPlan::build(two.request("2", BracketMode::grow), {});
  EXPECT_TRUE(adopted.steps.empty());
  EXPECT_EQ(adopted.memory.anchor, "B");
  EXPECT_EQ(adopted.memory.adopted, std::set<std::string>{"A"});

  // An add fills: its own legs go and the anchor grows to the position, stop first.
  Book add = one;
  // The position goes from 2 to 3. Because the memory already names A as anchor, C is not adopted
  // as in the case above: its legs are cancelled and A's go from 2 to 3.
  add.bracket("C", "1", "20580", "20650");
  auto grown = ProtectionPlan::build(add.request("3", BracketMode::grow), first.memory);
  EXPECT_EQ(describe(grown), (Steps{"cancel C-s add_legs", "cancel C-t add_legs", "resize A-s 2->3 qty 3 grow",
                                     "resize A-t 2->3 qty 3 grow"}));
  // Withholding 1 (an add not yet counted): no growth.
  auto withheld_request = add.request("3", BracketMode::grow);
  // Only 3 - 1 = 2 counts towards the anchor's size, which A already has. The legs of C are
  // cancelled all the same.
  withheld_request.scope = PlanScope::withhold(dec("1"));
  EXPECT_EQ(describe(ProtectionPlan::build(withheld_request, first.memory)),
            (Steps{"cancel C-s add_legs", "cancel C-t add_legs"}));
  // An add's leg still being placed: nothing of it is cancelled, the plan waits.
  Book pending = one;
  pending.bracket("C", "1");
  // The last order is C's target. One leg in this state is enough to hold back the cancel of both
  // legs, and the plan reports itself as unsettled.
  pending.orders.back().status = OrderStatus::pending_submit;
  auto waits = ProtectionPlan::build(pending.request("3", BracketMode::grow), first.memory);
  EXPECT_TRUE(waits.unsettled);
  for (const auto& s : describe(waits)) EXPECT_EQ(s.find("C-"), std::string::npos) << s;

  // No bracket at all: the asked one is attached for the whole position.
  Book asked;
  asked.entry("E", Side::buy, "2", "2");
  auto request = asked.request("2", BracketMode::grow);
  core::Bracket wanted;
  wanted.stop_ticks = 8;
  request.asked = {AskedBracket{core::OrderId("E"), wanted}};
  auto attach = ProtectionPlan::build(request, {});
  EXPECT_EQ(describe(attach), (Steps{"attach E 2"}));
  // The entry is handed back as well, so that the caller can drop the asked bracket once it has
  // become a step.
  EXPECT_EQ(attach.forget_asked, std::vector<core::OrderId>{core::OrderId("E")});
  // Rules alone are no bracket to attach.
  core::Bracket rules_only;
  // With neither stop ticks nor target ticks there is no leg to place, so the same filled entry
  // now gives an empty plan.
  rules_only.breakeven = core::BreakevenRule{4, 1};
  request.asked = {AskedBracket{core::OrderId("E"), rules_only}};
  EXPECT_TRUE(ProtectionPlan::build(request, {}).steps.empty());
}

TEST(ProtectionPlanTest, LegsOnlyAndStepOrder) {
  Book flat;
  flat.bracket("A", "1");
  auto request = flat.request("0");
  // A position of 0 would normally cancel both legs and clear the memory. With this scope the plan
  // does neither, and the memory comes back exactly as it went in.
  request.scope = PlanScope::legs_only();
  const BracketMemory memory{std::string("A"), {}, PositionSide::long_side};
  auto plan = ProtectionPlan::build(request, memory);
  EXPECT_TRUE(plan.steps.empty());
  EXPECT_EQ(plan.memory, memory);

  std::vector<PlanStep> steps{
      ResizeStep{core::OrderId("grow-s"), dec("1"), dec("2"), dec("2"), OrderRole::stop_loss, StepReason::grow},
      ResizeStep{core::OrderId("shrink-t"), dec("2"), dec("1"), dec("1"), OrderRole::take_profit, StepReason::shrink},
      ResizeStep{core::OrderId("shrink-s"), dec("2"), dec("1"), dec("1"), OrderRole::stop_loss, StepReason::shrink},
      CancelStep{core::OrderId("cancel-t"), OrderRole::take_profit, StepReason::flat},
  };
  // Cancels come first, then reductions, then growth, with the stop before the target among the
  // reductions. Protective size is thus taken away before any is added.
  sort_steps(steps);
  ProtectionPlan sorted;
  // describe works on a plan, so the sorted steps are put into an otherwise empty one.
  sorted.steps = steps;
  EXPECT_EQ(describe(sorted), (Steps{"cancel cancel-t flat", "resize shrink-s 2->1 qty 1 shrink",
                                      "resize shrink-t 2->1 qty 1 shrink", "resize grow-s 1->2 qty 2 grow"}));

  // Place, cancel, move: cancel, move, place; a move before a growth; two growths of
  // targets in the order the plan made them.
  std::vector<PlanStep> mixed{
      AttachStep{core::OrderId("place"), dec("1"), core::Bracket{}},
      ResizeStep{core::OrderId("grow-t1"), dec("1"), dec("2"), dec("2"), OrderRole::take_profit, StepReason::grow},
      RepriceStep{core::OrderId("move-t"), dec("20650"), dec("20640"), OrderRole::take_profit},
      ResizeStep{core::OrderId("grow-t2"), dec("1"), dec("3"), dec("3"), OrderRole::take_profit, StepReason::grow},
      CancelStep{core::OrderId("cancel-s"), OrderRole::stop_loss, StepReason::flat},
      RepriceStep{core::OrderId("move-s"), dec("20590"), dec("20595"), OrderRole::stop_loss},
  };
  // The two target growths rank the same and must keep their order, so the sort has to be stable.
  // An unstable sort could swap grow-t1 and grow-t2.
  sort_steps(mixed);
  sorted.steps = mixed;
  EXPECT_EQ(describe(sorted), (Steps{"cancel cancel-s flat", "reprice move-s 20590->20595", "reprice move-t 20650->20640",
                                      "resize grow-t1 1->2 qty 2 grow", "resize grow-t2 1->3 qty 3 grow", "attach place 1"}));
}

// Merging leaves one bracket for the whole position, with the tightest stop and the nearest target
// found among the brackets. Legs of the others are cancelled before the kept ones change.
TEST(ProtectionPlanTest, Merge) {
  Book keeper_newer;
  // B has both the tighter stop (20595 over 20590) and the nearer target (20630 under 20640), so
  // its prices stay and only its size goes from 1 to 2.
  keeper_newer.bracket("A", "1", "20590", "20640");
  keeper_newer.bracket("B", "1", "20595", "20630");
  auto merged = ProtectionPlan::merge(keeper_newer.request("2"));
  EXPECT_EQ(describe(merged), (Steps{"cancel A-s merge", "cancel A-t merge", "resize B-s 1->2 qty 2 merge",
                                      "resize B-t 1->2 qty 2 merge"}));
  EXPECT_EQ(merged.memory.anchor, "B");

  Book reprice;
  // The better prices are split: A is kept for its stop at 20595 and takes over B's target, moving
  // from 20640 to 20630. The target moves before it grows.
  reprice.bracket("A", "1", "20595", "20640");
  reprice.bracket("B", "1", "20590", "20630");
  EXPECT_EQ(describe(ProtectionPlan::merge(reprice.request("2"))),
            (Steps{"cancel B-s merge", "cancel B-t merge", "resize A-s 1->2 qty 2 merge", "reprice A-t 20640->20630",
                   "resize A-t 1->2 qty 2 merge"}));

  // A complete bracket wins over a tighter lone stop, which it takes over. The stop
  // grows to the position before anything moves.
  Book lone;
  lone.bracket("A", "1", "20590", "20640");
  // The lone stop at 20598 is tighter than A's at 20590 but has no target beside it. A stays and
  // takes over the price 20598, and L is cancelled.
  lone.leg("L", std::nullopt, OrderRole::stop_loss, Side::sell, "1", "20598");
  EXPECT_EQ(describe(ProtectionPlan::merge(lone.request("2"))),
            (Steps{"cancel L merge", "resize A-s 1->2 qty 2 merge", "reprice A-s 20590->20598",
                   "resize A-t 1->2 qty 2 merge"}));

  Book single;
  single.bracket("A", "1");
  // One bracket that already fits has nothing to merge with, and a flat position gives no steps
  // even with two brackets in the book.
  EXPECT_TRUE(ProtectionPlan::merge(single.request("1")).steps.empty());
  EXPECT_TRUE(ProtectionPlan::merge(keeper_newer.request("0")).steps.empty());
}

// ---- breakeven ----

core::ContractSpec nq() {
  core::ContractSpec spec;
  spec.instrument = *core::InstrumentId::from_str("NQZ6.CME");
  // The tick matters most here: breakeven prices are rounded to multiples of 0.25.
  spec.tick_size = core::Price(dec("0.25"));
  spec.price_decimals = 2;
  return spec;
}

// The sign of the quantity gives the side, negative for short. The average price need not lie on a
// tick, since it can come from several fills.
core::Position position(std::string_view qty, std::string_view avg) {
  core::Position p;
  p.instrument = *core::InstrumentId::from_str("NQZ6.CME");
  p.qty = core::Qty(dec(qty));
  p.avg_price = core::Price(dec(avg));
  return p;
}

TEST(BreakevenTest, Price) {
  struct Case {
    std::string_view qty, avg;
    std::uint32_t offset;
    std::string_view want;
  };
  // Rounding goes in the direction of profit. Long from 20600.10 plus one tick is 20600.35,
  // rounded up to 20600.50; short it is 20599.85, rounded down to 20599.75. With no offset the
  // long price still goes up to the next tick, 20600.25.
  const Case cases[] = {
      {"2", "20600.00", 1, "20600.25"},
      {"2", "20600.10", 1, "20600.50"},
      {"-1", "20600.10", 1, "20599.75"},
      {"2", "20600.10", 0, "20600.25"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExactDecimal(breakeven_stop_price(position(c.qty, c.avg), nq(), c.offset)), dec(c.want))
        << c.qty << " at " << c.avg << " + " << c.offset;
}

// The facts are changed step by step through this test, so the order of the blocks matters. With
// an offset of one tick, the stop belongs at 20600.25.
TEST(BreakevenTest, Plan) {
  // Builds a working sell stop, which is the side that protects the long position used below. The
  // id is the same on each call, so a test with two stops must change one.
  auto stop_at = [](std::string_view price, core::OrderType type = core::OrderType::stop) {
    Order o;
    o.id = core::OrderId("S");
    o.role = OrderRole::stop_loss;
    o.status = OrderStatus::working;
    o.request.instrument = *core::InstrumentId::from_str("NQZ6.CME");
    o.request.side = Side::sell;
    o.request.order_type = type;
    o.request.stop_price = core::Price(dec(price));
    return o;
  };
  BreakevenFacts facts{nq(), 1, std::nullopt, std::nullopt, std::nullopt};
  const auto pos = position("2", "20600.00");

  // A stop trailed past breakeven stays.
  auto past = plan_breakeven(pos, {stop_at("20601.00")}, facts);
  // The facts hold no market price yet, and still the answer is not NoMarketPrice: a stop at
  // 20601.00 is already beyond 20600.25, so no price is needed.
  ASSERT_TRUE(std::holds_alternative<breakeven::AlreadyAtBreakeven>(past));
  EXPECT_EQ(std::get<breakeven::AlreadyAtBreakeven>(past).stops, 1u);

  // The bid equals the new stop price, and that already counts as through the market. One tick
  // higher, at 20600.50, the move is allowed.
  facts.bid = core::Price(dec("20600.25"));
  EXPECT_TRUE(std::holds_alternative<breakeven::ThroughMarket>(plan_breakeven(pos, {stop_at("20590.00")}, facts)));
  facts.bid = core::Price(dec("20600.50"));
  auto moved = plan_breakeven(pos, {stop_at("20590.00")}, facts);
  ASSERT_TRUE(std::holds_alternative<breakeven::Plan>(moved));
  const auto& plan = std::get<breakeven::Plan>(moved);
  ASSERT_EQ(plan.moves.size(), 1u);
  EXPECT_EQ(ExactDecimal(plan.moves[0].to), dec("20600.25"));
  EXPECT_EQ(plan.kept, 0u);
  // The last price is checked too: the bid of 20600.50 would allow the move, but a last of
  // 20600.00 lies below the new stop. It is cleared afterwards so that the later cases can plan a
  // move again.
  facts.last = core::Price(dec("20600.00"));
  EXPECT_TRUE(std::holds_alternative<breakeven::ThroughMarket>(plan_breakeven(pos, {stop_at("20590.00")}, facts)));
  facts.last.reset();

  // No stop: place one for the position.
  auto fresh = std::get<breakeven::Plan>(plan_breakeven(pos, {}, facts));
  // The new stop covers the full position of 2. If the result were another alternative, std::get
  // would throw and the test would fail.
  EXPECT_EQ(fresh.new_stop_qty, core::Qty(dec("2")));
  // A stop-limit keeps its limit's distance.
  auto sl = stop_at("20590.00", core::OrderType::stop_limit);
  // The limit sits 1.00 below the stop. When the stop moves to 20600.25, the limit follows to
  // 20599.25.
  sl.request.limit_price = core::Price(dec("20589.00"));
  EXPECT_EQ(ExactDecimal(*std::get<breakeven::Plan>(plan_breakeven(pos, {sl}, facts)).moves[0].limit), dec("20599.25"));
  // The offset of the stops' own rules, the smallest.
  facts.offset_ticks.reset();
  auto a = stop_at("20590.00");
  // The second number of the rule is the offset. With no offset in the facts, the stops ask for 2
  // and 1 ticks, and 1 is used for both.
  a.stop_rules = core::StopRules{core::BreakevenRule{4, 2}};
  auto b = stop_at("20590.00");
  b.id = core::OrderId("S2");
  b.stop_rules = core::StopRules{core::BreakevenRule{4, 1}};
  EXPECT_EQ(std::get<breakeven::Plan>(plan_breakeven(pos, {a, b}, facts)).offset_ticks, 1u);
  // No price at all; a pending stop; no position.
  BreakevenFacts blind{nq(), 1, std::nullopt, std::nullopt, std::nullopt};
  // The stop at 20590.00 does have to move, so here the lack of any price decides the result,
  // unlike the stop that was already past breakeven.
  EXPECT_TRUE(std::holds_alternative<breakeven::NoMarketPrice>(plan_breakeven(pos, {stop_at("20590.00")}, blind)));
  auto pending = stop_at("20590.00");
  // A stop that is being cancelled blocks the plan, although the bid in the facts would allow a
  // move.
  pending.status = OrderStatus::pending_cancel;
  EXPECT_TRUE(std::holds_alternative<breakeven::StopPending>(plan_breakeven(pos, {pending}, facts)));
  EXPECT_TRUE(std::holds_alternative<breakeven::NoPosition>(plan_breakeven(std::nullopt, {}, facts)));
}

}  // namespace
}  // namespace corvane::broker::protect
