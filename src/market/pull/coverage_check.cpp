/*
 * Compares the session time of each planned day with the saved prints and the saved 1-minute bars,
 * and turns the result into a card and lists of missing dates. The plan gives the days; bar spans
 * are gathered per series on the coroutine, then a job on the blocking pool measures both kinds of
 * gap. Its states run parallel to the plan's days, and the later loops rely on that shared index.
 * With automatic download on, gaps within reach may start a pull before the card is built, so that
 * the card can show its progress.
 */
#include "market/pull/coverage_check.hpp"

#include <spdlog/spdlog.h>

#include "core/bar_buckets.hpp"
#include "core/calendar.hpp"
#include "core/text.hpp"
#include "market/pull/coverage_card.hpp"
#include "market/pull/pull_messages.hpp"
#include "market/pull/pull_plan.hpp"

namespace corvane::market {

namespace {

using store::TimeSpan;
constexpr std::int64_t kMinuteNs = 60'000'000'000;

std::int64_t length(const std::vector<TimeSpan>& spans) {
  std::int64_t n = 0;
  for (const auto& s : spans) n += s.second - s.first;
  return n;
}

// The parts of `span` that the sorted, merged `covered` spans leave out.
std::vector<TimeSpan> gaps_of(const TimeSpan& span, const std::vector<TimeSpan>& covered) {
  // Walks a cursor through the span: time before a covered piece is a gap, then the cursor moves
  // to the end of that piece. For the span 0 to 10 with 2 to 4 and 6 to 12 covered, the gaps are 0
  // to 2 and 4 to 6; the cursor ends at 12, so no tail is added.
  std::vector<TimeSpan> out;
  std::int64_t at = span.first;
  for (const auto& c : covered) {
    if (c.second <= at) continue;
    if (c.first >= span.second) break;
    if (c.first > at) out.push_back({at, c.first});
    at = std::max(at, c.second);
    if (at >= span.second) break;
  }
  if (at < span.second) out.push_back({at, span.second});
  return out;
}

// One entry per planned day, in the plan's order. Both fields start as missing, the state that
// claims least.
struct DayCoverageState {
  host::Held prints = host::Held::missing;
  host::Held bars = host::Held::missing;
};

}  // namespace

// With a total of 100, missing 0 is saved, 40 is partial and 100 is missing. A day without session
// time has a total of 0 and nothing missing, so it comes out as saved.
host::Held held_by(std::int64_t missing_ns, std::int64_t total_ns) {
  if (missing_ns <= 0) return host::Held::saved;
  if (missing_ns < total_ns) return host::Held::partial;
  return host::Held::missing;
}

boost::asio::awaitable<std::expected<DataCoverageOutput, host::ToolErrorInfo>> coverage_check(
    std::shared_ptr<Pulls> pulls, std::shared_ptr<MarketRouter> router, std::shared_ptr<host::CardStore> cards,
    DataCoverageInput input) {
  if (!pulls) co_return std::unexpected(PullError::unavailable(std::string(pull_text::kNoTickStore)).to_tool_error());
  const auto now = pulls->clock().utc_now();
  const auto today = new_york_date(now);
  input.instrument = std::string(core::trim_unicode_whitespace(input.instrument));
  if (!input.to) input.to = today;
  // Needs the end date settled first. Counting both ends, the default range is 28 calendar dates:
  // an end of 28 March gives a start of 1 March.
  if (!input.from) input.from = core::add_days(*input.to, -27);
  if (!input.scope) input.scope = core::Scope::rth;
  core::PullRequest request{input.instrument, *input.from, *input.to, *input.scope};

  auto plan = co_await plan_pull(*router, request, now, pulls->saved());
  if (!plan) co_return std::unexpected(plan.error().to_tool_error());

  // The saved minutes of each series, from the bar store alone.
  std::map<std::pair<std::string, std::string>, std::vector<TimeSpan>> minutes;
  for (const auto& day : plan->days) {
    const std::pair key{day.source, day.contract};
    if (minutes.contains(key)) continue;
    // The entry is created before anything can fail, because the job below looks the key up with
    // at(), which throws on an absent key. A series whose connection is gone or whose bars can't
    // be read keeps an empty list, and its bars then count as missing.
    auto& covered = minutes[key];
    auto connection = router->provider_by_id(day.source);
    if (!connection || plan->days.empty()) continue;
    const auto first = core::session_spans(plan->calendar, plan->days.front().date, request.scope);
    const auto last = core::session_spans(plan->calendar, plan->days.back().date, request.scope);
    if (first.empty() || last.empty()) continue;
    BarHistoryRequest bars_request;
    bars_request.instrument = day.contract;
    bars_request.tf = core::Timeframe{1, core::TimeUnit::minutes};
    bars_request.from = first.front().start;
    // Session ends are exclusive, so the last instant asked for is one nanosecond before the end.
    bars_request.to = core::Timestamp(last.back().end.ns - 1);
    auto bars = co_await router->read_bars(std::move(bars_request), connection, HistoryMode::CachedOnly);
    if (!bars) continue;
    for (const auto& bar : bars->bars) {
      const std::int64_t t = bar.t.ns;
      // Bars that touch or overlap are joined: 9:30 and 9:31 become one span from 9:30 to 9:32,
      // and a next bar at 9:33 opens a new one, leaving 9:32 as a gap. Only the last span is
      // compared, so the bars must come in time order.
      if (!covered.empty() && covered.back().second >= t) covered.back().second = std::max(covered.back().second, t + kMinuteNs);
      else covered.push_back({t, t + kMinuteNs});
    }
  }

  // The job owns copies of the plan's days and takes over the minutes map, so it reads nothing
  // from the coroutine's frame while on a pool thread. The map must not be used here afterwards.
  auto job = [ticks = pulls->ticks(), days = plan->days, calendar = plan->calendar, scope = request.scope,
              minutes = std::move(minutes)]() -> std::expected<std::vector<DayCoverageState>, std::string> {
    std::vector<DayCoverageState> out;
    for (const auto& day : days) {
      std::vector<TimeSpan> spans;
      for (const auto& w : core::session_spans(calendar, day.date, scope))
        if (w.start.ns < w.end.ns) spans.push_back({w.start.ns, w.end.ns});
      const auto total = length(spans);
      std::int64_t prints_missing = 0;
      std::int64_t bars_missing = 0;
      const auto key = saved_series_key(day.source, day.contract);
      const auto& covered = minutes.at({day.source, day.contract});
      for (const auto& s : spans) {
        auto gaps = ticks->missing_spans(key.tick(), s.first, s.second);
        // Unlike unreadable bars, a failed read of the print coverage ends the whole check with an
        // internal error.
        if (!gaps) return std::unexpected(gaps.error().to_string());
        prints_missing += length(*gaps);
        bars_missing += length(gaps_of(s, covered));
      }
      out.push_back({held_by(prints_missing, total), held_by(bars_missing, total)});
    }
    return out;
  };
  auto states = co_await async::spawn_blocking(pulls->pool(), std::move(job));
  if (!states) co_return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::internal, states.error()));

  const std::string id = request.id();
  std::optional<core::PullSummary> summary;
  if (pulls->auto_download()) {
    std::set<core::CalendarDate> needed;
    for (std::size_t i = 0; i < plan->days.size(); ++i) {
      const bool out_of_reach = std::holds_alternative<core::DayOutOfReach>(plan->days[i].status);
      // A day is needed when either its prints or its bars have a gap. Days out of the
      // connection's reach are left out, as a pull could not fill them.
      if (!out_of_reach && ((*states)[i].prints != host::Held::saved || (*states)[i].bars != host::Held::saved))
        needed.insert(plan->days[i].date);
    }
    bool start = !needed.empty();
    if (start) {
      if (auto existing = pulls->find(id)) {
        // A cancelled pull of the same range is not started again by a mere check.
        if (existing->state == core::PullState::cancelled) start = false;
        else {
          std::set<core::CalendarDate> have;
          for (const auto& d : existing->days) have.insert(d.date);
          // Start only if the known pull lacks a needed day: one holding the 3rd to the 5th covers
          // a need for the 4th, but not for the 6th. std::includes needs both ranges sorted, which
          // std::set provides.
          start = !std::includes(have.begin(), have.end(), needed.begin(), needed.end());
        }
      }
    }
    if (start) {
      // A failure to start is logged and does not fail the check; the coverage found is still
      // returned.
      auto started = co_await pulls->start(request, true);
      if (started) summary = std::move(*started);
      else
        spdlog::warn("corvane_market::pull: missing days were not downloaded; pull={} error={}", id,
                     started.error().to_tool_error().message);
    }
  }
  // A pull that was already known for this range is shown too, even when automatic download is off
  // or nothing new was started.
  if (!summary) {
    if (auto found = pulls->summary(id)) summary = std::move(*found);
  }

  host::DataCoverage body;
  body.symbol = core::ascii_upper(input.instrument);
  body.scope = request.scope == core::Scope::rth ? "rth" : "session";
  body.from = request.from.to_string();
  body.to = request.to.to_string();
  DataCoverageOutput out;
  for (std::size_t i = 0; i < plan->days.size(); ++i) {
    const auto& day = plan->days[i];
    host::CoverageDay row;
    row.date = day.date.to_string();
    row.contract = day.contract;
    row.prints = (*states)[i].prints;
    row.bars = (*states)[i].bars;
    row.out_of_reach = std::holds_alternative<core::DayOutOfReach>(day.status);
    // An out-of-reach day whose prints are all saved needs no explanation, so it gets no note.
    if (row.out_of_reach && row.prints != host::Held::saved)
      row.note = fmt::format(fmt::runtime(pull_text::kOlderThanKept), connection_label(*router, day.source));
    body.days.push_back(std::move(row));
    // Partly saved days are listed as missing in the output, while the card row keeps the finer
    // state.
    if ((*states)[i].prints == host::Held::saved) ++out.prints_saved;
    else out.prints_missing.push_back(day.date);
    if ((*states)[i].bars != host::Held::saved) out.bars_missing.push_back(day.date);
  }
  host::Card card;
  card.id = coverage_card_id(id);
  card.body = std::move(body);
  card.updated_at = now;
  CoverageCardContext context;
  context.today = today;
  context.auto_download = pulls->auto_download();
  context.connection_label = [router](std::string_view source) { return connection_label(*router, source); };
  // Must come before the upsert, so that the stored card already has its download block and
  // actions.
  refresh_coverage_card(card, request, summary, input, context);
  if (cards) cards->upsert(card);
  out.card = std::move(card);
  out.days = static_cast<std::uint32_t>(plan->days.size());
  out.downloading = summary.has_value();
  co_return out;
}

}  // namespace corvane::market
