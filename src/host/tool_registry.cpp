/*
 * Keeps the tools by dotted name and answers lookups and filtered listings. Registration checks
 * the name, the approvals rule, duplicates and the MCP name before it touches any container, then
 * fills three that must stay in step: the MCP name map, the registration order and the tool map.
 * Listing and counting walk the tool map and share one keep rule, so their results agree.
 */
#include "host/tool_registry.hpp"

#include <fmt/format.h>

namespace corvane::host {

std::string RegisterError::message() const {
  switch (kind) {
    case Kind::invalid_name:
      return fmt::format(
          "invalid tool name {}: expected lower-case dotted segments like market.get_candles", name);
    case Kind::already_registered: return fmt::format("tool {} is already registered", name);
    case Kind::mcp_name_collision:
      return fmt::format("tool {} collides with {} after MCP name mapping", name, other);
    case Kind::approvals_not_user_only:
      return fmt::format("tool {} is in the approvals namespace but not user-only", name);
  }
  // Reached only when `kind` holds none of the listed values.
  return {};
}

bool is_valid_tool_name(std::string_view name) {
  if (name.size() > 64) return false;
  std::size_t segments = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = name.find('.', start);
    // For "market.get_candles" the first pass takes "market" and the second, finding no dot, takes
    // the rest, which makes two segments. "orders." is refused for its empty last segment, and
    // "orders" because it ends with one.
    const std::string_view seg = name.substr(start, dot == std::string_view::npos ? name.npos : dot - start);
    if (seg.empty() || seg[0] < 'a' || seg[0] > 'z') return false;
    for (char c : seg.substr(1)) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
      if (!ok) return false;
    }
    ++segments;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return segments >= 2;
}

// `tool` must not be null, as its spec is read at once.
std::expected<void, RegisterError> ToolRegistry::register_tool(std::shared_ptr<Tool> tool) {
  const ToolSpec& spec = tool->spec();
  std::string name = spec.name;
  using K = RegisterError::Kind;
  if (!is_valid_tool_name(name)) return std::unexpected(RegisterError{K::invalid_name, name, {}});
  // The prefix includes the dot, so a name like "approvals_log.list" does not fall under this
  // rule.
  if (name.starts_with("approvals.") && !spec.user_only)
    return std::unexpected(RegisterError{K::approvals_not_user_only, name, {}});
  if (tools_.contains(name)) return std::unexpected(RegisterError{K::already_registered, name, {}});
  std::string mcp = mcp_tool_name(name);
  // Two different valid names can map to one MCP name: "a.b_c" and "a.b.c" both give "a_b_c". The
  // second is refused and the error names the first.
  if (auto it = mcp_names_.find(mcp); it != mcp_names_.end())
    return std::unexpected(RegisterError{K::mcp_name_collision, name, it->second});
  mcp_names_.emplace(std::move(mcp), name);
  order_.push_back(name);
  // The name is moved only here, after the other two containers have taken their copies.
  tools_.emplace(std::move(name), std::move(tool));
  return {};
}

// An unknown name gives null, so callers must test the result.
std::shared_ptr<Tool> ToolRegistry::get(std::string_view name) const {
  auto it = tools_.find(name);
  return it == tools_.end() ? nullptr : it->second;
}

bool ToolRegistry::listed(const ToolSpec& spec, bool exclude_user_only, const std::optional<std::string>& category,
                          bool include_hidden) {
  if (exclude_user_only && spec.user_only) return false;
  if (!include_hidden && spec.hidden) return false;
  return !category || spec.category == *category;
}

std::vector<ToolDescriptor> ToolRegistry::descriptors(bool exclude_user_only,
                                                      const std::optional<std::string>& category,
                                                      bool include_hidden) const {
  std::vector<ToolDescriptor> out;
  for (const auto& [name, tool] : tools_)
    if (listed(tool->spec(), exclude_user_only, category, include_hidden)) out.push_back(tool->descriptor());
  return out;
}

std::size_t ToolRegistry::count(bool exclude_user_only, const std::optional<std::string>& category,
                                bool include_hidden) const {
  std::size_t n = 0;
  // The bool adds 0 or 1.
  for (const auto& [name, tool] : tools_) n += listed(tool->spec(), exclude_user_only, category, include_hidden);
  return n;
}

}  // namespace corvane::host
