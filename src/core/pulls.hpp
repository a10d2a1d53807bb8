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

// Where one day of a pull stands.
struct DayStatus {
  struct Waiting { friend bool operator==(const Waiting&, const Waiting&) = default; };
  struct Retry { std::uint32_t tries = 0; friend bool operator==(const Retry&, const Retry&) = default; };
  struct Saved { std::uint64_t prints = 0; friend bool operator==(const Saved&, const Saved&) = default; };
  struct AlreadySaved { friend bool operator==(const AlreadySaved&, const AlreadySaved&) = default; };
  struct NoTrades { friend bool operator==(const NoTrades&, const NoTrades&) = default; };
  struct OutOfReach { friend bool operator==(const OutOfReach&, const OutOfReach&) = default; };
  struct Later {
    std::uint32_t tries = 0;
    Timestamp at;
    friend bool operator==(const Later&, const Later&) = default;
  };
  struct Failed {
    std::string reason;
    std::uint32_t tries = 0;
    Timestamp at;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  std::variant<Waiting, Retry, Saved, AlreadySaved, NoTrades, OutOfReach, Later, Failed> kind;
  friend bool operator==(const DayStatus&, const DayStatus&) = default;
};

struct PullDay {
  CalendarDate date;
  DayStatus status;
  friend bool operator==(const PullDay&, const PullDay&) = default;
};

// Where a pull stands: running (fetching, or queued behind another pull), cancelled
// (stopped by the trader; a resume carries on) or done (every day has an answer).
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

// A pull as it is stored.
struct StoredPull {
  std::string id;
  PullRequest request;
  PullState state = PullState::running;
  bool automatic = false;
  std::vector<PullDay> days;
};

// What the pull runner reports of the pull it runs now.
struct RunningPull {
  std::string pull_id;
  PullCurrent current;
};

// The runner's timing: when it started and how many pieces it finished since.
struct RunnerTiming {
  Timestamp started;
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

  // `now` is the instant the runner's elapsed time is measured to.
  static PullSummary build(const StoredPull& pull, const std::optional<RunningPull>& running,
                           const std::optional<RunnerTiming>& timing, Timestamp now);
};

}  // namespace corvane::core
