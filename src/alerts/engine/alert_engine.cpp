#include "alerts/engine/alert_engine.hpp"

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <unordered_map>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

#include "alerts/service/alert_messages.hpp"
#include "async/interval.hpp"
#include "async/task.hpp"
#include "core/bar_buckets.hpp"
#include "core/json/json.hpp"
#include "market/hub/market_hub.hpp"
#include "market/io/event_records.hpp"

namespace corvane::alerts {

namespace asio = boost::asio;
using io::Operand;

namespace {

constexpr auto kTick = std::chrono::seconds(1);
constexpr auto kSweep = std::chrono::seconds(5);
constexpr std::size_t kBatchesPerTurn = 64;

std::int8_t side_of(core::Aggressor a) {
  switch (a) {
    case core::Aggressor::buy: return 1;
    case core::Aggressor::sell: return -1;
    case core::Aggressor::unknown: return 0;
  }
  return 0;
}

// A per-thread generator: which branch a wake-up looks at first.
std::size_t random_start(std::size_t n) {
  thread_local std::minstd_rand gen{std::random_device{}()};
  return std::uniform_int_distribution<std::size_t>(0, n - 1)(gen);
}

bool same_definition(const io::Alert& a, const io::Alert& b) {
  return a.updated_at == b.updated_at && a.steps == b.steps;
}

double round6(double v) { return std::round(v * 1'000'000.0) / 1'000'000.0; }

// The first reason, in step order, why an operand of the alert has no value now.
std::optional<std::string> problem_of(const io::Alert& alert, const InstrumentState& state) {
  for (const auto& step : alert.steps) {
    for (const Operand* operand : {&step.subject, &step.target}) {
      if (const auto* l = operand->as<Operand::Level>()) return msg::no_level(l->key, state.instrument);
      if (operand->is<Operand::Drawing>()) return std::string(msg::kDrawingGone);
      if (const auto* i = operand->as<Operand::IndicatorLine>()) return msg::no_series(i->indicator);
      if (const auto* p = operand->as<Operand::Plot>()) return msg::no_series(p->indicator);
      if (operand->is<Operand::StackedImbalance>()) {
        if (!state.zones_loadable) return std::string(msg::kNoZones);
        const auto key = zone_key_of(alert);
        if (!key) continue;  // a stacked_imbalance step without a value target is never judged
        const auto set = state.zone_sets.find(*key);
        if (set != state.zone_sets.end() && set->second.failure) return *set->second.failure;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

void resync(InstrumentState& state, const AlertService& service) {
  auto groups = service.active_by_instrument();
  auto it = groups.find(state.instrument);
  std::map<std::string, InstrumentState::Armed> next;
  const NoChartData resolver;
  if (it != groups.end()) {
    for (auto& alert : it->second) {
      auto held = state.armed.find(alert.id);
      if (held != state.armed.end() && same_definition(held->second.alert, alert)) {
        held->second.alert = std::move(alert);
        next.emplace(held->first, std::move(held->second));
        continue;
      }
      InstrumentState::Armed armed{std::move(alert), {}};
      armed.state.sides.assign(armed.alert.steps.size(), eval::StepSide::unset);
      if (state.last_print) eval::seed_sides(armed.alert, armed.state, *state.last_print, resolver);
      std::string id = armed.alert.id;
      next.emplace(std::move(id), std::move(armed));
    }
  }
  state.armed = std::move(next);
}

core::Timestamp next_bar_close(core::SessionCalendar calendar, core::Timeframe interval, core::Timestamp now) {
  const auto span = core::bucket_span(calendar, now, interval.count, core::bucket_unit(interval.unit));
  if (now < span.end) return span.end;
  // Outside the calendar's buckets: look again one interval on.
  const auto step = std::max<std::int64_t>(static_cast<std::int64_t>(interval.seconds().value_or(60)), 1) * 1'000'000'000;
  return core::Timestamp{now.ns + step};
}

asio::awaitable<void> sync_zone_sets(InstrumentState& state, ZoneLoader& loader, core::Timestamp now) {
  std::set<ZoneKey> keys;
  for (const auto& [id, armed] : state.armed) {
    if (auto key = zone_key_of(armed.alert)) keys.insert(*key);
  }
  std::erase_if(state.zone_sets, [&](const auto& entry) { return !keys.contains(entry.first); });
  std::erase_if(state.zone_closes, [&](const auto& entry) { return !keys.contains(entry.first); });
  if (!keys.empty() && !state.calendar) state.calendar = co_await loader.calendar(state.instrument);
  const auto calendar = state.calendar.value_or(core::SessionCalendar::cme_globex);
  for (const auto& key : keys) {
    if (state.zone_sets.contains(key)) continue;
    state.zone_closes[key] = next_bar_close(calendar, key.interval, now);
    auto loaded = co_await loader.load(key, state.instrument, now);
    ZoneSet set;
    if (loaded) {
      set.zones = std::move(*loaded);
    } else {
      set.failure = std::move(loaded.error().message);
    }
    state.zone_sets[key] = std::move(set);
  }
}

asio::awaitable<void> zone_bar_closes(InstrumentState& state, ZoneLoader& loader, core::Timestamp now) {
  std::vector<ZoneKey> due;
  for (const auto& [key, at] : state.zone_closes) {
    if (!(now < at)) due.push_back(key);
  }
  if (due.empty()) co_return;
  const auto calendar = state.calendar.value_or(core::SessionCalendar::cme_globex);
  for (const auto& key : due) {
    state.zone_closes[key] = next_bar_close(calendar, key.interval, now);
    auto loaded = co_await loader.load(key, state.instrument, now);
    if (!loaded) {
      spdlog::debug("corvane_alerts::engine: {}; instrument={} error={}", msg::kNoZonesForBar, state.instrument,
                    loaded.error().message);
      continue;
    }
    // The key's alerts may have gone while the load waited.
    auto set = state.zone_sets.find(key);
    if (set == state.zone_sets.end()) continue;
    merge_zones(set->second.zones, std::move(*loaded));
    set->second.failure.reset();
  }
}

void publish_live(const InstrumentState& state, AlertService& service) {
  for (const auto& [id, armed] : state.armed) {
    const auto& alert = armed.alert;
    io::AlertLive live;
    const std::size_t n = alert.steps.size();
    live.step = n == 0 ? 0 : std::min<std::uint32_t>(armed.state.step, static_cast<std::uint32_t>(n - 1));
    live.bars = armed.state.bars;
    if (n > 0) {
      const auto& step = alert.steps[live.step];
      if (const auto* v = step.target.as<Operand::Value>(); v && !step.subject.is_order_flow()) {
        live.price = round6(v->value);
      }
    }
    live.problem = problem_of(alert, state);
    service.set_live(id, live);
  }
}

asio::awaitable<void> handle_prints(InstrumentState& state, AlertService& service,
                                    const market::TradesUpdate& update) {
  const NoChartData resolver;
  state.source = update.source.provider;
  struct Due {
    std::string id;
    eval::StepOutcome outcome;
    io::EvalEvent event;
  };
  std::vector<Due> due;
  bool any = false;
  for (const core::Print& p : update.trades.prints) {
    io::EvalEvent event;
    event.at = core::Timestamp{p.time};
    event.price = p.price.to_f64();
    event.size = p.size.to_f64();
    event.kind = io::EvalEventKind::print;
    event.side = side_of(p.aggressor);
    state.last_print = event;
    for (auto& [id, armed] : state.armed) {
      auto outcome = eval::evaluate_alert(armed.alert, armed.state, event, resolver);
      if (outcome.kind == eval::StepOutcome::Kind::nothing) continue;
      any = true;
      if (outcome.kind == eval::StepOutcome::Kind::fired || outcome.kind == eval::StepOutcome::Kind::expired) {
        due.push_back(Due{id, outcome, event});
      }
    }
    if (state.zone_sets.empty()) continue;
    for (auto& [key, zone] : zone_hits(state.zone_sets, p.price, event.at)) {
      io::EvalEvent hit = event;
      hit.kind = io::EvalEventKind::stacked_imbalance;
      hit.size = static_cast<double>(zone.rows);
      hit.side = zone.side == market::ImbalanceSide::buy ? 1 : -1;
      for (auto& [id, armed] : state.armed) {
        if (zone_key_of(armed.alert) != key) continue;
        auto outcome = eval::evaluate_alert(armed.alert, armed.state, hit, resolver);
        if (outcome.kind == eval::StepOutcome::Kind::nothing) continue;
        any = true;
        if (outcome.kind == eval::StepOutcome::Kind::fired || outcome.kind == eval::StepOutcome::Kind::expired) {
          due.push_back(Due{id, outcome, hit});
        }
      }
    }
  }
  // Firings and expiries go in alert-id order, each alert's in event order.
  std::stable_sort(due.begin(), due.end(), [](const Due& a, const Due& b) { return a.id < b.id; });
  for (auto& d : due) {
    if (d.outcome.kind == eval::StepOutcome::Kind::expired) {
      co_await service.expire(d.id);
      continue;
    }
    AlertHit hit{d.event.at, std::nullopt, d.event.price, d.event.side};
    co_await service.fire(d.id, hit, d.outcome.values.subject, d.outcome.values.target, state.source);
  }
  if (any) publish_live(state, service);
}

asio::awaitable<void> run_instrument(std::shared_ptr<AlertEngine> engine, std::string instrument) {
  using namespace asio::experimental::awaitable_operators;
  std::optional<host::Subscription> trades;
  std::optional<market::HubStreamGuard> stream;
  std::optional<async::WatchReceiver<std::uint64_t>> changes;
  InstrumentState state;
  state.instrument = instrument;
  {
    auto bus = engine->bus.lock();
    auto service = engine->service.lock();
    if (!bus || !service) co_return;
    trades = bus->subscribe("market.trades");
    if (!trades) {
      spdlog::warn("corvane_alerts::engine: {}", msg::kNoTradesTopic);
      co_return;
    }
    trades->replay.clear();
    if (auto hub = engine->hub.lock()) {
      auto held = hub->subscribe(market::StreamKey::trades(instrument), false);
      if (held) {
        stream.emplace(std::move(*held));
      } else {
        spdlog::warn("corvane_alerts::engine: {}; instrument={} error={}", msg::kNoTradeFeed, instrument,
                     held.error().text);
      }
    }
    changes.emplace(service->changes());
    resync(state, *service);
  }
  state.zones_loadable = engine->zones != nullptr;
  if (engine->zones) {
    co_await sync_zone_sets(state, *engine->zones, engine->clock->utc_now());
    if (auto service = engine->service.lock()) publish_live(state, *service);
  }
  async::Interval ticker(engine->clock, kTick, async::MissedTick::skip, engine->clock->now());

  for (;;) {
    auto woke = co_await (trades->receiver.ready() ||
                          changes->async_wait_changed(asio::use_awaitable) || ticker.tick());
    auto service = engine->service.lock();
    if (!service) co_return;
    // Whatever woke the task, the ready branches are looked at from a random one on, so a
    // busy feed cannot starve the others; one branch is handled per turn.
    const bool tick_due = woke.index() == 2;
    const std::size_t start = random_start(3);
    bool handled = false;
    for (std::size_t k = 0; k < 3 && !handled; ++k) {
      switch ((start + k) % 3) {
        case 0: {
          if (!trades->receiver.is_ready()) break;
          handled = true;
          for (std::size_t n = 0; n < kBatchesPerTurn; ++n) {
            auto got = trades->receiver.try_recv();
            if (!got) break;
            if (std::holds_alternative<async::Closed>(*got)) co_return;
            const auto* event = std::get_if<host::BusEventPtr>(&*got);
            if (!event) continue;  // lagged: the lost prints are not made up
            const auto* key = std::get_if<host::EventKey::Instrument>(&(*event)->key.value);
            if (!key || key->instrument != instrument) continue;
            auto update = core::json::from_text<market::TradesUpdate>((*event)->json);
            if (!update) continue;
            // A print of a new bar follows the close of the one before it.
            if (engine->zones) co_await zone_bar_closes(state, *engine->zones, engine->clock->utc_now());
            co_await handle_prints(state, *service, *update);
          }
          break;
        }
        case 1: {
          if (!changes->has_changed()) {
            if (woke.index() == 1) co_return;  // the sender is gone
            break;
          }
          handled = true;
          co_await changes->changed();
          resync(state, *service);
          if (engine->zones) {
            co_await sync_zone_sets(state, *engine->zones, engine->clock->utc_now());
            publish_live(state, *service);
          }
          break;
        }
        case 2: {
          if (!tick_due) break;
          handled = true;
          if (engine->zones) co_await zone_bar_closes(state, *engine->zones, engine->clock->utc_now());
          publish_live(state, *service);
          break;
        }
      }
    }
  }
}

asio::awaitable<void> sweep_expiries(AlertService& service, core::Timestamp now) {
  for (auto& id : service.due_to_expire(now)) co_await service.expire(std::move(id));
}

asio::awaitable<void> supervise(std::shared_ptr<AlertEngine> engine) {
  using namespace asio::experimental::awaitable_operators;
  auto executor = co_await asio::this_coro::executor;
  std::optional<async::WatchReceiver<std::uint64_t>> changes;
  if (auto service = engine->service.lock()) {
    changes.emplace(service->changes());
  } else {
    co_return;
  }
  async::Interval ticker(engine->clock, kSweep, async::MissedTick::skip, engine->clock->now());
  // Aborted when the supervisor ends, however it ends.
  struct Tasks : std::unordered_map<std::string, async::TaskHandle<void>> {
    ~Tasks() {
      for (auto& [instrument, task] : *this) task.abort();
    }
  } tasks;
  const auto reconcile = [&](const AlertService& service) {
    const auto wanted = service.active_by_instrument();
    for (auto it = tasks.begin(); it != tasks.end();) {
      if (!wanted.contains(it->first) || it->second.is_finished()) {
        it->second.abort();
        it = tasks.erase(it);
      } else {
        ++it;
      }
    }
    for (const auto& [instrument, alerts] : wanted) {
      if (tasks.contains(instrument)) continue;
      tasks.emplace(instrument, async::spawn(executor, run_instrument(engine, instrument), "alerts " + instrument));
    }
  };
  for (;;) {
    auto woke = co_await (changes->async_wait_changed(asio::use_awaitable) || ticker.tick());
    auto service = engine->service.lock();
    if (!service) break;
    if (woke.index() == 1) {
      co_await sweep_expiries(*service, engine->clock->utc_now());
      reconcile(*service);
      continue;
    }
    if (!co_await changes->changed()) break;  // the sender is gone
    reconcile(*service);
  }
}

}  // namespace corvane::alerts
