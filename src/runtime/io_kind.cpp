/*
 * Maps an error code to a fixed phrase by its errno value, with "other error" for whatever the
 * table does not name.
 */
#include "runtime/io_kind.hpp"

#include <cerrno>

namespace corvane::runtime {

std::string io_kind_text(std::error_code ec) {
  // Values are errno numbers only in these two categories; the same number from another category
  // means something else and must not reach the switch.
  if (ec.category() != std::generic_category() && ec.category() != std::system_category())
    return "other error";
  switch (ec.value()) {
    case ENOENT: return "entity not found";
    case EACCES:
    case EPERM: return "permission denied";
    case EEXIST: return "entity already exists";
    // Badly encoded text and an invalid argument share one phrase.
    case EILSEQ:
    case EINVAL: return "invalid data";
    case EPIPE: return "broken pipe";
    case ECONNREFUSED: return "connection refused";
    case ECONNRESET: return "connection reset";
    case ETIMEDOUT: return "timed out";
    case EINTR: return "operation interrupted";
    case ENOSPC: return "no storage space";
    case EROFS: return "read-only filesystem or storage medium";
    case ENOTDIR: return "not a directory";
    case EISDIR: return "is a directory";
    case ELOOP: return "filesystem loop or indirection limit";
    case ENODATA: return "unexpected end of file";
    default: return "other error";
  }
}

}  // namespace corvane::runtime
