/*
 * Reads both texts of an Origin off the variant alternative it holds.
 */
#include "core/origin.hpp"

namespace corvane::core {

std::string Origin::key() const {
  if (const auto* a = agent()) return "agent:" + a->session_id.text();
  if (const auto* e = external()) return "external:" + e->client_id;
  return "user";
}

std::string_view Origin::kind() const {
  // Indexed by the variant, so the words follow the order of its alternatives.
  static constexpr std::string_view kKinds[] = {"user", "agent", "external"};
  return kKinds[value.index()];
}

}  // namespace corvane::core
