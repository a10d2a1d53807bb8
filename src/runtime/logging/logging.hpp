#pragma once
// Logging of the runtime: events go to standard error and to logs/runtime.log
// in the data directory, never to standard output (which carries only the
// program's JSON lines). Each event has a target, the emitting area's path
// ("corvane_runtime::cli"), which is the spdlog logger name. Every message is
// scrubbed on its way to either output (scrub_redacted: generated tokens and
// remembered secrets become "[redacted]"; bytes that are not UTF-8 become U+FFFD).
//
// Filters: SPDLOG_LEVEL (spdlog's "level,logger=level" syntax) overrides both
// outputs when it is set and every item in it parses; otherwise the console
// shows info and above, and the file adds debug for the corvane_runtime
// targets. Safe from any thread once set up.
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <spdlog/logger.h>

#include "runtime/datadir/data_dir.hpp"

namespace corvane::runtime {

// The logger of one target. Before init_logging it discards everything (the
// subcommands other than serve set up no logging).
std::shared_ptr<spdlog::logger> log(std::string_view target);

// Sets up both outputs for the directory of `lock`: creates logs/ (0700) and
// appends to logs/runtime.log (0600). Once per process; a second call fails.
std::expected<void, std::string> init_logging(const DataDirLock& lock);

// True when `text` is a filter that SPDLOG_LEVEL may hold: comma-separated
// items, each a level or name=level.
bool is_valid_log_filter(std::string_view text);

// Replaces the process's report of a fatal error (std::terminate and the
// fatal signals) with one that names the thread and is scrubbed of remembered
// secrets, whether it goes to the log or to standard error. Call first thing
// in main.
void install_panic_report();

// The text of a report for `what` on the calling thread:
// "thread '<name>' panicked: <what>" ("main" for the main thread).
std::string panic_text(std::string_view what);

}  // namespace corvane::runtime
