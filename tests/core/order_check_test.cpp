/*
 * Pins which order requests pass validation against a contract's facts, and the exact message of
 * the first rule a refused one breaks. Small helpers build a plain request, the tables edit copies
 * of it, and one loop per table runs validate and compares the text. The remaining tests cover
 * what happens around validation: the one-line restatement, turning a bracket's tick distances
 * into prices once the fill is known, and copying an order without its bracket. The messages are
 * compared whole, so rewording one means changing its row here.
 */
#include <gtest/gtest.h>

#include "core/orders.hpp"

namespace corvane::core {
namespace {

// The parse result is dereferenced unchecked, so callers must pass text that parses.
Price p(std::string_view text) { return *parse_decimal_text(text); }
InstrumentId id(std::string_view text) { return *InstrumentId::from_str(text); }

// The expected messages quote these numbers: tick 0.25, quantity step 1 and minimum 1. Changing
// one here changes which rows pass.
ContractSpec spec_for(std::string_view instrument) {
  ContractSpec s;
  s.instrument = id(instrument);
  s.tick_size = p("0.25");
  s.qty_step = p("1");
  s.min_qty = p("1");
  return s;
}

// Sets a price whenever one is given, even where the order type forbids it, so the tables can
// build broken orders. Side and time in force keep their defaults, which the restatement test
// shows as BUY and DAY.
OrderRequest request(OrderType type, std::optional<std::string_view> limit = std::nullopt,
                     std::optional<std::string_view> stop = std::nullopt) {
  OrderRequest r;
  r.account_id = AccountId("paper-main");
  r.instrument = id("NQZ6.CME");
  r.qty = p("1");
  r.order_type = type;
  if (limit) r.limit_price = p(*limit);
  if (stop) r.stop_price = p(*stop);
  return r;
}

// Rows that break several rules pin the order of the checks: instrument, then quantity, then
// prices. The row "mismatch first" also has quantity 0 and a stray limit on a market order, yet
// the instrument alone is reported.
TEST(OrderRequestValidate, ReportsTheFirstBrokenRule) {
  struct Case {
    std::string name;
    OrderRequest req;
    std::optional<std::string> error;
  };
  // Takes the request by value, so editing one row leaves the shared mkt and lmt unchanged for the
  // others.
  auto with = [](OrderRequest r, auto&& edit) {
    edit(r);
    return r;
  };
  // A market order has no entry price to compare with, so its bracket's sides are not judged: a
  // stop at 200 with a target of 1 passes.
  const auto mkt = request(OrderType::market);
  // This buy at 100 is the entry that the side rows measure against. The stop must lie below it,
  // not on it, and the target above it: 99.75 and 100.25 pass. For a sell the sides swap.
  const auto lmt = request(OrderType::limit, "100");
  Bracket stop_ticks8;
  stop_ticks8.stop_ticks = 8;
  // A bracket's values are, in order, stop price, target price, stop ticks, target ticks,
  // breakeven rule and trail rule. BreakevenRule takes trigger then offset, and the offset must
  // stay below the trigger, so {4, 3} passes and {4, 4} does not. TrailRule takes distance,
  // trigger and step, of which the trigger may be 0. Both rules need a stop, given either as a
  // price or in ticks.
  const std::vector<Case> cases = {
      {"market ok", mkt, std::nullopt},
      {"mismatch first", with(request(OrderType::market, "1.1"), [](auto& r) { r.instrument = id("ESZ6.CME"); r.qty = p("0"); }),
       "spec is for NQZ6.CME, order is for ESZ6.CME"},
      {"qty zero before prices", with(request(OrderType::market, "1.1"), [](auto& r) { r.qty = p("0"); }),
       "quantity must be positive"},
      {"qty negative", with(mkt, [](auto& r) { r.qty = p("-1"); }), "quantity must be positive"},
      {"qty off step", with(mkt, [](auto& r) { r.qty = p("1.5"); }), "quantity 1.5 invalid: min 1, step 1"},
      {"mkt with limit", request(OrderType::market, "100"), "MKT order must not carry a limit price"},
      {"mkt with stop", request(OrderType::market, std::nullopt, "100"), "MKT order must not carry a stop price"},
      {"lmt without price", request(OrderType::limit), "LMT order requires a limit price"},
      {"lmt off tick", request(OrderType::limit, "100.10"), "price 100.10 is not a multiple of tick 0.25"},
      {"lmt on tick", request(OrderType::limit, "100.25"), std::nullopt},
      {"lmt with stop", request(OrderType::limit, "100", "99"), "LMT order must not carry a stop price"},
      {"stp without stop", request(OrderType::stop), "STP order requires a stop price"},
      {"stp with limit", request(OrderType::stop, "100", "100"), "STP order must not carry a limit price"},
      {"stp off tick", request(OrderType::stop, std::nullopt, "100.3"), "price 100.3 is not a multiple of tick 0.25"},
      {"stop limit missing both", request(OrderType::stop_limit), "STP LMT order requires a limit price"},
      {"stop limit missing stop", request(OrderType::stop_limit, "100"), "STP LMT order requires a stop price"},
      {"bracket leg off tick", with(lmt, [](auto& r) { r.bracket = Bracket{p("99.1"), {}, {}, {}, {}, {}}; }),
       "price 99.1 is not a multiple of tick 0.25"},
      {"stop equal to entry", with(lmt, [](auto& r) { r.bracket = Bracket{p("100"), {}, {}, {}, {}, {}}; }),
       "bracket stop loss is on the wrong side of the entry price"},
      {"legs on the right side", with(lmt, [](auto& r) { r.bracket = Bracket{p("99.75"), p("100.25"), {}, {}, {}, {}}; }),
       std::nullopt},
      {"target wrong side", with(lmt, [](auto& r) { r.bracket = Bracket{p("99.75"), p("99.50"), {}, {}, {}, {}}; }),
       "bracket take profit is on the wrong side of the entry price"},
      {"sell mirrors sides", with(lmt, [](auto& r) { r.side = Side::sell; r.bracket = Bracket{p("100.25"), p("99.75"), {}, {}, {}, {}}; }),
       std::nullopt},
      {"sell stop below", with(lmt, [](auto& r) { r.side = Side::sell; r.bracket = Bracket{p("99.75"), {}, {}, {}, {}, {}}; }),
       "bracket stop loss is on the wrong side of the entry price"},
      {"market skips sides", with(mkt, [](auto& r) { r.bracket = Bracket{p("200"), p("1"), {}, {}, {}, {}}; }),
       std::nullopt},
      {"stop price and ticks", with(mkt, [](auto& r) { r.bracket = Bracket{p("99"), {}, 8u, {}, {}, {}}; }),
       "the bracket's stop has both a price and a distance in ticks: give one"},
      {"target price and ticks", with(mkt, [](auto& r) { r.bracket = Bracket{{}, p("101"), {}, 8u, {}, {}}; }),
       "the bracket's target has both a price and a distance in ticks: give one"},
      {"zero stop ticks", with(mkt, [](auto& r) { r.bracket = Bracket{{}, {}, 0u, {}, {}, {}}; }),
       "stop distance must be at least 1 tick"},
      {"zero target ticks", with(mkt, [](auto& r) { r.bracket = Bracket{{}, {}, {}, 0u, {}, {}}; }),
       "target distance must be at least 1 tick"},
      {"breakeven with ticks stop", with(mkt, [](auto& r) { r.bracket = Bracket{{}, {}, 8u, {}, BreakevenRule{4, 3}, {}}; }),
       std::nullopt},
      {"breakeven without stop", with(mkt, [](auto& r) { r.bracket = Bracket{{}, {}, {}, {}, BreakevenRule{4, 3}, {}}; }),
       "breakeven needs a bracket stop loss"},
      {"breakeven zero trigger", with(mkt, [](auto& r) { r.bracket = Bracket{{}, {}, 8u, {}, BreakevenRule{0, 0}, {}}; }),
       "breakeven trigger must be at least 1 tick"},
      {"breakeven offset at trigger", with(mkt, [](auto& r) { r.bracket = Bracket{{}, {}, 8u, {}, BreakevenRule{4, 4}, {}}; }),
       "breakeven offset (4 ticks) must be below its trigger (4 ticks)"},
      {"breakeven before trail", with(mkt, [](auto& r) { r.bracket = Bracket{{}, {}, {}, {}, BreakevenRule{4, 3}, TrailRule{0, 0, 0}}; }),
       "breakeven needs a bracket stop loss"},
      {"trail without stop", with(mkt, [](auto& r) { r.bracket = Bracket{{}, {}, {}, {}, {}, TrailRule{4, 0, 1}}; }),
       "a trailing stop needs a bracket stop loss"},
      {"trail zero distance", with(mkt, [](auto& r) { r.bracket = Bracket{{}, {}, 8u, {}, {}, TrailRule{0, 0, 1}}; }),
       "trailing distance must be at least 1 tick"},
      {"trail zero step", with(mkt, [](auto& r) { r.bracket = Bracket{{}, {}, 8u, {}, {}, TrailRule{4, 0, 0}}; }),
       "trailing step must be at least 1 tick"},
      {"trail zero trigger ok", with(mkt, [](auto& r) { r.bracket = Bracket{p("90"), {}, {}, {}, {}, TrailRule{4, 0, 1}}; }),
       std::nullopt},
  };
  // With tick 0.25, a limit of 100.25 is 401 ticks and passes, while 100.10 is 400.4 ticks and is
  // refused.
  const ContractSpec spec = spec_for("NQZ6.CME");
  for (const Case& c : cases) {
    auto r = c.req.validate(spec);
    if (c.error) {
      // ASSERT ends the test here, because an accepted request has no error to read on the next
      // line.
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().message(), *c.error) << c.name;
    } else {
      EXPECT_TRUE(r) << c.name << ": " << (r ? "" : r.error().message());
    }
  }
}

// Every price an order names is above zero and on the tick, before anything else is asked
// of it; these are the refusals the order tools turn into "nothing sent".
TEST(OrderRequestValidate, PricesNoMarketCanMean) {
  struct Case {
    std::string name;
    OrderRequest req;
    std::optional<std::string> error;  // none: valid
    // Whether the refusal must count as a bad price. A wrong sign or an off-tick price does, a
    // missing price does not. Rows without an error skip this check.
    bool bad_price = true;
  };
  auto with = [](OrderRequest r, auto&& edit) {
    edit(r);
    return r;
  };
  const auto sell = [](OrderRequest r) {
    r.side = Side::sell;
    return r;
  };
  const auto lmt = request(OrderType::limit, "100");
  // The sign is judged before the tick: -5.1 is off tick as well, but the message names the sign.
  // The stop loss of 0 on a buy and the take profit of -1 on a sell both lie on the correct side
  // of 100, so the sign rule is what refuses them. Messages keep the decimals as given, as in
  // 0.00.
  const std::vector<Case> cases = {
      {"negative sell limit", sell(request(OrderType::limit, "-100")), "limit price must be above zero, got -100"},
      {"zero limit", request(OrderType::limit, "0"), "limit price must be above zero, got 0"},
      {"negative off tick names the sign", request(OrderType::limit, "-5.1"), "limit price must be above zero, got -5.1"},
      {"negative stop", request(OrderType::stop, std::nullopt, "-5"), "stop price must be above zero, got -5"},
      {"zero trigger of a stop limit", request(OrderType::stop_limit, "100", "0.00"),
       "stop price must be above zero, got 0.00"},
      {"stop off tick", request(OrderType::stop, std::nullopt, "100.3"), "price 100.3 is not a multiple of tick 0.25"},
      {"stop loss zero", with(lmt, [](auto& r) { r.bracket = Bracket{p("0"), {}, {}, {}, {}, {}}; }),
       "stop loss price must be above zero, got 0"},
      {"take profit negative on a sell", with(sell(lmt), [](auto& r) { r.bracket = Bracket{{}, p("-1"), {}, {}, {}, {}}; }),
       "take profit price must be above zero, got -1"},
      {"market's stop loss negative", with(request(OrderType::market), [](auto& r) { r.bracket = Bracket{p("-200"), {}, {}, {}, {}, {}}; }),
       "stop loss price must be above zero, got -200"},
      {"a missing price is no bad price", request(OrderType::limit), "LMT order requires a limit price", false},
      {"the smallest tick is a price", request(OrderType::limit, "0.25"), std::nullopt, false},
  };
  const ContractSpec spec = spec_for("NQZ6.CME");
  for (const Case& c : cases) {
    auto r = c.req.validate(spec);
    if (!c.error) {
      EXPECT_TRUE(r) << c.name << ": " << (r ? "" : r.error().message());
      continue;
    }
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), *c.error) << c.name;
    EXPECT_EQ(r.error().is_bad_price(), c.bad_price) << c.name;
  }
  // Without the contract's facts only the sign can be judged.
  EXPECT_EQ(price_error("limit", p("100.1"), std::nullopt), std::nullopt);
  EXPECT_EQ(price_error("limit", p("-3"), std::nullopt)->message(), "limit price must be above zero, got -3");
}

