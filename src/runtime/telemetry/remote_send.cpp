/*
 * Sends one request to the analytics service and reads its answer as JSON, and builds the OTLP
 * body in which forwarded log lines travel. remote_send folds its failures into one error text, so
 * callers test a single expected. otlp_logs sends nothing itself: it puts the batch's records
 * under one scope of one resource, and the caller serializes the result and posts it through
 * remote_send.
 */
#include "runtime/telemetry/remote_send.hpp"

#include <boost/beast/http/status.hpp>
#include <fmt/format.h>

#include "core/json/json.hpp"
#include "core/version.hpp"

namespace corvane::runtime::telemetry {
namespace asio = boost::asio;
using core::json::Value;

namespace {

Value string_value(std::string text) {
  Value v = Value::object();
  v["stringValue"] = std::move(text);
  return v;
}

Value attribute(std::string_view key, std::string text) {
  Value a = Value::object();
  a["key"] = std::string(key);
  a["value"] = string_value(std::move(text));
  return a;
}

// Each result is the lowest number of its OTLP severity range. Levels above warn share 17, just as
// they share "ERROR" in severity_text, so the two switches must change together.
int severity(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return 1;
    case spdlog::level::debug: return 5;
    case spdlog::level::info: return 9;
    case spdlog::level::warn: return 13;
    default: return 17;
  }
}

std::string_view severity_text(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return "TRACE";
    case spdlog::level::debug: return "DEBUG";
    case spdlog::level::info: return "INFO";
    case spdlog::level::warn: return "WARN";
    default: return "ERROR";
  }
}

}  // namespace

asio::awaitable<std::expected<Value, std::string>> remote_send(const net::HttpClient& http, net::HttpRequest request) {
  auto answer = co_await http.send(std::move(request));
  if (!answer) co_return std::unexpected(answer.error().text);
  if (answer->status < 200 || answer->status > 299) {
    namespace http = boost::beast::http;
    // A code Beast has no name for becomes status::unknown and gets a fixed text, as in "PostHog
    // answered 599 <unknown status code>". Within this block http is the namespace and hides the
    // client parameter, which has done its work.
    const auto status = http::int_to_status(answer->status);
    const auto reason = http::obsolete_reason(status);
    co_return std::unexpected(fmt::format("PostHog answered {} {}", answer->status,
                                          status == http::status::unknown
                                              ? std::string_view("<unknown status code>")
                                              : std::string_view(reason.data(), reason.size())));
  }
  auto value = core::json::parse(answer->body);
  if (!value) co_return std::unexpected(value.error().to_string());
  co_return std::move(*value);
}

Value otlp_logs(std::span<const LogRecord> batch, const std::string& distinct_id,
                const std::optional<std::string>& session_id,
                const std::function<std::string(std::string_view)>& scrub) {
  Value records = Value::array();
  for (const auto& record : batch) {
    Value r = Value::object();
    // Nanoseconds go as decimal text: a present-day value has 19 digits, beyond the 2^53 up to
    // which a JSON reader using doubles keeps integers exact.
    r["timeUnixNano"] = std::to_string(record.time.ns);
    r["severityNumber"] = severity(record.level);
    r["severityText"] = std::string(severity_text(record.level));
    // The message is the only field passed through scrub, so private text must not be put into the
    // attributes below.
    r["body"] = string_value(scrub(record.message));
    Value attributes = Value::array();
    attributes.push_back(attribute("posthogDistinctId", distinct_id));
    attributes.push_back(attribute("target", record.target));
    // Without a session the attribute is left out, not sent empty.
    if (session_id) attributes.push_back(attribute("sessionId", *session_id));
    r["attributes"] = std::move(attributes);
    records.push_back(std::move(r));
  }
  // What is the same for every line stands once on the resource instead of on each record.
  Value resource_attributes = Value::array();
  resource_attributes.push_back(attribute("service.name", "corvane-runtime"));
  resource_attributes.push_back(attribute("service.version", std::string(core::kVersion)));
  resource_attributes.push_back(attribute("os.type", "linux"));
  resource_attributes.push_back(attribute("deployment.environment", std::string(core::kBuildProfile)));
  Value resource = Value::object();
  resource["attributes"] = std::move(resource_attributes);
  Value scope = Value::object();
  scope["name"] = "corvane";
  Value scope_logs = Value::object();
  scope_logs["scope"] = std::move(scope);
  scope_logs["logRecords"] = std::move(records);
  Value resource_logs = Value::object();
  resource_logs["resource"] = std::move(resource);
  // The format wants lists at both levels, though this builder puts one entry in each.
  resource_logs["scopeLogs"] = Value::array();
  resource_logs["scopeLogs"].push_back(std::move(scope_logs));
  Value out = Value::object();
  out["resourceLogs"] = Value::array();
  out["resourceLogs"].push_back(std::move(resource_logs));
  return out;
}

}  // namespace corvane::runtime::telemetry
