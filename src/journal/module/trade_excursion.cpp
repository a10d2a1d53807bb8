#include "journal/module/trade_excursion.hpp"

#include <vector>

#include "journal/module/journal_market.hpp"
#include "journal/trades/excursion.hpp"

namespace corvane::journal {

boost::asio::awaitable<void> measure_trade_excursion(std::shared_ptr<JournalService> service, std::string trade_id,
                                                     bool force) {
  auto market = service->market();
  if (!market) co_return;
  const auto ask = service->excursion_ask(trade_id, force);
  if (!ask) co_return;
  auto bars = co_await market->minute_bars(ask->instrument, floor_to_minute(ask->opened_at.ns), ask->closed_at.ns);
  std::optional<Excursion> measured;
  if (bars && !bars->empty()) {
    std::vector<BarRange> ranges;
    ranges.reserve(bars->size());
    for (const MinuteBar& b : *bars) ranges.push_back({b.high, b.low});
    measured = measure_excursion(ask->side, ask->entry, ask->qty, ask->point_value, ranges, ask->closed_at.ns);
  }
  auto keep = [service, trade_id, measured] { service->keep_excursion(trade_id, measured); };
  if (auto* pool = service->blocking()) co_await async::spawn_blocking(*pool, std::move(keep));
  else keep();
}

}  // namespace corvane::journal
