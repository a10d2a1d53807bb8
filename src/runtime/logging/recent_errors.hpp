#pragma once
// The runtime's recent problems as its own log saw them, kept for feedback reports: every
// error event, and every warning of the runtime's own targets (those beginning
// "corvane"), each message cut to its first 400 characters. One process-wide ring of the
// last 100; in memory only, so a restart begins empty, which the reports say ("since
// Corvane started").
//
// The log's sink feeds it once logging is set up (init_logging installs it); it sees each
// message after the log's scrubbing of tokens and remembered secrets.
// Threading: safe from any thread; the ring's mutex is held only to push or to copy.
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

#include <spdlog/common.h>

#include "runtime/recent_problems.hpp"

namespace corvane::runtime {

class RecentErrors {
 public:
  static constexpr std::size_t kCapacity = 100;
  static constexpr std::size_t kMessageChars = 400;

  // The process's record, which the log feeds.
  static RecentErrors& process();

  // Drops the oldest first when full.
  void push(RecentProblem problem);
  // The last n, oldest first (fewer when fewer are held).
  std::vector<RecentProblem> last(std::size_t n) const;

  // Whether an event of `level` from `target` is kept.
  static bool keeps(spdlog::level::level_enum level, std::string_view target);

 private:
  mutable std::mutex mutex_;
  std::deque<RecentProblem> ring_;
};

// The log sink that pushes the events RecentErrors keeps into `into`.
spdlog::sink_ptr recent_errors_sink(RecentErrors& into);

}  // namespace corvane::runtime
