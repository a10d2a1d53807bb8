#pragma once
// The one error shape of every tool failure, refusal and guard answer, with its fixed
// set of codes. Whoever makes an error sets `retryable`; there is no per-code default.
// Plain value, safe to share read-only between threads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.hpp"

namespace corvane::store {
class StoreError;
}

namespace corvane::host {

enum class ToolErrorCode : std::uint8_t {
  unknown_tool,
  invalid_input,
  not_found,
  unavailable,
  unsupported,
  permission_denied,
  rate_limited,
  loop_guard,
  conflict,
  stale,
  timeout,
  outcome_unknown,
  rejected,
  internal,
};

// "unknown_tool", "invalid_input", ... (the JSON text).
std::string_view tool_error_code_text(ToolErrorCode code);
// "UnknownTool", "InvalidInput", ... (the name used in messages).
std::string_view tool_error_code_name(ToolErrorCode code);

struct ToolErrorInfo {
  ToolErrorCode code = ToolErrorCode::internal;
  std::string message;
  std::optional<core::json::Value> details;
  bool retryable = false;

  ToolErrorInfo() = default;
  ToolErrorInfo(ToolErrorCode c, std::string msg) : code(c), message(std::move(msg)) {}

  ToolErrorInfo& with_retryable(bool r) & {
    retryable = r;
    return *this;
  }
  ToolErrorInfo&& with_retryable(bool r) && { return std::move(with_retryable(r)); }
  // Replaces the details (an earlier value is discarded).
  ToolErrorInfo& with_details(core::json::Value d) & {
    details = std::move(d);
    return *this;
  }
  ToolErrorInfo&& with_details(core::json::Value d) && { return std::move(with_details(std::move(d))); }

  // A refused input value: invalid_input with the message exactly as given, no details,
  // not retryable.
  static ToolErrorInfo invalid_input(std::string message) {
    return ToolErrorInfo(ToolErrorCode::invalid_input, std::move(message));
  }
  // An input that does not read (or an output that does not write): invalid_input, not
  // retryable; the reader's message with its position when it has one.
  static ToolErrorInfo from_json_error(const core::json::Error& error);
  // A failure of the local database: internal, "the store: " and its text, not retryable.
  static ToolErrorInfo from_store_error(const store::StoreError& error);

  // "OutcomeUnknown: the message", for errors embedded in longer texts.
  std::string to_string() const;

  friend bool operator==(const ToolErrorInfo&, const ToolErrorInfo&) = default;
};

namespace detail {
// The tool adapter's own two errors: an input that does not read as the input record
// (invalid_input "invalid input: ...") and an output record that does not write
// (internal "output serialization failed: ...").
ToolErrorInfo unreadable_input(const core::json::Error& error);
ToolErrorInfo unwritable_output(const core::json::Error& error);

// The longest message a tool error carries, in bytes; a longer one is cut, with "…".
inline constexpr std::size_t kMaxErrorBytes = 4096;
// The error as a tool answers it for `input`: each text of the input that its message
// quotes whole is quoted by its first 200 characters and "…" (messages quote at most that
// much of an input), and the message is kept to kMaxErrorBytes.
ToolErrorInfo quoting_input_briefly(ToolErrorInfo error, const core::json::Value& input);
}  // namespace detail

const core::json::Enum& json_decl(core::json::Tag<ToolErrorCode>);
// Keys written in the order code, message, details (null when absent), retryable.
const core::json::Record& json_decl(core::json::Tag<ToolErrorInfo>);

}  // namespace corvane::host
