/*
 * Takes a connection's fills into the journal. Fills it already knows are dropped and contract
 * specs are ensured for the rest; then a pool thread pairs each fill with its order, works out the
 * planned stop and target, and stores the batch in one call.
 */
#include "journal/module/fill_intake.hpp"

namespace corvane::journal {

PlannedLevels planned_levels(const core::Order& order, const core::Price& fill_price,
                             const std::optional<core::ExactDecimal>& tick_size) {
  PlannedLevels out;
  const auto& bracket = order.request.bracket;
  if (!bracket) return out;
  out.stop = bracket->stop_loss;
  out.target = bracket->take_profit;
  // Without a tick size the bracket's own levels stand, as they do when `resolve_ticks` gives
  // nothing.
  if (!tick_size) return out;
  // With an order average of 100.5, a fill at 101 still measures from 100.5; its own price serves
  // only when the order has no average.
  const core::Price basis = order.avg_fill_price ? *order.avg_fill_price : fill_price;
  if (auto resolved = bracket->resolve_ticks(basis, *tick_size, order.request.side)) {
    out.stop = resolved->stop_loss;
    out.target = resolved->take_profit;
  }
  return out;
}

boost::asio::awaitable<std::expected<StoredFills, host::ToolErrorInfo>> record_connection_fills(
    std::shared_ptr<JournalService> service, std::vector<core::Fill> fills, OrderLookup lookup,
    async::BlockingPool& blocking) {
  if (fills.empty()) co_return StoredFills{};
  const auto known = service->known_fill_ids();
  std::erase_if(fills, [&](const core::Fill& f) { return known.contains(f.id.text()); });
  if (fills.empty()) co_return StoredFills{};
  // Awaited before the pool work starts, since the plain lambda below can't `co_await`.
  for (const core::Fill& f : fills) co_await service->ensure_contract_spec(f.instrument.str());

  auto work = [service, fills = std::move(fills), lookup = std::move(lookup)]() mutable {
    std::vector<JournalFill> batch;
    batch.reserve(fills.size());
    for (core::Fill& f : fills) {
      JournalFill jf;
      std::optional<core::Order> order;
      if (f.order_id) {
        order = lookup ? lookup(*f.order_id) : std::nullopt;
        if (!order) {
          // A failed read and an order not found end alike: the fill is still stored, without
          // role, stop or target.
          auto stored = service->repo().last_order(f.order_id->text());
          if (stored && *stored) order = std::move(**stored);
        }
      }
      if (order) {
        jf.role = order->role;
        const PlannedLevels levels = planned_levels(*order, f.price, service->kept_tick_size(order->request.instrument.str()));
        jf.stop = levels.stop;
        jf.target = levels.target;
      }
      // Moved last, because the order lookup and the levels above read `f`.
      jf.fill = std::move(f);
      batch.push_back(std::move(jf));
    }
    return service->store_new_fills(std::move(batch), FillStoreKind::fills);
  };
  auto stored = co_await async::spawn_blocking(blocking, std::move(work));
  if (!stored) co_return std::unexpected(std::move(stored.error()));
  co_return std::move(*stored);
}

}  // namespace corvane::journal
