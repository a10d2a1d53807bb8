// A session's preset from its text, and the tools each preset's agent is offered.
#include "agent/provider/preset.hpp"

#include <gtest/gtest.h>

#include "host/admission.hpp"

namespace corvane::agent {
namespace {

using host::AgentPreset;

// Denied by no pattern, and allowed by one when the policy lists any.
bool offered(const host::OriginPolicy& p, std::string_view tool) {
  // Blocked patterns are read first, so a denial wins over a pattern that allows the same tool.
  for (const auto& d : p.blocked)
    if (host::tool_pattern_matches(d, tool)) return false;
  // No list at all allows whatever is not blocked; a list that is there but empty allows nothing.
  if (!p.allowed) return true;
  for (const auto& a : *p.allowed)
    if (host::tool_pattern_matches(a, tool)) return true;
  return false;
}

TEST(PresetTest, FromKindReadsTheLowerCasedTextElseTrader) {
  // Unknown text falls back to trader and is not kept: "Scalper" gets the label "Trader". The word
  // "custom" falls back too, so text alone never makes a custom preset.
  const struct {
    const char* text;
    AgentPreset kind;
    const char* label;
  } cases[] = {{"quant", AgentPreset::quant, "Quant"}, {"QUANT", AgentPreset::quant, "Quant"},
               {"Risk", AgentPreset::risk, "Risk"}, {"researcher", AgentPreset::researcher, "Researcher"},
               {"custom", AgentPreset::trader, "Trader"}, {"Scalper", AgentPreset::trader, "Trader"},
               {"", AgentPreset::trader, "Trader"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Preset::from_kind(c.text).kind, c.kind) << c.text;
    EXPECT_EQ(Preset::from_kind(c.text).label(), c.label) << c.text;
  }
  // A custom preset built directly shows its own text as the label.
  EXPECT_EQ((Preset{AgentPreset::custom, "Scalper"}).label(), "Scalper");
}

TEST(PresetTest, EachPresetOffersItsTools) {
  // The "marketing.x" row guards the end of a pattern: the name starts with the same letters as
  // the market tools a quant is offered, but belongs to another group.
  const struct {
    AgentPreset kind;
    const char* tool;
    bool offered;
  } cases[] = {
      {AgentPreset::risk, "chart.set_symbol", false},        {AgentPreset::risk, "portfolio.get_positions", true},
      {AgentPreset::researcher, "chart.get_state", true},    {AgentPreset::researcher, "chart.set_symbol", false},
      {AgentPreset::researcher, "research.open_window", false}, {AgentPreset::quant, "research.open_window", false},
      {AgentPreset::quant, "marketing.x", false},            {AgentPreset::quant, "market.get_candles", true},
      {AgentPreset::trader, "research.open_window", false},  {AgentPreset::trader, "orders.submit", true},
      {AgentPreset::custom, "research.open_window", true},
  };
  // The mode is the same for each row, so a difference comes from the preset alone.
  for (const auto& c : cases)
    EXPECT_EQ(offered(Preset{c.kind, {}}.tool_policy(host::SessionMode::auto_modify), c.tool), c.offered) << c.tool;
  // The session's mode is passed on into the policy.
  EXPECT_EQ(Preset{}.tool_policy(host::SessionMode::read_only).mode, host::SessionMode::read_only);
}

}  // namespace
}  // namespace corvane::agent
