// The layout service's background task: the default layout's waiting charts placed as
// their roots resolve, and charts moved onto the market data the trader chose.
#include <fmt/format.h>

#include "async/watch_any.hpp"
#include "core/json/json.hpp"
#include "market/replay/replay_day.hpp"
#include "runtime/layout/layout_service.hpp"
#include "runtime/settings/module_state_jobs.hpp"

namespace corvane::runtime::layout {

namespace json = core::json;

namespace {

// Separates data that may come back later, which makes follow_market_data try again, from errors
// that merely skip a chart.
bool is_unavailable(const market::MarketError& e) { return e.kind == market::MarketError::Kind::unavailable; }

}  // namespace

// Writes the whole list each time instead of a single entry, so the stored row matches the list as
// it stood at the call. A failure is only logged and the list in memory stands.
boost::asio::awaitable<void> LayoutService::store_waiting_charts() {
  auto waiting = waiting_charts();
  std::string key(settings::module_state::kPendingCharts);
  // No waiting chart leaves no row behind.
  store::StoreResult<void> stored;
  if (waiting.empty()) {
    stored = co_await settings::remove_module_state(*options_.blocking, *options_.db, std::move(key));
  } else {
    stored = co_await settings::write_module_state(*options_.blocking, *options_.db, std::move(key),
                                                   json::to_value(waiting), options_.clock->utc_now().ns);
  }
  if (!stored) options_.log->warn("could not store the waiting charts error={}", stored.error().to_string());
}

// Each chart whose root resolves is placed by its own edit, dropped from the waiting list, and the
// shorter list is stored before the next one is tried.
boost::asio::awaitable<void> LayoutService::place_waiting_charts() {
  for (const auto& pending : waiting_charts()) {
    auto instrument = co_await options_.market->resolve(pending.root);
    if (!instrument) continue;  // stays waiting until a connection names the root
    auto chart = new_tile(pending.tile, pending.tile == "chart-1" ? "Chart 1" : "Chart 2", std::move(*instrument), 1,
                          {});
    auto change = [chart](Layout& layout) { return place_chart(layout, chart); };
    // The same change goes into the edit and into same_change_on_baseline, so it is passed by copy
    // and must not be moved at its first use.
    Edit edit{std::string(kDefaultLayoutId), "layout.save", core::Origin::user(), std::nullopt, change,
              same_change_on_baseline(change)};
    auto placed = co_await this->edit(std::move(edit));
    if (!placed)
      options_.log->warn("could not place a chart of the default layout tile={} error={}", pending.tile,
                     placed.error().message);
    {
      // Reached after a failed edit too: a chart gets one attempt once its root has resolved. The
      // lock ends before the store is awaited.
      std::lock_guard lock(waiting_mutex_);
      std::erase(waiting_, pending);
    }
    co_await store_waiting_charts();
  }
}

namespace {

// The desk's connection id, then " EXCHANGE=id" for each override that routes an
// exchange to another registered connection, in exchange order.
std::optional<std::string> routing_signature(const LayoutMarket& market) {
  // With desk connection `a`, an override sending X to `b` and another sending Y to `a`, the
  // result is `a X=b`: Y adds nothing because it already lands on the desk's connection.
  auto desk = market.desk_identity();
  if (!desk) return std::nullopt;
  std::string out = desk->id;
  for (const auto& [exchange, connection] : market.exchange_overrides()) {
    auto chosen = market.chosen_for_exchange(exchange);
    if (chosen && chosen->id != desk->id) out += fmt::format(" {}={}", exchange, chosen->id);
  }
  return out;
}

// A copied snapshot of one chart, so the loop in follow_market_data can await without holding
// layouts_mutex_ or pointing into layouts_.
struct Listed {
  std::string layout_id;
  std::string tile_id;
  core::InstrumentId instrument;
};

}  // namespace

// Compares the current routing signature with the last one followed and, when they differ, checks
// each listed chart and moves those served by another connection than the chosen one. The
// signature is recorded only after a pass in which no data was unavailable, so an interrupted pass
// is repeated in full.
boost::asio::awaitable<void> LayoutService::follow_market_data() {
  auto market = options_.market;
  auto signature = routing_signature(*market);
  if (!signature) co_return;
  {
    std::lock_guard lock(source_mutex_);
    if (charts_data_source_ == signature) co_return;
  }
  auto desk = market->desk_identity();
  if (!desk) co_return;
  // Without overrides, a chart served by the desk's connection needs no contract lookup. With
  // them, its exchange may be routed elsewhere, so the contract must be read even then.
  const bool overrides = !market->exchange_overrides().empty();

  std::vector<Listed> listed;
  {
    std::lock_guard lock(layouts_mutex_);
    for (const auto& [id, layout] : layouts_) {
      if (layout.revision == 0) continue;
      for (const auto& [tile, chart] : layout.charts) listed.push_back({id, tile, chart.instrument});
    }
  }

  bool retry = false;
  for (const auto& entry : listed) {
    const std::string text = entry.instrument.str();
    auto serving = co_await market->serving_identity(text);
    if (!serving) {
      // One unavailable answer keeps the signature unrecorded; the remaining charts are still
      // handled in this pass.
      retry = retry || is_unavailable(serving.error());
      continue;
    }
    if (!overrides && serving->id == desk->id) continue;  // already on the chosen data
    auto contract = co_await market->contract_details(text);
    if (!contract) {
      retry = retry || is_unavailable(contract.error());
      continue;
    }
    auto chosen = market->chosen_for_exchange(contract->exchange);
    if (!chosen || chosen->id == serving->id) continue;
    auto today = market::contract_as_of_today(*contract);
    if (!today) continue;
    auto on_chosen = co_await market->resolve_on(chosen->id, std::move(*today));
    if (!on_chosen) {
      retry = retry || is_unavailable(on_chosen.error());
      continue;
    }
    // Two cases need no move: the chosen connection has no such contract (empty optional), or it
    // gives the same instrument. Neither asks for a retry.
    if (!*on_chosen || **on_chosen == entry.instrument) continue;
    co_await move_chart(entry.layout_id, entry.tile_id, entry.instrument, **on_chosen);
  }
  if (retry) co_return;  // unavailable data: the next wake-up tries again

  {
    // Recorded in memory before the write, so a failed write does not make this process repeat the
    // pass.
    std::lock_guard lock(source_mutex_);
    charts_data_source_ = signature;
  }
  auto stored = co_await settings::write_module_state(*options_.blocking, *options_.db,
                                                      std::string(settings::module_state::kChartsDataSource),
                                                      json::Value(*signature), options_.clock->utc_now().ns);
  if (!stored) options_.log->warn("could not store the charts' market data error={}", stored.error().to_string());
  options_.log->info("charts follow the chosen market data routing={}", *signature);
}

// Passes the instrument seen in the snapshot as well as the new one, because the chart may have
// changed while the market calls were awaited. A conflict is therefore an expected outcome and
// goes unlogged.
boost::asio::awaitable<void> LayoutService::move_chart(const std::string& layout_id, const std::string& tile_id,
                                                       const core::InstrumentId& old_instrument,
                                                       const core::InstrumentId& new_instrument) {
  auto change = [tile_id, old_instrument, new_instrument](Layout& layout) {
    return retarget_chart(layout.charts, tile_id, old_instrument, new_instrument);
  };
  Edit edit{layout_id, "chart.set_symbol", core::Origin::user(), tile_id, change, same_change_on_baseline(change)};
  auto moved = co_await this->edit(std::move(edit));
  if (!moved && moved.error().code != host::ToolErrorCode::conflict)
    options_.log->warn("could not move a chart onto the chosen market data tile={} error={}", tile_id,
                   moved.error().message);
}

// Does one round of work before the first wait, so charts are handled at start without any signal.
// The two steps run one after the other, and placing goes ahead even when following returned
// early.
boost::asio::awaitable<void> LayoutService::run(std::weak_ptr<LayoutService> weak,
                                                std::vector<async::WatchReceiver<std::uint64_t>> signals) {
  std::size_t from = 0;
  while (true) {
    {
      // The strong pointer lives only in this block. Held across the wait below, it would keep the
      // service alive for as long as no signal came.
      auto service = weak.lock();
      if (!service) co_return;
      co_await service->follow_market_data();
      co_await service->place_waiting_charts();
    }
    auto woke = co_await async::any_changed<std::uint64_t>(signals, from);
    if (!woke) co_return;
    // The next wait starts from the signal after the one that fired: if signal 0 woke the task, 1
    // is passed next, so a busy first signal is not always favoured.
    from = *woke + 1;
  }
}

}  // namespace corvane::runtime::layout
