/*
 * Checks and names pull requests, moves the days of a pull between statuses, and works out its
 * progress and remaining time. Days in "later" or "failed" are not open to fetch as they stand:
 * retry_open_days turns them into "retry" at once, wake_due_retries only after a back-off whose
 * length follows from their tries. PullSummary::build changes neither the pull nor the runner's
 * records, and takes the clock as an argument.
 */
#include "core/pulls.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/unicode_space.hpp"

namespace corvane::core {
namespace {

std::string date_text(CalendarDate d) {
  return fmt::format("{:04}-{:02}-{:02}", d.year(), d.month(), d.day());
}

}  // namespace

std::expected<void, std::string> PullRequest::check_span() const {
  if (to < from) {
    return std::unexpected(fmt::format("from {} is after to {}", date_text(from), date_text(to)));
  }
  // The span is the difference of the dates, so a single day counts 0 and exactly 800 passes.
  if ((to.days() - from.days()).count() > kMaxSpanDays) {
    return std::unexpected(fmt::format("a pull spans at most {} days", kMaxSpanDays));
  }
  return {};
}

// Spelling variants share one id: " nq " and "NQ" both start it with "NQ". Only ASCII letters are
// raised.
std::string PullRequest::id() const {
  std::string symbol{trim_unicode_space(instrument)};
  for (char& c : symbol) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return fmt::format("{}-{}-{}-{}", symbol, date_text(from), date_text(to),
                     scope == Scope::rth ? "rth" : "session");
}

bool is_open_to_fetch(const DayStatus& s) {
  return std::holds_alternative<DayWaiting>(s) || std::holds_alternative<DayRetry>(s);
}

std::optional<DayStatus> as_retry(const DayStatus& s) {
  if (const auto* later = std::get_if<DayLater>(&s)) return DayRetry{later->tries};
  if (const auto* failed = std::get_if<DayFailed>(&s)) return DayRetry{failed->tries};
  return std::nullopt;
}

std::int64_t retry_backoff_ns(std::uint32_t tries) {
  constexpr std::int64_t kBase = 60'000'000'000;
  constexpr std::int64_t kMax = 3'600'000'000'000;
  const std::uint32_t n = std::max<std::uint32_t>(tries, 1);
  // Tries 1, 2 and 3 wait 60, 120 and 240 s; 7 gives 3,840 s, cut to 3,600. Returning early above
  // 7 also keeps the shift from overflowing for large counts.
  if (n > 7) return kMax;  // 60 s x 2^6 is already past the cap
  return std::min(kBase << (n - 1), kMax);
}

bool RangePull::add_days(const std::vector<PullDay>& more) {
  std::vector<CalendarDate> have;
  have.reserve(days.size());
  for (const auto& d : days) have.push_back(d.date);
  std::sort(have.begin(), have.end());
  bool grew = false;
  for (const auto& d : more) {
    if (std::binary_search(have.begin(), have.end(), d.date)) continue;
    days.push_back(d);
    // Keeps the dates sorted for the next search, so a date repeated within `more` is added once,
    // with its first entry.
    have.insert(std::upper_bound(have.begin(), have.end(), d.date), d.date);
    grew = true;
  }
  std::stable_sort(days.begin(), days.end(), [](const PullDay& a, const PullDay& b) { return a.date < b.date; });
  return grew;
}

bool RangePull::wake_due_retries(Timestamp now) {
  bool changed = false;
  for (auto& d : days) {
    std::optional<Timestamp> at;
    std::uint32_t tries = 0;
    if (const auto* later = std::get_if<DayLater>(&d.status)) {
      at = later->at;
      tries = later->tries;
    } else if (const auto* failed = std::get_if<DayFailed>(&d.status)) {
      at = failed->at;  // a failed day kept without a time is never woken
      tries = failed->tries;
    }
    if (!at) continue;
    // A wait exactly as long as the back-off is enough: after 3 tries the day wakes at 240 s.
    if (now.ns - at->ns < retry_backoff_ns(tries)) continue;
    d.status = DayRetry{tries};
    changed = true;
  }
  return changed;
}

void RangePull::retry_open_days() {
  for (auto& d : days) {
    if (auto retry = as_retry(d.status)) d.status = *retry;
  }
}

PullSummary PullSummary::build(const RangePull& pull, const std::optional<RunningPull>& running,
                               const std::optional<RunnerTiming>& timing, std::int64_t now_mono_ns) {
  PullSummary out;
  out.id = pull.id;
  out.request = pull.request;
  out.state = pull.state;
  out.automatic = pull.automatic;
  out.days = pull.days;

  PullProgress& p = out.progress;
  p.days = static_cast<std::uint32_t>(pull.days.size());
  for (const auto& day : pull.days) {
    std::visit(
        [&](const auto& s) {
          using T = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<T, DayWaiting> || std::is_same_v<T, DayRetry>) {
            ++p.waiting;
          } else if constexpr (std::is_same_v<T, DaySaved>) {
            ++p.saved;
            p.prints += s.prints;
          } else if constexpr (std::is_same_v<T, DayAlreadySaved>) {
            ++p.already_saved;
          } else if constexpr (std::is_same_v<T, DayNoTrades>) {
            ++p.no_trades;
          } else if constexpr (std::is_same_v<T, DayOutOfReach>) {
            ++p.out_of_reach;
          } else if constexpr (std::is_same_v<T, DayLater>) {
            ++p.later;
          } else {
            // Only DayFailed is left here; a new alternative would be counted as failed unless it
            // gets its own branch.
            ++p.failed;
          }
        },
        day.status);
  }

  const bool is_running = pull.state == PullState::running;
  // The runner's record may belong to another pull, so it counts only when the ids match.
  if (is_running && running && running->pull_id == pull.id) out.current = running->current;

  if (is_running && timing && timing->pieces_finished >= 1) {
    const double elapsed =
        now_mono_ns > timing->started_mono_ns ? static_cast<double>(now_mono_ns - timing->started_mono_ns) / 1e9 : 0.0;
    const double per_piece = elapsed / static_cast<double>(timing->pieces_finished);
    double remaining = 0;
    if (!out.current) {
      // Without a current day there is no piece count to go by, so each waiting day counts as one
      // piece.
      remaining = p.waiting;
    } else {
      const auto& c = *out.current;
      std::uint64_t others = 0;
      for (const auto& day : pull.days) {
        if (is_open_to_fetch(day.status) && day.date != c.date) ++others;
      }
      const double left_today = c.pieces > c.pieces_done ? double(c.pieces - c.pieces_done) : 0.0;
      // Each other open day is taken to need as many pieces as the current one. At 20 s a piece,
      // with 6 of 46 done and 2 more days open, 40 + 46 x 2 = 132 pieces give 2,640 s.
      remaining = left_today + double(std::max<std::uint32_t>(c.pieces, 1)) * double(others);
    }
    const double eta = std::round(per_piece * remaining);  // half away from zero
    // The negated test also catches NaN, and the upper bound keeps the cast to an unsigned integer
    // within range.
    if (!(eta > 0)) out.eta_seconds = 0;
    else if (eta >= 18446744073709551615.0) out.eta_seconds = UINT64_MAX;
    else out.eta_seconds = static_cast<std::uint64_t>(eta);
  }
  return out;
}

}  // namespace corvane::core
