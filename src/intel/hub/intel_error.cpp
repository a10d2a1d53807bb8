/*
 * Builds the display text of a provider failure from its kind and either text or at.
 */
#include "intel/hub/intel_error.hpp"

namespace corvane::intel {

std::string IntelError::to_string() const {
  switch (kind) {
    case Kind::no_intelligence:
      return "no intelligence for " + text;
    case Kind::unsupported:
      return "unsupported: " + text;
    case Kind::unavailable:
      return "unavailable: " + text;
    case Kind::no_snapshot:
      return "no snapshot at or before " + at.to_rfc3339();
  }
  // Reached only when kind holds none of the four enumerators.
  return text;
}

}  // namespace corvane::intel
