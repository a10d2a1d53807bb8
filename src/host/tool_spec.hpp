#pragma once
// What a tool is to the rest of the system: its spec (identity, risk and the flags that
// steer the invoker and the guards) and the descriptor that listings publish.
// Plain values, immutable once a tool is built; safe to share between threads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"

namespace corvane::host {

enum class ToolRisk : std::uint8_t { read, modify, financial };

std::string_view tool_risk_text(ToolRisk risk);

struct ToolRateLimit {
  double per_second = 0;   // tokens added per second
  std::uint32_t burst = 0; // bucket size
  friend bool operator==(const ToolRateLimit&, const ToolRateLimit&) = default;
};

struct ToolSpec {
  std::string name;         // dotted: area, dot, verb (orders.submit)
  std::string title;
  std::string description;  // written for an AI caller
  std::string category;     // the name before its first "."
  ToolRisk risk = ToolRisk::read;
  bool idempotent = true;
  bool user_only = false;
  bool always_confirm = false;
  bool confirm_changes = false;
  bool quiet = false;
  bool hidden = false;
  std::uint64_t timeout_ms = 30000;
  std::optional<ToolRateLimit> rate_limit;
  std::vector<std::string> invalidates;
  std::vector<std::string> redact;
  std::optional<std::string> icon;
  std::optional<std::string> result_view;
  std::optional<std::string> activity_label;

  // Defaults: empty description, category from the name, idempotent exactly when the
  // risk is read, 30 s timeout, every flag false, no hints, empty lists.
  static ToolSpec make(std::string name, std::string title, ToolRisk risk);

  // Builders.
  ToolSpec& with_description(std::string d) { description = std::move(d); return *this; }
  ToolSpec& with_timeout_ms(std::uint64_t ms) { timeout_ms = ms; return *this; }
  ToolSpec& with_idempotent(bool v) { idempotent = v; return *this; }
  ToolSpec& with_user_only() { user_only = true; return *this; }
  ToolSpec& with_always_confirm() { always_confirm = true; return *this; }
  ToolSpec& with_confirm_changes() { confirm_changes = true; return *this; }
  ToolSpec& with_quiet() { quiet = true; return *this; }
  ToolSpec& with_hidden() { hidden = true; return *this; }
  ToolSpec& with_rate_limit(double per_second, std::uint32_t burst) {
    rate_limit = ToolRateLimit{per_second, burst};
    return *this;
  }
  ToolSpec& with_invalidates(std::vector<std::string> names) { invalidates = std::move(names); return *this; }
  ToolSpec& with_redact(std::vector<std::string> keys) { redact = std::move(keys); return *this; }
  ToolSpec& with_icon(std::string v) { icon = std::move(v); return *this; }
  ToolSpec& with_result_view(std::string v) { result_view = std::move(v); return *this; }
  ToolSpec& with_activity_label(std::string v) { activity_label = std::move(v); return *this; }
};

// The text before the first "."; the whole name when it has none.
std::string tool_category(std::string_view name);
// The name with every "." replaced by "_".
std::string mcp_tool_name(std::string_view name);

struct ToolUiHints {
  std::optional<std::string> icon;
  std::optional<std::string> result_view;
  std::optional<std::string> activity_label;
  bool hidden = false;
  friend bool operator==(const ToolUiHints&, const ToolUiHints&) = default;
};

struct ToolDescriptor {
  std::string name;
  std::string mcp_name;
  std::string title;
  std::string description;
  ToolRisk risk = ToolRisk::read;
  std::string category;
  core::json::Value input_schema;   // of the input record, reading form
  core::json::Value output_schema;  // of the output record, writing form
  ToolUiHints ui_hints;
  bool idempotent = true;
  bool user_only = false;

  // Everything but the schemas comes from the spec.
  static ToolDescriptor from_spec(const ToolSpec& spec, core::json::Value input_schema,
                                  core::json::Value output_schema);
};

const core::json::Enum& json_decl(core::json::Tag<ToolRisk>);
const core::json::Record& json_decl(core::json::Tag<ToolUiHints>);
const core::json::Record& json_decl(core::json::Tag<ToolDescriptor>);

}  // namespace corvane::host
