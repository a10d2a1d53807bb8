#pragma once
// Date-range pulls of past prints as the calendar helpers see them: the request's checks and id,
// and the summary of a pull's progress. Plain values and pure functions, safe from any thread.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/scope.hpp"
#include "core/session_calendar.hpp"
#include "core/time.hpp"

namespace corvane::core {

// A pull of the prints of `instrument` over the trade dates [from, to].
struct PullRequest {
  std::string instrument;
  CalendarDate from;
  CalendarDate to;
  Scope scope = Scope::rth;

  static constexpr int kMaxSpanDays = 800;

  // Refuses a request whose `from` is after `to` or that spans more than 800 days.
  std::expected<void, std::string> check_span() const;
  // "NQ-2026-07-21-2026-10-20-rth": the instrument trimmed and upper-cased, the dates, the scope.
  std::string id() const;

  friend bool operator==(const PullRequest&, const PullRequest&) = default;
};

const json::Record& json_decl(json::Tag<PullRequest>);

// Where one day of a pull stands. "waiting" and "retry" are still to fetch; "later" and
// "failed" are open days that a resume, a restart or automatic download asks again; the
// other four are final.
struct DayWaiting { friend bool operator==(const DayWaiting&, const DayWaiting&) = default; };
struct DayRetry {
  std::uint32_t tries = 0;
  friend bool operator==(const DayRetry&, const DayRetry&) = default;
};
struct DaySaved {
  std::uint64_t prints = 0;
  friend bool operator==(const DaySaved&, const DaySaved&) = default;
};
struct DayAlreadySaved { friend bool operator==(const DayAlreadySaved&, const DayAlreadySaved&) = default; };
struct DayNoTrades { friend bool operator==(const DayNoTrades&, const DayNoTrades&) = default; };
struct DayOutOfReach { friend bool operator==(const DayOutOfReach&, const DayOutOfReach&) = default; };
struct DayLater {
  std::uint32_t tries = 0;
  Timestamp at;
  friend bool operator==(const DayLater&, const DayLater&) = default;
};
struct DayFailed {
  std::string reason;
  std::uint32_t tries = 0;
  std::optional<Timestamp> at;  // none: never woken by automatic download
  friend bool operator==(const DayFailed&, const DayFailed&) = default;
};
using DayStatus =
    std::variant<DayWaiting, DayRetry, DaySaved, DayAlreadySaved, DayNoTrades, DayOutOfReach, DayLater, DayFailed>;

// "waiting" or "retry": the runner still has to fetch it.
bool is_open_to_fetch(const DayStatus& s);
// "later" or "failed" become "retry" with the same tries (a resume, a restart).
std::optional<DayStatus> as_retry(const DayStatus& s);

struct PullDay {
  CalendarDate date;
  std::string contract;  // the dated contract fetched for it
  std::string source;    // the connection it is fetched from
  DayStatus status;
  friend bool operator==(const PullDay&, const PullDay&) = default;
};

// Where a pull stands: running (fetching, or queued behind another pull), cancelled
// (stopped by the trader; a resume carries on) or done (no day left to fetch).
enum class PullState { running, cancelled, done };
const json::Enum& json_decl(json::Tag<PullState>);

struct PullProgress {
  std::uint32_t days = 0;
  std::uint32_t saved = 0;
  std::uint32_t already_saved = 0;
  std::uint32_t no_trades = 0;
  std::uint32_t out_of_reach = 0;
  std::uint32_t failed = 0;
  std::uint32_t later = 0;
  std::uint32_t waiting = 0;
  std::uint64_t prints = 0;
  friend bool operator==(const PullProgress&, const PullProgress&) = default;
};

// The day the running pull works on.
struct PullCurrent {
  CalendarDate date;
  std::uint32_t pieces_done = 0;
  std::uint32_t pieces = 0;
  std::optional<std::string> waiting_for;
  std::optional<std::string> waiting_why;
  friend bool operator==(const PullCurrent&, const PullCurrent&) = default;
};

// A pull as it is kept: one row of the tick store's `tick_pulls`, keyed by its id.
struct RangePull {
  std::string id;
  PullRequest request;
  SessionCalendar calendar = SessionCalendar::cme_globex;
  PullState state = PullState::running;
  Timestamp created;
  std::vector<PullDay> days;  // oldest first
  bool automatic = false;     // JSON key "auto"
  friend bool operator==(const RangePull&, const RangePull&) = default;

  // Appends the days whose dates the pull lacks (days it has keep their status) and
  // sorts by date, stably. Answers whether the list grew.
  bool add_days(const std::vector<PullDay>& more);
  // Every "later" or "failed" day asked at least its back-off before `now` becomes
  // "retry" with the same tries. Answers whether a day changed.
  bool wake_due_retries(Timestamp now);
  // Every open day ("later", "failed") becomes "retry" with the same tries.
  void retry_open_days();
};

// The wait before a "later" or "failed" day is asked again: 60 s doubled per try
// (0 counts as 1), at most 3,600 s.
std::int64_t retry_backoff_ns(std::uint32_t tries);

// The runner's record of the day it works on, at most one for the runtime.
struct RunningPull {
  std::string pull_id;
  PullCurrent current;
  friend bool operator==(const RunningPull&, const RunningPull&) = default;
};

// A pull's pace: when the measurement began on the monotonic clock and the pieces
// answered since.
struct RunnerTiming {
  std::int64_t started_mono_ns = 0;
  std::uint64_t pieces_finished = 0;
};

struct PullSummary {
  std::string id;
  PullRequest request;
  PullState state = PullState::running;
  PullProgress progress;
  std::optional<PullCurrent> current;
  std::optional<std::uint64_t> eta_seconds;
  std::vector<PullDay> days;
  bool automatic = false;
  friend bool operator==(const PullSummary&, const PullSummary&) = default;

  // `now_mono_ns` is the monotonic instant the pace is measured to.
  static PullSummary build(const RangePull& pull, const std::optional<RunningPull>& running,
                           const std::optional<RunnerTiming>& timing, std::int64_t now_mono_ns);
};

const json::Record& json_decl(json::Tag<DayRetry>);
const json::Record& json_decl(json::Tag<DaySaved>);
const json::Record& json_decl(json::Tag<DayLater>);
const json::Record& json_decl(json::Tag<DayFailed>);
const json::Union& json_decl(json::Tag<DayStatus>);
const json::Record& json_decl(json::Tag<PullDay>);
const json::Record& json_decl(json::Tag<PullProgress>);
const json::Record& json_decl(json::Tag<PullCurrent>);
const json::Record& json_decl(json::Tag<RangePull>);
const json::Record& json_decl(json::Tag<PullSummary>);

}  // namespace corvane::core
