#pragma once
// The error of every agent provider and conversation operation.
#include <cstdint>
#include <string>
#include <utility>

#include "host/tool_error.hpp"

namespace corvane::agent {

class ProviderError {
 public:
  enum class Kind : std::uint8_t { refused, unknown_session, turn_running, failed };

  // The user must act first (install, sign in, no sign-in running).
  static ProviderError refused(std::string text) { return {Kind::refused, std::move(text)}; }
  static ProviderError unknown_session(std::string id) { return {Kind::unknown_session, std::move(id)}; }
  static ProviderError turn_running() { return {Kind::turn_running, {}}; }
  // The program or its protocol broke.
  static ProviderError failed(std::string text) { return {Kind::failed, std::move(text)}; }

  Kind kind() const { return kind_; }
  // "unknown session {id}", "a turn is already running", else the text.
  std::string shown() const;
  // unavailable, retryable, the shown text.
  host::ToolErrorInfo to_tool_error() const;
  friend bool operator==(const ProviderError&, const ProviderError&) = default;

 private:
  ProviderError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

}  // namespace corvane::agent