TEST(OrderRequestValidate, NonPositiveStepNeverPasses) {
  ContractSpec spec = spec_for("NQZ6.CME");
  // Quantity 1 meets the minimum of 1, so the refusal comes from the step alone. A step of zero
  // has no multiples and must end in an error, not in a division by zero.
  spec.qty_step = p("0");
  auto r = request(OrderType::market).validate(spec);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "quantity 1 invalid: min 1, step 0");
}

TEST(OrderRequestRestatement, OneLine) {
  OrderRequest r = request(OrderType::limit, "487.25");
  r.instrument = id("QQQ");
  r.qty = p("25");
  EXPECT_EQ(r.restatement(), "BUY 25 QQQ LMT 487.25 DAY");
  OrderRequest sl = request(OrderType::stop_limit, "101.50", "101.00");
  // The stop is printed before the limit, the reverse of the helper's argument order, and the
  // venue suffix is dropped from the contract.
  EXPECT_EQ(sl.restatement(), "BUY 1 NQZ6 STP LMT 101.00 101.50 DAY");
  OrderRequest m = request(OrderType::market);
  m.side = Side::sell;
  m.qty = p("2");
  m.tif = TimeInForce::gtc;
  EXPECT_EQ(m.restatement(), "SELL 2 NQZ6 MKT GTC");
  OrderRequest stray = request(OrderType::market, "5");
  stray.tif = TimeInForce::ioc;
  // Restating does not validate: the limit price that a market order must not carry is still
  // shown.
  EXPECT_EQ(stray.restatement(), "BUY 1 NQZ6 MKT 5 IOC");
}

