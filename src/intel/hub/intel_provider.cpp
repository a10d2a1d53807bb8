/*
 * Supplies the default for providers without live updates: an immediate failure, with no stream
 * opened.
 */
#include "intel/hub/intel_provider.hpp"

namespace corvane::intel {

IntelResult<LevelsStream> IntelProvider::stream(const std::string& instrument) const {
  return std::unexpected(IntelError::unsupported(id() + " does not stream levels for " + instrument));
}

}  // namespace corvane::intel
