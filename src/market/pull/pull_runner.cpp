/*
 * Works through the registry's pulls one day at a time: run_pulls asks Pulls for a job,
 * fetch_pulled_day turns it into a status, and the registry records and persists the result. A day
 * is measured against the tick store before, during and after the download, so only gaps are
 * requested and the final status rests on what was really stored. Store reads and writes run on
 * the blocking pool while the coroutine waits. Every long step is preceded by a check that the
 * pull still runs, and a stopped pull yields no status, which leaves its day open.
 */
#include "market/pull/pull_runner.hpp"

#include <boost/asio/deferred.hpp>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "async/deadline.hpp"
#include "core/bar_buckets.hpp"
#include "market/hub/market_retry.hpp"
#include "market/hub/print_saver.hpp"

namespace corvane::market {

namespace {

using store::TimeSpan;
using Spans = std::vector<TimeSpan>;

// The parts of the spans the tick store lacks for the series, or the error's text.
boost::asio::awaitable<std::expected<Spans, std::string>> missing_spans(Pulls& pulls, SeriesKey key, Spans spans) {
  // The job owns its key, spans and store reference because it runs on a pool thread while this
  // coroutine is suspended.
  auto job = [ticks = pulls.ticks(), key = std::move(key), spans = std::move(spans)]() -> std::expected<Spans, std::string> {
    Spans out;
    for (const auto& s : spans) {
      auto gaps = ticks->missing_spans(key.tick(), s.first, s.second);
      // An error drops the gaps found so far; a partial list would make the unchecked spans look
      // saved.
      if (!gaps) return std::unexpected(gaps.error().to_string());
      out.insert(out.end(), gaps->begin(), gaps->end());
    }
    return out;
  };
  co_return co_await async::spawn_blocking(pulls.pool(), std::move(job));
}

// The outcomes of waiting for a connection: the day can be fetched, the pull no longer runs, or
// the contract is now served by another connection. Only the last comes with a text, which becomes
// the day's failure reason.
enum class ConnectionWait { ready, stopped, moved };

// Holds the day until its connection serves the contract: re-checked every 2 s, the
// wait shown on the pull's current day.
boost::asio::awaitable<std::pair<ConnectionWait, std::string>> wait_for_pull_connection(
    Pulls& pulls, MarketRouter& router, const PullJob& job, std::uint32_t done, std::uint32_t pieces) {
  bool shown = false;
  for (;;) {
    // Checked on each round, so a cancelled or released pull leaves this wait at the next check
    // instead of holding up the other pulls.
    if (!pulls.is_running(job.pull_id)) co_return std::pair{ConnectionWait::stopped, std::string()};
    std::string waiting_for = job.day.source;
    std::optional<std::string> why;
    if (auto connection = router.provider_by_id(job.day.source)) {
      auto serving = co_await router.resolve(job.day.contract);
      if (serving) {
        // Prints are saved under the day's own connection, so fetching from a different one would
        // file them under the wrong series.
        if ((*serving)->id() != job.day.source) {
          co_return std::pair{ConnectionWait::moved,
                              fmt::format("{} now comes from {}, not {}", job.day.contract, (*serving)->id(),
                                          job.day.source)};
        }
        if ((*serving)->is_logged_in()) {
          // Takes the waiting notice off the current day, and only when this call put one there.
          if (shown) pulls.set_current(core::RunningPull{job.pull_id, {job.day.date, done, pieces, {}, {}}});
          co_return std::pair{ConnectionWait::ready, std::string()};
        }
        waiting_for = std::string((*serving)->name());
        auto health = (*serving)->health();
        if (health.message && health.status != core::HealthStatus::unknown) why = health.message;
      }
    }
    // Repeating an unchanged notice every round is cheap, as set_current does not signal for an
    // equal record.
    pulls.set_current(core::RunningPull{job.pull_id, {job.day.date, done, pieces, waiting_for, why}});
    shown = true;
    co_await pulls.clock().sleep_for(kPullConnectionCheck);
  }
}

// Keeps the day's 1-minute bars (the bar read fills the bar store with what it lacks).
// Answers false when the pull stopped meanwhile.
boost::asio::awaitable<bool> keep_day_minutes(Pulls& pulls, MarketRouter& router, const PullJob& job,
                                              const Spans& missing, std::uint32_t pieces) {
  auto waited = co_await wait_for_pull_connection(pulls, router, job, 0, pieces);
  if (waited.first == ConnectionWait::stopped) co_return false;
  // Answers true although no bars were read: the print loop meets the same condition and fails the
  // day with its reason.
  if (waited.first == ConnectionWait::moved) co_return true;
  auto serving = co_await router.resolve(job.day.contract);
  std::string error;
  if (!serving) {
    error = serving.error().to_string();
  } else {
    BarHistoryRequest request;
    request.instrument = job.day.contract;
    request.tf = core::Timeframe{1, core::TimeUnit::minutes};
    request.from = core::Timestamp(missing.front().first);
    // Spans exclude their end, hence the one nanosecond taken off. One request covers everything
    // from the first gap to the last: gaps 09:30-10:00 and 15:00-16:00 ask for 09:30 up to just
    // before 16:00. The list must not be empty, which the caller ensures by returning early.
    request.to = core::Timestamp(missing.back().second - 1);
    auto bars = co_await router.read_bars(std::move(request), *serving, HistoryMode::Default);
    if (!bars) error = bars.error().to_string();
  }
  // Missing bars do not fail the day; the prints are still fetched.
  if (!error.empty())
    spdlog::warn("corvane_market::pull: the minutes of a pulled day were not kept; date={} instrument={} error={}",
                 job.day.date, job.day.contract, error);
  co_return true;
}

// Counts the attempt that just failed: a waiting day has 0 tries and fails with 1, a retry day
// with 2 tries fails with 3.
core::DayStatus failed(Pulls& pulls, const PullJob& job, std::string reason) {
  return core::DayFailed{std::move(reason), job.tries + 1, pulls.clock().utc_now()};
}

}  // namespace

// A 75-minute span becomes pieces of 30, 30 and 15 minutes. An empty span gives none, and a piece
// never reaches across two spans.
std::vector<TimeSpan> cut_pieces(const std::vector<TimeSpan>& spans) {
  std::vector<TimeSpan> out;
  for (const auto& s : spans) {
    for (std::int64_t t = s.first; t < s.second;) {
      const std::int64_t end = t + std::min<std::int64_t>(kPullPieceNs, s.second - t);
      out.push_back({t, end});
      t = end;
    }
  }
  return out;
}

// Finds the day's gaps, cuts them into pieces, then fetches and saves each piece before asking for
// the next. Because of that order, a failure or stop halfway loses nothing already saved, and the
// next attempt asks only for the rest.
boost::asio::awaitable<std::optional<core::DayStatus>> fetch_pulled_day(Pulls& pulls, MarketRouter& router,
                                                                       const PullJob& job) {
  const SeriesKey key = saved_series_key(job.day.source, job.day.contract);
  Spans day_spans;
  for (const auto& w : core::session_spans(job.calendar, job.day.date, job.scope))
    if (w.start.ns < w.end.ns) day_spans.push_back({w.start.ns, w.end.ns});

  auto missing = co_await missing_spans(pulls, key, day_spans);
  if (!missing) co_return failed(pulls, job, std::move(missing.error()));
  if (missing->empty()) co_return core::DayAlreadySaved{};

  co_await router.foreground_reads().wait_idle();
  auto pieces = cut_pieces(*missing);
  const auto count = static_cast<std::uint32_t>(pieces.size());
  if (router.history_reader()) {
    if (!co_await keep_day_minutes(pulls, router, job, *missing, count)) co_return std::nullopt;
  }
  // When the gaps differ from the full hours, part of the day was stored before; the final status
  // needs to know this.
  bool partly_saved = *missing != day_spans;
  pulls.set_current(core::RunningPull{job.pull_id, {job.day.date, 0, count, {}, {}}});
  std::uint64_t prints = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    co_await router.foreground_reads().wait_idle();
    if (!pulls.is_running(job.pull_id)) co_return std::nullopt;
    auto waited = co_await wait_for_pull_connection(pulls, router, job, i, count);
    if (waited.first == ConnectionWait::stopped) co_return std::nullopt;
    if (waited.first == ConnectionWait::moved) co_return failed(pulls, job, std::move(waited.second));
    Spans piece;
    piece.push_back(pieces[i]);
    // The gaps were listed before the waits above, so the piece is measured again; one filled in
    // the meantime is not requested.
    auto left = co_await missing_spans(pulls, key, piece);
    if (!left) co_return failed(pulls, job, std::move(left.error()));
    if (*left != piece) partly_saved = true;
    if (!left->empty()) {
      // One request runs from the first gap to the last. If 10:10-10:15 of the piece 10:00-10:30
      // is stored, the whole half hour is asked again, and the count below includes the prints of
      // those five minutes.
      const auto from = left->front().first;
      const auto to = left->back().second;
      auto fetched = co_await fetch_older_trades(router, job.day.contract, from, to, pulls.clock());
      if (!fetched) co_return failed(pulls, job, fetched.error().to_string());
      prints += fetched->size();
      auto rows = stored_prints(*fetched);
      // The rows move into the job and on into the store call, which is why the lambda is mutable.
      auto save = [saved = pulls.saved(), key, calendar = job.calendar, rows = std::move(rows), from,
                   to]() mutable -> std::expected<std::uint64_t, std::string> {
        auto written = saved->save_trades_by_day(key, calendar, std::move(rows), from, to);
        if (!written) return std::unexpected(written.error().to_string());
        return *written;
      };
      auto saved = co_await async::spawn_blocking(pulls.pool(), std::move(save));
      if (!saved) co_return failed(pulls, job, std::move(saved.error()));
    }
    // A piece that needed no request counts as well, so the pace and the position shown both reach
    // the full piece count.
    pulls.note_piece(job.pull_id, true);
    core::RunningPull position{job.pull_id, {job.day.date, i + 1, count, {}, {}}};
    pulls.set_current(std::move(position));
  }
  // The whole day is measured once more, since an answered request does not prove that its span is
  // now covered. Any gap left makes the day "later" with one more try.
  auto after = co_await missing_spans(pulls, key, day_spans);
  if (!after) co_return failed(pulls, job, std::move(after.error()));
  if (!after->empty()) co_return core::DayLater{job.tries + 1, pulls.clock().utc_now()};
  // No trades is claimed only when nothing was fetched and no part was stored before. A day half
  // saved earlier whose remaining pieces bring 0 prints ends as saved with a count of 0.
  if (prints > 0 || partly_saved) co_return core::DaySaved{prints};
  co_return core::DayNoTrades{};
}