TEST(Bracket, ResolveTicksFromTheFill) {
  Bracket b;
  b.stop_ticks = 8;
  b.target_ticks = 12;
  b.breakeven = BreakevenRule{4, 1};
  auto buy = b.resolve_ticks(p("100"), p("0.25"), Side::buy);
  ASSERT_TRUE(buy);
  EXPECT_EQ(buy->stop_loss, p("98"));
  EXPECT_EQ(buy->take_profit, p("103"));
  // The distances are cleared once they are prices, since validate refuses a bracket that holds
  // both for one leg.
  EXPECT_FALSE(buy->stop_ticks);
  EXPECT_FALSE(buy->target_ticks);
  EXPECT_EQ(buy->breakeven, (BreakevenRule{4, 1}));
  auto sell = b.resolve_ticks(p("100"), p("0.25"), Side::sell);
  EXPECT_EQ(sell->stop_loss, p("102"));
  EXPECT_EQ(sell->take_profit, p("97"));
  // Where a leg has both, the price given wins: the stop stays at 95 and does not become 98.
  Bracket priced{p("95"), {}, 8u, {}, {}, {}};
  EXPECT_EQ(priced.resolve_ticks(p("100"), p("0.25"), Side::buy)->stop_loss, p("95"));
}

TEST(OrderRequest, WithoutBracketKeepsTheRest) {
  OrderRequest r = request(OrderType::limit, "100");
  r.bracket = Bracket{p("99"), {}, {}, {}, {}, {}};
  r.client_order_id = "c1";
  OrderRequest copy = r.without_bracket();
  EXPECT_FALSE(copy.bracket);
  // Putting the bracket back and comparing whole orders shows that nothing else was lost, the
  // client order id included.
  copy.bracket = r.bracket;
  EXPECT_EQ(copy, r);
}

// The winner is once the second argument and once the first, so the result follows the order of
// the environments and not that of the arguments.
TEST(Environment, GreatestIsTheLatest) {
  EXPECT_EQ(greatest(Environment::eval, Environment::live), Environment::live);
  EXPECT_EQ(greatest(Environment::sim, Environment::paper), Environment::sim);
}

}  // namespace
}  // namespace corvane::core
