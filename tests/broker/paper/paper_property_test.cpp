// Random quote, print and order sequences through the paper engine: no fill at a price
// the market did not offer at that moment, quotes never fill, the position is always
// the sum of the fills, and realized plus open P&L and the balance agree with the fills.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "broker/paper/engine.hpp"

namespace corvane::broker::paper {
namespace {

using core::ExactDecimal;
using core::OrderType;
using core::Price;
using core::Qty;
using core::Side;
using core::Timestamp;

// The clock's starting point. Each step only adds to it, and the accounts are opened at this same
// instant.
const Timestamp kStart = *Timestamp::parse("2026-12-15T19:30:00Z");
// from_scaled(25, 2) is 25 with two decimal places, so a tick is 0.25. With the multiplier of 20,
// one tick on one contract is worth 5.
const ExactDecimal kTick = ExactDecimal::from_scaled(25, 2);
const ExactDecimal kMultiplier(20);
const core::AccountId kAccount("paper-main");

core::ContractSpec spec() {
  core::ContractSpec s;
  s.instrument = *core::InstrumentId::from_str("NQZ6.CME");
  s.asset_class = core::AssetClass::future;
  s.root = "NQ";
  s.tick_size = kTick;
  s.multiplier = kMultiplier;
  s.price_decimals = 2;
  s.qty_step = Qty(ExactDecimal(1));
  s.min_qty = Qty(ExactDecimal(1));
  return s;
}

// Drives one engine with random steps and keeps its own ledger beside it. After each step the
// engine's position, balance and margin are worked out again from the recorded fills and the
// listed orders, so an error shows at the step that caused it.
class Sequence {
 public:
  // The instrument is registered before the account is loaded, and the opening balance is read
  // back from the engine, so check_books starts from the figure the engine really holds.
  explicit Sequence(unsigned seed, bool nights = false) : rng_(seed), engine_(EngineConfig{}), nights_(nights) {
    engine_.register_instrument(spec(), true);
    auto def = default_paper_accounts().front();
    def.starting_balance = ExactDecimal(10'000'000);  // margin never gets in the way
    engine_.load_account(PaperAccount::open(def, "paper", kStart));
    start_balance_ = engine_.account(kAccount)->balance.amount;
  }

  std::size_t fill_count() const { return all_fills_.size(); }

