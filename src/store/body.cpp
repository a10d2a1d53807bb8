/*
 * Searches a JSON tree depth first for a NaN or an infinity, calling itself on array elements and
 * object values and stopping at the first one found.
 */
#include "store/body.hpp"

#include <cmath>

namespace corvane::store {

bool has_non_finite(const core::json::Value& v) {
  using core::json::Kind;
  switch (v.kind()) {
    case Kind::floating: return !std::isfinite(v.as_double());
    case Kind::array:
      for (const auto& e : v.as_array()) {
        if (has_non_finite(e)) return true;
      }
      return false;
    case Kind::object:
      for (const auto& [k, e] : v.as_object()) {
        if (has_non_finite(e)) return true;
      }
      return false;
    default: return false;
  }
}

}  // namespace corvane::store
