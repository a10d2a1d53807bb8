/*
 * Finds the stacked-imbalance zones that alerts wait for and tells which of them a print trades
 * into. zone_key_of derives from an alert what to compute, and load_imbalance_zones reads bars,
 * builds footprints for the closed ones and keeps the zones still open. merge_loaded_zones then
 * reconciles a load with the zones held and the prints already seen, and zone_hits takes out the
 * zones a new print enters. Both use the same test: bottom included, top excluded, before the
 * expiry. Bar time, side and bottom identify a zone from one load to the next.
 */
#include "alerts/engine/zones.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "alerts/service/alert_messages.hpp"
#include "core/bar_buckets.hpp"
#include "core/calendar.hpp"
#include "core/imbalance_zones.hpp"
#include "market/hub/market_hub.hpp"
#include "market/orderflow/flow_messages.hpp"
#include "market/orderflow/footprint_bars.hpp"
#include "market/orderflow/stacked_imbalances.hpp"

namespace corvane::alerts {

namespace asio = boost::asio;
using io::Operand;

namespace {

// A price as the zone computation takes it: ordered, with a sum (that of two row prices
// always fits the decimal).
struct ZonePrice {
  core::Price v;
  friend ZonePrice operator+(const ZonePrice& a, const ZonePrice& b) { return {a.v.checked_add(b.v).value_or(a.v)}; }
  friend std::strong_ordering operator<=>(const ZonePrice& a, const ZonePrice& b) { return a.v <=> b.v; }
  friend bool operator==(const ZonePrice& a, const ZonePrice& b) { return a.v == b.v; }
};

}  // namespace

// The first step that compares a stacked imbalance with a plain value decides; later steps are not
// looked at. The value becomes the number of rows a stack needs.
std::optional<ZoneKey> zone_key_of(const io::Alert& alert) {
  for (const auto& step : alert.steps) {
    const auto* subject = step.subject.as<Operand::StackedImbalance>();
    const auto* target = step.target.as<Operand::Value>();
    if (!subject || !target) continue;
    ZoneKey key;
    key.interval = alert.interval;
    key.ratio = subject->ratio;
    key.min_volume = subject->min_volume;
    key.min_difference = subject->min_difference;
    key.row_ticks = subject->row_ticks;
    key.include_zero = subject->include_zero;
    // NaN is caught first, because clamp would let it through and converting it to an integer is
    // undefined. The bounds keep the cast within 32 bits: 3.7 becomes 3, and 0 or -2 becomes 1.
    const double v = std::isnan(target->value) ? 1.0 : std::clamp(target->value, 1.0, 4'294'967'295.0);
    key.stack = static_cast<std::uint32_t>(v);
    return key;
  }
  return std::nullopt;
}

core::Timestamp zone_window_start(core::SessionCalendar calendar, core::Timestamp now) {
  core::CalendarDate d = core::trade_date(calendar, now);
  // Going three trade dates back leaves the current one and the two before it in the window. On a
  // Thursday without holidays d becomes Monday: a CME window starts Monday 18:00 New York, where
  // Tuesday's session opens, and any other starts Tuesday 00:00 local time.
  for (int i = 0; i < 3; ++i) d = core::previous_trade_date(calendar, d);
  if (core::is_cme(calendar)) return core::local_time_ns(core::new_york_zone(), d, 18, 0);
  return core::local_time_ns(core::calendar_zone(calendar), core::add_days(d, 1), 0, 0);
}

// Counts the tick rows from low to high, both ends included: 100.00 to 101.00 at a tick of 0.25 is
// 4 steps, so 5 rows. A zero tick counts as one row, and arithmetic that does not fit as two.
std::uint64_t bar_rows(const core::Price& high, const core::Price& low, const core::Price& tick) {
  if (tick.is_zero()) return 1;
  const auto span = high.checked_sub(low);
  if (!span) return 2;
  const auto q = span->checked_div(tick);
  if (!q) return 2;
  const auto n = q->round_dp(0, core::RoundingMode::kHalfEven).to_i64();
  if (!n) return 2;
  // A low above the high spans no row of its own.
  return *n < 0 ? 1 : static_cast<std::uint64_t>(*n) + 1;
}

// Picks the finest row size, in ticks, that keeps the tallest bar within the row limit. Only
// divisors of the wanted size qualify, so that whole base rows add up to one wanted row: for 6
// ticks it tries 1, 2 and 3, and falls back to 6 itself, whatever the row count.
std::uint32_t base_row_ticks(std::uint64_t max_rows, std::uint32_t row_ticks) {
  const std::uint32_t r = row_ticks == 0 ? 1 : row_ticks;
  for (std::uint32_t d = 1; d < r; ++d) {
    if (r % d == 0 && max_rows / d <= kZoneMaxBaseRows) return d;
  }
  return r;
}

asio::awaitable<host::ToolResult<std::vector<ImbalanceZone>>> load_imbalance_zones(
    ZoneKey key, std::string instrument, core::Timestamp now, market::MarketHub& hub,
    std::optional<core::Timestamp> closed_bar) {
  using Out = std::vector<ImbalanceZone>;
  auto& router = hub.router();
  auto serving = co_await router.resolve(instrument);
  if (!serving) co_return std::unexpected(serving.error().into_tool_error());
  auto connection = std::move(*serving);
  const auto caps = connection->capabilities();
  // An imbalance weighs buying against selling, so the connection must give either footprints or
  // trades that say who the aggressor was.
  if (!(caps.footprint || (caps.trades && caps.aggressor_source)))
    co_return std::unexpected(host::ToolErrorInfo{
        host::ToolErrorCode::unsupported,
        fmt::format(fmt::runtime(market::flow_text::kNoPrints), connection->id(), instrument)});
  auto spec = co_await connection->contract_details(instrument);
  if (!spec) co_return std::unexpected(spec.error().into_tool_error());
  if (spec->asset_class == core::AssetClass::index)
    co_return std::unexpected(host::ToolErrorInfo{
        host::ToolErrorCode::unsupported,
        fmt::format(fmt::runtime(market::flow_text::kIndexDoesNotTrade), instrument)});
  const auto calendar = spec->sessions;
  const auto tick = spec->tick_size;

  market::BarHistoryRequest read{instrument, key.interval, std::nullopt, now, kZoneBarLimit};
  // The connection resolved above is passed on here and named again in the footprint request, so
  // bars and footprints are asked of the same source.
  auto history = co_await router.read_bars(std::move(read), connection, market::HistoryMode::Flow);
  if (!history) co_return std::unexpected(history.error().into_tool_error());

  const auto start = zone_window_start(calendar, now);
  const auto unit = core::bucket_unit(key.interval.unit);
  std::vector<core::LaterBar<ZonePrice>> kept;
  std::vector<std::int64_t> closed;
  std::uint64_t max_rows = 1;
  // Bars still forming go into kept but not into closed: they can trade into a zone, yet make none
  // of their own. A bar counts as closed from the very moment its bucket ends.
  for (const auto& bar : history->bars) {
    if (bar.t < start) continue;
    kept.push_back({bar.t, {bar.h}, {bar.l}});
    max_rows = std::max(max_rows, bar_rows(bar.h, bar.l, tick));
    if (!(now < core::bucket_span(calendar, bar.t, key.interval.count, unit).end)) closed.push_back(bar.t.ns);
  }
  // No closed bar is an empty result, not an error, and returns before the hub is asked for
  // anything.
  if (closed.empty()) co_return Out{};

  const std::uint32_t row_ticks = key.row_ticks == 0 ? 1 : key.row_ticks;
  market::FlowBarRequest request;
  request.hub = &hub;
  request.instrument = instrument;
  request.source = std::string(connection->id());
  request.tf = key.interval;
  request.tick_size = tick;
  request.wanted_rows = row_ticks;
  request.build_rows = base_row_ticks(max_rows, row_ticks);
  request.calendar = calendar;
  request.now = now.ns;
  request.print_budget = kZonePrintBudget;
  request.connection_floor = start.ns;
  // Held for the load: the hub records the instrument while someone asks for it.
  auto held = hub.subscribe_with_wait(market::StreamKey::trades(instrument), true);
  if (!held) co_return std::unexpected(held.error().into_tool_error());
  auto flow = co_await market::footprint_bars_for_opens(request, closed);
  if (!flow) co_return std::unexpected(flow.error().into_tool_error());

  // The wanted row as a price step, such as 4 ticks of 0.25 giving 1.00; a product that does not
  // fit falls back to a single tick.
  const auto row = core::ExactDecimal(static_cast<std::int64_t>(row_ticks)).checked_mul(tick).value_or(tick);
  const auto rule = market::ImbalanceRule::from(
      {key.ratio, key.min_volume, key.min_difference, key.include_zero});
  std::vector<core::FootprintRuns<ZonePrice, market::ImbalanceSide>> runs;
  std::sort(flow->bars.begin(), flow->bars.end(),
            [](const market::CompactFootprint& a, const market::CompactFootprint& b) { return a.t < b.t; });
  for (auto& bar : flow->bars) {
    // Footprints may come in the finer base rows; they are regrouped before the rule is applied,
    // since imbalances depend on the row size.
    const auto fp = bar.row == row ? std::move(bar) : bar.regroup(row);
    const auto rows = market::imbalanced_rows(fp, rule);
    core::FootprintRuns<ZonePrice, market::ImbalanceSide> f{fp.t, {fp.row}, {}};
    for (const auto& s : market::stack_imbalances(fp, rows, key.stack == 0 ? 1 : key.stack))
      f.runs.push_back({{s.low}, {s.high}, s.rows, s.side});
    runs.push_back(std::move(f));
  }
  const auto open = core::open_imbalance_zones<ZonePrice, market::ImbalanceSide>(calendar, runs, kept, now);
  Out out;
  out.reserve(open.size());
  for (const auto& z : open) out.push_back({z.bar_time, z.bottom.v, z.top.v, z.window_end, z.rows, z.side});
  // The bar just closed: its zones without the later bars, those traded into marked. The
  // print that traded into one may not have reached the engine yet, or reached it before
  // the zone did; the engine tells which.
  const auto just_closed = std::ranges::find_if(runs, [&](const auto& f) { return closed_bar && f.time == *closed_bar; });
  if (just_closed != runs.end()) {
    const std::span<const core::LaterBar<ZonePrice>> no_later;
    // With no later bars given, no trading after the bar can remove its zones. Those missing from
    // the first result are thus the ones that kept bars traded into.
    const auto mine = core::open_imbalance_zones<ZonePrice, market::ImbalanceSide>(
        calendar, std::span(&*just_closed, 1), no_later, now);
    const std::size_t still_open = out.size();
    for (const auto& z : mine) {
      const auto same = [&](const ImbalanceZone& o) { return o.at == z.bar_time && o.side == z.side && o.bottom == z.bottom.v; };
      // Only the zones of the first computation are compared, hence the fixed count. The iterators
      // are taken anew each time because push_back may move the storage.
      if (std::any_of(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(still_open), same)) continue;
      out.push_back({z.bar_time, z.bottom.v, z.top.v, z.window_end, z.rows, z.side, true});
    }
    // The marked zones were appended at the end; this restores bar order and keeps the order
    // within one bar.
    std::stable_sort(out.begin(), out.end(), [](const ImbalanceZone& a, const ImbalanceZone& b) { return a.at < b.at; });
  }
  co_return out;
}

namespace {

class MarketZoneLoader final : public ZoneLoader {
 public:
  explicit MarketZoneLoader(std::weak_ptr<market::MarketHub> hub) : hub_(std::move(hub)) {}
  asio::awaitable<host::ToolResult<std::vector<ImbalanceZone>>> load(ZoneKey key, std::string instrument,
                                                                     core::Timestamp now,
                                                                     std::optional<core::Timestamp> closed_bar) override {
    // The load takes the hub by reference, so this strong pointer has to stay in the frame until
    // the await below is done.
    auto hub = hub_.lock();
    if (!hub)
      co_return std::unexpected(
          host::ToolErrorInfo{host::ToolErrorCode::unavailable, std::string(msg::kZonesHubStopped)}.with_retryable(true));
    co_return co_await load_imbalance_zones(key, std::move(instrument), now, *hub, closed_bar);
  }

 private:
  std::weak_ptr<market::MarketHub> hub_;
};

}  // namespace

std::shared_ptr<ZoneLoader> market_zone_loader(std::weak_ptr<market::MarketHub> hub) {
  return std::make_shared<MarketZoneLoader>(std::move(hub));
}

namespace {

// Two loads give the same zone: same bar, side and bottom.
bool same_zone(const ImbalanceZone& a, const ImbalanceZone& b) {
  return a.at == b.at && a.side == b.side && a.bottom == b.bottom;
}

}  // namespace

// A zone that is hit leaves its set, so later prints do not report it again, and an expired one is
// dropped without a report. For a zone from 100 to 101, a print at 100 hits and one at 101 does
// not. One print can hit several zones, under several keys.
std::vector<std::pair<ZoneKey, ImbalanceZone>> zone_hits(ZoneSets& sets, const core::Price& price,
                                                         core::Timestamp at) {
  std::vector<std::pair<ZoneKey, ImbalanceZone>> out;
  for (auto& [key, set] : sets) {
    auto& zones = set.zones;
    std::vector<ImbalanceZone> left;
    left.reserve(zones.size());
    for (auto& z : zones) {
      if (!(at < z.expires_at)) continue;
      if (!(price < z.bottom) && price < z.top) {
        out.emplace_back(key, std::move(z));
        continue;
      }
      left.push_back(std::move(z));
    }
    zones = std::move(left);
  }
  return out;
}

std::vector<SeenZoneHit> merge_loaded_zones(std::vector<ImbalanceZone>& held, std::vector<ImbalanceZone> loaded,
                                            std::span<const SeenPrint> seen, std::int64_t bar_ns) {
  // Settles the held zones marked as traded into: the new load either still has the zone and its
  // mark is taken over, or no longer has it and the zone goes. Unmarked zones stay even when the
  // load lacks them.
  std::erase_if(held, [&](ImbalanceZone& h) {
    if (!h.traded_into) return false;
    const auto again = std::ranges::find_if(loaded, [&](const ImbalanceZone& z) { return same_zone(z, h); });
    if (again == loaded.end()) return true;
    h.traded_into = again->traded_into;
    return false;
  });
  std::vector<SeenZoneHit> hits;
  std::vector<ImbalanceZone> fresh;
  for (auto& z : loaded) {
    if (std::ranges::any_of(held, [&](const ImbalanceZone& h) { return same_zone(h, z); })) continue;
    // Prints inside the zone's own bar helped to form it and do not count as entering. With bar_ns
    // at 60 seconds, a print 59 seconds after the open is ignored and one at 60 seconds counts.
    const core::Timestamp end{z.at.ns + bar_ns};
    const auto entered = std::ranges::find_if(seen, [&](const SeenPrint& p) {
      return !(p.event.at < end) && p.event.at < z.expires_at && !(p.price < z.bottom) && p.price < z.top;
    });
    if (entered != seen.end()) {
      // Carries the position of the first print that entered, as an index into seen. The zone
      // itself is not added to held, so zone_hits cannot report it a second time.
      hits.push_back({static_cast<std::size_t>(entered - seen.begin()), std::move(z)});
      continue;
    }
    fresh.push_back(std::move(z));
  }
  merge_zones(held, std::move(fresh));
  // Puts the hits in the order of their prints; zones entered by the same print keep the order of
  // the load.
  std::ranges::stable_sort(hits, {}, &SeenZoneHit::print);
  return hits;
}

// A zone already held wins over its loaded twin, mark included. Only the zones held at the start
// are compared, so a load is not searched for duplicates of its own.
void merge_zones(std::vector<ImbalanceZone>& held, std::vector<ImbalanceZone> loaded) {
  const std::size_t before = held.size();
  for (auto& z : loaded) {
    const auto same = [&](const ImbalanceZone& h) { return same_zone(h, z); };
    if (std::any_of(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(before), same)) continue;
    held.push_back(std::move(z));
  }
}

}  // namespace corvane::alerts
