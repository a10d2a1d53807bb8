/*
 * Works out how far a closed trade moved against and for its holder, then hands the result to the
 * service. The service says what to measure, the market supplies prints, and minute bars are
 * fetched only when those prints do not cover the span. An empty result is handed over too.
 */
#include "journal/module/trade_excursion.hpp"

#include <vector>

#include "journal/module/journal_market.hpp"
#include "journal/trades/excursion.hpp"

namespace corvane::journal {

boost::asio::awaitable<void> measure_trade_excursion(std::shared_ptr<JournalService> service, std::string trade_id,
                                                     bool force) {
  // Returning here or at the empty ask keeps nothing, so the trade's stored state stays as it was.
  auto market = service->market();
  if (!market) co_return;
  const auto ask = service->excursion_ask(trade_id, force);
  if (!ask) co_return;
  const std::int64_t opened = ask->opened_at.ns;
  const std::int64_t closed = ask->closed_at.ns;

  // The saved prints of the whole span first; they decide alone when they cover it.
  SpanPrints prints(opened, closed);
  // The visitor holds `prints` by reference; that works because the coroutine frame keeps it alive
  // across the wait.
  PrintVisit visit = [&prints](std::int64_t time, double price) { prints.add(time, price); };
  auto read = co_await market->saved_prints(ask->instrument, prints.span().first, prints.span().second,
                                            std::move(visit));
  const SpanPrints* saved = nullptr;
  if (read) {
    // The gaps must be set before whole() is asked, since they belong to what it judges.
    prints.set_gaps(std::move(*read));
    saved = &prints;
  }
  std::optional<Excursion> measured;
  if (saved && saved->whole()) {
    measured = measure_trade_span(ask->side, ask->entry, ask->qty, ask->point_value, opened, closed, saved, {});
  } else {
    // Starts at the minute holding the entry: opened at 10:00:30, bars are asked from 10:00:00.
    auto bars = co_await market->minute_bars(ask->instrument, floor_to_minute(opened), closed);
    const std::span<const MinuteBar> read_bars = bars ? std::span<const MinuteBar>(*bars) : std::span<const MinuteBar>();
    measured = measure_trade_span(ask->side, ask->entry, ask->qty, ask->point_value, opened, closed, saved, read_bars);
  }
  auto keep = [service, trade_id, measured] { service->keep_excursion(trade_id, measured); };
  if (auto* pool = service->blocking()) co_await async::spawn_blocking(*pool, std::move(keep));
  else keep();
}

}  // namespace corvane::journal
