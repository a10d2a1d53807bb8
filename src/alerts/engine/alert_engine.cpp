/*
 * Judges armed alerts against live market events and hands their firings and expiries to the
 * AlertService. supervise keeps one run_instrument task for each instrument with active alerts and
 * sweeps expiries. Each task owns its InstrumentState and changes it only from its own loop, so
 * the helpers take it by reference without a lock. Prints, bar closes and zone entries become an
 * EvalEvent, which judge_event runs over the armed rows and settle passes on to the service. When
 * the alerts change, resync has to come before rearm_feeds, which loads what the new rows need.
 */
#include "alerts/engine/alert_engine.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <ranges>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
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

// The tick paces the flush of a pending big trade, the reload of drawings and the live view; the
// sweep paces expiries and the restart of finished tasks.
constexpr auto kTick = std::chrono::seconds(1);
constexpr auto kSweep = std::chrono::seconds(5);
// The most events taken from one feed before the loop waits again and the other branches get their
// chance.
constexpr std::size_t kBatchesPerTurn = 64;

std::int8_t side_of(core::Aggressor a) {
  switch (a) {
    case core::Aggressor::buy: return 1;
    case core::Aggressor::sell: return -1;
    case core::Aggressor::unknown: return 0;
  }
  return 0;
}

// The typed value an event of a feed carries; none for a gap marker. One published
// otherwise (as text, or as another type) is a publisher's fault: it is skipped, and
// said once.
template <class T>
const T* typed_value(const host::BusEvent& event) {
  const T* value = event.payload<T>();
  if (!value && !event.gap) {
    // A static of the template: the warning comes once per payload type in the whole process, not
    // once per topic or instrument.
    static std::atomic<bool> told = false;
    if (!told.exchange(true))
      spdlog::warn("corvane_alerts::engine: {}; topic={} seq={}", msg::kUntypedEvent, event.topic, event.seq);
  }
  return value;
}

// A per-thread generator: which branch a wake-up looks at first.
std::size_t random_start(std::size_t n) {
  // `n` has to be at least 1, since n - 1 would wrap round for 0.
  thread_local std::minstd_rand gen{std::random_device{}()};
  return std::uniform_int_distribution<std::size_t>(0, n - 1)(gen);
}

// Decides in resync whether an alert keeps its progress: a change of the steps or of updated_at
// makes it start afresh.
bool same_definition(const io::Alert& a, const io::Alert& b) {
  return a.updated_at == b.updated_at && a.steps == b.steps;
}

// Six decimals for the live view: 1.23456789 becomes 1.234568.
double round6(double v) { return std::round(v * 1'000'000.0) / 1'000'000.0; }

// A session counts as 24 hours here, whatever the exchange's real hours. The return after the
// switch serves a value outside the enum and counts it as a minute.
std::int64_t unit_ns(core::TimeUnit unit) {
  switch (unit) {
    case core::TimeUnit::seconds: return 1'000'000'000LL;
    case core::TimeUnit::minutes: return 60'000'000'000LL;
    case core::TimeUnit::hours: return 3'600'000'000'000LL;
    case core::TimeUnit::sessions: return 86'400'000'000'000LL;
  }
  return 60'000'000'000LL;
}

// The first reason why the alert cannot be judged as written now: no prints come in,
// else the first operand, in step order, that has no value.
std::optional<std::string> problem_of(const io::Alert& alert, const InstrumentState& state) {
  // A dead feed hides every other reason, since without prints the operands hardly matter. Below,
  // a `continue` means that this operand has no complaint, and the search goes on to the next.
  if (state.feed_problem) return state.feed_problem;
  for (const auto& step : alert.steps) {
    for (const Operand* operand : {&step.subject, &step.target}) {
      if (const auto* l = operand->as<Operand::Level>()) {
        if (!level_value(state.levels, *l)) return msg::no_level(l->key, state.instrument);
        continue;
      }
      if (const auto* i = operand->as<Operand::IndicatorLine>()) {
        const auto key = series_key_of(*operand, alert.interval);
        const SeriesEntry* entry = key ? find_series(state.series, *key) : nullptr;
        if (!entry || !entry->answer) continue;  // not loaded yet
        if (!entry->answer->has_value()) return entry->answer->error();
        const auto& lines = (*entry->answer)->objects.lines;
        // The series loaded, but the alert names one of its lines by label. Lines without a label
        // cannot match, so a renamed or undrawn line is reported here.
        const bool drawn = std::ranges::any_of(lines, [&](const protocol::IndicatorLineObject& line) {
          return line.label && line.label->text == i->label;
        });
        if (!drawn) return msg::no_line_labelled(i->label);
        continue;
      }
      if (const auto* d = operand->as<Operand::Drawing>()) {
        const auto it = state.drawings.find(d->drawing_id);
        // An id that is not in the table and an id stored with no drawing read the same.
        // refresh_drawings therefore has to run before the live view is published, or a drawing
        // just referred to would be called gone.
        if (it == state.drawings.end() || !it->second) return std::string(msg::kDrawingGone);
        if (!is_line_drawing(it->second->kind)) return std::string(msg::kDrawingNotLine);
        continue;
      }
      if (operand->is<Operand::StackedImbalance>()) {
        if (!state.zones_loadable) return std::string(msg::kNoZones);
        const auto key = zone_key_of(alert);
        if (!key) continue;  // a stacked_imbalance step without a value target is never judged
        const auto set = state.zone_sets.find(*key);
        if (set != state.zone_sets.end() && set->second.failure) return *set->second.failure;
        continue;
      }
      if (operand->is<Operand::Plot>()) {
        const auto key = series_key_of(*operand, alert.interval);
        const SeriesEntry* entry = key ? find_series(state.series, *key) : nullptr;
        if (entry && entry->answer && !entry->answer->has_value()) return entry->answer->error();
        continue;
      }
    }
  }
  return std::nullopt;
}

