#pragma once
// The specs of the eight intel tools, as data: name, title, risk, the description an AI
// caller reads, the window's result view and the activity label. Each spec starts from
// `ToolSpec::make` (category `intel`, 30 s, idempotent exactly when it only reads).
// Plain data, safe from any thread.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "host/tool_spec.hpp"

namespace corvane::intel {

struct IntelToolDescriptor {
  std::string_view name;
  std::string_view title;
  host::ToolRisk risk;
  std::string_view description;
  std::optional<std::string_view> result_view;
  std::string_view activity_label;
  std::uint64_t timeout_ms = 30'000;  // the framework's default unless set
};

// The spec a descriptor gives.
host::ToolSpec tool_spec_of(const IntelToolDescriptor& descriptor);

extern const std::array<IntelToolDescriptor, 8> kIntelToolDescriptors;

// The spec of the intel tool of that name; asserts that it is one of the eight.
host::ToolSpec intel_tool_spec(std::string_view name);

}  // namespace corvane::intel
