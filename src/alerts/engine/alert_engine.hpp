#pragma once
// The alert engine: one task per instrument that active alerts name, reading the
// instrument's prints from `market.trades` (the hub keeps them flowing while the task
// holds a trades stream), its closed bars from `market.bars` (the streams of the intervals
// its alerts need) and its levels from `intel.levels` and `concepts.levels`, judging every
// armed alert on each print, bar close, big trade and zone entry and handing firings and
// expiries to the alert service; and the supervisor that keeps exactly one such task per
// watched instrument, sweeps expiries every 5 s and moves alerts onto the market data
// chosen for their exchange.
//
// A task that has no trade stream yet (no connection served the instrument when it
// started, as at a start before the saved login is back) asks again whenever the market
// side's connections change and on every tick; until its prints can come in, every armed
// alert's live problem says why.
//
// Kept in memory only: the armed memory of each alert (its sides, a sequence's step and
// bars) and the latest prints seen while stacked-imbalance zones are watched. A restart
// arms every stored alert afresh from its stored `firedAt`, its sides set by the first
// print after the start, so a cooldown still holds and a crossing made while the runtime
// was down is not taken for one seen; zones load afresh, dropping those traded into.
//
// Threading: each task owns its instrument's state alone; the shared parts (service,
// hub, bus, clock) are safe from any thread.
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "alerts/engine/big_trade_feed.hpp"
#include "alerts/engine/chart_data.hpp"
#include "alerts/engine/retarget.hpp"
#include "alerts/engine/zones.hpp"
#include "alerts/eval/evaluate.hpp"
#include "alerts/eval/print_runs.hpp"
#include "alerts/service/alert_service.hpp"
#include "async/clock.hpp"
#include "host/bus.hpp"

namespace corvane::market {
class MarketHub;
struct TradesUpdate;
struct BarUpdate;
}  // namespace corvane::market

namespace corvane::alerts {

// Held weakly: the tasks wait on the service's change signal and the bus's channels, so a
// strong handle would keep alive what wakes them; once the runtime lets go, they end.
struct AlertEngine {
  std::weak_ptr<AlertService> service;
  std::weak_ptr<market::MarketHub> hub;  // none: the prints and bars come only as the bus carries them
  std::weak_ptr<host::Bus> bus;
  std::shared_ptr<async::Clock> clock;
  std::shared_ptr<ZoneLoader> zones;             // none: stacked-imbalance steps have no zones
  std::shared_ptr<ChartDataSource> chart_data;   // none: levels come only from the level topics
  std::shared_ptr<AlertRouting> routing;         // none: alerts stay on their instruments
};

// The armed alerts of an instrument in id order: the alerts, and beside them, in an array
// of their own in the same order, the memory each is judged from (what a pass walks), and
// the print runs taken from that memory. Any mutable access to a state takes the runs
// again at the next print.
class ArmedAlerts {
 public:
  struct Ref {
    io::Alert& alert;
    eval::ArmState& state;
  };
  std::size_t size() const { return alerts_.size(); }
  bool empty() const { return alerts_.empty(); }
  // Throws std::out_of_range when no armed alert has the id.
  Ref at(std::string_view id);
  std::optional<std::size_t> find(std::string_view id) const;
  const io::Alert& alert(std::size_t i) const { return alerts_[i]; }
  const eval::ArmState& state(std::size_t i) const { return states_[i]; }
  eval::ArmState& state(std::size_t i) {
    runs_.invalidate();
    return states_[i];
  }
  std::span<const io::Alert> alerts() const { return alerts_; }
  std::span<const eval::ArmState> states() const { return states_; }
  // Alerts and their states, as many and sorted by id.
  void assign(std::vector<io::Alert> alerts, std::vector<eval::ArmState> states);
  // The print runs taken now, after arming or pricing.
  void take_runs() { runs_.build(states_); }
  // One pass over every armed alert, as eval::judge_pass gives it.
  void judge(const io::EvalEvent& event, eval::PassContext& context, bool filtered,
             std::vector<eval::PassOutcome>& out) {
    runs_.judge(alerts_, states_, event, context, filtered, out);
  }

