/*
 * Builds complete JSON responses in memory, with errors passing through json_response and then
 * json_text_response, and adds the shared security headers to any set of fields.
 */
#include "runtime/server/http.hpp"

#include "core/json/json.hpp"

namespace corvane::runtime::server {

Response json_response(http::status status, const core::json::Value& value) {
  return json_text_response(status, core::json::to_text(value));
}

Response json_text_response(http::status status, std::string text) {
  // 11 is Beast's notation for HTTP/1.1.
  Response res{status, 11};
  res.set(http::field::content_type, "application/json");
  res.body() = std::move(text);
  // Must follow the body assignment, because it derives Content-Length from the body's size.
  res.prepare_payload();
  return res;
}

Response error_response(http::status status, std::string_view message) {
  core::json::Value body = core::json::Value::object();
  body["error"] = core::json::Value(message);
  return json_response(status, body);
}

Response not_found() { return error_response(http::status::not_found, "not found"); }

void set_security_headers(http::fields& fields) {
  fields.set("x-content-type-options", "nosniff");
  fields.set("x-frame-options", "DENY");
  // Checked first so that a stricter policy already set by a page survives.
  if (fields.find("content-security-policy") == fields.end())
    fields.set("content-security-policy", "frame-ancestors 'none'");
  fields.set("referrer-policy", "no-referrer");
}

}  // namespace corvane::runtime::server
