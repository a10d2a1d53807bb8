/*
 * Turns a stored word into a preset and a preset into the label shown for it. Reading never fails,
 * as unknown words fall back to the default preset.
 */
#include "agent/provider/preset.hpp"

#include <array>
#include <utility>

#include "core/text.hpp"

namespace corvane::agent {

namespace {

using host::AgentPreset;

// The words must stay lower-case, because from_kind compares them with lower-cased text.
constexpr std::array<std::pair<std::string_view, AgentPreset>, 4> kBuiltIn{{
    {"trader", AgentPreset::trader},
    {"quant", AgentPreset::quant},
    {"risk", AgentPreset::risk},
    {"researcher", AgentPreset::researcher},
}};

}  // namespace

// "QUANT" becomes "quant" and matches; "custom" is not in the table, so it gives Trader with an
// empty name.
Preset Preset::from_kind(std::string_view text) {
  const std::string kind = core::ascii_lower(text);
  for (const auto& [word, preset] : kBuiltIn)
    if (word == kind) return Preset{preset, {}};
  return Preset{};
}

std::string Preset::label() const {
  switch (kind) {
    case AgentPreset::trader:
      return "Trader";
    case AgentPreset::quant:
      return "Quant";
    case AgentPreset::risk:
      return "Risk";
    case AgentPreset::researcher:
      return "Researcher";
    case AgentPreset::custom:
      break;
  }
  return name;
}

}  // namespace corvane::agent
