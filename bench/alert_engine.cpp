// The alert engine's hot path. First: 1,000 armed alerts on one instrument (value
// crossings, states, two-step sequences, print sizes, level targets) judged by the engine's
// pass on 100,000 prints that fire nothing, in alert evaluations per second, beside the plain
// evaluation loop over the same rows (the floor);
// the engine's pass must allocate nothing for those prints. Second: the engine's cost per
// print from a `market.trades` event to the print's judged pass, with a few armed alerts
// (10 and 100), taking the typed batch the event carries beside reading the batch back
// from the event's text. Third: reading 64-print `market.trades` texts as TradesUpdate
// records beside Boost.JSON parsing the same texts into its value tree.
#include <benchmark/benchmark.h>

#include <boost/json.hpp>
#include <cmath>
#include <string>
#include <vector>

#include "allocation_count.hpp"
#include "median_ratios.hpp"
#include "alerts/engine/alert_engine.hpp"
#include "alerts/eval/evaluate.hpp"
#include "core/json/json.hpp"
#include "host/bus.hpp"
#include "market/io/event_records.hpp"

namespace {

using namespace corvane;
namespace json = core::json;
using alerts::io::AlertOp;
using alerts::io::Operand;

constexpr std::size_t kAlerts = 1000;
constexpr std::size_t kPrints = 100'000;

alerts::io::AlertStep step(Operand subject, AlertOp op, Operand target) {
  return alerts::io::AlertStep{std::move(subject), op, std::move(target), alerts::io::EvaluateOn::trade};
}

// Targets far from the prices (20,990 to 21,010): nothing holds, every step is tested.
std::vector<alerts::io::Alert> armed_alerts() {
  std::vector<alerts::io::Alert> out;
  for (std::size_t i = 0; i < kAlerts; ++i) {
    alerts::io::Alert a;
    a.id = "al_" + std::to_string(i);
    const double far = 30'000 + static_cast<double>(i);
    switch (i % 5) {
      case 0: a.steps = {step(Operand::Price{}, AlertOp::crosses_above, Operand::Value{far})}; break;
      case 1: a.steps = {step(Operand::Price{}, AlertOp::above, Operand::Value{far})}; break;
      case 2:
        a.steps = {step(Operand::Price{}, AlertOp::crosses_below, Operand::Value{10'000}),
                   step(Operand::Price{}, AlertOp::above, Operand::Value{far})};
        break;
      case 3: a.steps = {step(Operand::Print{alerts::io::FlowSide::either}, AlertOp::at_least, Operand::Value{1000})}; break;
      case 4: a.steps = {step(Operand::Price{}, AlertOp::crosses, Operand::Level{"acme.zg"})}; break;
    }
    out.push_back(std::move(a));
  }
  return out;
}

std::vector<alerts::io::EvalEvent> tape() {
  std::vector<alerts::io::EvalEvent> out(kPrints);
  for (std::size_t i = 0; i < kPrints; ++i) {
    out[i].at = core::Timestamp{static_cast<std::int64_t>(i)};
    out[i].price = 21'000 + static_cast<double>(static_cast<int>(i % 41) - 20) * 0.25;
    out[i].size = static_cast<double>(1 + i % 5);
    out[i].side = i % 3 == 0 ? -1 : 1;
  }
  return out;
}

// The level the level alerts cross, far from the prices as the other targets.
protocol::LevelsUpdate far_level() {
  protocol::LevelsUpdate u;
  u.instrument = *core::InstrumentId::parse("NQZ6.CME");
  u.provider = "acme";
  core::Level l;
  l.key = "acme.zg";
  l.price = core::Price(core::ExactDecimal(static_cast<std::int64_t>(40'000)));
  u.levels.push_back(std::move(l));
  return u;
}

// The engine's pass over its armed alerts, one print at a time, as a print batch judges it.
void BM_EnginePass(benchmark::State& state) {
  alerts::InstrumentState engine;
  engine.instrument = "NQZ6.CME";
  auto alerts = armed_alerts();
  std::vector<alerts::eval::ArmState> states(alerts.size());
  for (std::size_t i = 0; i < alerts.size(); ++i) states[i].sides.assign(alerts[i].steps.size(), alerts::eval::StepSide::unset);
  alerts::arm_alerts(engine, std::move(alerts), std::move(states));
  alerts::put_levels(engine, far_level());
  const auto prints = tape();
  const alerts::PassFilter all;
  std::vector<alerts::eval::PassOutcome> outcomes;
  std::size_t happened = 0;
  bench::counting = true;
  for (auto _ : state) {
    for (const auto& e : prints) {
      alerts::judge_event(engine, e, all, outcomes);
      happened += outcomes.size();
      outcomes.clear();
    }
  }
  bench::counting = false;
  if (happened != 0) state.SkipWithError("an alert fired or advanced");
  const bool allocated = bench::allocations() != 0;
  bench::reset_allocations();
  if (allocated) state.SkipWithError("the pass allocated");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPrints * kAlerts));
}
BENCHMARK(BM_EnginePass)->Unit(benchmark::kMillisecond)->Repetitions(9);

// The floor: the plain evaluation loop. One row per alert's current step, in two runs by
// subject (the print's price, its size), each row (the target as a
// number with the level already priced, the touch tolerance, the op's holding classes for
// each side the row was last seen on, the side) together; each print classes its subject against
// every row of the run (touching, above, below), tests the class against the op's table
// and moves the side when the subject crossed.
void BM_PlainLoop(benchmark::State& state) {
  const double level = far_level().levels.front().price->to_f64();
  // Bit (side * 3 + class) holds when a subject of that class makes the op hold after
  // the row was seen on that side (0 above, 1 below, 2 not yet); class 0 touch, 1 above,
  // 2 below.
  const auto holding = [](AlertOp op) {
    std::uint16_t bits = 0;
    for (unsigned side = 0; side < 3; ++side) {
      for (unsigned cls = 0; cls < 3; ++cls) {
        const bool touch = cls == 0, above = cls == 1, below = cls == 2;
        bool holds = false;
        switch (op) {
          case AlertOp::crosses_above: holds = side == 1 && (touch || above); break;
          case AlertOp::crosses_below: holds = side == 0 && (touch || below); break;
          case AlertOp::crosses: holds = (side == 0 && (touch || below)) || (side == 1 && (touch || above)); break;
          case AlertOp::above: holds = above; break;
          case AlertOp::below: holds = below; break;
          case AlertOp::at_least: holds = above || touch; break;
        }
        if (holds) bits |= static_cast<std::uint16_t>(1u << (side * 3 + cls));
      }
    }
    return bits;
  };
  // The rows by subject, the print's price or its size, each run walked with its subject.
  struct Row {
    double target, tolerance;
    std::uint16_t holds;
    std::uint8_t at;  // 3 x the side the row was last seen on
  };
  std::vector<Row> by_price, by_size;
  for (const auto& a : armed_alerts()) {
    const auto& s = a.steps.front();
    const auto* v = s.target.as<Operand::Value>();
    const double t = v ? v->value : level;
    (s.subject.is_order_flow() ? by_size : by_price)
        .push_back(Row{t, std::max(std::fabs(t), 1.0) * 1e-9, holding(s.op), 6});
  }
  const auto walk = [](std::vector<Row>& rows, double subject) {
    std::size_t held = 0;
    for (Row& r : rows) {
      const unsigned cls = std::fabs(subject - r.target) <= r.tolerance ? 0u : subject > r.target ? 1u : 2u;
      const unsigned at = r.at;
      held += (r.holds >> (at + cls)) & 1u;
      // A touch keeps the side; the row's side moves only when the subject crossed.
      const unsigned next = cls == 0 ? at : (cls - 1) * 3u;
      if (next != at) [[unlikely]]
        r.at = static_cast<std::uint8_t>(next);
    }
    return held;
  };
  const auto prints = tape();
  std::size_t held = 0;
  for (auto _ : state) {
    for (const auto& e : prints) held += walk(by_price, e.price) + walk(by_size, e.size);
  }
  benchmark::DoNotOptimize(held);
  if (held != 0) state.SkipWithError("a step held");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPrints * kAlerts));
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond)->Repetitions(9);

// 64-print trades batches as the hub makes them.
std::vector<market::TradesUpdate> trades_updates() {
  std::vector<market::TradesUpdate> out;
  for (int n = 0; n < 100; ++n) {
    market::TradesUpdate u;
    u.instrument = "NQZ6.CME";
    u.seq = static_cast<std::uint64_t>(n);
    u.source.provider = "rithmic-1";
    for (int i = 0; i < 64; ++i) {
      core::Print p;
      p.instrument = "NQZ6.CME";
      p.time = 1'765'990'800'000'000'000 + (n * 64 + i) * 6'000'000LL;
      p.price = core::Price(core::ExactDecimal::from_scaled(2'100'000 + (i % 40) * 25, 2));
      p.size = core::Qty(core::ExactDecimal(static_cast<std::int64_t>(1 + i % 7)));
      p.aggressor = i % 3 == 0 ? core::Aggressor::sell : core::Aggressor::buy;
      u.trades.prints.push_back(std::move(p));
    }
    out.push_back(std::move(u));
  }
  return out;
}

// The same batches as the hub writes them on the bus.
std::vector<std::string> trades_texts() {
  std::vector<std::string> out;
  for (const auto& u : trades_updates()) out.push_back(json::to_text(u));
  return out;
}

// One instrument's engine state with the first `count` of the armed alerts.
void arm_first(alerts::InstrumentState& engine, std::size_t count) {
  engine.instrument = "NQZ6.CME";
  auto alerts = armed_alerts();
  alerts.resize(count);
  std::vector<alerts::eval::ArmState> states(alerts.size());
  for (std::size_t i = 0; i < alerts.size(); ++i) states[i].sides.assign(alerts[i].steps.size(), alerts::eval::StepSide::unset);
  alerts::arm_alerts(engine, std::move(alerts), std::move(states));
  alerts::put_levels(engine, far_level());
}

// Each print of a batch judged as the engine's print handler judges it.
std::size_t judge_batch(alerts::InstrumentState& engine, const market::TradesUpdate& update,
                        std::vector<alerts::eval::PassOutcome>& outcomes) {
  const alerts::PassFilter all;
  std::size_t happened = 0;
  for (const auto& p : update.trades.prints) {
    const auto event = alerts::print_event(p);
    engine.last_print = event;
    alerts::judge_event(engine, event, all, outcomes);
    happened += outcomes.size();
    outcomes.clear();
  }
  return happened;
}

// The events as the bus hands them to the engine: typed (the batch beside a text made
// only when a front door asks), or text alone, read back into a batch by the engine.
void BM_PrintsFromEvents(benchmark::State& state, bool typed) {
  alerts::InstrumentState engine;
  arm_first(engine, static_cast<std::size_t>(state.range(0)));
  std::vector<host::BusEventPtr> events;
  std::size_t prints = 0;
  for (auto& u : trades_updates()) {
    prints += u.trades.prints.size();
    const host::EventKey key = host::EventKey::Instrument{u.instrument};
    if (typed)
      events.push_back(std::make_shared<host::BusEvent>(
          key, "market.trades", host::EventPayload::of(std::move(u))));
    else
      events.push_back(std::make_shared<host::BusEvent>(key, "market.trades", json::to_text(u)));
  }
  std::vector<alerts::eval::PassOutcome> outcomes;
  std::size_t happened = 0;
  for (auto _ : state) {
    for (const auto& ev : events) {
      if (typed) {
        const auto* update = alerts::trades_for(*ev, engine.instrument);
        if (!update) state.SkipWithError("an event carried no batch");
        else happened += judge_batch(engine, *update, outcomes);
      } else {
        auto update = json::from_text<market::TradesUpdate>(ev->json());
        if (!update) state.SkipWithError("a text did not read");
        else happened += judge_batch(engine, *update, outcomes);
      }
    }
  }
  if (happened != 0) state.SkipWithError("an alert fired or advanced");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * prints));
}
BENCHMARK_CAPTURE(BM_PrintsFromEvents, text, false)->Arg(10)->Arg(100);
BENCHMARK_CAPTURE(BM_PrintsFromEvents, typed, true)->Arg(10)->Arg(100);

void BM_ReadTradesUpdate(benchmark::State& state) {
  const auto texts = trades_texts();
  for (auto _ : state) {
    for (const auto& t : texts) {
      auto u = json::from_text<market::TradesUpdate>(t);
      if (!u) state.SkipWithError("a text did not read");
      benchmark::DoNotOptimize(u);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
}
BENCHMARK(BM_ReadTradesUpdate);

void BM_BoostJsonParse(benchmark::State& state) {
  const auto texts = trades_texts();
  for (auto _ : state) {
    for (const auto& t : texts) {
      auto v = boost::json::parse(t);
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
}
BENCHMARK(BM_BoostJsonParse);

}  // namespace

int main(int argc, char** argv) {
  corvane::bench::MedianRatios reporter;
  reporter.pair("engine pass / plain evaluation loop", "1,000 alerts", "BM_EnginePass", "BM_PlainLoop");
  return corvane::bench::run_shuffled(argc, argv, reporter);
}
