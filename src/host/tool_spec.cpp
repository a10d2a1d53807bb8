/*
 * Builds tool specs with their derived defaults and turns a spec into the descriptor that listings
 * publish. The category and the MCP name are both computed from the dotted name, the first when
 * the spec is made and the second when the descriptor is. The JSON declarations at the end fix the
 * keys and words that readers of a descriptor see, apart from the C++ member names.
 */
#include "host/tool_spec.hpp"

#include <algorithm>

namespace corvane::host {

namespace json = core::json;

// Takes the word from the enumeration declared below, so this text and the JSON text cannot
// differ.
std::string_view tool_risk_text(ToolRisk risk) { return json::word_of(risk); }

std::string tool_category(std::string_view name) {
  return std::string(name.substr(0, name.find('.')));
}

// The mapping cannot be undone, since a name may hold underscores of its own; ToolRegistry keeps a
// map back to the dotted name.
std::string mcp_tool_name(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '.', '_');
  return out;
}

ToolSpec ToolSpec::make(std::string name, std::string title, ToolRisk risk) {
  ToolSpec s;
  // Must come before `name` is moved from, or the category would be cut from a moved-from string.
  s.category = tool_category(name);
  s.name = std::move(name);
  s.title = std::move(title);
  s.risk = risk;
  // Replaces the member's default of true: a modify or financial tool starts as not idempotent
  // until with_idempotent says otherwise. Changing `risk` later does not recompute it.
  s.idempotent = risk == ToolRisk::read;
  return s;
}

// Timeout, rate limit, confirmation flags, `quiet`, `invalidates` and `redact` are not carried
// over, so a listing does not show them.
ToolDescriptor ToolDescriptor::from_spec(const ToolSpec& spec, json::Value input_schema,
                                         json::Value output_schema) {
  ToolDescriptor d;
  d.name = spec.name;
  d.mcp_name = mcp_tool_name(spec.name);
  d.title = spec.title;
  d.description = spec.description;
  d.risk = spec.risk;
  d.category = spec.category;
  d.input_schema = std::move(input_schema);
  d.output_schema = std::move(output_schema);
  // Filled by position: the first three members share one type, so reordering them in ToolUiHints
  // would compile and still swap the hints.
  d.ui_hints = ToolUiHints{spec.icon, spec.result_view, spec.activity_label, spec.hidden};
  d.idempotent = spec.idempotent;
  d.user_only = spec.user_only;
  return d;
}

const json::Enum& json_decl(json::Tag<ToolRisk>) {
  static const json::Enum e = json::enumeration<ToolRisk>("ToolRisk", "How much a tool can change.")
                                  .word(ToolRisk::read, "read", "Reads state only.")
                                  .word(ToolRisk::modify, "modify", "Changes application state.")
                                  .word(ToolRisk::financial, "financial", "Can move money.");
  return e;
}

const json::Record& json_decl(json::Tag<ToolUiHints>) {
  // The keys are the published form: renaming a C++ member leaves "resultView" as it is, while
  // changing the string changes what clients read.
  static const json::Record r =
      json::record<ToolUiHints>("ToolUiHints", "How the window presents a tool.")
          .field("icon", &ToolUiHints::icon, "Icon name, or null.")
          .field("resultView", &ToolUiHints::result_view, "How the window shows the result, or null.")
          .field("activityLabel", &ToolUiHints::activity_label, "Past-tense label of a finished call, or null.")
          .field("hidden", &ToolUiHints::hidden, "Left out of tool listings unless hidden tools are asked for.");
  return r;
}

const json::Record& json_decl(json::Tag<ToolDescriptor>) {
  static const json::Record r =
      json::record<ToolDescriptor>("ToolDescriptor", "A tool as listings describe it.")
          .field("name", &ToolDescriptor::name, "Dotted tool name.")
          .field("mcpName", &ToolDescriptor::mcp_name, "The name with every dot replaced by an underscore.")
          .field("title", &ToolDescriptor::title, "Short title.")
          .field("description", &ToolDescriptor::description, "What the tool does.")
          .field("risk", &ToolDescriptor::risk, "Risk class.")
          .field("category", &ToolDescriptor::category, "The name before its first dot.")
          .field("inputSchema", &ToolDescriptor::input_schema, "JSON Schema of the input.")
          .field("outputSchema", &ToolDescriptor::output_schema, "JSON Schema of the output.")
          .field("uiHints", &ToolDescriptor::ui_hints, "Presentation hints.")
          .field("idempotent", &ToolDescriptor::idempotent, "Whether a repeated call has no further effect.")
          .field("userOnly", &ToolDescriptor::user_only, "Whether only the user may call it.");
  return r;
}

}  // namespace corvane::host
