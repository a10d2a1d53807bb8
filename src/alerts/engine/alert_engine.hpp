#pragma once
// The alert engine: one task per instrument that active alerts name, reading the
// instrument's prints from `market.trades` (the hub keeps them flowing while the task
// holds a trades stream), judging every armed alert on each print and handing firings
// and expiries to the alert service; and the supervisor that keeps exactly one such task
// per watched instrument and sweeps expiries every 5 s.
//
// Threading: each task owns its instrument's state alone; the shared parts (service,
// hub, bus, clock) are safe from any thread.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "alerts/engine/zones.hpp"
#include "alerts/eval/evaluate.hpp"
#include "alerts/service/alert_service.hpp"
#include "async/clock.hpp"
#include "host/bus.hpp"

namespace corvane::market {
class MarketHub;
struct TradesUpdate;
}  // namespace corvane::market

namespace corvane::alerts {

// Held weakly: the tasks wait on the service's change signal and the bus's channels, so a
// strong handle would keep alive what wakes them; once the runtime lets go, they end.
struct AlertEngine {
  std::weak_ptr<AlertService> service;
  std::weak_ptr<market::MarketHub> hub;  // none: the prints come only as the bus carries them
  std::weak_ptr<host::Bus> bus;
  std::shared_ptr<async::Clock> clock;
  std::shared_ptr<ZoneLoader> zones;  // none: stacked-imbalance steps have no zones
};

// What one instrument's task holds.
struct InstrumentState {
  struct Armed {
    io::Alert alert;
    eval::ArmState state;
  };
  std::string instrument;
  std::map<std::string, Armed> armed;  // by alert id
  std::optional<io::EvalEvent> last_print;
  std::string source;  // the connection that carried the latest prints
  // Stacked-imbalance zones by key, and when each key's interval closes its current bar.
  ZoneSets zone_sets;
  std::map<ZoneKey, core::Timestamp> zone_closes;
  std::optional<core::SessionCalendar> calendar;
  bool zones_loadable = false;  // a zone loader is installed
};

// Stands in for the chart data (levels, drawings, indicator series) the engine reads
// targets from: until those feeds reach the engine, such a target has no value now and
// its step is skipped.
class NoChartData final : public io::OperandResolver {
 public:
  std::optional<double> value(const io::Operand&, const io::EvalEvent&) const override { return std::nullopt; }
};

// Brings the armed alerts in line with the service's active alerts of the instrument:
// an alert with the same `updatedAt` and steps keeps its memory; a new or changed one is
// armed afresh and seeded from the last print.
void resync(InstrumentState& state, const AlertService& service);

// The zone sets in line with the armed alerts' keys: sets of keys no alert has any more go,
// a key without a set is loaded (its failure kept as the set's text).
boost::asio::awaitable<void> sync_zone_sets(InstrumentState& state, ZoneLoader& loader, core::Timestamp now);

// Bar closes of the zone keys' intervals due at `now`: each such key is loaded again and the
// zones merged into its set; a failed load is logged at debug and keeps the set as it was.
boost::asio::awaitable<void> zone_bar_closes(InstrumentState& state, ZoneLoader& loader, core::Timestamp now);

// When the bar of `interval` holding `now` closes under the calendar (never at or before now).
core::Timestamp next_bar_close(core::SessionCalendar calendar, core::Timeframe interval, core::Timestamp now);

// One batch of prints: every print judged against every armed alert, firings and
// expiries handed to the service in alert-id order, then the live views refreshed.
boost::asio::awaitable<void> handle_prints(InstrumentState& state, AlertService& service,
                                           const market::TradesUpdate& update);

// The live view of every armed alert, stored through AlertService::set_live.
void publish_live(const InstrumentState& state, AlertService& service);

// The task of one instrument; ends when `market.trades` is not registered or closes, or
// when the change signal's sender is gone.
boost::asio::awaitable<void> run_instrument(std::shared_ptr<AlertEngine> engine, std::string instrument);

// The supervisor: reconciles the tasks with the active alerts on every change and every
// 5 s tick, sweeping expiries first on a tick.
boost::asio::awaitable<void> supervise(std::shared_ptr<AlertEngine> engine);

// Expires every active alert whose expiry is at or before now, in id order.
boost::asio::awaitable<void> sweep_expiries(AlertService& service, core::Timestamp now);

}  // namespace corvane::alerts
