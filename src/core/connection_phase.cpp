/*
 * Picks the phrase for a connection phase by using the variant's index as the position in a fixed
 * table.
 */
#include "core/connection_phase.hpp"

#include <array>
#include <string_view>

namespace corvane::core {

std::string ConnectionPhase::phrase() const {
  // In the order of the variant's alternatives.
  static constexpr std::array<std::string_view, 9> kPhrases = {
      "is not connected",
      "is still logging in",
      "is live",
      "dropped and is reconnecting",
      "dropped and is reconnecting",
      "was logged out; reconnect it in Connections",
      "was logged out because another session of this login took over",
      "had its login refused",
      "cannot be reached",
  };
  // Checks the count only: when the alternatives are reordered, the phrases must be reordered by
  // hand.
  static_assert(std::variant_size_v<decltype(state)> == kPhrases.size());
  return std::string{kPhrases[state.index()]};
}

}  // namespace corvane::core
