#pragma once
// Every tool of the runtime under its dotted name. Filled once on the start-up path,
// then only read. The registry keeps dotted names and MCP names one-to-one.
// Threading: register_tool needs no lock because it runs before anything is served;
// afterwards every member is a read and safe from any thread.
#include <cstddef>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/tool.hpp"

namespace corvane::host {

struct RegisterError {
  enum class Kind { invalid_name, already_registered, mcp_name_collision, approvals_not_user_only };
  Kind kind = Kind::invalid_name;
  std::string name;   // the new tool's name
  std::string other;  // for a collision: the name already registered
  std::string message() const;
  friend bool operator==(const RegisterError&, const RegisterError&) = default;
};

// Lower-case dotted segments: at least two, each starting with a-z and going on with
// a-z, 0-9 or "_"; 64 bytes at most.
bool is_valid_tool_name(std::string_view name);

class ToolRegistry {
 public:
  // Refuses a bad name, a second tool of a name, an MCP-name collision and a tool of the
  // approvals namespace that is not user-only; a refusal leaves the registry unchanged.
  std::expected<void, RegisterError> register_tool(std::shared_ptr<Tool> tool);

  std::shared_ptr<Tool> get(std::string_view name) const;

  // Copies of the descriptors in name order, keeping a tool when: the exclude flag is
  // false or it is not user-only; hidden ones are asked for or it is not hidden; the
  // category is absent or equals the tool's.
  std::vector<ToolDescriptor> descriptors(bool exclude_user_only,
                                          const std::optional<std::string>& category,
                                          bool include_hidden) const;
  // How many descriptors() would copy, read from the specs alone (no schema is written).
  std::size_t count(bool exclude_user_only, const std::optional<std::string>& category, bool include_hidden) const;

  std::size_t size() const { return tools_.size(); }
  // The names in the order they were registered (listings come in name order).
  const std::vector<std::string>& registration_order() const { return order_; }

 private:
  // The keep rule of descriptors(), on the spec (which a descriptor's flags copy).
  static bool listed(const ToolSpec& spec, bool exclude_user_only, const std::optional<std::string>& category,
                     bool include_hidden);

  std::vector<std::string> order_;
  std::map<std::string, std::shared_ptr<Tool>, std::less<>> tools_;
  std::map<std::string, std::string, std::less<>> mcp_names_;  // MCP name -> tool name
};

}  // namespace corvane::host
