#pragma once
// What the analytics project says for this install or person, as telemetry.config tells
// the window: its feature flags, its session-replay setting and the surveys that may be
// shown now. The three requests and the readers of their answers; the caching is
// Telemetry's. Plain functions; the HTTP client is safe from any thread.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/json/value.hpp"
#include "runtime/net/http_client.hpp"
#include "runtime/telemetry/telemetry_records.hpp"

namespace corvane::runtime::telemetry {

struct ProjectAddress {
  std::string base;    // the ingestion address, without a trailing "/"
  std::string assets;  // where the remote configuration is, without a trailing "/"
  std::string key;
};

// The project's flags for `distinct_id` (an object ordered by key), or the error text.
boost::asio::awaitable<std::expected<core::json::Value, std::string>> fetch_flags(
    const net::HttpClient& http, const ProjectAddress& project, const std::string& distinct_id,
    core::json::Value person_properties);
// The remote configuration as it came, or the error text.
boost::asio::awaitable<std::expected<core::json::Value, std::string>> fetch_remote_config(
    const net::HttpClient& http, const ProjectAddress& project);
// The project's survey objects, or the error text.
boost::asio::awaitable<std::expected<std::vector<core::json::Value>, std::string>> fetch_surveys(
    const net::HttpClient& http, const ProjectAddress& project);

// The flags of a flags answer: the current form ({"flags":{key:{enabled,variant}}}) or
// the older one ({"featureFlags":{key:value}}); any other answer: none.
core::json::Value flags_from_answer(const core::json::Value& answer);
// Whether the flag `key` is on: true or a non-empty text.
bool flag_on(const core::json::Value& flags, std::string_view key);
// The replay setting of a remote configuration; none: record nothing.
std::optional<TelemetryReplay> replay_from_config(const core::json::Value& config, const core::json::Value& flags);
std::optional<TelemetrySurveyQuestion> survey_question_from_json(const core::json::Value& value);
std::optional<TelemetrySurvey> survey_from_json(const core::json::Value& value);
// The surveys the window may show now, in the project's order: api surveys that have
// started, have not ended, and whose flag keys are all on.
std::vector<TelemetrySurvey> select_surveys(const std::vector<core::json::Value>& surveys,
                                            const core::json::Value& flags);

}  // namespace corvane::runtime::telemetry
