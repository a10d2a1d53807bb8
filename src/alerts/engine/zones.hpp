#pragma once
// Stacked-imbalance zones for the alert engine: the key that selects one zone set, the
// zones themselves, the loader that builds the open zones of a key from the last three
// sessions' order flow, and the engine's bookkeeping on the sets (hits and merges).
//
// Threading: `load_imbalance_zones` runs on the calling engine task and holds no lock across
// a wait (the router, the hub and its bar cache lock for themselves); the rest are pure.
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "alerts/io/alert.hpp"
#include "alerts/io/step_values.hpp"
#include "core/money.hpp"
#include "core/session_calendar.hpp"
#include "core/time.hpp"
#include "core/timeframe.hpp"
#include "host/tool.hpp"
#include "market/io/flow_records.hpp"

namespace corvane::market {
class MarketHub;
}

namespace corvane::alerts {

// One zone computation: the alert's interval, the stacked_imbalance subject's settings and
// the minimum row count (the target value, clamped to 1..4,294,967,295 and cut). The side is
// not part of it: both sides' zones are loaded and the print's side decides.
struct ZoneKey {
  core::Timeframe interval;
  double ratio = 3;
  double min_volume = 5;
  double min_difference = 0;
  std::uint32_t row_ticks = 1;
  bool include_zero = false;
  std::uint32_t stack = 1;

  friend bool operator==(const ZoneKey&, const ZoneKey&) = default;
  friend bool operator<(const ZoneKey& a, const ZoneKey& b) {
    const auto unit = [](const ZoneKey& k) { return static_cast<int>(k.interval.unit); };
    return std::make_tuple(a.interval.count, unit(a), a.ratio, a.min_volume, a.min_difference, a.row_ticks,
                           a.include_zero, a.stack) <
           std::make_tuple(b.interval.count, unit(b), b.ratio, b.min_volume, b.min_difference, b.row_ticks,
                           b.include_zero, b.stack);
  }
};

// The key of the alert's first step whose subject is stacked_imbalance and whose target is a
// value; none when it has no such step.
std::optional<ZoneKey> zone_key_of(const io::Alert& alert);

struct ImbalanceZone {
  core::Timestamp at;  // the footprint bar's start
  core::Price bottom;  // the lowest row's price
  core::Price top;     // the highest row's price plus one row
  core::Timestamp expires_at;
  std::uint32_t rows = 0;
  market::ImbalanceSide side = market::ImbalanceSide::buy;
  // A zone of the bar whose close asked for the load that a later bar has traded into
  // already: the print that did may not have reached the engine yet (or came before the
  // load), so the engine holds it only until the next load of its key says otherwise.
  bool traded_into = false;
  friend bool operator==(const ImbalanceZone&, const ImbalanceZone&) = default;
};

// A key's zones as last loaded, or the text of the load's failure.
struct ZoneSet {
  std::vector<ImbalanceZone> zones;
  std::optional<std::string> failure;
};
using ZoneSets = std::map<ZoneKey, ZoneSet>;

// Where the engine gets the zones of a key; the market one reads the router and the hub.
// `closed_bar` is the open time of the bar whose close asks for the load (none when an
// alert is armed): that bar's zones come back even when traded into since, marked so.
class ZoneLoader {
 public:
  virtual ~ZoneLoader() = default;
  virtual boost::asio::awaitable<host::ToolResult<std::vector<ImbalanceZone>>> load(
      ZoneKey key, std::string instrument, core::Timestamp now, std::optional<core::Timestamp> closed_bar) = 0;
};

// Held weakly: the hub outlives no runtime through the engine.
std::shared_ptr<ZoneLoader> market_zone_loader(std::weak_ptr<market::MarketHub> hub);

// ---- the steps of a load ----

inline constexpr std::uint32_t kZoneBarLimit = 1500;
inline constexpr std::uint64_t kZoneMaxBaseRows = 1999;
inline constexpr std::uint64_t kZonePrintBudget = 5'000'000;

// The start of the third trading session back, counting the one of `now`: D is the trade date
// of `now` stepped back three trade dates; 18:00 New York on D for the CME calendars, 00:00 of
// the day after D for us_equities (New York) and crypto24x7 (UTC).
core::Timestamp zone_window_start(core::SessionCalendar calendar, core::Timestamp now);

// The rows a bar spans at tick size `tick`: (high - low) / tick rounded half to even, plus 1;
// 1 for a zero tick, 2 when the quotient does not fit 64 bits.
std::uint64_t bar_rows(const core::Price& high, const core::Price& low, const core::Price& tick);

// The base row size in ticks: the smallest divisor of `row_ticks` (0 counts 1) below it for
// which `max_rows` / d stays within 1999, else `row_ticks`.
std::uint32_t base_row_ticks(std::uint64_t max_rows, std::uint32_t row_ticks);

// The whole load: the open zones of `key` on `instrument` at `now`, oldest bar first. The
// zones of the footprint bar opening at `closed_bar` that a later bar traded into are kept
// too, marked `traded_into`.
boost::asio::awaitable<host::ToolResult<std::vector<ImbalanceZone>>> load_imbalance_zones(
    ZoneKey key, std::string instrument, core::Timestamp now, market::MarketHub& hub,
    std::optional<core::Timestamp> closed_bar = std::nullopt);

// ---- the engine's bookkeeping ----

// Every zone this price enters (bottom <= price < top), taken out of its set so that it hits
// once, with its set's key; zones whose end is not after `at` are dropped silently. In table
// order.
std::vector<std::pair<ZoneKey, ImbalanceZone>> zone_hits(ZoneSets& sets, const core::Price& price,
                                                         core::Timestamp at);

// Adds each loaded zone unless the set holds one of the same time, side and bottom.
void merge_zones(std::vector<ImbalanceZone>& held, std::vector<ImbalanceZone> loaded);

// A print the engine has judged, kept a while for the zones that a late load brings: its
// price as zones compare it and its event as the engine judged it.
struct SeenPrint {
  core::Price price;
  io::EvalEvent event;
};
// The prints kept: the newest ones, enough for those between a bar's end and its close.
inline constexpr std::size_t kSeenPrintLimit = 4096;

// A loaded zone that a print seen before the load had entered: the print's index in the
// seen prints and the zone, taken out so that it hits once.
struct SeenZoneHit {
  std::size_t print = 0;
  ImbalanceZone zone;
};

// A bar close's load into its set: a held zone marked `traded_into` goes unless the load
// still has it (then it stays, its mark as the load gives it); each loaded zone that the
// set does not hold (same time, side and bottom) is checked against the seen prints made
// at or after its bar's end (`bar_ns` after its start) and before it expired, oldest
// first: the first whose price enters it takes it; the others join the set. The hits come
// in the order of their prints.
std::vector<SeenZoneHit> merge_loaded_zones(std::vector<ImbalanceZone>& held, std::vector<ImbalanceZone> loaded,
                                            std::span<const SeenPrint> seen, std::int64_t bar_ns);

}  // namespace corvane::alerts
