/*
 * Each flush compares every connection's cumulative counters with the marks kept from the flush
 * before and adds the differences to the store under today's UTC date. A report flushes first, so
 * its sums include what was drawn up to that moment, then folds the stored rows into totals per
 * source. The flusher coroutine drives the flushes and holds the meter only weakly, so dropping
 * the meter ends the loop.
 */
#include "market/history_meter.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <spdlog/spdlog.h>

#include "core/calendar.hpp"
#include "core/saturate.hpp"

namespace corvane::market {

HistoryMeter::HistoryMeter(std::shared_ptr<const store::TickStore> ticks, std::shared_ptr<const async::Clock> clock,
                           Connections connections)
    : ticks_(std::move(ticks)), clock_(std::move(clock)), connections_(std::move(connections)) {}

// A clock value that gives no valid date falls back to 1970-01-01, so the use is still counted,
// under that day.
core::CalendarDate HistoryMeter::today() const {
  const auto ymd = clock_->utc_now().utc().ymd();
  return ymd.ok() ? core::CalendarDate(ymd) : core::CalendarDate(1970, 1, 1);
}

store::StoreResult<void> HistoryMeter::flush() {
  const auto day = today();
  std::vector<std::pair<std::string, HistoryUse>> increases;
  {
    // The lock covers reading the counters and moving the marks, so no increase is taken twice;
    // the store writes below run without it.
    std::lock_guard lock(mu_);
    for (const auto& c : connections_()) {
      const HistoryUse now = c->history_use();
      auto& seen = seen_[std::string(c->id())];
      // A new instance under the same id starts from nothing.
      const HistoryUse before = seen.instance == c.get() ? seen.counts : HistoryUse{};
      HistoryUse inc = now;
      // If either counter fell, the whole new totals count. From 10 requests and 5000 bytes, 12
      // and 6000 add 2 and 1000, while 3 and 400 add 3 and 400.
      if (now.requests >= before.requests && now.bytes >= before.bytes) {
        inc = HistoryUse{now.requests - before.requests, now.bytes - before.bytes};
      }
      seen = Seen{c.get(), now};
      if (inc.requests != 0 || inc.bytes != 0) increases.emplace_back(std::string(c->id()), inc);
    }
  }
  for (const auto& [source, inc] : increases) {
    if (auto r = ticks_->add_history_use(source, day, inc.requests, inc.bytes); !r) return r;
  }
  return {};
}

store::StoreResult<std::vector<HistoryUseTotals>> HistoryMeter::report() {
  if (auto r = flush(); !r) return std::unexpected(std::move(r).error());
  auto rows = ticks_->history_use();
  if (!rows) return std::unexpected(std::move(rows).error());
  // Read after the flush, which takes its own date: across midnight the flushed use can belong to
  // yesterday's row.
  const auto day = today();
  const auto week_start = core::add_days(day, -6);
  auto add = [](HistoryUse& sum, const store::HistoryUseRow& r) {
    sum.requests = core::saturating_add(sum.requests, r.requests);
    sum.bytes = core::saturating_add(sum.bytes, r.bytes);
  };
  std::vector<HistoryUseTotals> out;
  for (const auto& r : *rows) {  // by source, then day
    // A change of source opens a new total, which relies on the rows of one source being adjacent.
    if (out.empty() || out.back().source != r.source) out.push_back(HistoryUseTotals{r.source, {}, {}, {}});
    auto& t = out.back();
    add(t.all_days, r);
    // Both ends are inclusive: on the 10th the window runs from the 4th. A row dated after today
    // counts in all_days alone.
    if (!(r.day < week_start) && !(day < r.day)) add(t.last_seven_days, r);
    if (r.day == day) add(t.today, r);
  }
  return out;
}

boost::asio::awaitable<void> history_use_flusher(std::weak_ptr<HistoryMeter> meter, std::shared_ptr<async::Clock> clock,
                                                 async::BlockingPool& pool) {
  for (;;) {
    co_await clock->sleep_for(std::chrono::seconds(60));
    auto live = meter.lock();
    if (!live) co_return;
    // The job lets go of the meter as it ends, so a meter dropped after the
    // flush is not kept alive by the finished job.
    auto work = [held = live]() mutable {
      auto m = std::move(held);
      return m->flush();
    };
    std::optional<store::StoreResult<void>> flushed;
    try {
      flushed.emplace(co_await async::spawn_blocking(pool, std::move(work)));
    } catch (const boost::system::system_error& e) {
      if (e.code() == boost::asio::error::operation_aborted) throw;  // the task itself is being stopped
    } catch (const std::exception&) {
      // A flush that threw is dropped; the next one a minute later goes on.
    }
    // Released before the next sleep, so the loop does not keep the meter alive while it waits.
    live.reset();
    if (flushed && !*flushed) {
      spdlog::warn("corvane_market::metered: history use was not counted; error={}", flushed->error().to_string());
    }
  }
}

}  // namespace corvane::market
