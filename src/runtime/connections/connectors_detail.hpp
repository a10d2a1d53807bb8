#pragma once
// Small pieces the connections service's source files share. Internal to
// runtime/connections.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.hpp"
#include "host/tool_error.hpp"
#include "runtime/logging/logging.hpp"
#include "store/error.hpp"

namespace corvane::runtime::connections::detail {

inline auto logger() { return log("corvane_runtime::connectors"); }

inline host::ToolErrorInfo error(host::ToolErrorCode code, std::string message, bool retryable = false) {
  return host::ToolErrorInfo(code, std::move(message)).with_retryable(retryable);
}

inline std::string trim(std::string_view s) { return std::string(core::trim_unicode_whitespace(s)); }

// The text of a job on the blocking pool that failed, or none.
template <class T>
std::optional<std::string> failure_of(const std::expected<store::StoreResult<T>, std::string>& job) {
  if (!job) return job.error();
  if (!*job) return job->error().to_string();
  return std::nullopt;
}

}  // namespace corvane::runtime::connections::detail