bool has_level(const io::Alert& alert) {
  return std::ranges::any_of(alert.steps, [](const io::AlertStep& s) {
    return s.subject.is<Operand::Level>() || s.target.is<Operand::Level>();
  });
}

bool has_big_trade(const io::Alert& alert) {
  return std::ranges::any_of(alert.steps, [](const io::AlertStep& s) { return s.subject.is<Operand::BigTrade>(); });
}

// The resolver for one alert: the state's tables read on the alert's interval.
TableResolver resolver_for(const InstrumentState& state, const io::Alert& alert) {
  return TableResolver(state.levels, state.drawings, &state.series, &state.last_closes, alert.interval);
}

bool admits(const PassFilter& filter, const io::Alert& alert) {
  if (filter.interval && !(alert.interval == *filter.interval)) return false;
  // An alert without a zone key compares unequal to any key, so a zone pass leaves it out.
  if (filter.zone && zone_key_of(alert) != *filter.zone) return false;
  return true;
}

// The level sides of armed alert `i` priced from the state's levels: a level does not
// depend on the event, so the pass reads its price from the row.
void price_levels(InstrumentState& state, std::size_t i) {
  const io::Alert& alert = state.armed.alert(i);
  if (!has_level(alert)) return;
  eval::ArmState& armed = state.armed.state(i);
  // Subject and target are priced separately, as either may be a level. A level with no value is
  // handed on as none, so a price that has gone does not linger in the row.
  for (std::size_t k = 0; k < alert.steps.size(); ++k) {
    const auto& step = alert.steps[k];
    if (const auto* l = step.subject.as<Operand::Level>()) eval::fix_side(armed, k, true, level_value(state.levels, *l));
    if (const auto* l = step.target.as<Operand::Level>()) eval::fix_side(armed, k, false, level_value(state.levels, *l));
  }
}

// What a pass asks of the engine: the filter and one alert's resolver at a time.
class EnginePass final : public eval::PassContext {
 public:
  EnginePass(const InstrumentState& state, const PassFilter& filter) : state_(state), filter_(filter) {}
  bool admits(std::size_t i) override { return alerts::admits(filter_, state_.armed.alert(i)); }
  const io::OperandResolver& resolver(std::size_t i) override {
    // The one slot is overwritten for each alert: the returned reference holds only until the next
    // call.
    resolver_.emplace(resolver_for(state_, state_.armed.alert(i)));
    return *resolver_;
  }

 private:
  const InstrumentState& state_;
  const PassFilter& filter_;
  std::optional<TableResolver> resolver_;
};

}  // namespace

std::optional<std::size_t> ArmedAlerts::find(std::string_view id) const {
  // The binary search relies on the rows being sorted by id, which arm_alerts sees to before it
  // calls assign.
  const auto it = std::ranges::lower_bound(alerts_, id, {}, [](const io::Alert& a) { return std::string_view(a.id); });
  if (it == alerts_.end() || it->id != id) return std::nullopt;
  return static_cast<std::size_t>(it - alerts_.begin());
}

// Gives out references through which the caller may change the row, so the runs are invalidated
// first, even if nothing is changed in the end. An unknown id throws; use find when the id may be
// missing.
ArmedAlerts::Ref ArmedAlerts::at(std::string_view id) {
  const auto i = find(id);
  if (!i) throw std::out_of_range("no armed alert " + std::string(id));
  runs_.invalidate();
  return {alerts_[*i], states_[*i]};
}

void ArmedAlerts::assign(std::vector<io::Alert> alerts, std::vector<eval::ArmState> states) {
  alerts_ = std::move(alerts);
  states_ = std::move(states);
  runs_.invalidate();
}

