/*
 * Reads the descriptor limits, lifts the soft one when it is below the hard one, and reports the
 * soft limit that results, or 1024 when the limits cannot be read.
 */
#include "runtime/server/open_files.hpp"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>

#include "runtime/logging/logging.hpp"

namespace corvane::runtime::server {

std::uint64_t raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
      // Updated only after success, so a failed raise still logs and returns the old soft limit.
      limit = raised;
    } else {
      log("corvane_runtime::server")
          ->warn("could not raise the open file limit soft={} hard={} error={}", limit.rlim_cur, limit.rlim_max,
                 std::strerror(errno));
    }
  }
  return limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX : static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace corvane::runtime::server