  void run(int steps) {
    for (int i = 0; i < steps; ++i) {
      // Time moves by 0 to 3000 ms. Zero is possible, so two steps can share one timestamp.
      now_ = Timestamp{now_.ns + std::int64_t{pick(0, 3000)} * 1'000'000};
      // Now and then a night passes: day orders expire and the day's finished orders go.
      if (nights_ && pick(0, 99) == 0) now_ = Timestamp{now_.ns + 20LL * 3600 * 1'000'000'000};
      // The weights out of ten are three for quotes, three for prints, two for new orders, and one
      // each for a cancel and a modify.
      switch (pick(0, 9)) {
        case 0: case 1: case 2: step_quote(); break;
        case 3: case 4: case 5: step_print(); break;
        case 6: case 7: step_order(); break;
        case 8: step_cancel(); break;
        default: step_modify(); break;
      }
      check_books();
      // An ASSERT in a helper only returns from that helper, so the loop has to look at the
      // failure flag itself. Going on would check later steps against a ledger that may lack
      // fills.
      if (::testing::Test::HasFailure()) return;
    }
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  // Counts in whole ticks from the current mid, so prices stay on the tick grid: with the mid at
  // 20000, n = -2 gives 19999.50.
  Price ticks_from_mid(int n) { return Price(*mid_.checked_add(*kTick.checked_mul(ExactDecimal(n)))); }

  void step_quote() {
    // The mid moves here and nowhere else, by at most two ticks (0.50) a quote. check_books uses
    // it as the mark.
    mid_ = ticks_from_mid(pick(-2, 2));
    core::Quote q;
    q.instrument = spec().instrument;
    // Up to 8 seconds old. check_fills accepts a quote up to 5 seconds old, so ages of 6 to 8
    // count as stale from the start.
    q.ts = Timestamp{now_.ns - pick(0, 8) * 1'000'000'000LL};  // sometimes stale
    // The comma makes price and size one statement under the if, so a missing side has neither.
    // The bid is at most the mid and the ask at least one tick above it, so the two never cross. A
    // size may be zero.
    if (pick(0, 5)) q.bid = ticks_from_mid(-pick(0, 2)), q.bid_size = Qty(ExactDecimal(pick(0, 20)));
    if (pick(0, 5)) q.ask = ticks_from_mid(pick(1, 3)), q.ask_size = Qty(ExactDecimal(pick(0, 20)));
    if (pick(0, 1)) q.last = ticks_from_mid(pick(-1, 1));
    // Kept even when stale or one-sided, because check_fills must judge later fills by the latest
    // quote the engine was given.
    stored_quote_ = q;
    auto changes = engine_.on_quote(q, now_);
    EXPECT_TRUE(changes.fills.empty()) << "a quote filled an order";
    check_queue_estimates(q);
  }

  // After a quote, no working limit is left without a queue estimate that the quote
  // reaches (at or better than its own side's best price): whatever was placed, moved,
  // triggered or filled since the last one, the quote has weighed it.
  void check_queue_estimates(const core::Quote& q) {
    for (const auto& o : engine_.orders(kAccount)) {
      const bool working = o.status == core::OrderStatus::working || o.status == core::OrderStatus::partially_filled;
      const bool limit_like = o.request.order_type == OrderType::limit ||
                              (o.request.order_type == OrderType::stop_limit && o.triggered_at);
      // Only an order without an estimate goes on to the price test. A stop-limit counts as a
      // limit only once triggered.
      if (!working || !limit_like || o.queue_ahead || !o.request.limit_price) continue;
      const bool buy = o.request.side == Side::buy;
      const auto& own = buy ? q.bid : q.ask;
      if (!own) continue;
      // With a bid of 20000, a buy limit at 19999.75 may still lack an estimate, but one at 20000
      // or higher may not.
      EXPECT_TRUE(buy ? *o.request.limit_price < *own : *o.request.limit_price > *own)
          << o.id.text() << " limit " << o.request.limit_price->to_string() << " has no estimate from best "
          << own->to_string();
    }
  }

  void step_print() {
    MarketPrint p{spec().instrument, Timestamp{now_.ns - pick(0, 1) * 500'000'000LL}, ticks_from_mid(pick(-4, 4)),
                  Qty(ExactDecimal(pick(1, 6)))};
    auto changes = engine_.on_market(p, now_);
    // The print's price is passed along because a fill here may be justified by the print or by
    // the stored quote.
    check_fills(changes.fills, p.price);
  }

  void step_order() {
    core::OrderRequest r;
    r.account_id = kAccount;
    r.instrument = spec().instrument;
    r.side = pick(0, 1) ? Side::buy : Side::sell;
    // Now and then a quantity written with a decimal place: the margin keeps its scale.
    const int lots = pick(1, 4);
    // Three lots become 30 at scale 1, that is 3.0: equal to 3 in value but different in scale,
    // which the identical comparison in check_margin notices.
    r.qty = pick(0, 5) == 0 ? Qty(ExactDecimal::from_scaled(lots * 10, 1)) : Qty(ExactDecimal(lots));
    // Drawn by number, so the test relies on 0 to 3 all being valid order types. The prices below
    // are then set to suit the type drawn.
    r.order_type = static_cast<OrderType>(pick(0, 3));
    if (r.order_type == OrderType::limit || r.order_type == OrderType::stop_limit) r.limit_price = ticks_from_mid(pick(-4, 4));
    if (r.order_type == OrderType::stop || r.order_type == OrderType::stop_limit) r.stop_price = ticks_from_mid(pick(-6, 6));
    r.tif = static_cast<core::TimeInForce>(pick(0, 2));
    r.reduce_only = pick(0, 4) == 0;
    if (pick(0, 3) == 0) {
      r.bracket = core::Bracket{};
      r.bracket->stop_ticks = static_cast<std::uint32_t>(pick(2, 10));
      r.bracket->target_ticks = static_cast<std::uint32_t>(pick(2, 10));
    }
    auto placed = engine_.place_order(r, std::nullopt, now_);
    // Every drawn request must come back with a value; an error result fails the run. Cancel and
    // modify, in contrast, accept an error and move on.
    ASSERT_TRUE(placed) << placed.error().message();
    // No print is involved, so a fill made on placing must be justified by a fresh stored quote
    // alone.
    check_fills(placed->second.fills, std::nullopt);
  }

  std::optional<core::OrderId> some_live_order() {
    std::vector<core::OrderId> live;
    for (const auto& o : engine_.orders(kAccount))
      if (core::is_live(o.status)) live.push_back(o.id);
    if (live.empty()) return std::nullopt;
    return live[static_cast<std::size_t>(pick(0, static_cast<int>(live.size()) - 1))];
  }

  void step_cancel() {
    if (auto id = some_live_order()) {
      auto r = engine_.cancel_order(*id, now_);
      if (r) {
        EXPECT_TRUE(r->second.fills.empty());
      }
    }
  }

  void step_modify() {
    auto id = some_live_order();
    if (!id) return;
    auto o = *engine_.order(*id);
    OrderChanges c;
    // The limit price is looked at first, so a stop-limit has its limit moved and its stop left
    // alone. The quantity changes only on an order with neither price.
    if (o.request.limit_price) c.limit_price = ticks_from_mid(pick(-4, 4));
    else if (o.request.stop_price) c.stop_price = ticks_from_mid(pick(-6, 6));
    else c.qty = Qty(ExactDecimal(pick(1, 5)));
    auto r = engine_.modify_order(*id, c, now_);
    if (r) check_fills(r->second.fills, std::nullopt);
  }

  // A buy never fills below what the market offered at that moment (the print, or a
  // fresh quote's ask, else its last), a sell never above (the print, or the bid).
  void check_fills(const std::vector<core::Fill>& fills, std::optional<Price> print) {
    // Takes in each fill once. These records are what check_books adds up, so a caller that
    // dropped a fill, or passed it twice, would make the books disagree.
    for (const auto& f : fills) {
      std::vector<ExactDecimal> offered;
      if (print) offered.push_back(*print);
      // The std::min treats a quote stamped later than now as having age zero. The limit is
      // inclusive: exactly 5 seconds is fresh.
      if (stored_quote_ && now_.ns - std::min(stored_quote_->ts.ns, now_.ns) <= 5'000'000'000LL) {
        const auto& side = f.side == Side::buy ? stored_quote_->ask : stored_quote_->bid;
        if (side) offered.push_back(*side);
        else if (stored_quote_->last) offered.push_back(*stored_quote_->last);
      }
      ASSERT_FALSE(offered.empty()) << "fill at " << f.price.to_string() << " with no market";
      bool justified = false;
      // One offered price is enough. With a print at 20001 and an ask at 20000.25, a buy at
      // 20000.25 passes and a buy at 20000 fails.
      for (const auto& p : offered)
        if (f.side == Side::buy ? f.price >= p : f.price <= p) justified = true;
      EXPECT_TRUE(justified) << (f.side == Side::buy ? "buy" : "sell") << " filled at " << f.price.to_string()
                             << ", better than the market offered";
      all_fills_.push_back(f);
    }
  }

  void check_books() {
    ExactDecimal signed_sum, cash, realized, fees;
    for (const auto& f : all_fills_) {
      auto d = f.side == Side::buy ? ExactDecimal(f.qty) : f.qty.negated();
      signed_sum = *signed_sum.checked_add(d);
      // A buy spends cash and a sell brings it in. Buying 1 at 20000 gives -400000; marked at
      // 20000.25 the holding is worth 400005, leaving the expected profit of 5.
      cash = *cash.checked_sub(*d.checked_mul(f.price)->checked_mul(kMultiplier));
      if (f.realized_pnl) realized = *realized.checked_add(f.realized_pnl->amount);
      fees = *fees.checked_add(f.fee.amount);
    }
    auto pos = engine_.position_qty(kAccount, spec().instrument);
    ASSERT_EQ(pos, signed_sum) << "position is not the sum of the fills";
    // Valued at the mid: realized plus open equals the fills' cash flow plus the holding.
    auto mark = mid_;
    ExactDecimal open;
    // Assigned, not summed: the sequence trades a single instrument, so there is one position at
    // most. A second instrument would need a sum here.
    for (const auto& p : engine_.positions(kAccount)) open = EngineValue(p, mark);
    auto exact = *cash.checked_add(*signed_sum.checked_mul(mark)->checked_mul(kMultiplier));
    auto booked = *realized.checked_add(open);
    auto gap = booked.checked_sub(exact)->abs();
    // Part closes round their realized amount to the cent.
    auto tolerance = *ExactDecimal::from_scaled(1, 2).checked_mul(ExactDecimal(static_cast<std::int64_t>(all_fills_.size())));
    ASSERT_LE(gap, tolerance) << "booked " << booked.to_string() << " vs " << exact.to_string();
    auto balance = engine_.account(kAccount)->balance.amount;
    // No tolerance here: the balance must move by the very realized amounts and fees the fills
    // report, rounding included.
    ASSERT_EQ(balance, *start_balance_.checked_add(realized)->checked_sub(fees));
    check_margin();
  }

  // The margin kept as running sums equals a walk of the live orders, to the scale,
  // with and without an order left out.
  void check_margin() {
    const auto orders = engine_.orders(kAccount);
    const auto pos = engine_.position_qty(kAccount, spec().instrument);
    const auto margin = *engine_.margin_per_contract(spec().instrument);
    // Points into the local orders, which must outlive it. The walk below leaves an order out by
    // comparing these addresses.
    std::vector<const core::Order*> live;
    for (const auto& o : orders)
      if (core::is_live(o.status)) live.push_back(&o);
    const auto walked = [&](const core::Order* excluded) {
      ExactDecimal buys, sells;
      for (const auto* o : live) {
        if (o->request.reduce_only || o == excluded) continue;
        auto open = *o->request.qty.checked_sub(o->filled_qty);
        if (open.negative()) open = ExactDecimal{};
        auto& sum = o->request.side == Side::buy ? buys : sells;
        sum = *sum.checked_add(open);
      }
      // The comparison includes the scale, so an idle account must give a plain zero and not a
      // zero that came out of the multiplication.
      if (live.empty() && pos.is_zero()) return ExactDecimal{};
      // The larger of the two outcomes if all orders on one side fill. Long 2 with 3 to buy and 4
      // to sell gives 5 and -2, so 5 contracts need margin.
      const auto exposure = std::max(pos.checked_add(buys)->abs(), pos.checked_sub(sells)->abs());
      return *ExactDecimal{}.checked_add(*exposure.checked_mul(margin));
    };
    const auto now = engine_.margin_in_use(kAccount, std::nullopt, std::nullopt);
    ASSERT_TRUE(now.identical(walked(nullptr))) << now.to_string() << " vs " << walked(nullptr).to_string();
    if (live.empty()) return;
    // This draws from the same generator as the steps, so removing or moving the check changes the
    // rest of the sequence for a given seed.
    const auto* out = live[static_cast<std::size_t>(pick(0, static_cast<int>(live.size()) - 1))];
    const auto without = engine_.margin_in_use(kAccount, out->id, std::nullopt);
    ASSERT_TRUE(without.identical(walked(out))) << without.to_string() << " vs " << walked(out).to_string();
  }

  static ExactDecimal EngineValue(const core::Position& p, const Price& mark) {
    return PaperEngine::value_position(p, mark, spec()).amount;
  }

  std::mt19937 rng_;
  PaperEngine engine_;
  bool nights_ = false;
  Timestamp now_ = kStart;
  Price mid_ = Price(ExactDecimal(20000));
  std::optional<core::Quote> stored_quote_;
  std::vector<core::Fill> all_fills_;
  ExactDecimal start_balance_;
};

// Each mode runs 60 seeds of 400 steps. The traces name the mode and the seed, which is what is
// needed to repeat a failing sequence.
TEST(PaperEnginePropertyTest, RandomSequencesKeepTheBooksTrue) {
  for (bool nights : {false, true}) {
    SCOPED_TRACE(nights ? "across day rolls" : "within one day");
    std::size_t fills = 0;
    for (unsigned seed = 1; seed <= 60; ++seed) {
      SCOPED_TRACE(seed);
      Sequence s(seed, nights);
      s.run(400);
      if (::testing::Test::HasFailure()) return;
      fills += s.fill_count();
    }
    // Counted separately for each mode. Without this floor, an engine that filled nothing would
    // pass the checks on fills with nothing tested.
    EXPECT_GT(fills, 500u) << "the sequences must actually trade";
  }
}

}  // namespace
}  // namespace corvane::broker::paper
