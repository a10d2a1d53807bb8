/*
 * Estimates the size and duration of a download from the gaps in the saved prints. The gaps of
 * each day are found first, then the 1-minute volumes inside them are summed; a sample of saved
 * prints from the same market supplies bytes and prints per unit of volume. Scaling gives the
 * size, and the connection's measured pace turns the print count into seconds. Failures in the
 * volume or sample steps leave the size empty but still answer the day counts, while a failure to
 * resolve the source or list the days ends the estimate.
 */
#include "market/pull/pull_estimate.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/bar_buckets.hpp"
#include "core/calendar.hpp"
#include "core/text.hpp"
#include "market/pull/pull_messages.hpp"
#include "market/pull/pull_plan.hpp"
#include "market/saved_series.hpp"

namespace corvane::market {

using store::TimeSpan;

std::uint64_t to_u64(double value) {
  const double r = std::round(value);
  // Written as a negation so that not-a-number, which fails every comparison, also gives 0.
  if (!(r > 0)) return 0;
  // As a double this constant is 2 to the power 64, so the test catches the values too large for
  // the cast, whose result would be undefined.
  if (r >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(r);
}

std::pair<std::uint32_t, std::vector<DayGaps>> missing_spans_by_day(const std::vector<core::PullDay>& days,
                                                                    const store::TickStore& ticks, core::Scope scope,
                                                                    core::SessionCalendar calendar) {
  std::uint32_t saved = 0;
  std::vector<DayGaps> out;
  for (const auto& day : days) {
    if (std::holds_alternative<core::DayOutOfReach>(day.status)) continue;
    const auto key = saved_series_key(day.source, day.contract);
    // The gaps of all the day's session windows gather in one entry, in time order as long as the
    // windows are; the estimate takes the first and last gap as the bounds of its bar request.
    DayGaps entry{day, {}};
    for (const auto& w : core::session_spans(calendar, day.date, scope)) {
      const std::int64_t start = w.start.ns;
      const std::int64_t end = w.end.ns;
      if (start >= end) continue;
      auto covered = ticks.covered_spans(key.tick(), start, end);
      if (!covered) {
        entry.gaps.push_back({start, end});  // an unreadable coverage counts as missing
        continue;
      }
      std::int64_t at = start;
      // Relies on covered spans sorted by time. For a window from 0 to 100 with 10 to 30 and 50 to
      // 120 covered, the gaps are 0 to 10 and 30 to 50, and the cursor at 120 ends the loop with
      // no tail.
      for (const auto& c : *covered) {
        if (c.second <= at) continue;
        if (c.first >= end) break;
        if (c.first > at) entry.gaps.push_back({at, c.first});
        at = c.second;
        if (at >= end) break;
      }
      if (at < end) entry.gaps.push_back({at, end});
    }
    // A day without any session window has no gaps either and is counted as saved.
    if (entry.gaps.empty()) ++saved;
    else out.push_back(std::move(entry));
  }
  return {saved, std::move(out)};
}

store::StoreResult<SavedPrintsSample> measure_saved_prints(const store::TickStore& ticks, std::string_view connection,
                                                           std::string_view root) {
  // Only the coverage rows are read for the candidates, and the block totals of the days
  // taken, so the measurement costs the same however many days are saved.
  auto instruments = ticks.covered_instruments(connection);
  if (!instruments) return std::unexpected(instruments.error());
  struct Candidate {
    store::TickKey key;
    store::DayCoverage day;
  };
  std::vector<Candidate> candidates;
  for (const auto& instrument : *instruments) {
    if (!core::InstrumentId::from_str(instrument)) continue;
    const store::TickKey key{connection, instrument};
    auto contract = read_saved_contract(ticks, key);
    if (!contract) return std::unexpected(contract.error());
    // An error above means the record could not be read and ends the measurement; a series with no
    // record or no root is merely passed over, as it can't be matched to the market.
    if (!*contract || !(*contract)->second.root) continue;
    if (!core::equals_ascii_ci(*(*contract)->second.root, root)) continue;
    auto coverage = ticks.coverage_days(key);
    if (!coverage) return std::unexpected(coverage.error());
    for (auto& day : *coverage) candidates.push_back({key, std::move(day)});
  }
  // Newest first, because the loop below stops early. Days of equal date keep the order in which
  // their series were listed.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return b.day.date < a.day.date; });
  SavedPrintsSample sample;
  std::size_t taken = 0;
  for (const auto& c : candidates) {
    // The limits are tested before a day is taken, so the last day may pass the print limit:
    // 150,000 and then 120,000 prints give a sample of 270,000. Two contracts saved on the same
    // date use two of the five places.
    if (taken >= kSampleDays || sample.prints >= kSampleStopPrints) break;
    ++taken;
    auto totals = ticks.day_totals(c.key, c.day.date);
    if (!totals) return std::unexpected(totals.error());
    sample.prints += totals->first;
    sample.bytes += totals->second;
    // The day totals give only prints and bytes; the volume has to be summed from the prints
    // themselves.
    for (const auto& span : c.day.spans) {
      auto prints = ticks.read_blocks(c.key, span.first, span.second);
      if (!prints) return std::unexpected(prints.error());
      for (const auto& p : *prints) sample.volume += p.size.to_f64();
    }
  }
  sample.measured = sample.prints > 0;
  return sample;
}

std::optional<SizeEstimate> scale_size(const SavedPrintsSample& sample, std::optional<double> missing_volume,
                                       bool nothing_missing) {
  // Also guards the divisions below. It comes before the nothing-missing case, so without a usable
  // sample there is no size even for a fully saved range.
  if (!sample.measured || !(sample.volume > 0)) return std::nullopt;
  if (nothing_missing) return SizeEstimate{0, 0, sample.prints};
  if (!missing_volume || !(*missing_volume > 0)) return std::nullopt;
  // A sample of 1,000 prints, 8,000 bytes and volume 4,000 with a missing volume of 2,000 gives
  // 4,000 bytes and 500 prints.
  const double v = *missing_volume;
  return SizeEstimate{to_u64(v * double(sample.bytes) / sample.volume), to_u64(v * double(sample.prints) / sample.volume),
                      sample.prints};
}

boost::asio::awaitable<std::expected<PullEstimate, PullError>> estimate_pull(EstimateContext context,
                                                                           EstimatePullInput input) {
  if (!context.ticks) co_return std::unexpected(PullError::unavailable(std::string(pull_text::kNoTickStore)));
  const auto now = context.clock->utc_now();
  const std::string instrument(core::trim_unicode_whitespace(input.instrument));
  auto source = co_await resolve_pull_source(*context.router, instrument);
  if (!source) co_return std::unexpected(std::move(source.error()));
  const auto calendar = source->spec.sessions;
  core::PullRequest request;
  request.instrument = instrument;
  request.to = input.to ? *input.to : core::trade_date(calendar, now);
  // Counted back from the end date, which must therefore be set first. An end of the 15th gives a
  // start of the 8th.
  request.from = input.from ? *input.from : core::add_days(request.to, -7);
  request.scope = input.scope.value_or(core::Scope::session);

  auto days = co_await pull_days(*context.router, request, *source, now, nullptr);
  if (!days) co_return std::unexpected(std::move(days.error()));
  // Must precede back(), which is undefined on an empty list.
  if (days->empty()) co_return std::unexpected(PullError::invalid_request(std::string(pull_text::kNoTradingDay)));
  const auto newest = days->back();

  auto gaps_job = [ticks = context.ticks, list = *days, scope = request.scope, calendar] {
    return missing_spans_by_day(list, *ticks, scope, calendar);
  };
  auto [saved, gaps] = co_await async::spawn_blocking(*context.pool, std::move(gaps_job));
  std::uint32_t out_of_reach = 0;
  for (const auto& d : *days)
    if (std::holds_alternative<core::DayOutOfReach>(d.status)) ++out_of_reach;

  const bool nothing_missing = gaps.empty();
  std::optional<double> volume;
  if (!nothing_missing && context.router->history_reader()) {
    double sum = 0;
    // One unreadable day drops the whole volume, since a partial sum would make the download look
    // smaller than it is.
    bool known = true;
    for (const auto& entry : gaps) {
      auto connection = co_await context.router->resolve(entry.day.contract);
      if (!connection) {
        known = false;
        break;
      }
      BarHistoryRequest bars_request;
      bars_request.instrument = entry.day.contract;
      bars_request.tf = core::Timeframe{1, core::TimeUnit::minutes};
      // One request runs from the start of the day's first gap to just before the end of its last,
      // so it may also return bars of saved time in between; the loop below filters those out.
      bars_request.from = core::Timestamp(entry.gaps.front().first);
      bars_request.to = core::Timestamp(entry.gaps.back().second - 1);
      auto bars = co_await context.router->read_bars(std::move(bars_request), *connection, HistoryMode::Default);
      if (!bars) {
        spdlog::debug("corvane_market::estimate: minute volumes for an estimate were not read; instrument={} error={}",
                      entry.day.contract, bars.error().to_string());
        known = false;
        break;
      }
      for (const auto& bar : bars->bars) {
        for (const auto& g : entry.gaps) {
          // A bar counts with its full volume when its start lies in a gap, even if the gap ends
          // within that minute. The break keeps it from being added twice.
          if (bar.t.ns >= g.first && bar.t.ns < g.second) {
            sum += bar.v.to_f64();
            break;
          }
        }
      }
    }
    if (known) volume = sum;
  }

  SavedPrintsSample sample;
  // The newest day's contract names the market to sample, so saved prints of other contracts with
  // the same root can serve too. If it has no saved record or root, the sample stays unmeasured
  // and the size empty.
  auto contract = read_saved_contract(*context.ticks, store::TickKey{newest.source, newest.contract});
  if (contract && *contract && (*contract)->second.root) {
    auto measure = [ticks = context.ticks, connection = newest.source, root = *(*contract)->second.root] {
      return measure_saved_prints(*ticks, connection, root);
    };
    auto measured = co_await async::spawn_blocking(*context.pool, std::move(measure));
    if (measured) sample = *measured;
    else
      spdlog::warn("corvane_market::estimate: saved prints for an estimate were not read; error={}",
                   measured.error().to_string());
  } else if (!contract) {
    spdlog::warn("corvane_market::estimate: saved prints for an estimate were not read; error={}",
                 contract.error().to_string());
  }

  PullEstimate out;
  out.size = scale_size(sample, volume, nothing_missing);
  // A fully saved range takes 0 seconds even when no size could be given.
  if (nothing_missing) {
    out.seconds = 0;
  } else if (out.size) {
    const auto usage = context.router->download_pace().usage(newest.source, context.clock->now());
    const double busy = std::chrono::duration<double>(usage.busy).count();
    // Prints divided by prints per busy second: 100,000 prints in 20 seconds is 5,000 a second, so
    // 500,000 missing prints take 100 seconds. Without a measured pace no duration is set.
    if (usage.prints > 0 && busy > 0) out.seconds = to_u64(double(out.size->prints) / (double(usage.prints) / busy));
  }
  // The id must be taken before the request is moved away.
  out.id = request.id();
  out.request = std::move(request);
  if (auto id = core::InstrumentId::from_str(newest.contract)) out.contract = *id;
  out.days = static_cast<std::uint32_t>(days->size());
  out.saved = saved;
  out.out_of_reach = out_of_reach;
  co_return out;
}

}  // namespace corvane::market
