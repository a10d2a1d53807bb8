#pragma once
// Reading the arguments of one shell command or window operation, one JSON object: the
// first fault is the call's error text, "invalid args `{key}` for command `{command}`: "
// and the reason in the words of the JSON reader.
// Pure; safe from any thread. The object outlives the reader.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "desktop/shell/commands.hpp"

namespace corvane::desktop {

class Args {
 public:
  Args(const core::json::Value& args, std::string_view command) : args_(args), command_(command) {}

  std::expected<const core::json::Value*, std::string> required(std::string_view key) const;
  std::expected<std::string, std::string> string(std::string_view key) const;
  std::expected<bool, std::string> boolean(std::string_view key) const;
  std::expected<std::vector<FileFilter>, std::string> filters(std::string_view key) const;
  // Absent and null are both no value.
  std::expected<std::optional<std::string>, std::string> optional_string(std::string_view key) const;
  std::expected<std::optional<bool>, std::string> optional_boolean(std::string_view key) const;
  std::expected<std::optional<double>, std::string> optional_number(std::string_view key) const;
  // The object at `key`, read by a reader of its own under the same command.
  std::expected<Args, std::string> object(std::string_view key) const;

 private:
  const core::json::Value* find(std::string_view key) const;
  std::string fault(std::string_view key, std::string_view reason) const;

  const core::json::Value& args_;
  std::string_view command_;
};

}  // namespace corvane::desktop