 private:
  std::vector<io::Alert> alerts_;
  std::vector<eval::ArmState> states_;
  eval::PrintRuns runs_;
};

// What one instrument's task holds.
struct InstrumentState {
  std::string instrument;
  ArmedAlerts armed;
  std::optional<io::EvalEvent> last_print;
  std::string source;  // the connection that carried the latest prints or closed bar
  std::shared_ptr<AlertRouting> routing;  // names the source's connection; none: the id is the label
  std::optional<async::MonoTime> last_print_time;  // when the latest batch with prints came
  // The bar streams of the intervals some armed alert needs (an empty handle when the
  // engine has no hub), and the open time of the last closed bar handled per interval.
  std::map<TimeframeKey, std::shared_ptr<void>> bar_feeds;
  LastCloses last_closes;
  // Levels by provider, loaded once when a level operand is armed (again while the answers
  // were empty); the guards keep the providers publishing the instrument's levels while
  // the task lives. Changed only through `put_levels`, which prices the armed rows again.
  LevelTable levels;
  bool levels_loaded = false;
  std::vector<std::shared_ptr<void>> level_guards;
  DrawingTable drawings;
  // The indicator series that armed indicator lines and plots read, computed at arming and
  // again at each close of their interval.
  SeriesTable series;
  std::optional<BigTradeFeed> big_trades;  // while an armed alert has a big_trade step
  // Stacked-imbalance zones by key, and while there are any, the latest prints judged,
  // oldest first (at least the last kSeenPrintLimit, at most twice as many): a bar's close,
  // and so its zones, can reach the task after prints of the next bar that return to them.
  ZoneSets zone_sets;
  std::vector<SeenPrint> seen_prints;
  bool zones_loadable = false;  // a zone loader is installed
  // Why the instrument's prints cannot come in now (the task holds no trade stream, or
  // the connection serving it is not logged in), in words; none while they can. Every
  // armed alert shows it first as its live problem.
  std::optional<std::string> feed_problem;
};

// Brings the armed alerts in line with the service's active alerts of the instrument:
// an alert with the same `updatedAt` and steps keeps its memory; a new or changed one is
// armed afresh and seeded from the last print.
void resync(InstrumentState& state, const AlertService& service);

// Arms the alerts (sorted by id, each with its state: kept memory or a fresh one) and
// fixes the armed rows' level prices from the state's levels.
void arm_alerts(InstrumentState& state, std::vector<io::Alert> alerts, std::vector<eval::ArmState> states);

// A level update into the state's table; the armed level sides are priced again.
void put_levels(InstrumentState& state, protocol::LevelsUpdate update);

// Whether an alert is judged on bar closes of its interval: more than one step, a step on
// bar_close, an indicator line or plot, or a stacked-imbalance subject.
bool needs_bars(const io::Alert& alert);

// The feeds in line with the armed alerts: bar streams of the needed intervals (a failure
// is logged and tried again next time), the levels loaded once, the big-trade feed made
// from the contract's tick size or dropped, the zone sets and the drawings; then the live
// view.
boost::asio::awaitable<void> rearm_feeds(InstrumentState& state, const AlertEngine& engine, AlertService& service);

// The zone sets in line with the armed alerts' keys: sets of keys no alert has any more go,
// a key without a set is loaded (its failure kept as the set's text).
boost::asio::awaitable<void> sync_zone_sets(InstrumentState& state, ZoneLoader& loader, core::Timestamp now);

// The series table in line with the armed alerts' indicator lines and plots: keys no alert
// reads any more go, a key without an entry is computed (a failure is kept as its text).
boost::asio::awaitable<void> sync_series(InstrumentState& state, ChartDataSource& source);

// A bar of `interval` closed: every series of that interval is computed again and its
// answer, whatever it says, replaces the previous one.
boost::asio::awaitable<void> series_bar_closes(InstrumentState& state, ChartDataSource& source,
                                               core::Timeframe interval);

// A zone that a print seen before its load had entered, with the print's event and the
// zone's key.
struct LateZoneHit {
  ZoneKey key;
  ImbalanceZone zone;
  io::EvalEvent print;
};

// The bar of `interval` opening at `open` closed: each zone key of that interval is loaded
// again (the closed bar's zones kept though traded into since) and merged into its set as
// merge_loaded_zones does against the seen prints; gives the zones that those prints had
// entered, in the order of the prints. A failed load is logged at debug and keeps the set
// as it was.
boost::asio::awaitable<std::vector<LateZoneHit>> zone_bar_closes(InstrumentState& state, ZoneLoader& loader,
                                                                 core::Timeframe interval, core::Timestamp open,
                                                                 core::Timestamp now);

// Which alerts a pass judges.
struct PassFilter {
  std::optional<core::Timeframe> interval;  // bar closes: the alert's interval
  std::optional<ZoneKey> zone;              // zone entries: the alert's zone key
};

// The judging of one pass: every admitted armed alert judged on the event in id order, the
// outcomes other than nothing appended to `out` (alert index, outcome). Allocates only to
// append.
void judge_event(InstrumentState& state, const io::EvalEvent& event, const PassFilter& filter,
                 std::vector<eval::PassOutcome>& out);

// One evaluation pass: every admitted armed alert judged on the event in id order; then
// firings and expiries handed to the service in that order, each waited for, and the
// live view refreshed once; nothing of that when every outcome is Nothing.
boost::asio::awaitable<void> evaluate_event(InstrumentState& state, AlertService& service, const io::EvalEvent& event,
                                            const PassFilter& filter = {});

// A print as a pass judges it when no big-trade detector runs.
io::EvalEvent print_event(const core::Print& p);

// The typed batch of a `market.trades` event keyed to `instrument`; null for another
// instrument or an event that carries no typed batch (skipped, and said once).
const market::TradesUpdate* trades_for(const host::BusEvent& event, std::string_view instrument);

// One batch of prints, each print in order: the big trade it closed, the print itself,
// then the zones its price enters; kept among the seen prints while there are zone sets.
// An update with prints marks `now` as the last print time; one without changes only the
// source.
boost::asio::awaitable<void> handle_prints(InstrumentState& state, AlertService& service,
                                           const market::TradesUpdate& update, async::MonoTime now = {});

// A closed bar of a watched interval: dropped when a bar of that interval opening at or
// after it was handled; else the series and zones of that interval reloaded, a pass on
// each zone that a print seen before the load entered (as that print's zone entry), and a
// pass on its close judging only the alerts of that interval.
boost::asio::awaitable<void> handle_bar_close(InstrumentState& state, AlertService& service, ZoneLoader* zones,
                                              const market::BarUpdate& update, core::Timestamp now,
                                              ChartDataSource* chart_data = nullptr);

// At least 250 ms after the last print batch, the pending big trade is judged.
boost::asio::awaitable<void> quiet_flush(InstrumentState& state, AlertService& service, async::MonoTime now);

// The drawings table in line with the armed alerts' drawing operands, each asked anew.
boost::asio::awaitable<void> refresh_drawings(InstrumentState& state, ChartDataSource& source);

// The live view of every armed alert, stored through AlertService::set_live.
void publish_live(const InstrumentState& state, AlertService& service);

// The task of one instrument; ends when `market.trades` is not registered or closes, or
// when the change signal's sender is gone. It follows the market side's connection
// changes: on each, what was refused for want of market data (the trade stream, bar
// streams, the tick size, failed zone and series loads) is asked again.
boost::asio::awaitable<void> run_instrument(std::shared_ptr<AlertEngine> engine, std::string instrument);

// The supervisor: moves alerts onto the chosen market data at start and on every change of
// the routing, and reconciles the tasks with the active alerts after that, on every change
// and on every 5 s tick, sweeping expiries first on a tick.
boost::asio::awaitable<void> supervise(std::shared_ptr<AlertEngine> engine);

// Expires every active alert whose expiry is at or before now, in id order.
boost::asio::awaitable<void> sweep_expiries(AlertService& service, core::Timestamp now);

}  // namespace corvane::alerts
