#pragma once
// The runtime's direct requests to the analytics service (beside the event batches of
// the analytics client): one request, and the answer read as JSON. Only a 2xx answer
// with a JSON body counts as done. Plain functions; the HTTP client is safe from any
// thread.
#include <expected>
#include <optional>
#include <span>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/json/value.hpp"
#include "runtime/logging/log_forwarding.hpp"
#include "runtime/net/http_client.hpp"

namespace corvane::runtime::telemetry {

// The answer's JSON, or the error text: the transport's, "PostHog answered 404 Not
// Found" for a status outside 2xx, or the JSON reader's for a body that is not JSON
// (an empty one included).
boost::asio::awaitable<std::expected<core::json::Value, std::string>> remote_send(const net::HttpClient& http,
                                                                                 net::HttpRequest request);

// The OTLP log JSON of one batch of forwarded lines. `scrub` is applied to the messages;
// the distinct id, the targets and the session id go as they are.
core::json::Value otlp_logs(std::span<const LogRecord> batch, const std::string& distinct_id,
                            const std::optional<std::string>& session_id,
                            const std::function<std::string(std::string_view)>& scrub);

}  // namespace corvane::runtime::telemetry