// Replaces all armed rows. `alerts` and `states` are parallel, entry i of one belonging to entry i
// of the other, and need the same length. Sorting a list of indexes keeps the pairs together: ids
// c, a, b give the order 1, 2, 0. take_runs comes last, once each row is armed and priced.
void arm_alerts(InstrumentState& state, std::vector<io::Alert> alerts, std::vector<eval::ArmState> states) {
  std::vector<std::size_t> order(alerts.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::ranges::sort(order, [&](std::size_t a, std::size_t b) { return alerts[a].id < alerts[b].id; });
  std::vector<io::Alert> sorted_alerts;
  std::vector<eval::ArmState> sorted_states;
  sorted_alerts.reserve(alerts.size());
  sorted_states.reserve(alerts.size());
  for (std::size_t i : order) {
    sorted_alerts.push_back(std::move(alerts[i]));
    sorted_states.push_back(std::move(states[i]));
  }
  state.armed.assign(std::move(sorted_alerts), std::move(sorted_states));
  for (std::size_t i = 0; i < state.armed.size(); ++i) {
    eval::arm(state.armed.alert(i), state.armed.state(i));
    price_levels(state, i);
  }
  state.armed.take_runs();
}

// Since the pass reads level prices from the rows and not from the table, a new table alone would
// change nothing: each row is priced again before the next event is judged.
void put_levels(InstrumentState& state, protocol::LevelsUpdate update) {
  apply_levels(state.levels, std::move(update));
  for (std::size_t i = 0; i < state.armed.size(); ++i) price_levels(state, i);
  state.armed.take_runs();
}

// Brings the armed rows in line with the service's active alerts. An unchanged alert keeps its
// state, and so its step and bar count; a new or edited one starts with unset sides. Alerts no
// longer active are dropped simply by not being carried over. An instrument without alerts ends
// with an empty table.
void resync(InstrumentState& state, const AlertService& service) {
  auto groups = service.active_by_instrument();
  auto it = groups.find(state.instrument);
  std::vector<io::Alert> alerts;
  std::vector<eval::ArmState> states;
  if (it != groups.end()) {
    for (auto& alert : it->second) {
      const auto held = state.armed.find(alert.id);
      if (held && same_definition(state.armed.alert(*held), alert)) {
        // The state is moved out of the old table, which is replaced as a whole by arm_alerts
        // below. The ids that find searches stay in place until then.
        states.push_back(std::move(state.armed.state(*held)));
        alerts.push_back(std::move(alert));
        continue;
      }
      eval::ArmState armed;
      armed.sides.assign(alert.steps.size(), eval::StepSide::unset);
      armed.last_fire = alert.fired_at;
      if (state.last_print) {
        // The last print seeds the sides, so that the alert knows where the price stood before its
        // first event. The aggressor side is cleared because that print is only a starting point.
        // Before the first print the sides stay unset.
        io::EvalEvent seed = *state.last_print;
        seed.side = 0;
        const TableResolver resolver = resolver_for(state, alert);
        eval::seed_sides(alert, armed, seed, resolver);
      }
      states.push_back(std::move(armed));
      alerts.push_back(std::move(alert));
    }
  }
  arm_alerts(state, std::move(alerts), std::move(states));
}

// Whether closed bars must be subscribed to for the alert. More than one step is enough, whatever
// the operands. Indicator lines and plots need them because their series are reloaded on a bar
// close, stacked imbalances because zone_bar_closes runs on one.
bool needs_bars(const io::Alert& alert) {
  if (alert.steps.size() > 1) return true;
  for (const auto& step : alert.steps) {
    if (step.on == io::EvaluateOn::bar_close) return true;
    for (const Operand* o : {&step.subject, &step.target})
      if (o->is<Operand::IndicatorLine>() || o->is<Operand::Plot>()) return true;
    if (step.subject.is<Operand::StackedImbalance>()) return true;
  }
  return false;
}

// Leaves one zone set for each key the armed alerts use: unused sets go, missing ones are loaded,
// present ones are kept with their zones. A failed load is stored as well, as a set with a
// failure; it is not asked for again here until forget_failed_loads has dropped it.
asio::awaitable<void> sync_zone_sets(InstrumentState& state, ZoneLoader& loader, core::Timestamp now) {
  std::set<ZoneKey> keys;
  for (const auto& alert : state.armed.alerts()) {
    if (auto key = zone_key_of(alert)) keys.insert(*key);
  }
  std::erase_if(state.zone_sets, [&](const auto& entry) { return !keys.contains(entry.first); });
  for (const auto& key : keys) {
    if (state.zone_sets.contains(key)) continue;
    auto loaded = co_await loader.load(key, state.instrument, now, std::nullopt);
    ZoneSet set;
    if (loaded) {
      set.zones = std::move(*loaded);
    } else {
      set.failure = std::move(loaded.error().message);
    }
    state.zone_sets[key] = std::move(set);
  }
}

asio::awaitable<std::vector<LateZoneHit>> zone_bar_closes(InstrumentState& state, ZoneLoader& loader,
                                                          core::Timeframe interval, core::Timestamp open,
                                                          core::Timestamp now) {
  // The keys are copied before the first wait, so the loop holds nothing that points into
  // zone_sets while a load runs.
  std::vector<ZoneKey> due;
  for (const auto& [key, set] : state.zone_sets) {
    if (key.interval == interval) due.push_back(key);
  }
  struct Found {
    std::size_t print;
    LateZoneHit hit;
  };
  std::vector<Found> found;
  // The length of a bar in nanoseconds: 5 minutes give 5 × 60,000,000,000 = 300,000,000,000.
  const std::int64_t bar_ns = static_cast<std::int64_t>(interval.count) * unit_ns(interval.unit);
  for (const auto& key : due) {
    auto loaded = co_await loader.load(key, state.instrument, now, open);
    if (!loaded) {
      spdlog::debug("corvane_alerts::engine: {}; instrument={} error={}", msg::kNoZonesForBar, state.instrument,
                    loaded.error().message);
      // A failed load at a bar close leaves the earlier zones of the key in use; the other keys
      // are still loaded.
      continue;
    }
    // The key's alerts may have gone while the load waited.
    auto set = state.zone_sets.find(key);
    if (set == state.zone_sets.end()) continue;
    // No print is judged while the loads wait: the indexes order the hits of all keys.
    const auto& seen = state.seen_prints;
    for (auto& h : merge_loaded_zones(set->second.zones, std::move(*loaded), seen, bar_ns))
      found.push_back({h.print, LateZoneHit{key, std::move(h.zone), seen[h.print].event}});
    // A load that succeeds also clears a failure left by sync_zone_sets, so the live view stops
    // reporting it.
    set->second.failure.reset();
  }
  // Hits were gathered key by key; they have to be judged in the order of the prints. The stable
  // sort keeps the hits of one print in key order.
  std::ranges::stable_sort(found, {}, &Found::print);
  std::vector<LateZoneHit> out;
  out.reserve(found.size());
  for (auto& f : found) out.push_back(std::move(f.hit));
  co_return out;
}

// Rebuilds the series table from the armed operands, each key once, and asks only for series
// without an answer. Answers already held are copied over, errors included, so a failed series
// waits for the next bar close or for forget_failed_loads.
asio::awaitable<void> sync_series(InstrumentState& state, ChartDataSource& source) {
  SeriesTable next;
  for (const auto& alert : state.armed.alerts())
    for (const auto& step : alert.steps)
      for (const Operand* o : {&step.subject, &step.target}) {
        auto key = series_key_of(*o, alert.interval);
        if (!key || find_series(next, *key)) continue;
        const SeriesEntry* held = find_series(state.series, *key);
        next.push_back(held ? *held : SeriesEntry{std::move(*key), std::nullopt});
      }
  state.series = std::move(next);
  for (std::size_t i = 0; i < state.series.size(); ++i) {
    if (state.series[i].answer) continue;
    // A copy of the key, and an index for the entry, so no reference into the table is held over
    // the wait.
    const SeriesKey key = state.series[i].key;
    const core::Timeframe tf{key.interval.first, key.interval.second};
    auto answer = co_await source.series(key.indicator, key.inputs, state.instrument, tf);
    state.series[i].answer = std::move(answer);
  }
}

// Asks for each series of the closed interval again, as a new bar can move its lines. The new
// answer replaces the old one even when it is an error.
asio::awaitable<void> series_bar_closes(InstrumentState& state, ChartDataSource& source, core::Timeframe interval) {
  const TimeframeKey tf = timeframe_key(interval);
  std::vector<SeriesKey> due;
  for (const auto& entry : state.series)
    if (entry.key.interval == tf) due.push_back(entry.key);
  for (const auto& key : due) {
    auto answer = co_await source.series(key.indicator, key.inputs, state.instrument, interval);
    // The entry is looked up again by key after the wait. sync_series keeps the keys unique, so
    // only one entry takes the moved answer.
    for (auto& entry : state.series)
      if (entry.key == key) entry.answer = std::move(answer);
  }
}

// Unlike zones and series, drawings are asked for again on each call, held or not. The tick calls
// this, so a line that was moved or deleted on the chart is noticed within about a second.
asio::awaitable<void> refresh_drawings(InstrumentState& state, ChartDataSource& source) {
  std::set<std::string> ids;
  for (const auto& alert : state.armed.alerts())
    for (const auto& step : alert.steps)
      for (const Operand* o : {&step.subject, &step.target})
        if (const auto* d = o->as<Operand::Drawing>()) ids.insert(d->drawing_id);
  std::erase_if(state.drawings, [&](const auto& entry) { return !ids.contains(entry.first); });
  for (const auto& id : ids) {
    auto drawing = co_await source.drawing(id);
    state.drawings[id] = std::move(drawing);
  }
}

// Fits the feeds and loaded data to the armed alerts; call it after resync. Feeds nobody needs are
// released, missing ones are requested, and what is already held stays as it is. That makes
// repeated calls cheap and lets the next call retry whatever was refused.
asio::awaitable<void> rearm_feeds(InstrumentState& state, const AlertEngine& engine, AlertService& service) {
  // Bar streams of the intervals some alert needs.
  std::set<TimeframeKey> intervals;
  bool levels = false;
  bool big_trades = false;
  for (const auto& alert : state.armed.alerts()) {
    if (needs_bars(alert)) intervals.insert(timeframe_key(alert.interval));
    levels = levels || has_level(alert);
    big_trades = big_trades || has_big_trade(alert);
  }
  std::erase_if(state.bar_feeds, [&](const auto& entry) { return !intervals.contains(entry.first); });
  for (const auto& key : intervals) {
    if (state.bar_feeds.contains(key)) continue;
    const core::Timeframe tf{key.first, key.second};
    auto hub = engine.hub.lock();
    if (!hub) {
      // The empty entry matters: run_instrument handles only bars whose timeframe is in bar_feeds.
      state.bar_feeds.emplace(key, nullptr);  // the bus carries the bars as they come
      continue;
    }
    auto held = hub->subscribe(market::StreamKey::bars(state.instrument, tf), false);
    if (!held) {
      spdlog::warn("corvane_alerts::engine: {}; instrument={} tf={} error={}", msg::kNoBarFeed, state.instrument,
                   tf.to_string(), held.error().text);
      // No entry is left, so bars of this timeframe are ignored and the next re-arming subscribes
      // again.
      continue;
    }
    state.bar_feeds.emplace(key, std::make_shared<market::HubStreamGuard>(std::move(*held)));
  }
  // Levels, once: later changes come on the level topics. An answer with nothing in it
  // (no provider could be asked, market data down) is asked again at the next re-arming:
  // without a guard no provider publishes the instrument's levels, so the topics alone
  // would leave the alert without them for the life of the task.
  if (levels && !state.levels_loaded && engine.chart_data) {
    auto feed = co_await engine.chart_data->levels(state.instrument);
    state.levels_loaded = !feed.updates.empty() || !feed.guards.empty();
    for (auto& update : feed.updates) put_levels(state, std::move(update));
    for (auto& guard : feed.guards) state.level_guards.push_back(std::move(guard));
  }
  // The big-trade feed, from the contract's tick size.
  if (!big_trades) {
    // Dropped with the last big-trade alert. Otherwise an existing one is left alone, so a trade
    // still being gathered survives a re-arming. If the tick size cannot be had it stays empty,
    // and the next re-arming asks again.
    state.big_trades.reset();
  } else if (!state.big_trades) {
    if (auto market = service.market()) {
      auto spec = co_await market->contract_details(state.instrument);
      if (spec) {
        state.big_trades.emplace(spec->tick_size);
      } else {
        spdlog::warn("corvane_alerts::engine: {}; instrument={} error={}", msg::kNoTickSize, state.instrument,
                     spec.error().to_string());
      }
    }
  }
  if (engine.zones) co_await sync_zone_sets(state, *engine.zones, engine.clock->utc_now());
  if (engine.chart_data) {
    co_await sync_series(state, *engine.chart_data);
    co_await refresh_drawings(state, *engine.chart_data);
  }
  // Published last, so the problems shown rest on the answers just loaded and not on the state
  // before them.
  publish_live(state, service);
}

// Tells the service, for each armed alert, the step it waits on, its bar count, the price that
// step is compared with and why it cannot be judged, if so.
void publish_live(const InstrumentState& state, AlertService& service) {
  for (std::size_t i = 0; i < state.armed.size(); ++i) {
    const auto& alert = state.armed.alert(i);
    const auto& armed = state.armed.state(i);
    const TableResolver resolver = resolver_for(state, alert);
    io::AlertLive live;
    const std::size_t n = alert.steps.size();
    // The armed step can stand past the last one, so it is clamped: with 3 steps, step 3 is shown
    // as 2. An alert without steps shows 0 and is not indexed below.
    live.step = n == 0 ? 0 : std::min<std::uint32_t>(armed.step, static_cast<std::uint32_t>(n - 1));
    live.bars = armed.bars;
    if (n > 0) {
      const auto& step = alert.steps[live.step];
      // Order-flow steps and steps whose target is the price itself have no fixed line to show, so
      // their live price stays empty.
      if (!step.subject.is_order_flow() && !step.target.is<Operand::Price>()) {
        if (const auto* v = step.target.as<Operand::Value>()) {
          live.price = round6(v->value);
        } else {
          // A target that moves is read through a made-up event at the last print, with the
          // interval's last closed bar. Before the first print the price is NaN, so an operand
          // built on it cannot pass for a real value.
          io::EvalEvent probe;
          probe.at = state.last_print ? state.last_print->at : core::Timestamp{0};
          probe.price = state.last_print ? state.last_print->price : std::nan("");
          if (auto close = state.last_closes.find(timeframe_key(alert.interval)); close != state.last_closes.end())
            probe.bar_time = close->second;
          if (auto v = resolver.value(step.target, probe)) live.price = round6(*v);
        }
      }
    }
    live.problem = problem_of(alert, state);
    service.set_live(alert.id, live);
  }
}

// Judges one event without waiting and appends to `out`. The filter flag is true as soon as an
// interval or a zone is set; an empty PassFilter admits each armed alert.
void judge_event(InstrumentState& state, const io::EvalEvent& event, const PassFilter& filter,
                 std::vector<eval::PassOutcome>& out) {
  EnginePass pass(state, filter);
  const bool filtered = filter.interval.has_value() || filter.zone.has_value();
  state.armed.judge(event, pass, filtered, out);
}

namespace {

// After a pass with outcomes: its firings and expiries handed to the service in id order,
// each waited for, then the live view refreshed once.
asio::awaitable<void> settle(InstrumentState& state, AlertService& service, const io::EvalEvent& event,
                             std::vector<eval::PassOutcome> outcomes) {
  // The ids are copied out before the first wait, so the loop below no longer depends on indexes
  // into the armed table. Outcomes of other kinds, such as a step gained, are not handed over but
  // still refresh the live view.
  struct Due {
    std::string id;
    eval::StepOutcome outcome;
  };
  std::vector<Due> due;
  for (const auto& o : outcomes)
    if (o.outcome.kind == eval::StepOutcome::Kind::fired || o.outcome.kind == eval::StepOutcome::Kind::expired)
      due.push_back(Due{state.armed.alert(o.index).id, o.outcome});
  // The provider's id is replaced by its connection's name when the routing knows one; otherwise
  // the id itself is the label.
  std::string label = state.source;
  if (state.routing && !label.empty()) {
    if (auto name = state.routing->connection_name(label)) label = std::move(*name);
  }
  for (auto& d : due) {
    if (d.outcome.kind == eval::StepOutcome::Kind::expired) {
      co_await service.expire(d.id);
      continue;
    }
    AlertHit hit{event.at, event.bar_time, event.price, event.side};
    co_await service.fire(d.id, hit, d.outcome.values.subject, d.outcome.values.target, label);
  }
  publish_live(state, service);
}

}  // namespace

// Judges an event and settles what came of it. `event` and `filter` are references kept across
// waits, so they have to live until the awaited call is done.
asio::awaitable<void> evaluate_event(InstrumentState& state, AlertService& service, const io::EvalEvent& event,
                                     const PassFilter& filter) {
  std::vector<eval::PassOutcome> outcomes;
  judge_event(state, event, filter, outcomes);
  if (outcomes.empty()) co_return;
  co_await settle(state, service, event, std::move(outcomes));
}

// Used when no big-trade aggregator runs; otherwise the aggregator supplies the print's event
// itself.
io::EvalEvent print_event(const core::Print& p) {
  io::EvalEvent event;
  event.at = core::Timestamp{p.time};
  event.price = p.price.to_f64();
  event.size = p.size.to_f64();
  event.kind = io::EvalEventKind::print;
  event.side = side_of(p.aggressor);
  return event;
}

// The instrument is checked before the payload, so only this instrument's events can raise the
// warning about untyped ones. The pointer points into `event` and holds no longer than it does.
const market::TradesUpdate* trades_for(const host::BusEvent& event, std::string_view instrument) {
  const auto* key = std::get_if<host::EventKey::Instrument>(&event.key.value);
  if (!key || key->instrument != instrument) return nullptr;
  return typed_value<market::TradesUpdate>(event);
}

namespace {

// A print's entry into a zone, as a pass judges it: the zone's rows and side.
io::EvalEvent zone_entry(const io::EvalEvent& print, const ImbalanceZone& zone) {
  // Time and price stay those of the print, so the firing reports the moment of entry. The size
  // becomes the zone's rows, 4 rows giving 4.0, and the side is the zone's, not the aggressor's.
  io::EvalEvent hit = print;
  hit.kind = io::EvalEventKind::stacked_imbalance;
  hit.size = static_cast<double>(zone.rows);
  hit.side = zone.side == market::ImbalanceSide::buy ? 1 : -1;
  return hit;
}

}  // namespace

// Judges a batch print by print, in order. For each print come first the big trade it closed, then
// the print itself, then its entries into known zones.
asio::awaitable<void> handle_prints(InstrumentState& state, AlertService& service,
                                    const market::TradesUpdate& update, async::MonoTime now) {
  state.source = update.source.provider;
  for (const core::Print& p : update.trades.prints) {
    io::EvalEvent event;
    std::optional<io::EvalEvent> closed;
    if (state.big_trades) {
      auto pushed = state.big_trades->push_print(p);
      event = pushed.print;
      closed = pushed.closed;
    } else {
      event = print_event(p);
    }
    // Set before any judging, since settle publishes the live view and that reads the last print.
    state.last_print = event;
    const PassFilter all;
    // The big trade ended before this print began, so its pass comes first.
    if (closed) co_await evaluate_event(state, service, *closed, all);
    // The print's pass is judged here, so a print that changes nothing costs no frame.
    std::vector<eval::PassOutcome> outcomes;
    judge_event(state, event, all, outcomes);
    if (!outcomes.empty()) co_await settle(state, service, event, std::move(outcomes));
    // Prints are remembered only for zones that a later bar close brings to light; without zone
    // sets there is nothing to match them with.
    if (state.zone_sets.empty()) {
      state.seen_prints.clear();
      continue;
    }
    // Trimming waits until twice the limit is reached, so the front is not erased on each print.
    // With a limit of 100, a list of 200 is cut to its newest 99, and the push below makes it 100.
    if (state.seen_prints.size() >= 2 * kSeenPrintLimit)
      state.seen_prints.erase(state.seen_prints.begin(),
                              state.seen_prints.end() - static_cast<std::ptrdiff_t>(kSeenPrintLimit - 1));
    state.seen_prints.push_back({p.price, event});
    // One pass per zone entered, limited to the alerts of that zone's key, as others watch zones
    // with different settings.
    for (auto& [key, zone] : zone_hits(state.zone_sets, p.price, event.at)) {
      PassFilter filter;
      filter.zone = key;
      co_await evaluate_event(state, service, zone_entry(event, zone), filter);
    }
  }
  // Taken from the monotonic clock for quiet_flush; an empty batch must not put the flush off.
  if (!update.trades.prints.empty()) state.last_print_time = now;
}

// Handles one closed bar. Series and zones are loaded again first, so that the bar-close pass
// judges values that include this bar. Zone entries found late are judged before the close, since
// their prints came before it.
asio::awaitable<void> handle_bar_close(InstrumentState& state, AlertService& service, ZoneLoader* zones,
                                       const market::BarUpdate& update, core::Timestamp now,
                                       ChartDataSource* chart_data) {
  const auto key = timeframe_key(update.tf);
  const core::Timestamp open = update.bar.t;
  // A bar that opened no later than the last one handled is a repeat or comes late and is dropped;
  // it would otherwise be counted twice. The time is noted before the first wait.
  if (auto last = state.last_closes.find(key); last != state.last_closes.end() && !(last->second < open)) co_return;
  state.last_closes[key] = open;
  state.source = update.source.provider;
  if (chart_data) co_await series_bar_closes(state, *chart_data, update.tf);
  if (zones) {
    auto late = co_await zone_bar_closes(state, *zones, update.tf, open, now);
    for (const auto& entry : late) {
      PassFilter filter;
      filter.zone = entry.key;
      co_await evaluate_event(state, service, zone_entry(entry.print, entry.zone), filter);
    }
  }
  io::EvalEvent event;
  event.bar_time = open;
  // The event is dated at the end of the bar: a 5-minute bar that opened at 09:30 gives 09:35.
  event.at = core::Timestamp{open.ns + static_cast<std::int64_t>(update.tf.count) * unit_ns(update.tf.unit)};
  event.price = update.bar.c;
  event.kind = io::EvalEventKind::bar_close;
  PassFilter filter;
  // Only alerts on this timeframe see the close: a 1-minute bar does not touch a 5-minute alert.
  filter.interval = update.tf;
  co_await evaluate_event(state, service, event, filter);
}

// A big trade is closed by a later print, so in a quiet market the last one would stay pending.
// After 250 ms without prints it is flushed and judged. The task calls this on its one-second
// tick, so the real delay can be longer.
asio::awaitable<void> quiet_flush(InstrumentState& state, AlertService& service, async::MonoTime now) {
  if (!state.last_print_time || !state.big_trades) co_return;
  if (now < *state.last_print_time + std::chrono::milliseconds(250)) co_return;
  auto pending = state.big_trades->flush();
  if (!pending) co_return;
  const PassFilter all;
  co_await evaluate_event(state, service, *pending, all);
}

namespace {

// A level topic's next usable update: lagged and foreign events are skipped; none when
// nothing more is ready, or when the topic closed (the subscription is then released).
std::optional<protocol::LevelsUpdate> next_levels(std::optional<host::Subscription>& sub, const std::string& instrument) {
  while (sub) {
    auto got = sub->receiver.try_recv();
    if (!got) return std::nullopt;
    if (std::holds_alternative<async::Closed>(*got)) {
      // Released so that levels_ready no longer waits on a closed topic; alerts then keep the last
      // levels they had.
      sub.reset();
      return std::nullopt;
    }
    const auto* event = std::get_if<host::BusEventPtr>(&*got);
    if (!event) continue;
    const auto* key = std::get_if<host::EventKey::Instrument>(&(*event)->key.value);
    if (!key || key->instrument != instrument) continue;
    if (const auto* update = typed_value<protocol::LevelsUpdate>(**event)) return *update;
  }
  return std::nullopt;
}

// Until one of the level subscriptions has something; for ever without any.
asio::awaitable<void> levels_ready(std::optional<host::Subscription>* intel, std::optional<host::Subscription>* concepts) {
  using namespace asio::experimental::awaitable_operators;
  // Either topic may be missing, so each combination has its own wait. Without both, a timer that
  // never expires stands in: returning at once would make the caller's loop spin.
  if (*intel && *concepts) {
    co_await ((*intel)->receiver.ready() || (*concepts)->receiver.ready());
  } else if (*intel) {
    co_await (*intel)->receiver.ready();
  } else if (*concepts) {
    co_await (*concepts)->receiver.ready();
  } else {
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer never(executor, asio::steady_timer::time_point::max());
    co_await never.async_wait(asio::use_awaitable);
  }
}

bool levels_pending(const std::optional<host::Subscription>& sub) { return sub && sub->receiver.is_ready(); }

// Until the watch changes or its sender goes; for ever without one.
asio::awaitable<void> watch_or_never(std::optional<async::WatchReceiver<std::uint64_t>>* watch) {
  if (*watch) {
    co_await (*watch)->async_wait_changed(asio::use_awaitable);
  } else {
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer never(executor, asio::steady_timer::time_point::max());
    co_await never.async_wait(asio::use_awaitable);
  }
}

// What failed for want of market data is asked again: the zone sets and series whose
// load failed are dropped, so the next re-arming loads them.
void forget_failed_loads(InstrumentState& state) {
  std::erase_if(state.zone_sets, [](const auto& entry) { return entry.second.failure.has_value(); });
  for (auto& entry : state.series)
    if (entry.answer && !entry.answer->has_value()) entry.answer.reset();
}

}  // namespace

// The task of one instrument: subscribes, arms, loads, then handles one ready branch per turn
// until the service, a watch's sender or a needed topic goes. `engine` and `instrument` are taken
// by value, so they live as long as the coroutine.
asio::awaitable<void> run_instrument(std::shared_ptr<AlertEngine> engine, std::string instrument) {
  using namespace asio::experimental::awaitable_operators;
  std::optional<host::Subscription> trades;
  std::optional<host::Subscription> bars;
  std::optional<host::Subscription> intel_levels;
  std::optional<host::Subscription> concept_levels;
  std::optional<market::HubStreamGuard> stream;
  std::optional<async::WatchReceiver<std::uint64_t>> changes;
  // The market side's connection changes: a connection added, removed or replaced.
  std::optional<async::WatchReceiver<std::uint64_t>> market_changes;
  if (engine->routing) market_changes = engine->routing->changes();
  InstrumentState state;
  state.instrument = instrument;
  state.routing = engine->routing;
  // The hub's trade stream keeps the instrument's prints on `market.trades` while the
  // task holds it; once given, the hub's follow stream keeps it on whichever connection
  // serves the instrument. Until then it is asked again on every connection change and
  // every tick (a refusal is logged once per reason), and the live view says why.
  std::optional<std::string> refused;
  // Does nothing once the stream is held, so it can be called on each tick.
  const auto ask_trades = [&] {
    if (stream) return;
    auto hub = engine->hub.lock();
    if (!hub) return;
    auto held = hub->subscribe(market::StreamKey::trades(instrument), false);
    if (held) {
      stream.emplace(std::move(*held));
      if (refused) spdlog::info("corvane_alerts::engine: {}; instrument={}", msg::kTradeFeedBack, instrument);
      refused.reset();
      return;
    }
    if (refused != held.error().text)
      spdlog::warn("corvane_alerts::engine: {}; instrument={} error={}", msg::kNoTradeFeed, instrument,
                   held.error().text);
    refused = held.error().text;
  };
  // The hub's refusal takes precedence over what the routing reports. The old reason is cleared
  // first, so a feed that came back is no longer shown as down; publish_live has to follow for the
  // trader to see it.
  const auto note_feed = [&] {
    std::optional<std::string> down = refused;
    if (!down && engine->routing) down = engine->routing->feed_down(instrument);
    state.feed_problem.reset();
    if (down) state.feed_problem = msg::no_trade_feed(instrument, *down);
  };
  {
    // The bus and the service are held strongly only within this block. The task keeps weak
    // pointers to them otherwise, so it does not hold up their end.
    auto bus = engine->bus.lock();
    auto service = engine->service.lock();
    if (!bus || !service) co_return;
    trades = bus->subscribe("market.trades");
    if (!trades) {
      spdlog::warn("corvane_alerts::engine: {}", msg::kNoTradesTopic);
      co_return;
    }
    // What the bus replays on subscribing is dropped here and for the topics below: only events
    // from now on are judged.
    trades->replay.clear();
    bars = bus->subscribe(market::kBarsTopic);
    if (!bars) co_return;
    bars->replay.clear();
    intel_levels = bus->subscribe("intel.levels");
    if (intel_levels) intel_levels->replay.clear();
    concept_levels = bus->subscribe("concepts.levels");
    if (concept_levels) concept_levels->replay.clear();
    ask_trades();
    // The watch is taken before the alerts are read, so a change that falls in between still wakes
    // the loop.
    changes.emplace(service->changes());
    resync(state, *service);
  }
  state.zones_loadable = engine->zones != nullptr;
  note_feed();
  if (auto service = engine->service.lock()) co_await rearm_feeds(state, *engine, *service);
  async::Interval ticker(engine->clock, kTick, async::MissedTick::skip, engine->clock->now());

  // The level topics share one place in the wait below but have two cases in the switch. So the
  // alert changes are woke index 3 and case 4, the tick index 4 and case 5, the market changes
  // index 5 and case 6.
  constexpr std::size_t kBranches = 7;
  for (;;) {
    auto woke = co_await (trades->receiver.ready() || bars->receiver.ready() ||
                          levels_ready(&intel_levels, &concept_levels) ||
                          changes->async_wait_changed(asio::use_awaitable) || ticker.tick() ||
                          watch_or_never(&market_changes));
    // Fetched anew each turn and released at its end, so the service is not kept alive while the
    // task sleeps.
    auto service = engine->service.lock();
    if (!service) co_return;
    // Whatever woke the task, the ready branches are looked at from a random one on, so a
    // busy feed cannot starve the others; one branch is handled per turn.
    const bool tick_due = woke.index() == 4;
    // With start 5 the cases are tried in the order 5, 6, 0, 1, 2, 3, 4 until one has work.
    const std::size_t start = random_start(kBranches);
    bool handled = false;
    for (std::size_t k = 0; k < kBranches && !handled; ++k) {
      switch ((start + k) % kBranches) {
        case 0: {
          if (!trades->receiver.is_ready()) break;
          handled = true;
          for (std::size_t n = 0; n < kBatchesPerTurn; ++n) {
            auto got = trades->receiver.try_recv();
            if (!got) break;
            // The task ends when the topic closes; the supervisor finds it finished and starts a
            // new one if the instrument still has alerts.
            if (std::holds_alternative<async::Closed>(*got)) co_return;
            const auto* event = std::get_if<host::BusEventPtr>(&*got);
            if (!event) continue;  // lagged: the lost prints are not made up
            const auto* update = trades_for(**event, instrument);
            if (!update) continue;
            co_await handle_prints(state, *service, *update, engine->clock->now());
          }
          break;
        }
        case 1: {
          if (!bars->receiver.is_ready()) break;
          handled = true;
          for (std::size_t n = 0; n < kBatchesPerTurn; ++n) {
            auto got = bars->receiver.try_recv();
            if (!got) break;
            if (std::holds_alternative<async::Closed>(*got)) co_return;
            const auto* event = std::get_if<host::BusEventPtr>(&*got);
            if (!event) continue;
            const auto* key = std::get_if<host::EventKey::Bars>(&(*event)->key.value);
            if (!key || key->instrument != instrument) continue;
            const TimeframeKey tf{key->timeframe.count, static_cast<core::TimeUnit>(key->timeframe.unit)};
            if (!state.bar_feeds.contains(tf)) continue;
            const auto* update = typed_value<market::BarUpdate>(**event);
            // Updates of a bar still forming are passed over; only its close is judged.
            if (!update || !update->closed) continue;
            co_await handle_bar_close(state, *service, engine->zones.get(), *update, engine->clock->utc_now(),
                                      engine->chart_data.get());
          }
          break;
        }
        case 2:
        case 3: {
          auto& sub = (start + k) % kBranches == 2 ? intel_levels : concept_levels;
          if (!levels_pending(sub)) break;
          handled = true;
          while (auto update = next_levels(sub, instrument)) put_levels(state, std::move(*update));
          break;
        }
        case 4: {
          if (!changes->has_changed()) {
            // Woken by this watch and yet nothing has changed: that is how a lost sender shows.
            // After another wake-up it only means there is nothing to do here.
            if (woke.index() == 3) co_return;  // the sender is gone
            break;
          }
          handled = true;
          // The change is marked as seen before the alerts are read, so one that arrives during
          // the loads below wakes the loop again.
          co_await changes->changed();
          resync(state, *service);
          co_await rearm_feeds(state, *engine, *service);
          break;
        }
        case 5: {
          if (!tick_due) break;
          handled = true;
          // The flush comes first, as a pending big trade should not wait for the drawings to
          // load.
          co_await quiet_flush(state, *service, engine->clock->now());
          if (engine->chart_data) co_await refresh_drawings(state, *engine->chart_data);
          ask_trades();
          note_feed();
          publish_live(state, *service);
          break;
        }
        case 6: {
          if (!market_changes || !market_changes->has_changed()) {
            // Without the watch, watch_or_never sleeps for ever, so the gone sender does not wake
            // the loop again and again. The alerts keep running.
            if (woke.index() == 5) market_changes.reset();  // the routing is gone
            break;
          }
          handled = true;
          co_await market_changes->changed();
          // A connection came, went or was replaced: what was refused for want of market
          // data is asked again, the trade stream first.
          ask_trades();
          note_feed();
          // Has to come before the re-arming, which passes over a failure that is still stored.
          forget_failed_loads(state);
          co_await rearm_feeds(state, *engine, *service);
          break;
        }
      }
    }
  }
}

// The ids are collected first and then expired one after another, each waited for.
asio::awaitable<void> sweep_expiries(AlertService& service, core::Timestamp now) {
  for (auto& id : service.due_to_expire(now)) co_await service.expire(std::move(id));
}

// Runs until the service or its change watch is gone. It keeps one task per instrument with active
// alerts, moves alerts when the routing changes and expires those that are due.
asio::awaitable<void> supervise(std::shared_ptr<AlertEngine> engine) {
  using namespace asio::experimental::awaitable_operators;
  auto executor = co_await asio::this_coro::executor;
  std::optional<async::WatchReceiver<std::uint64_t>> changes;
  std::optional<async::WatchReceiver<std::uint64_t>> routing_changes;
  if (auto service = engine->service.lock()) {
    changes.emplace(service->changes());
    if (engine->routing) {
      routing_changes = engine->routing->changes();
      // Done before any instrument task exists, so the first tasks already start on the
      // instruments it settles on.
      co_await retarget(*service, *engine->routing);
    }
  } else {
    co_return;
  }
  async::Interval ticker(engine->clock, kSweep, async::MissedTick::skip, engine->clock->now());
  // Aborted when the supervisor ends, however it ends.
  struct Tasks : std::unordered_map<std::string, async::TaskHandle<void>> {
    // Each handle is aborted here, so no instrument task outlives the supervisor, even when it is
    // itself cancelled or throws.
    ~Tasks() {
      for (auto& [instrument, task] : *this) task.abort();
    }
  } tasks;
  // Matches the tasks to the active alerts. A task goes when its instrument has no alerts left or
  // when it has ended by itself; the second loop then starts whatever is wanted and missing, so an
  // ended task is replaced in the same call.
  const auto reconcile = [&](const AlertService& service) {
    const auto wanted = service.active_by_instrument();
    for (auto it = tasks.begin(); it != tasks.end();) {
      if (!wanted.contains(it->first) || it->second.is_finished()) {
        it->second.abort();
        // erase gives the next iterator; stepping on from the erased one would be invalid.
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
    auto woke = co_await (changes->async_wait_changed(asio::use_awaitable) || ticker.tick() ||
                          watch_or_never(&routing_changes));
    auto service = engine->service.lock();
    if (!service) break;
    if (woke.index() == 1) {
      co_await sweep_expiries(*service, engine->clock->utc_now());
      // After the expiries, so an instrument left without active alerts loses its task at once.
      // This call also brings back tasks that ended between changes.
      reconcile(*service);
      continue;
    }
    if (woke.index() == 2) {
      const bool routed = co_await routing_changes->changed();
      if (!routed) {
        routing_changes.reset();  // the routing is gone: alerts stay where they are
        continue;
      }
      // The alerts are moved before the tasks are matched, so reconcile sees the instruments as
      // they are after the change.
      co_await retarget(*service, *engine->routing);
      reconcile(*service);
      continue;
    }
    if (!co_await changes->changed()) break;  // the sender is gone
    reconcile(*service);
  }
}

}  // namespace corvane::alerts
