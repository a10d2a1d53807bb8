#pragma once
// The process's allowance of open file descriptors. A long-running server
// raises its soft limit to the hard one at start, so that a burst of
// connections from local programs cannot take the last descriptor the store
// or the logs need; the HTTP server's connection cap follows the result.
//
// Threading: call once at start, before the server accepts.
#include <cstdint>

namespace corvane::runtime::server {

// Raises the soft limit on open files to the hard limit (a failure keeps the
// old one) and answers the soft limit now in force.
std::uint64_t raise_open_file_limit();

}  // namespace corvane::runtime::server