// Alternates between draining the jobs and an idle wait. The weak reference keeps the task from
// prolonging the registry's life while idle.
boost::asio::awaitable<void> run_pulls(std::weak_ptr<Pulls> weak, std::shared_ptr<MarketRouter> router) {
  std::optional<async::WatchReceiver<std::uint64_t>> changes;
  std::shared_ptr<async::Clock> clock;
  for (;;) {
    {
      // Held only while there is work in hand: the registry's change signal ends the idle
      // wait below once the registry is gone, and so does this task.
      auto pulls = weak.lock();
      if (!pulls) co_return;
      if (!changes) changes = pulls->changes();
      if (!clock) clock = pulls->clock_handle();
      auto next = pulls->next_job();
      // next_job marks these pulls done under its lock without signalling or writing them, so both
      // happen here.
      if (!next.done.empty()) {
        pulls->signal();
        for (const auto& id : next.done) co_await pulls->persist(id);
      }
      if (next.job) {
        const auto job = std::move(*next.job);
        auto status = co_await fetch_pulled_day(*pulls, *router, job);
        // The pull stopped, so only the current-day record is cleared; the day keeps its open
        // status and is picked up again on resume.
        if (!status) {
          pulls->set_current(std::nullopt);
        } else {
          if (const auto* f = std::get_if<core::DayFailed>(&*status))
            spdlog::warn("corvane_market::pull: a pulled day failed; pull={} date={} reason={}", job.pull_id,
                         job.day.date, f->reason);
          pulls->finish_day(job, std::move(*status));
        }
        // Runs after a stop too. If the pull was released during the fetch, this deletes its row
        // instead of writing it.
        co_await pulls->persist(job.pull_id);
        continue;
      }
    }
    auto woken = changes->async_wait_changed(boost::asio::deferred);
    // Taking the value marks the change as seen. Signals raised while a day was being fetched
    // collapse into one immediate wake, after which the wait blocks again.
    if (co_await async::before_deadline(*clock, clock->now() + kPullIdleWait, std::move(woken)))
      (void)changes->get_and_update();
    auto pulls = weak.lock();
    if (!pulls) co_return;
    for (const auto& id : pulls->refresh(pulls->clock().utc_now())) co_await pulls->persist(id);
  }
}

}  // namespace corvane::market
